#include "EngineTestSupport.h"
#include "platform/gdi/Canvas.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace {

TBitmap Frame(int width, int height)
{
    return SolidBitmap(width, height, 1, 2, 3);
}

// A picture of the given depth whose pixel (x, y) has palette index (x + 2y) mod colours, with a
// palette of distinct colours.
TBitmap PalettePicture(TPixelFormat format, int width, int height)
{
    const int bits = BitsPerPixel(format);
    const unsigned colours = 1u << bits;
    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(width, height);
    TPalette palette;
    for (unsigned i = 0; i < colours; ++i)
        palette.push_back({std::uint8_t(i * 37 + 5), std::uint8_t(255 - i), std::uint8_t(i * 11), 0});
    bitmap.SetPalette(palette);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned index = unsigned(x + 2 * y) % colours;
            std::uint8_t* row = bitmap.ScanLine(y);
            if (bits == 8)
                row[x] = std::uint8_t(index);
            else if (bits == 4)
                row[x / 2] = std::uint8_t(row[x / 2] | index << ((x & 1) ? 0 : 4));
            else
                row[x / 8] = std::uint8_t(row[x / 8] | index << (7 - x % 8));
        }
    return bitmap;
}

TEST(Canvas, NeedsTrueColourTarget)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(4, 4);
    EXPECT_THROW(TCanvas{bitmap}, Exception);
}

TEST(Canvas, FillRectPaintsOnlyTheRectangleOnTheBitmap)
{
    TBitmap frame = Frame(10, 6);
    TCanvas canvas(frame);
    canvas.Brush.Color = 0x00302010;  // red 0x10, green 0x20, blue 0x30
    canvas.FillRect({7, 4, 20, 20});
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 7 && y >= 4;
            EXPECT_EQ(RgbAt(frame, x, y), inside ? Rgb(0x10, 0x20, 0x30) : Rgb(1, 2, 3))
                << x << "," << y;
        }
    canvas.Brush.Color = clBlack;
    canvas.FillRect({0, 0, 10, 6});
    EXPECT_EQ(RgbAt(frame, 9, 5), Rgb(0, 0, 0));
}

TEST(Canvas, CopyRectOfSameSizeIsExact)
{
    TBitmap frame = Frame(13, 7);
    const TBitmap picture = PatternBitmap(13, 7);
    TCanvas canvas(frame);
    canvas.CopyRect({0, 0, 13, 7}, picture, {0, 0, 13, 7});
    EXPECT_TRUE(std::equal(picture.Bits(), picture.Bits() + picture.BitsSize(), frame.Bits()));
}

// The picture's top-left corner lands on the destination's; what lies outside either bitmap is
// left alone.
TEST(Canvas, CopyRectKeepsTopLeftCornersTogetherAndClips)
{
    struct Case {
        int pictureWidth, pictureHeight;
        TRect dest, source;
    };
    const Case cases[] = {
        {4, 3, {0, 0, 9, 8}, {0, 0, 9, 8}},    // smaller picture: the rest stays as it was
        {20, 15, {0, 0, 9, 8}, {0, 0, 9, 8}},  // larger picture: cropped at the right and bottom
        {6, 6, {5, 6, 9, 8}, {1, 2, 5, 4}},    // offsets on both sides
        {6, 6, {7, 6, 12, 12}, {0, 0, 5, 6}},  // running off the target
    };
    for (const Case& c : cases) {
        TBitmap frame = Frame(9, 8);
        const TBitmap picture = PatternBitmap(c.pictureWidth, c.pictureHeight);
        TCanvas canvas(frame);
        canvas.CopyRect(c.dest, picture, c.source);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 9; ++x) {
                const int sx = x - c.dest.Left + c.source.Left, sy = y - c.dest.Top + c.source.Top;
                const bool copied = x >= c.dest.Left && x < c.dest.Right && y >= c.dest.Top && y < c.dest.Bottom && sx >= c.source.Left
                    && sx < c.source.Right && sy >= c.source.Top && sy < c.source.Bottom && sx < c.pictureWidth && sy < c.pictureHeight;
                EXPECT_EQ(RgbAt(frame, x, y), copied ? RgbAt(picture, sx, sy) : Rgb(1, 2, 3))
                    << c.pictureWidth << "x" << c.pictureHeight << " at " << x << "," << y;
            }
    }
}

TEST(Canvas, CopyRectResolvesPalettePictures)
{
    for (TPixelFormat format : {pf1bit, pf4bit, pf8bit}) {
        const TBitmap picture = PalettePicture(format, 11, 5);
        TBitmap frame = Frame(11, 5);
        TCanvas canvas(frame);
        canvas.CopyRect({0, 0, 11, 5}, picture, {0, 0, 11, 5});
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 11; ++x) {
                TPaletteEntry c = picture.PaletteColor(unsigned(x + 2 * y) % (1u << BitsPerPixel(format)));
                EXPECT_EQ(RgbAt(frame, x, y), Rgb(c.peRed, c.peGreen, c.peBlue))
                    << BitsPerPixel(format) << " bits at " << x << "," << y;
            }
    }
}

