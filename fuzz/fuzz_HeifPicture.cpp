// HEIF files through LoadPicture under a neutral name, as the program meets them: detection, then
// libheif and its decoders. Inputs that no longer begin with an ftyp box are fuzz_LoadPicture's
// to explore.
#include "FuzzInput.h"
#include "pictures/LoadPicture.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8 || std::memcmp(data + 4, "ftyp", 4) != 0)
        return 0;
    // A changed byte may hand the input to another reader, which must not size itself by what it
    // takes for its own header either.
    using enum PictureFormat;
    if (DeclaresTooManyPixels({Bmp, Pcx, Gif, Tiff, Heif}, data, size))
        return 0;
    ReadFuzzInput(Heif, "input.dat", data, size, [](const std::string& path) { TouchEveryRow(*LoadPicture(path)); });
    return 0;
}
