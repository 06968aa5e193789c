#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The in-memory picture that every reader fills and the engine composes frames in. Rows are kept
// the way a device-independent bitmap keeps them: bottom row first in memory, each row padded to a
// multiple of 4 bytes, so a whole bottom-up frame is one contiguous block. ScanLine(0) is still the
// top row.

enum TPixelFormat { pf1bit, pf4bit, pf8bit, pf24bit };

int BitsPerPixel(TPixelFormat format);

// Bytes of one row of the given depth and width, padded to 32 bits.
std::size_t RowStride(int bitsPerPixel, int width);

struct TPaletteEntry {
    std::uint8_t peRed = 0;
    std::uint8_t peGreen = 0;
    std::uint8_t peBlue = 0;
    std::uint8_t peFlags = 0;
    bool operator==(const TPaletteEntry&) const = default;
};

// The logical palette record handed to CreatePalette.
struct TLogPalette {
    std::uint16_t palVersion = 0x300;
    std::uint16_t palNumEntries = 0;
    std::vector<TPaletteEntry> palPalEntry;
};

// A palette: an owned list of colours; empty stands for "no palette" (handle 0).
using TPalette = std::vector<TPaletteEntry>;

// Takes the first palNumEntries entries of the record.
TPalette CreatePalette(const TLogPalette& record);

class TBitmap {
public:
    // Largest picture the program agrees to hold; beyond this a reader reports the picture as too
    // large rather than trying to allocate it.
    static constexpr std::size_t MaxPixelBytes = std::size_t(1) << 30;

    int Width() const { return width_; }
    int Height() const { return height_; }
    TPixelFormat PixelFormat() const { return format_; }
    std::size_t Stride() const { return stride_; }

    // A negative size gives an empty dimension. Setting the size or the format clears every pixel
    // to 0; throws Exception when the picture would exceed MaxPixelBytes.
    void SetWidth(int width) { SetSize(width, height_); }
    void SetHeight(int height) { SetSize(width_, height); }
    void SetSize(int width, int height);
    void SetPixelFormat(TPixelFormat format);
    // Size and depth at once, without clearing the pixels first: for a reader or a drawing that
    // writes every pixel of every row next (the bytes padding each row are still set to 0). Keeps
    // the block when it is large enough, so a bitmap reused for pictures of one size never
    // allocates again.
    void SetSizeForOverwrite(int width, int height, TPixelFormat format);

    // Makes the bitmap what a new one is (no pixels, true colour, no palette) but keeps its block
    // for the next size it is given.
    void Clear();

    // Whether a picture of this size and depth stays within MaxPixelBytes.
    static bool SizeFits(std::int64_t width, std::int64_t height, int bitsPerPixel);
    static std::size_t ImageBytes(int width, int height, int bitsPerPixel);

    const TPalette& Palette() const { return palette_; }
    void SetPalette(TPalette palette) { palette_ = std::move(palette); }
    bool PaletteModified = false;

    // Colour of a palette index; black for an index the palette does not hold.
    TPaletteEntry PaletteColor(unsigned index) const;

    std::uint8_t* ScanLine(int row) { return pixels_.data() + RowOffset(row); }
    const std::uint8_t* ScanLine(int row) const { return pixels_.data() + RowOffset(row); }

    // All rows, bottom row first, as a device-independent bitmap stores them.
    std::uint8_t* Bits() { return pixels_.data(); }
    const std::uint8_t* Bits() const { return pixels_.data(); }
    std::size_t BitsSize() const { return pixels_.size(); }

private:
    // Leaves a new byte as it is: the pixels are either cleared on purpose or written over.
    struct UninitialisedByteAllocator : std::allocator<std::uint8_t> {
        template <class U> struct rebind { using other = UninitialisedByteAllocator; };
        void construct(std::uint8_t*) {}
        void construct(std::uint8_t* at, std::uint8_t value) { *at = value; }
    };

    std::size_t RowOffset(int row) const { return std::size_t(height_ - 1 - row) * stride_; }
    void Reallocate(int width, int height, TPixelFormat format, bool clear);

    int width_ = 0;
    int height_ = 0;
    TPixelFormat format_ = pf24bit;
    std::size_t stride_ = 0;
    std::vector<std::uint8_t, UninitialisedByteAllocator> pixels_;
    TPalette palette_;
};
