#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// The pixels of 16- and 32-bit bitmaps: each of red, green, blue and alpha sits in the bits of its
// mask within a little-endian pixel value of 16 or 32 bits.

struct TBitFields {
    std::uint32_t red = 0, green = 0, blue = 0;
    std::uint32_t alpha = 0;  // 0: no alpha
};

// What uncompressed pixels hold: 5-5-5 in 16 bits (the top bit unused), 8-8-8 in 32 bits (the top
// byte unused, as the format defines it and Pillow reads it, though FFmpeg takes it for alpha when
// it is not 0 everywhere: programs fill it with anything).
TBitFields UncompressedBitFields(unsigned bitCount);

// True when every colour has a mask, each mask (alpha's too, when there is one) is one run of bits
// within the pixel's bitCount bits, and no two masks share a bit.
bool BitFieldsValid(const TBitFields& fields, unsigned bitCount);

// Turns rows of packed pixels into 24-bit rows (blue, green, red). A channel of fewer than 8 bits
// is widened by repeating its bits below it (5 bits abcde give abcdeabc), so that its lowest and
// highest values are 0 and 255; a channel of more than 8 bits keeps its top 8.
class TPackedPixels {
public:
    TPackedPixels(const TBitFields& fields, unsigned bitCount);

    bool HasAlpha() const { return alpha_.Present(); }
    // Whether any of the row's width pixels has an alpha other than 0.
    bool AnyAlpha(const std::uint8_t* row, int width) const;
    // Converts width pixels; with overBlack, each colour is weighed by its pixel's alpha.
    void ToBgr(const std::uint8_t* row, int width, std::uint8_t* out, bool overBlack) const;

private:
    class Channel {
    public:
        explicit Channel(std::uint32_t mask);
        bool Present() const { return mask_ != 0; }
        std::uint8_t operator()(std::uint32_t pixel) const { return widened_[(pixel & mask_) >> shift_ >> drop_]; }

    private:
        std::uint32_t mask_;
        unsigned shift_ = 0, drop_ = 0;
        std::array<std::uint8_t, 256> widened_{};
    };

    std::uint32_t PixelAt(const std::uint8_t* row, int x) const;

    unsigned bytesPerPixel_;
    Channel red_, green_, blue_, alpha_;
};
