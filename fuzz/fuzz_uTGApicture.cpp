// Any bytes straight to the TGA reader, whose files have no signature: inputs that the BMP or PCX
// checks would claim first are still read as TGA.
#include "FuzzInput.h"
#include "pictures/uTGApicture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ReadFuzzInput(PictureFormat::Tga, "input.tga", data, size, [](const std::string& path) {
        TBitmap bitmap;
        ReadTga(path, bitmap);
    });
    return 0;
}
