#!/bin/sh
# TGA inputs of the decode benchmark, made from scene.png in the folder given as $1: 24 bits
# run-length coded and 8 bits colour-mapped.
set -eu
cd "$1"
convert=/usr/bin/convert
[ -f photo_1280x720_24_rle.tga ] || $convert scene.png -type truecolor -compress RLE TGA:photo_1280x720_24_rle.tga
[ -f photo_1280x720_8.tga ] || $convert scene.png -colors 256 -type palette -compress none TGA:photo_1280x720_8.tga
