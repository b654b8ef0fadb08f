#!/usr/bin/env bash
# Remakes the small seed files of the reader fuzzers with ImageMagick and tiffcp. Run
# from this folder. Pixel (x, y) of the pattern is (3x + 5y) mod 256.
set -euo pipefail
pattern() { convert -size "$1" xc: -fx '((i*3+j*5)%256)/255' -colorspace Gray -depth 8 "$2"; }
pattern 16x8 small.pgm
pattern 256x3 wide.pgm
convert small.pgm -compress none tiff/gray.tif
tiffcp -B -c none -r 3 tiff/gray.tif tiff/gray_mm_strips.tif
tiffcp -c packbits -r 4 tiff/gray.tif tiff/packbits.tif
tiffcp -c lzw -r 5 tiff/gray.tif tiff/lzw.tif
convert small.pgm -depth 4 -compress none tiff/gray4.tif
convert wide.pgm -compress none tiff/wide.tif                  # as wide as a standard image
convert -size 8x4 gradient:red-blue -colors 8 -type Palette -compress none tiff/palette.tif
convert small.pgm -colors 16 gif/gray.gif
convert small.pgm -colors 16 -interlace GIF gif/interlaced.gif
for f in gif/*.gif; do printf '7' | dd of=$f bs=1 seek=4 conv=notrunc 2>/dev/null; done
convert small.pgm -colorspace sRGB -colors 16 pcx/gray.pcx
rm small.pgm wide.pgm
# The scheme fuzzer's seeds: width and height (two bytes each, little end first, 1 + n mod
# 300), a choice byte, then pixels: bright strokes on a dark ground, and a checkerboard.
mkdir -p schemes
python3 - <<'PY'
def seed(name, width, height, choice, pixel):
    head = bytes([(width - 1) & 255, (width - 1) >> 8, (height - 1) & 255, (height - 1) >> 8, choice])
    body = bytes(pixel(x, y) for y in range(height) for x in range(width))
    open("schemes/" + name, "wb").write(head + body)
seed("strokes", 40, 30, 0, lambda x, y: 224 if 5 <= y < 10 or 20 <= x < 26 else 20)
seed("checker", 9, 7, 9, lambda x, y: 255 * ((x + y) % 2))
PY
# The io library's PNM and PCX readers.
pattern 16x8 small.pgm
convert small.pgm -compress none io_pnm/pattern.pgm
convert small.pgm -colorspace sRGB -colors 16 io_pcx/palette.pcx
convert small.pgm -colorspace sRGB -fill red -draw 'point 3,3' -type TrueColor io_pcx/rgb.pcx
rm small.pgm
python3 - <<'PCX'
import struct
def pcx(path, bits, planes, width, height, line_bytes, lines, ega=bytes(48)):
    h = bytearray(128)
    h[0:4] = bytes([0x0A, 5, 1, bits])
    struct.pack_into('<4H', h, 4, 0, 0, width - 1, height - 1)
    h[16:64] = ega
    h[65] = planes
    struct.pack_into('<H', h, 66, line_bytes)
    out = bytearray()
    for b in lines:
        if b >= 0xC0: out.append(0xC1)
        out.append(b)
    open(path, 'wb').write(bytes(h) + out)
pcx('io_pcx/bilevel.pcx', 1, 1, 16, 4, 2, [0xA5, 0x0F, 0xFF, 0x00, 0x81, 0x42, 0x3C, 0xC3])
pcx('io_pcx/ega.pcx', 1, 4, 8, 2, 2, [0x80, 0, 0x40, 0, 0xC0, 0, 0x0F, 0] * 2, bytes(i * 5 for i in range(48)))
PCX
# The plain and raw PNM seeds (plain.pbm, raw.pgm, ...) are written by hand: a few bytes each.
# read_image whatever the format: a few of the seeds above and some the libraries make.
cp io_pnm/raw.pgm io_pnm/plain.pbm io_pcx/ega.pcx tiff/palette.tif gif/interlaced.gif io_image/
pattern 16x8 small.pgm
convert small.pgm -define tiff:tile-geometry=16x16 -compress lzw io_image/tiled.tif
convert small.pgm -colorspace sRGB -fill red -draw 'point 2,2' -alpha set -channel A \
  -evaluate set 60% +channel -define png:color-type=6 io_image/rgba.png
convert small.pgm -interlace PNG -depth 16 io_image/interlaced16.png
convert small.pgm -monochrome -compress group4 io_image/g4.tif
convert small.pgm -colorspace sRGB -fill blue -draw 'point 2,2' -type TrueColor -interlace plane \
  -orient RightTop io_image/rgb_planes.tif
rm small.pgm
