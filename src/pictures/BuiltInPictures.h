#pragma once
#include "platform/gdi/Bitmap.h"

#include <string>

// The pictures the preview shows in place of a picture file, kept in the program as BMP files
// and loaded by name: "MultySelect", "FileNotFound" and "BadFormat".

// Fills bitmap with the built-in picture of that name, as the BMP reader decodes it; throws
// Exception for a name the program does not hold or when the picture cannot be decoded.
void LoadBuiltInPicture(const std::string& name, TBitmap& bitmap);
