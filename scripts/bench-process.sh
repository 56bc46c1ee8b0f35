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

now() { date +%s%N; }
# milliseconds COMMAND...: one run's wall time.
milliseconds() {
    local start end
    start=$(now)
    "$@" >/dev/null 2>&1
    end=$(now)
    echo $(((end - start) / 1000))
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "whole processes, $(nproc) processors, $runs runs each"
: >"$scratch/version"
for _ in $(seq "$runs"); do milliseconds "$kiv" --version >>"$scratch/version"; done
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
        k=$(milliseconds "$kiv" convert "$small" "$scratch/k.bmp")
        d=$(milliseconds sh -c "djpeg -bmp '$small' >'$scratch/d.bmp'")
    else
        d=$(milliseconds sh -c "djpeg -bmp '$small' >'$scratch/d.bmp'")
        k=$(milliseconds "$kiv" convert "$small" "$scratch/k.bmp")
    fi
    echo "$k" >>"$scratch/kiv"
    echo "$d" >>"$scratch/djpeg"
    awk -v k="$k" -v d="$d" 'BEGIN { print k / d }' >>"$scratch/ratios"
done
printf "  kiv convert 260x200 JPEG to BMP  median %.2f ms; djpeg -bmp (through sh) %.2f ms; ratio %.2f\n" \
    "$(median <"$scratch/kiv" | awk '{ print $1 / 1000 }')" \
    "$(median <"$scratch/djpeg" | awk '{ print $1 / 1000 }')" "$(median <"$scratch/ratios")"
: >"$scratch/sh"
for _ in $(seq "$runs"); do milliseconds sh -c true >>"$scratch/sh"; done
printf "  (sh -c true alone: %.2f ms)\n" "$(median <"$scratch/sh" | awk '{ print $1 / 1000 }')"

mkdir -p "$scratch/in"
mkdir -p "$scratch/big"
"$draw" "$scratch/big" 1024x768 >/dev/null
for i in $(seq -w 1 "$files"); do cp "$scratch/big/testcard.jpg" "$scratch/in/card_$i.jpg"; done
best() {
    local b=
    for _ in 1 2 3; do
        rm -rf "$scratch/out" && mkdir -p "$scratch/out"
        local t
        t=$(milliseconds "$@")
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
