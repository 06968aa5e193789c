#include "EngineTestSupport.h"
#include "avi/FitPlacement.h"
#include "avi/uAVICreating.h"
#include "platform/gdi/Canvas.h"
#include "platform/gdi/ColorReduction.h"
#include "platform/files/Files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <cstring>
#include <optional>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Answers the codec choice as a person would in the dialog, and remembers what it was asked.
struct ScriptedChooser {
    bool confirm = true;
    std::string codec = "uncompressed";
    std::optional<std::int32_t> quality = ICQUALITY_DEFAULT;  // none: left as offered, as framotix-cli does
    int calls = 0;
    int offeredDepth = 0;
    std::string title;

    bool operator()(TCompressorChoice& request)
    {
        ++calls;
        offeredDepth = request.input->biBitCount;
        title = request.title;
        if (!confirm)
            return false;
        request.choice->fccHandler = FindCodecById(codec)->fourcc;
        if (quality)
            request.choice->lQ = *quality;
        return true;
    }
};

// One run of the engine on a working copy in a temporary folder, with scripted answers.
struct EngineRun {
    EngineRun() : previous_(SetCompressorChooser(std::ref(chooser)))
    {
        WriteProjectHeader(workingCopy, ProjectHeader{});
        header.Width = 32;
        header.Height = 24;
        SetTextField(header.AviFileName, Avi());
    }
    ~EngineRun() { SetCompressorChooser(previous_); }
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    std::string Avi() const { return dir / "video.avi"; }

    // Adds a picture file and its frame record.
    void AddPicture(const TBitmap& picture, bool stretch = true)
    {
        AddPicture(picture, stretch ? Placement::Stretch : Placement::TopLeft);
    }
    void AddPicture(const TBitmap& picture, Placement placement, std::int32_t hold = 1)
    {
        const std::string name = dir / ("picture" + std::to_string(records_) + ".bmp");
        WriteBmpFile(name, picture);
        AddRecord(name, placement, hold);
    }

    void AddRecord(const std::string& pictureFileName, bool stretch = true)
    {
        AddRecord(pictureFileName, stretch ? Placement::Stretch : Placement::TopLeft);
    }
    void AddRecord(const std::string& pictureFileName, Placement placement, std::int32_t hold = 1)
    {
        FrameRecord record = NewFrameRecord();
        SetTextField(record.PictureFileName, pictureFileName);
        SetPlacement(record, placement);
        SetHoldFrames(record, hold);
        WriteFrameRecord(workingCopy, records_++, record);
    }

    GenerateResult Run()
    {
        GenerateResult result = Cancelled;
        framesWritten = -1;
        GenerateAvi(header, workingCopy, headerChanged, progress, result, question, nullptr, &framesWritten);
        return result;
    }

    TempDir dir;
    std::string workingCopy = dir / "work.AVIprj";
    ProjectHeader header = NewProjectHeader();
    bool headerChanged = false;
    std::int32_t framesWritten = -1;
    std::vector<int> percentages;
    int stopAfter = -1;  // the progress call that answers stop
    ProgressCallback progress = [this](int percentage) {
        percentages.push_back(percentage);
        return int(percentages.size()) - 1 != stopAfter;
    };
    std::vector<std::pair<std::string, std::string>> questions;
    bool answerYes = true;
    PictureErrorQuestion question = [this](const std::string& text, const std::string& caption) {
        questions.emplace_back(text, caption);
        return answerYes;
    };
    ScriptedChooser chooser;

private:
    TCompressorChooser previous_;
    std::int32_t records_ = 0;
};

// Frame n of the decoded video, as rows of red, green, blue.
Bytes DecodedFrame(const Bytes& frames, int width, int height, int n)
{
    const std::size_t size = std::size_t(width) * std::size_t(height) * 3;
    if (frames.size() < size * std::size_t(n + 1))
        return {};
    return Bytes(frames.begin() + std::ptrdiff_t(size * std::size_t(n)), frames.begin() + std::ptrdiff_t(size * std::size_t(n + 1)));
}

Bytes RgbRows(const TBitmap& bitmap)
{
    Bytes rows;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            Bytes pixel = RgbAt(bitmap, x, y);
            rows.insert(rows.end(), pixel.begin(), pixel.end());
        }
    return rows;
}

TEST(BuildPackedDib, StridesFormatSizesAndHeader)
{
    struct Case {
        int width, depth;
        std::size_t stride, formatSize;
    };
    const Case cases[] = {
        {1, 1, 4, 48}, {33, 1, 8, 48}, {5, 4, 4, 104}, {7, 8, 8, 1064}, {3, 24, 12, 40}, {641, 24, 1924, 40},
    };
    for (const Case& c : cases) {
        const TPackedDib dib = BuildPackedDib(SolidBitmap(c.width, 3, 0, 0, 0), c.depth);
        const BITMAPINFOHEADER& info = dib.Header();
        EXPECT_EQ(dib.FormatSize(), c.formatSize) << c.width << " at " << c.depth;
        EXPECT_EQ(info.biSizeImage, c.stride * 3) << c.width << " at " << c.depth;
        EXPECT_EQ(dib.Size(), c.formatSize + c.stride * 3);
        EXPECT_EQ(info.biSize, 40u);
        EXPECT_EQ(info.biWidth, c.width);
        EXPECT_EQ(info.biHeight, 3);
        EXPECT_EQ(info.biPlanes, 1);
        EXPECT_EQ(info.biBitCount, c.depth);
        EXPECT_EQ(info.biCompression, BI_RGB);
        EXPECT_EQ(info.biClrUsed, c.depth <= 8 ? 1u << c.depth : 0u);
        EXPECT_EQ(std::memcmp(dib.Format(), &info, 40), 0);
        Bytes table(4 * info.biClrUsed);
        WriteColorTable(c.depth, table.data());
        EXPECT_EQ(Bytes(dib.Format() + 40, dib.Format() + 40 + table.size()), table);
    }
}

TEST(GenerateAvi, EmptyProjectStillAsksForTheCodecAndWritesTheStream)
{
    EngineRun run;
    EXPECT_EQ(run.Run(), Done);
    EXPECT_EQ(run.chooser.calls, 1);
    EXPECT_EQ(run.chooser.title, "Select compression type...");
    EXPECT_EQ(run.percentages, std::vector<int>{0});
    EXPECT_EQ(run.framesWritten, 0);
    EXPECT_EQ(ProbeStream(run.Avi(), "codec_type,width,height"), "codec_type=video\nwidth=32\nheight=24\n");
}

