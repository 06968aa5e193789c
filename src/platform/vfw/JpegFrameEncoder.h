#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/vfw/YccFrame.h"

// Motion JPEG frames made by libjpeg-turbo: each frame a baseline JFIF picture, YCbCr 4:2:0 at
// full range, from YCbCr planes (TYccLayout; colour conversion and chroma subsampling by libyuv's
// SIMD code, which does them in less time than libjpeg's own and needs no copy of the frame). The
// quantiser has the meaning it has for FFmpeg's MJPEG encoder (1 finest, 31 coarsest), and a
// frame comes out at about the PSNR FFmpeg's frame has at the same quantiser, in no more bytes.
// Unlike FFmpeg's, it need not be whole: the steps between scale with it, so that size and PSNR
// follow a quality setting smoothly.

// The quantisation table of a quantiser (1..31; others are clamped), in the natural row order of
// the 8 x 8 block; luma and chroma share it.
std::array<unsigned int, 64> JpegQuantTable(double quantiser);

class TJpegFrameEncoder {
public:
    TJpegFrameEncoder(int width, int height, double quantiser);
    ~TJpegFrameEncoder();
    TJpegFrameEncoder(const TJpegFrameEncoder&) = delete;
    TJpegFrameEncoder& operator=(const TJpegFrameEncoder&) = delete;

    // Codes one frame of blue, green, red pixels whose rows lie stride bytes apart, bottom row
    // first (a 24-bit DIB), into out, replacing its content. False when the library failed.
    bool Encode(const std::uint8_t* bits, std::size_t stride, std::vector<std::uint8_t>& out);

    // Codes one frame already in planes, laid out as TYccLayout of the encoder's size says.
    bool EncodePlanes(const std::vector<std::uint8_t>& planes, std::vector<std::uint8_t>& out);

private:
    struct State;
    std::unique_ptr<State> state_;
    TYccLayout layout_;
    std::vector<std::uint8_t> planes_;  // the frame Encode converts, kept for the next
};
