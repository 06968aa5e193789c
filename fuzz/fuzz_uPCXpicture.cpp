// Any bytes straight to the PCX reader, so that inputs that the BMP check would claim first are
// still read as PCX.
#include "FuzzInput.h"
#include "pictures/uPCXpicture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ReadFuzzInput(PictureFormat::Pcx, "input.pcx", data, size, [](const std::string& path) {
        TBitmap bitmap;
        if (IsPcxFile(path))
            ReadPcx(path, bitmap);
    });
    return 0;
}
