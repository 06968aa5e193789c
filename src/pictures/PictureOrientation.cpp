#include "pictures/PictureOrientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

// Where each pixel of the upright picture comes from, as byte steps through the stored one: the
// upright pixel (x, y) is the stored byte at first + x * alongRow + y * downColumn.
struct PixelWalk {
    std::ptrdiff_t first;
    std::ptrdiff_t alongRow;
    std::ptrdiff_t downColumn;
};

PixelWalk WalkFor(const TBitmap& stored, int orientation, std::ptrdiff_t pixelBytes)
{
    // ScanLine(row) lies at Bits() + (Height - 1 - row) * Stride: a step down the picture is a step
    // back through memory.
    const std::ptrdiff_t down = -std::ptrdiff_t(stored.Stride());
    const std::ptrdiff_t right = pixelBytes;
    const std::ptrdiff_t top = std::ptrdiff_t(stored.Height() - 1) * std::ptrdiff_t(stored.Stride());
    const std::ptrdiff_t lastColumn = std::ptrdiff_t(stored.Width() - 1) * right;
    const std::ptrdiff_t lastRow = std::ptrdiff_t(stored.Height() - 1) * down;
    switch (orientation) {
    case 2: return {top + lastColumn, -right, down};
    case 3: return {top + lastColumn + lastRow, -right, -down};
    case 4: return {top + lastRow, right, -down};
    case 5: return {top, down, right};
    case 6: return {top + lastRow, -down, right};
    case 7: return {top + lastColumn + lastRow, -down, -right};
    case 8: return {top + lastColumn, down, -right};
    default: return {top, right, down};
    }
}

// Copies in square tiles, so that both the rows read and the rows written stay in the cache when
// one of them runs down the columns of the other.
template <std::size_t PixelBytes>
void CopyWalked(const TBitmap& stored, const PixelWalk& walk, TBitmap& upright)
{
    constexpr int tile = 64;
    const std::uint8_t* from = stored.Bits();
    for (int y0 = 0; y0 < upright.Height(); y0 += tile) {
        const int y1 = std::min(y0 + tile, upright.Height());
        for (int x0 = 0; x0 < upright.Width(); x0 += tile) {
            const int x1 = std::min(x0 + tile, upright.Width());
            for (int y = y0; y < y1; ++y) {
                std::uint8_t* to = upright.ScanLine(y) + std::size_t(x0) * PixelBytes;
                std::ptrdiff_t at = walk.first + std::ptrdiff_t(y) * walk.downColumn + std::ptrdiff_t(x0) * walk.alongRow;
                for (int x = x0; x < x1; ++x, to += PixelBytes, at += walk.alongRow)
                    std::memcpy(to, from + at, PixelBytes);
            }
        }
    }
}

} // namespace

void ApplyOrientation(TBitmap& bitmap, int orientation)
{
    if (orientation < 2 || orientation > 8 || bitmap.Width() == 0 || bitmap.Height() == 0)
        return;
    const TPixelFormat format = bitmap.PixelFormat();
    if (format != pf24bit && format != pf8bit)
        throw std::invalid_argument("ApplyOrientation takes 8- and 24-bit bitmaps only");

    TBitmap stored;
    std::swap(stored, bitmap);
    const bool turned = orientation >= 5;
    bitmap.SetSizeForOverwrite(turned ? stored.Height() : stored.Width(), turned ? stored.Width() : stored.Height(), format);
    bitmap.SetPalette(stored.Palette());
    bitmap.PaletteModified = stored.PaletteModified;
    if (format == pf24bit)
        CopyWalked<3>(stored, WalkFor(stored, orientation, 3), bitmap);
    else
        CopyWalked<1>(stored, WalkFor(stored, orientation, 1), bitmap);
}