// Colours pass through the scaling unchanged where the picture is flat, and each part of the
// picture lands on the matching part of the target, scaled in each direction on its own.
TEST(Canvas, StretchDrawFillsTheRectangleKeepingColoursAndPlaces)
{
    for (auto [width, height] : {std::pair{2, 2}, std::pair{400, 300}, std::pair{100, 50}}) {
        TBitmap picture = SolidBitmap(width, height, 200, 30, 90);
        // Left half green-blue, so the placement and the orientation both show.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width / 2; ++x) {
                std::uint8_t* p = picture.ScanLine(y) + 3 * x;
                p[0] = 250, p[1] = 120, p[2] = 0;
            }
        for (int y = 0; y < height / 2; ++y) {  // top half of the right half white
            for (int x = width / 2; x < width; ++x) {
                std::uint8_t* p = picture.ScanLine(y) + 3 * x;
                p[0] = p[1] = p[2] = 255;
            }
        }
        TBitmap frame = Frame(320, 240);
        TCanvas canvas(frame);
        canvas.StretchDraw({0, 0, 320, 240}, picture);
        EXPECT_EQ(RgbAt(frame, 10, 120), Rgb(0, 120, 250)) << width;
        EXPECT_EQ(RgbAt(frame, 310, 230), Rgb(200, 30, 90)) << width;
        EXPECT_EQ(RgbAt(frame, 310, 10), Rgb(255, 255, 255)) << width;
        EXPECT_EQ(RgbAt(frame, 0, 0), Rgb(0, 120, 250)) << width;
        EXPECT_EQ(RgbAt(frame, 319, 239), Rgb(200, 30, 90)) << width;
    }
}

TEST(Canvas, StretchDrawOfPalettePictureMatchesItsTrueColourForm)
{
    for (TPixelFormat format : {pf1bit, pf4bit, pf8bit}) {
        const TBitmap picture = PalettePicture(format, 7, 5);
        TBitmap trueColour = Frame(7, 5);
        TCanvas(trueColour).CopyRect({0, 0, 7, 5}, picture, {0, 0, 7, 5});
        TBitmap fromPalette = Frame(30, 20), fromTrueColour = Frame(30, 20);
        TCanvas(fromPalette).StretchDraw({0, 0, 30, 20}, picture);
        TCanvas(fromTrueColour).StretchDraw({0, 0, 30, 20}, trueColour);
        EXPECT_TRUE(std::equal(fromPalette.Bits(), fromPalette.Bits() + fromPalette.BitsSize(), fromTrueColour.Bits()))
            << BitsPerPixel(format) << " bits";
    }
}

TEST(Canvas, StretchDrawIntoPartOfTheTarget)
{
    TBitmap frame = Frame(20, 10);
    TCanvas canvas(frame);
    canvas.StretchDraw({5, 2, 15, 8}, SolidBitmap(3, 3, 9, 99, 199));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 5 && x < 15 && y >= 2 && y < 8;
            EXPECT_EQ(RgbAt(frame, x, y), inside ? Rgb(9, 99, 199) : Rgb(1, 2, 3))
                << x << "," << y;
        }
    EXPECT_THROW(canvas.StretchDraw({15, 0, 25, 10}, SolidBitmap(3, 3, 0, 0, 0)), Exception);
}

// A picture of one colour stays that colour wherever it is scaled to, odd widths and heights
// included, shrunk or grown.
TEST(Canvas, StretchDrawKeepsAFlatColourToTheEdges)
{
    struct Case {
        int width, height, toWidth, toHeight;
    };
    const Case cases[] = {{641, 479, 320, 240}, {641, 479, 1280, 960}, {33, 7, 16, 3}, {33, 7, 64, 48},
                          {300, 201, 299, 100}, {5, 5, 4, 4},       {1, 1, 3, 3},    {7, 3, 2, 9}};
    for (const Case& c : cases) {
        TBitmap frame = Frame(c.toWidth, c.toHeight);
        TCanvas canvas(frame);
        canvas.StretchDraw({0, 0, c.toWidth, c.toHeight}, SolidBitmap(c.width, c.height, 200, 100, 50));
        int off = 0;
        for (int y = 0; y < c.toHeight; ++y)
            for (int x = 0; x < c.toWidth; ++x)
                off += RgbAt(frame, x, y) != Rgb(200, 100, 50);
        EXPECT_EQ(off, 0) << c.width << "x" << c.height << " to " << c.toWidth << "x" << c.toHeight;
    }
}

// On a machine of one core (here: a process held to one) stretching works and leaves nothing
// behind; the sanitizer's leak check at the end of the run says so.
TEST(Canvas, StretchDrawOnOneCore)
{
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    TBitmap frame = Frame(20, 10);
    TCanvas canvas(frame);
    canvas.StretchDraw({0, 0, 20, 10}, SolidBitmap(40, 20, 9, 99, 199));
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(RgbAt(frame, 7, 3), Rgb(9, 99, 199));
}

// A picture without pixels draws nothing, copied or stretched, and an empty target takes any call.
TEST(Canvas, PicturesWithoutPixelsDrawNothing)
{
    for (auto [width, height] : {std::pair{0, 5}, std::pair{5, 0}}) {
        TBitmap frame = Frame(8, 6);
        TCanvas canvas(frame);
        const TBitmap empty = SolidBitmap(width, height, 200, 200, 200);
        canvas.CopyRect({0, 0, 8, 6}, empty, {0, 0, 8, 6});
        canvas.StretchDraw({0, 0, 8, 6}, empty);
        const TBitmap untouched = Frame(8, 6);
        EXPECT_TRUE(Bytes(frame.Bits(), frame.Bits() + frame.BitsSize()) ==
                    Bytes(untouched.Bits(), untouched.Bits() + untouched.BitsSize()))
            << width << "x" << height;

        TBitmap nothing = SolidBitmap(width, height, 0, 0, 0);
        TCanvas onNothing(nothing);
        onNothing.FillRect({0, 0, 8, 6});
        onNothing.CopyRect({0, 0, 8, 6}, Frame(8, 6), {0, 0, 8, 6});
        onNothing.StretchDraw({0, 0, width, height}, Frame(8, 6));
        EXPECT_EQ(nothing.BitsSize(), 0u);
    }
}

} // namespace
