/*
 * Times three decoders on GIF inputs: the pair from RegisterDecodePair and a giflib loop written
 * here. RegisterGif gives them the same input, and DecodeWithGiflib returns a pixel count, or 0 on
 * failure, as RunDecodeBenchmark expects. Registration happens during static initialisation.
 */
#include "BenchSupport.h"

#include <gif_lib.h>

#include <vector>

namespace {

// giflib's line decoder on the first image, to palette indices only: less work than the RGB the
// other two produce, so it is the harder mark to beat.
long DecodeWithGiflib(const std::string& file)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
    if (!gif)
        return 0;
    long pixels = 0;
    GifRecordType type;
    while (DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK)
                break;
            // giflib hands out an extension block by block; the rest must be consumed, until block
            // is null, before the next record type can be read.
            while (block && DGifGetExtensionNext(gif, &block) == GIF_OK) {
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK)
            break;
        const int width = gif->Image.Width, height = gif->Image.Height;
        std::vector<GifPixelType> indices(std::size_t(width) * std::size_t(height));
        // Interlaced rows arrive in four passes; for 720 rows these hold 90, 90, 180 and 360, so
        // each row is filled once.
        static constexpr int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        bool ok = true;
        if (gif->Image.Interlace) {
            for (int pass = 0; pass < 4 && ok; ++pass)
                for (int y = start[pass]; y < height && ok; y += step[pass])
                    ok = DGifGetLine(gif, indices.data() + std::size_t(y) * std::size_t(width), width) == GIF_OK;
        } else {
            for (int y = 0; y < height && ok; ++y)
                ok = DGifGetLine(gif, indices.data() + std::size_t(y) * std::size_t(width), width) == GIF_OK;
        }
        benchmark::DoNotOptimize(indices.data());
        // One failed line voids the whole result, so a truncated image is reported as an error
        // instead of a fast decode.
        pixels = ok ? long(width) * height : 0;
        break;
    }
    DGifCloseFile(gif, &error);
    return pixels;
}

void RegisterGif(const std::string& input)
{
    RegisterDecodePair("gif", input, true);
    std::string file = BenchInput(input);
    benchmark::RegisterBenchmark(("gif/" + input + "/giflib").c_str(),
                                 [file](benchmark::State& s) { RunDecodeBenchmark(s, file, DecodeWithGiflib); });
}

const bool registered = [] {
    RegisterGif("photo_1280x720_256.gif");
    RegisterGif("photo_1280x720_256_interlaced.gif");
    RegisterGif("photo_1280x720_256_grain.gif");
    return true;
}();

} // namespace
