/*
 * Turns interleaved 16-bit sound into coded packets with an FFmpeg encoder. Samples pass through a
 * resampler into the encoder's own rate and sample format, wait in a queue until a whole coded
 * frame is there, and come out as packets appended to the caller's vector. Opening builds this
 * whole chain or gives null and an error text. Blocks can then be encoded one after another, until
 * a single finishing call drains the resampler, the queue and the encoder in that order; after it
 * no more sound is accepted.
 */
#include "platform/vfw/AudioEncoder.h"

#include "platform/gdi/FfmpegFrame.h"
#include "platform/vfw/FfmpegDeleters.h"

#include <algorithm>
#include <cerrno>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {

struct FifoCloser {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

// The source's rate where the encoder takes it, else 48000 where it takes that, else its first.
int CodedRate(const AVCodec& codec, int sourceRate)
{
    // The list ends with a 0, and a null list means the encoder names no limits. With 48000 and
    // 24000 listed, a source at 44100 is coded at 48000.
    const int* rates = codec.supported_samplerates;
    if (!rates)
        return sourceRate;
    int first = rates[0], has48000 = 0;
    for (; *rates != 0; ++rates) {
        if (*rates == sourceRate)
            return sourceRate;
        has48000 |= *rates == 48000;
    }
    return has48000 ? 48000 : first;
}

// Samples of a block, in the encoder's own layout, converted by the resampler.
class TConverted {
public:
    TConverted(int channels, int frames, AVSampleFormat format)
    {
        // At least one frame is asked for, since FFmpeg refuses to allocate none and a resampler
        // with nothing to give would look like a failure. Null planes tell the caller that the
        // allocation failed.
        if (av_samples_alloc_array_and_samples(&planes_, nullptr, channels, std::max(frames, 1), format, 0) < 0)
            planes_ = nullptr;
    }
    ~TConverted()
    {
        // All planes share one block that starts at the first plane; the array of pointers is an
        // allocation of its own and goes second.
        if (planes_)
            av_freep(&planes_[0]);
        av_freep(&planes_);
    }
    TConverted(const TConverted&) = delete;
    TConverted& operator=(const TConverted&) = delete;
    std::uint8_t** Planes() const { return planes_; }

private:
    std::uint8_t** planes_ = nullptr;
};

constexpr int VariableFrameSize = 1024;  // frames given at once to an encoder of any frame size

} // namespace

struct TAudioEncoder::TCoder {
    std::unique_ptr<AVCodecContext, CodecContextDeleter> codec;
    std::unique_ptr<SwrContext, ResamplerDeleter> resampler;
    std::unique_ptr<AVAudioFifo, FifoCloser> fifo;
    PacketPtr packet{av_packet_alloc()};
    int frameSize = 0;
    int inputChannels = 0;
    // Counted in samples at the coded rate, which is what the codec's time base of 1/sample_rate
    // makes of it.
    std::int64_t nextPts = 0;
    bool finished = false;
};

std::unique_ptr<TAudioEncoder> TAudioEncoder::Open(const std::string& encoderName, const TAudioFormat& input,
                                                   std::string& error)
{
    const auto fail = [&](const std::string& reason) {
        error = "The audio encoder " + encoderName + " " + reason + ".";
        return nullptr;
    };
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName.c_str());
    if (!codec || codec->type != AVMEDIA_TYPE_AUDIO)
        return fail("is not installed");
    if (input.sampleRate <= 0 || input.channels <= 0)
        return fail("takes no sound without a rate or channels");
    auto coder = std::make_unique<TCoder>();
    coder->codec.reset(avcodec_alloc_context3(codec));
    AVCodecContext* context = coder->codec.get();
    if (!context || !coder->packet)
        return fail("has no memory");
    context->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    context->sample_rate = CodedRate(*codec, input.sampleRate);
    av_channel_layout_default(&context->ch_layout, input.channels);
    // 64 kbit/s for each channel, so stereo gets 128000.
    context->bit_rate = 64000 * input.channels;
    context->time_base = AVRational{1, context->sample_rate};
    // Containers keep the codec's setup once, in their headers, rather than in every packet.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(context, codec, nullptr) < 0)
        return fail("does not take " + std::to_string(input.channels) + " channels at " + std::to_string(input.sampleRate));
    // A frame size of 0 means that the encoder takes frames of any length.
    coder->frameSize = context->frame_size > 0 ? context->frame_size : VariableFrameSize;
    coder->inputChannels = input.channels;

    AVChannelLayout layout{};
    av_channel_layout_default(&layout, input.channels);
    SwrContext* resampler = nullptr;
    const int made = swr_alloc_set_opts2(&resampler, &context->ch_layout, context->sample_fmt, context->sample_rate, &layout,
                                         AV_SAMPLE_FMT_S16, input.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    // Ownership is taken before the check, so the failure path frees the resampler too.
    coder->resampler.reset(resampler);
    if (made < 0 || swr_init(resampler) < 0)
        return fail("cannot be given the sound's samples");
    // The size is only a starting one: writing to the queue enlarges it when needed.
    coder->fifo.reset(av_audio_fifo_alloc(context->sample_fmt, context->ch_layout.nb_channels, coder->frameSize));
    if (!coder->fifo)
        return fail("has no memory");
    return std::unique_ptr<TAudioEncoder>(new TAudioEncoder(std::move(coder)));
}

