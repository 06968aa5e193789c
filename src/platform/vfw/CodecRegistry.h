#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/vfw/Containers.h"
#include "platform/vfw/VfwRecords.h"

// The codecs this program can write with, in the order the codec choice offers them. The registry
// plays the part of the installed codec manager: each row of its table says everything about one
// codec: how it is named on the command line and in the stored codec choice, what frames it takes,
// how its encoder is driven and what makes it.

class TCodec;
struct TCodecInfo;

// What a codec is told besides the frame format, taken from the stored codec choice.
struct TCodecSettings {
    std::int32_t quality = ICQUALITY_DEFAULT;  // 0..10000, or the codec's own default
    std::int32_t keyFrameEvery = 0;      // 0: the codec's own choice
    std::uint32_t bytesPerSecond = 0;    // 0: no data-rate target
    std::uint32_t rate = 1;              // frames per second = rate / scale
    std::uint32_t scale = 1;
    std::string preset;                  // one of the encoder's presets; empty: its own default
    // The stream format carries the codec's headers once (MP4, MOV, MKV and WebM keep them there)
    // rather than each key frame.
    bool globalHeader = false;
    // 4:2:0 frames of limited range in BT.709, with the stream saying so (see TContainerInfo).
    bool webFrames = false;
};

// The pixels an FFmpeg encoder is fed, converted from the frame's blue, green, red rows.
enum class TEncoderPixels { Yuv420, Rgb32, Rgb24 };

// How the stored quality reaches an encoder: a fixed quantiser (2 best .. 31 worst), a constant rate
// factor (0 best .. 51 worst), or not at all (lossless encoders).
enum class TQualityControl { None, Quantiser, RateFactor };

// An encoder's thread count: one for each core this process may run on. FFmpeg's own pick gives
// slice threads one more than the cores, which leaves the last slices of every frame to run after
// the others on a full machine.
constexpr int OneThreadPerCore = -1;

// An encoder's speed presets (the FFmpeg option "preset"), fastest first, and the one the encoder
// takes when the choice names none; no names for an encoder without presets.
struct TEncoderPresets {
    std::vector<std::string> names;
    std::string defaultName;
    // The encoder's option the names go to.
    std::string option = "preset";
    // The position of the name in the list, or -1.
    int IndexOf(std::string_view name) const;
};

// How an FFmpeg encoder is driven; the program's own codecs leave it empty.
struct TEncoderSettings {
    std::string name;                    // FFmpeg encoder name
    TEncoderPixels pixels = TEncoderPixels::Rgb24;
    bool fullRange = true;               // YUV levels 0..255 instead of 16..235
    TQualityControl quality = TQualityControl::None;
    double defaultQuality = 0;           // quantiser or rate factor when the choice leaves it to the codec
    int threads = 1;                     // 0: as many as FFmpeg picks; or OneThreadPerCore
    std::vector<std::pair<std::string, std::string>> options;  // the encoder's private options
    // Threads code whole frames, each packet coming back some frames late, rather than slices of
    // one frame (for encoders that cut no frame into slices).
    bool frameThreads = false;
    // Slice threads: at least this many pixel rows to a slice, where the slices change the
    // bitstream (0: as many slices as threads).
    int rowsPerSlice = 0;
    TEncoderPresets presets = {};
    // The option and key of the encoder's own parameter list that take its thread count, for an
    // encoder that takes none from FFmpeg and counts every core of the machine, not those this
    // process may run on (empty: the codec context's thread count reaches it).
    std::pair<std::string, std::string> threadParameter = {};
};

// The largest key-frame spacing (in frames) and data rate (in kilobytes a second) a codec choice
// takes, in the chooser as on the command line.
constexpr int MaxKeyFrameEvery = 9999;
constexpr int MaxDataRate = 1000000;

// Which settings of the stored codec choice a codec acts on; the others it leaves alone.
struct THonouredSettings {
    bool quality = false;
    bool keyFrames = false;
    bool dataRate = false;
};

using TCodecFactory = std::unique_ptr<TCodec> (*)(const TCodecInfo& info, const TCodecSettings& settings);

struct TCodecInfo {
    std::string id;                 // for `--codec`: uncompressed, rle, mjpeg, ...
    std::string name;               // shown in the codec choice
    std::uint32_t fourcc = 0;       // stored in COMPVARS.fccHandler
    std::vector<int> depths;        // bits per pixel of the frames it takes
    bool needsEvenSize = false;     // width and height must both be even
    TEncoderSettings encoder;
    TCodecFactory make = nullptr;
    THonouredSettings honours;
    // A picture shown for several frames is coded once and repeated by drop frames (empty
    // samples), which players show as the frame before; a codec whose players would show another
    // frame there has every repeat coded as a frame of its own.
    bool repeatsByDropFrame = true;
    TContainerSet containers = unsigned(TContainer::Avi);  // the files its streams go into
    int minimumSide = 1;            // the smallest width and height it codes

    bool TakesDepth(int bitsPerPixel) const;
    // Whether a frame of this format can be given to the codec (depth, size parity, smallest size).
    bool Accepts(const BITMAPINFOHEADER& format) const;
    // Whether the codec's stream of frames of this format goes into the container: beside AVI only
    // true-colour frames, and for the web's containers of an even size.
    bool TakesIn(const BITMAPINFOHEADER& format, TContainer container) const;
    std::unique_ptr<TCodec> Make(const TCodecSettings& settings) const;
};

// Every codec usable on this machine (FFmpeg encoders only when the installed FFmpeg has them).
const std::vector<TCodecInfo>& Codecs();

// nullptr when there is no such codec. Fourccs match in either letter case; the uncompressed codec
// also answers to fourcc 0.
const TCodecInfo* FindCodecById(std::string_view id);
const TCodecInfo* FindCodecByFourcc(std::uint32_t fourcc);

// The container's default codec, or where this FFmpeg lacks it the first codec that goes into it.
const TCodecInfo* DefaultCodecFor(TContainer container);

// The containers the codec goes into, by name: "AVI, MP4, MKV".
std::string ContainerList(const TCodecInfo& codec);

// The codecs that take frames of this format into the container, in registry order.
std::vector<const TCodecInfo*> CodecsAccepting(const BITMAPINFOHEADER& format, TContainer container = TContainer::Avi);
