// Any bytes through LoadPicture under a neutral name, behind the PNG signature when they do not
// begin with it, so that every input reaches libpng and the reader's rows, and not the other
// detections.
#include "FuzzInput.h"
#include "pictures/LoadPicture.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

std::size_t BigEndian32(const std::uint8_t* p)
{
    return std::size_t(p[0]) << 24 | std::size_t(p[1]) << 16 | std::size_t(p[2]) << 8 | p[3];
}

// A mutation almost never keeps a chunk's CRC, and libpng refuses a critical chunk whose CRC fails
// before it looks inside; so every whole chunk's CRC is made right again, for the chunks' contents
// to reach libpng's decoding and the reader's rows. (The refusal of a wrong CRC is tested.)
void MakeCrcsRight(std::vector<std::uint8_t>& png)
{
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = BigEndian32(png.data() + at);
        if (length > png.size() - at - 12)
            break;
        const auto crc = std::uint32_t(crc32(0, png.data() + at + 4, uInt(length + 4)));
        for (int i = 0; i < 4; ++i)
            png[at + 8 + length + std::size_t(i)] = std::uint8_t(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> input;
    if (size < sizeof signature || std::memcmp(data, signature, sizeof signature) != 0)
        input.assign(signature, signature + sizeof signature);
    input.insert(input.end(), data, data + size);
    MakeCrcsRight(input);
    if (DeclaresTooManyPixelsByContent(input.data(), input.size()))
        return 0;
    ReadFuzzInput(PictureFormat::Png, "input.dat", input.data(), input.size(),
                  [](const std::string& path) { TouchEveryRow(*LoadPicture(path)); });
    return 0;
}
