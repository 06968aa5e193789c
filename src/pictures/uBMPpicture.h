#pragma once
#include "platform/gdi/Bitmap.h"

#include <string>

// Windows bitmap files: 1, 4, 8 and 24 bits, uncompressed, RLE8 and RLE4; 16 and 32 bits,
// uncompressed or in bit fields, which become 24-bit pictures (alpha, where the bit fields give it,
// over black).

// True when the file holds at least the 14-byte file header and begins with "BM".
bool IsBmpFile(const std::string& fileName);

// Decodes the file into bitmap; throws Exception with a message followed by the file name.
void ReadBmp(const std::string& fileName, TBitmap& bitmap);
