#!/bin/sh
# Times framotix-cli make side by side with FFmpeg (and with cp for the bare cost of the bytes) on
# the same pictures in the same run, measures peak memory for 60 and 240 frames, and checks a
# 200-frame 1920x1080 uncompressed video past 1 GiB with ffprobe and a decode of its last frame.
#   bench/avi_vs_ffmpeg.sh            everything
#   SKIP_BIG=1 bench/avi_vs_ffmpeg.sh without the 1920x1080 check
# Each time is the best of RUNS (default 3) runs, pictures warm in the page cache.
set -eu
cd "$(dirname "$0")/.."
build=${FRAMOTIX_BENCH_BUILD:-build-bench}
runs=${RUNS:-3}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFRAMOTIX_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
cli=$(pwd)/$build/bin/framotix-cli
work=$(mktemp -d "${TMPDIR:-/tmp}/framotix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Best wall time of $runs runs of a command, in seconds; the output named by $out is removed
# before each run so that every run writes a new file.
best() {
  best_time=""
  for _ in $(seq "$runs"); do
    rm -rf "$out"
    start=$(date +%s.%N)
    "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
    end=$(date +%s.%N)
    best_time=$(echo "$start $end ${best_time:-1e9}" | awk '{t = $2 - $1; print (t < $3) ? t : $3}')
  done
  echo "$best_time"
}

report() {  # label, seconds, frames
  printf '  %-44s %7.3f s  %7.1f frames/s\n' "$1" "$2" "$(echo "$3 $2" | awk '{print $1 / $2}')"
}

ratio() {  # what, a, b: prints a / b
  printf '  %-44s %7.2f\n' "$1" "$(echo "$2 $3" | awk '{print $1 / $2}')"
}

pictures() {  # folder, count, size
  mkdir -p "$1"
  ffmpeg -v error -f lavfi -i "testsrc=size=$3:rate=8" -frames:v "$2" -pix_fmt bgr24 "$1/%04d.bmp"
  cat "$1"/*.bmp >/dev/null
}

echo "Pictures: 240 of 1280x720, 24-bit BMP (ffmpeg testsrc)"
pictures "$work/pics" 240 1280x720
set -- "$work"/pics/*.bmp
bytes=$(cat "$@" | wc -c)
echo "  $(echo "$bytes" | awk '{printf "%.0f MiB", $1 / 1048576}') of pictures; best of $runs runs"

echo "Uncompressed"
out=$work/framotix.avi; t_ours=$(best "$cli" make -o "$out" "$@")
out=$work/ffmpeg.avi; t_ffmpeg=$(best ffmpeg -nostdin -y -v error -framerate 8 -i "$work/pics/%04d.bmp" -c:v rawvideo "$out")
out=$work/copy; t_cp=$(best sh -c 'mkdir "$0" && cp "$@" "$0"' "$out" "$@")
report "framotix-cli make" "$t_ours" 240
report "ffmpeg -c:v rawvideo" "$t_ffmpeg" 240
report "cp of the pictures" "$t_cp" 240
ratio "throughput vs ffmpeg (goal >= 1.5)" "$t_ffmpeg" "$t_ours"
ratio "time vs cp (goal <= 2)" "$t_ours" "$t_cp"

# framotix-cli's quality Q is the codec's quantiser 31 - 29 Q / 100, rounded: Q 90 is -q:v 5.
echo "MJPEG, quality 90 = quantiser 5, 4:2:0, one thread"
out=$work/framotix-mjpeg.avi; t_ours=$(best "$cli" make -o "$out" --codec mjpeg --quality 90 "$@")
out=$work/ffmpeg-mjpeg.avi; t_ffmpeg=$(best ffmpeg -nostdin -y -v error -threads 1 -framerate 8 -i "$work/pics/%04d.bmp" -c:v mjpeg -pix_fmt yuvj420p -q:v 5 -threads 1 "$out")
report "framotix-cli make --codec mjpeg" "$t_ours" 240
report "ffmpeg -c:v mjpeg -q:v 5 -threads 1" "$t_ffmpeg" 240
ratio "throughput vs ffmpeg (goal >= 1)" "$t_ffmpeg" "$t_ours"
ls -l "$work/framotix-mjpeg.avi" "$work/ffmpeg-mjpeg.avi" | awk '{printf "  %-44s %7.1f MiB\n", $NF, $5 / 1048576}' | sed "s|$work/||"

echo "Stretched to 640x360, uncompressed"
out=$work/framotix-small.avi; t_ours=$(best "$cli" make -o "$out" --size 640x360 "$@")
out=$work/ffmpeg-small.avi; t_ffmpeg=$(best ffmpeg -nostdin -y -v error -framerate 8 -i "$work/pics/%04d.bmp" -vf scale=640:360 -c:v rawvideo "$out")
report "framotix-cli make --size 640x360" "$t_ours" 240
report "ffmpeg -vf scale=640:360" "$t_ffmpeg" 240
ratio "throughput vs ffmpeg (goal >= 1)" "$t_ffmpeg" "$t_ours"

echo "Peak memory (maximum resident set size)"
for count in 60 240; do
  shift $#
  set -- $(ls "$work"/pics/*.bmp | head -n "$count")
  peak=$(/usr/bin/time -v "$cli" make -o "$work/memory.avi" "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {print $2}')
  printf '  %-44s %7.1f MiB\n' "$count frames" "$(echo "$peak" | awk '{print $1 / 1024}')"
done
rm -rf "$work/pics" "$work"/*.avi "$work/copy"

if [ "${SKIP_BIG:-0}" = 1 ]; then exit 0; fi
echo "200 frames of 1920x1080, uncompressed (over 1 GiB)"
pictures "$work/big" 200 1920x1080
"$cli" make -o "$work/big.avi" "$work"/big/*.bmp >/dev/null
ls -l "$work/big.avi" | awk '{printf "  file size %.2f GiB\n", $5 / 1073741824}'
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$work/big.avi")
echo "  ffprobe -count_frames: $frames frames"
ffmpeg -nostdin -v error -i "$work/big.avi" -vf 'select=eq(n\,199)' -frames:v 1 -f rawvideo -pix_fmt rgb24 "$work/last.rgb"
ffmpeg -nostdin -v error -i "$work/big/0200.bmp" -f rawvideo -pix_fmt rgb24 "$work/expected.rgb"
if [ "$frames" = 200 ] && cmp -s "$work/last.rgb" "$work/expected.rgb"; then
  echo "  last frame decodes to the last picture: yes"
else
  echo "  last frame decodes to the last picture: NO" >&2
  exit 1
fi
