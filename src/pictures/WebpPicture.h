#pragma once
#include "pictures/PictureSizeNeed.h"
#include "platform/gdi/Bitmap.h"

#include <string>

// WebP files, lossy and lossless, read with libwebp, as 24-bit bitmaps with alpha composed over
// black. An animation gives its first frame on the animation's canvas, black where the frame
// leaves it clear.

// True when the file begins with a RIFF header of form type "WEBP"; throws Exception when it
// cannot be opened.
bool IsWebpFile(const std::string& fileName);

// Decodes the picture into bitmap, scaled while it is decoded to the smallest size of its own
// shape that is nowhere below need (see TPictureSizeNeed; a need of 0 in one dimension leaves
// the other to decide). An animation's first frame is scaled only where it fills the canvas.
// Throws Exception "Can't read file " + name for a file that libwebp refuses (cut short, broken
// data), and "Picture too large " + name, before the bitmap is sized, when the declared size
// exceeds the bitmap's bound. The bitmap is in no defined state after a failure.
void ReadWebp(const std::string& fileName, TBitmap& bitmap, TPictureSizeNeed need = {});
