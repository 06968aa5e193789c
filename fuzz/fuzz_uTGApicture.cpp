// Any bytes straight to the TGA reader, whose files have no signature: inputs that the BMP or PCX
// checks would claim first are still read as TGA.
#include "FuzzInput.h"
#include "pictures/uTGApicture.h"
#include "platform/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (DeclaresTooManyPixels({PictureFormat::Tga}, data, size))
        return 0;
    std::string path = WriteFuzzInput("input.tga", data, size);
    try {
        TBitmap bitmap;
        ReadTga(path, bitmap);
    } catch (const Exception&) {
    }
    return 0;
}