TAudioEncoder::TAudioEncoder(std::unique_ptr<TCoder> coder) : coder_(std::move(coder))
{
    // The setup bytes exist only once the codec is open with the global header flag, so the coder
    // must come here already opened.
    const AVCodecContext& context = *coder_->codec;
    if (context.extradata && context.extradata_size > 0)
        extradata_.assign(context.extradata, context.extradata + context.extradata_size);
}

TAudioEncoder::~TAudioEncoder() = default;

int TAudioEncoder::SampleRate() const { return coder_->codec->sample_rate; }
int TAudioEncoder::Channels() const { return coder_->codec->ch_layout.nb_channels; }
// Samples the encoder puts before the sound itself, counted at the coded rate.
int TAudioEncoder::Delay() const { return coder_->codec->initial_padding; }

bool TAudioEncoder::DescribeStream(AVCodecParameters& parameters) const
{
    return avcodec_parameters_from_context(&parameters, coder_->codec.get()) >= 0;
}

bool TAudioEncoder::Encode(const std::int16_t* samples, std::int64_t frames, std::vector<TAudioPacket>& packets)
{
    TCoder& c = *coder_;
    // An empty block may come with a null pointer; it converts nothing and succeeds.
    if (c.finished || frames < 0 || (frames > 0 && !samples))
        return false;
    // Long blocks are converted a part at a time, so the converted samples stay small.
    constexpr std::int64_t Part = 1 << 16;
    // A block of 150000 frames goes through as 65536, 65536 and 18928.
    for (std::int64_t done = 0; done < frames; done += Part) {
        const int part = int(std::min(frames - done, Part));
        // The samples are interleaved, so a frame offset is multiplied by the input's channels,
        // not by those of the coded layout.
        const auto* input = reinterpret_cast<const std::uint8_t*>(samples + done * c.inputChannels);
        if (!Convert(&input, part))
            return false;
    }
    // What does not fill a coded frame stays queued and is joined by the next block.
    return CodeFrames(false, packets);
}

// Converts part frames of input (none: what the resampler still holds) into the queue of
// samples that wait for a whole coded frame.
bool TAudioEncoder::Convert(const std::uint8_t* const* input, int part)
{
    TCoder& c = *coder_;
    // An upper bound that counts what the resampler still holds as well; the conversion may yield
    // fewer frames, and only those are queued.
    const int room = swr_get_out_samples(c.resampler.get(), part);
    if (room < 0)
        return false;
    TConverted converted(Channels(), room, c.codec->sample_fmt);
    if (!converted.Planes())
        return false;
    const int got = swr_convert(c.resampler.get(), converted.Planes(), room, const_cast<const std::uint8_t**>(input), part);
    return got >= 0 && av_audio_fifo_write(c.fifo.get(), reinterpret_cast<void**>(converted.Planes()), got) >= got;
}

