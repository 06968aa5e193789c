#include "platform/vfw/AudioSource.h"

#include "platform/gdi/FfmpegFrame.h"
#include "platform/vfw/FfmpegDeleters.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

// Rates every player and every audio coder takes; anything else is resampled to the first.
constexpr std::array<int, 9> CommonRates{48000, 44100, 32000, 22050, 16000, 11025, 8000, 88200, 96000};

int TargetRate(int sourceRate)
{
    return std::find(CommonRates.begin(), CommonRates.end(), sourceRate) != CommonRates.end() ? sourceRate
                                                                                               : CommonRates.front();
}

std::string ErrorText(int error)
{
    if (error == AVERROR(ENOENT))
        return "there is no such file";
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

} // namespace

struct TAudioSource::TDecoder {
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> codec;
    std::unique_ptr<SwrContext, ResamplerDeleter> resampler;
    PacketPtr packet{av_packet_alloc()};
    FramePtr frame{av_frame_alloc()};
    int stream = -1;
    // What the resampler was set up to take; a frame of another kind (a chained stream that
    // changes its rate or layout) is passed over rather than read as something it is not.
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
    int sampleRate = 0, channels = 0;
    bool inputEnded = false;    // the demuxer has no more packets; the decoder was told so
    bool decoderEnded = false;  // the decoder has given its last frame
};

