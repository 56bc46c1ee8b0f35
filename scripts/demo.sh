#!/usr/bin/env bash
# The library's main job end to end with the kiv tool, on pictures the demo draws itself: a
# colour test card, a field of discs and a grating. Everything goes to out/; small JPEGs of the
# results go to docs/, for the README. Then the example programs' tours.
set -euo pipefail
build=${1:-build/release}
kiv=$build/tools/kiv/kiv
out=out
docs=docs
mkdir -p "$out" "$docs"

# run COMMAND...: prints the command as a user would type it, then runs it.
run() {
    local shown=kiv
    for arg in "$@"; do
        case $arg in
            *[\ \;]*) shown+=" \"$arg\"" ;;
            *) shown+=" $arg" ;;
        esac
    done
    echo "\$ $shown"
    "$kiv" "$@"
}

echo "== the pictures"
"$build/examples/kiv_demo_pictures" "$out"
run info "$out/testcard.jpg" "$out/discs.bmp" "$out/grating.jpg"

echo
echo "== a JPEG into a float image, its 2-D FFT, the magnitude saved as a bitmap"
run fft "$out/grating.jpg" "$out/grating_fft.bmp" --centre --log
run fft "$out/testcard.jpg" "$out/testcard_fft.bmp" --centre --log

echo
echo "== the connected regions of the disc field"
run label "$out/discs.bmp" "$out/discs_labels.bmp"

echo
echo "== the test card unwrapped around its centre, and warped by a homography"
run polar "$out/testcard.jpg" "$out/testcard_polar.bmp" --centre 160,120 --radius 0,120 \
    --size 360,120
run polar "$out/testcard.jpg" "$out/testcard_logpolar.bmp" --centre 160,120 --radius 4,116 \
    --size 360,120 --log
run warp "$out/testcard.jpg" "$out/testcard_warp.bmp" \
    --matrix "0.85 0.35 0; -0.3 0.9 0; 0.0012 0.0004 1" --interp cubic

echo
echo "== a bank of Gabor kernels at four angles"
for angle in 0 45 90 135; do
    run gabor "$out/gabor_$angle.bmp" --size 96 --freq 0.5 --angle "${angle}deg" --sigma 4
done

echo
echo "== colour to grey"
run gray "$out/testcard.jpg" "$out/testcard_grey.bmp"

echo
echo "== all of it as small JPEGs for the README, four files at a time"
run convert "$out"/testcard.jpg "$out"/discs.bmp "$out"/grating.jpg "$out"/*_fft.bmp \
    "$out"/discs_labels.bmp "$out"/testcard_{polar,logpolar,warp,grey}.bmp "$out"/gabor_*.bmp \
    --to jpg --out-dir "$docs" -j 4

echo
echo "The pictures are in $out/ and $docs/."
for program in core_tour picture_tour; do
    echo
    echo "== $program"
    "$build/examples/kiv_$program"
done
