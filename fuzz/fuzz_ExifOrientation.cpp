// Any bytes as the body of an APP1 block. libFuzzer hands them in a block of exactly their size,
// so a read past the end shows under the address sanitizer.
#include "pictures/ExifOrientation.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<int> orientation = ExifOrientation(data, size);
    if (orientation && (*orientation < 1 || *orientation > 8))
        std::abort();
    return 0;
}
