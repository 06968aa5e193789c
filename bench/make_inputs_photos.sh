#!/bin/sh
# The photo job's pictures in the folder given as $1, made once and kept: PHOTOS (300) JPEG photos
# of PHOTO_SIZE (6000x4000), quality 90 with 4:2:0 chroma (cjpeg's own sampling), as a camera
# writes them. Each is another view of FFmpeg's mandelbrot source (zooming in a little from one
# to the next, as a time-lapse changes), rendered at a quarter of the size, enlarged, and given
# grain so that it costs to decode what a camera's photo of that size costs (about 5 MB each).
# PHOTO_JOBS (4) photos are made at once.
set -eu
# Called back for one photo: folder, number, width, height. Written under another name first, so
# that a photo cut short by an interrupted run is never taken for a made one.
if [ "$1" = --one ]; then
  cd "$2"
  name=$(printf '%04d.jpg' "$3")
  [ -f "$name" ] && exit 0
  scale=$(awk -v i="$3" 'BEGIN {printf "%.6f", 3 * 0.995 ^ i}')
  ffmpeg -nostdin -v error -y -f lavfi \
    -i "mandelbrot=size=$(($4 / 4))x$(($5 / 4)):rate=1:start_scale=$scale:maxiter=400:inner=mincol" \
    -vf "scale=$4:$5:flags=bicubic,noise=alls=10:allf=t,format=rgb24" -frames:v 1 -f image2 -c:v ppm "$name.ppm"
  cjpeg -quality 90 -sample 2x2 -outfile "$name.part" "$name.ppm"
  rm "$name.ppm"
  mv "$name.part" "$name"
  exit 0
fi
count=${PHOTOS:-300}
size=${PHOTO_SIZE:-6000x4000}
width=${size%x*} height=${size#*x}
mkdir -p "$1"
# About 6 MB a photo, and the pictures being made, with room to spare.
need_kib=$((count * 6 * 1024 + 1024 * 1024))
free_kib=$(df -Pk "$1" | awk 'NR == 2 {print $4}')
if [ "$free_kib" -lt "$need_kib" ]; then
  echo "make_inputs_photos.sh: $count photos of $size need about $((need_kib / 1024)) MiB, $1 has $((free_kib / 1024))" >&2
  exit 1
fi
seq "$count" | xargs -P "${PHOTO_JOBS:-4}" -I {} sh "$0" --one "$1" {} "$width" "$height"
