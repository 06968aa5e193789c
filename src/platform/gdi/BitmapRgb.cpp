/*
 * Converts rows of any depth to 3-byte or 4-byte colour pixels. ResolveRowPixels copies or
 * reorders 24-bit rows; for the indexed depths it first puts the palette into the output layout,
 * then looks up each pixel. BitmapRgbRows repeats this for each row, with ScanLine turning the
 * bottom-up storage into top-first output.
 */
#include "platform/gdi/BitmapRgb.h"

#include <array>
#include <cstring>

namespace {

using Colour = std::array<std::uint8_t, 4>;

Colour InLayout(std::uint8_t red, std::uint8_t green, std::uint8_t blue, TPixelLayout layout)
{
    // The fourth byte is set in both cases; a 3-byte store simply leaves it behind.
    if (layout == TPixelLayout::RedGreenBlue)
        return {red, green, blue, 255};
    return {blue, green, red, 255};
}

unsigned PaletteIndex(const std::uint8_t* row, int x, int bits)
{
    // The leftmost pixel sits in the highest bits: at 1 bit, x = 10 is bit 5 of byte 1; at 4 bits,
    // x = 5 is the low half of byte 2.
    switch (bits) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4;
    default: return row[x];
    }
}

// The pixel size is a constant of each instance, so that every pixel is one fixed-size store;
// the preview converts whole 4096 x 4096 pictures with this.
template <int Size>
void ResolveTrueColour(const std::uint8_t* in, int count, std::uint8_t* out, TPixelLayout layout)
{
    for (int i = 0; i < count; ++i, in += 3, out += Size) {
        Colour c = InLayout(in[2], in[1], in[0], layout);
        std::memcpy(out, c.data(), Size);
    }
}

// Takes x apart from the row pointer, because a 1-bit or 4-bit pixel may start in the middle of a
// byte.
template <int Size>
void ResolveIndexed(const std::uint8_t* in, int x, int count, int bits, const Colour* colours, std::uint8_t* out)
{
    if (bits == 8) {
        for (int i = 0; i < count; ++i, out += Size)
            std::memcpy(out, colours[in[x + i]].data(), Size);
        return;
    }
    for (int i = 0; i < count; ++i, out += Size)
        std::memcpy(out, colours[PaletteIndex(in, x + i, bits)].data(), Size);
}

} // namespace

int BytesPerPixel(TPixelLayout layout)
{
    return layout == TPixelLayout::BlueGreenRedReserved ? 4 : 3;
}

void ResolveRowPixels(const TBitmap& bitmap, int row, int x, int count, std::uint8_t* out, TPixelLayout layout)
{
    if (count <= 0)
        return;
    const int bits = BitsPerPixel(bitmap.PixelFormat());
    const bool fourBytes = BytesPerPixel(layout) == 4;
    const std::uint8_t* in = bitmap.ScanLine(row);
    if (bits == 24) {
        // Source and output have the same byte order here, so the pixels go over in one block.
        if (layout == TPixelLayout::BlueGreenRed)
            std::memcpy(out, in + std::size_t(x) * 3, std::size_t(count) * 3);
        else if (fourBytes)
            ResolveTrueColour<4>(in + std::size_t(x) * 3, count, out, layout);
        else
            ResolveTrueColour<3>(in + std::size_t(x) * 3, count, out, layout);
        return;
    }
    // The colours once per row, so the pixel loop is a table look-up.
    std::array<Colour, 256> colours;
    // Fills 2, 16 or 256 slots; the rest stay unset, which is harmless as PaletteIndex yields no
    // index beyond the depth's range.
    for (unsigned i = 0; i < (1u << bits); ++i) {
        TPaletteEntry c = bitmap.PaletteColor(i);
        colours[i] = InLayout(c.peRed, c.peGreen, c.peBlue, layout);
    }
    if (fourBytes)
        ResolveIndexed<4>(in, x, count, bits, colours.data(), out);
    else
        ResolveIndexed<3>(in, x, count, bits, colours.data(), out);
}

std::vector<std::uint8_t> BitmapRgbRows(const TBitmap& bitmap)
{
    const std::size_t rowBytes = std::size_t(bitmap.Width()) * 3;
    std::vector<std::uint8_t> rgb(rowBytes * std::size_t(bitmap.Height()));
    // The rowBytes test skips the loop for a bitmap with height but no width. Output rows are
    // packed: 5 pixels take 15 bytes, against a 24-bit stride of 16.
    for (int y = 0; rowBytes && y < bitmap.Height(); ++y)
        ResolveRowPixels(bitmap, y, 0, bitmap.Width(), rgb.data() + rowBytes * std::size_t(y));
    return rgb;
}
