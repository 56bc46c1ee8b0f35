#!/usr/bin/env bash
# Makes the picture fixtures of tests/io/own_decoders_test.cpp, each with the encoder that
# writes it, and beside each one <name>.ref.ppm: the picture as that encoder's own tools read
# it back (binary P6, maxval 255). Made with ImageMagick 6.9.11 (Q16) and netpbm 10.x on
# Debian 12; run from this folder: bash MAKE.sh
set -euo pipefail
IM=${IM:-convert}
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Source pictures: 17 x 13 (odd row sizes, padded rows), and 41 x 11 with long runs.
python3 - "$tmp" <<'PY'
import random, sys
t = sys.argv[1]
random.seed(11)
w, h = 17, 13
px = bytearray()
for y in range(h):
    for x in range(w):
        px += bytes([(x * 15 + y * 3) % 256, (y * 20 + x * 7) % 256, random.randint(0, 255)])
open(t + "/src.ppm", "wb").write(b"P6\n%d %d\n255\n" % (w, h) + px)
random.seed(5)
pal = [(200, 30, 40), (10, 220, 90), (30, 40, 250), (255, 255, 0), (0, 0, 0), (128, 128, 128)]
px = bytearray()
for y in range(h):
    for x in range(w):
        c = pal[(y // 3 + (x > 8)) % 6] if random.random() > 0.15 else pal[random.randrange(6)]
        px += bytes(c)
open(t + "/pal.ppm", "wb").write(b"P6\n%d %d\n255\n" % (w, h) + px)
g = bytearray()
for y in range(h):
    for x in range(w):
        g.append([0, 60, 120, 255][(x // 5 + y // 4) % 4] if random.random() > 0.1 else 200)
open(t + "/grey.pgm", "wb").write(b"P5\n%d %d\n255\n" % (w, h) + g)
w, h = 41, 11
px = bytearray()
k = 0
for y in range(h):
    for x in range(w):
        if x < 14:
            px += bytes([0, 0, 0])
        else:
            k += 1
            px += bytes([(k * 7) % 256, ((k * 13) // 256 * 40) % 256, (k * 13) % 256])
open(t + "/runs.ppm", "wb").write(b"P6\n%d %d\n255\n" % (w, h) + px)
PY

imref() { "$IM" "$1" -depth 8 "ppm:${1%.*}.ref.ppm"; }
nbref() { rasttopnm "$1" 2>/dev/null | ppmtoppm >"${1%.*}.ref.ppm"; }

# 16-bit bitmaps. ImageMagick writes v5 headers with the masks inside.
"$IM" "$tmp/src.ppm" -define bmp:subtype=RGB565 bmp565_v5.bmp && imref bmp565_v5.bmp
"$IM" "$tmp/src.ppm" -define bmp:subtype=RGB555 bmp555_v5.bmp && imref bmp555_v5.bmp
# Its v3 form is flagged as bitfields but holds no masks (the pixels follow the header);
# ImageMagick reads that back as black, so the reference is its reading of the v5 file, whose
# pixel bytes are the same (checked below).
"$IM" "$tmp/src.ppm" -define bmp:subtype=RGB555 bmp3:bmp555_v3_nomask.bmp
# Derived by rewriting headers (python below): a v4 header (108 bytes), a top-down v5, a v3
# with its three masks after the header, and a 16-bit BI_RGB one (no compression).
python3 - <<'PY'
import struct
v5 = open("bmp565_v5.bmp", "rb").read()
v3 = open("bmp555_v3_nomask.bmp", "rb").read()
assert open("bmp555_v5.bmp", "rb").read()[138:] == v3[54:]
def fix(b, offset):
    b[2:6] = struct.pack("<I", len(b)); b[10:14] = struct.pack("<I", offset)
    return b
v4 = bytearray(v5[:14 + 108]) + v5[138:]
v4[14:18] = struct.pack("<I", 108)
open("bmp565_v4.bmp", "wb").write(fix(v4, 122))
rows = [v5[138 + r * 36:138 + (r + 1) * 36] for r in range(13)]
td = bytearray(v5[:138]) + b"".join(reversed(rows))
td[22:26] = struct.pack("<i", -13)
open("bmp565_topdown.bmp", "wb").write(fix(td, 138))
m = bytearray(v3[:54]) + struct.pack("<3I", 0xF800, 0x07E0, 0x001F) + v5[138:]
open("bmp565_v3_masks.bmp", "wb").write(fix(m, 66))
rgb = bytearray(v3)
rgb[30:34] = struct.pack("<I", 0)
open("bmp555_rgb.bmp", "wb").write(rgb)
PY
imref bmp565_v4.bmp
imref bmp565_topdown.bmp
imref bmp565_v3_masks.bmp
imref bmp555_rgb.bmp
cp bmp555_v5.ref.ppm bmp555_v3_nomask.ref.ppm

# Run-length-encoded bitmaps. ImageMagick writes RLE8 with runs past the ends of rows.
"$IM" "$tmp/pal.ppm" -type Palette -compress RLE rle8.bmp && imref rle8.bmp
"$IM" "$tmp/grey.pgm" -type Palette -compress RLE bmp3:rle8_grey.bmp && imref rle8_grey.bmp
# Streams written by hand (python below; 7 x 5, 16 colours): runs past the end of a row,
# absolute runs of odd length, a delta, end of line and end of bitmap before the last pixel.
# Two zero bytes follow the end of bitmap: ImageMagick reads two bytes past it.
python3 - <<'PY'
import struct
pal = [(10, 20, 30), (200, 0, 0), (0, 200, 0), (0, 0, 200), (255, 255, 255), (90, 90, 90),
       (1, 2, 3), (250, 128, 0)] + [(i * 16, 255 - i * 16, i * 8) for i in range(8)]
def bmp(w, h, bits, comp, stream):
    table = b"".join(bytes([b, g, r, 0]) for (r, g, b) in pal)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, comp, len(stream), 2835, 2835,
                       len(pal), 0)
    off = 14 + 40 + len(table)
    return b"BM" + struct.pack("<IHHI", off + len(stream), 0, 0, off) + info + table + stream
open("rle8_escapes.bmp", "wb").write(bmp(7, 5, 8, 1, bytes(
    [9, 1, 0, 0, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 2, 1, 3, 5, 0, 0, 2, 6, 0, 1, 0, 0])))
open("rle4_escapes.bmp", "wb").write(bmp(7, 5, 4, 2, bytes(
    [9, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 0, 2, 1, 1, 3, 0x77, 0, 0, 4, 0xAB,
     0, 1, 0, 0])))
PY
imref rle8_escapes.bmp
imref rle4_escapes.bmp

# Sun rasters. ImageMagick writes colour as type 3 (RGB order; 32-bit pixels X R G B).
"$IM" "$tmp/src.ppm" sun:sun24_rgb.ras && imref sun24_rgb.ras
"$IM" "$tmp/src.ppm" -alpha set -channel A -fx 'i/w' +channel sun:sun32_rgb.ras
imref sun32_rgb.ras
# netpbm writes run-length-encoded rasters by default, 1-bit ones without a colour map.
# ImageMagick misreads the 8-bit encoded ones; the reference is netpbm's reading.
pnmtorast -rle "$tmp/grey.pgm" >sun8_rle_grey.ras && nbref sun8_rle_grey.ras
pnmtorast -rle "$tmp/pal.ppm" >sun8_rle_map.ras 2>/dev/null && nbref sun8_rle_map.ras
"$IM" "$tmp/grey.pgm" -threshold 50% pbm:"$tmp/bw.pbm"
pnmtorast -rle "$tmp/bw.pbm" >sun1_rle.ras && nbref sun1_rle.ras
pnmtorast -standard "$tmp/bw.pbm" >sun1_std.ras && nbref sun1_std.ras
# netpbm stores 24-bit rasters unencoded; encoded 24- and 32-bit ones (type 2, B G R and
# X B G R) are written by python below from the 41 x 11 picture.
python3 - "$tmp" <<'PY'
import struct, sys
d = open(sys.argv[1] + "/runs.ppm", "rb").read()
w, h = 41, 11
rgb = d[len(d) - w * h * 3:]
def encode(raw):
    out = bytearray(); i = 0
    while i < len(raw):
        j = i
        while j < len(raw) and j - i < 256 and raw[j] == raw[i]: j += 1
        n = j - i
        if n >= 3 or raw[i] == 0x80:
            if n == 1: out += b"\x80\x00"
            else: out += bytes([0x80, n - 1, raw[i]])
        else:
            out += raw[i:j]
        i = j
    return bytes(out)
for depth, name in ((24, "sun24_rle.ras"), (32, "sun32_rle.ras")):
    raw = bytearray()
    for y in range(h):
        row = bytearray()
        for x in range(w):
            r, g, b = rgb[(y * w + x) * 3:(y * w + x) * 3 + 3]
            row += bytes([b, g, r]) if depth == 24 else bytes([0x11 * (x % 3), b, g, r])
        if len(row) % 2: row.append(0)
        raw += row
    enc = encode(bytes(raw))
    hdr = struct.pack(">8I", 0x59A66A95, w, h, depth, len(enc), 2, 0, 0)
    open(name, "wb").write(hdr + enc)
PY
nbref sun24_rle.ras
nbref sun32_rle.ras

# Greymaps and pixmaps with other maximum values, from netpbm's pnmdepth (and
# pnmtoplainpnm for the plain forms); netpbm reads them back with pnmdepth 255.
pnmdepth 15 "$tmp/grey.pgm" >grey15.pgm
pnmdepth 15 "$tmp/grey.pgm" | pnmtoplainpnm >grey15_plain.pgm
pnmdepth 1023 "$tmp/src.ppm" >color1023.ppm
pnmdepth 100 "$tmp/src.ppm" | pnmtoplainpnm >color100_plain.ppm
for f in grey15.pgm grey15_plain.pgm color1023.ppm color100_plain.ppm; do
    pnmdepth 255 "$f" | ppmtoppm >"${f%.*}.ref.ppm"
done

# TIFF of 1, 2 and 4 bits per sample, grey and palette, tiled and planar, from ImageMagick,
# and PNG of every colour type and depth; ImageMagick reads each back.
"$IM" "$tmp/src.ppm" -colorspace gray -depth 2 tiff2_grey.tif && imref tiff2_grey.tif
"$IM" "$tmp/src.ppm" -colorspace gray -depth 4 tiff4_grey.tif && imref tiff4_grey.tif
"$IM" "$tmp/src.ppm" -colorspace gray -threshold 50% -depth 1 -compress group4 tiff1_grey.tif && imref tiff1_grey.tif
"$IM" "$tmp/pal.ppm" -colors 6 -type palette -depth 4 tiff4_palette.tif && imref tiff4_palette.tif
"$IM" "$tmp/src.ppm" -define tiff:tile-geometry=16x16 tiff_tiled.tif && imref tiff_tiled.tif
"$IM" "$tmp/src.ppm" -interlace plane tiff_planar.tif && imref tiff_planar.tif
"$IM" "$tmp/src.ppm" -depth 16 -compress zip tiff16_zip.tif && imref tiff16_zip.tif
"$IM" "$tmp/pal.ppm" -colors 6 png8:png_palette.png && imref png_palette.png
"$IM" "$tmp/src.ppm" -colorspace gray -depth 2 png_grey2.png && imref png_grey2.png
"$IM" "$tmp/src.ppm" -define png:bit-depth=16 -interlace PNG png48_interlaced.png && imref png48_interlaced.png
"$IM" "$tmp/src.ppm" -alpha set -channel A -evaluate set 50% png_rgba.png && imref png_rgba.png
"$IM" "$tmp/src.ppm" -colorspace CMYK -quality 92 jpeg_cmyk.jpg
