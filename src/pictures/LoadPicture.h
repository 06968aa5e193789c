#pragma once
#include "pictures/PictureSizeNeed.h"
#include "platform/gdi/Bitmap.h"

#include <memory>
#include <string>

// Decodes a picture file into a new bitmap owned by the caller. The first reader whose detection
// claims the file decodes it; throws Exception with the reader's message on any failure.
std::unique_ptr<TBitmap> LoadPicture(const std::string& fileName);
// The same into a bitmap the caller holds, whatever it held before (its block is reused), at no
// less than the size the caller needs (a reader that scales as it decodes may give less than the
// picture's own size).
void LoadPicture(const std::string& fileName, TBitmap& bitmap, TPictureSizeNeed need = {});
