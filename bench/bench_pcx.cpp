#include "BenchSupport.h"

// stb_image reads no PCX, so our reader runs alone.
static const bool registered = RegisterDecodePairs("pcx", {"photo_1280x720_8.pcx", "photo_1280x720_24.pcx"}, false);
