#include "platform/vfw/Codec.h"
#include "platform/vfw/EncodePool.h"
#include "platform/vfw/FfmpegDeleters.h"
#include "platform/vfw/FfmpegEncoderThread.h"
#include "platform/gdi/FfmpegFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

AVPixelFormat PixelFormat(TEncoderPixels pixels)
{
    switch (pixels) {
    case TEncoderPixels::Yuv420: return AV_PIX_FMT_YUV420P;
    case TEncoderPixels::Rgb32: return AV_PIX_FMT_0RGB32;
    case TEncoderPixels::Rgb24: return AV_PIX_FMT_RGB24;
    }
    return AV_PIX_FMT_NONE;
}

// The stored quality runs from 0 (worst) to 10000 (best).
double QualityFraction(std::int32_t quality)
{
    return std::clamp(quality, 0, 10000) / 10000.0;
}

double RateFactor(std::int32_t quality, double codecDefault)
{
    return quality < 0 ? codecDefault : 51 - QualityFraction(quality) * 51;
}

// SVT-AV1 prints its banner and settings to the standard error each time it opens, unless told to
// say only its errors: set before any thread starts, and a user's own SVT_LOG stays.
[[maybe_unused]] const bool SvtAv1SaysErrorsOnly = setenv("SVT_LOG", "1", 0) == 0;

struct ScalerDeleter {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

class TFfmpegCodec final : public TCodec {
public:
    TFfmpegCodec(const TCodecInfo& info, const TCodecSettings& settings)
        : info_(info), encoder_(info.encoder), settings_(settings),
          pixelFormat_(settings.webFrames ? AV_PIX_FMT_YUV420P : PixelFormat(encoder_.pixels)),
          fullRange_(encoder_.fullRange && !settings.webFrames)
    {
    }

    ~TFfmpegCodec() override
    {
        if (context_ && !thread_ && avcodec_is_open(context_.get()))
            EndUnused();
    }

    bool SetInputFormat(const BITMAPINFOHEADER& format, const std::vector<RGBQUAD>&) override
    {
        if (context_ || !IsPlainFrameFormat(format) || !info_.Accepts(format))
            return false;
        const AVCodec* codec = avcodec_find_encoder_by_name(encoder_.name.c_str());
        if (!codec)
            return false;
        input_ = format;
        context_.reset(avcodec_alloc_context3(codec));
        if (!context_)
            return false;
        Configure();
        if (avcodec_open2(context_.get(), codec, nullptr) < 0)
            return false;
        if (encoder_.quality == TQualityControl::Quantiser && settings_.bytesPerSecond == 0)
            frameQuality_ = context_->global_quality;

        scaler_.reset(sws_alloc_context());
        if (!scaler_)
            return false;
        SwsContext* scaler = scaler_.get();
        av_opt_set_int(scaler, "srcw", format.biWidth, 0);
        av_opt_set_int(scaler, "srch", format.biHeight, 0);
        av_opt_set_int(scaler, "src_format", AV_PIX_FMT_BGR24, 0);
        av_opt_set_int(scaler, "dstw", format.biWidth, 0);
        av_opt_set_int(scaler, "dsth", format.biHeight, 0);
        av_opt_set_int(scaler, "dst_format", pixelFormat_, 0);
        av_opt_set_int(scaler, "src_range", 1, 0);
        av_opt_set_int(scaler, "dst_range", fullRange_ ? 1 : 0, 0);
        // Reading the BGR input in pixel pairs for the chroma gets the last column of an odd width
        // wrong; reading it at full width does it right, at some cost, so only odd widths do.
        av_opt_set_int(scaler, "sws_flags", SWS_BICUBIC | (format.biWidth % 2 ? SWS_FULL_CHR_H_INP : 0), 0);
        // One thread converts: the encoder codes the frame before on threads of its own meanwhile,
        // and swscale's slice threads would only take cores from it (and hand the rows across
        // cores once more).
        av_opt_set_int(scaler, "threads", 1, 0);
        if (sws_init_context(scaler, nullptr, nullptr) < 0)
            return false;
        // The web's frames are BT.709, as their stream says; others keep swscale's BT.601, and so
        // does Motion JPEG, whose decoders take every frame as BT.601.
        if (settings_.webFrames && !IsJpeg() &&
            sws_setColorspaceDetails(scaler, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0,
                                     0, 1 << 16, 1 << 16) < 0)
            return false;
        return true;
    }

    std::vector<std::uint8_t> OutputFormat() const override
    {
        BITMAPINFOHEADER header;
        int extra = context_->extradata ? context_->extradata_size : 0;
        header.biSize = std::uint32_t(sizeof header + std::size_t(extra));
        header.biWidth = input_.biWidth;
        header.biHeight = input_.biHeight;
        header.biPlanes = 1;
        header.biBitCount = std::uint16_t(context_->bits_per_coded_sample > 0 ? context_->bits_per_coded_sample : 24);
        header.biCompression = info_.fourcc;
        header.biSizeImage = std::uint32_t(std::size_t(input_.biWidth) * std::size_t(input_.biHeight) * 3);
        std::vector<std::uint8_t> block(header.biSize);
        std::memcpy(block.data(), &header, sizeof header);
        if (extra > 0)
            std::memcpy(block.data() + sizeof header, context_->extradata, std::size_t(extra));
        return block;
    }

