#include "EngineTestSupport.h"
#include "avi/VideoSizeEstimate.h"
#include "avi/uAVICreating.h"
#include "platform/vfw/AviWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

// Pictures of noise, which no run-length coding makes smaller.
TBitmap NoiseBitmap(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    return PaintedBitmap(width, height, [&](int, int) { return std::tuple{random() % 256, random() % 256, random() % 256}; });
}

// Frames of the pictures written by the engine with the named codec, into a temporary folder.
struct MadeVideo {
    MadeVideo(int width, int height, int depth, int frames, const std::string& codec, int hold = 1,
              const std::string& sound = {}, int framesPerSecond = 0)
        : previous(SetCompressorChooser([codec](TCompressorChoice& request) {
              request.choice->fccHandler = FindCodecById(codec)->fourcc;
              return true;
          }))
    {
        header.Width = width;
        header.Height = height;
        header.ColorDepth = ColorDepthIndex(depth);
        if (framesPerSecond)
            header.FramesPerSecond = framesPerSecond;
        SetTextField(header.AviFileName, avi);
        WriteProjectHeader(workingCopy, header);
        for (int i = 0; i < frames; ++i) {
            const std::string picture = dir / ("p" + std::to_string(i) + ".bmp");
            WriteBmpFile(picture, NoiseBitmap(width, height, unsigned(i)));
            FrameRecord record = NewFrameRecord();
            SetTextField(record.PictureFileName, picture);
            SetHoldFrames(record, hold);
            WriteFrameRecord(workingCopy, i, record);
        }
        bool changed = false;
        std::unique_ptr<TAudioSource> soundtrack;
        if (!sound.empty()) {
            std::string why;
            soundtrack = TAudioSource::Open(sound, why);
            EXPECT_TRUE(soundtrack) << why;
        }
        GenerateAviFile(avi, header, workingCopy, changed, {}, result, {}, nullptr, nullptr, std::move(soundtrack));
        SetCompressorChooser(previous);
    }

    TempDir dir;
    const std::string workingCopy = dir / "work.AVIprj";
    const std::string avi = dir / "video.avi";
    ProjectHeader header = NewProjectHeader();
    GenerateResult result = Cancelled;
    TCompressorChooser previous;
};

// The estimate of full frames is the file's size, headers, indexes and OpenDML segments included;
// that of run-length frames is at least the file's size, for pictures that code worst.
TEST(VideoSizeEstimate, MatchesTheFilesTheEngineWrites)
{
    struct Case {
        int width, height, depth, frames;
        const char* codec;
        std::uint64_t segmentLimit;  // 0: the writer's own
        int hold = 1;                // frames of each picture
    };
    const Case cases[] = {
        {64, 48, 24, 3, "uncompressed", 0},  {33, 7, 24, 5, "uncompressed", 0}, {17, 9, 1, 4, "uncompressed", 0},
        {31, 5, 4, 2, "uncompressed", 0},    {40, 30, 8, 6, "uncompressed", 0}, {64, 48, 24, 0, "uncompressed", 0},
        // Several RIFF segments: 9 216 bytes a frame in segments of 40 000 bytes.
        {64, 48, 24, 25, "uncompressed", 40000}, {63, 47, 8, 30, "uncompressed", 10000},
        {64, 48, 8, 4, "rle", 0},            {33, 9, 4, 3, "rle", 0},           {64, 48, 8, 20, "rle", 20000},
        // Held pictures: their repeats are empty frames, the video's last frame a coded one.
        {64, 48, 24, 3, "uncompressed", 0, 5}, {64, 48, 24, 1, "uncompressed", 0, 7}, {40, 30, 8, 6, "rle", 0, 4},
        {64, 48, 24, 12, "uncompressed", 40000, 3},
    };
    for (const Case& c : cases) {
        const std::uint64_t limit = AviRiffSizeLimit();
        if (c.segmentLimit)
            SetAviRiffSizeLimit(c.segmentLimit);
        MadeVideo video(c.width, c.height, c.depth, c.frames, c.codec, c.hold);
        const TVideoSizeEstimate estimate =
            EstimateVideoSize(video.header, VideoFrameCount(video.workingCopy), FindCodecById(c.codec), video.avi);
        SetAviRiffSizeLimit(limit);
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.depth)
            + " bits, " + std::to_string(c.frames) + " pictures of " + std::to_string(c.hold) + " frames, " + c.codec;
        ASSERT_EQ(video.result, Done) << name;
        const auto real = double(std::filesystem::file_size(video.avi));
        if (std::string(c.codec) == "uncompressed") {
            EXPECT_EQ(estimate.kind, TVideoSizeEstimate::TKind::About) << name;
            EXPECT_NEAR(double(estimate.bytes), real, real / 100) << name;
        } else {
            EXPECT_EQ(estimate.kind, TVideoSizeEstimate::TKind::UpTo) << name;
            EXPECT_GE(double(estimate.bytes), real) << name;
        }
        EXPECT_EQ(estimate.frames, c.frames * c.hold) << name;
        EXPECT_TRUE(estimate.freeBytes) << name;
    }
}

