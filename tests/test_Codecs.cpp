#include <gtest/gtest.h>

#include <random>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>

#include <sched.h>

#include "AviTestSupport.h"
#include "platform/vfw/Codec.h"
#include "platform/vfw/CodecRegistry.h"
#include "platform/vfw/RleEncoder.h"

namespace {

BITMAPINFOHEADER FrameHeader(int width, int height, int depth)
{
    return TTestFrameFormat{width, height, depth}.Header(depth <= 8 ? 1u << depth : 0);
}

TEST(CodecRegistry, NamesEveryCodecByIdAndFourcc)
{
    struct Known {
        const char* id;
        const char* fourcc;
    };
    for (Known known : {Known{"uncompressed", "DIB "}, Known{"rle", "MRLE"}, Known{"mjpeg", "MJPG"},
                        Known{"mpeg4", "XVID"}, Known{"ffv1", "FFV1"}, Known{"huffyuv", "HFYU"}}) {
        const TCodecInfo* codec = FindCodecById(known.id);
        ASSERT_NE(codec, nullptr) << known.id;
        EXPECT_EQ(FourccText(codec->fourcc), known.fourcc);
        EXPECT_EQ(FindCodecByFourcc(codec->fourcc), codec);
        EXPECT_FALSE(codec->name.empty());
    }
    if (const TCodecInfo* h264 = FindCodecById("h264")) {
        EXPECT_EQ(FourccText(h264->fourcc), "H264");
    }
    EXPECT_EQ(FindCodecByFourcc(0), FindCodecById("uncompressed"));
    EXPECT_EQ(FindCodecByFourcc(MakeFourcc('x', 'v', 'i', 'd')), FindCodecById("mpeg4"));
    EXPECT_EQ(FindCodecByFourcc(MakeFourcc('c', 'v', 'i', 'd')), nullptr);
    EXPECT_EQ(FindCodecById("cinepak"), nullptr);
}

TEST(CodecRegistry, OffersOnlyCodecsThatTakeTheFormat)
{
    auto ids = [](const BITMAPINFOHEADER& header) {
        std::string list;
        for (const TCodecInfo* codec : CodecsAccepting(header))
            list += codec->id + " ";
        return list;
    };
    EXPECT_EQ(ids(FrameHeader(33, 17, 1)), "uncompressed ");
    EXPECT_EQ(ids(FrameHeader(33, 17, 4)), "uncompressed rle ");
    EXPECT_EQ(ids(FrameHeader(33, 17, 8)), "uncompressed rle ");
    std::string odd = ids(FrameHeader(33, 17, 24));
    EXPECT_EQ(odd.find("rle"), std::string::npos);
    EXPECT_NE(odd.find("mjpeg"), std::string::npos);
    EXPECT_EQ(odd.find("h264"), std::string::npos);  // needs even sizes
    if (FindCodecById("h264")) {
        EXPECT_NE(ids(FrameHeader(34, 18, 24)).find("h264"), std::string::npos);
    }
    EXPECT_EQ(ids(FrameHeader(0, 17, 24)), "");
}

// Frames of FFmpeg's moving test picture, softened, bottom row first as DIB rows: picture content as
// lossy codecs are made for (FFmpeg's MJPEG decoder even misreads the end of the very short scans
// that flat or noisy small frames give at coarse quantisers, whoever encoded them).
std::vector<Bytes> TestPictures(const TTestFrameFormat& format, int count)
{
    std::string size = std::to_string(format.width) + "x" + std::to_string(format.height);
    ProcessResult run = RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                                       "testsrc=size=" + size + ":rate=25", "-frames:v",
                                                       std::to_string(count), "-vf", "gblur=sigma=3,vflip", "-f", "rawvideo",
                                                       "-pix_fmt", "bgr24", "-"});
    std::vector<Bytes> frames;
    std::size_t rowBytes = 3 * std::size_t(format.width);
    for (std::size_t at = 0; at + rowBytes * std::size_t(format.height) <= run.out.size();) {
        Bytes frame(format.FrameBytes(), 0);
        for (int y = 0; y < format.height; ++y, at += rowBytes)
            std::copy_n(run.out.data() + at, rowBytes, frame.begin() + std::ptrdiff_t(std::size_t(y) * format.Stride()));
        frames.push_back(frame);
    }
    return frames;
}

struct FfmpegCase {
    const char* id;
    const char* decoder;  // codec_name in ffprobe
    bool lossless;
    int width, height;
};

void PrintTo(const FfmpegCase& c, std::ostream* os) { *os << c.id << " " << c.width << "x" << c.height; }

class FfmpegCodecs : public testing::TestWithParam<FfmpegCase> {};

