#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/vfw/CodecRegistry.h"
#include "platform/vfw/VfwRecords.h"

// One codec instance compresses the frames of one stream.

// A coded frame's times, counted in frames given to the codec (the first 0), where the codec says
// them: its place among the frames shown and the place it is decoded at, which a codec that
// reorders frames starts below 0. A codec that codes the frames in the order given says none.
constexpr std::int64_t NoFrameTime = INT64_MIN;

struct TCodecFrame {
    const std::uint8_t* data = nullptr;  // valid until the next Compress or Flush; null: no frame
    std::size_t size = 0;
    bool keyFrame = true;
    std::int64_t shownAt = NoFrameTime;
    std::int64_t decodedAt = NoFrameTime;
};

class TCodec {
public:
    virtual ~TCodec() = default;

    // Takes the frame format; false when the codec cannot compress frames of this format.
    virtual bool SetInputFormat(const BITMAPINFOHEADER& format, const std::vector<RGBQUAD>& colours) = 0;

    // The stream's format block for the compressed frames: BITMAPINFOHEADER followed by the
    // colour table or the codec's extradata. Valid after SetInputFormat.
    virtual std::vector<std::uint8_t> OutputFormat() const = 0;

    // strh.fccHandler of the stream.
    virtual std::uint32_t Handler() const = 0;

    // Compresses one frame of the input format (bottom-up rows padded to 32 bits, FrameBytes of
    // the format long); false when the codec failed. A codec that codes several frames at once
    // answers with at most one coded frame, the next in decoding order not yet answered with, or
    // with none (data null) while it is still busy: one coded frame for each frame given, in the
    // order given, or in decoding order where the codec reorders them (B-frames).
    virtual bool Compress(const std::uint8_t* bits, TCodecFrame& frame) = 0;

    // After the last frame: the next coded frame still held, oldest first; data null when none is
    // left. False when the codec failed.
    virtual bool Flush(TCodecFrame& frame)
    {
        frame = {};
        return true;
    }
};

// A frame format every codec here starts from: BI_RGB, bottom-up, one plane, 1, 4, 8 or 24 bits,
// within the program's largest picture.
bool IsPlainFrameFormat(const BITMAPINFOHEADER& format);

// Bytes of the pixel rows of a frame: 32-bit padded stride times height.
std::size_t FrameBytes(const BITMAPINFOHEADER& format);

// The colour table a frame format of this depth carries: 2^depth entries up to 8 bits, else none.
std::size_t ColourCount(const BITMAPINFOHEADER& format);

// The input format as a codec stores it: a full header with the frame size and colour count filled.
BITMAPINFOHEADER StoredFrameFormat(const BITMAPINFOHEADER& format, const std::vector<RGBQUAD>& colours);

// The header followed by its colour table, as a stream's format block.
std::vector<std::uint8_t> FormatBlock(const BITMAPINFOHEADER& header, const std::vector<RGBQUAD>& colours);

// The factories of the codec table's rows.
std::unique_ptr<TCodec> MakeUncompressedCodec(const TCodecInfo& info, const TCodecSettings& settings);
std::unique_ptr<TCodec> MakeRleCodec(const TCodecInfo& info, const TCodecSettings& settings);
// Motion JPEG through libjpeg-turbo, or FFmpeg's encoder when the choice sets a data rate.
std::unique_ptr<TCodec> MakeMjpegCodec(const TCodecInfo& info, const TCodecSettings& settings);
// The FFmpeg encoder of the row; nullptr when the encoder is missing.
std::unique_ptr<TCodec> MakeFfmpegCodec(const TCodecInfo& info, const TCodecSettings& settings);
// The fixed quantiser (2 best .. 31 worst) a stored quality comes to for a quantiser-driven encoder.
int CodecQuantiser(const TCodecSettings& settings, const TEncoderSettings& encoder);
// Whether the installed FFmpeg has the encoder the row names.
bool HasFfmpegEncoder(const TCodecInfo& info);
