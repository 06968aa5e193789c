#include "platform/gdi/BitmapRgb.h"

#include <array>
#include <cstring>

namespace {

unsigned PaletteIndex(const std::uint8_t* row, int x, int bits)
{
    switch (bits) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4;
    default: return row[x];
    }
}

void ResolveTrueColour(const std::uint8_t* row, int x, int count, std::uint8_t* out, TChannelOrder order)
{
    const std::uint8_t* in = row + std::size_t(x) * 3;
    if (order == TChannelOrder::BlueGreenRed) {
        std::memcpy(out, in, std::size_t(count) * 3);
        return;
    }
    for (int i = 0; i < count; ++i, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

} // namespace

void ResolveRowPixels(const TBitmap& bitmap, int row, int x, int count, std::uint8_t* out, TChannelOrder order)
{
    if (count <= 0)
        return;
    const int bits = BitsPerPixel(bitmap.PixelFormat());
    const std::uint8_t* in = bitmap.ScanLine(row);
    if (bits == 24) {
        ResolveTrueColour(in, x, count, out, order);
        return;
    }
    // The colours once per row, so the pixel loop is a table look-up.
    std::array<std::array<std::uint8_t, 3>, 256> colours;
    for (unsigned i = 0; i < (1u << bits); ++i) {
        TPaletteEntry c = bitmap.PaletteColor(i);
        colours[i] = order == TChannelOrder::RedGreenBlue ? std::array<std::uint8_t, 3>{c.peRed, c.peGreen, c.peBlue}
                                                          : std::array<std::uint8_t, 3>{c.peBlue, c.peGreen, c.peRed};
    }
    for (int i = 0; i < count; ++i, out += 3)
        std::memcpy(out, colours[PaletteIndex(in, x + i, bits)].data(), 3);
}

std::vector<std::uint8_t> BitmapRgbRows(const TBitmap& bitmap)
{
    const std::size_t rowBytes = std::size_t(bitmap.Width()) * 3;
    std::vector<std::uint8_t> rgb(rowBytes * std::size_t(bitmap.Height()));
    for (int y = 0; rowBytes && y < bitmap.Height(); ++y)
        ResolveRowPixels(bitmap, y, 0, bitmap.Width(), rgb.data() + rowBytes * std::size_t(y));
    return rgb;
}