// Each FFmpeg codec writes a file FFmpeg reads without a warning, with the right codec, size, rate
// and frame count; lossless codecs give back the exact pixels, lossy ones pixels close to them.
TEST_P(FfmpegCodecs, WriteVideosFfmpegReads)
{
    const FfmpegCase& c = GetParam();
    const TCodecInfo* codec = FindCodecById(c.id);
    if (!codec)
        GTEST_SKIP() << c.id << " is not in the installed FFmpeg";
    TempDir dir;
    std::string path = dir / "video.avi";
    TVideoPlan plan{{c.width, c.height, 24}, codec->fourcc, 9700, 25};
    std::vector<Bytes> frames = TestPictures(plan.format, 12);
    ASSERT_EQ(frames.size(), 12u);
    {
        TTestVideo video(path, plan, {});
        ASSERT_EQ(video.result, AVIERR_OK);
        for (std::size_t i = 0; i < frames.size(); ++i)
            ASSERT_EQ(video.Write(std::int32_t(i), frames[i]), AVIERR_OK) << "frame " << i;
    }
    TProbe probe = Probe(path);
    EXPECT_EQ(probe.warnings, "");
    EXPECT_EQ(probe.codec, c.decoder);
    EXPECT_EQ(probe.width, std::to_string(c.width));
    EXPECT_EQ(probe.height, std::to_string(c.height));
    EXPECT_EQ(probe.rate, "25/1");
    EXPECT_EQ(probe.frames, "12");

    std::string warnings;
    Bytes decoded = DecodeRgb(path, warnings);
    EXPECT_EQ(warnings, "");
    const Bytes expected = ExpectedRgb(plan.format, frames, {});
    ASSERT_EQ(decoded.size(), expected.size());
    if (c.lossless) {
        EXPECT_TRUE(decoded == expected);
    } else {
        double difference = 0;
        for (std::size_t i = 0; i < decoded.size(); ++i)
            difference += std::abs(int(decoded[i]) - int(expected[i]));
        // As close as FFmpeg's own encoders come on pictures this small; colours and layout gone
        // wrong give several times more.
        EXPECT_LT(difference / double(decoded.size()), 12.0);
    }
}

// A flat colour comes back as that colour: the colour matrix and the value range match the
// decoder's.
TEST_P(FfmpegCodecs, KeepFlatColours)
{
    const FfmpegCase& c = GetParam();
    const TCodecInfo* codec = FindCodecById(c.id);
    if (!codec)
        GTEST_SKIP() << c.id << " is not in the installed FFmpeg";
    TempDir dir;
    std::string path = dir / "flat.avi";
    TVideoPlan plan{{c.width, c.height, 24}, codec->fourcc, 9000, 25};
    Bytes frame(plan.format.FrameBytes(), 0);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            std::copy_n(std::begin({std::uint8_t(200), std::uint8_t(100), std::uint8_t(50)}), 3,
                        frame.begin() + std::ptrdiff_t(std::size_t(y) * plan.format.Stride() + 3 * std::size_t(x)));
    {
        TTestVideo video(path, plan, {});
        ASSERT_EQ(video.result, AVIERR_OK);
        ASSERT_EQ(video.Write(0, frame), AVIERR_OK);
    }
    std::string warnings;
    Bytes decoded = DecodeRgb(path, warnings);
    Bytes expected = ExpectedRgb(plan.format, frame, {});
    ASSERT_EQ(decoded.size(), expected.size()) << warnings;
    int worst = 0;
    for (std::size_t i = 0; i < decoded.size(); ++i)
        worst = std::max(worst, std::abs(int(decoded[i]) - int(expected[i])));
    EXPECT_LE(worst, c.lossless ? 0 : 4);
}

INSTANTIATE_TEST_SUITE_P(, FfmpegCodecs,
                         testing::Values(FfmpegCase{"mjpeg", "mjpeg", false, 64, 48},
                                         FfmpegCase{"mjpeg", "mjpeg", false, 33, 17},
                                         FfmpegCase{"mpeg4", "mpeg4", false, 64, 48},
                                         FfmpegCase{"mpeg4", "mpeg4", false, 33, 17},
                                         FfmpegCase{"ffv1", "ffv1", true, 64, 48},
                                         FfmpegCase{"ffv1", "ffv1", true, 33, 17},
                                         FfmpegCase{"huffyuv", "huffyuv", true, 64, 48},
                                         FfmpegCase{"huffyuv", "huffyuv", true, 33, 17},
                                         FfmpegCase{"h264", "h264", false, 64, 48}),
                         [](const auto& info) {
                             return std::string(info.param.id) + std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// The MD5 of each of the video's packets, one a line, as ffprobe reads them.
std::string PacketHashes(const std::string& video)
{
    ProcessResult run = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=data_hash",
                                                        "-show_data_hash", "md5", "-of", "csv=p=0", video});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
}

// FFV1 on a thread of its own and slice threads on every core gives exactly the packets of FFmpeg's
// encoder on one thread, with the key frames where the choice puts them.
TEST(Ffv1, PacketsAreThoseOfOneEncoderOnOneThread)
{
    const TCodecInfo* codec = FindCodecById("ffv1");
    if (!codec)
        GTEST_SKIP() << "ffv1 is not in the installed FFmpeg";
    constexpr int frameCount = 29;
    for (std::uint32_t keyFrameEvery : {0u, 5u, 1u, 20u}) {
        SCOPED_TRACE("key frame every " + std::to_string(keyFrameEvery));
        TempDir dir;
        TVideoPlan plan{{160, 120, 24}, codec->fourcc, ICQUALITY_DEFAULT, 25, keyFrameEvery};
        std::vector<Bytes> frames = TestPictures(plan.format, frameCount);
        ASSERT_EQ(frames.size(), std::size_t(frameCount));
        std::string ours = dir / "ours.avi";
        {
            TTestVideo video(ours, plan, {});
            ASSERT_EQ(video.result, AVIERR_OK);
            for (std::size_t i = 0; i < frames.size(); ++i)
                ASSERT_EQ(video.Write(std::int32_t(i), frames[i]), AVIERR_OK) << "frame " << i;
        }
        std::string rows;
        for (const Bytes& frame : frames)
            rows.append(frame.begin(), frame.end());
        std::string theirs = dir / "ffmpeg.avi";
        std::vector<std::string> args{"-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgr24", "-s", "160x120",
                                      "-r", "25", "-i", "-", "-vf", "vflip", "-c:v", "ffv1", "-pix_fmt", "bgr0", "-threads", "1"};
        if (keyFrameEvery > 0)
            args.insert(args.end(), {"-g", std::to_string(keyFrameEvery)});
        args.push_back(theirs);
        ProcessResult made = RunProgram("/usr/bin/ffmpeg", args, {}, rows);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const std::string hashes = PacketHashes(ours);
        EXPECT_EQ(std::count(hashes.begin(), hashes.end(), '\n'), frameCount);
        EXPECT_EQ(hashes, PacketHashes(theirs));
    }
}

