#pragma once
#include "platform/gdi/Bitmap.h"

// Turns a picture upright by the orientation value that cameras write with it (EXIF and TIFF tag
// 0x0112): 1 = as stored, 2 = mirrored left-right, 3 = turned half round, 4 = mirrored top-bottom,
// 5 = mirrored along the main diagonal, 6 = stored a quarter turn anticlockwise (shown turned
// clockwise), 7 = mirrored along the other diagonal, 8 = stored a quarter turn clockwise. Any other
// value is taken as 1, as a tag that cannot be understood must not hide the picture. Values 5 to 8
// swap width and height. Works on pf24bit and pf8bit bitmaps; an 8-bit bitmap keeps its palette.
void ApplyOrientation(TBitmap& bitmap, int orientation);