bool TAudioEncoder::Finish(std::vector<TAudioPacket>& packets)
{
    TCoder& c = *coder_;
    if (c.finished)
        return false;
    // Set before the work, so a failed finish cannot be tried again on a half-drained chain.
    c.finished = true;
    // Packets the caller already had in the vector keep their padding; only those added from here
    // on are given one.
    const std::size_t first = packets.size();
    // The order matters: the resampler's rest must reach the queue before the last partial frame
    // is coded, and the null frame, which tells the encoder that no more follows, must come after
    // every real one.
    if (!Convert(nullptr, 0) || !CodeFrames(true, packets) || avcodec_send_frame(c.codec.get(), nullptr) < 0 ||
        !Receive(packets))
        return false;
    // The encoders end the last packets' durations with the sound; the coded frames go on with
    // padding.
    const int codedFrame = c.codec->frame_size;
    // With coded frames of 1024 samples, a last packet lasting 600 gets a padding of 424 and a
    // full one gets 0. An encoder without a fixed frame size gets 0 throughout.
    for (std::size_t i = first; i < packets.size(); ++i)
        packets[i].padding = codedFrame > 0 ? std::max<std::int64_t>(codedFrame - packets[i].duration, 0) : 0;
    return true;
}

// Hands the encoder every whole frame waiting; with last, also the partial one left, padded with
// silence where the encoder takes only whole frames.
bool TAudioEncoder::CodeFrames(bool last, std::vector<TAudioPacket>& packets)
{
    TCoder& c = *coder_;
    AVCodecContext* context = c.codec.get();
    const bool smallLast = (context->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    while (av_audio_fifo_size(c.fifo.get()) >= c.frameSize || (last && av_audio_fifo_size(c.fifo.get()) > 0)) {
        const int available = std::min(av_audio_fifo_size(c.fifo.get()), c.frameSize);
        FramePtr frame(av_frame_alloc());
        if (!frame)
            return false;
        // With 300 samples left of a 1024-sample frame, the encoder is given 300 if it accepts a
        // short last frame, else 1024 of which 724 are silence.
        frame->nb_samples = available < c.frameSize && !smallLast ? c.frameSize : available;
        frame->format = context->sample_fmt;
        frame->sample_rate = context->sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
            return false;
        // Silence goes in first because the read below overwrites only the available samples,
        // leaving the rest of a padded frame silent.
        av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, Channels(), context->sample_fmt);
        if (av_audio_fifo_read(c.fifo.get(), reinterpret_cast<void**>(frame->extended_data), available) < available)
            return false;
        frame->pts = c.nextPts;
        // Advances by real samples, without the padding: full frames of 1024 are stamped 0, 1024,
        // 2048 and so on.
        c.nextPts += available;
        // Packets are taken after each frame, because an encoder whose output is left waiting may
        // refuse the next one.
        if (avcodec_send_frame(context, frame.get()) < 0 || !Receive(packets))
            return false;
    }
    return true;
}

// Takes the packets the encoder has ready.
bool TAudioEncoder::Receive(std::vector<TAudioPacket>& packets)
{
    TCoder& c = *coder_;
    for (;;) {
        const int received = avcodec_receive_packet(c.codec.get(), c.packet.get());
        // EAGAIN means the encoder wants more input first, and end of file that it is fully
        // drained; both are normal ends here.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
            return false;
        const AVPacket& packet = *c.packet;
        // The bytes are copied out, since the one packet is emptied and reused for the next round.
        packets.push_back({std::vector<std::uint8_t>(packet.data, packet.data + packet.size), packet.pts, packet.duration});
        av_packet_unref(c.packet.get());
    }
}

namespace {

// An empty name stands for a container whose sound is not coded, which the opening function below
// turns into an error text instead of looking for an encoder.
std::string SoundtrackEncoderName(TContainer container)
{
    switch (container) {
    case TContainer::Avi: return {};
    case TContainer::Mp4:
    case TContainer::Mov: return "aac";
    case TContainer::Mkv:
    case TContainer::Webm: return "libopus";
    }
    return {};
}

} // namespace

std::unique_ptr<TAudioEncoder> OpenSoundtrackEncoder(TContainer container, const TAudioFormat& input, std::string& error)
{
    const std::string name = SoundtrackEncoderName(container);
    if (name.empty()) {
        error = ContainerInfo(container).name + " videos store their sound uncoded.";
        return nullptr;
    }
    return TAudioEncoder::Open(name, input, error);
}
