/*
 * Checks the pictures shown for a frame: the three built-in bitmaps loaded by name, then
 * PreviewFramePicture, which turns the edit's text into a bitmap, two flags and an error text.
 * Both tests sample single pixels, and the frame colour tells which built-in picture is on show.
 * The preview cases share one bitmap and one temporary folder, so their order is part of the test.
 */
#include "pictures/BuiltInPictures.h"
#include "platform/gdi/BitmapRgb.h"
#include "platform/Exception.h"
#include "project/FramePreview.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Rgb = std::array<std::uint8_t, 3>;

// Asks for a run of one pixel, whose three bytes fill rgb exactly. ResolveRowPixels takes the row
// before the column, the reverse of this helper's own x, y order.
Rgb PixelAt(const TBitmap& bitmap, int x, int y)
{
    Rgb rgb{};
    ResolveRowPixels(bitmap, y, x, 1, rgb.data());
    return rgb;
}

// The three frame colours differ, so one corner pixel is enough to tell the built-in pictures
// apart.
const Rgb pink{0xE8, 0x90, 0xC0}, blueGrey{0x78, 0x90, 0xA8}, yellow{0xF0, 0xD0, 0x40};
const Rgb white{0xFF, 0xFF, 0xFF};

struct BuiltInCase {
    const char* name;
    Rgb frame;
};
const BuiltInCase builtIns[] = {{"MultySelect", pink}, {"FileNotFound", blueGrey}, {"BadFormat", yellow}};

TEST(BuiltInPictures, SixteenColoursInAFrameAroundAWhiteFieldWithBlackText)
{
    for (const BuiltInCase& c : builtIns) {
        SCOPED_TRACE(c.name);
        TBitmap bitmap;
        LoadBuiltInPicture(c.name, bitmap);
        // The size is asserted, not just expected, because the fixed coordinates read below hold
        // only for a 100 by 50 picture.
        ASSERT_EQ(bitmap.Width(), 100);
        ASSERT_EQ(bitmap.Height(), 50);
        EXPECT_EQ(bitmap.PixelFormat(), pf4bit);
        EXPECT_EQ(bitmap.Palette().size(), 16u);
        EXPECT_EQ(PixelAt(bitmap, 0, 0), c.frame);
        EXPECT_EQ(PixelAt(bitmap, 99, 49), c.frame);
        EXPECT_EQ(PixelAt(bitmap, 6, 6), white);
        // Looks for black anywhere, so the test doesn't depend on where the text sits. Once a
        // black pixel is found, the || skips the remaining pixel reads.
        bool black = false;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 100; ++x)
                black = black || PixelAt(bitmap, x, y) == Rgb{0, 0, 0};
        EXPECT_TRUE(black);
    }
    TBitmap bitmap;
    EXPECT_THROW(LoadBuiltInPicture("NoSuchPicture", bitmap), Exception);
}

struct PreviewCase {
    const char* name;
    std::string text;            // the edit's text
    bool visible, decoded;
    Rgb corner;                  // top-left pixel of a built-in picture
    // A width of 0 marks a case that shows no built-in picture, and the loop then skips the size
    // and corner checks.
    int width, height;           // of a built-in picture
    std::string error;           // "" when no error box comes up
    std::string ppm;             // the pixels of a decoded picture
};

// One bitmap goes through every case in turn, as the panel's image does, so a case that left
// something behind shows in the next.
TEST(FramePreview, WhatTheEditsTextShows)
{
    TempDir dir;
    const std::string gif = Fixture("gif/ffmpeg_local_palette.gif"), bmp = Fixture("bmp/magick_v3_8bit.bmp");
    std::filesystem::copy_file(gif, dir / "gif-data.bmp");
    WriteBytes(dir / "junk.dat", {1, 2, 3, 4});
    // The resize pads with zeros to 14 bytes, the length of a BMP file header. The signature is
    // there but no info header follows, so reading starts and then fails.
    Bytes truncated = {'B', 'M'};
    truncated.resize(14);
    WriteBytes(dir / "truncated.bmp", truncated);
    WriteBytes(dir / "short.tga", {1, 2, 3});
    std::filesystem::create_directory(dir / "folder.bmp");

    // Order matters: a good picture follows the failed BMP, and the closing empty text follows a
    // yellow picture, so its width of 0 shows that the bitmap was emptied. Unreadable junk gives
    // the yellow picture without an error text, while a reader that fails gives the same picture
    // with one.
    const PreviewCase cases[] = {
        {"EmptyTextHidesTheImage", "", false, false, {}, 0, 0, ""},
        {"MixedNamesOfSeveralFrames", "  ", true, false, pink, 100, 50, ""},
        {"BmpNameHoldingGifDataShowsTheGif", dir / "gif-data.bmp", true, true, {}, 0, 0, "", gif + ".ppm"},
        {"MissingFile", dir / "missing.bmp", true, false, blueGrey, 100, 50, ""},
        {"AFolderIsNoFile", dir / "folder.bmp", true, false, blueGrey, 100, 50, ""},
        {"NoReaderClaimsIt", dir / "junk.dat", true, false, yellow, 100, 50, ""},
        {"ReaderFails", dir / "truncated.bmp", true, false, yellow, 100, 50, "Can't read file info " + (dir / "truncated.bmp")},
        {"PictureAfterAFailure", bmp, true, true, {}, 0, 0, "", bmp + ".ppm"},
        {"TgaByNameFails", dir / "short.tga", true, false, yellow, 100, 50, "Can't read soubor " + (dir / "short.tga")},
        {"EmptyAgainReleasesThePicture", "", false, false, {}, 0, 0, ""},
    };
    TBitmap bitmap;
    for (const PreviewCase& c : cases) {
        SCOPED_TRACE(c.name);
        FramePreview preview = PreviewFramePicture(c.text, bitmap);
        EXPECT_EQ(preview.Visible, c.visible);
        EXPECT_EQ(preview.Decoded, c.decoded);
        EXPECT_EQ(preview.Error, c.error);
        if (c.width) {
            EXPECT_EQ(bitmap.Width(), c.width);
            EXPECT_EQ(bitmap.Height(), c.height);
            EXPECT_EQ(PixelAt(bitmap, 0, 0), c.corner);
        } else if (c.decoded) {
            EXPECT_EQ(BitmapRgb(bitmap), ReadPpm(c.ppm));
        } else {
            EXPECT_EQ(bitmap.Width(), 0);
        }
    }
}

TEST(FramePreview, ErrorBoxText)
{
    EXPECT_EQ(PreviewErrorText("Can't open file /a.bmp"),
              "Error reading:: \r\nCan't open file /a.bmp\r\nPlease, correct error or remove picture from project!");
}

} // namespace
