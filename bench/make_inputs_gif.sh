#!/bin/sh
# GIF inputs from the 1280x720 scene in the folder given as $1: 256 colours, rows in order and
# interlaced, written by ImageMagick.
set -eu
cd "$1"
convert=/usr/bin/convert
[ -f photo_1280x720_256.gif ] || $convert scene.png -colors 256 -interlace none photo_1280x720_256.gif
[ -f photo_1280x720_256_interlaced.gif ] || $convert scene.png -colors 256 -interlace GIF photo_1280x720_256_interlaced.gif
# Grain makes short strings, as photographs have: the other end from the scene's long runs.
[ -f photo_1280x720_256_grain.gif ] || $convert scene.png -attenuate 0.6 +noise Gaussian -colors 256 photo_1280x720_256_grain.gif
