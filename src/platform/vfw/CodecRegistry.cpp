#include "platform/vfw/CodecRegistry.h"

#include <algorithm>

#include "platform/vfw/Codec.h"

namespace {

constexpr std::uint32_t UncompressedFourcc = MakeFourcc('D', 'I', 'B', ' ');

// x264's speed presets, fastest first: each slower one makes a smaller video of the same quality.
// x265 names its presets the same way.
TEncoderPresets X26xPresets()
{
    return {{"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow"},
            "medium"};
}

// SVT-AV1 numbers its presets from 13 (fastest) down to 0 (smallest video).
TEncoderPresets SvtAv1Presets()
{
    return {{"13", "12", "11", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "0"}, "10"};
}

// libvpx trades speed for size by its cpu-used level, 5 the fastest of its "good" quality mode.
TEncoderPresets Vp9Presets()
{
    return {{"5", "4", "3", "2", "1", "0"}, "1", "cpu-used"};
}

// The codec table. MJPEG and MPEG-4 default to quantiser 3 and H.264 to x264's own rate factor 23:
// a video made without a quality setting looks like its pictures. A held picture's repeats are
// drop frames, except with H.264 and H.265: their packets carry no presentation times in AVI, so
// players lay the frames out one after the other, and a drop frame among them shows a neighbour or
// nothing. Full frames and run-length frames are all key frames of a fixed size; the lossless
// encoders have no quality, and of them only FFV1 spaces its key frames; Motion JPEG frames are all
// key frames. The codecs that came with MP4, MKV and WebM go into those only, so that the AVI list
// stays the one every AVI player of ours was tried with.
std::vector<TCodecInfo> KnownCodecs()
{
    using enum TEncoderPixels;
    using enum TQualityControl;
    using enum TContainer;
    const TContainerSet everyAviCodec = Avi | Mkv;
    const TContainerSet mp4Codec = Avi | Mp4 | Mov | Mkv;
    const TContainerSet newMp4Codec = Mp4 | Mov | Mkv;
    return {
        {"uncompressed", "Full frames (uncompressed)", UncompressedFourcc, {1, 4, 8, 24}, false, {},
         MakeUncompressedCodec, {}, true, everyAviCodec},
        {"rle", "Microsoft RLE", MakeFourcc('M', 'R', 'L', 'E'), {4, 8}, false, {}, MakeRleCodec, {}, true,
         unsigned(Avi)},
        // libjpeg-turbo codes the frames on every core; FFmpeg's encoder (frame threads) only
        // where a data rate is set or the frames are the web's.
        {"mjpeg", "Motion JPEG", MakeFourcc('M', 'J', 'P', 'G'), {24}, false,
         {"mjpeg", Yuv420, true, Quantiser, 3, 0, {}, true}, MakeMjpegCodec, {.quality = true, .dataRate = true},
         true, mp4Codec},
        // Slices of each frame on the cores. An MPEG-4 slice of fewer than 128 rows costs more in
        // headers and cut-off prediction than its thread gains; FFV1 cuts a frame into the same
        // slices whatever the thread count, so its bytes do not depend on the machine.
        {"mpeg4", "MPEG-4 Part 2 (XVID)", MakeFourcc('X', 'V', 'I', 'D'), {24}, false,
         {"mpeg4", Yuv420, false, Quantiser, 3, 0, {}, false, 128}, MakeFfmpegCodec,
         {.quality = true, .keyFrames = true, .dataRate = true}, true, mp4Codec},
        {"ffv1", "FFV1 lossless", MakeFourcc('F', 'F', 'V', '1'), {24}, false,
         {"ffv1", Rgb32, true, None, 0, OneThreadPerCore, {}}, MakeFfmpegCodec, {.keyFrames = true}, true,
         everyAviCodec},
        // Whole frames on every core: the same bytes as one thread gives, some frames late.
        {"huffyuv", "HuffYUV lossless", MakeFourcc('H', 'F', 'Y', 'U'), {24}, false,
         {"huffyuv", Rgb24, true, None, 0, 0, {}, true}, MakeFfmpegCodec, {}, true, everyAviCodec},
        // x264's own defaults: its medium preset with B-frames, look-ahead and frame threads on as
        // many threads as it picks for the cores, which makes the smallest video for the time. The
        // packets come back in decoding order, dozens of frames late.
        {"h264", "H.264 (x264)", MakeFourcc('H', '2', '6', '4'), {24}, true,
         {"libx264", Yuv420, false, RateFactor, 23, 0, {}, true, 0, X26xPresets()}, MakeFfmpegCodec,
         {.quality = true, .keyFrames = true, .dataRate = true}, false, mp4Codec},
        // x265 as x264, at its own default rate factor 28; its banner and statistics are no
        // message of ours.
        {"h265", "H.265 (x265)", MakeFourcc('H', 'E', 'V', 'C'), {24}, true,
         {"libx265", Yuv420, false, RateFactor, 28, 0, {{"x265-params", "log-level=error"}}, true, 0, X26xPresets()},
         MakeFfmpegCodec, {.quality = true, .keyFrames = true, .dataRate = true}, false, newMp4Codec},
        // SVT-AV1 codes nothing smaller than 64 pixels a side. FFmpeg's MOV muxer takes no AV1
        // (only its MP4 mode does). Left to itself it starts threads for every core of the machine
        // (hundreds of them), which on fewer cores only take turns: its "lp" gets the cores we
        // may run on, for the same bytes.
        {"av1", "AV1 (SVT-AV1)", MakeFourcc('A', 'V', '0', '1'), {24}, true,
         {"libsvtav1", Yuv420, false, RateFactor, 35, OneThreadPerCore, {}, true, 0, SvtAv1Presets(),
          {"svtav1-params", "lp"}},
         MakeFfmpegCodec,
         {.quality = true, .keyFrames = true, .dataRate = true}, true, Mp4 | Mkv | Webm, 64},
        // Constant quality (a rate factor with no bit rate), rows of each frame on the cores.
        {"vp9", "VP9 (libvpx)", MakeFourcc('V', 'P', '9', '0'), {24}, true,
         {"libvpx-vp9", Yuv420, false, RateFactor, 31, OneThreadPerCore, {{"row-mt", "1"}}, true, 0, Vp9Presets()},
         MakeFfmpegCodec, {.quality = true, .keyFrames = true, .dataRate = true}, true, Mkv | Webm},
    };
}

std::vector<TCodecInfo> AvailableCodecs()
{
    std::vector<TCodecInfo> available;
    for (TCodecInfo& codec : KnownCodecs())
        if (codec.encoder.name.empty() || HasFfmpegEncoder(codec))
            available.push_back(std::move(codec));
    return available;
}

// Stored choices may spell a fourcc in either case ('mrle', 'xvid').
std::uint32_t UpperFourcc(std::uint32_t fourcc)
{
    std::uint32_t upper = 0;
    for (int i = 0; i < 4; ++i) {
        auto c = std::uint8_t(fourcc >> (8 * i));
        if (c >= 'a' && c <= 'z')
            c = std::uint8_t(c - 'a' + 'A');
        upper |= std::uint32_t(c) << (8 * i);
    }
    return upper;
}

} // namespace

