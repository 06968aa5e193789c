#pragma once
#include "platform/gdi/Bitmap.h"

#include <cstdint>

// Turns a true-colour frame into the pixel rows of a device-independent bitmap of 1, 4, 8 or 24
// bits, the way GetDIBits does for a screen device context. Every depth below 24 has one fixed
// colour table, so the stream format and every frame of a video share it:
//   1 bit:  black, white;
//   4 bits: the 16 standard VGA colours in their usual order;
//   8 bits: a 6 x 6 x 6 colour cube (index 36 r + 6 g + b, levels 0, 51, ..., 255) followed by
//           40 greys that fill the steps between the cube's own greys.
// Each pixel takes the nearest colour of the table (by the sum of squared differences of red,
// green and blue), looked up in a 64 x 64 x 64 table built once per depth.

// The table of a depth: 2, 16 or 256 entries; empty for 24 bits.
const TPalette& FixedColorTable(int depth);

// Writes the table as RGBQUAD entries (blue, green, red, 0): 4 bytes per entry.
void WriteColorTable(int depth, std::uint8_t* out);

// Writes every row of the pf24bit bitmap at the given depth into bits, bottom row first, each row
// padded to 32 bits (RowStride). Throws Exception for another pixel format.
void GetDIBits(const TBitmap& bitmap, int depth, std::uint8_t* bits);

// The index of the table entry nearest to a colour, through the lookup table.
std::uint8_t NearestColorIndex(int depth, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
