#include "EngineTestSupport.h"
#include "avi/PictureReadAhead.h"
#include "pictures/PictureFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <thread>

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
