#include "pictures/LoadPicture.h"

#include "pictures/DecodePicture.h"
#include "platform/Exception.h"

std::unique_ptr<TBitmap> LoadPicture(const std::string& fileName)
{
    auto bitmap = std::make_unique<TBitmap>();
    if (!DecodePicture(fileName, *bitmap))
        throw Exception("Unknown file format " + fileName);
    return bitmap;
}
