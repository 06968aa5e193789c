#include "pictures/DecodePicture.h"

#include "pictures/HeifPicture.h"
#include "pictures/JpegPicture.h"
#include "pictures/PngPicture.h"
#include "pictures/TiffPicture.h"
#include "pictures/WebpPicture.h"
#include "pictures/uBMPpicture.h"
#include "pictures/uGIFpicture.h"
#include "pictures/uPCXpicture.h"
#include "pictures/uTGApicture.h"

bool DecodePicture(const std::string& fileName, TBitmap& bitmap, TPictureSizeNeed need)
{
    // BMP and PCX are told by their content, TGA by its name, GIF by content again; the order
    // decides which reader gets a file that more than one would claim. The formats read through
    // their own libraries come after the four, so every file those read is read as before.
    // their own libraries come after the four, so a file that one of those took stays theirs.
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
    else if (IsPngFile(fileName))
        ReadPng(fileName, bitmap);
    else if (IsWebpFile(fileName))
        ReadWebp(fileName, bitmap, need);
    else if (IsTiffFile(fileName))
        ReadTiff(fileName, bitmap, need);
    else if (IsHeifFile(fileName))
        ReadHeif(fileName, bitmap, need);
    else
        return false;
    return true;
}
