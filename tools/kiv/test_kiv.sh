#!/usr/bin/env bash
# Runs the kiv tool on pictures made here and checks its output, files and exit status.
set -uo pipefail
kiv=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# expect STATUS PATTERN COMMAND...: the exit status, and a pattern that the output
# (standard output and error together) must match; an empty pattern asks for no output.
expect() {
    local status=$1 pattern=$2
    shift 2
    local out
    out=$("$@" 2>&1)
    local got=$?
    [ "$got" -eq "$status" ] || fail "'$*' exited with $got, not $status: $out"
    if [ -z "$pattern" ]; then
        [ -z "$out" ] || fail "'$*' printed: $out"
    else
        grep -Eq -- "$pattern" <<<"$out" || fail "'$*' printed '$out', not /$pattern/"
    fi
}

# A 6 x 4 binary greymap whose bytes are 0, 10, 20, ...; and one of three colour planes.
{ printf 'P5\n6 4\n255\n'; for i in $(seq 0 23); do printf "\\$(printf '%03o' $((i * 10)))"; done; } >grey.pgm
{ printf 'P6\n5 3\n255\n'; for i in $(seq 0 44); do printf "\\$(printf '%03o' $((i * 5)))"; done; } >colour.ppm

expect 0 '^grey.pgm: PGM, 6 x 4, 1 channel$' "$kiv" info grey.pgm
expect 0 '^colour.ppm: PPM, 5 x 3, 3 channels$' "$kiv" info colour.ppm

# Conversions to every format and back, through every element type.
for ext in bmp dib jpg jpeg jpe sr ras tif tiff; do
    expect 0 '' "$kiv" convert grey.pgm "g.$ext"
    expect 0 '' "$kiv" convert colour.ppm "c.$ext"
done
expect 0 '^g.bmp: Windows bitmap, 6 x 4, 1 channel$' "$kiv" info g.bmp
expect 0 '^c.jpg: JPEG, 5 x 3, 3 channels$' "$kiv" info c.jpg
expect 0 '^g.ras: Sun raster, 6 x 4, 1 channel$' "$kiv" info g.ras
expect 0 '^c.tiff: TIFF, 5 x 3, 3 channels$' "$kiv" info c.tiff
for type in 8u 8s 16u 16s 32s 32f; do
    expect 0 '' "$kiv" convert g.tif "back_$type.pgm" --type "$type"
    expect 0 '' "$kiv" convert --type="$type" c.bmp "back_$type.ppm"
done
# Lossless round trips give the original bytes (8s keeps 0 ... 127, the greymap's first 13).
for type in 8u 16u 16s 32s 32f; do
    cmp -s grey.pgm "back_$type.pgm" || fail "grey round trip through $type changed the file"
    cmp -s colour.ppm "back_$type.ppm" || fail "colour round trip through $type changed the file"
done
cmp -s -n 24 grey.pgm back_8s.pgm || fail "8s round trip changed the first values"
cmp -s grey.pgm back_8s.pgm && fail "8s round trip kept values above 127"

# Several files: one line each; a failure names its file and the status is 1.
expect 0 '^c.ras: Sun raster, 5 x 3, 3 channels$' "$kiv" info g.jpg c.ras
printf 'not a picture' >text.bmp
expect 1 "kiv: 'text.bmp': no reader recognises the file's first bytes$" "$kiv" info grey.pgm text.bmp
expect 1 "kiv: cannot open 'missing.jpg': No such file or directory$" "$kiv" info missing.jpg
expect 1 "kiv: cannot open 'missing.jpg': No such file or directory$" "$kiv" convert missing.jpg out.bmp
expect 1 "kiv: 'out.webp': no writer takes the extension 'webp'$" "$kiv" convert grey.pgm out.webp
[ -e out.webp ] && fail "an unknown extension created a file"
# A format of one kind of picture gets the other kind converted: grey in three channels, or
# colour as its grey.
expect 0 '' "$kiv" convert grey.pgm out.ppm
expect 0 '^out.ppm: PPM, .*, 3 channels$' "$kiv" info out.ppm
expect 0 '' "$kiv" convert out.ppm back.pgm
cmp -s back.pgm grey.pgm || fail "grey to ppm and back changed the picture"
expect 0 '' "$kiv" convert colour.ppm colour_as.pgm
expect 0 '' "$kiv" gray colour.ppm colour_grey.pgm
cmp -s colour_as.pgm colour_grey.pgm || fail "colour to pgm is not the picture's grey"
expect 1 "kiv: cannot open 'no/such/dir/out.bmp': No such file or directory$" "$kiv" convert grey.pgm no/such/dir/out.bmp
ln -sf /dev/full full.bmp
expect 1 "kiv: 'full.bmp': write failed: No space left on device$" "$kiv" convert grey.pgm full.bmp

