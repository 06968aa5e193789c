#pragma once
#include "pictures/PictureSizeNeed.h"
#include "platform/gdi/Bitmap.h"

#include <string>

// JPEG files through libjpeg-turbo: baseline, progressive and arithmetic-coded, grey, YCbCr, RGB,
// CMYK and YCCK (Adobe's inverted CMYK too), turned upright by their EXIF orientation. Grey
// pictures become 8-bit bitmaps with a grey ramp, all others 24-bit bitmaps.

// True when the file begins with a start-of-image marker followed by another marker; throws
// Exception when it cannot be opened.
bool IsJpegFile(const std::string& fileName);

// Decodes the file into bitmap, upright. With both sides of need given, the picture is decoded at
// the smallest of 1/8, 1/4 and 1/2 of its size (DCT scaling, far faster than decoding it whole and
// shrinking it) that is no smaller than need in either dimension once upright; at its own size when
// none is. Throws Exception "Can't read file " + name for a file that is broken anywhere, cut short
// included (never a picture with grey where the data ran out), and "Picture too large " + name
// before anything is allocated when its declared size exceeds the bitmap's bound.
void ReadJpeg(const std::string& fileName, TBitmap& bitmap, TPictureSizeNeed need = {});