    std::uint32_t Handler() const override { return info_.fourcc; }

    bool Compress(const std::uint8_t* bits, TCodecFrame& frame) override
    {
        AVFrame* picture = context_ ? WritableFrame() : nullptr;
        if (!picture)
            return false;
        // The DIB is bottom-up: start at its last row and walk backwards.
        int stride = int(FrameBytes(input_) / std::size_t(input_.biHeight));
        FramePtr in = BorrowedFrame(bits + std::size_t(stride) * std::size_t(input_.biHeight - 1), -stride,
                                    input_.biWidth, input_.biHeight, AV_PIX_FMT_BGR24);
        // The frame interface lets swscale's slice threads share the conversion within the call.
        if (sws_scale_frame(scaler_.get(), picture, in.get()) < 0)
            return false;
        picture->pts = pts_++;
        picture->quality = frameQuality_;
        // The encoder codes this frame on its own thread while the caller goes on to the next.
        if (!thread_)
            thread_ = std::make_unique<TFfmpegEncoderThread>(context_.get());
        return thread_->Send(*picture) && Answer(frame, false);
    }

    bool Flush(TCodecFrame& frame) override
    {
        if (!context_)
            return false;
        frame = {};
        if (!thread_)
            return true;  // never given a frame
        if (!flushing_) {
            flushing_ = true;
            thread_->Finish();
        }
        return Answer(frame, true);
    }

private:
    bool IsJpeg() const { return context_->codec_id == AV_CODEC_ID_MJPEG; }

    // An encoder opened for a run that ended before its first frame. libsvtav1 waits for ever in
    // its close unless it was told the stream ended, and told so before any frame it waits for
    // ever for packets: so it codes one black frame, whose packets go nowhere, and ends as after
    // any other run.
    void EndUnused()
    {
        AVFrame* blank = WritableFrame();
        if (!blank)
            return;
        const std::ptrdiff_t strides[4] = {blank->linesize[0], blank->linesize[1], blank->linesize[2], blank->linesize[3]};
        av_image_fill_black(blank->data, strides, pixelFormat_, fullRange_ ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG,
                            blank->width, blank->height);
        blank->pts = 0;
        if (avcodec_send_frame(context_.get(), blank) < 0 || avcodec_send_frame(context_.get(), nullptr) < 0)
            return;
        PacketPtr packet(av_packet_alloc());
        while (packet && avcodec_receive_packet(context_.get(), packet.get()) >= 0)
            av_packet_unref(packet.get());
    }

    // A frame neither the encoder nor its thread holds any more. A frame waits for the encoder
    // while the next is converted, and frame threads hold the frames they are coding, so a few
    // take turns; each is overwritten whole, never copied.
    AVFrame* WritableFrame()
    {
        for (const FramePtr& held : frames_)
            if (av_frame_is_writable(held.get()))
                return held.get();
        FramePtr made(av_frame_alloc());
        if (!made)
            return nullptr;
        made->format = pixelFormat_;
        made->width = input_.biWidth;
        made->height = input_.biHeight;
        if (av_frame_get_buffer(made.get(), 0) < 0)
            return nullptr;
        frames_.push_back(std::move(made));
        return frames_.back().get();
    }

    // The oldest packet the encoder has given as the frame, or no frame; waiting, no frame only
    // when the encoder has given its last.
    bool Answer(TCodecFrame& frame, bool wait)
    {
        frame = {};
        switch (thread_->Take(coded_, wait)) {
        case TFfmpegEncoderThread::TTaken::Failed: return false;
        case TFfmpegEncoderThread::TTaken::None: return true;
        case TFfmpegEncoderThread::TTaken::Packet: break;
        }
        frame = {coded_->data, std::size_t(coded_->size), (coded_->flags & AV_PKT_FLAG_KEY) != 0, coded_->pts,
                 coded_->dts};
        if (coded_->pts == AV_NOPTS_VALUE || coded_->dts == AV_NOPTS_VALUE)
            frame.shownAt = frame.decodedAt = NoFrameTime;
        return true;
    }

    // The encoder's private options, the thread count added to the parameter list that takes it
    // (beside the list's other parameters, if the options set it too).
    std::vector<std::pair<std::string, std::string>> PrivateOptions(int threads) const
    {
        std::vector<std::pair<std::string, std::string>> options = encoder_.options;
        const std::string& list = encoder_.threadParameter.first;
        const std::string& key = encoder_.threadParameter.second;
        if (list.empty() || threads <= 0)
            return options;
        const std::string parameter = key + "=" + std::to_string(threads);
        auto given = std::find_if(options.begin(), options.end(), [&](const auto& option) { return option.first == list; });
        if (given == options.end())
            options.emplace_back(list, parameter);
        else
            given->second += ":" + parameter;
        return options;
    }

