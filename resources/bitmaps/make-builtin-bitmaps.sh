#!/bin/sh
# Draws the preview's three built-in pictures: 100 x 50, 16 colours, a white field in a coloured
# frame with two centred lines of black text, written as 4-bit BMP files beside this script.
# Run once by hand (ImageMagick and the DejaVu fonts); the build embeds the files it wrote.
set -eu
cd "$(dirname "$0")"
palette=$(mktemp --suffix=.png)
trap 'rm -f "$palette"' EXIT
draw() {
    # The frame colour, black, white and thirteen greys between them for the text's edges.
    greys=""
    for step in 1 2 3 4 5 6 7 8 9 10 11 12 13; do
        greys="$greys xc:gray($((step * 255 / 14)))"
    done
    # shellcheck disable=SC2086
    convert "xc:$2" xc:black xc:white $greys +append "$palette"
    convert -size 100x50 "xc:$2" -fill white -draw 'rectangle 4,4 95,45' \
        -font DejaVu-Sans-Bold -pointsize 11 -fill black -gravity center -interline-spacing -1 \
        -annotate +0+0 "$3" -dither None -remap "$palette" -type Palette "BMP3:$1.bmp"
}
draw MultySelect '#E890C0' "$(printf 'Multiple\nselection')"
draw FileNotFound '#7890A8' "$(printf 'File not\nfound')"
draw BadFormat '#F0D040' "$(printf 'Bad\nformat')"
