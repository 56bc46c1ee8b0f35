#!/usr/bin/env bash
# Speed of the kiv tool: 'kiv convert' over 200 JPEG files of 1024 x 768 to bitmaps with -j 1
# and -j 4, and what one file costs beside the library's own load and save.
# Usage: scripts/bench-tool.sh [build folder]   (default build/release)
set -euo pipefail
build=${1:-build/release}
kiv=$build/tools/kiv/kiv
call=$build/tools/kiv/kiv_convert_call
draw=$build/examples/kiv_demo_pictures
files=200
repeats=3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kiv-bench-tool.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

now() { date +%s.%N; }
# seconds COMMAND...: the fastest of $repeats runs, in seconds.
seconds() {
    local best=
    for _ in $(seq "$repeats"); do
        local start end
        start=$(now)
        "$@" >/dev/null 2>&1
        end=$(now)
        best=$(awk -v b="$best" -v t="$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')" \
            'BEGIN { print (b == "" || t < b) ? t : b }')
    done
    echo "$best"
}

mkdir -p "$scratch/in"
"$draw" "$scratch" 1024x768 >/dev/null
for i in $(seq -w 1 "$files"); do cp "$scratch/testcard.jpg" "$scratch/in/card_$i.jpg"; done
echo "kiv convert: $files JPEG files of 1024 x 768 to bitmaps, $(nproc) processors, best of $repeats"

one=$(seconds "$kiv" convert "$scratch"/in/*.jpg --to bmp --out-dir "$scratch/out1" -j 1)
four=$(seconds "$kiv" convert "$scratch"/in/*.jpg --to bmp --out-dir "$scratch/out4" -j 4)
awk -v one="$one" -v four="$four" -v n="$files" 'BEGIN {
    printf "  -j 1  %7.3f s  %6.2f ms a file\n", one, 1000 * one / n
    printf "  -j 4  %7.3f s  %6.2f ms a file\n", four, 1000 * four / n
    printf "  speed-up -j 4 over -j 1: %.2f x\n", one / four
}'
cmp -s "$scratch/out1/card_001.bmp" "$scratch/out4/card_001.bmp" || echo "  (-j 1 and -j 4 wrote different files)"

# One file: the process against the library's load and save in a running process.
runs=50
read -r library fastest < <("$call" "$runs" "$scratch/testcard.jpg" "$scratch/call.bmp")
single=0
client=0
startup=0
for _ in $(seq "$runs"); do
    t0=$(now)
    "$kiv" convert "$scratch/testcard.jpg" "$scratch/single.bmp"
    t1=$(now)
    "$call" 1 "$scratch/testcard.jpg" "$scratch/client.bmp" >/dev/null
    t2=$(now)
    "$kiv" --version >/dev/null
    t3=$(now)
    read -r single client startup < <(awk -v a="$single" -v b="$client" -v c="$startup" \
        -v t0="$t0" -v t1="$t1" -v t2="$t2" -v t3="$t3" \
        'BEGIN { print a + t1 - t0, b + t2 - t1, c + t3 - t2 }')
done
awk -v lib="$library" -v fast="$fastest" -v single="$single" -v client="$client" \
    -v startup="$startup" -v n="$runs" -v one="$one" -v files="$files" 'BEGIN {
    s = 1000 * single / n; c = 1000 * client / n; v = 1000 * startup / n; b = 1000 * one / files
    printf "one file, mean of %d runs:\n", n
    printf "  library load + save in a running process  %7.2f ms (median; fastest %.2f)\n", lib, fast
    printf "  kiv convert in a -j 1 batch               %7.2f ms a file: %+.2f ms beside the call\n", b, b - lib
    printf "  kiv convert IN OUT, its own process       %7.2f ms: %+.2f ms beside the call\n", s, s - lib
    printf "  the smallest library client, a process    %7.2f ms (the call alone in a program)\n", c
    printf "  kiv --version, a process                  %7.2f ms (start and exit alone)\n", v
}'
