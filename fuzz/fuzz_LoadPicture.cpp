// Any bytes, under a neutral name and under a name that the TGA check claims, so that every reader
// sees the input whatever its first bytes are.
#include "FuzzInput.h"
#include "pictures/LoadPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using enum PictureFormat;
    // The formats told by their content count under both names; the TGA header only under its own.
    if (DeclaresTooManyPixelsByContent(data, size))
        return 0;
    auto load = [](const std::string& path) { TouchEveryRow(*LoadPicture(path)); };
    ReadFuzzInput(Bmp, "input.dat", data, size, load);
    ReadFuzzInput(Tga, "input.tga", data, size, load);
    return 0;
}
