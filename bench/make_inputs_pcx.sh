#!/bin/sh
# PCX inputs of the decode benchmark, made from scene.png in the folder given as $1: one plane of
# 256 colours and three planes of 24 bits.
set -eu
cd "$1"
convert=/usr/bin/convert
[ -f photo_1280x720_8.pcx ] || $convert scene.png -colors 256 -type palette PCX:photo_1280x720_8.pcx
[ -f photo_1280x720_24.pcx ] || $convert scene.png -type truecolor PCX:photo_1280x720_24.pcx
