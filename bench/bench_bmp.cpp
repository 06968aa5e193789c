#include "BenchSupport.h"

namespace {

// stb_image reads RLE-compressed BMP files not at all, so the RLE file runs alone.
const bool registered = [] {
    RegisterDecodePair("bmp", "photo_1280x720_24.bmp", true);
    RegisterDecodePair("bmp", "photo_1280x720_8.bmp", true);
    RegisterDecodePair("bmp", "photo_1280x720_rle8.bmp", false);
    return true;
}();

} // namespace