// The threads this process runs.
long ThreadCount()
{
    return long(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

// SVT-AV1 left to itself starts threads for every core of the machine whatever cores the process
// may run on; given those, it starts fewer on one core than on two.
TEST(Av1Encoder, StartsThreadsForTheCoresTheProcessMayRunOn)
{
    const TCodecInfo* codec = FindCodecById("av1");
    if (!codec)
        GTEST_SKIP() << "av1 is not in the installed FFmpeg";
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "this process may run on one core only";
    auto threadsOfAnEncoderOn = [&](int cores) {
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &some);
                ++taken;
            }
        EXPECT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        const long before = ThreadCount();
        const TTestFrameFormat format{128, 96, 24};
        std::unique_ptr<TCodec> encoder = codec->make(*codec, TCodecSettings{});
        EXPECT_TRUE(encoder && encoder->SetInputFormat(format.Header(0), {}));
        const long started = ThreadCount() - before;
        // FFmpeg's SVT-AV1 encoder waits for ever when closed before its first frame.
        TCodecFrame frame;
        EXPECT_TRUE(encoder && encoder->Compress(TestPictures(format, 1).front().data(), frame));
        do
            EXPECT_TRUE(encoder->Flush(frame));
        while (frame.data && !HasFailure());
        encoder.reset();
        EXPECT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
        return started;
    };
    const long onOne = threadsOfAnEncoderOn(1);
    const long onTwo = threadsOfAnEncoderOn(2);
    EXPECT_GT(onOne, 0);
    EXPECT_LT(onOne, onTwo);
}

// Bytes of all the video's packets, as ffprobe reads them.
long PacketBytes(const std::string& video)
{
    ProcessResult run = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                        "packet=size", "-of", "csv=p=0", video});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    long total = 0;
    for (std::size_t at = 0; at < run.out.size();) {
        std::size_t end = run.out.find('\n', at);
        total += std::atol(run.out.substr(at, end - at).c_str());
        at = end == std::string::npos ? run.out.size() : end + 1;
    }
    return total;
}

// A data rate drives the encoders by bit rate instead of a quantiser (MJPEG then through FFmpeg's
// encoder on frame threads): every frame lands at its own position, FFmpeg reads the video without
// a warning, and a higher rate gives a larger video.
TEST(DataRate, DrivesTheEncoderAndEveryFrameLands)
{
    for (const char* id : {"mjpeg", "mpeg4", "h264"}) {
        const TCodecInfo* codec = FindCodecById(id);
        if (!codec)
            continue;
        SCOPED_TRACE(id);
        TempDir dir;
        long bytes[2] = {};
        for (int i = 0; i < 2; ++i) {
            const std::string path = dir / ("rate" + std::to_string(i) + ".avi");
            TVideoPlan plan{{320, 240, 24}, codec->fourcc, ICQUALITY_DEFAULT, 25, 0, i == 0 ? 2000u : 100000u};
            const std::vector<Bytes> frames = TestPictures(plan.format, 20);
            ASSERT_EQ(frames.size(), 20u);
            {
                TTestVideo video(path, plan, {});
                ASSERT_EQ(video.result, AVIERR_OK);
                for (std::size_t n = 0; n < frames.size(); ++n)
                    ASSERT_EQ(video.Write(std::int32_t(n), frames[n]), AVIERR_OK) << "frame " << n;
            }
            const TProbe probe = Probe(path);
            EXPECT_EQ(probe.warnings, "");
            EXPECT_EQ(probe.frames, "20");
            bytes[i] = PacketBytes(path);
        }
        EXPECT_LT(bytes[0], bytes[1]);
    }
}

struct QualityCase {
    const char* id;
    std::int32_t quality;             // COMPVARS.lQ
    std::vector<std::string> ffmpeg;  // ffmpeg's options for the encoder, without the setting
    const char* setting;              // ffmpeg's option for the quantiser or rate factor
    int expected;                     // what the quality should come to
    int step;                         // a step of the setting that shows in the size
};

void PrintTo(const QualityCase& c, std::ostream* os) { *os << c.id << " at " << c.quality; }

class CodecQuality : public testing::TestWithParam<QualityCase> {};

