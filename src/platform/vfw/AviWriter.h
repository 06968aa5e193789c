#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vfw/AudioSource.h"
#include "platform/vfw/AviOutput.h"

struct AVISTREAMINFOA;

// Where the file's headers take the values known only at the end.
struct TAviHeaderPlaces {
    std::uint64_t avihFramesAt = 0, avihBufferAt = 0, avihMaxBytesAt = 0;
    std::uint64_t strhLengthAt = 0, strhBufferAt = 0;
    std::uint64_t superIndexAt = 0, dmlhFramesAt = 0;
    std::uint64_t soundLengthAt = 0, soundBufferAt = 0, soundSuperIndexAt = 0;  // with a soundtrack
};

// Writes a RIFF AVI file with one video stream, and a soundtrack beside it when one is given: the AVI 1.0 layout with its idx1 index, extended by
// OpenDML (super index, standard indexes, AVIX continuation segments, total frame count) so that
// files beyond the first RIFF segment still play and seek. Headers and indexes are completed by
// Finish, which also runs after a failed write so that the frames before it stay playable.

// Largest size of one RIFF segment before the file continues in an AVIX segment.
std::uint64_t AviRiffSizeLimit();
// Sets the limit (tests lower it to reach the continuation with small files); returns the old one.
std::uint64_t SetAviRiffSizeLimit(std::uint64_t bytes);

class TAviWriter {
public:
    // The size of the finished file of frames frames of frameSize bytes each, with a format block
    // (strf) of formatSize bytes: the headers, the chunks, the indexes and the OpenDML segments;
    // and emptyFrames empty chunks among them (repeats of the frame before), at their most.
    static std::uint64_t FileSize(std::size_t formatSize, std::uint64_t frameSize, std::int64_t frames,
                                  std::int64_t emptyFrames = 0);
    // What a soundtrack of this format adds to the file of a video of frames frames at rate/scale
    // frames a second, at its most: its stream header, the PCM of the video's length in a chunk a
    // frame at the most, and their entries in both indexes.
    static std::uint64_t SoundtrackSize(const TAudioFormat& sound, std::int64_t frames, std::uint32_t rate,
                                        std::uint32_t scale);

    // nullptr when the file cannot be created; an existing file is emptied.
    static std::unique_ptr<TAviWriter> Create(const std::string& path);
    ~TAviWriter();

    // The stream's timing and frame size; false when the rate or scale is 0.
    bool SetStreamInfo(const AVISTREAMINFOA& info);

    // Adds a second stream of 16-bit PCM read from the source: after each video frame the sound up
    // to that frame's end goes into "01wb" chunks, so the two streams lie side by side in time as
    // players read them; the sound is cut where the video ends. Before SetFormat only.
    bool SetSoundtrack(std::unique_ptr<TAudioSource> source);

    // Writes the headers. format is the strf block (BITMAPINFOHEADER plus colour table or codec
    // extradata); handler goes to strh.fccHandler; compressed frames go to "00dc" chunks, others to
    // "00db". Once only, before the first frame.
    bool SetFormat(std::uint32_t handler, const std::vector<std::uint8_t>& format, bool compressed);
    bool HasFormat() const { return headerWritten_; }

    // Writes the frame at the position; positions skipped before it become empty chunks. Fails for
    // a position already written, and after any write error.
    bool WriteFrame(std::int64_t position, const void* data, std::size_t size, bool keyFrame);

    // Completes the file; true when everything was written. Later calls do nothing.
    bool Finish();

    // One entry of a super index: where a standard index lies and how long its chunks play.
    struct SuperIndexEntry {
        std::uint64_t offset;
        std::uint32_t size;
        std::uint32_t duration;
    };

private:
    struct IndexEntry {
        std::uint64_t offset;  // of the chunk header, from the start of the file
        std::uint32_t size;    // of the data; 0 for a skipped position
        bool keyFrame;
        bool sound = false;    // a chunk of the soundtrack, else of the video
    };
    explicit TAviWriter(TAviOutput output) : out_(std::move(output)) {}
    bool AppendChunk(const void* data, std::uint32_t size, bool keyFrame);
    void StartSegment();
    bool CloseFileChunk(std::uint64_t sizeAt);
    bool EndSegment();
    bool NewSegmentFor(std::uint64_t addedBytes, std::uint64_t addedEntries);
    bool WriteSoundUpTo(std::int64_t videoFrames);
    bool WriteStandardIndex(bool sound);
    bool WriteLegacyIndex();
    bool PatchHeaders();

    TAviOutput out_;
    std::uint32_t rate_ = 0, scale_ = 0;
    std::uint32_t width_ = 0, height_ = 0;
    std::uint32_t suggestedBufferSize_ = 0;
    std::uint32_t chunkId_ = 0;
    bool headerWritten_ = false;
    bool failed_ = false;
    bool finished_ = false;

    TAviHeaderPlaces places_;

    // The current segment: where its RIFF and movi lists start and where their sizes go.
    std::uint64_t riffAt_ = 0, riffSizeAt_ = 0;
    std::uint64_t moviAt_ = 0, moviSizeAt_ = 0;
    int segment_ = 0;
    std::vector<IndexEntry> segmentIndex_;
    std::vector<IndexEntry> firstSegmentIndex_;
    std::vector<SuperIndexEntry> superIndex_;

    std::int64_t frames_ = 0;            // positions written, empty ones included
    std::int64_t firstSegmentFrames_ = 0;
    std::uint32_t largestChunk_ = 0;

    // The soundtrack, if any.
    std::unique_ptr<TAudioSource> sound_;
    TAudioFormat soundFormat_;
    std::int64_t soundFrames_ = 0;  // sample frames written
    std::uint32_t largestSoundChunk_ = 0;
    std::vector<SuperIndexEntry> soundSuperIndex_;
    std::vector<std::int16_t> soundBlock_;
};