TEST(GenerateAvi, ProgressAfterEachFrameNeverReaches100)
{
    for (auto [count, expected] : {std::pair{4, std::vector<int>{0, 0, 25, 50, 75}}, std::pair{3, std::vector<int>{0, 0, 33, 66}}}) {
        EngineRun run;
        for (int i = 0; i < count; ++i)
            run.AddPicture(PatternBitmap(32, 24, i));
        EXPECT_EQ(run.Run(), Done);
        EXPECT_EQ(run.percentages, expected);
        EXPECT_EQ(run.framesWritten, count);
        EXPECT_EQ(ProbeStream(run.Avi(), "nb_read_frames", true), "nb_read_frames=" + std::to_string(count) + "\n");
    }
}

std::uint32_t FileU32(const Bytes& file, std::size_t at)
{
    return std::uint32_t(file[at]) | std::uint32_t(file[at + 1]) << 8 | std::uint32_t(file[at + 2]) << 16
        | std::uint32_t(file[at + 3]) << 24;
}

// A fractional rate is the stream's rate and scale exactly, with the frame's duration rounded to
// the microsecond, for the full frames and for FFmpeg's encoders alike: 300 frames at 29.97 last
// 10.01 s. The encoders' clocks have at most 16-bit terms (MPEG-4 Part 2's limit): a rate beyond
// them keeps the header's exact rate, by which the frames are timed.
TEST(GenerateAvi, FractionalRatesAreTheStreamsExactly)
{
    struct Case {
        TFrameRate rate;
        const char* probed;
        std::uint32_t microseconds;
        const char* duration;  // of 300 frames
    };
    const Case cases[] = {
        {{30000, 1001}, "30000/1001", 33367, "10.010000"},
        {{24000, 1001}, "24000/1001", 41708, "12.512500"},
        {{25, 2}, "25/2", 80000, "24.000000"},
        {{1234567, 100000}, "1234567/100000", 81000, "24.300018"},
    };
    std::string missing;
    for (const char* codec : {"uncompressed", "mpeg4", "h264"}) {
        if (!FindCodecById(codec)) {
            missing += std::string(" ") + codec;
            continue;
        }
        for (const Case& c : cases) {
            EngineRun run;
            run.chooser.codec = codec;
            run.header.Width = 16;
            run.header.Height = 16;
            SetHeaderFrameRate(run.header, c.rate);
            run.AddPicture(PatternBitmap(16, 16));
            for (int i = 1; i < 300; ++i)
                run.AddRecord(run.dir / "picture0.bmp");
            ASSERT_EQ(run.Run(), Done) << codec << " at " << c.probed;
            const Bytes file = ReadBytes(run.Avi());
            EXPECT_EQ(FileU32(file, 32), c.microseconds) << codec << " at " << c.probed;  // avih dwMicroSecPerFrame
            EXPECT_EQ(FileU32(file, 128), std::uint32_t(c.rate.denominator));               // strh dwScale
            EXPECT_EQ(FileU32(file, 132), std::uint32_t(c.rate.numerator));                 // strh dwRate
            const std::string avg = std::string("avg_frame_rate=") + c.probed + "\n";
            const std::string probed = ProbeStream(run.Avi(), "r_frame_rate,avg_frame_rate,duration,nb_read_frames", true);
            // ffprobe guesses a coded stream's r_frame_rate from the codec's clock, which takes
            // the nearest fraction of 16-bit terms; the AVI header's rate is the exact one.
            if (c.rate.numerator <= 65535 || std::string(codec) == "uncompressed") {
                EXPECT_THAT(probed, ::testing::HasSubstr(std::string("r_frame_rate=") + c.probed + "\n")) << codec;
            }
            EXPECT_THAT(probed, ::testing::HasSubstr(avg)) << codec;
            EXPECT_THAT(probed, ::testing::HasSubstr(std::string("duration=") + c.duration + "\n")) << codec;
            EXPECT_THAT(probed, ::testing::HasSubstr("nb_read_frames=300\n")) << codec;
            DecodeFrames(run.Avi());  // without a warning
        }
    }
    if (!missing.empty())
        GTEST_SKIP() << "The installed FFmpeg lacks the encoders of" << missing;
}

// 24-bit frames decode to exactly the composed pixels: a picture of the frame's size whatever its
// stretch flag, others on black at the top-left corner, cut at the frame's edges.
TEST(GenerateAvi, ComposesFramesExactly)
{
    struct Case {
        int width, height;
        bool stretch;
    };
    const Case cases[] = {{320, 240, true}, {320, 240, false}, {100, 50, false}, {400, 300, false}};
    for (const Case& c : cases) {
        EngineRun run;
        run.header.Width = 320;
        run.header.Height = 240;
        const TBitmap picture = PatternBitmap(c.width, c.height, 3);
        run.AddPicture(picture, c.stretch);
        ASSERT_EQ(run.Run(), Done);

        Bytes expected;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const Bytes pixel = x < c.width && y < c.height ? RgbAt(picture, x, y) : Rgb(0, 0, 0);
                expected.insert(expected.end(), pixel.begin(), pixel.end());
            }
        const Bytes frame = DecodedFrame(DecodeFrames(run.Avi()), 320, 240, 0);
        EXPECT_TRUE(frame == expected) << c.width << "x" << c.height << (c.stretch ? " stretched" : "");
        if (!c.stretch && c.width < 320) {
            EXPECT_EQ(Bytes(frame.end() - 3, frame.end()), Rgb(0, 0, 0));
        }
    }
}

