#pragma once
#include "platform/gdi/Bitmap.h"

#include <string>

// GIF files of version 87a and 89a: the first image, in the colours of the table in force, as a
// 24-bit bitmap of the image's own size.

// True when the file begins with "GIF87a" or "GIF89a"; throws Exception when it cannot be opened.
bool IsGifFile(const std::string& fileName);

// Decodes the first image into bitmap, which is left untouched when anything fails; throws
// Exception with the reader's message.
void ReadGif(const std::string& fileName, TBitmap& bitmap);
