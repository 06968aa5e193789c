#include "platform/gdi/BitmapRgb.h"
#include "platform/qt/BitmapImage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using Bytes = std::vector<std::uint8_t>;

const TPalette palette = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}, {255, 0, 128, 0}};

struct DepthCase {
    const char* name;
    TPixelFormat format;
    int width;
    Bytes top, bottom;  // the stored bytes of each row, padding left out
    Bytes rgb;          // what the two rows read as, top first
};

// Each case puts different pixels in the two rows so that a reversed row order shows, and
// crosses a byte boundary where several pixels share a byte.
const DepthCase depthCases[] = {
    {"OneBitLeftmostPixelInTheHighBit", pf1bit, 9, {0b10100000, 0b10000000}, {0b01000000, 0},
     {40, 50, 60, 10, 20, 30, 40, 50, 60, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 40, 50, 60,
      10, 20, 30, 40, 50, 60, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30}},
    {"FourBitsHighNibbleFirst", pf4bit, 3, {0x12, 0x30}, {0x03, 0x00},
     {40, 50, 60, 70, 80, 90, 255, 0, 128, 10, 20, 30, 255, 0, 128, 10, 20, 30}},
    {"EightBitsIndexBeyondThePaletteIsBlack", pf8bit, 3, {3, 0, 200}, {1, 2, 4},
     {255, 0, 128, 10, 20, 30, 0, 0, 0, 40, 50, 60, 70, 80, 90, 0, 0, 0}},
    {"TrueColourBlueGreenRedBecomesRedGreenBlue", pf24bit, 2, {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12},
     {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
};

TBitmap MakeBitmap(const DepthCase& c)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(c.format);
    bitmap.SetSize(c.width, 2);
    if (c.format != pf24bit)
        bitmap.SetPalette(palette);
    std::memcpy(bitmap.ScanLine(0), c.top.data(), c.top.size());
    std::memcpy(bitmap.ScanLine(1), c.bottom.data(), c.bottom.size());
    return bitmap;
}

class BitmapRgbDepths : public testing::TestWithParam<DepthCase> {};

TEST_P(BitmapRgbDepths, RowsTopFirstWithThePaletteResolved)
{
    EXPECT_EQ(BitmapRgbRows(MakeBitmap(GetParam())), GetParam().rgb);
}

TEST_P(BitmapRgbDepths, PartOfARowInEveryLayout)
{
    const DepthCase& c = GetParam();
    TBitmap bitmap = MakeBitmap(c);
    const int x = 1, count = c.width - 1;
    const std::size_t start = (std::size_t(c.width) + x) * 3;  // pixel x of the second row, in rgb
    const std::pair<TPixelLayout, std::array<int, 4>> layouts[] = {
        // where each byte of a pixel comes from: red 0, green 1, blue 2, 255 for -1
        {TPixelLayout::RedGreenBlue, {0, 1, 2}},
        {TPixelLayout::BlueGreenRed, {2, 1, 0}},
        {TPixelLayout::BlueGreenRedReserved, {2, 1, 0, -1}},
    };
    for (auto [layout, channels] : layouts) {
        const int size = BytesPerPixel(layout);
        Bytes expected;
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < size; ++k)
                expected.push_back(channels[k] < 0 ? 255 : c.rgb[start + std::size_t(i) * 3 + std::size_t(channels[k])]);
        Bytes out(expected.size() + 1, 0xEE);  // one byte more, which must stay as it is
        ResolveRowPixels(bitmap, 1, x, count, out.data(), layout);
        EXPECT_EQ(out.back(), 0xEE) << int(layout);
        out.pop_back();
        EXPECT_EQ(out, expected) << int(layout);
    }
}

TEST_P(BitmapRgbDepths, QtImageShowsTheSameColours)
{
    const DepthCase& c = GetParam();
    QImage image = BitmapImage(MakeBitmap(c));
    ASSERT_EQ(image.size(), QSize(c.width, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < c.width; ++x) {
            const std::uint8_t* p = c.rgb.data() + (std::size_t(y) * std::size_t(c.width) + std::size_t(x)) * 3;
            EXPECT_EQ(image.pixel(x, y), qRgb(p[0], p[1], p[2])) << x << "," << y;
        }
    // A part of the picture, clipped to it.
    QImage part = BitmapImage(MakeBitmap(c), QRect(1, 1, c.width + 5, 7));
    ASSERT_EQ(part.size(), QSize(c.width - 1, 1));
    for (int x = 1; x < c.width; ++x)
        EXPECT_EQ(part.pixel(x - 1, 0), image.pixel(x, 1)) << x;
}

INSTANTIATE_TEST_SUITE_P(, BitmapRgbDepths, testing::ValuesIn(depthCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BitmapRgb, EmptyBitmapHasNoRowsAndNoImage)
{
    TBitmap bitmap;
    EXPECT_TRUE(BitmapRgbRows(bitmap).empty());
    EXPECT_TRUE(BitmapImage(bitmap).isNull());
    bitmap.SetSize(0, 5);
    EXPECT_TRUE(BitmapRgbRows(bitmap).empty());
    bitmap.SetSize(4, 4);
    EXPECT_TRUE(BitmapImage(bitmap, QRect(10, 10, 5, 5)).isNull());  // nothing of it in the area
}

} // namespace
