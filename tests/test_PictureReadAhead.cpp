#include "EngineTestSupport.h"
#include "avi/PictureReadAhead.h"
#include "pictures/LoadPicture.h"
#include "pictures/PictureFile.h"
#include "platform/files/Files.h"
#include "platform/gdi/Canvas.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// A bitmap whose block is far larger than any picture here: a fresh block for a picture could
// never come at its address, so a picture that does sits in the block given back.
std::unique_ptr<TBitmap> LargeBitmap()
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetSizeForOverwrite(800, 600, pf24bit);
    return bitmap;
}

}  // namespace

TEST(PictureReadAhead, APictureLoadsIntoTheBlockOfABitmapGivenBack)
{
    TempDir dir;
    const TBitmap picture = PatternBitmap(40, 30, 1);
    WriteBmpFile(dir / "a.bmp", picture);
    TPictureReadAhead ahead(40, 30);
    std::unique_ptr<TBitmap> given = LargeBitmap();
    const std::uint8_t* block = given->Bits();
    ahead.Recycle(std::move(given));

    ahead.Start(dir / "a.bmp", false);
    TPictureReadAhead::TLoaded loaded = ahead.Take();
    ASSERT_TRUE(loaded.picture) << loaded.error;
    EXPECT_EQ(loaded.picture->Bits(), block);
    EXPECT_EQ(BitmapRgb(*loaded.picture), BitmapRgb(picture));
}

// A picture stretched over the frame needs two bitmaps: the one it is read into and the one it is
// scaled onto. Both come from what was given back.
TEST(PictureReadAhead, AStretchedPictureUsesOnlyBitmapsGivenBack)
{
    TempDir dir;
    WriteBmpFile(dir / "small.bmp", PatternBitmap(20, 15, 2));
    TPictureReadAhead ahead(40, 30);
    std::set<const std::uint8_t*> blocks;
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<TBitmap> given = LargeBitmap();
        blocks.insert(given->Bits());
        ahead.Recycle(std::move(given));
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ahead.Start(dir / "small.bmp", true);
        TPictureReadAhead::TLoaded loaded = ahead.Take();
        ASSERT_TRUE(loaded.picture) << loaded.error;
        EXPECT_EQ(loaded.picture->Width(), 40);
        EXPECT_EQ(loaded.picture->Height(), 30);
        EXPECT_TRUE(blocks.contains(loaded.picture->Bits()));
        ahead.Recycle(std::move(loaded.picture));
    }
}

// After a small picture the next one is read when it is taken, on the caller's thread; after a
// large one it is read ahead at once. A picture that only appears between Start and Take shows
// which: read at Take it loads, read ahead it was missing.
TEST(PictureReadAhead, AfterASmallPictureTheNextIsReadWhenTaken)
{
    struct Case {
        int width, height;
        bool readWhenTaken;
    };
    for (const Case& c : {Case{160, 120, true}, Case{640, 480, false}}) {
        SCOPED_TRACE(c.width);
        TempDir dir;
        WriteBmpFile(dir / "first.bmp", PatternBitmap(c.width, c.height, 1));
        TPictureReadAhead ahead(c.width, c.height);
        ahead.Start(dir / "first.bmp", false);
        ASSERT_TRUE(ahead.Take().picture);

        ahead.Start(dir / "late.bmp", false);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // time enough for a read ahead
        const TBitmap late = PatternBitmap(c.width, c.height, 2);
        WriteBmpFile(dir / "late.bmp", late);
        TPictureReadAhead::TLoaded loaded = ahead.Take();
        if (c.readWhenTaken) {
            ASSERT_TRUE(loaded.picture) << loaded.error;
            EXPECT_EQ(BitmapRgb(*loaded.picture), BitmapRgb(late));
        } else {
            EXPECT_FALSE(loaded.picture);
            EXPECT_NE(loaded.error.find("late.bmp"), std::string::npos) << loaded.error;
        }
    }
}

