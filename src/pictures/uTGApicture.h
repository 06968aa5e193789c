#pragma once
#include "platform/gdi/Bitmap.h"
#include "platform/files/Files.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Truevision Targa files: colour-mapped and grey pictures of 8 bits, true-colour pictures of 16,
// 24 and 32 bits, uncompressed or run-length coded. 8-bit pictures keep their indices with a
// palette; true-colour pictures become 24-bit bitmaps, 32-bit ones with their alpha over black.

struct TgaHeader {
    unsigned idLength = 0;
    unsigned colorMapType = 0;
    unsigned imageType = 0;
    unsigned firstColorMapIndex = 0;
    unsigned colorMapLength = 0;
    unsigned colorMapEntrySize = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned pixelDepth = 0;
    unsigned descriptor = 0;
};

// Targa files carry no signature, so they are told by the name: true when the extension of the
// last path component is ".tga" in any letter case. Does not open the file.
bool IsTgaFile(const std::string& fileName);

// Decodes the file into bitmap; throws Exception with a message, most of them followed by the
// file name.
void ReadTga(const std::string& fileName, TBitmap& bitmap);

// Fills palette for the header's image type: the colour map of a colour-mapped picture placed at
// its first index (room for 256 entries, the rest dropped), a grey ramp, or no entries.
void ReadTgaPalette(TFile& file, const TgaHeader& header, TLogPalette& palette);

// Decodes the pixel data into pixels: bitmap.Height() rows of bitmap.Stride() bytes, bottom row
// first, as the bitmap keeps its own rows.
void ReadTgaPixels(TFile& file, const TgaHeader& header, std::uint8_t* pixels, const TBitmap& bitmap);

// 16-bit values (blue in bits 0-4, green 5-9, red 10-14) to blue, green, red bytes, each five-bit
// component times 8. destination may be source itself: the conversion runs from the last pixel back.
void ConvertRgb555(std::uint8_t* destination, const std::uint8_t* source, std::size_t count);
