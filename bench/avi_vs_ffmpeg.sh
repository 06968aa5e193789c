#!/bin/sh
# Times framotix-cli make side by side with FFmpeg on the same pictures in the same run, for every
# codec and on two sets of cores (taskset): ours, `ffmpeg -threads 1` and `ffmpeg` with its default
# threads, the throughput ratios (FFmpeg's time over ours: above 1 means we are faster), the file
# sizes and the PSNR of each video against the pictures (FFmpeg's psnr filter, in RGB). Then peak
# memory for 60 and 240 frames, the "small" job of 10,000 pictures of 160x120 (where what costs is
# the work per picture, not per pixel), and a 200-frame 1920x1080 uncompressed video past 1 GiB checked
# with ffprobe and a decode of its last frame. The "photos" job: 300 camera JPEGs of 6000x4000
# stretched to 1920x1080, Motion JPEG and H.264, in interleaved rounds beside FFmpeg, with the peak
# memory of each (the photos are made once, about 1.4 GB, and kept in the build folder). The h265
# (MP4), av1 (MP4) and vp9 (WebM) jobs: each codec at our defaults beside FFmpeg with the same
# encoder settings, the same BT.709 frames and the same container, in interleaved rounds.
#   bench/avi_vs_ffmpeg.sh                 everything
#   JOBS="mjpeg ffv1" bench/avi_vs_ffmpeg.sh   only these jobs (names as in the first column)
#   SKIP_BIG=1 bench/avi_vs_ffmpeg.sh      without the 1920x1080 check
#   CORES4=8-11 CORES2=8-9 RUNS=3          the cores of the two runs and the runs per time
#   ROUNDS=7                               interleaved rounds of the mjpeg, small, h264, h265, av1,
#                                          vp9 and photos jobs
#   PHOTOS=300 PHOTO_SIZE=6000x4000        the photo job's pictures (another folder for another size)
#   FRAMOTIX_CLI=/path/to/framotix-cli     another build of ours (an earlier one, to compare)
# Each time of the other jobs is the best of RUNS runs, pictures warm in the page cache.
set -eu
cd "$(dirname "$0")/.."
build=${FRAMOTIX_BENCH_BUILD:-build-bench}
runs=${RUNS:-3}
rounds=${ROUNDS:-7}
cores4=${CORES4:-8-11}
cores2=${CORES2:-8-9}
jobs=${JOBS:-"raw24 rle8 rle4 depth1 depth4 mjpeg mpeg4 huffyuv ffv1 h264 h265 av1 vp9 stretch1080 gif pcx small photos"}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFRAMOTIX_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
cli=${FRAMOTIX_CLI:-$(pwd)/$build/bin/framotix-cli}
work=$(mktemp -d "${TMPDIR:-/tmp}/framotix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
frames=240

# Best wall time of $runs runs of a command on the given cores, in seconds; the output file $out
# is removed before each run so that every run writes a new file.
best() {  # cores, command...
  cores=$1
  shift
  best_time=""
  for _ in $(seq "$runs"); do
    rm -f "$out"
    start=$(date +%s.%N)
    taskset -c "$cores" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
    end=$(date +%s.%N)
    best_time=$(echo "$start $end ${best_time:-1e9}" | awk '{t = $2 - $1; print (t < $3) ? t : $3}')
  done
  echo "$best_time"
}

mib() { ls -l "$1" | awk '{printf "%.1f", $5 / 1048576}'; }

# Average PSNR in dB of a video against the pictures it was made of, both read as RGB and numbered
# frame by frame (setpts=N) in one time base (MP4 and WebM count in ticks of their own, not
# frames), so that the frames of a video with B-frames meet their own pictures.
psnr() {  # video, picture pattern
  ffmpeg -nostdin -v info -i "$1" -f image2 -framerate 8 -i "$2" \
    -lavfi '[0:v]settb=1/8,setpts=N,format=rgb24[a];[1:v]settb=1/8,setpts=N,format=rgb24[b];[a][b]psnr' -f null - 2>&1 |
    awk '/PSNR/ {for (i = 1; i <= NF; i++) if ($i ~ /^average:/) {sub("average:", "", $i); printf "%.2f\n", $i}}'
}

pictures() {  # folder, count, size, extension, number digits (4 unless given)
  mkdir -p "$1"
  ffmpeg -v error -f lavfi -i "testsrc=size=$3:rate=8" -frames:v "$2" -pix_fmt bgr24 "$1/%0${5:-4}d.$4"
  cat "$1"/* >/dev/null
}

pictures "$work/bmp" "$frames" 1280x720 bmp
mkdir "$work/gif" "$work/pcx"
# One GIF file each (FFmpeg's GIF frames after the first carry no header of their own).
for picture in "$work"/bmp/*.bmp; do
  echo "$picture"
done | xargs -P 4 -I {} sh -c 'ffmpeg -v error -i "$1" -f gif "$2/$(basename "$1" .bmp).gif"' _ {} "$work/gif"
ffmpeg -v error -i "$work/bmp/%04d.bmp" -c:v pcx -pix_fmt rgb24 -f image2 "$work/pcx/%04d.pcx"
cat "$work"/gif/* "$work"/pcx/* >/dev/null
case " $jobs " in *" small "*) pictures "$work/small" 10000 160x120 bmp 5 ;; esac

echo "Pictures: $frames of 1280x720 (ffmpeg testsrc) as 24-bit BMP, GIF and 24-bit PCX, and for the small job"
echo "10000 of 160x120 as 24-bit BMP; best of $runs runs"
echo "Cores: 4 = taskset $cores4, 2 = taskset $cores2; load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Ratios are FFmpeg's time over ours (above 1: ours is faster). PSNR in dB against the pictures."
printf '%-12s %-5s %8s %8s %8s %7s %7s %8s %8s %7s %7s\n' job cores ours_s ff1_s ffdef_s ff1/us ffdef/us us_MiB ffdef_MiB us_dB ffdef_dB

# FFmpeg's input pattern of the pictures of a kind.
pattern_of() { [ "$1" = small ] && echo "%05d.bmp" || echo "%04d.$1"; }

# One job: our options, then FFmpeg's input and output options ("" for no FFmpeg counterpart), the
# input kind (bmp, gif, pcx; small: the 160x120 BMP pictures) and whether PSNR against the pictures means anything.
job() {  # name, our options, ffmpeg output options, input kind, psnr yes|no
  name=$1 ours=$2 theirs=$3 kind=$4 measure=$5
  case " $jobs " in *" $name "*) ;; *) return 0 ;; esac
  set -- "$work/$kind"/*
  # FFmpeg's picture-sequence reader knows GIF pictures only when told.
  decoder=$( [ "$kind" = gif ] && echo "-c:v gif" || true )
  pattern=$(pattern_of "$kind")
  for cores in "$cores4" "$cores2"; do
    label=$( [ "$cores" = "$cores4" ] && echo 4 || echo 2 )
    out=$work/ours.avi
    # shellcheck disable=SC2086
    t_ours=$(best "$cores" "$cli" make -o "$out" $ours "$@")
    t_one="" t_def=""
    if [ -n "$theirs" ]; then
      out=$work/ffmpeg1.avi
      # shellcheck disable=SC2086
      t_one=$(best "$cores" ffmpeg -nostdin -y -v error -threads 1 -f image2 -framerate 8 $decoder -i "$work/$kind/$pattern" \
        -filter_threads 1 $theirs -threads 1 "$out")
      out=$work/ffmpeg.avi
      # shellcheck disable=SC2086
      t_def=$(best "$cores" ffmpeg -nostdin -y -v error -f image2 -framerate 8 $decoder -i "$work/$kind/$pattern" $theirs "$out")
    fi
    if [ "$label" = 4 ]; then
      size_ours=$(mib "$work/ours.avi")
      size_def=$( [ -n "$theirs" ] && mib "$work/ffmpeg.avi" || echo -)
      db_ours=- db_def=-
      if [ "$measure" = yes ]; then
        db_ours=$(psnr "$work/ours.avi" "$work/$kind/$pattern")
        [ -n "$theirs" ] && db_def=$(psnr "$work/ffmpeg.avi" "$work/$kind/$pattern")
      fi
    fi
    echo "$name $label $t_ours ${t_one:--} ${t_def:--} $size_ours $size_def $db_ours $db_def" | awk '
      function r(a, b) { return (a == "-" || b == "-") ? "-" : sprintf("%.2f", a / b) }
      { printf "%-12s %-5s %8.3f %8s %8s %7s %7s %8s %8s %7s %7s\n", $1, $2, $3,
          $4 == "-" ? "-" : sprintf("%.3f", $4), $5 == "-" ? "-" : sprintf("%.3f", $5),
          r($4, $3), r($5, $3), $6, $7, $8, $9 }'
  done
}

# A job of the bars ours must meet: $rounds rounds on each set of cores, ours and FFmpeg's (its
# default threads) one after the other in each, so that both meet the same machine. For each set
# of cores: the ratio of each round (FFmpeg's time over ours), the lowest, the median and the
# highest, the median times and the peak memory (maximum resident set size) of each over the
# rounds; then the sizes (and where it means something the PSNR) of the two videos of the last round.
# The videos' extension picks the container of both (AVI unless given).
rounds() {  # label, our options, ffmpeg output options, picture folder, FFmpeg's pattern there, psnr yes|no, extension
  label=$1 ours=$2 theirs=$3 folder=$4 pattern=$5 measure=$6 extension=${7:-avi}
  set -- "$folder"/*."${pattern##*.}"
  saved_runs=$runs
  runs=1
  for cores in "$cores4" "$cores2"; do
    : >"$work/rounds"
    for _ in $(seq "$rounds"); do
      out=$work/ours.$extension
      # shellcheck disable=SC2086
      t_ours=$(best "$cores" /usr/bin/time -f %M -o "$work/rss_ours" "$cli" make -o "$out" $ours "$@")
      out=$work/ffmpeg.$extension
      # shellcheck disable=SC2086
      t_def=$(best "$cores" /usr/bin/time -f %M -o "$work/rss_ffmpeg" \
        ffmpeg -nostdin -y -v error -f image2 -framerate 8 -i "$folder/$pattern" $theirs "$out")
      echo "$t_ours $t_def $(cat "$work/rss_ours") $(cat "$work/rss_ffmpeg")" >>"$work/rounds"
    done
    awk -v label="$label" -v cores="$cores" '
      function median(a, n,   i, j, t) {
        for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return a[int((n + 1) / 2)]
      }
      { us[NR] = $1; ff[NR] = $2; r[NR] = $2 / $1; all = all sprintf(" %.2f", r[NR])
        if ($3 > mem_us) mem_us = $3; if ($4 > mem_ff) mem_ff = $4 }
      END {
        m = median(r, NR); printf "%s on %s: ffdef/us lowest %.2f, median %.2f, highest %.2f (rounds:%s)\n", label, cores, r[1], m, r[NR], all
        printf "%s on %s: median ours %.2f s, ffmpeg %.2f s; peak memory ours %.0f MiB, ffmpeg %.0f MiB\n", label, cores,
          median(us, NR), median(ff, NR), mem_us / 1024, mem_ff / 1024 }' "$work/rounds"
  done
  runs=$saved_runs
  bytes_ours=$(stat -c %s "$work/ours.$extension") bytes_def=$(stat -c %s "$work/ffmpeg.$extension")
  if [ "$measure" = yes ]; then
    db=$(printf 'PSNR ours %s dB, ffmpeg %s dB' "$(psnr "$work/ours.$extension" "$folder/$pattern")" \
      "$(psnr "$work/ffmpeg.$extension" "$folder/$pattern")")
  else
    db="no PSNR"
  fi
  echo "$bytes_ours $bytes_def" | awk -v label="$label" -v db="$db" '{
    printf "%s sizes: ours %.2f MiB, ffmpeg %.2f MiB (ours/ffmpeg %.3f); %s\n", label, $1 / 1048576, $2 / 1048576, $1 / $2, db }'
}

selected() { case " $jobs " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }
has_codec() { "$cli" codecs | grep -q "^$1 "; }

# framotix-cli's quality Q is the quantiser 31 - 29 Q / 100, rounded (Q 90 is -q:v 5).
job raw24 "" "-c:v rawvideo" bmp no
job rle8 "--depth 8 --codec rle" "-pix_fmt pal8 -c:v rawvideo" bmp no
job rle4 "--depth 4 --codec rle" "" bmp no
job depth1 "--depth 1" "-pix_fmt monob -c:v rawvideo" bmp no
job depth4 "--depth 4" "" bmp no
job mpeg4 "--codec mpeg4 --quality 90" "-c:v mpeg4 -vtag XVID -q:v 5" bmp yes
job huffyuv "--codec huffyuv" "-c:v huffyuv -pix_fmt rgb24" bmp yes
job ffv1 "--codec ffv1" "-c:v ffv1 -pix_fmt bgr0" bmp yes
job stretch1080 "--size 1920x1080" "-vf scale=1920:1080:flags=bicubic -c:v rawvideo" bmp no
job gif "" "-c:v rawvideo -pix_fmt bgr24" gif no
job pcx "" "-c:v rawvideo -pix_fmt bgr24" pcx no
echo "rle8 and depth1 beside FFmpeg's uncompressed pal8 and monob frames (it has no MS-RLE encoder);"
echo "rle4 and depth4 have no FFmpeg counterpart."
echo "In $rounds interleaved rounds:"
# Motion JPEG's quantiser moves in fractions of a step (quality 88 is quantiser 5.48): at 88 it
# lands at the PSNR of FFmpeg's -q:v 5 on these pictures (32.76 dB against 32.74) in fewer bytes.
if selected mjpeg; then
  rounds mjpeg "--codec mjpeg --quality 88" "-c:v mjpeg -pix_fmt yuvj420p -q:v 5" "$work/bmp" %04d.bmp yes
fi
if selected small; then
  rounds small "" "-c:v rawvideo" "$work/small" %05d.bmp no
fi
# H.264 at x264's own defaults (CRF 23, preset medium), where FFmpeg was built with x264.
if selected h264 && has_codec h264; then
  rounds h264 "--codec h264" "-c:v libx264 -pix_fmt yuv420p -crf 23" "$work/bmp" %04d.bmp yes
fi
# H.265, AV1 and VP9 at our defaults: x265 at CRF 28, preset medium; SVT-AV1 at CRF 35, preset 10;
# libvpx at CRF 31 with no bit rate, cpu-used 1, row-mt. Their frames are 4:2:0 of limited range in
# BT.709, tagged so, and FFmpeg is given the same (its own conversion would be BT.601 and untagged);
# MP4 with its index at the front (faststart) as ours. x265 built with libnuma (as Debian's is), in
# FFmpeg as in ours, counts every core of the machine for its worker threads and moves them onto
# every core of their NUMA node, so the h265 job is not held to the cores taskset names: its
# figures depend on what else the machine runs.
web_frames="-vf scale=out_color_matrix=bt709:out_range=tv -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv"
if selected h265 && has_codec h265; then
  rounds h265 "--codec h265" "$web_frames -c:v libx265 -crf 28 -preset medium -x265-params log-level=error -movflags +faststart" \
    "$work/bmp" %04d.bmp yes mp4
  echo "h265: x265's workers run on every core of the machine whatever taskset says (FFmpeg's as ours)"
fi
if selected av1 && has_codec av1; then
  rounds av1 "--codec av1" "$web_frames -c:v libsvtav1 -crf 35 -preset 10 -movflags +faststart" "$work/bmp" %04d.bmp yes mp4
fi
if selected vp9 && has_codec vp9; then
  rounds vp9 "--codec vp9" "$web_frames -c:v libvpx-vp9 -crf 31 -b:v 0 -cpu-used 1 -row-mt 1" "$work/bmp" %04d.bmp yes webm
fi
# Camera photos: JPEGs of 6000 x 4000 (made once by make_inputs_photos.sh, kept in the build
# folder) stretched to 1920 x 1080, as Motion JPEG and H.264 with the settings of the jobs above,
# beside `ffmpeg -vf scale=1920:1080` (no PSNR: the pictures are not the video's size).
if selected photos; then
  photos=$build/photos-${PHOTO_SIZE:-6000x4000}-${PHOTOS:-300}
  sh bench/make_inputs_photos.sh "$photos"
  cat "$photos"/*.jpg >/dev/null
  echo "Photos: $(ls "$photos"/*.jpg | wc -l) JPEGs of ${PHOTO_SIZE:-6000x4000}, quality 90, 4:2:0, $(du -sm "$photos" | cut -f1) MiB, to 1920x1080"
  rounds photos-mjpeg "--size 1920x1080 --codec mjpeg --quality 88" "-vf scale=1920:1080 -c:v mjpeg -pix_fmt yuvj420p -q:v 5" \
    "$photos" %04d.jpg no
  if has_codec h264; then
    rounds photos-h264 "--size 1920x1080 --codec h264" "-vf scale=1920:1080 -c:v libx264 -pix_fmt yuv420p -crf 23" \
      "$photos" %04d.jpg no
  fi
fi

echo "Peak memory (maximum resident set size), uncompressed"
for count in 60 240; do
  shift $#
  set -- $(ls "$work"/bmp/*.bmp | head -n "$count")
  peak=$(/usr/bin/time -v "$cli" make -o "$work/memory.avi" "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {print $2}')
  printf '  %-44s %7.1f MiB\n' "$count frames" "$(echo "$peak" | awk '{print $1 / 1024}')"
done
rm -rf "$work/bmp" "$work/gif" "$work/pcx" "$work/small" "$work"/*.avi

if [ "${SKIP_BIG:-0}" = 1 ]; then exit 0; fi
echo "200 frames of 1920x1080, uncompressed (over 1 GiB)"
pictures "$work/big" 200 1920x1080 bmp
"$cli" make -o "$work/big.avi" "$work"/big/*.bmp >/dev/null
ls -l "$work/big.avi" | awk '{printf "  file size %.2f GiB\n", $5 / 1073741824}'
count=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$work/big.avi")
echo "  ffprobe -count_frames: $count frames"
ffmpeg -nostdin -v error -i "$work/big.avi" -vf 'select=eq(n\,199)' -frames:v 1 -f rawvideo -pix_fmt rgb24 "$work/last.rgb"
ffmpeg -nostdin -v error -i "$work/big/0200.bmp" -f rawvideo -pix_fmt rgb24 "$work/expected.rgb"
if [ "$count" = 200 ] && cmp -s "$work/last.rgb" "$work/expected.rgb"; then
  echo "  last frame decodes to the last picture: yes"
else
  echo "  last frame decodes to the last picture: NO" >&2
  exit 1
fi