int TEncoderPresets::IndexOf(std::string_view name) const
{
    auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? -1 : int(found - names.begin());
}

bool TCodecInfo::TakesDepth(int bitsPerPixel) const
{
    return std::find(depths.begin(), depths.end(), bitsPerPixel) != depths.end();
}

bool TCodecInfo::Accepts(const BITMAPINFOHEADER& format) const
{
    if (!IsPlainFrameFormat(format) || !TakesDepth(format.biBitCount))
        return false;
    if (format.biWidth < minimumSide || format.biHeight < minimumSide)
        return false;
    return !needsEvenSize || (format.biWidth % 2 == 0 && format.biHeight % 2 == 0);
}

bool TCodecInfo::TakesIn(const BITMAPINFOHEADER& format, TContainer container) const
{
    if (!Holds(containers, container) || !Accepts(format))
        return false;
    if (container == TContainer::Avi)
        return true;
    const bool even = format.biWidth % 2 == 0 && format.biHeight % 2 == 0;
    return format.biBitCount == 24 && (even || !ContainerInfo(container).webFrames);
}

std::unique_ptr<TCodec> TCodecInfo::Make(const TCodecSettings& settings) const
{
    return make(*this, settings);
}

const std::vector<TCodecInfo>& Codecs()
{
    static const std::vector<TCodecInfo> codecs = AvailableCodecs();
    return codecs;
}

const TCodecInfo* FindCodecById(std::string_view id)
{
    for (const TCodecInfo& codec : Codecs())
        if (codec.id == id)
            return &codec;
    return nullptr;
}

const TCodecInfo* FindCodecByFourcc(std::uint32_t fourcc)
{
    if (fourcc == 0)
        fourcc = UncompressedFourcc;
    for (const TCodecInfo& codec : Codecs())
        if (codec.fourcc == UpperFourcc(fourcc))
            return &codec;
    return nullptr;
}

const TCodecInfo* DefaultCodecFor(TContainer container)
{
    if (const TCodecInfo* codec = FindCodecById(ContainerInfo(container).defaultCodec))
        return codec;
    for (const TCodecInfo& codec : Codecs())
        if (Holds(codec.containers, container))
            return &codec;
    return nullptr;
}

std::string ContainerList(const TCodecInfo& codec)
{
    std::string list;
    for (TContainer container : {TContainer::Avi, TContainer::Mp4, TContainer::Mov, TContainer::Mkv, TContainer::Webm})
        if (Holds(codec.containers, container))
            list += (list.empty() ? "" : ", ") + ContainerInfo(container).name;
    return list;
}

std::vector<const TCodecInfo*> CodecsAccepting(const BITMAPINFOHEADER& format, TContainer container)
{
    std::vector<const TCodecInfo*> accepting;
    for (const TCodecInfo& codec : Codecs())
        if (codec.TakesIn(format, container))
            accepting.push_back(&codec);
    return accepting;
}
