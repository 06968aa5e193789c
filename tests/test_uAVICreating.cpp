#include "EngineTestSupport.h"
#include "avi/uAVICreating.h"
#include "platform/gdi/Canvas.h"
#include "platform/gdi/ColorReduction.h"
#include "platform/files/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        const std::string name = dir / ("picture" + std::to_string(records_) + ".bmp");
        WriteBmpFile(name, picture);
        AddRecord(name, stretch);
    }

    void AddRecord(const std::string& pictureFileName, bool stretch = true)
    {
        FrameRecord record = NewFrameRecord();
        SetTextField(record.PictureFileName, pictureFileName);
        record.Stretch = stretch ? 1 : 0;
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
