#pragma once
// Pictures and video checks shared by the engine and framotix-cli make tests: BMP files written
// from a bitmap, frames decoded by ffmpeg, stream facts read by ffprobe.
#include "FfmpegWarnings.h"
#include "TestSupport.h"
#include "platform/gdi/Bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

// Writes the bitmap as an uncompressed BMP of its own depth, with its palette.
inline void WriteBmpFile(const std::string& fileName, const TBitmap& bitmap)
{
    const int bits = BitsPerPixel(bitmap.PixelFormat());
    const std::uint32_t colours = bits <= 8 ? 1u << bits : 0;
    const std::uint32_t offset = 14 + 40 + 4 * colours;
    Bytes out{'B', 'M'};
    PutU32(out, offset + std::uint32_t(bitmap.BitsSize()));
    PutU32(out, 0);
    PutU32(out, offset);
    PutU32(out, 40);
    PutU32(out, std::uint32_t(bitmap.Width()));
    PutU32(out, std::uint32_t(bitmap.Height()));
    PutU16(out, 1);
    PutU16(out, unsigned(bits));
    PutU32(out, 0);
    PutU32(out, std::uint32_t(bitmap.BitsSize()));
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, colours);
    PutU32(out, 0);
    for (std::uint32_t i = 0; i < colours; ++i) {
        TPaletteEntry c = bitmap.PaletteColor(i);
        out.insert(out.end(), {c.peBlue, c.peGreen, c.peRed, 0});
    }
    out.insert(out.end(), bitmap.Bits(), bitmap.Bits() + bitmap.BitsSize());
    WriteBytes(fileName, out);
}

// A true-colour bitmap with each pixel's red, green and blue as colour(x, y) gives them.
template <class Colour>
TBitmap PaintedBitmap(int width, int height, Colour colour)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto [red, green, blue] = colour(x, y);
            std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(blue);
            p[1] = std::uint8_t(green);
            p[2] = std::uint8_t(red);
        }
    return bitmap;
}

// A true-colour bitmap whose pixels differ from their neighbours, so that a shifted, flipped or
// cropped copy shows.
inline TBitmap PatternBitmap(int width, int height, int seed = 0)
{
    return PaintedBitmap(width, height, [seed](int x, int y) {
        return std::tuple{(x ^ y) * 5 + seed * 11, y * 13 + seed * 3, x * 7 + seed};
    });
}

inline TBitmap SolidBitmap(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return PaintedBitmap(width, height, [=](int, int) { return std::tuple{red, green, blue}; });
}

inline Bytes Rgb(int red, int green, int blue)
{
    return {std::uint8_t(red), std::uint8_t(green), std::uint8_t(blue)};
}

// Red, green, blue of pixel (x, y) of a true-colour bitmap.
inline Bytes RgbAt(const TBitmap& bitmap, int x, int y)
{
    const std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
    return {p[2], p[1], p[0]};
}

// Every frame of the video as ffmpeg decodes it: top row first, red, green, blue. A warning from
// ffmpeg fails the test.
inline Bytes DecodeFrames(const std::string& video)
{
    ProcessResult run = RunProgram("/usr/bin/ffmpeg", {"-v", "warning", "-nostdin", "-i", video, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FfmpegWarnings(run.err), "") << video;
    return Bytes(run.out.begin(), run.out.end());
}

// ffprobe's answer for the video stream: the entries asked for, one "key=value" a line.
inline std::string ProbeStream(const std::string& video, const std::string& entries, bool countFrames = false)
{
    std::vector<std::string> args{"-v", "warning", "-select_streams", "v:0", "-show_entries", "stream=" + entries, "-of", "default=noprint_wrappers=1"};
    if (countFrames)
        args.insert(args.begin(), "-count_frames");
    args.push_back(video);
    ProcessResult run = RunProgram("/usr/bin/ffprobe", args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FfmpegWarnings(run.err), "") << video;
    return run.out;
}

// The times of the video's packets, in frames, blank-separated: their decoding times, which in an
// AVI file are the frames' positions for every codec (FFmpeg leaves an H.264 packet's presentation
// time open). A warning from ffprobe fails the test.
inline std::string PacketTimes(const std::string& video)
{
    ProcessResult run = RunProgram("/usr/bin/ffprobe", {"-v", "warning", "-select_streams", "v:0", "-show_entries", "packet=dts",
                                                        "-of", "csv=p=0", video});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FfmpegWarnings(run.err), "") << video;
    std::string times;
    for (char c : run.out)
        times += c == '\n' ? ' ' : c;
    while (!times.empty() && times.back() == ' ')
        times.pop_back();
    return times;
}
