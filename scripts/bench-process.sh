#!/usr/bin/env bash
# Whole processes side by side: 'kiv --version' (time and peak memory), 'kiv convert' of a small
# JPEG to a bitmap against 'djpeg -bmp' of the same file (runs alternate; the ratio is the
# median of per-pair ratios), and 200 JPEGs converted by 'kiv convert' with -j 1 and -j 4
# against ImageMagick's 'mogrify' on the same files. djpeg and mogrify come from
# libjpeg-turbo-progs and imagemagick; /usr/bin/time from time.
# Usage: scripts/bench-process.sh [build folder]   (default build/release)
set -euo pipefail
build=${1:-build/release}
kiv=$build/tools/kiv/kiv
draw=$build/examples/kiv_demo_pictures
runs=${RUNS:-40}
files=200
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kiv-bench-process.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# microseconds COMMAND...: one run's wall time, read from bash's own clock (no process or
# subshell is started to read it).
microseconds() {
    local start=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1
    local end=${EPOCHREALTIME/./}
    echo $((end - start))
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "whole processes, $(nproc) processors, $runs runs each"
: >"$scratch/version"
for _ in $(seq "$runs"); do microseconds "$kiv" --version >>"$scratch/version"; done
printf "  kiv --version               median %.2f ms" "$(median <"$scratch/version" | awk '{ print $1 / 1000 }')"
if [ -x /usr/bin/time ]; then
    peak=$(/usr/bin/time -f %M "$kiv" --version 2>&1 >/dev/null | tail -1)
    printf ", peak %.1f MB" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
fi
echo

"$draw" "$scratch" 260x200 >/dev/null
small=$scratch/testcard.jpg
: >"$scratch/ratios"
: >"$scratch/kiv"
: >"$scratch/djpeg"
for i in $(seq "$runs"); do
    if [ $((i % 2)) -eq 0 ]; then
        k=$(microseconds "$kiv" convert "$small" "$scratch/k.bmp")
        d=$(microseconds djpeg -bmp -outfile "$scratch/d.bmp" "$small")
    else
        d=$(microseconds djpeg -bmp -outfile "$scratch/d.bmp" "$small")
        k=$(microseconds "$kiv" convert "$small" "$scratch/k.bmp")
    fi
    echo "$k" >>"$scratch/kiv"
    echo "$d" >>"$scratch/djpeg"
    awk -v k="$k" -v d="$d" 'BEGIN { print k / d }' >>"$scratch/ratios"
done
printf "  kiv convert 260x200 JPEG to BMP  median %.2f ms; djpeg -bmp %.2f ms; ratio %.2f\n" \
    "$(median <"$scratch/kiv" | awk '{ print $1 / 1000 }')" \
    "$(median <"$scratch/djpeg" | awk '{ print $1 / 1000 }')" "$(median <"$scratch/ratios")"
mkdir -p "$scratch/in"
mkdir -p "$scratch/big"
"$draw" "$scratch/big" 1024x768 >/dev/null
for i in $(seq -w 1 "$files"); do cp "$scratch/big/testcard.jpg" "$scratch/in/card_$i.jpg"; done
best() {
    local b=
    for _ in 1 2 3; do
        rm -rf "$scratch/out" && mkdir -p "$scratch/out"
        local t
        t=$(microseconds "$@")
        if [ -z "$b" ] || [ "$t" -lt "$b" ]; then b=$t; fi
    done
    awk -v t="$b" 'BEGIN { print t / 1e6 }'
}
one=$(best "$kiv" convert "$scratch"/in/*.jpg --to bmp --out-dir "$scratch/out" -j 1)
four=$(best "$kiv" convert "$scratch"/in/*.jpg --to bmp --out-dir "$scratch/out" -j 4)
if command -v mogrify >/dev/null; then
    mog=$(best mogrify -path "$scratch/out" -format bmp "$scratch"/in/*.jpg)
    mog1=$(best env MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 mogrify -path "$scratch/out" -format bmp "$scratch"/in/*.jpg)
else
    mog=nan
    mog1=nan
fi
printf "  %d JPEGs of 1024x768 to BMP, best of 3: kiv -j 1 %.2f s, kiv -j 4 %.2f s (%.2f x); mogrify %.2f s, mogrify on one thread %.2f s\n" \
    "$files" "$one" "$four" "$(awk -v a="$one" -v b="$four" 'BEGIN { print a / b }')" "$mog" "$mog1"
