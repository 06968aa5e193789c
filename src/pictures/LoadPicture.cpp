#include "pictures/LoadPicture.h"

#include "pictures/uBMPpicture.h"
#include "pictures/uGIFpicture.h"
#include "pictures/uPCXpicture.h"
#include "pictures/uTGApicture.h"
#include "platform/Exception.h"

std::unique_ptr<TBitmap> LoadPicture(const std::string& fileName)
{
    // BMP and PCX are told by their content, TGA by its name, GIF by content again; the order
    // decides which reader gets a file that more than one would claim.
    auto bitmap = std::make_unique<TBitmap>();
    if (IsBmpFile(fileName))
        ReadBmp(fileName, *bitmap);
    else if (IsPcxFile(fileName))
        ReadPcx(fileName, *bitmap);
    else if (IsTgaFile(fileName))
        ReadTga(fileName, *bitmap);
    else if (IsGifFile(fileName))
        ReadGif(fileName, *bitmap);
    else
        throw Exception("Unknown file format " + fileName);
    return bitmap;
}