// A picture stretched over the frame is decoded no smaller than the frame, and no larger than a
// reader that scales as it decodes needs for it (a JPEG of 256 x 192 in a frame of 70 x 50: at half
// its size), then stretched; one fitted into the frame is decoded the same way and left at that
// size; one placed at the top-left corner is decoded at its own size.
TEST(PictureReadAhead, APictureIsDecodedAsLargeAsTheFrameNeedsIt)
{
    if (!FileExists("/usr/bin/cjpeg"))
        GTEST_SKIP() << "/usr/bin/cjpeg is not installed";
    TempDir dir;
    WriteBmpFile(dir / "photo.bmp", PaintedBitmap(256, 192, [](int x, int y) { return std::tuple{x, y + 40, (x + y) / 2}; }));
    const std::string photo = dir / "photo.jpg";
    ASSERT_EQ(RunProgram("/usr/bin/cjpeg", {"-quality", "90", "-outfile", photo, dir / "photo.bmp"}).exitCode, 0);
    const int frameWidth = 70, frameHeight = 50;
    auto decoded = [&](TPictureSizeNeed need) {
        TBitmap picture;
        LoadPicture(photo, picture, need);
        return picture;
    };
    const TBitmap halfSize = decoded({frameWidth, frameHeight});
    ASSERT_EQ(halfSize.Width(), 128);
    TBitmap stretched;
    stretched.SetPixelFormat(pf24bit);
    stretched.SetSize(frameWidth, frameHeight);
    TCanvas(stretched).StretchDraw(TRect{0, 0, frameWidth, frameHeight}, halfSize);

    TPictureReadAhead ahead(frameWidth, frameHeight);
    const struct {
        bool stretch, fitted;
        const TBitmap& expected;
    } cases[] = {{true, false, stretched}, {false, true, halfSize}, {false, false, decoded({})}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stretch ? "stretched" : c.fitted ? "fitted" : "top-left"));
        ahead.Start(photo, c.stretch, c.fitted);
        TPictureReadAhead::TLoaded loaded = ahead.Take();
        ASSERT_TRUE(loaded.picture) << loaded.error;
        EXPECT_TRUE(BitmapRgb(*loaded.picture) == BitmapRgb(c.expected));
    }
}

// Pictures that take long to load keep several loading at once, while small ones between them
// are read on the caller's thread and a missing one fails: every picture, and the failure, is
// taken at its own place in the order they were started, each as a load of it alone gives it.
TEST(PictureReadAhead, PicturesLoadingAtOnceAreTakenInTheOrderStarted)
{
    enum Kind { Slow, Small, Missing };
    const Kind kinds[] = {Slow, Slow, Slow, Missing, Small, Slow, Small, Small, Slow, Slow, Missing, Slow};
    const int frameWidth = 64, frameHeight = 48;
    TempDir dir;
    struct Picture {
        std::string name;
        Kind kind;
        RgbImage expected;
    };
    std::vector<Picture> pictures;
    for (Kind kind : kinds) {
        const int seed = int(pictures.size());
        Picture picture{dir / ("p" + std::to_string(seed) + ".bmp"), kind, {}};
        if (kind == Slow) {
            // Stretched from far larger than the frame: the scaling alone takes a while.
            const TBitmap large = PatternBitmap(2000, 1500, seed);
            WriteBmpFile(picture.name, large);
            TBitmap frame;
            frame.SetPixelFormat(pf24bit);
            frame.SetSize(frameWidth, frameHeight);
            TCanvas(frame).StretchDraw(TRect{0, 0, frameWidth, frameHeight}, large);
            picture.expected = BitmapRgb(frame);
        } else if (kind == Small) {
            const TBitmap small = PatternBitmap(30 + seed, 20, seed);
            WriteBmpFile(picture.name, small);
            picture.expected = BitmapRgb(small);
        }
        pictures.push_back(std::move(picture));
    }

    TPictureReadAhead ahead(frameWidth, frameHeight, 4);
    std::size_t started = 0, mostAhead = 0;
    for (std::size_t taken = 0; taken < pictures.size(); ++taken) {
        for (; started < pictures.size() && !ahead.Full(); ++started)
            ahead.Start(pictures[started].name, pictures[started].kind == Slow);
        mostAhead = std::max(mostAhead, started - taken);
        SCOPED_TRACE(taken);
        TPictureReadAhead::TLoaded loaded = ahead.Take();
        const Picture& picture = pictures[taken];
        EXPECT_EQ(loaded.stretch, picture.kind == Slow);
        if (picture.kind == Missing) {
            EXPECT_FALSE(loaded.picture);
            EXPECT_EQ(loaded.error, "Can't open file " + picture.name);
            continue;
        }
        ASSERT_TRUE(loaded.picture) << loaded.error;
        EXPECT_TRUE(BitmapRgb(*loaded.picture) == picture.expected);
        ahead.Recycle(std::move(loaded.picture));
    }
    EXPECT_GT(mostAhead, 1u);
}

