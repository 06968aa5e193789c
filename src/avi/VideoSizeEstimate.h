#pragma once
#include "platform/vfw/AudioSource.h"
#include "platform/vfw/CodecRegistry.h"
#include "project/ProjectFile.h"

#include <cstdint>
#include <optional>
#include <string>

// What a run's AVI file will take on disk, known before the run for the codecs whose frames the
// frame format sizes: the file's size for full frames, its most for run-length frames. The
// windows and framotix-cli say it, and ask or refuse when the destination's disk lacks the room.

struct TVideoSizeEstimate {
    enum class TKind { Unknown, About, UpTo };
    TKind kind = TKind::Unknown;
    std::uint64_t bytes = 0;
    std::int64_t frames = 0;
    std::optional<std::uint64_t> freeBytes;  // on the destination's file system, when known

    // The video may need more than the free space.
    bool ShortOfSpace() const { return kind != TKind::Unknown && freeBytes && bytes > *freeBytes; }
};

// The codec that the run's codec choice offers first for the header's frames: the stored one
// when it takes them, else the first that does; nullptr when none does (no frame size yet).
const TCodecInfo* ExpectedCodec(const ProjectHeader& header);

// The video of the frames (of which the coded ones have pixels, the other repeat the frame before)
// of the header's size and depth coded by codec, written to the file destination (the older file
// there stays until the video takes its place, so the whole video needs room beside it), with
// the PCM of a soundtrack of that format for the video's length in an AVI file.
TVideoSizeEstimate EstimateVideoSize(const ProjectHeader& header, TVideoFrameCount frames, const TCodecInfo* codec,
                                     const std::string& destination,
                                     const std::optional<TAudioFormat>& sound = std::nullopt);

// The format of the soundtrack the file would give a run; nothing when it gives none.
std::optional<TAudioFormat> SoundtrackFormat(const std::string& audioFileName);

// "About 1.4 GB for 240 frames", "Up to 2.1 MB for 3 frames" or "240 frames; the codec decides
// the size", followed by "; more than the 812.3 MB free there" when short of space.
std::string VideoSizeEstimateText(const TVideoSizeEstimate& estimate);

// Bytes in units of 1000 with one decimal: "812 B", "1.4 KB", "23.0 MB", "1.4 GB".
std::string ByteSizeText(std::uint64_t bytes);

// The bytes an unprivileged user may still write on the file system of the folder; nothing when
// the folder cannot be asked. Tests set FRAMOTIX_FREE_SPACE (a number of bytes) to stand for a
// disk of that much room.
std::optional<std::uint64_t> FreeSpace(const std::string& folder);