// The estimate is of the codec the run will offer first: the stored one where it takes the
// frames, else the first that does. Only full and run-length frames have a size before the run.
TEST(VideoSizeEstimate, FollowsTheCodecTheRunOffers)
{
    ProjectHeader header = NewProjectHeader();
    header.Width = 320;
    header.Height = 240;
    auto store = [&](const char* codec, int depth) {
        COMPVARS choice;
        choice.fccType = ICTYPE_VIDEO;
        choice.fccHandler = codec ? FindCodecById(codec)->fourcc : 0;
        std::memcpy(header.CompressorState, &choice, sizeof choice);
        header.ColorDepth = ColorDepthIndex(depth);
    };
    const struct {
        const char* stored;
        int depth;
        const char* expected;
    } cases[] = {{nullptr, 24, "uncompressed"}, {"rle", 8, "rle"}, {"rle", 24, "uncompressed"}, {"mjpeg", 24, "mjpeg"},
                 {"mjpeg", 8, "uncompressed"}, {"uncompressed", 4, "uncompressed"}};
    for (const auto& c : cases) {
        store(c.stored, c.depth);
        EXPECT_EQ(ExpectedCodec(header), FindCodecById(c.expected)) << (c.stored ? c.stored : "none") << " at " << c.depth;
    }
    header.Width = 0;
    EXPECT_EQ(ExpectedCodec(header), nullptr);

    header.Width = 320;
    header.ColorDepth = 3;
    const TVideoSizeEstimate coded = EstimateVideoSize(header, {240, 240}, FindCodecById("mjpeg"), "/tmp/video.avi");
    EXPECT_EQ(coded.kind, TVideoSizeEstimate::TKind::Unknown);
    EXPECT_FALSE(coded.ShortOfSpace());
    EXPECT_EQ(VideoSizeEstimateText(coded), "240 frames; the codec decides the size");
    EXPECT_EQ(EstimateVideoSize(header, {240, 240}, nullptr, "/tmp/video.avi").kind, TVideoSizeEstimate::TKind::Unknown);
    // Run-length frames are for 4 and 8 bits only.
    EXPECT_EQ(EstimateVideoSize(header, {240, 240}, FindCodecById("rle"), "/tmp/video.avi").kind, TVideoSizeEstimate::TKind::Unknown);
}

