#!/bin/sh
# Builds the benchmarks (Release) and measures selecting a frame whose picture is 4096 x 4096:
# the whole way to the screen, then the reader, the image conversion and the pixmap apart.
# Extra arguments go to Google Benchmark.
set -eu
cd "$(dirname "$0")/.."
scripts/setup
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFRAMOTIX_BENCH=ON -DFRAMOTIX_TESTS=OFF >/dev/null
cmake --build build-bench --target framotix-bench-preview
sh bench/make_preview_inputs.sh build-bench/inputs
FRAMOTIX_BENCH_INPUTS=build-bench/inputs build-bench/bin/framotix-bench-preview "$@"
