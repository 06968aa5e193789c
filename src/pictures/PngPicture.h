#pragma once
#include "platform/gdi/Bitmap.h"

#include <string>

// PNG files of every colour type and depth, interlaced or not, read with libpng. A palette without
// transparency keeps its palette, and grey without transparency gets a 256-step grey ramp, in an
// 8-bit bitmap; everything else becomes 24-bit, alpha composed over black. 16-bit samples are
// rounded to 8 bits (not cut to their high byte); the file's gamma is left alone, as the other
// readers leave colours as the file holds them.

// True when the file begins with the PNG signature; throws Exception when it cannot be opened.
bool IsPngFile(const std::string& fileName);

// Decodes the whole picture into bitmap; throws Exception "Can't read file " + name for a file
// that libpng refuses (cut short, a critical chunk's CRC wrong, broken image data), and "Picture
// too large " + name, before anything is allocated, when the declared size exceeds the bitmap's
// bound. The bitmap is in no defined state after a failure.
void ReadPng(const std::string& fileName, TBitmap& bitmap);