// A quality comes to the quantiser or rate factor it stands for: our video is nearer in size to
// FFmpeg's own at that setting than at the settings a step on either side. Without a quality the
// codec takes a sound default of its kind (quantiser 3, x264's CRF 23), and quality 93 is
// quantiser 4.
TEST_P(CodecQuality, ComesToTheQuantiserOrRateFactorItStandsFor)
{
    const QualityCase& c = GetParam();
    const TCodecInfo* codec = FindCodecById(c.id);
    if (!codec)
        GTEST_SKIP() << c.id << " is not in the installed FFmpeg";
    TempDir dir;
    TVideoPlan plan{{160, 120, 24}, codec->fourcc, c.quality, 25};
    std::vector<Bytes> frames = TestPictures(plan.format, 12);
    std::string topDown;
    for (const Bytes& frame : frames)
        for (int y = plan.format.height - 1; y >= 0; --y)
            topDown.append(frame.begin() + std::ptrdiff_t(std::size_t(y) * plan.format.Stride()),
                           frame.begin() + std::ptrdiff_t(std::size_t(y) * plan.format.Stride() + 3 * 160));
    {
        TTestVideo video(dir / "ours.avi", plan, {});
        ASSERT_EQ(video.result, AVIERR_OK);
        for (std::size_t i = 0; i < frames.size(); ++i)
            ASSERT_EQ(video.Write(std::int32_t(i), frames[i]), AVIERR_OK);
    }
    const long ours = PacketBytes(dir / "ours.avi");

    auto ffmpegBytes = [&](int setting) {
        std::vector<std::string> args{"-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgr24", "-s", "160x120",
                                      "-r", "25", "-i", "-"};
        args.insert(args.end(), c.ffmpeg.begin(), c.ffmpeg.end());
        const std::string out = dir / ("ffmpeg" + std::to_string(setting) + ".avi");
        args.insert(args.end(), {c.setting, std::to_string(setting), out});
        ProcessResult run = RunProgram("/usr/bin/ffmpeg", args, {}, topDown);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return PacketBytes(out);
    };
    const long at = ffmpegBytes(c.expected), finer = ffmpegBytes(c.expected - c.step),
               coarser = ffmpegBytes(c.expected + c.step);
    EXPECT_LT(std::labs(ours - at), std::labs(ours - finer)) << ours << " bytes; ffmpeg " << finer << ", " << at << ", " << coarser;
    EXPECT_LT(std::labs(ours - at), std::labs(ours - coarser)) << ours << " bytes; ffmpeg " << finer << ", " << at << ", " << coarser;
}

const std::vector<std::string> mjpeg{"-threads", "1", "-c:v", "mjpeg", "-pix_fmt", "yuvj420p"};
const std::vector<std::string> mpeg4{"-threads", "1", "-c:v", "mpeg4", "-pix_fmt", "yuv420p"};
// x264 at its own defaults, as `ffmpeg -c:v libx264` runs it: a default video is as small as x264 makes it.
const std::vector<std::string> x264{"-c:v", "libx264", "-pix_fmt", "yuv420p"};

INSTANTIATE_TEST_SUITE_P(, CodecQuality,
                         testing::Values(QualityCase{"mjpeg", ICQUALITY_DEFAULT, mjpeg, "-q:v", 3, 1},
                                         QualityCase{"mjpeg", 9300, mjpeg, "-q:v", 4, 1},
                                         QualityCase{"mpeg4", ICQUALITY_DEFAULT, mpeg4, "-q:v", 3, 1},
                                         QualityCase{"mpeg4", 9300, mpeg4, "-q:v", 4, 1},
                                         QualityCase{"h264", ICQUALITY_DEFAULT, x264, "-crf", 23, 5}),
                         [](const auto& info) {
                             return std::string(info.param.id) +
                                    (info.param.quality < 0 ? "Default" : "Quality" + std::to_string(info.param.quality));
                         });

// The pictures of a video as a player shows them, in the order shown, each top row first in RGB.
struct TPlayer {
    const char* name;
    const char* program;
    std::vector<std::string> plugins;  // GStreamer elements the pipeline needs
    std::vector<Bytes> (*decode)(const std::string& video, const TTestFrameFormat& format);

    // What keeps the player from the test on this machine, or nothing.
    std::string Missing() const
    {
        if (!std::filesystem::exists(program))
            return std::string(program) + " is not installed";
        for (const std::string& plugin : plugins)
            if (RunProgram("/usr/bin/gst-inspect-1.0", {plugin}).exitCode != 0)
                return "GStreamer has no " + plugin + " element";
        return {};
    }
};

std::vector<Bytes> SplitFrames(const std::string& rgb, const TTestFrameFormat& format)
{
    const std::size_t bytes = std::size_t(format.width) * std::size_t(format.height) * 3;
    std::vector<Bytes> frames;
    for (std::size_t at = 0; at + bytes <= rgb.size(); at += bytes)
        frames.emplace_back(rgb.begin() + std::ptrdiff_t(at), rgb.begin() + std::ptrdiff_t(at + bytes));
    return frames;
}

// FFmpeg numbers the frames as they come out of the decoder, so that B-frames align.
std::vector<Bytes> FfmpegFrames(const std::string& video, const TTestFrameFormat& format)
{
    ProcessResult run = RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-i", video, "-vf", "setpts=N",
                                                       "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return SplitFrames(run.out, format);
}

