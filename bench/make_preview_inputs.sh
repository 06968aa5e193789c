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
# A camera's photo of 4000 x 3000, quality 90, 4:2:0: a detailed, grainy scene (FFmpeg's mandelbrot
# source enlarged, with grain), once as it lies and once turned by its EXIF orientation (6: to be
# turned a quarter clockwise, as a camera held upright writes it).
if [ ! -f preview_4000x3000.jpg ] || [ ! -f preview_4000x3000_turned.jpg ]; then
  ffmpeg -v error -y -f lavfi -i "mandelbrot=size=1000x750:rate=1:maxiter=400:inner=mincol" \
    -vf "scale=4000:3000:flags=bicubic,noise=alls=10:allf=t,format=rgb24" -frames:v 1 -c:v ppm photo_4000x3000.ppm
  /usr/bin/python3 - <<'PYTHON'
from PIL import Image
scene = Image.open("photo_4000x3000.ppm")
scene.save("preview_4000x3000.jpg", quality=90, subsampling=2)
exif = Image.Exif()
exif[0x0112] = 6
scene.save("preview_4000x3000_turned.jpg", quality=90, subsampling=2, exif=exif.tobytes())
PYTHON
  rm photo_4000x3000.ppm
fi
