#include "BenchSupport.h"

namespace {

// stb_image reads no PCX, so our reader runs alone.
const bool registered = [] {
    RegisterDecodePair("pcx", "photo_1280x720_8.pcx", false);
    RegisterDecodePair("pcx", "photo_1280x720_24.pcx", false);
    return true;
}();

} // namespace
