#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vfw/AudioSource.h"
#include "platform/vfw/Containers.h"

struct AVCodecParameters;

// Codes the 16-bit blocks of a soundtrack with one of FFmpeg's audio encoders ("aac", "libopus")
// into packets for a container's muxer. The encoder takes its own sample format and, where it
// does not take the source's rate (Opus runs at 48000), its own rate; the blocks are converted
// on the way in.

struct TAudioPacket {
    std::vector<std::uint8_t> data;
    std::int64_t pts = 0;       // in sample frames of the coded rate, from the soundtrack's start
    std::int64_t duration = 0;  // the same, of the sound it carries
    // Samples the packet decodes to beyond the sound's end (the last frame's padding), to be
    // dropped by the player.
    std::int64_t padding = 0;
};

class TAudioEncoder {
public:
    // nullptr and the reason when the encoder is not installed or does not take the format.
    static std::unique_ptr<TAudioEncoder> Open(const std::string& encoderName, const TAudioFormat& input,
                                               std::string& error);
    ~TAudioEncoder();
    TAudioEncoder(const TAudioEncoder&) = delete;
    TAudioEncoder& operator=(const TAudioEncoder&) = delete;

    // The coded stream's rate and channels, and the codec's setup block that containers store
    // (AudioSpecificConfig of AAC, OpusHead of Opus).
    int SampleRate() const;
    int Channels() const;
    const std::vector<std::uint8_t>& Extradata() const { return extradata_; }
    // Sample frames the decoder drops at the start (the encoder's delay).
    int Delay() const;
    // The coded stream as a container's stream describes it (codec, rate, channels, setup block,
    // delay); false when there is no memory for it.
    bool DescribeStream(AVCodecParameters& parameters) const;

    // Takes frames interleaved sample frames and appends the packets they complete; false when
    // the encoder fails.
    bool Encode(const std::int16_t* samples, std::int64_t frames, std::vector<TAudioPacket>& packets);
    // Codes what is still held, the last partial frame padded; no more blocks afterwards.
    bool Finish(std::vector<TAudioPacket>& packets);

private:
    struct TCoder;
    explicit TAudioEncoder(std::unique_ptr<TCoder> coder);
    bool Convert(const std::uint8_t* const* input, int part);
    bool CodeFrames(bool last, std::vector<TAudioPacket>& packets);
    bool Receive(std::vector<TAudioPacket>& packets);

    std::unique_ptr<TCoder> coder_;
    std::vector<std::uint8_t> extradata_;
};

// The encoder of a container's soundtrack (AAC in MP4 and MOV, Opus in MKV and WebM; AVI stores
// its sound as it is read), opened for the sound's format; nullptr and the reason, naming the
// encoder, when it cannot be.
std::unique_ptr<TAudioEncoder> OpenSoundtrackEncoder(TContainer container, const TAudioFormat& input, std::string& error);
