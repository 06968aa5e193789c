// Any bytes through LoadPicture under a neutral name, behind a RIFF header of form type WEBP when
// they do not begin with one, so that every input reaches libwebp; each is read whole and again
// at a smaller size that its first bytes choose, for libwebp's scaling and the animation's canvas.
#include "FuzzInput.h"
#include "pictures/LoadPicture.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> input;
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0) {
        const std::uint32_t riffSize = std::uint32_t(size + 4);
        input = {'R', 'I', 'F', 'F', std::uint8_t(riffSize), std::uint8_t(riffSize >> 8), std::uint8_t(riffSize >> 16),
                 std::uint8_t(riffSize >> 24), 'W', 'E', 'B', 'P'};
    }
    input.insert(input.end(), data, data + size);
    if (DeclaresTooManyPixelsByContent(input.data(), input.size()))
        return 0;
    const TPictureSizeNeed need{size > 0 ? data[0] % 64 : 0, size > 1 ? data[1] % 64 : 0};
    ReadFuzzInput(PictureFormat::Webp, "input.dat", input.data(), input.size(), [need](const std::string& path) {
        TouchEveryRow(*LoadPicture(path));
        TBitmap bitmap;
        LoadPicture(path, bitmap, need);
        TouchEveryRow(bitmap);
    });
    return 0;
}