// A picture of red and blue halves, left and right, composed on a 16 x 8 frame by each placement,
// against the frame drawn from literal pixels: R red, B blue, . black, ? where the halves blend
// as the picture is scaled up. The sizes scale by whole factors, so that every other pixel of a
// scaled picture is its half's colour exactly, and black lies exactly where the picture is not.
TEST(GenerateAvi, PlacementsOfPictureShapes)
{
    struct Case {
        const char* shape;
        int width, height;
        Placement placement;
        std::vector<std::string> frame;  // top row first
    };
    const std::vector<std::string> halves(8, "RRRRRRR??BBBBBBB");
    const std::vector<std::string> red(8, "RRRRRRRRRRRRRRRR");
    auto rows = [](std::initializer_list<std::pair<int, std::string>> runs) {
        std::vector<std::string> frame;
        for (const auto& [count, row] : runs)
            frame.insert(frame.end(), std::size_t(count), row);
        return frame;
    };
    const Case cases[] = {
        {"wider", 32, 8, Placement::Stretch, halves},
        {"wider", 32, 8, Placement::TopLeft, red},
        {"wider", 32, 8, Placement::Fit, rows({{2, "................"}, {4, "RRRRRRR??BBBBBBB"}, {2, "................"}})},
        {"taller", 4, 16, Placement::Stretch, rows({{8, "RRRRR??????BBBBB"}})},
        {"taller", 4, 16, Placement::TopLeft, rows({{8, "RRBB............"}})},
        {"taller", 4, 16, Placement::Fit, rows({{8, ".......RB......."}})},
        {"same aspect", 32, 16, Placement::Stretch, halves},
        {"same aspect", 32, 16, Placement::TopLeft, red},
        {"same aspect", 32, 16, Placement::Fit, halves},
        {"smaller", 8, 4, Placement::Stretch, rows({{8, "RRRRRR????BBBBBB"}})},
        {"smaller", 8, 4, Placement::TopLeft, rows({{4, "RRRRBBBB........"}, {4, "................"}})},
        {"smaller", 8, 4, Placement::Fit, rows({{8, "RRRRRR????BBBBBB"}})},
        {"larger and wider", 64, 8, Placement::Stretch, halves},
        {"larger and wider", 64, 8, Placement::TopLeft, red},
        {"larger and wider", 64, 8, Placement::Fit, rows({{3, "................"}, {2, "RRRRRRR??BBBBBBB"}, {3, "................"}})},
        {"frame's own size", 16, 8, Placement::Fit, rows({{8, "RRRRRRRRBBBBBBBB"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shape) + " placed " + std::to_string(int(c.placement)));
        EngineRun run;
        run.header.Width = 16;
        run.header.Height = 8;
        TBitmap picture = PaintedBitmap(c.width, c.height, [&](int x, int) {
            return x < c.width / 2 ? std::tuple{255, 0, 0} : std::tuple{0, 0, 255};
        });
        run.AddPicture(picture, c.placement);
        ASSERT_EQ(run.Run(), Done);
        const Bytes frame = DecodedFrame(DecodeFrames(run.Avi()), 16, 8, 0);
        ASSERT_EQ(frame.size(), 16u * 8u * 3u);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                const char expected = c.frame[std::size_t(y)][std::size_t(x)];
                const Bytes pixel(frame.begin() + (y * 16 + x) * 3, frame.begin() + (y * 16 + x) * 3 + 3);
                if (expected == '?')
                    EXPECT_NE(pixel, Rgb(0, 0, 0)) << x << "," << y;
                else
                    EXPECT_EQ(pixel, expected == 'R' ? Rgb(255, 0, 0) : expected == 'B' ? Rgb(0, 0, 255) : Rgb(0, 0, 0)) << x << "," << y;
            }
    }
}

TEST(FitRectangle, TouchesTwoEdgesAndIsCentred)
{
    struct Case {
        int width, height, frameWidth, frameHeight;
        TRect fitted;
    };
    const Case cases[] = {
        {32, 8, 16, 8, {0, 2, 16, 6}},
        {4, 16, 16, 8, {7, 0, 9, 8}},
        {8, 4, 16, 8, {0, 0, 16, 8}},
        {640, 480, 1920, 1080, {240, 0, 1680, 1080}},
        {1920, 1080, 640, 480, {0, 60, 640, 420}},
        {3, 2, 10, 10, {0, 1, 10, 8}},       // 6.67 rows round to 7, the odd margin row below
        {1000, 1, 10, 10, {0, 4, 10, 5}},    // never thinner than one pixel
        {0, 5, 10, 10, {}},
        {5, 5, 0, 10, {}},
    };
    for (const Case& c : cases) {
        const TRect r = FitRectangle(c.width, c.height, c.frameWidth, c.frameHeight);
        EXPECT_EQ(std::tuple(r.Left, r.Top, r.Right, r.Bottom), std::tuple(c.fitted.Left, c.fitted.Top, c.fitted.Right, c.fitted.Bottom))
            << c.width << "x" << c.height << " in " << c.frameWidth << "x" << c.frameHeight;
    }
}

// A stretched picture fills the whole frame, its width and height scaled apart: a picture whose
// left half is red and right half blue gives a frame red on the left and blue on the right, black
// nowhere (the columns where the halves meet are blended).
TEST(GenerateAvi, StretchedPicturesFillTheWholeFrame)
{
    for (auto [width, height] : {std::pair{100, 50}, std::pair{400, 300}}) {
        EngineRun run;
        run.header.Width = 320;
        run.header.Height = 240;
        TBitmap picture = SolidBitmap(width, height, 255, 0, 0);
        for (int y = 0; y < height; ++y)
            for (int x = width / 2; x < width; ++x)
                std::copy_n(std::begin({std::uint8_t(255), std::uint8_t(0), std::uint8_t(0)}), 3, picture.ScanLine(y) + 3 * x);
        run.AddPicture(picture, true);
        ASSERT_EQ(run.Run(), Done);
        const Bytes frame = DecodedFrame(DecodeFrames(run.Avi()), 320, 240, 0);
        ASSERT_EQ(frame.size(), 320u * 240u * 3u);
        int wrong = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const Bytes pixel(frame.begin() + (y * 320 + x) * 3, frame.begin() + (y * 320 + x) * 3 + 3);
                if (x < 150)
                    wrong += pixel != Rgb(255, 0, 0);
                else if (x >= 170)
                    wrong += pixel != Rgb(0, 0, 255);
                else
                    wrong += pixel == Rgb(0, 0, 0);
            }
        EXPECT_EQ(wrong, 0) << width << "x" << height;
    }
}

// The frame bitmap is reused from picture to picture: a picture wider but shorter than the frame,
// not stretched, after one that filled the frame, leaves black below it, not the frame before.
TEST(GenerateAvi, ReusedFrameIsBlackWhereThePictureDoesNotReach)
{
    EngineRun run;
    run.AddPicture(SolidBitmap(32, 24, 250, 250, 250));
    run.AddPicture(SolidBitmap(40, 10, 10, 20, 30), false);
    ASSERT_EQ(run.Run(), Done);
    Bytes expected;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            const Bytes pixel = y < 10 ? Rgb(10, 20, 30) : Rgb(0, 0, 0);
            expected.insert(expected.end(), pixel.begin(), pixel.end());
        }
    EXPECT_TRUE(DecodedFrame(DecodeFrames(run.Avi()), 32, 24, 1) == expected);
}

