// Any bytes, under a neutral name and under a name that the TGA check claims, so that every reader
// sees the input whatever its first bytes are.
#include "FuzzInput.h"
#include "pictures/LoadPicture.h"
#include "platform/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using enum PictureFormat;
    if (DeclaresTooManyPixels({Bmp, Pcx, Gif}, data, size))
        return 0;
    for (bool tgaName : {false, true}) {
        if (tgaName && DeclaresTooManyPixels({Tga}, data, size))
            continue;
        std::string path = WriteFuzzInput(tgaName ? "input.tga" : "input.dat", data, size);
        try {
            std::unique_ptr<TBitmap> bitmap = LoadPicture(path);
            // Touch the last byte of every row so that a wrong size or stride shows up here.
            volatile std::uint8_t sink = 0;
            if (bitmap->Stride() != 0)
                for (int y = 0; y < bitmap->Height(); ++y)
                    sink = sink + bitmap->ScanLine(y)[bitmap->Stride() - 1];
        } catch (const Exception&) {
        }
    }
    return 0;
}
