#pragma once
#include "pictures/PictureSizeNeed.h"
#include "platform/gdi/Bitmap.h"

#include <string>

// HEIF files (HEIC from phones and cameras, and AVIF, which shares the container) through libheif:
// the primary image, turned and mirrored as the file says, as a 24-bit bitmap with any alpha
// composed over black.

// True when the file begins with an ISO base media `ftyp` box that names a HEIF or AVIF brand;
// throws Exception when it cannot be opened.
bool IsHeifFile(const std::string& fileName);

// Decodes the primary image into bitmap at its own size (libheif cannot scale as it decodes, so
// need plays no part); throws Exception "Unknown file format " + fileName for a file whose kind
// or codec this machine's libheif does not take, "Picture too large " + fileName for one beyond
// the bitmap's bound, "Can't read file " + fileName for one it cannot read whole.
void ReadHeif(const std::string& fileName, TBitmap& bitmap, TPictureSizeNeed need = {});
