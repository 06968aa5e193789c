#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vfw/AviOutput.h"

struct AVISTREAMINFOA;

// Writes a RIFF AVI file with one video stream: the AVI 1.0 layout with its idx1 index, extended by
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

    // nullptr when the file cannot be created; an existing file is emptied.
    static std::unique_ptr<TAviWriter> Create(const std::string& path);
    ~TAviWriter();

    // The stream's timing and frame size; false when the rate or scale is 0.
    bool SetStreamInfo(const AVISTREAMINFOA& info);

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

private:
    struct IndexEntry {
        std::uint64_t offset;  // of the chunk header, from the start of the file
        std::uint32_t size;    // of the data; 0 for a skipped position
        bool keyFrame;
    };
    struct SuperIndexEntry {
        std::uint64_t offset;
        std::uint32_t size;
        std::uint32_t duration;
    };

    explicit TAviWriter(TAviOutput output) : out_(std::move(output)) {}
    bool AppendChunk(const void* data, std::uint32_t size, bool keyFrame);
    void StartSegment();
    bool CloseFileChunk(std::uint64_t sizeAt);
    bool EndSegment();
    bool WriteStandardIndex();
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

    // Where the headers take the values known only at the end.
    std::uint64_t avihFramesAt_ = 0, avihBufferAt_ = 0, avihMaxBytesAt_ = 0;
    std::uint64_t strhLengthAt_ = 0, strhBufferAt_ = 0;
    std::uint64_t superIndexAt_ = 0, dmlhFramesAt_ = 0;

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
};
