/*
 * Checks channel masks and converts 16- or 32-bit pixels to 24-bit rows through lookup tables.
 * Each Channel builds its table once, so a pixel costs a mask, two shifts and a lookup per
 * channel. The tables rely on masks being single runs of bits, so masks from a file need
 * BitFieldsValid before a TPackedPixels is built from them.
 */
#include "pictures/BmpBitFields.h"

#include "pictures/AlphaOverBlack.h"
#include "pictures/PictureFile.h"

#include <bit>

namespace {

// value's bits repeated below themselves until 8 bits are filled.
std::uint8_t Widen(unsigned value, unsigned bits)
{
    // Five bits 10110 (22) are laid down twice as 1011010110 (726); dropping the 2 surplus low
    // bits leaves 10110101 (181). bits must not be 0, or the loop would never end.
    unsigned widened = 0, filled = 0;
    for (; filled < 8; filled += bits)
        widened = widened << bits | value;
    return std::uint8_t(widened >> (filled - 8));
}

bool OneRunWithin(std::uint32_t mask, unsigned bitCount)
{
    // mask must not be 0, since that would shift by 32. For 0x7C00 the run is 0x1F, and 0x1F &
    // 0x20 is 0, so it is contiguous.
    const std::uint32_t run = mask >> std::countr_zero(mask);
    const bool contiguous = (run & (run + 1)) == 0;  // 0b0111 but not 0b0101
    // Testing for 32 first avoids shifting a 32-bit value by its full width, which is undefined.
    return contiguous && (bitCount >= 32 || mask >> bitCount == 0);
}

} // namespace

TBitFields UncompressedBitFields(unsigned bitCount)
{
    if (bitCount == 16)
        return {0x7C00, 0x03E0, 0x001F};
    return {0xFF0000, 0x00FF00, 0x0000FF};
}

bool BitFieldsValid(const TBitFields& fields, unsigned bitCount)
{
    for (std::uint32_t mask : {fields.red, fields.green, fields.blue})
        if (mask == 0 || !OneRunWithin(mask, bitCount))
            return false;
    if (fields.alpha != 0 && !OneRunWithin(fields.alpha, bitCount))
        return false;
    const std::uint32_t masks[] = {fields.red, fields.green, fields.blue, fields.alpha};
    std::uint32_t seen = 0;
    for (std::uint32_t mask : masks) {
        if (seen & mask)
            return false;
        seen |= mask;
    }
    return true;
}

TPackedPixels::Channel::Channel(std::uint32_t mask) : mask_(mask)
{
    // An absent channel keeps its zeroed table, so it yields 0 for every pixel.
    if (mask == 0)
        return;
    shift_ = unsigned(std::countr_zero(mask));
    const unsigned bits = unsigned(std::popcount(mask));
    // A 10-bit mask drops its 2 low bits, so the index never exceeds the table's 256 entries.
    drop_ = bits > 8 ? bits - 8 : 0;
    const unsigned kept = bits - drop_;
    for (unsigned value = 0; value < (1u << kept); ++value)
        widened_[value] = Widen(value, kept);
}

TPackedPixels::TPackedPixels(const TBitFields& fields, unsigned bitCount)
    : bytesPerPixel_(bitCount / 8), red_(fields.red), green_(fields.green), blue_(fields.blue), alpha_(fields.alpha)
{
}

std::uint32_t TPackedPixels::PixelAt(const std::uint8_t* row, int x) const
{
    return bytesPerPixel_ == 2 ? LittleEndian16(row + 2 * x) : LittleEndian32(row + 4 * x);
}

bool TPackedPixels::AnyAlpha(const std::uint8_t* row, int width) const
{
    for (int x = 0; x < width; ++x)
        if (alpha_(PixelAt(row, x)) != 0)
            return true;
    return false;
}

void TPackedPixels::ToBgr(const std::uint8_t* row, int width, std::uint8_t* out, bool overBlack) const
{
    if (!overBlack) {
        StoreBgrRow(out, width, [&](int x) {
            const std::uint32_t pixel = PixelAt(row, x);
            return BgrColor(red_(pixel), green_(pixel), blue_(pixel));
        });
        return;
    }
    // Without an alpha mask, alpha would be 0 here and the whole row black.
    StoreBgrRow(out, width, [&](int x) {
        const std::uint32_t pixel = PixelAt(row, x);
        const unsigned alpha = alpha_(pixel);
        return BgrColor(OverBlack(red_(pixel), alpha), OverBlack(green_(pixel), alpha), OverBlack(blue_(pixel), alpha));
    });
}
