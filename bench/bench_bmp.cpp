#include "BenchSupport.h"

// stb_image reads run-length coded BMP files not at all, so the RLE file runs alone.
static const bool registered = RegisterDecodePairs("bmp", {"photo_1280x720_24.bmp", "photo_1280x720_8.bmp"}, true) &&
                               RegisterDecodePairs("bmp", {"photo_1280x720_rle8.bmp"}, false);
