#include "platform/vfw/VideoFileWriter.h"

#include <algorithm>
#include <csignal>
#include <cstring>

#include "platform/vfw/AudioEncoder.h"
#include "platform/vfw/AudioSource.h"
#include "platform/vfw/Codec.h"
#include "platform/vfw/CodecRegistry.h"
#include "platform/vfw/FfmpegDeleters.h"
#include "platform/vfw/VfwRecords.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
}

// A video in one of FFmpeg's containers. The samples come in decoding order with their times in
// frames; a drop frame or a skipped position writes nothing, the frames after it keep their times
// by their timestamps. Each packet waits for the next one, so that the last of them can be given
// the duration that ends the video where its last sample (drop frames included) ends.
//
// A soundtrack is coded as the video goes: after each sample, the sound that plays up to that
// sample's end, so that the muxer interleaves the two streams without holding much of either. It
// is cut where the video ends, or ends where the sound does.

namespace {

struct FormatContextDeleter {
    void operator()(AVFormatContext* context) const
    {
        if (context->pb)
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};

// The FFmpeg codec of the stream whose frames the codec of this fourcc makes.
AVCodecID CodecIdOf(std::uint32_t handler)
{
    if (handler == MakeFourcc('D', 'I', 'B', ' '))
        return AV_CODEC_ID_RAWVIDEO;
    const TCodecInfo* codec = FindCodecByFourcc(handler);
    if (!codec || codec->encoder.name.empty())
        return AV_CODEC_ID_NONE;
    const AVCodec* encoder = avcodec_find_encoder_by_name(codec->encoder.name.c_str());
    return encoder ? encoder->id : AV_CODEC_ID_NONE;
}

class TMuxedFileWriter final : public TVideoFileWriter {
public:
    TMuxedFileWriter(std::unique_ptr<AVFormatContext, FormatContextDeleter> context, const TContainerInfo& container)
        : context_(std::move(context)), container_(container), pending_(av_packet_alloc())
    {
    }

    ~TMuxedFileWriter() override { av_packet_free(&pending_); }

    bool SetStreamInfo(const AVISTREAMINFOA& info) override
    {
        if (info.dwRate == 0 || info.dwScale == 0)
            return false;
        frameTime_ = {int(info.dwScale), int(info.dwRate)};
        av_reduce(&frameTime_.num, &frameTime_.den, info.dwScale, info.dwRate, INT32_MAX);
        return true;
    }

    bool SetFormat(std::uint32_t handler, const std::vector<std::uint8_t>& format, bool) override
    {
        BITMAPINFOHEADER header;
        if (headerWritten_ || failed_ || format.size() < sizeof header || frameTime_.den == 0)
            return false;
        std::memcpy(&header, format.data(), sizeof header);
        const AVCodecID id = CodecIdOf(handler);
        if (id == AV_CODEC_ID_NONE || header.biWidth <= 0 || header.biHeight <= 0)
            return false;
        AVStream* stream = avformat_new_stream(context_.get(), nullptr);
        if (!stream)
            return false;
        AVCodecParameters* p = stream->codecpar;
        p->codec_type = AVMEDIA_TYPE_VIDEO;
        p->codec_id = id;
        p->width = header.biWidth;
        p->height = header.biHeight;
        p->bits_per_coded_sample = header.biBitCount;
        if (id == AV_CODEC_ID_RAWVIDEO) {
            // Rows top-down and unpadded, as FFmpeg's raw frames are.
            if (header.biBitCount != 24)
                return false;
            p->format = AV_PIX_FMT_BGR24;
            rawRowBytes_ = std::size_t(header.biWidth) * 3;
            rawStride_ = (rawRowBytes_ + 3) / 4 * 4;
            rawRows_ = std::size_t(header.biHeight);
        } else if (format.size() > sizeof header) {
            const std::size_t extra = format.size() - sizeof header;
            p->extradata = static_cast<std::uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!p->extradata)
                return false;
            std::memcpy(p->extradata, format.data() + sizeof header, extra);
            p->extradata_size = int(extra);
        }
        if (container_.webFrames) {
            p->format = AV_PIX_FMT_YUV420P;
            p->color_range = AVCOL_RANGE_MPEG;
            p->color_primaries = AVCOL_PRI_BT709;
            p->color_trc = AVCOL_TRC_BT709;
            // Motion JPEG's decoders take its frames as BT.601 whatever the stream says, and so
            // they are coded.
            p->color_space = id == AV_CODEC_ID_MJPEG ? AVCOL_SPC_BT470BG : AVCOL_SPC_BT709;
        }
        // Apple's players and Safari take H.265 in MP4 only as hvc1 (the headers in the sample
        // description, where ours are).
        if (id == AV_CODEC_ID_HEVC && container_.kind != TContainer::Mkv)
            p->codec_tag = MKTAG('h', 'v', 'c', '1');
        stream->time_base = frameTime_;
        stream->avg_frame_rate = av_inv_q(frameTime_);
        stream->r_frame_rate = stream->avg_frame_rate;

