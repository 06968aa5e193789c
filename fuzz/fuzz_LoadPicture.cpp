// Any bytes, under a neutral name and under a name that the TGA check claims, so that every reader
// sees the input whatever its first bytes are.
#include "FuzzInput.h"
#include "pictures/LoadPicture.h"
#include "platform/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (const char* name : {"input.dat", "input.tga"}) {
        std::string path = WriteFuzzInput(name, data, size);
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
