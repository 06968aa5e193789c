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

#include <iterator>

namespace {

struct TPictureReader {
    bool (*claims)(const std::string& fileName);
    void (*read)(const std::string& fileName, TBitmap& bitmap, TPictureSizeNeed need);
};

// BMP and PCX are told by their content, TGA by its name, GIF by content again; the order decides
// which reader gets a file that more than one would claim. The formats read through their own
// libraries come after the four, so every file those read is read as before.
constexpr TPictureReader readers[] = {
    {IsBmpFile, [](const std::string& name, TBitmap& bitmap, TPictureSizeNeed) { ReadBmp(name, bitmap); }},
    {IsPcxFile, [](const std::string& name, TBitmap& bitmap, TPictureSizeNeed) { ReadPcx(name, bitmap); }},
    {IsTgaFile, [](const std::string& name, TBitmap& bitmap, TPictureSizeNeed) { ReadTga(name, bitmap); }},
    {IsGifFile, [](const std::string& name, TBitmap& bitmap, TPictureSizeNeed) { ReadGif(name, bitmap); }},
    {IsJpegFile, ReadJpeg},
    {IsPngFile, [](const std::string& name, TBitmap& bitmap, TPictureSizeNeed) { ReadPng(name, bitmap); }},
    {IsWebpFile, ReadWebp},
    {IsTiffFile, ReadTiff},
    {IsHeifFile, ReadHeif},
};

} // namespace

bool DecodePicture(const std::string& fileName, TBitmap& bitmap, TPictureSizeNeed need)
{
    for (const TPictureReader& reader : readers)
        if (reader.claims(fileName)) {
            reader.read(fileName, bitmap, need);
            return true;
        }
    return false;
}

bool IsPictureFile(const std::string& fileName)
{
    // Only a detection that says yes counts: the PCX one refuses a first byte of 10 with a version
    // it does not know, which a file of another kind may well start with.
    for (const TPictureReader& reader : readers)
        try {
            if (reader.claims(fileName))
                return true;
        } catch (const std::exception&) {
        }
    return false;
}
