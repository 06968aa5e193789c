/*
 * Loads a picture while holding its file open for the decoders that try it.
 */
#include "pictures/LoadPicture.h"

#include "pictures/DecodePicture.h"
#include "pictures/PictureFile.h"
#include "platform/Exception.h"

std::unique_ptr<TBitmap> LoadPicture(const std::string& fileName)
{
    auto bitmap = std::make_unique<TBitmap>();
    LoadPicture(fileName, *bitmap);
    return bitmap;
}

void LoadPicture(const std::string& fileName, TBitmap& bitmap, TPictureSizeNeed need)
{
    bitmap.Clear();
    // Lasts through DecodePicture, so OpenPictureFile calls for this name borrow one file.
    const TPictureFileHold held(fileName);
    if (!DecodePicture(fileName, bitmap, need))
        throw Exception("Unknown file format " + fileName);
}
