/*
 * Registers two TGA inputs for timing through both LoadPicture and stb_image.
 */
#include "BenchSupport.h"

static const bool registered = RegisterDecodePairs("tga", {"photo_1280x720_24_rle.tga", "photo_1280x720_8.tga"}, true);
