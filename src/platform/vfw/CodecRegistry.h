#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The codecs this program can write with, in the order the codec choice offers them. The registry
// plays the part of the installed codec manager: each entry says what frames it takes and how it is
// named on the command line and in the stored codec choice.

struct BITMAPINFOHEADER;
class TCodec;

// What a codec is told besides the frame format, taken from the stored codec choice.
struct TCodecSettings {
    std::int32_t quality = -1;           // 0..10000; -1 leaves the codec's own default
    std::int32_t keyFrameEvery = 0;      // 0: the codec's own choice
    std::uint32_t bytesPerSecond = 0;    // 0: no data-rate target
    std::uint32_t rate = 1;              // frames per second = rate / scale
    std::uint32_t scale = 1;
};

constexpr std::uint32_t MakeFourcc(char a, char b, char c, char d)
{
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 |
           std::uint32_t(std::uint8_t(c)) << 16 | std::uint32_t(std::uint8_t(d)) << 24;
}

// The fourcc as four characters, for messages and listings.
std::string FourccText(std::uint32_t fourcc);

struct TCodecInfo {
    std::string id;                 // for `--codec`: uncompressed, rle, mjpeg, ...
    std::string name;               // shown in the codec choice
    std::uint32_t fourcc = 0;       // stored in COMPVARS.fccHandler
    std::vector<int> depths;        // bits per pixel of the frames it takes
    bool needsEvenSize = false;     // width and height must both be even
    std::string encoder;            // FFmpeg encoder name; empty for the program's own codecs

    bool TakesDepth(int bitsPerPixel) const;
    // Whether a frame of this format can be given to the codec (depth and size parity).
    bool Accepts(const BITMAPINFOHEADER& format) const;
    std::unique_ptr<TCodec> Make(const TCodecSettings& settings) const;
};

// Every codec usable on this machine (FFmpeg encoders only when the installed FFmpeg has them).
const std::vector<TCodecInfo>& Codecs();

// nullptr when there is no such codec. Fourccs match in either letter case; the uncompressed codec
// also answers to fourcc 0.
const TCodecInfo* FindCodecById(std::string_view id);
const TCodecInfo* FindCodecByFourcc(std::uint32_t fourcc);

// The codecs that accept frames of this format, in registry order.
std::vector<const TCodecInfo*> CodecsAccepting(const BITMAPINFOHEADER& format);
