/*
 * Predicts how much disk a video will take and sets it against the room at its destination.
 * ExpectedCodec finds the codec from the header, EstimateVideoSize turns that codec, the frame
 * counts and an optional sound format into bytes and free space, and VideoSizeEstimateText words
 * the outcome. Sizes are worked out for the uncompressed and run-length codecs; with another codec
 * the kind stays Unknown. The calls share no state.
 */
#include "avi/VideoSizeEstimate.h"

#include "avi/uAVICreating.h"
#include "platform/gdi/Bitmap.h"
#include "platform/vfw/AviWriter.h"
#include "platform/vfw/Containers.h"
#include "platform/vfw/RleEncoder.h"
#include "platform/vfw/VideoForWindows.h"

#include <sys/statvfs.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

const TCodecInfo* ExpectedCodec(const ProjectHeader& header)
{
    if (header.Width <= 0 || header.Height <= 0)
        return nullptr;
    COMPVARS stored;
    std::memcpy(&stored, header.CompressorState, sizeof stored);
    // Marks the copied bytes as a filled-in choice, as the run does with its own copy of the
    // stored state.
    stored.dwFlags = ICMF_COMPVARS_VALID;
    return OfferedFirst(CodecsAccepting(PackedDibHeader(header.Width, header.Height, ColorDepthBits(header))), stored);
}

TVideoSizeEstimate EstimateVideoSize(const ProjectHeader& header, TVideoFrameCount frames, const TCodecInfo* codec,
                                     const std::string& destination, const std::optional<TAudioFormat>& sound)
{
    TVideoSizeEstimate estimate;
    estimate.frames = frames.frames;
    // Codecs are told apart by their registry entry's address; a null codec is neither of the two.
    const bool full = codec && codec == FindCodecById("uncompressed");
    const bool runLength = codec && codec == FindCodecById("rle");
    const int depth = ColorDepthBits(header);
    // Leaves the kind Unknown but the frame count set, so the text can still name the frames. Past
    // this point codec is not null and the repeats, frames less coded, cannot be negative.
    if (header.Width <= 0 || header.Height <= 0 || frames.coded < 0 || frames.frames < frames.coded || !(full || runLength) || !codec->TakesDepth(depth))
        return estimate;
    const BITMAPINFOHEADER format = PackedDibHeader(header.Width, header.Height, depth);
    // Widened before multiplying: 1920 x 1080 at 24 bits is 5760 bytes a row and 6 220 800 a
    // frame, which thousands of frames soon take past 32 bits.
    const std::uint64_t frameBytes = full ? std::uint64_t(RowStride(depth, header.Width)) * std::uint64_t(header.Height)
                                          : RleFrameBound(header.Width, header.Height, depth);
    estimate.kind = full ? TVideoSizeEstimate::TKind::About : TVideoSizeEstimate::TKind::UpTo;
    // Both codecs repeat a held picture by empty frames.
    estimate.bytes = TAviWriter::FileSize(format.biSize + 4 * std::size_t(format.biClrUsed), frameBytes, frames.coded,
                                          frames.frames - frames.coded);
    // Sound is added for an AVI destination alone, told by its file name. The rate goes in as a
    // fraction, so 30000/1001 is not rounded.
    if (sound && ContainerOfFileName(destination).kind == TContainer::Avi) {
        const TFrameRate rate = HeaderFrameRate(header);
        estimate.bytes += TAviWriter::SoundtrackSize(*sound, frames.frames, std::uint32_t(rate.numerator),
                                                     std::uint32_t(rate.denominator));
    }
    // A bare file name has no folder part and means the current folder.
    const std::string folder = FolderPart(destination);
    estimate.freeBytes = FreeSpace(folder.empty() ? "." : folder);
    return estimate;
}

std::optional<TAudioFormat> SoundtrackFormat(const std::string& audioFileName)
{
    // A soundtrack that cannot be opened counts as none here, and the reason is dropped. The
    // source is opened just to read its format and closed on return.
    if (audioFileName.empty())
        return std::nullopt;
    std::string why;
    const std::unique_ptr<TAudioSource> source = TAudioSource::Open(audioFileName, why);
    if (!source)
        return std::nullopt;
    return source->Format();
}

std::string ByteSizeText(std::uint64_t bytes)
{
    if (bytes < 1000)
        return std::to_string(bytes) + " B";
    static constexpr std::array<const char*, 3> units{"KB", "MB", "GB"};
    std::uint64_t unit = 1000;
    std::size_t place = 0;
    // The unit whose tenths, rounded, stay below 1000.0 of it (999 950 bytes is 1.0 MB).
    auto tenths = [&] { return (bytes * 10 + unit / 2) / unit; };
    // GB is the last unit, so larger values stay in it: 1 500 000 000 000 bytes is 1500.0 GB.
    while (place + 1 < units.size() && tenths() >= 10000) {
        unit *= 1000;
        ++place;
    }
    const std::uint64_t shown = tenths();
    return std::to_string(shown / 10) + "." + std::to_string(shown % 10) + " " + units[place];
}

std::string VideoSizeEstimateText(const TVideoSizeEstimate& estimate)
{
    const std::string frames = std::to_string(estimate.frames) + (estimate.frames == 1 ? " frame" : " frames");
    if (estimate.kind == TVideoSizeEstimate::TKind::Unknown)
        return frames + "; the codec decides the size";
    std::string text = (estimate.kind == TVideoSizeEstimate::TKind::About ? "About " : "Up to ")
        + ByteSizeText(estimate.bytes) + " for " + frames;
    // ShortOfSpace is true only when freeBytes holds a value, so it can be read here.
    if (estimate.ShortOfSpace())
        text += "; more than the " + ByteSizeText(*estimate.freeBytes) + " free there";
    return text;
}

std::optional<std::uint64_t> FreeSpace(const std::string& folder)
{
    if (const char* given = std::getenv("FRAMOTIX_FREE_SPACE")) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long bytes = std::strtoull(given, &end, 10);
        // The variable counts only when the whole text is a number that fits; "12MB" falls through
        // to the real disk. errno is cleared first because strtoull sets it on overflow but does
        // not reset it.
        if (*given != '\0' && *end == '\0' && errno == 0)
            return bytes;
    }
    struct statvfs disk;
    if (statvfs(folder.c_str(), &disk) != 0)
        return std::nullopt;
    // f_bavail counts blocks of f_frsize bytes, not of f_bsize.
    return std::uint64_t(disk.f_bavail) * std::uint64_t(disk.f_frsize);
}
