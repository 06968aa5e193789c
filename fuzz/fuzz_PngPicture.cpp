// Any bytes through LoadPicture under a neutral name, behind the PNG signature when they do not
// begin with it, so that every input reaches libpng and the reader's rows, and not the other
// detections.
#include "FuzzInput.h"
#include "pictures/LoadPicture.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> input;
    if (size < sizeof signature || std::memcmp(data, signature, sizeof signature) != 0)
        input.assign(signature, signature + sizeof signature);
    input.insert(input.end(), data, data + size);
    if (DeclaresTooManyPixelsByContent(input.data(), input.size()))
        return 0;
    ReadFuzzInput(PictureFormat::Png, "input.dat", input.data(), input.size(),
                  [](const std::string& path) { TouchEveryRow(*LoadPicture(path)); });
    return 0;
}
