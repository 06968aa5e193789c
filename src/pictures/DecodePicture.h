#pragma once
#include "pictures/PictureSizeNeed.h"
#include "platform/gdi/Bitmap.h"

#include <string>

// Decodes a picture file into a bitmap the caller already holds, with the reader of the first
// detection that claims the file: BMP, PCX, TGA, then GIF, then the formats that come through
// their own libraries, at no less than the size the caller needs (see TPictureSizeNeed). Returns
// false, the bitmap untouched, when none claims it. A detection or reader that fails throws Exception with its message; the
// bitmap may then hold part of the picture.
bool DecodePicture(const std::string& fileName, TBitmap& bitmap, TPictureSizeNeed need = {});

// Whether any reader's detection claims the file (a detection that fails counts as no).
bool IsPictureFile(const std::string& fileName);
