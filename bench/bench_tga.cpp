#include "BenchSupport.h"

namespace {

const bool registered = [] {
    RegisterDecodePair("tga", "photo_1280x720_24_rle.tga", true);
    RegisterDecodePair("tga", "photo_1280x720_8.tga", true);
    return true;
}();

} // namespace