        AVDictionary* options = nullptr;
        // The index at the front, so that a browser plays the video while it downloads, and the
        // colour tags in the sample description.
        if (container_.kind == TContainer::Mp4 || container_.kind == TContainer::Mov)
            av_dict_set(&options, "movflags", "+faststart+write_colr", 0);
        if (id == AV_CODEC_ID_RAWVIDEO)
            av_dict_set(&options, "allow_raw_vfw", "1", 0);
        if (soundEncoder_ && !AddSoundStream())
            return Fail();
        const int written = avformat_write_header(context_.get(), &options);
        av_dict_free(&options);
        if (written < 0) {
            failed_ = true;
            return false;
        }
        stream_ = stream;
        headerWritten_ = true;
        return true;
    }

    bool HasFormat() const override { return headerWritten_; }

    bool WriteSample(const TVideoSample& sample) override
    {
        if (!headerWritten_ || failed_ || sample.position <= lastPosition_)
            return false;
        lastPosition_ = sample.position;
        end_ = std::max(end_, sample.position + 1);
        if (!sample.data || sample.size == 0)
            return WriteSoundUpTo(end_);
        // A frame lasts until the next one shown; frames in decoding order (B-frames) say nothing
        // of that, and last one frame.
        if (hasPending_ && !WritePending(std::max<std::int64_t>(1, sample.shownAt - pending_->pts)))
            return false;
        if (av_new_packet(pending_, int(rawRows_ ? rawRowBytes_ * rawRows_ : sample.size)) < 0)
            return Fail();
        if (rawRows_)
            CopyRawRows(static_cast<const std::uint8_t*>(sample.data), sample.size);
        else
            std::memcpy(pending_->data, sample.data, sample.size);
        pending_->pts = sample.shownAt;
        pending_->dts = sample.decodedAt;
        pending_->flags = sample.keyFrame ? AV_PKT_FLAG_KEY : 0;
        hasPending_ = true;
        end_ = std::max(end_, sample.shownAt + 1);
        return WriteSoundUpTo(end_);
    }

    bool SetSoundtrack(std::unique_ptr<TAudioSource> source) override
    {
        if (headerWritten_ || !source)
            return false;
        std::string error;
        soundEncoder_ = OpenSoundtrackEncoder(container_.kind, source->Format(), error);
        if (!soundEncoder_)
            return false;
        sound_ = std::move(source);
        return true;
    }

    bool Finish() override
    {
        if (finished_)
            return !failed_;
        finished_ = true;
        if (!headerWritten_)
            return false;
        // The last packet is decoded at the time it is shown and lasts to the end of the video
        // (the drop frames after it included), so that its decoding times reach the end too: MP4's
        // readers take the stream's length from them, and with a reordering codec's early times
        // the last picture was cut short (a browser ended 4 seconds at 3.75). The sound lasts as
        // long; its coder then gives the frames it still holds.
        if (hasPending_) {
            pending_->dts = pending_->pts;
            WritePending(std::max<std::int64_t>(1, end_ - pending_->pts));
        }
        if (soundEncoder_ && WriteSoundUpTo(end_)) {
            std::vector<TAudioPacket> packets;
            if (!soundEncoder_->Finish(packets) || !WriteSoundPackets(packets))
                Fail();
        }
        if (av_write_trailer(context_.get()) < 0)
            failed_ = true;
        if (avio_closep(&context_->pb) < 0)
            failed_ = true;
        return !failed_;
    }

private:
    bool Fail()
    {
        failed_ = true;
        return false;
    }

    // Writes the packet waiting, lasting duration frames.
    bool WritePending(std::int64_t duration)
    {
        if (!hasPending_)
            return !failed_;
        hasPending_ = false;
        pending_->duration = duration;
        pending_->stream_index = stream_->index;
        av_packet_rescale_ts(pending_, frameTime_, stream_->time_base);
        return WritePacket(pending_);
    }

    // Hands the packet to the muxer, which puts the streams' packets in the order of their times.
    bool WritePacket(AVPacket* packet)
    {
        const int written = av_interleaved_write_frame(context_.get(), packet);
        av_packet_unref(packet);
        if (written < 0 || context_->pb->error < 0)
            return Fail();
        return true;
    }