// The memory of pictures the run is done with is reused by the pictures loaded after them. A run
// whose pictures change size, depth, palette and stretch from one to the next, twice over, gives
// every frame exactly as a run of that picture alone gives it: nothing of an earlier picture or
// frame shows through.
TEST(GenerateAvi, ReusedPictureMemoryCarriesNothingOver)
{
    TBitmap palettePicture;
    palettePicture.SetPixelFormat(pf8bit);
    palettePicture.SetSize(32, 24);
    TPalette palette(256);
    for (int i = 0; i < 256; ++i)
        palette[std::size_t(i)] = {std::uint8_t(i), std::uint8_t(i * 7), std::uint8_t(255 - i), 0};
    palettePicture.SetPalette(palette);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            palettePicture.ScanLine(y)[x] = std::uint8_t(x * 5 + y * 3);
    const std::pair<TBitmap, bool> pictures[] = {
        {PatternBitmap(32, 24, 1), true}, {PatternBitmap(13, 7, 2), true},   {palettePicture, false},
        {PatternBitmap(50, 40, 3), false}, {PatternBitmap(21, 30, 4), true}, {PatternBitmap(9, 5, 5), false},
    };
    auto framesOf = [](const std::vector<std::pair<TBitmap, bool>>& list) {
        EngineRun run;
        for (const auto& [picture, stretch] : list)
            run.AddPicture(picture, stretch);
        EXPECT_EQ(run.Run(), Done);
        return DecodeFrames(run.Avi());
    };
    std::vector<std::pair<TBitmap, bool>> all;
    for (int round = 0; round < 2; ++round)
        all.insert(all.end(), std::begin(pictures), std::end(pictures));
    const Bytes frames = framesOf(all);
    const std::size_t frameBytes = 32 * 24 * 3;
    ASSERT_EQ(frames.size(), all.size() * frameBytes);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Bytes alone = framesOf({all[i]});
        EXPECT_TRUE(std::equal(alone.begin(), alone.end(), frames.begin() + std::ptrdiff_t(i * frameBytes)))
            << "frame " << i;
    }
}

// A picture without pixels (width or height 0) gives a black frame wherever it comes, stretched or
// not: the frame before it does not show through.
TEST(GenerateAvi, PictureWithoutPixelsGivesABlackFrame)
{
    struct Case {
        int width, height;
        bool stretch, first;
    };
    const Case cases[] = {{0, 24, true, false}, {32, 0, true, false}, {0, 0, false, false}, {0, 24, true, true}, {32, 0, false, true}};
    for (const Case& c : cases) {
        EngineRun run;
        if (!c.first)
            run.AddPicture(SolidBitmap(32, 24, 200, 100, 50));
        run.AddPicture(SolidBitmap(c.width, c.height, 9, 9, 9), c.stretch);
        ASSERT_EQ(run.Run(), Done) << c.width << "x" << c.height;
        EXPECT_EQ(run.framesWritten, c.first ? 1 : 2);
        EXPECT_TRUE(DecodedFrame(DecodeFrames(run.Avi()), 32, 24, c.first ? 0 : 1) == Bytes(32 * 24 * 3, 0))
            << c.width << "x" << c.height << (c.stretch ? " stretched" : "") << (c.first ? " first" : "");
    }
}

// A video size without pixels is a frame format no codec takes: the run says so instead of
// reporting a cancel nobody made, and no codec is asked for.
TEST(GenerateAvi, FrameWithoutPixelsIsAFormatNoCodecTakes)
{
    for (auto [width, height] : {std::pair{0, 24}, std::pair{32, 0}, std::pair{0, 0}}) {
        EngineRun run;
        run.header.Width = width;
        run.header.Height = height;
        run.AddPicture(PatternBitmap(32, 24));
        EXPECT_EQ(run.Run(), FormatRejected) << width << "x" << height;
        EXPECT_EQ(run.chooser.calls, 0);
        EXPECT_FALSE(run.headerChanged);
    }
}

// Without a quality of the user's (a new project, and a choice that only names the codec, as
// framotix-cli makes without --quality) the codec takes its own default, a sound one: the choice
// stored keeps "the codec's default", and the video looks like its picture.
TEST(GenerateAvi, ChoiceWithoutAQualityTakesTheCodecsDefault)
{
    EngineRun run;
    run.header.Width = 64;
    run.header.Height = 48;
    run.chooser.codec = "mjpeg";
    run.chooser.quality = std::nullopt;
    // A smooth picture, as photographs are: what a coarse quantiser loses shows plainly.
    TBitmap picture = SolidBitmap(64, 48, 0, 0, 0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = picture.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(40 + 2 * x);
            p[1] = std::uint8_t(30 + 3 * y);
            p[2] = std::uint8_t(128 + (x - 32) * (y - 24) / 16);
        }
    run.AddPicture(picture);
    ASSERT_EQ(run.Run(), Done);
    COMPVARS stored;
    std::memcpy(&stored, run.header.CompressorState, sizeof stored);
    EXPECT_EQ(stored.lQ, ICQUALITY_DEFAULT);
    const Bytes frame = DecodedFrame(DecodeFrames(run.Avi()), 64, 48, 0);
    const Bytes expected = RgbRows(picture);
    ASSERT_EQ(frame.size(), expected.size());
    double difference = 0;
    for (std::size_t i = 0; i < frame.size(); ++i)
        difference += std::abs(int(frame[i]) - int(expected[i]));
    EXPECT_LT(difference / double(frame.size()), 2.5);  // 1.4 at quantiser 3, 5.7 at 31
}

TEST(GenerateAvi, PalettePicturesShowTheirOwnColours)
{
    EngineRun run;
    TBitmap picture;
    picture.SetPixelFormat(pf8bit);
    picture.SetSize(32, 24);
    TPalette palette(256);
    for (int i = 0; i < 256; ++i)
        palette[std::size_t(i)] = {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 3), 0};
    picture.SetPalette(palette);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            picture.ScanLine(y)[x] = std::uint8_t(x * 8 + y);
    run.AddPicture(picture);
    ASSERT_EQ(run.Run(), Done);
    Bytes expected;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            const TPaletteEntry c = palette[std::uint8_t(x * 8 + y)];
            expected.insert(expected.end(), {c.peRed, c.peGreen, c.peBlue});
        }
    EXPECT_TRUE(DecodeFrames(run.Avi()) == expected);
}

