#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/VideoForWindows.h"

// One codec instance compresses the frames of one stream.
class TCodec {
public:
    virtual ~TCodec() = default;

    // Takes the frame format (header and colour table, as the stream's format block holds them);
    // false when the codec cannot compress frames of this format.
    virtual bool SetInputFormat(const BITMAPINFOHEADER& format, const std::vector<RGBQUAD>& colours) = 0;

    // The stream's format block for the compressed frames: BITMAPINFOHEADER followed by the
    // colour table or the codec's extradata. Valid after SetInputFormat.
    virtual std::vector<std::uint8_t> OutputFormat() const = 0;

    // strh.fccHandler of the stream.
    virtual std::uint32_t Handler() const = 0;

    // Compresses one frame of the input format (bottom-up rows, padded to 32 bits) into out;
    // false when the codec failed.
    virtual bool Compress(const std::uint8_t* bits, std::size_t size, std::vector<std::uint8_t>& out,
                          bool& keyFrame) = 0;
};

// Bytes of the format block: the header plus its colour table.
std::vector<std::uint8_t> FormatBlock(const BITMAPINFOHEADER& header, const std::vector<RGBQUAD>& colours);
