#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A soundtrack read from any file FFmpeg reads (WAV, FLAC, MP3, Ogg, M4A): its best audio stream,
// decoded and handed out as interleaved signed 16-bit PCM in blocks, whatever the container or
// codec. Video writers take the blocks as they come, so the AVI writer stores them as they are and
// a coder of blocks can turn them into a compressed stream.

struct TAudioFormat {
    int sampleRate = 0;  // sample frames per second
    int channels = 0;    // 1 or 2, interleaved
    int BlockAlign() const { return channels * 2; }
};

class TAudioSource {
public:
    // The file's best audio stream, ready to be read; nullptr and the reason, naming the file,
    // when there is no such file, it cannot be read, or it holds no audio stream.
    static std::unique_ptr<TAudioSource> Open(const std::string& path, std::string& error);
    ~TAudioSource();
    TAudioSource(const TAudioSource&) = delete;
    TAudioSource& operator=(const TAudioSource&) = delete;

    // The source's own rate when it is a common one (else 48000) and its channels (above two mixed
    // down to stereo).
    const TAudioFormat& Format() const { return format_; }

    // Appends up to maxFrames sample frames to block; answers how many it appended, 0 once the
    // sound has ended. A packet that does not decode is passed over, as players do.
    std::int64_t Read(std::int64_t maxFrames, std::vector<std::int16_t>& block);

    // Replaces block with the sound from where reading stands up to sample frame end, a second of
    // it at most, as the writers interleave it with the frames; 0 once end is reached or the sound
    // has ended (a soundtrack shorter than the video: the rest plays silent).
    std::int64_t ReadUpTo(std::int64_t end, std::vector<std::int16_t>& block);

    // Sample frames handed out so far.
    std::int64_t FramesRead() const { return framesRead_; }

private:
    struct TDecoder;
    explicit TAudioSource(std::unique_ptr<TDecoder> decoder, TAudioFormat format);
    bool DecodeMore();

    std::unique_ptr<TDecoder> decoder_;
    TAudioFormat format_;
    std::vector<std::int16_t> pending_;  // decoded samples not handed out yet
    std::size_t pendingAt_ = 0;
    std::int64_t framesRead_ = 0;
    bool ended_ = false;
};
