// Any bytes straight to the PCX reader, so that inputs that the BMP check would claim first are
// still read as PCX.
#include "FuzzInput.h"
#include "pictures/uPCXpicture.h"
#include "platform/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (DeclaresTooManyPixels({PictureFormat::Pcx}, data, size))
        return 0;
    std::string path = WriteFuzzInput("input.pcx", data, size);
    try {
        TBitmap bitmap;
        if (IsPcxFile(path))
            ReadPcx(path, bitmap);
    } catch (const Exception&) {
    }
    return 0;
}
