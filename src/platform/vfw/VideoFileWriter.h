#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vfw/Containers.h"

struct AVISTREAMINFOA;
class TAudioSource;

// One sample for the file: its position in the stream (where AVI puts its chunk), and the times a
// container with timestamps gives it, in frames: shown at, decoded at. Without data it is a drop
// frame: the frame before is shown on.
struct TVideoSample {
    std::int64_t position = 0;
    std::int64_t shownAt = 0;
    std::int64_t decodedAt = 0;
    const void* data = nullptr;
    std::size_t size = 0;
    bool keyFrame = true;
};

// The file a video stream is written into, whatever its container: the AVI file services drive
// our AVI writer and FFmpeg's muxers through it alike.
class TVideoFileWriter {
public:
    virtual ~TVideoFileWriter() = default;
    // The stream's timing and frame size; false when the rate or scale is 0.
    virtual bool SetStreamInfo(const AVISTREAMINFOA& info) = 0;
    // The stream's format block (BITMAPINFOHEADER and colour table or codec extradata) and the
    // codec's fourcc; once, before the first sample.
    virtual bool SetFormat(std::uint32_t handler, const std::vector<std::uint8_t>& format, bool compressed) = 0;
    virtual bool HasFormat() const = 0;
    // Fails for a position already written, and after any write error.
    virtual bool WriteSample(const TVideoSample& sample) = 0;
    // Interleaves the source's sound with the frames; false for a container that takes none.
    virtual bool SetSoundtrack(std::unique_ptr<TAudioSource> source) = 0;
    // Completes the file; true when everything was written. Later calls do nothing.
    virtual bool Finish() = 0;
};

// nullptr when the file cannot be created; an existing file is emptied.
std::unique_ptr<TVideoFileWriter> CreateVideoFileWriter(const std::string& path, TContainer container);
// A file of FFmpeg's muxer for the container (not AVI).
std::unique_ptr<TVideoFileWriter> CreateMuxedFileWriter(const std::string& path, const TContainerInfo& container);