// Counts the files opened in a folder from its making on.
class OpenedFiles {
public:
    explicit OpenedFiles(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK))
    {
        EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_OPEN), 0);
    }
    ~OpenedFiles() { close(fd_); }
    OpenedFiles(const OpenedFiles&) = delete;
    OpenedFiles& operator=(const OpenedFiles&) = delete;

    // The openings since the last call.
    int Since()
    {
        int opened = 0;
        alignas(inotify_event) char events[4096];
        for (ssize_t got; (got = read(fd_, events, sizeof events)) > 0;)
            for (char* p = events; p < events + got; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                ++opened;
        return opened;
    }

private:
    int fd_;
};

// A read-ahead given up while its pictures load (a run cancelled, a picture refused) is gone only
// once no load of it is running: after that, no picture file is opened any more.
TEST(PictureReadAhead, GivenUpWhileLoadingItOpensNoFileAfterwards)
{
    TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) {
        names.push_back(dir / ("p" + std::to_string(i) + ".bmp"));
        WriteBmpFile(names.back(), PatternBitmap(2000, 1500, i));
    }
    OpenedFiles opened(dir.Path());
    {
        TPictureReadAhead ahead(64, 48, 4);
        ahead.Start(names[0], true);
        ASSERT_TRUE(ahead.Take().picture);
        for (std::size_t i = 1; i < names.size() && !ahead.Full(); ++i)
            ahead.Start(names[i], true);
        ASSERT_GT(opened.Since(), 0);
    }
    opened.Since();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time enough for a load to begin
    EXPECT_EQ(opened.Since(), 0);
}

// While a picture is held, every opening of it on the thread reads the one file opened first, even
// once another file has taken its name; each opening closes only its own handle.
TEST(PictureFileHold, OpeningsOfAHeldPictureShareTheFileOpenedFirst)
{
    TempDir dir;
    const std::string name = dir / "p.bmp";
    WriteBytes(name, {1, 2, 3});
    WriteBytes(dir / "new.bmp", {7, 8, 9, 10});
    auto firstByte = [](TFile file) {
        std::uint8_t byte = 0;
        EXPECT_TRUE(file.ReadExact(&byte, 1));
        return int(byte);
    };
    {
        const TPictureFileHold held(name);
        ASSERT_EQ(std::rename((dir / "new.bmp").c_str(), name.c_str()), 0);
        for (int opening = 0; opening < 2; ++opening) {
            EXPECT_EQ(firstByte(OpenPictureFile(name)), 1) << opening;
            EXPECT_EQ(OpenPictureFile(name).Size(), 3) << opening;
        }
        EXPECT_EQ(firstByte(OpenPictureFile(dir / "./p.bmp")), 7);  // another name is no held one
    }
    EXPECT_EQ(firstByte(OpenPictureFile(name)), 7);
    EXPECT_EQ(OpenPictureFile(name).Size(), 4);
}
