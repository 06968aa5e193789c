// HEIF files as the program meets them: detection, then libheif and its decoders. Inputs that no
// longer begin with an ftyp box are fuzz_LoadPicture's to explore.
#include "FuzzInput.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 8 && std::memcmp(data + 4, "ftyp", 4) == 0)
        LoadUnderNeutralName(data, size);
    return 0;
}
