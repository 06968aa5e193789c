#pragma once
#include "pictures/PictureSizeNeed.h"
#include "platform/gdi/Bitmap.h"

#include <string>

// TIFF files, classic and BigTIFF, through libtiff: the first page, whatever compression and
// colour model libtiff reads, as a 24-bit bitmap turned upright by the file's orientation tag,
// with any alpha composed over black.

// True when the file begins with a TIFF header of either byte order; throws Exception when it
// cannot be opened.
bool IsTiffFile(const std::string& fileName);

// Decodes the first page into bitmap at its own size (libtiff cannot scale as it decodes, so need
// plays no part); throws Exception "Can't read file " + fileName for a file libtiff cannot read
// whole, "Picture too large " + fileName for one beyond the bitmap's bound.
void ReadTiff(const std::string& fileName, TBitmap& bitmap, TPictureSizeNeed need = {});
