#include "EngineTestSupport.h"
#include "avi/uAVICreating.h"
#include "platform/gdi/Canvas.h"
#include "platform/gdi/ColorReduction.h"
#include "platform/files/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Answers the codec choice as a person would in the dialog, and remembers what it was asked.
struct ScriptedChooser {
    bool confirm = true;
    std::string codec = "uncompressed";
    std::int32_t quality = ICQUALITY_DEFAULT;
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
        request.choice->lQ = quality;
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
        GenerateAvi(header, workingCopy, headerChanged, progress, result, question);
        return result;
    }

    TempDir dir;
    std::string workingCopy = dir / "work.AVIprj";
    ProjectHeader header = NewProjectHeader();
    bool headerChanged = false;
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
        EXPECT_EQ(ProbeStream(run.Avi(), "nb_read_frames", true), "nb_read_frames=" + std::to_string(count) + "\n");
    }
}

// 24-bit frames decode to exactly the composed pixels: a picture of the frame's size whatever its
// stretch flag, others on black at the top-left corner or stretched over the whole frame.
TEST(GenerateAvi, ComposesFramesExactly)
{
    struct Case {
        int width, height;
        bool stretch;
    };
    const Case cases[] = {{320, 240, true}, {320, 240, false}, {100, 50, false}, {400, 300, false}, {100, 50, true}, {400, 300, true}};
    for (const Case& c : cases) {
        EngineRun run;
        run.header.Width = 320;
        run.header.Height = 240;
        const TBitmap picture = PatternBitmap(c.width, c.height, 3);
        run.AddPicture(picture, c.stretch);
        ASSERT_EQ(run.Run(), Done);

        TBitmap expected = SolidBitmap(320, 240, 0, 0, 0);
        TCanvas canvas(expected);
        if (c.stretch && (c.width != 320 || c.height != 240))
            canvas.StretchDraw({0, 0, 320, 240}, picture);
        else
            canvas.CopyRect({0, 0, 320, 240}, picture, {0, 0, 320, 240});
        const Bytes frame = DecodedFrame(DecodeFrames(run.Avi()), 320, 240, 0);
        EXPECT_TRUE(frame == RgbRows(expected)) << c.width << "x" << c.height << (c.stretch ? " stretched" : "");
        if (!c.stretch && c.width < 320) {
            EXPECT_EQ(Bytes(frame.end() - 3, frame.end()), Rgb(0, 0, 0));
        }
    }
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
    EXPECT_EQ(ProbeStream(run.Avi(), "nb_read_frames", true), "nb_read_frames=1\n");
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

// A full disk, played by a file size limit in a child process: the run ends with WriteFailed and
// the file written so far still plays.
TEST(GenerateAvi, FullDiskEndsWithWriteFailedAndAPlayableFile)
{
    EngineRun run;
    run.header.Width = 320;
    run.header.Height = 240;
    for (int i = 0; i < 12; ++i)
        run.AddPicture(PatternBitmap(320, 240, i));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{5 * 320 * 240 * 3 + 20000, 5 * 320 * 240 * 3 + 20000};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(int(run.Run()));
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), int(WriteFailed));
    const std::string frames = ProbeStream(run.Avi(), "nb_read_frames", true);
    EXPECT_TRUE(frames == "nb_read_frames=4\n" || frames == "nb_read_frames=5\n") << frames;
    EXPECT_FALSE(DecodeFrames(run.Avi()).empty());
}

} // namespace
