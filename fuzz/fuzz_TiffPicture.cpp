// TIFF files as the program meets them: detection, then libtiff. Inputs that no longer begin with
// a byte order mark are fuzz_LoadPicture's to explore.
#include "FuzzInput.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 2 && (std::memcmp(data, "II", 2) == 0 || std::memcmp(data, "MM", 2) == 0))
        LoadUnderNeutralName(data, size);
    return 0;
}