    void Configure()
    {
        AVCodecContext* c = context_.get();
        c->width = input_.biWidth;
        c->height = input_.biHeight;
        c->pix_fmt = pixelFormat_;
        c->color_range = fullRange_ ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        if (settings_.webFrames) {
            c->color_primaries = AVCOL_PRI_BT709;
            c->color_trc = AVCOL_TRC_BT709;
            c->colorspace = IsJpeg() ? AVCOL_SPC_BT470BG : AVCOL_SPC_BT709;
            // Motion JPEG of limited range is FFmpeg's own extension of the format, which its
            // decoder and the browsers' read.
            c->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
        }
        if (settings_.globalHeader)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // MPEG-4 Part 2 counts time in ticks of a 16-bit resolution, so every encoder's clock takes
        // the rate in lowest terms where they fit (30000/1001 does) and else the nearest fraction
        // whose terms do; the AVI header keeps the exact rate, by which the frames are timed.
        av_reduce(&c->time_base.num, &c->time_base.den, std::max<std::uint32_t>(settings_.scale, 1),
                  std::max<std::uint32_t>(settings_.rate, 1), 65535);
        c->framerate = av_inv_q(c->time_base);
        c->codec_tag = info_.fourcc;
        c->thread_count = encoder_.threads == OneThreadPerCore ? UsableCores() : encoder_.threads;
        c->thread_type = encoder_.frameThreads ? FF_THREAD_FRAME : FF_THREAD_SLICE;
        if (encoder_.threads == 0 && encoder_.rowsPerSlice > 0)
            c->thread_count = std::clamp(input_.biHeight / encoder_.rowsPerSlice, 1, UsableCores());
        if (settings_.keyFrameEvery > 0)
            c->gop_size = settings_.keyFrameEvery;
        if (settings_.bytesPerSecond > 0) {
            c->bit_rate = std::int64_t(settings_.bytesPerSecond) * 8;
        } else if (encoder_.quality == TQualityControl::Quantiser) {
            c->flags |= AV_CODEC_FLAG_QSCALE;
            c->global_quality = FF_QP2LAMBDA * CodecQuantiser(settings_, encoder_);
        } else if (encoder_.quality == TQualityControl::RateFactor) {
            // No bit rate: libvpx codes to the rate factor alone only then.
            c->bit_rate = 0;
            av_opt_set_double(c->priv_data, "crf", RateFactor(settings_.quality, encoder_.defaultQuality), 0);
        }
        for (const auto& [option, value] : PrivateOptions(c->thread_count))
            av_opt_set(c->priv_data, option.c_str(), value.c_str(), 0);
        // The default is set too: encoders whose own default is not the one the choice shows
        // code at the one shown.
        const TEncoderPresets& presets = encoder_.presets;
        if (!presets.names.empty()) {
            const std::string& preset = presets.IndexOf(settings_.preset) >= 0 ? settings_.preset : presets.defaultName;
            av_opt_set(c->priv_data, presets.option.c_str(), preset.c_str(), 0);
        }
    }

    const TCodecInfo& info_;
    const TEncoderSettings& encoder_;
    TCodecSettings settings_;
    AVPixelFormat pixelFormat_;
    bool fullRange_;  // YUV levels 0..255
    BITMAPINFOHEADER input_;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> context_;
    std::vector<FramePtr> frames_;
    std::unique_ptr<SwsContext, ScalerDeleter> scaler_;
    PacketPtr coded_;  // the packet last answered with
    int frameQuality_ = 0;  // the quantiser each frame carries, for a quantiser-driven encoder
    bool flushing_ = false;
    std::int64_t pts_ = 0;
    // Last, so that it stops before the encoder and the frames it feeds from go.
    std::unique_ptr<TFfmpegEncoderThread> thread_;
};

} // namespace

int CodecQuantiser(const TCodecSettings& settings, const TEncoderSettings& encoder)
{
    // Whole quantiser steps from 31 down to 2; the encoder is handed exactly that step.
    return settings.quality < 0 ? int(encoder.defaultQuality) : int(std::lround(31 - QualityFraction(settings.quality) * 29));
}

bool HasFfmpegEncoder(const TCodecInfo& info)
{
    return !info.encoder.name.empty() && avcodec_find_encoder_by_name(info.encoder.name.c_str()) != nullptr;
}

std::unique_ptr<TCodec> MakeFfmpegCodec(const TCodecInfo& info, const TCodecSettings& settings)
{
    if (!HasFfmpegEncoder(info))
        return nullptr;
    // FFmpeg's own chatter (encoder banners, statistics) is no message of this program's.
    av_log_set_level(AV_LOG_ERROR);
    return std::make_unique<TFfmpegCodec>(info, settings);
}
