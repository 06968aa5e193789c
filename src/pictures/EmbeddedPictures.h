#pragma once
#include <cstddef>

// The BMP files of resources/bitmaps as the build embeds them in the program.
struct EmbeddedPicture {
    const char* name;
    const unsigned char* bytes;
    std::size_t size;
};
extern const EmbeddedPicture embeddedPictures[];
extern const std::size_t embeddedPictureCount;