// A soundtrack's PCM is part of an AVI file: the estimate counts the sound of the video's length
// (a longer sound is cut there), whatever the rate, the channels or the holds.
TEST(VideoSizeEstimate, CountsTheSoundtrackOfAnAviFile)
{
    TempDir sounds;
    const std::string stereo = sounds / "stereo.wav", mono = sounds / "mono.wav";
    for (const auto& [file, rate, channels] : {std::tuple{stereo, "48000", "2"}, std::tuple{mono, "22050", "1"}}) {
        const ProcessResult made = RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                                  "sine=frequency=440:duration=20", "-ar", rate, "-ac",
                                                                  channels, file});
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    struct Case {
        int width, height, depth, frames;
        const char* codec;
        const std::string& sound;
        int framesPerSecond, hold;
    };
    const Case cases[] = {
        {32, 24, 8, 10, "uncompressed", stereo, 5, 1},  {32, 24, 24, 6, "uncompressed", mono, 8, 1},
        {64, 48, 24, 4, "uncompressed", stereo, 2, 3},  {40, 30, 8, 6, "rle", stereo, 4, 1},
    };
    for (const Case& c : cases) {
        MadeVideo video(c.width, c.height, c.depth, c.frames, c.codec, c.hold, c.sound, c.framesPerSecond);
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.depth)
            + " bits, " + std::to_string(c.frames) + " pictures at " + std::to_string(c.framesPerSecond) + " fps, " + c.codec
            + ", " + c.sound;
        ASSERT_EQ(video.result, Done) << name;
        const std::optional<TAudioFormat> format = SoundtrackFormat(c.sound);
        ASSERT_TRUE(format) << name;
        const TVideoSizeEstimate estimate = EstimateVideoSize(video.header, VideoFrameCount(video.workingCopy),
                                                              FindCodecById(c.codec), video.avi, format);
        const auto real = double(std::filesystem::file_size(video.avi));
        if (std::string(c.codec) == "uncompressed")
            EXPECT_NEAR(double(estimate.bytes), real, real / 100) << name;
        else
            EXPECT_GE(double(estimate.bytes), real) << name;
        // Without the sound the estimate would fall short of the file.
        EXPECT_LT(double(EstimateVideoSize(video.header, VideoFrameCount(video.workingCopy), FindCodecById(c.codec),
                                           video.avi).bytes),
                  real * 0.99)
            << name;
    }
    EXPECT_FALSE(SoundtrackFormat(""));
    EXPECT_FALSE(SoundtrackFormat(sounds / "missing.wav"));
}

TEST(VideoSizeEstimate, SaysTheSizeInUnitsOf1000)
{
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 B"},           {999, "999 B"},          {1000, "1.0 KB"},       {1049, "1.0 KB"},
        {1050, "1.1 KB"},     {999949, "999.9 KB"},    {999950, "1.0 MB"},     {1400000000, "1.4 GB"},
        {1449999999, "1.4 GB"}, {1450000000, "1.5 GB"}, {5000000000000, "5000.0 GB"},
    };
    for (auto [bytes, text] : sizes)
        EXPECT_EQ(ByteSizeText(bytes), text) << bytes;

    using enum TVideoSizeEstimate::TKind;
    const std::pair<TVideoSizeEstimate, const char*> lines[] = {
        {{About, 1400000000, 240, std::nullopt}, "About 1.4 GB for 240 frames"},
        {{About, 1400000000, 240, 2000000000}, "About 1.4 GB for 240 frames"},
        {{About, 1400000000, 240, 1400000000}, "About 1.4 GB for 240 frames"},
        {{About, 1400000000, 240, 812300000}, "About 1.4 GB for 240 frames; more than the 812.3 MB free there"},
        {{UpTo, 2100000, 1, 0}, "Up to 2.1 MB for 1 frame; more than the 0 B free there"},
        {{Unknown, 0, 3, 0}, "3 frames; the codec decides the size"},
    };
    for (const auto& [estimate, text] : lines)
        EXPECT_EQ(VideoSizeEstimateText(estimate), text);
}

// The folder's own file system answers, unless a test stands in for a disk of some size.
TEST(VideoSizeEstimate, FreeSpaceOfTheDestinationsFolder)
{
    TempDir dir;
    ASSERT_TRUE(FreeSpace(dir.Path()));
    EXPECT_GT(*FreeSpace(dir.Path()), 0u);
    EXPECT_FALSE(FreeSpace(dir / "missing"));

    setenv("FRAMOTIX_FREE_SPACE", "12345", 1);
    EXPECT_EQ(FreeSpace(dir / "missing"), 12345u);
    ProjectHeader header = NewProjectHeader();
    header.Width = 64;
    header.Height = 48;
    const TVideoSizeEstimate estimate = EstimateVideoSize(header, {3, 3}, FindCodecById("uncompressed"), dir / "video.avi");
    EXPECT_TRUE(estimate.ShortOfSpace());
    setenv("FRAMOTIX_FREE_SPACE", "not a number", 1);
    EXPECT_FALSE(FreeSpace(dir / "missing"));
    unsetenv("FRAMOTIX_FREE_SPACE");
}

} // namespace
