#include "pictures/PictureOrientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

// The side of ApplyOrientation's tiles for a quarter turn, in stored rows and columns: enough that
// each upright row takes a run of pixels at once (a part of a cache line is a whole line's
// traffic), few enough that the tile's stored and upright rows stay in the cache together.
constexpr int BandRows = 64;

bool Known(int orientation) { return orientation >= 1 && orientation <= 8; }

// The stored row that stays a row: mirrored (2, 3) or not, and in the stored order of rows or
// upside down (3, 4).
template <std::size_t PixelBytes>
void PlaceRow(const std::uint8_t* from, int storedRow, int storedHeight, int orientation, TBitmap& upright)
{
    const bool upsideDown = orientation == 3 || orientation == 4;
    std::uint8_t* to = upright.ScanLine(upsideDown ? storedHeight - 1 - storedRow : storedRow);
    const std::size_t width = std::size_t(upright.Width());
    if (orientation != 2 && orientation != 3) {
        std::memcpy(to, from, width * PixelBytes);
        return;
    }
    for (std::size_t x = 0; x < width; ++x)
        std::memcpy(to + (width - 1 - x) * PixelBytes, from + x * PixelBytes, PixelBytes);
}

// Stored rows that become columns, next to each other: each stored column from x0 to x1 gives a
// run of count pixels of one upright row. The upright column of a stored row counts from the left
// (5, 8) or from the right (6, 7); the upright row of a stored column from the top (5, 6) or from
// the bottom (7, 8).
template <std::size_t PixelBytes>
void PlaceColumns(const std::uint8_t* const* rows, int firstRow, int count, int storedHeight, int orientation, int x0, int x1,
                  TBitmap& upright)
{
    const bool fromRight = orientation == 6 || orientation == 7;
    const bool fromBottom = orientation == 7 || orientation == 8;
    const int storedWidth = upright.Height();
    // The leftmost upright column the rows fill, and the stored row that lands there.
    const std::size_t left = std::size_t(fromRight ? storedHeight - firstRow - count : firstRow) * PixelBytes;
    const std::ptrdiff_t first = fromRight ? count - 1 : 0;
    const std::ptrdiff_t step = fromRight ? -1 : 1;
    for (int x = x0; x < x1; ++x) {
        std::uint8_t* to = upright.ScanLine(fromBottom ? storedWidth - 1 - x : x) + left;
        const std::size_t at = std::size_t(x) * PixelBytes;
        for (std::ptrdiff_t i = first, n = 0; n < count; i += step, ++n, to += PixelBytes)
            std::memcpy(to, rows[i] + at, PixelBytes);
    }
}

// The stored columns from x0 to x1 of the rows (all of them where the rows stay rows).
template <std::size_t PixelBytes>
void Place(const std::uint8_t* const* rows, int firstRow, int count, int storedHeight, int orientation, int x0, int x1,
           TBitmap& upright)
{
    if (SwapsSides(orientation)) {
        PlaceColumns<PixelBytes>(rows, firstRow, count, storedHeight, orientation, x0, x1, upright);
        return;
    }
    for (int i = 0; i < count; ++i)
        PlaceRow<PixelBytes>(rows[i], firstRow + i, storedHeight, Known(orientation) ? orientation : 1, upright);
}

void PlaceColumnsOfRows(const std::uint8_t* const* rows, int firstRow, int count, int storedHeight, int orientation, int x0, int x1,
                        TBitmap& upright)
{
    if (upright.PixelFormat() == pf24bit)
        Place<3>(rows, firstRow, count, storedHeight, orientation, x0, x1, upright);
    else if (upright.PixelFormat() == pf8bit)
        Place<1>(rows, firstRow, count, storedHeight, orientation, x0, x1, upright);
    else
        throw std::invalid_argument("Stored rows are turned in 8- and 24-bit bitmaps only");
}

} // namespace

bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

void PlaceStoredRows(const std::uint8_t* const* rows, int firstRow, int count, int storedHeight, int orientation, TBitmap& upright)
{
    const int storedWidth = SwapsSides(orientation) ? upright.Height() : upright.Width();
    PlaceColumnsOfRows(rows, firstRow, count, storedHeight, orientation, 0, storedWidth, upright);
}

void ApplyOrientation(TBitmap& bitmap, int orientation)
{
    if (orientation < 2 || orientation > 8 || bitmap.Width() == 0 || bitmap.Height() == 0)
        return;
    const TPixelFormat format = bitmap.PixelFormat();
    if (format != pf24bit && format != pf8bit)
        throw std::invalid_argument("ApplyOrientation takes 8- and 24-bit bitmaps only");

    TBitmap stored;
    std::swap(stored, bitmap);
    const bool turned = SwapsSides(orientation);
    bitmap.SetSizeForOverwrite(turned ? stored.Height() : stored.Width(), turned ? stored.Width() : stored.Height(), format);
    bitmap.SetPalette(stored.Palette());
    bitmap.PaletteModified = stored.PaletteModified;
    // A quarter turn goes tile by tile, a band of stored columns (upright rows) at a time, so that
    // the upright rows are written whole while they are in the cache.
    const int columnsAtOnce = turned ? BandRows : stored.Width();
    const std::uint8_t* rows[BandRows];
    for (int x0 = 0; x0 < stored.Width(); x0 += columnsAtOnce) {
        const int x1 = std::min(x0 + columnsAtOnce, stored.Width());
        for (int first = 0; first < stored.Height(); first += BandRows) {
            const int count = std::min(BandRows, stored.Height() - first);
            for (int i = 0; i < count; ++i)
                rows[i] = stored.ScanLine(first + i);
            PlaceColumnsOfRows(rows, first, count, stored.Height(), orientation, x0, x1, bitmap);
        }
    }
}
