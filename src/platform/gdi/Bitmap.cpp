/*
 * Turns a picture's size and depth into a row length and a block size, and keeps the pixel block
 * in step with them. Each change of size or format ends in Reallocate, which tests the limit
 * before it touches a field, so a refused size leaves the bitmap as it was. The palette is
 * separate: resizing or changing the format keeps it, and Clear empties it.
 */
#include "platform/gdi/Bitmap.h"

#include "platform/Exception.h"

#include <algorithm>

int BitsPerPixel(TPixelFormat format)
{
    switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf24bit: return 24;
    }
    return 24;
}

std::size_t RowStride(int bitsPerPixel, int width)
{
    if (width <= 0)
        return 0;
    // Rounds the bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, so 3 words or 12
    // bytes.
    return ((std::size_t(bitsPerPixel) * std::size_t(width) + 31) / 32) * 4;
}

TPalette CreatePalette(const TLogPalette& record)
{
    // The record may announce more entries than it holds; the smaller count keeps the copy inside
    // the list.
    std::size_t count = std::min<std::size_t>(record.palNumEntries, record.palPalEntry.size());
    return TPalette(record.palPalEntry.begin(), record.palPalEntry.begin() + std::ptrdiff_t(count));
}

bool TBitmap::SizeFits(std::int64_t width, std::int64_t height, int bitsPerPixel)
{
    if (width <= 0 || height <= 0)
        return true;
    std::int64_t stride = ((std::int64_t(bitsPerPixel) * width + 31) / 32) * 4;
    // The stride is tested first so that the product cannot overflow: at most 2^30 times an int
    // height fits in 64 bits.
    return stride <= std::int64_t(MaxPixelBytes) && stride * height <= std::int64_t(MaxPixelBytes);
}

std::size_t TBitmap::ImageBytes(int width, int height, int bitsPerPixel)
{
    return height <= 0 ? 0 : RowStride(bitsPerPixel, width) * std::size_t(height);
}

void TBitmap::SetSize(int width, int height)
{
    Reallocate(std::max(width, 0), std::max(height, 0), format_, true);
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    Reallocate(width_, height_, format, true);
}

void TBitmap::SetSizeForOverwrite(int width, int height, TPixelFormat format)
{
    Reallocate(std::max(width, 0), std::max(height, 0), format, false);
    // Ten 1-bit pixels use 2 bytes of a 4-byte row, so the last 2 are zeroed here; the spare bits
    // of the second byte are left to whoever writes the pixels.
    const std::size_t used = (std::size_t(BitsPerPixel(format)) * std::size_t(width_) + 7) / 8;
    if (used < stride_)
        for (std::size_t row = 0; row < std::size_t(height_); ++row)
            std::fill(pixels_.begin() + std::ptrdiff_t(row * stride_ + used), pixels_.begin() + std::ptrdiff_t((row + 1) * stride_), 0);
}

void TBitmap::Clear()
{
    Reallocate(0, 0, pf24bit, true);
    palette_.clear();
    PaletteModified = false;
}

void TBitmap::Reallocate(int width, int height, TPixelFormat format, bool clear)
{
    if (!SizeFits(width, height, BitsPerPixel(format)))
        throw Exception("Picture too large");
    width_ = width;
    height_ = height;
    format_ = format;
    stride_ = RowStride(BitsPerPixel(format), width);
    const std::size_t bytes = ImageBytes(width, height, BitsPerPixel(format));
    if (clear) {
        pixels_.assign(bytes, 0);
    } else {
        // Emptied first, so that a block too small is replaced without copying what it held.
        pixels_.clear();
        pixels_.resize(bytes);
    }
}

TPaletteEntry TBitmap::PaletteColor(unsigned index) const
{
    return index < palette_.size() ? palette_[index] : TPaletteEntry{};
}
