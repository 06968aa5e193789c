#pragma once
// Writing small videos through the AVI file services and reading them back with FFmpeg's tools,
// shared by the AVI file and codec tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "FfmpegWarnings.h"
#include "TestSupport.h"
#include "platform/gdi/Bitmap.h"
#include "platform/vfw/VideoForWindows.h"

struct TTestFrameFormat {
    int width = 0;
    int height = 0;
    int depth = 24;

    std::size_t Stride() const { return RowStride(depth, width); }
    std::size_t FrameBytes() const { return Stride() * std::size_t(height); }

    BITMAPINFOHEADER Header(std::uint32_t colours) const
    {
        BITMAPINFOHEADER header;
        header.biSize = sizeof header;
        header.biWidth = width;
        header.biHeight = height;
        header.biPlanes = 1;
        header.biBitCount = std::uint16_t(depth);
        header.biSizeImage = std::uint32_t(FrameBytes());
        header.biClrUsed = colours;
        return header;
    }

    // BITMAPINFOHEADER and colour table, as the engine hands them to the stream.
    Bytes FormatBlock(const std::vector<RGBQUAD>& colours) const
    {
        BITMAPINFOHEADER header = Header(std::uint32_t(colours.size()));
        Bytes block(sizeof header + 4 * colours.size());
        std::memcpy(block.data(), &header, sizeof header);
        if (!colours.empty())
            std::memcpy(block.data() + sizeof header, colours.data(), 4 * colours.size());
        return block;
    }
};

// A fixed palette of distinct colours for 1, 4 and 8 bits.
inline std::vector<RGBQUAD> TestPalette(int depth)
{
    if (depth > 8)
        return {};
    std::vector<RGBQUAD> colours(std::size_t(1) << depth);
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = RGBQUAD{std::uint8_t(i * 37), std::uint8_t(255 - i), std::uint8_t(i * 11 + 5), 0};
    if (depth == 1)
        colours = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    return colours;
}

// Frame rows in DIB order; pixels beyond the width in each row stay 0.
inline Bytes RandomFrame(const TTestFrameFormat& format, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes frame(format.FrameBytes(), 0);
    std::size_t rowBytes = (std::size_t(format.width) * std::size_t(format.depth) + 7) / 8;
    for (int y = 0; y < format.height; ++y)
        for (std::size_t x = 0; x < rowBytes; ++x)
            frame[std::size_t(y) * format.Stride() + x] = std::uint8_t(random());
    if (int spare = int(rowBytes * 8) - format.width * format.depth; spare > 0)
        for (int y = 0; y < format.height; ++y)
            frame[std::size_t(y) * format.Stride() + rowBytes - 1] &= std::uint8_t(0xFF << spare);
    return frame;
}

// Wide runs of one colour so that run-length coding has something to do, with some noise.
inline Bytes BlockyFrame(const TTestFrameFormat& format, unsigned seed)
{
    Bytes frame = RandomFrame(format, seed);
    for (std::size_t i = 0; i < frame.size(); ++i)
        if ((i / 7) % 3 != 0)
            frame[i] = std::uint8_t(frame[i - i % 7]);
    return frame;
}

// The frame as FFmpeg's rgb24 output shows it: top row first, three bytes a pixel.
inline Bytes ExpectedRgb(const TTestFrameFormat& format, const Bytes& frame, const std::vector<RGBQUAD>& colours)
{
    Bytes rgb;
    for (int y = format.height - 1; y >= 0; --y) {
        const std::uint8_t* row = frame.data() + std::size_t(y) * format.Stride();
        for (int x = 0; x < format.width; ++x) {
            if (format.depth == 24) {
                rgb.insert(rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
                continue;
            }
            int perByte = 8 / format.depth;
            int shift = 8 - format.depth * (x % perByte + 1);
            unsigned index = (row[x / perByte] >> shift) & ((1u << format.depth) - 1);
            const RGBQUAD& c = colours[index];
            rgb.insert(rgb.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue});
        }
    }
    return rgb;
}

// Every frame as FFmpeg's rgb24 output shows a video of them, one after the other.
inline Bytes ExpectedRgb(const TTestFrameFormat& format, const std::vector<Bytes>& frames, const std::vector<RGBQUAD>& colours)
{
    Bytes rgb;
    for (const Bytes& frame : frames) {
        Bytes one = ExpectedRgb(format, frame, colours);
        rgb.insert(rgb.end(), one.begin(), one.end());
    }
    return rgb;
}

