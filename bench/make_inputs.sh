#!/bin/sh
# Makes the benchmark's input pictures in the folder given as the first argument: one 1280x720
# scene from FFmpeg's test source, saved in every variant a reader is measured on. Each reader's
# variants are made by bench/make_inputs_<format>.sh, called with the same folder.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$1
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$out"
convert=/usr/bin/convert
[ -f scene.png ] || ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=1 -frames:v 1 scene.png
[ -f photo_1280x720_24.bmp ] || $convert scene.png -type truecolor BMP3:photo_1280x720_24.bmp
[ -f photo_1280x720_8.bmp ] || $convert scene.png -colors 256 -type palette -compress none BMP3:photo_1280x720_8.bmp
[ -f photo_1280x720_rle8.bmp ] || $convert scene.png -colors 256 -type palette -compress RLE BMP3:photo_1280x720_rle8.bmp
for script in "$here"/make_inputs_*.sh; do
  [ -f "$script" ] && sh "$script" "$out"
done
true