std::unique_ptr<TAudioSource> TAudioSource::Open(const std::string& path, std::string& error)
{
    const auto fail = [&](const std::string& reason) {
        error = "Can't read the audio file " + path + ": " + reason + ".";
        return nullptr;
    };
    // FFmpeg's own chatter (a decoder's notes on timestamps) is no message of this program's.
    av_log_set_level(AV_LOG_ERROR);
    auto decoder = std::make_unique<TDecoder>();
    if (!decoder->packet || !decoder->frame)
        return fail("out of memory");
    // A pipe or a device would keep the run (and the window that asks for the size) waiting
    // for sound that may never come.
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return fail(errno == ENOENT ? "there is no such file" : std::strerror(errno));
    if (S_ISDIR(status.st_mode))
        return fail("it is a folder");
    if (!S_ISREG(status.st_mode))
        return fail("it is not a regular file");
    // The name is a file's, whatever it looks like: FFmpeg would take "http:...", "pipe:..." or
    // "concat:..." for its own protocols.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* opened = nullptr;
    const int failedToOpen = avformat_open_input(&opened, ("file:" + path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (failedToOpen < 0)
        return fail(ErrorText(failedToOpen));
    decoder->format.reset(opened);
    if (const int failed = avformat_find_stream_info(opened, nullptr); failed < 0)
        return fail(ErrorText(failed));
    const AVCodec* codec = nullptr;
    decoder->stream = av_find_best_stream(opened, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (decoder->stream == AVERROR_STREAM_NOT_FOUND)
        return fail("it holds no audio stream");
    if (decoder->stream < 0 || !codec)
        return fail("no decoder for its audio stream is installed");
    // Only the soundtrack's packets are read at all.
    for (unsigned i = 0; i < opened->nb_streams; ++i)
        opened->streams[i]->discard = int(i) == decoder->stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    decoder->codec.reset(avcodec_alloc_context3(codec));
    AVCodecContext* context = decoder->codec.get();
    if (!context || avcodec_parameters_to_context(context, opened->streams[decoder->stream]->codecpar) < 0)
        return fail("out of memory");
    if (const int failed = avcodec_open2(context, codec, nullptr); failed < 0)
        return fail(ErrorText(failed));
    if (context->sample_rate <= 0 || context->ch_layout.nb_channels <= 0)
        return fail("its audio stream has no sample rate or no channels");

    // A layout known only by its channel count gets the usual one, so that a mix down can be made.
    AVChannelLayout input{};
    if (context->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&input, context->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&input, &context->ch_layout) < 0)
        return fail("out of memory");
    const TAudioFormat format{TargetRate(context->sample_rate), context->ch_layout.nb_channels == 1 ? 1 : 2};
    AVChannelLayout output{};
    av_channel_layout_default(&output, format.channels);
    SwrContext* resampler = nullptr;
    const int made = swr_alloc_set_opts2(&resampler, &output, AV_SAMPLE_FMT_S16, format.sampleRate, &input,
                                         context->sample_fmt, context->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&input);
    av_channel_layout_uninit(&output);
    decoder->resampler.reset(resampler);
    if (made < 0 || swr_init(resampler) < 0)
        return fail("its samples cannot be converted");
    decoder->sampleFormat = context->sample_fmt;
    decoder->sampleRate = context->sample_rate;
    decoder->channels = context->ch_layout.nb_channels;
    return std::unique_ptr<TAudioSource>(new TAudioSource(std::move(decoder), format));
}

TAudioSource::TAudioSource(std::unique_ptr<TDecoder> decoder, TAudioFormat format)
    : decoder_(std::move(decoder)), format_(format)
{
}

TAudioSource::~TAudioSource() = default;

// Decodes the next frame of the stream into pending_, or at the end what the resampler still
// holds; false when nothing more comes.
bool TAudioSource::DecodeMore()
{
    TDecoder& d = *decoder_;
    SwrContext* resampler = d.resampler.get();
    const int channels = format_.channels;
    while (!d.decoderEnded) {
        const int received = avcodec_receive_frame(d.codec.get(), d.frame.get());
        if (received == 0) {
            AVFrame* frame = d.frame.get();
            if (frame->format != d.sampleFormat || frame->sample_rate != d.sampleRate || frame->ch_layout.nb_channels != d.channels) {
                av_frame_unref(frame);
                continue;
            }
            const int room = swr_get_out_samples(resampler, frame->nb_samples);
            if (room < 0)
                return false;
            pending_.resize(std::size_t(room) * std::size_t(channels));
            auto* out = reinterpret_cast<std::uint8_t*>(pending_.data());
            const int converted = swr_convert(resampler, &out, room, const_cast<const std::uint8_t**>(frame->extended_data),
                                              frame->nb_samples);
            av_frame_unref(frame);
            if (converted < 0)
                return false;
            pending_.resize(std::size_t(converted) * std::size_t(channels));
            pendingAt_ = 0;
            if (converted > 0)
                return true;
            continue;
        }
        if (received == AVERROR_EOF) {
            d.decoderEnded = true;
            break;
        }
        if (received != AVERROR(EAGAIN))
            return false;
        if (d.inputEnded)
            return false;  // a decoder told of the end must end; never wait on it again
        // The decoder wants the next packet of the soundtrack.
        const int read = av_read_frame(d.format.get(), d.packet.get());
        if (read < 0) {
            d.inputEnded = true;
            avcodec_send_packet(d.codec.get(), nullptr);
            continue;
        }
        if (d.packet->stream_index == d.stream)
            avcodec_send_packet(d.codec.get(), d.packet.get());  // a damaged packet is left out
        av_packet_unref(d.packet.get());
    }
    // The samples the resampler keeps back for its filter.
    const int room = swr_get_out_samples(resampler, 0);
    if (room <= 0)
        return false;
    pending_.resize(std::size_t(room) * std::size_t(channels));
    auto* out = reinterpret_cast<std::uint8_t*>(pending_.data());
    const int converted = swr_convert(resampler, &out, room, nullptr, 0);
    pending_.resize(std::size_t(std::max(converted, 0)) * std::size_t(channels));
    pendingAt_ = 0;
    return converted > 0;
}

std::int64_t TAudioSource::Read(std::int64_t maxFrames, std::vector<std::int16_t>& block)
{
    const std::size_t channels = std::size_t(format_.channels);
    std::int64_t appended = 0;
    while (appended < maxFrames && !ended_) {
        if (pendingAt_ >= pending_.size() && !DecodeMore()) {
            ended_ = true;
            break;
        }
        const std::int64_t available = std::int64_t((pending_.size() - pendingAt_) / channels);
        const std::int64_t taken = std::min(available, maxFrames - appended);
        const auto from = pending_.begin() + std::ptrdiff_t(pendingAt_);
        block.insert(block.end(), from, from + std::ptrdiff_t(std::size_t(taken) * channels));
        pendingAt_ += std::size_t(taken) * channels;
        appended += taken;
    }
    framesRead_ += appended;
    return appended;
}

std::int64_t TAudioSource::ReadUpTo(std::int64_t end, std::vector<std::int16_t>& block)
{
    block.clear();
    if (framesRead_ >= end)
        return 0;
    return Read(std::min<std::int64_t>(end - framesRead_, format_.sampleRate), block);
}
