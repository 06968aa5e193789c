#include "platform/vfw/Codec.h"
#include "platform/vfw/EncodePool.h"
#include "platform/vfw/JpegFrameEncoder.h"

#include <algorithm>
#include <cstring>

namespace {

// Motion JPEG: every frame a JFIF picture of its own, coded by libjpeg-turbo several frames at once
// on the cores. A frame's coded bytes come back a few frames after it was given, in order. The
// calling thread turns each frame into YCbCr planes in a frame place of the pool, so the frame is
// read once, while the call lasts, and is never copied.
class TJpegCodec final : public TCodec {
public:
    TJpegCodec(const TCodecInfo& info, double quantiser) : info_(info), quantiser_(quantiser) {}

    bool SetInputFormat(const BITMAPINFOHEADER& format, const std::vector<RGBQUAD>&) override
    {
        if (pool_ || !info_.Accepts(format))
            return false;
        input_ = format;
        layout_ = TYccLayout(format.biWidth, format.biHeight);
        stride_ = FrameBytes(format) / std::size_t(format.biHeight);
        const int width = format.biWidth, height = format.biHeight;
        const double quantiser = quantiser_;
        // Two threads besides the workers are busy all the run: the one that gives the frames
        // converts each, and the picture read-ahead reads the next. Every core beyond those two
        // codes, and from two cores up at least two workers do; more take the two threads' cores
        // from them (interleaved runs of 240 frames of 1280x720, time of two workers: against
        // one, 17% less on two cores and 32% less on three; against three, 9% less on four cores
        // and 16% less on three). At most eight, as each worker holds two frames' planes in
        // memory. The thread that gives the frames waits while all workers are busy.
        const int cores = UsableCores();
        pool_ = std::make_unique<TEncodePool>(std::clamp(cores - 2, std::min(cores, 2), 8), [=] {
            auto encoder = std::make_shared<TJpegFrameEncoder>(width, height, quantiser);
            return TEncodePool::Coder([encoder](const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
                return encoder->EncodePlanes(in, out);
            });
        });
        return true;
    }

    std::vector<std::uint8_t> OutputFormat() const override
    {
        BITMAPINFOHEADER header;
        header.biSize = sizeof header;
        header.biWidth = input_.biWidth;
        header.biHeight = input_.biHeight;
        header.biPlanes = 1;
        header.biBitCount = 24;
        header.biCompression = info_.fourcc;
        header.biSizeImage = std::uint32_t(std::size_t(input_.biWidth) * std::size_t(input_.biHeight) * 3);
        std::vector<std::uint8_t> block(sizeof header);
        std::memcpy(block.data(), &header, sizeof header);
        return block;
    }

    std::uint32_t Handler() const override { return info_.fourcc; }

    bool Compress(const std::uint8_t* bits, TCodecFrame& frame) override
    {
        frame = {};
        if (!pool_)
            return false;
        bool ok = true;
        if (pool_->Full())
            ok = Take(frame);
        pool_->Submit([&](std::vector<std::uint8_t>& planes) { layout_.FromDib(bits, stride_, planes); });
        if (!frame.data && pool_->Ready())
            ok = Take(frame);
        return ok;
    }

    bool Flush(TCodecFrame& frame) override
    {
        frame = {};
        return !pool_ || pool_->Pending() == 0 || Take(frame);
    }

private:
    bool Take(TCodecFrame& frame)
    {
        const bool ok = pool_->Next(coded_);
        frame = {coded_.data(), coded_.size(), true};
        return ok;
    }

    const TCodecInfo& info_;
    double quantiser_;
    BITMAPINFOHEADER input_;
    TYccLayout layout_{0, 0};
    std::size_t stride_ = 0;
    std::unique_ptr<TEncodePool> pool_;
    std::vector<std::uint8_t> coded_;
};

} // namespace

std::unique_ptr<TCodec> MakeMjpegCodec(const TCodecInfo& info, const TCodecSettings& settings)
{
    // libjpeg has no rate control: a data-rate target goes to FFmpeg's encoder, which has one;
    // and our frames are JFIF's full range, where the web's are limited BT.709.
    if (settings.bytesPerSecond > 0 || settings.webFrames)
        return MakeFfmpegCodec(info, settings);
    // The quantiser other encoders take in whole steps (31 at quality 0 to 2 at 100), here as the
    // fraction it comes to, so that every quality gives its own size and PSNR.
    const double quantiser = settings.quality < 0 ? double(info.encoder.defaultQuality)
                                                  : 31 - std::clamp(settings.quality, 0, 10000) * 29 / 10000.0;
    return std::make_unique<TJpegCodec>(info, quantiser);
}
