#pragma once
#include "platform/gdi/Bitmap.h"

#include <cstdint>
#include <vector>

// A bitmap's pixels as 8-bit colour channels, whatever its depth: palette indices are resolved
// through its palette, and an index the palette does not hold is black.

enum class TPixelLayout {
    RedGreenBlue,          // 3 bytes a pixel
    BlueGreenRed,          // 3 bytes a pixel, as 24-bit bitmaps keep them
    BlueGreenRedReserved,  // 4 bytes a pixel, the fourth 255, as 32-bit device-independent rows keep them
};

int BytesPerPixel(TPixelLayout layout);

// Writes count pixels of one row (0 = top), starting at pixel x, in the given layout. The caller
// keeps x and count within the row.
void ResolveRowPixels(const TBitmap& bitmap, int row, int x, int count, std::uint8_t* out,
                      TPixelLayout layout = TPixelLayout::RedGreenBlue);

// The whole picture: rows top first, 3 * Width bytes each without padding, red, green, blue.
std::vector<std::uint8_t> BitmapRgbRows(const TBitmap& bitmap);