struct TVideoPlan {
    TTestFrameFormat format;
    std::uint32_t codec = 0;        // fccHandler; 0 writes to the stream without a codec
    std::int32_t quality = ICQUALITY_DEFAULT;
    std::uint32_t fps = 8;
    std::uint32_t keyFrameEvery = 0;  // 0: the codec's own choice
    std::uint32_t bytesPerSecond = 0;  // 0: no data rate
    std::uint32_t codecState = 0;      // the codec's own configuration (COMPVARS.lpState)
};

// Opens, creates the stream, makes the compressed stream and sets the format, the way the engine
// does; the streams and file are released on destruction.
class TTestVideo {
public:
    TTestVideo(const std::string& path, const TVideoPlan& plan, const std::vector<RGBQUAD>& colours)
    {
        AVIFileInit();
        result = AVIFileOpen(&file, path.c_str(), OF_CREATE | OF_WRITE, nullptr);
        if (result != AVIERR_OK)
            return;
        AVISTREAMINFOA info;
        info.fccType = streamtypeVIDEO;
        info.dwScale = 1;
        info.dwRate = plan.fps;
        info.dwSuggestedBufferSize = std::uint32_t(plan.format.FrameBytes());
        info.rcFrame = {0, 0, plan.format.width, plan.format.height};
        result = AVIFileCreateStream(file, &raw, &info);
        if (result != AVIERR_OK)
            return;
        stream = raw;
        if (plan.codec != 0) {
            AVICOMPRESSOPTIONS options;
            options.fccType = ICTYPE_VIDEO;
            options.fccHandler = plan.codec;
            options.dwQuality = std::uint32_t(plan.quality);
            options.dwKeyFrameEvery = plan.keyFrameEvery;
            options.dwBytesPerSecond = plan.bytesPerSecond;
            options.lpParms = plan.codecState;
            options.dwFlags = AVICOMPRESSF_VALID | (plan.keyFrameEvery > 0 ? AVICOMPRESSF_KEYFRAMES : 0u) |
                              (plan.bytesPerSecond > 0 ? AVICOMPRESSF_DATARATE : 0u);
            result = AVIMakeCompressedStream(&compressed, raw, &options, nullptr);
            if (result != AVIERR_OK)
                return;
            stream = compressed;
        }
        Bytes block = plan.format.FormatBlock(colours);
        result = AVIStreamSetFormat(stream, 0, block.data(), std::int32_t(block.size()));
    }
    ~TTestVideo() { Close(); }

    HRESULT Write(std::int32_t position, const Bytes& frame)
    {
        return AVIStreamWrite(stream, position, 1, frame.data(), std::int32_t(frame.size()), AVIIF_KEYFRAME,
                              nullptr, nullptr);
    }

    void Close()
    {
        if (!file)
            return;
        AVIStreamRelease(raw);
        AVIStreamRelease(compressed);
        AVIFileRelease(file);
        AVIFileExit();
    }

    HRESULT result = AVIERR_OK;
    PAVIFILE file = nullptr;
    PAVISTREAM raw = nullptr;
    PAVISTREAM compressed = nullptr;
    PAVISTREAM stream = nullptr;
};

// ffprobe's view of the video stream: "key=value" lines, with frames counted by decoding.
struct TProbe {
    std::string codec, width, height, rate, frames, pixelFormat;
    std::string warnings;
};

inline std::string ProbeValue(const std::string& text, const std::string& key)
{
    std::size_t at = text.find(key + "=");
    if (at == std::string::npos)
        return "";
    std::size_t end = text.find('\n', at);
    return text.substr(at + key.size() + 1, end - at - key.size() - 1);
}

inline TProbe Probe(const std::string& path)
{
    ProcessResult run = RunProgram("/usr/bin/ffprobe",
                                   {"-v", "warning", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                    "stream=codec_name,width,height,r_frame_rate,nb_read_frames,pix_fmt", "-of",
                                    "default=nw=1", path});
    return {ProbeValue(run.out, "codec_name"), ProbeValue(run.out, "width"), ProbeValue(run.out, "height"),
            ProbeValue(run.out, "r_frame_rate"), ProbeValue(run.out, "nb_read_frames"),
            ProbeValue(run.out, "pix_fmt"), run.err + (run.exitCode == 0 ? "" : "ffprobe failed")};
}

// Every frame decoded to rgb24, top row first; stderr must stay empty.
inline Bytes DecodeRgb(const std::string& path, std::string& warnings)
{
    ProcessResult run = RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "warning", "-i", path, "-f", "rawvideo",
                                                       "-pix_fmt", "rgb24", "-"});
    warnings = FfmpegWarnings(run.err) + (run.exitCode == 0 ? "" : "ffmpeg failed");
    return Bytes(run.out.begin(), run.out.end());
}
