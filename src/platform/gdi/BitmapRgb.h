#pragma once
#include "platform/gdi/Bitmap.h"

#include <cstdint>
#include <vector>

// A bitmap's pixels as 8-bit colour triplets, whatever its depth: palette indices are resolved
// through its palette, and an index the palette does not hold is black.

enum class TChannelOrder { RedGreenBlue, BlueGreenRed };

// Writes count pixels of one row (0 = top), starting at pixel x, three bytes each in the given order.
// The caller keeps x and count within the row.
void ResolveRowPixels(const TBitmap& bitmap, int row, int x, int count, std::uint8_t* out,
                      TChannelOrder order = TChannelOrder::RedGreenBlue);

// The whole picture: rows top first, 3 * Width bytes each without padding, red, green, blue.
std::vector<std::uint8_t> BitmapRgbRows(const TBitmap& bitmap);
