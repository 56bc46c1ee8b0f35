#!/usr/bin/env bash
# The spectrum example writes the picture that kiv fft --log --centre writes, for a colour
# JPEG and a grey bitmap whose sizes are not powers of two.
# Usage: check_fft_view.sh DEMO_PICTURES SPECTRUM KIV SCRATCH
set -euo pipefail
pictures=$1
spectrum=$2
kiv=$3
scratch=$4
rm -rf "$scratch"
mkdir -p "$scratch"
"$pictures" "$scratch" >/dev/null
"$kiv" gray "$scratch/testcard.jpg" "$scratch/grey.bmp" >/dev/null
for input in testcard.jpg grey.bmp; do
    "$spectrum" "$scratch/$input" "$scratch/example_$input.bmp"
    "$kiv" fft "$scratch/$input" "$scratch/tool_$input.bmp" --log --centre >/dev/null
    cmp "$scratch/example_$input.bmp" "$scratch/tool_$input.bmp"
done
echo "spectrum example: the same pictures as kiv fft --log --centre"