# Names are not formats.
cp grey.pgm '100%d.pgm'
expect 0 '' "$kiv" convert '100%d.pgm' '100%s.bmp'
[ -e '100%s.bmp' ] || fail "a name with '%' was not kept"
# A file name that looks like an option, after --.
cp grey.pgm ./-dash.pgm
expect 0 '^-dash.pgm: PGM' "$kiv" info -- -dash.pgm

# On a terminal, a batch shows a progress line (files done, failures, rate) and clears it.
# The check needs a pseudo-terminal from script; a container or chroot without one skips it.
if ! command -v script >/dev/null; then
    echo "skipped: the progress line check (no script command)"
elif ! script -qec true /dev/null >/dev/null 2>&1; then
    echo "skipped: the progress line check (script cannot open a pseudo-terminal)"
else
    tty_out=$(script -qec "'$kiv' convert grey.pgm colour.ppm text.bmp --to tif --out-dir tty" /dev/null)
    [ $? -eq 1 ] || fail "a batch with a broken file on a terminal did not exit with 1"
    grep -q 'kiv convert: 3/3 done, 1 failed, [0-9.]* files/s' <<<"$tty_out" ||
        fail "no progress line on a terminal: $tty_out"
    grep -q 'kiv convert: 3 files, 2 written, 1 failed' <<<"$tty_out" || fail "no summary: $tty_out"
    [ -e tty/grey.tif ] && [ -e tty/colour.tif ] && [ ! -e tty/text.tif ] ||
        fail "a batch on a terminal wrote the wrong files"
fi

# Help, version and bad usage.
expect 0 '^usage: kiv <command>' "$kiv" --help
expect 0 '^usage: kiv <command>' "$kiv" -h
expect 0 '^usage: kiv info' "$kiv" info --help
expect 0 '^usage: kiv convert' "$kiv" convert --help
expect 0 '^kiv \(KivLib\) [0-9]+\.[0-9]+\.[0-9]+ \(cpu path: (scalar|sse2|avx2), threads: [0-9]+\)$' "$kiv" --version
KIV_CPU=scalar expect 0 '\(cpu path: scalar, threads: [0-9]+\)$' "$kiv" --version
# A build for a target without vector kernels (KIV_SCALAR_ONLY set) has the scalar path only.
if [ -n "${KIV_SCALAR_ONLY:-}" ]; then
    for path in sse2 avx2; do
        KIV_CPU=$path expect 0 '\(cpu path: scalar, threads: [0-9]+\)$' "$kiv" --version
    done
fi
expect 2 'no command given' "$kiv"
expect 2 "unknown command 'frobnicate'" "$kiv" frobnicate
expect 2 'info: no file given' "$kiv" info
expect 2 "info: unknown option '--fast'" "$kiv" info --fast grey.pgm
expect 2 'convert: needs an input and an output file' "$kiv" convert grey.pgm
expect 2 'convert: needs an input and an output file' "$kiv" convert a b c
expect 2 "convert: unknown element type '64f'" "$kiv" convert grey.pgm x.bmp --type 64f
expect 2 'convert: --type needs a value' "$kiv" convert grey.pgm x.bmp --type
expect 2 "see 'kiv convert --help'" "$kiv" convert grey.pgm x.bmp --quality 3

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "kiv tool: all checks passed"