// Frames below 24 bits show the colours of the fixed tables, each pixel the nearest entry.
TEST(GenerateAvi, ReducedDepthsDecodeToTheTableColours)
{
    for (auto [index, depth] : {std::pair{0, 1}, std::pair{1, 4}, std::pair{2, 8}}) {
        EngineRun run;
        run.header.ColorDepth = std::uint8_t(index);
        const TBitmap picture = PatternBitmap(32, 24, 5);
        run.AddPicture(picture);
        ASSERT_EQ(run.Run(), Done);
        EXPECT_EQ(run.chooser.offeredDepth, depth);
        Bytes expected;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x) {
                const Bytes rgb = RgbAt(picture, x, y);
                const TPaletteEntry c = FixedColorTable(depth)[NearestColorIndex(depth, rgb[0], rgb[1], rgb[2])];
                expected.insert(expected.end(), {c.peRed, c.peGreen, c.peBlue});
            }
        EXPECT_TRUE(DecodeFrames(run.Avi()) == expected) << depth << " bits";
    }
}

TEST(GenerateAvi, OutOfRangeDepthWritesTrueColour)
{
    EngineRun run;
    run.header.ColorDepth = 7;
    run.AddPicture(PatternBitmap(32, 24));
    ASSERT_EQ(run.Run(), Done);
    EXPECT_EQ(run.chooser.offeredDepth, 24);
    EXPECT_EQ(ProbeStream(run.Avi(), "pix_fmt"), "pix_fmt=bgr24\n");
}

TEST(GenerateAvi, SkippedPictureKeepsTheOtherFramesInPlace)
{
    EngineRun run;
    run.AddPicture(PatternBitmap(32, 24, 1));
    run.AddRecord(run.dir / "missing.bmp");
    run.AddPicture(PatternBitmap(32, 24, 2));
    EXPECT_EQ(run.Run(), Done);
    ASSERT_EQ(run.questions.size(), 1u);
    EXPECT_EQ(run.questions[0].first, "Can't open file " + run.dir / "missing.bmp" + "\r\nDo you want continue?");
    EXPECT_EQ(run.questions[0].second, "File reading error(skiping it)");
    EXPECT_EQ(run.percentages, (std::vector<int>{0, 0, 66}));
    EXPECT_EQ(run.framesWritten, 2);
    EXPECT_EQ(PacketTimes(run.Avi()), "0 2");
    EXPECT_EQ(ProbeStream(run.Avi(), "duration_ts"), "duration_ts=3\n");
}

// The picture each shown frame is nearest to, of the pictures given.
int NearestPicture(const Bytes& frame, const std::vector<Bytes>& pictures)
{
    int nearest = -1;
    long best = 0;
    for (std::size_t p = 0; p < pictures.size(); ++p) {
        long sum = 0;
        for (std::size_t i = 0; i < frame.size() && i < pictures[p].size(); ++i)
            sum += std::labs(long(frame[i]) - long(pictures[p][i]));
        if (nearest < 0 || sum < best) {
            nearest = int(p);
            best = sum;
        }
    }
    return nearest;
}

// What a player shows at each frame time, as the picture nearest to it: each decoded frame from
// its own time until the next frame's, the last one for its duration.
std::vector<int> ShownAtEachTime(const std::vector<std::pair<int, int>>& times, const Bytes& frames, int width, int height,
                                 const std::vector<Bytes>& pictures)
{
    std::vector<int> shown;
    for (std::size_t n = 0; n < times.size(); ++n) {
        const int until = n + 1 < times.size() ? times[n + 1].first : times[n].first + times[n].second;
        const int picture = NearestPicture(DecodedFrame(frames, width, height, int(n)), pictures);
        while (int(shown.size()) < until)
            shown.push_back(int(shown.size()) < times[n].first ? -1 : picture);
    }
    return shown;
}

