#!/bin/sh
# The preview benchmark's inputs in the folder given as $1: one 4096x4096 scene from FFmpeg's test
# source, the largest picture the preview must show without a visible pause, in each reader's
# heaviest variants.
set -eu
mkdir -p "$1"
cd "$1"
convert=/usr/bin/convert
[ -f scene_4096.png ] || ffmpeg -v error -y -f lavfi -i testsrc2=size=4096x4096:rate=1 -frames:v 1 scene_4096.png
[ -f preview_4096_24.bmp ] || $convert scene_4096.png -type truecolor BMP3:preview_4096_24.bmp
[ -f preview_4096_8.bmp ] || $convert scene_4096.png -colors 256 -type palette -compress none BMP3:preview_4096_8.bmp
[ -f preview_4096_rle8.bmp ] || $convert scene_4096.png -colors 256 -type palette -compress RLE BMP3:preview_4096_rle8.bmp
[ -f preview_4096_24.pcx ] || $convert scene_4096.png -type truecolor PCX:preview_4096_24.pcx
[ -f preview_4096_24_rle.tga ] || $convert scene_4096.png -type truecolor -compress RLE TGA:preview_4096_24_rle.tga
[ -f preview_4096_256.gif ] || $convert scene_4096.png -colors 256 -interlace none preview_4096_256.gif