    // The sound's stream, after the video's, described as its coder makes it: the coder's delay
    // in it, so that players drop the priming and the sound starts with the first frame.
    bool AddSoundStream()
    {
        AVStream* stream = avformat_new_stream(context_.get(), nullptr);
        if (!stream || !soundEncoder_->DescribeStream(*stream->codecpar))
            return false;
        stream->time_base = {1, soundEncoder_->SampleRate()};
        soundStream_ = stream;
        // Once the sound has ended, the video's packets wait for none of it for longer than this.
        context_->max_interleave_delta = AV_TIME_BASE;
        // MP4's edit list starts the sound after the coder's delay, at the packets' time 0;
        // Matroska's readers drop the delay from a sound whose packets start at 0.
        if (container_.kind == TContainer::Mkv || container_.kind == TContainer::Webm)
            soundTimeShift_ = soundEncoder_->Delay();
        return true;
    }

    // Codes the sound that plays while the first videoFrames frames are shown, a second of it at
    // most at a time; nothing more once the source has ended.
    bool WriteSoundUpTo(std::int64_t videoFrames)
    {
        if (!sound_ || failed_)
            return !failed_;
        const int rate = sound_->Format().sampleRate;
        const std::int64_t end = av_rescale_q(videoFrames, frameTime_, AVRational{1, rate});
        std::vector<TAudioPacket> packets;
        for (std::int64_t read; (read = sound_->ReadUpTo(end, soundBlock_)) > 0;) {
            packets.clear();
            if (!soundEncoder_->Encode(soundBlock_.data(), read, packets) || !WriteSoundPackets(packets))
                return Fail();
        }
        return true;
    }

    bool WriteSoundPackets(const std::vector<TAudioPacket>& packets)
    {
        const AVRational codedRate{1, soundEncoder_->SampleRate()};
        for (const TAudioPacket& coded : packets) {
            if (!soundPacket_ || av_new_packet(soundPacket_.get(), int(coded.data.size())) < 0)
                return Fail();
            std::memcpy(soundPacket_->data, coded.data.data(), coded.data.size());
            soundPacket_->pts = soundPacket_->dts = coded.pts + soundTimeShift_;
            soundPacket_->duration = coded.duration;
            soundPacket_->flags = AV_PKT_FLAG_KEY;
            soundPacket_->stream_index = soundStream_->index;
            // The padding past the sound's end, for Matroska's discard; MP4 ends the sound by the
            // packets' durations.
            if (coded.padding > 0) {
                std::uint8_t* skip = av_packet_new_side_data(soundPacket_.get(), AV_PKT_DATA_SKIP_SAMPLES, 10);
                if (!skip)
                    return Fail();
                AV_WL32(skip + 4, std::uint32_t(coded.padding));
            }
            av_packet_rescale_ts(soundPacket_.get(), codedRate, soundStream_->time_base);
            if (!WritePacket(soundPacket_.get()))
                return false;
        }
        return true;
    }

    // A full frame's bottom-up rows, padded to 32 bits, into the packet top-down and unpadded.
    void CopyRawRows(const std::uint8_t* rows, std::size_t size)
    {
        for (std::size_t row = 0; row < rawRows_; ++row) {
            const std::size_t from = (rawRows_ - 1 - row) * rawStride_;
            if (from + rawRowBytes_ <= size)
                std::memcpy(pending_->data + row * rawRowBytes_, rows + from, rawRowBytes_);
        }
    }

    std::unique_ptr<AVFormatContext, FormatContextDeleter> context_;
    const TContainerInfo& container_;
    AVStream* stream_ = nullptr;
    AVRational frameTime_{0, 0};  // one frame, the packets' time base
    AVPacket* pending_;
    bool hasPending_ = false;
    bool headerWritten_ = false;
    bool failed_ = false;
    bool finished_ = false;
    std::int64_t lastPosition_ = -1;
    std::int64_t end_ = 0;        // the frame after the last sample
    std::size_t rawRowBytes_ = 0, rawStride_ = 0, rawRows_ = 0;  // rows of a raw stream
    std::unique_ptr<TAudioSource> sound_;
    std::unique_ptr<TAudioEncoder> soundEncoder_;
    AVStream* soundStream_ = nullptr;
    PacketPtr soundPacket_{av_packet_alloc()};
    std::vector<std::int16_t> soundBlock_;  // the samples read last
    std::int64_t soundTimeShift_ = 0;  // added to the coder's packet times, in its samples
};

} // namespace

std::unique_ptr<TVideoFileWriter> CreateMuxedFileWriter(const std::string& path, const TContainerInfo& container)
{
    // A full disk (or a file size limit) fails the write rather than ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* made = nullptr;
    if (avformat_alloc_output_context2(&made, nullptr, container.muxer.c_str(), path.c_str()) < 0 || !made)
        return nullptr;
    std::unique_ptr<AVFormatContext, FormatContextDeleter> context(made);
    if (avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return nullptr;
    return std::make_unique<TMuxedFileWriter>(std::move(context), container);
}
