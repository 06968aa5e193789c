#pragma once
#include "platform/gdi/Bitmap.h"

#include <cstdint>

// Turns a picture upright by the orientation value that cameras write with it (EXIF and TIFF tag
// 0x0112): 1 = as stored, 2 = mirrored left-right, 3 = turned half round, 4 = mirrored top-bottom,
// 5 = mirrored along the main diagonal, 6 = stored a quarter turn anticlockwise (shown turned
// clockwise), 7 = mirrored along the other diagonal, 8 = stored a quarter turn clockwise. Any other
// value is taken as 1, as a tag that cannot be understood must not hide the picture. Values 5 to 8
// swap width and height. Works on pf24bit and pf8bit bitmaps; an 8-bit bitmap keeps its palette.
void ApplyOrientation(TBitmap& bitmap, int orientation);

// The picture's sides upright: width and height traded for values 5 to 8.
bool SwapsSides(int orientation);

// For a reader that turns the rows as they are decoded, without the whole stored picture: writes
// count stored rows, the first of them row firstRow (top row 0) of a stored picture of
// storedHeight rows, into upright, which already has the upright size and the pixel format of the
// rows. Every stored row of the picture, given once in any order, makes the whole upright picture.
void PlaceStoredRows(const std::uint8_t* const* rows, int firstRow, int count, int storedHeight, int orientation, TBitmap& upright);