// FFmpeg gives each decoded frame its time, one frame long; H.264 packets carry no presentation
// times in AVI, so their frames are counted out in order.
std::vector<int> FfmpegShown(const std::string& video, int width, int height, const std::vector<Bytes>& pictures, bool framesInOrder)
{
    ProcessResult decoded = RunProgram("/usr/bin/ffmpeg", {"-v", "warning", "-nostdin", "-i", video, "-fps_mode", "passthrough",
                                                           "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(FfmpegWarnings(decoded.err), "");
    const Bytes frames(decoded.out.begin(), decoded.out.end());
    std::vector<std::pair<int, int>> times;
    if (framesInOrder) {
        for (int n = 0; !DecodedFrame(frames, width, height, n).empty(); ++n)
            times.emplace_back(n, 1);
    } else {
        ProcessResult probe = RunProgram("/usr/bin/ffprobe", {"-v", "warning", "-select_streams", "v:0", "-show_entries",
                                                              "frame=best_effort_timestamp", "-of", "csv=p=0", video});
        EXPECT_EQ(FfmpegWarnings(probe.err), "");
        std::istringstream lines(probe.out);
        for (int time; lines >> time;)
            times.emplace_back(time, 1);
    }
    return ShownAtEachTime(times, frames, width, height, pictures);
}

// GStreamer says each decoded frame's time and duration as it reaches the sink.
std::vector<int> GstreamerShown(const std::string& video, int width, int height, int fps, const std::vector<Bytes>& pictures)
{
    const std::vector<std::string> decode{"filesrc", "location=" + video, "!", "avidemux", "!", "decodebin", "!", "videoconvert", "!",
                                          "video/x-raw,format=RGB", "!"};
    std::vector<std::string> timed{"-v"}, pixels{"-q"};
    timed.insert(timed.end(), decode.begin(), decode.end());
    timed.insert(timed.end(), {"fakesink", "silent=false"});
    pixels.insert(pixels.end(), decode.begin(), decode.end());
    pixels.insert(pixels.end(), {"fdsink", "fd=1"});
    const ProcessResult times = RunProgram("/usr/bin/gst-launch-1.0", timed);
    const ProcessResult frames = RunProgram("/usr/bin/gst-launch-1.0", pixels);
    EXPECT_EQ(times.exitCode, 0) << times.err;
    EXPECT_EQ(frames.exitCode, 0) << frames.err;
    // "pts: 0:00:00.750000000, duration: 0:00:00.125000000" for each buffer that reached the sink.
    auto frameTime = [fps](const std::string& text) {
        int hours = 0, minutes = 0;
        double seconds = 0;
        std::sscanf(text.c_str(), "%d:%d:%lf", &hours, &minutes, &seconds);
        return int(std::lround((hours * 3600 + minutes * 60 + seconds) * fps));
    };
    std::vector<std::pair<int, int>> decoded;
    for (std::size_t at = 0; (at = times.out.find("chain", at)) != std::string::npos; ++at) {
        const std::size_t pts = times.out.find("pts: ", at), duration = times.out.find("duration: ", at);
        if (pts == std::string::npos || duration == std::string::npos)
            break;
        decoded.emplace_back(frameTime(times.out.substr(pts + 5, 20)), frameTime(times.out.substr(duration + 10, 20)));
    }
    return ShownAtEachTime(decoded, Bytes(frames.out.begin(), frames.out.end()), width, height, pictures);
}

// Three pictures held for 1, 5 and 2 frames: a video of 8 frames, each time showing its picture,
// in FFmpeg and in GStreamer. The repeats cost next to nothing where they are drop frames: the
// video is smaller than one of the 8 frames coded; the codec that codes its repeats has 8.
class HeldPictures : public testing::TestWithParam<const char*> {};

TEST_P(HeldPictures, ShowForTheirFramesInEveryPlayer)
{
    const TCodecInfo* codec = FindCodecById(GetParam());
    if (!codec)
        GTEST_SKIP() << GetParam() << " is not in the installed FFmpeg";
    constexpr int width = 32, height = 24;
    const int depth = codec->TakesDepth(24) ? 24 : 8;
    const std::vector<TBitmap> pictures{SolidBitmap(width, height, 250, 20, 20), SolidBitmap(width, height, 20, 250, 20),
                                        SolidBitmap(width, height, 20, 20, 250)};
    std::vector<Bytes> rgb;
    for (const TBitmap& picture : pictures)
        rgb.push_back(RgbRows(picture));
    const std::vector<int> expected{0, 1, 1, 1, 1, 1, 2, 2};

    auto make = [&](EngineRun& run, const std::vector<std::pair<int, int>>& records) {
        run.header.Width = width;
        run.header.Height = height;
        run.header.ColorDepth = ColorDepthIndex(depth);
        run.chooser.codec = codec->id;
        for (auto [picture, hold] : records)
            run.AddPicture(pictures[std::size_t(picture)], Placement::Stretch, hold);
        EXPECT_EQ(run.Run(), Done);
    };
    EngineRun held;
    make(held, {{0, 1}, {1, 5}, {2, 2}});
    EXPECT_EQ(held.framesWritten, 8);
    EXPECT_EQ(ProbeStream(held.Avi(), "nb_frames,duration_ts"), "duration_ts=8\nnb_frames=8\n");
    EXPECT_EQ(FfmpegShown(held.Avi(), width, height, rgb, !codec->repeatsByDropFrame), expected);
    if (std::filesystem::exists("/usr/bin/gst-launch-1.0")) {
        EXPECT_EQ(GstreamerShown(held.Avi(), width, height, 8, rgb), expected);
    } else {
        std::cout << "GStreamer not checked: /usr/bin/gst-launch-1.0 is not installed (scripts/setup installs it)\n";
    }

    EngineRun coded;
    std::vector<std::pair<int, int>> each;
    for (int picture : expected)
        each.emplace_back(picture, 1);
    make(coded, each);
    if (codec->repeatsByDropFrame) {
        EXPECT_LT(std::filesystem::file_size(held.Avi()), std::filesystem::file_size(coded.Avi()));
        EXPECT_EQ(ProbeStream(held.Avi(), "nb_read_frames", true), "nb_read_frames=4\n");
    } else {
        EXPECT_EQ(ProbeStream(held.Avi(), "nb_read_frames", true), "nb_read_frames=8\n");
    }
}

INSTANTIATE_TEST_SUITE_P(, HeldPictures, testing::Values("uncompressed", "rle", "mjpeg", "mpeg4", "ffv1", "huffyuv", "h264"));

// The progress counts frames, a held picture's repeats among them, and a stop asked for within a
// hold ends the run there as any stop does; a skipped picture's frames stay empty, so that the
// pictures after it keep their times. Drop frames go with their picture at once (the video's last
// frame is coded); coded repeats each have their progress.
TEST(GenerateAvi, HoldsCountInTheProgressAndKeepTheirTimes)
{
    struct Case {
        const char* name;
        const char* codec;
        std::vector<int> holds;  // a negative hold: that many frames of a missing picture
        int stopAfter;
        GenerateResult result;
        std::vector<int> percentages;
        std::int32_t framesWritten;
        std::string packets;
        int duration;
    };
    const Case cases[] = {
        {"drop frames", "uncompressed", {1, 4}, -1, Done, {0, 0, 20, 80}, 5, "0 1 4", 5},
        {"drop frames stopped after a held picture's first", "uncompressed", {3, 1}, 1, Cancelled, {0, 0}, 1, "0", 1},
        {"missing picture's frames stay empty", "uncompressed", {3, -2, 2}, -1, Done, {0, 0, 28, 71, 85}, 5, "0 5 6", 7},
        {"missing last picture", "uncompressed", {2, -3}, -1, Done, {0, 0, 20}, 2, "0", 2},
        {"coded repeats", "h264", {1, 4}, -1, Done, {0, 0, 20, 40, 60, 80}, 5, "0 1 2 3 4", 5},
        {"coded repeats stopped within the hold", "h264", {1, 4}, 3, Cancelled, {0, 0, 20, 40}, 3, "0 1 2", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!FindCodecById(c.codec)) {
            std::cout << c.name << " not checked: " << c.codec << " is not in the installed FFmpeg\n";
            continue;
        }
        EngineRun run;
        run.chooser.codec = c.codec;
        run.stopAfter = c.stopAfter;
        for (std::size_t i = 0; i < c.holds.size(); ++i) {
            if (c.holds[i] < 0)
                run.AddRecord(run.dir / "missing.bmp", Placement::Stretch, -c.holds[i]);
            else
                run.AddPicture(PatternBitmap(32, 24, int(i)), Placement::Stretch, c.holds[i]);
        }
        EXPECT_EQ(run.Run(), c.result);
        EXPECT_EQ(run.percentages, c.percentages);
        EXPECT_EQ(run.framesWritten, c.framesWritten);
        EXPECT_EQ(PacketTimes(run.Avi()), c.packets);
        EXPECT_EQ(ProbeStream(run.Avi(), "duration_ts"), "duration_ts=" + std::to_string(c.duration) + "\n");
    }
}

TEST(GenerateAvi, PictureErrorAnsweredNoStopsWithoutStoringTheChoice)
{
    EngineRun run;
    run.answerYes = false;
    run.chooser.quality = 5000;
    run.AddPicture(PatternBitmap(32, 24, 1));
    run.AddRecord(run.dir / "missing.bmp");
    run.AddPicture(PatternBitmap(32, 24, 2));
    const ProjectHeader before = run.header;
    EXPECT_EQ(run.Run(), Cancelled);
    EXPECT_EQ(std::memcmp(before.CompressorState, run.header.CompressorState, CompressorStateSize), 0);
    EXPECT_FALSE(run.headerChanged);
    EXPECT_EQ(run.framesWritten, 1);
    EXPECT_EQ(ProbeStream(run.Avi(), "nb_read_frames", true), "nb_read_frames=1\n");
}

// Pictures that take long to load are loaded several at once, small ones between them on their
// own; a picture that fails among them is asked about at its own place. Answered Yes, every other
// frame lands at its position as a run of that picture alone writes it; answered No, the frames
// before it are written and none after.
TEST(GenerateAvi, PictureErrorAmongPicturesLoadingAtOnceComesAtItsPlace)
{
    const std::pair<TBitmap, bool> pictures[] = {
        {PatternBitmap(2000, 1500, 1), true}, {PatternBitmap(1900, 1400, 2), true}, {PatternBitmap(2000, 1500, 3), true},
        {PatternBitmap(2000, 1500, 4), true}, {PatternBitmap(20, 10, 5), false},    {PatternBitmap(2000, 1500, 6), true},
        {PatternBitmap(40, 30, 7), true},     {PatternBitmap(2000, 1500, 8), true},
    };
    const std::size_t bad = 4;  // the record of a missing picture, after four large ones
    for (const bool answerYes : {true, false}) {
        SCOPED_TRACE(answerYes);
        EngineRun run;
        run.answerYes = answerYes;
        for (std::size_t i = 0; i < std::size(pictures); ++i) {
            if (i == bad)
                run.AddRecord(run.dir / "missing.bmp");
            run.AddPicture(pictures[i].first, pictures[i].second);
        }
        EXPECT_EQ(run.Run(), answerYes ? Done : Cancelled);
        ASSERT_EQ(run.questions.size(), 1u);
        EXPECT_EQ(run.questions[0].first, "Can't open file " + run.dir / "missing.bmp" + "\r\nDo you want continue?");
        const std::size_t written = answerYes ? std::size(pictures) : bad;
        EXPECT_EQ(run.framesWritten, std::int32_t(written));
        EXPECT_EQ(PacketTimes(run.Avi()), answerYes ? "0 1 2 3 5 6 7 8" : "0 1 2 3");
        const Bytes frames = DecodeFrames(run.Avi());
        for (std::size_t i = 0; i < written; ++i) {
            EngineRun alone;
            alone.AddPicture(pictures[i].first, pictures[i].second);
            ASSERT_EQ(alone.Run(), Done);
            const int position = int(i < bad ? i : i + 1);
            EXPECT_TRUE(DecodedFrame(frames, 32, 24, position) == DecodeFrames(alone.Avi())) << "picture " << i;
        }
    }
}

TEST(GenerateAvi, StopFromProgressKeepsTheFramesAndStoresTheChoice)
{
    EngineRun run;
    for (int i = 0; i < 5; ++i)
        run.AddPicture(PatternBitmap(32, 24, i));
    run.stopAfter = 1;  // the call after the first frame
    run.chooser.quality = 7500;
    EXPECT_EQ(run.Run(), Cancelled);
    EXPECT_EQ(run.percentages, (std::vector<int>{0, 0}));
    EXPECT_EQ(run.framesWritten, 1);
    EXPECT_EQ(ProbeStream(run.Avi(), "nb_read_frames", true), "nb_read_frames=1\n");
    EXPECT_TRUE(run.headerChanged);
    COMPVARS stored;
    std::memcpy(&stored, run.header.CompressorState, sizeof stored);
    EXPECT_EQ(stored.fccHandler, FindCodecById("uncompressed")->fourcc);
    EXPECT_EQ(stored.lQ, 7500);
    EXPECT_EQ(stored.cbSize, 64);
    EXPECT_EQ(stored.hic, 0u);
    EXPECT_EQ(stored.lpState, 0u);
}

TEST(GenerateAvi, UnchangedChoiceLeavesTheFlagAlone)
{
    EngineRun run;
    run.AddPicture(PatternBitmap(32, 24));
    ASSERT_EQ(run.Run(), Done);
    ASSERT_TRUE(run.headerChanged);
    for (bool preset : {false, true}) {
        run.headerChanged = preset;
        const ProjectHeader before = run.header;
        ASSERT_EQ(run.Run(), Done);
        EXPECT_EQ(run.headerChanged, preset);
        EXPECT_EQ(std::memcmp(&before, &run.header, sizeof before), 0);
    }
}

TEST(GenerateAvi, ExistingFileIsEmptiedEvenWhenTheCodecChoiceIsCancelled)
{
    EngineRun run;
    run.AddPicture(PatternBitmap(32, 24));
    WriteBytes(run.Avi(), Bytes(5000, 'x'));
    run.chooser.confirm = false;
    EXPECT_EQ(run.Run(), Cancelled);
    EXPECT_EQ(run.chooser.calls, 1);
    const Bytes left = ReadBytes(run.Avi());
    EXPECT_EQ(std::count(left.begin(), left.end(), 'x'), 0);
    EXPECT_FALSE(run.headerChanged);
}

TEST(GenerateAvi, FileInAMissingFolderCannotBeOpened)
{
    EngineRun run;
    SetTextField(run.header.AviFileName, run.dir / "no/such/folder/video.avi");
    run.AddPicture(PatternBitmap(32, 24));
    EXPECT_EQ(run.Run(), CannotOpenFile);
    EXPECT_EQ(run.chooser.calls, 0);
}

// The run's result in a child process whose files cannot grow beyond limit bytes, as on a full
// disk; -1 when the child did not end normally.
int RunWithFileSizeLimit(EngineRun& run, rlim_t limit)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit size{limit, limit};
        setrlimit(RLIMIT_FSIZE, &size);
        _exit(int(run.Run()));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The disk fills while the stream's headers, or the index and headers at the end, are written (a
// file size limit in a child process plays the full disk): the run fails with WriteFailed, not as
// a format the codec refused or as a finished video. The headers take 4620 bytes and each 8 x 49
// frame 1184: in 8 KiB the three frames fit and their index does not.
TEST(GenerateAvi, DiskFullWhileHeadersOrIndexAreWrittenFailsTheWrite)
{
    struct Case {
        const char* when;
        rlim_t limit;
    };
    for (const Case& c : {Case{"headers", 4096}, Case{"index", 8192}}) {
        EngineRun run;
        run.header.Width = 8;
        run.header.Height = 49;
        for (int i = 0; i < 3; ++i)
            run.AddPicture(PatternBitmap(8, 49, i));
        EXPECT_EQ(RunWithFileSizeLimit(run, c.limit), int(WriteFailed)) << c.when;
    }
}

// A full disk, played by a file size limit in a child process: the run ends with WriteFailed and
// the file written so far still plays.
TEST(GenerateAvi, FullDiskEndsWithWriteFailedAndAPlayableFile)
{
    EngineRun run;
    run.header.Width = 320;
    run.header.Height = 240;
    for (int i = 0; i < 12; ++i)
        run.AddPicture(PatternBitmap(320, 240, i));
    EXPECT_EQ(RunWithFileSizeLimit(run, 5 * 320 * 240 * 3 + 20000), int(WriteFailed));
    const std::string frames = ProbeStream(run.Avi(), "nb_read_frames", true);
    EXPECT_TRUE(frames == "nb_read_frames=4\n" || frames == "nb_read_frames=5\n") << frames;
    EXPECT_FALSE(DecodeFrames(run.Avi()).empty());
}

// Codecs that code several frames at once (HuffYUV's frame threads, MJPEG on every core) or code on
// a thread of their own while the next frame is made (every FFmpeg encoder) give each frame back
// some frames late; whatever ends the run, every frame lands at its own position, a
// skipped picture leaves its place empty, and FFmpeg reads the file without a warning.
struct HeldFramesCase {
    const char* codec;
    const char* what;
    int missingAt;         // the record whose picture is missing, or -1
    bool answerYes;        // to the picture error
    int stopAfter;         // the progress call that answers stop, or -1
    GenerateResult result;
    std::vector<int> positions;  // of the frames written
};

void PrintTo(const HeldFramesCase& c, std::ostream* os) { *os << c.codec << " " << c.what; }

std::vector<int> Positions(int from, int to, int except = -1)
{
    std::vector<int> positions;
    for (int i = from; i < to; ++i)
        if (i != except)
            positions.push_back(i);
    return positions;
}

class HeldFrames : public testing::TestWithParam<HeldFramesCase> {};

TEST_P(HeldFrames, LandAtTheirOwnPositionsHoweverTheRunEnds)
{
    const HeldFramesCase& c = GetParam();
    if (!FindCodecById(c.codec))
        GTEST_SKIP() << c.codec << " is not in the installed FFmpeg";
    constexpr int records = 24, width = 64, height = 48;
    EngineRun run;
    run.header.Width = width;
    run.header.Height = height;
    run.chooser.codec = c.codec;
    run.answerYes = c.answerYes;
    run.stopAfter = c.stopAfter;
    std::vector<TBitmap> pictures;
    for (int i = 0; i < records; ++i) {
        pictures.push_back(PatternBitmap(width, height, 3 * i));
        if (i == c.missingAt)
            run.AddRecord(run.dir / "missing.bmp");
        else
            run.AddPicture(pictures.back());
    }
    EXPECT_EQ(run.Run(), c.result);

    std::string times;
    for (int position : c.positions)
        times += (times.empty() ? "" : " ") + std::to_string(position);
    EXPECT_EQ(PacketTimes(run.Avi()), times);
    // Each decoded frame is nearest to its own picture (exactly it for lossless codecs).
    ProcessResult decoded = RunProgram("/usr/bin/ffmpeg", {"-v", "warning", "-nostdin", "-i", run.Avi(), "-fps_mode", "passthrough",
                                                           "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(FfmpegWarnings(decoded.err), "");
    const Bytes frames(decoded.out.begin(), decoded.out.end());
    ASSERT_EQ(frames.size(), c.positions.size() * width * height * 3);
    auto difference = [&](const Bytes& frame, int picture) {
        const Bytes expected = RgbRows(pictures[std::size_t(picture)]);
        long sum = 0;
        for (std::size_t i = 0; i < frame.size(); ++i)
            sum += std::labs(long(frame[i]) - long(expected[i]));
        return sum;
    };
    for (std::size_t n = 0; n < c.positions.size(); ++n) {
        const Bytes frame = DecodedFrame(frames, width, height, int(n));
        const int own = c.positions[n];
        if (std::string(c.codec) == "huffyuv" || std::string(c.codec) == "ffv1") {
            EXPECT_EQ(difference(frame, own), 0) << "frame " << n;
            continue;
        }
        for (int other : {own - 1, own + 1})
            if (other >= 0 && other < records) {
                EXPECT_LT(difference(frame, own), difference(frame, other)) << "frame " << n << " against picture " << other;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(, HeldFrames, testing::ValuesIn(std::vector<HeldFramesCase>{
    {"huffyuv", "all written", -1, true, -1, Done, Positions(0, 24)},
    {"huffyuv", "missing picture skipped", 17, true, -1, Done, Positions(0, 24, 17)},
    {"huffyuv", "missing picture ends the run", 17, false, -1, Cancelled, Positions(0, 17)},
    {"huffyuv", "stopped after frame 19", -1, true, 20, Cancelled, Positions(0, 20)},
    {"mjpeg", "all written", -1, true, -1, Done, Positions(0, 24)},
    {"mjpeg", "missing picture skipped", 17, true, -1, Done, Positions(0, 24, 17)},
    {"mjpeg", "missing picture ends the run", 17, false, -1, Cancelled, Positions(0, 17)},
    {"mjpeg", "stopped after frame 19", -1, true, 20, Cancelled, Positions(0, 20)},
    {"ffv1", "all written", -1, true, -1, Done, Positions(0, 24)},
    {"ffv1", "missing picture skipped", 17, true, -1, Done, Positions(0, 24, 17)},
    {"ffv1", "missing picture ends the run", 17, false, -1, Cancelled, Positions(0, 17)},
    {"ffv1", "stopped after frame 19", -1, true, 20, Cancelled, Positions(0, 20)},
    {"mpeg4", "missing picture skipped", 17, true, -1, Done, Positions(0, 24, 17)},
    {"mpeg4", "stopped after frame 19", -1, true, 20, Cancelled, Positions(0, 20)},
    {"h264", "missing picture skipped", 17, true, -1, Done, Positions(0, 24, 17)},
    {"h264", "stopped after frame 19", -1, true, 20, Cancelled, Positions(0, 20)},
}));

} // namespace