std::vector<Bytes> GstreamerFrames(const std::string& video, const TTestFrameFormat& format)
{
    ProcessResult run = RunProgram("/usr/bin/gst-launch-1.0", {"-q", "filesrc", "location=" + video, "!", "avidemux", "!",
                                                               "h264parse", "!", "avdec_h264", "!", "videoconvert", "!",
                                                               "video/x-raw,format=RGB", "!", "fdsink", "fd=1"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return SplitFrames(run.out, format);
}

// MPlayer writes each picture it shows as a PPM file, named by its number.
std::vector<Bytes> MplayerFrames(const std::string& video, const TTestFrameFormat& format)
{
    TempDir shown;
    ProcessResult run = RunProgram("/usr/bin/mplayer", {"-really-quiet", "-nolirc", "-nosound", "-benchmark", "-vo",
                                                        "pnm:outdir=" + shown.Path(), video});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(shown.Path()))
        names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    std::string rgb;
    for (const std::string& name : names) {
        const Bytes pixels = ReadPpm(name).pixels;
        rgb.append(pixels.begin(), pixels.end());
    }
    return SplitFrames(rgb, format);
}

long Difference(const Bytes& a, const Bytes& b)
{
    long sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += std::labs(long(a[i]) - long(b[i]));
    return sum;
}

struct ReorderCase {
    const char* ending;
    bool completed;  // the file completed before the release, as at the end of a run; else released as a Cancel does
};

void PrintTo(const ReorderCase& c, std::ostream* os) { *os << c.ending; }

class ReorderedFrames : public testing::TestWithParam<ReorderCase> {};

// H.264 at x264's defaults codes B-frames and gives its packets back in decoding order, dozens of
// frames late: every frame still lands, a skipped picture keeps its time, and FFmpeg, GStreamer and
// MPlayer each show the pictures in their order, each decoded picture nearest to its own.
TEST_P(ReorderedFrames, PlayInTheirOrderInEveryPlayer)
{
    const TCodecInfo* codec = FindCodecById("h264");
    if (!codec)
        GTEST_SKIP() << "h264 is not in the installed FFmpeg";
    constexpr int count = 40, skipped = 17;
    TempDir dir;
    const std::string path = dir / "reordered.avi";
    // A fine quality, so that each decoded picture is plainly nearer its own than the next one.
    TVideoPlan plan{{160, 120, 24}, codec->fourcc, 8000, 25};
    const std::vector<Bytes> pictures = TestPictures(plan.format, count);
    ASSERT_EQ(pictures.size(), std::size_t(count));
    std::vector<Bytes> expected;
    for (const Bytes& picture : pictures)
        expected.push_back(ExpectedRgb(plan.format, picture, {}));
    std::vector<int> positions;
    {
        TTestVideo video(path, plan, {});
        ASSERT_EQ(video.result, AVIERR_OK);
        for (int i = 0; i < count; ++i) {
            if (i == skipped)
                continue;
            ASSERT_EQ(video.Write(i, pictures[std::size_t(i)]), AVIERR_OK) << "frame " << i;
            positions.push_back(i);
        }
        if (GetParam().completed) {
            EXPECT_EQ(AVIFileComplete(video.file), AVIERR_OK);
        }
    }
    ProcessResult probe = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                          "stream=duration:frame=pict_type", "-of", "default=nw=1", path});
    EXPECT_EQ(ProbeValue(probe.out, "duration"), "1.600000");
    EXPECT_NE(probe.out.find("pict_type=B"), std::string::npos) << "no B-frames to reorder";
    EXPECT_EQ(Probe(path).frames, std::to_string(positions.size()));

    const TPlayer players[] = {
        {"FFmpeg", "/usr/bin/ffmpeg", {}, FfmpegFrames},
        {"GStreamer", "/usr/bin/gst-launch-1.0", {"avidemux", "h264parse", "avdec_h264"}, GstreamerFrames},
        {"MPlayer", "/usr/bin/mplayer", {}, MplayerFrames},
    };
    for (const TPlayer& player : players) {
        SCOPED_TRACE(player.name);
        if (const std::string missing = player.Missing(); !missing.empty()) {
            std::cout << player.name << " not checked: " << missing << " (scripts/setup installs it)\n";
            continue;
        }
        const std::vector<Bytes> shown = player.decode(path, plan.format);
        ASSERT_EQ(shown.size(), positions.size());
        for (std::size_t n = 0; n < shown.size(); ++n) {
            const int own = positions[n];
            const long ownDifference = Difference(shown[n], expected[std::size_t(own)]);
            for (int other = 0; other < count; ++other)
                if (other != own) {
                    EXPECT_LT(ownDifference, Difference(shown[n], expected[std::size_t(other)]))
                        << "shown frame " << n << " (picture " << own << ") against picture " << other;
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, ReorderedFrames,
                         testing::Values(ReorderCase{"Completed", true}, ReorderCase{"ReleasedAsOnCancel", false}),
                         [](const auto& info) { return std::string(info.param.ending); });

TEST(Codecs, CodecRefusesAFormatItCannotTake)
{
    TempDir dir;
    TTestVideo rle(dir / "rle.avi", {{16, 16, 24}, MakeFourcc('M', 'R', 'L', 'E')}, {});
    EXPECT_EQ(rle.result, AVIERR_BADFORMAT);
    TTestVideo unknown(dir / "cvid.avi", {{16, 16, 24}, MakeFourcc('c', 'v', 'i', 'd')}, {});
    EXPECT_EQ(unknown.result, AVIERR_NOCOMPRESSOR);
}

// FFmpeg's MS-RLE decoder takes a frame exactly the uncompressed size for an uncompressed one: a
// solid 4 x 2 frame codes to 8 bytes unless the encoder adds something.
TEST(RleEncoder, NeverCodesToTheUncompressedSize)
{
    Bytes solid(8, 5);
    Bytes coded;
    EncodeRle(solid.data(), 4, 2, 4, 8, coded);
    EXPECT_NE(coded.size(), 8u);
    EXPECT_EQ(Bytes(coded.end() - 2, coded.end()), (Bytes{0, 1}));

    TempDir dir;
    std::string path = dir / "solid.avi";
    TVideoPlan plan{{4, 2, 8}, MakeFourcc('M', 'R', 'L', 'E')};
    {
        TTestVideo video(path, plan, TestPalette(8));
        ASSERT_EQ(video.result, AVIERR_OK);
        ASSERT_EQ(video.Write(0, solid), AVIERR_OK);
    }
    std::string warnings;
    Bytes decoded = DecodeRgb(path, warnings);
    EXPECT_EQ(warnings, "");
    EXPECT_TRUE(decoded == ExpectedRgb(plan.format, solid, TestPalette(8)));
}

// The bound holds for the rows that code worst at each depth (8 bits: literals of three before runs
// of three; 4 bits: two pixels alone before runs of three), comes close to them, and holds for
// noise, which run-length coding makes larger than the frame.
TEST(RleEncoder, NoFrameCodesBeyondItsBound)
{
    const struct {
        int depth;
        std::vector<int> pattern;
        double closeTo;  // the share of the bound the pattern's frames reach
    } cases[] = {{8, {1, 2, 3, 4, 4, 4}, 0.97}, {4, {1, 2, 3, 3, 3}, 0.97}, {8, {}, 0.0}, {4, {}, 0.0}};
    for (const auto& c : cases) {
        for (int width : {1, 2, 5, 6, 7, 30, 31, 255, 641}) {
            const TTestFrameFormat format{width, 4, c.depth};
            Bytes frame(format.FrameBytes(), 0);
            std::mt19937 random{unsigned(width)};
            for (int y = 0; y < format.height; ++y)
                for (int x = 0; x < width; ++x) {
                    const int pixel = c.pattern.empty() ? int(random() % (1u << c.depth))
                                                        : c.pattern[std::size_t(x) % c.pattern.size()] + y % 2;
                    std::uint8_t& byte = frame[std::size_t(y) * format.Stride() + std::size_t(x * c.depth / 8)];
                    byte = std::uint8_t(c.depth == 8 ? pixel : byte | pixel << (x % 2 ? 0 : 4));
                }
            Bytes coded;
            EncodeRle(frame.data(), width, format.height, format.Stride(), c.depth, coded);
            const std::size_t bound = RleFrameBound(width, format.height, c.depth);
            EXPECT_LE(coded.size(), bound) << width << " pixels at " << c.depth;
            if (width >= 255) {
                EXPECT_GE(double(coded.size()), c.closeTo * double(bound)) << width << " pixels at " << c.depth;
            }
        }
    }
}

// Runs and literal stretches longer than one count byte holds must be split: rows of 700 pixels with
// runs of 400 and 600 and literal stretches of 300 and 700 pixels decode back exactly.
TEST(RleEncoder, SplitsRunsAndLiteralsLongerThan255Pixels)
{
    for (int depth : {4, 8}) {
        const TTestFrameFormat format{700, 3, depth};
        const int colours = 1 << depth;
        auto pixel = [&](int x, int y) {
            switch (y) {
            case 0: return x < 600 ? 5 : (x * 7 + 1) % colours;      // bottom row: run, then literal
            case 1: return x < 300 ? (x * 3) % colours : 9;           // literal, then run
            default: return (x * 5 + 2) % colours;                     // literal across the row
            }
        };
        Bytes frame(format.FrameBytes(), 0);
        for (int y = 0; y < format.height; ++y)
            for (int x = 0; x < format.width; ++x) {
                std::uint8_t& byte = frame[std::size_t(y) * format.Stride() + std::size_t(x * depth / 8)];
                byte = std::uint8_t(depth == 8 ? pixel(x, y) : byte | pixel(x, y) << (x % 2 ? 0 : 4));
            }
        TempDir dir;
        std::string path = dir / "long.avi";
        TVideoPlan plan{format, MakeFourcc('M', 'R', 'L', 'E')};
        {
            TTestVideo video(path, plan, TestPalette(depth));
            ASSERT_EQ(video.result, AVIERR_OK);
            ASSERT_EQ(video.Write(0, frame), AVIERR_OK);
        }
        std::string warnings;
        Bytes decoded = DecodeRgb(path, warnings);
        EXPECT_EQ(warnings, "") << depth << " bits";
        EXPECT_TRUE(decoded == ExpectedRgb(format, frame, TestPalette(depth))) << depth << " bits";
    }
}

// Motion JPEG's quantiser follows the quality in fractions of a step: above quality 40 (below it
// the frame is mostly its headers) each quality gives more bytes than the one below it, none gives
// fewer, and neither size nor PSNR jumps between neighbours. (The PSNR of one picture can dip a
// little at a finer step, where a coefficient that sat on a coarser step no longer does.)
TEST(MjpegQuality, EveryStepMovesSizeAndPsnrSmoothly)
{
    const TCodecInfo* codec = FindCodecById("mjpeg");
    ASSERT_NE(codec, nullptr);
    TempDir dir;
    const TTestFrameFormat format{320, 240, 24};
    const std::vector<Bytes> frames = TestPictures(format, 1);
    ASSERT_EQ(frames.size(), 1u);
    const Bytes expected = ExpectedRgb(format, frames, {});
    std::vector<double> bytes, psnr;
    for (int quality = 0; quality <= 100; ++quality) {
        const std::string path = dir / ("q" + std::to_string(quality) + ".avi");
        {
            TTestVideo video(path, {format, codec->fourcc, quality * 100, 25}, {});
            ASSERT_EQ(video.result, AVIERR_OK);
            for (std::size_t i = 0; i < frames.size(); ++i)
                ASSERT_EQ(video.Write(std::int32_t(i), frames[i]), AVIERR_OK);
        }
        bytes.push_back(double(PacketBytes(path)));
        std::string warnings;
        const Bytes decoded = DecodeRgb(path, warnings);
        ASSERT_EQ(decoded.size(), expected.size());
        double squares = 0;
        for (std::size_t i = 0; i < decoded.size(); ++i)
            squares += double((int(decoded[i]) - int(expected[i])) * (int(decoded[i]) - int(expected[i])));
        psnr.push_back(10 * std::log10(255.0 * 255.0 * double(decoded.size()) / std::max(squares, 1.0)));
    }
    for (std::size_t q = 1; q < bytes.size(); ++q) {
        const std::string at = "quality " + std::to_string(q) + ": " + std::to_string(bytes[q - 1]) + " -> " +
                               std::to_string(bytes[q]) + " bytes, " + std::to_string(psnr[q - 1]) + " -> " +
                               std::to_string(psnr[q]) + " dB";
        if (q > 40) {
            EXPECT_GT(bytes[q], bytes[q - 1]) << at;
        }
        EXPECT_GT(bytes[q], 0.99 * bytes[q - 1]) << at;
        EXPECT_LT(bytes[q], 1.1 * bytes[q - 1]) << at;
        EXPECT_GT(psnr[q], psnr[q - 1] - 0.15) << at;
        EXPECT_LT(psnr[q], psnr[q - 1] + 0.3) << at;
    }
}

class CompressorChoice : public testing::Test {
protected:
    void TearDown() override { SetCompressorChooser(nullptr); }
};

TEST_F(CompressorChoice, ChooserSeesTheAcceptingCodecsAndTheStoredDefault)
{
    BITMAPINFOHEADER input = FrameHeader(33, 17, 8);
    TCompressorChoice seen;
    COMPVARS seenChoice;
    SetCompressorChooser([&](TCompressorChoice& request) {
        seen = request;
        seenChoice = *request.choice;
        request.choice->fccHandler = FindCodecById("uncompressed")->fourcc;
        request.choice->lQ = 5000;
        return true;
    });
    COMPVARS choice;
    choice.cbSize = sizeof choice;
    choice.dwFlags = ICMF_COMPVARS_VALID;
    choice.fccHandler = MakeFourcc('m', 'r', 'l', 'e');
    choice.lQ = 7000;
    choice.lKey = 15;
    int owner = 0;
    EXPECT_NE(ICCompressorChoose(&owner, 0, &input, nullptr, &choice, "Select compression type..."), 0);
    EXPECT_EQ(seen.owner, &owner);
    EXPECT_EQ(seen.title, "Select compression type...");
    ASSERT_EQ(seen.codecs.size(), 2u);
    EXPECT_EQ(seen.defaultCodec, FindCodecById("rle"));
    EXPECT_EQ(seenChoice.lQ, 7000);
    EXPECT_EQ(choice.fccHandler, MakeFourcc('D', 'I', 'B', ' '));
    EXPECT_EQ(choice.fccType, ICTYPE_VIDEO);
    EXPECT_EQ(choice.lQ, 5000);
    EXPECT_EQ(choice.lKey, 15);
}

TEST_F(CompressorChoice, CancelAndCodecsNotOfferedChooseNothing)
{
    BITMAPINFOHEADER input = FrameHeader(33, 17, 4);
    COMPVARS choice;
    choice.fccHandler = MakeFourcc('D', 'I', 'B', ' ');
    SetCompressorChooser([](TCompressorChoice&) { return false; });
    EXPECT_EQ(ICCompressorChoose(nullptr, 0, &input, nullptr, &choice, ""), 0);
    EXPECT_EQ(choice.fccType, 0u);

    SetCompressorChooser([](TCompressorChoice& request) {
        request.choice->fccHandler = FindCodecById("mjpeg")->fourcc;  // takes no 4-bit frames
        return true;
    });
    EXPECT_EQ(ICCompressorChoose(nullptr, 0, &input, nullptr, &choice, ""), 0);
    EXPECT_EQ(choice.fccHandler, MakeFourcc('D', 'I', 'B', ' '));
}

// A zero-filled record (a new project) names no codec and holds no quality of the user's: the
// chooser is offered the codec's own default. A chosen record keeps its quality, 0 included.
TEST_F(CompressorChoice, RecordNeverChosenOffersTheCodecsOwnQuality)
{
    struct Case {
        std::uint32_t fccType, fccHandler;
        std::int32_t storedQuality, offeredQuality;
    };
    const Case cases[] = {
        {0, 0, 0, ICQUALITY_DEFAULT},
        {ICTYPE_VIDEO, MakeFourcc('M', 'J', 'P', 'G'), 0, 0},
        {ICTYPE_VIDEO, MakeFourcc('M', 'J', 'P', 'G'), 8500, 8500},
    };
    for (const Case& c : cases) {
        std::int32_t offered = 12345;
        SetCompressorChooser([&](TCompressorChoice& request) {
            offered = request.choice->lQ;
            return true;
        });
        BITMAPINFOHEADER input = FrameHeader(64, 48, 24);
        COMPVARS choice;
        choice.cbSize = sizeof choice;
        choice.dwFlags = ICMF_COMPVARS_VALID;
        choice.fccType = c.fccType;
        choice.fccHandler = c.fccHandler;
        choice.lQ = c.storedQuality;
        ASSERT_NE(ICCompressorChoose(nullptr, 0, &input, nullptr, &choice, ""), 0);
        EXPECT_EQ(offered, c.offeredQuality) << FourccText(c.fccHandler) << " " << c.storedQuality;
        EXPECT_EQ(choice.lQ, c.offeredQuality);
    }
}

// A record stored by another run, on another machine, carries handles and pointers: they are never
// used, and after the free only the choice itself is left.
TEST_F(CompressorChoice, StoredRecordRoundTripsWithHandlesCleared)
{
    COMPVARS stored;
    stored.cbSize = 64;
    stored.dwFlags = ICMF_COMPVARS_VALID;
    stored.hic = 0x12345678;
    stored.fccType = ICTYPE_VIDEO;
    stored.fccHandler = MakeFourcc('M', 'J', 'P', 'G');
    stored.lpbiIn = 0xDEADBEEF;
    stored.lpbiOut = 0xDEADBEEF;
    stored.lpBitsOut = 0xDEADBEEF;
    stored.lpBitsPrev = 0xDEADBEEF;
    stored.lKey = 10;
    stored.lDataRate = 300;
    stored.lQ = 8500;
    stored.lpState = 0xDEADBEEF;
    stored.cbState = 12;
    BITMAPINFOHEADER input = FrameHeader(64, 48, 24);
    COMPVARS choice = stored;
    SetCompressorChooser(nullptr);  // takes the default at once
    ASSERT_NE(ICCompressorChoose(nullptr, 0, &input, nullptr, &choice, ""), 0);
    ICCompressorFree(&choice);

    COMPVARS expected = stored;
    expected.hic = expected.lpbiIn = expected.lpbiOut = expected.lpBitsOut = expected.lpBitsPrev = 0;
    expected.lpState = 0;
    expected.cbState = 0;
    EXPECT_EQ(std::memcmp(&choice, &expected, sizeof choice), 0);
}

// The speed preset is kept in the codec record's reserved word: the chooser is offered the stored
// one, a record stored before presets (or holding another value there) offers the codec's default,
// the choice reaches the stream as the codec's configuration, and the freed record still holds it.
TEST_F(CompressorChoice, SpeedPresetIsOfferedStoredAndHandedToTheStream)
{
    const TCodecInfo* h264 = FindCodecById("h264");
    if (!h264)
        GTEST_SKIP() << "h264 is not in the installed FFmpeg";
    const TCodecInfo* mjpeg = FindCodecById("mjpeg");
    COMPVARS slow;
    SetChosenPreset(slow, *h264, "slow");
    struct Case {
        const char* stored;
        std::int32_t keyCount;  // the reserved word as stored
        const char* offered;
        const char* chosen;
        const char* kept;  // the default is kept as none at all
    };
    const Case cases[] = {
        {"before presets", 0, "", "ultrafast", "ultrafast"},
        {"another value", std::int32_t(0xDEADBEEF), "", "veryslow", "veryslow"},
        {"slow", slow.lKeyCount, "slow", "slow", "slow"},
        {"slow, default chosen", slow.lKeyCount, "slow", "", ""},
        {"before presets, default chosen by name", 0, "", "medium", ""},
    };
    BITMAPINFOHEADER input = FrameHeader(64, 48, 24);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        std::string offered = "none";
        SetCompressorChooser([&](TCompressorChoice& request) {
            offered = ChosenPreset(*request.choice, *request.defaultCodec);
            SetChosenPreset(*request.choice, *request.defaultCodec, c.chosen);
            return true;
        });
        COMPVARS choice;
        choice.dwFlags = ICMF_COMPVARS_VALID;
        choice.fccType = ICTYPE_VIDEO;
        choice.fccHandler = h264->fourcc;
        choice.lKeyCount = c.keyCount;
        ASSERT_NE(ICCompressorChoose(nullptr, 0, &input, nullptr, &choice, ""), 0);
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(choice.lpState, std::uint32_t(choice.lKeyCount));
        EXPECT_EQ(choice.lpState == 0, std::string(c.kept).empty());
        ICCompressorFree(&choice);
        EXPECT_EQ(ChosenPreset(choice, *h264), c.kept);
        EXPECT_EQ(choice.lpState, 0u);
    }
    // A codec without presets keeps none.
    COMPVARS choice;
    SetChosenPreset(choice, *mjpeg, "ultrafast");
    EXPECT_EQ(choice.lKeyCount, 0);
    EXPECT_EQ(ChosenPreset(slow, *mjpeg), "");
}

// The preset reaches x264: ultrafast codes no B-frames and a larger video than the default.
TEST(SpeedPreset, ReachesTheEncoder)
{
    const TCodecInfo* codec = FindCodecById("h264");
    if (!codec)
        GTEST_SKIP() << "h264 is not in the installed FFmpeg";
    TempDir dir;
    long bytes[2] = {};
    std::string frameTypes[2];
    for (int i = 0; i < 2; ++i) {
        COMPVARS choice;
        SetChosenPreset(choice, *codec, i == 0 ? "ultrafast" : "");
        TVideoPlan plan{{160, 120, 24}, codec->fourcc, ICQUALITY_DEFAULT, 25, 0, 0, std::uint32_t(choice.lKeyCount)};
        const std::vector<Bytes> frames = TestPictures(plan.format, 30);
        const std::string path = dir / ("preset" + std::to_string(i) + ".avi");
        {
            TTestVideo video(path, plan, {});
            ASSERT_EQ(video.result, AVIERR_OK);
            for (std::size_t n = 0; n < frames.size(); ++n)
                ASSERT_EQ(video.Write(std::int32_t(n), frames[n]), AVIERR_OK);
        }
        bytes[i] = PacketBytes(path);
        frameTypes[i] = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "frame=pict_type", "-of", "csv=p=0", path}).out;
    }
    EXPECT_EQ(frameTypes[0].find('B'), std::string::npos);
    EXPECT_NE(frameTypes[1].find('B'), std::string::npos);
    EXPECT_GT(bytes[0], bytes[1]);
}

} // namespace
