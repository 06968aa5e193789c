#include "pictures/DecodePicture.h"

#include "pictures/JpegPicture.h"
#include "pictures/uBMPpicture.h"
#include "pictures/uGIFpicture.h"
#include "pictures/uPCXpicture.h"
#include "pictures/uTGApicture.h"

bool DecodePicture(const std::string& fileName, TBitmap& bitmap, TPictureSizeNeed need)
{
    // BMP and PCX are told by their content, TGA by its name, GIF by content again; the order
    // decides which reader gets a file that more than one would claim.
    if (IsBmpFile(fileName))
        ReadBmp(fileName, bitmap);
    else if (IsPcxFile(fileName))
        ReadPcx(fileName, bitmap);
    else if (IsTgaFile(fileName))
        ReadTga(fileName, bitmap);
    else if (IsGifFile(fileName))
        ReadGif(fileName, bitmap);
    else if (IsJpegFile(fileName))
        ReadJpeg(fileName, bitmap, need);
    else
        return false;
    return true;
}
