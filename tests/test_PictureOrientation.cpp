#include "pictures/PictureOrientation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The picture every case turns, three pixels wide and two high, no two alike:
//     a b c
//     d e f
// Each upright picture is written as its rows of letters, top row first.
struct OrientationCase {
    int orientation;
    std::vector<std::string> rows;
};

const OrientationCase orientationCases[] = {
    {1, {"abc", "def"}},
    {2, {"cba", "fed"}},
    {3, {"fed", "cba"}},
    {4, {"def", "abc"}},
    {5, {"ad", "be", "cf"}},
    {6, {"da", "eb", "fc"}},
    {7, {"fc", "eb", "da"}},
    {8, {"cf", "be", "ad"}},
    // Values a camera does not write are shown as stored.
    {0, {"abc", "def"}},
    {9, {"abc", "def"}},
    {-1, {"abc", "def"}},
    {65535, {"abc", "def"}},
};

const std::vector<std::string> stored = {"abc", "def"};

// A letter's pixel: blue, green and red all differ, so a pixel taken apart shows.
std::uint8_t Blue(char letter) { return std::uint8_t(letter - 'a' + 1); }
std::uint8_t Green(char letter) { return std::uint8_t(0x40 + letter); }
std::uint8_t Red(char letter) { return std::uint8_t(0xF0 - letter); }

TBitmap Picture(TPixelFormat format, const std::vector<std::string>& rows)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(int(rows[0].size()), int(rows.size()));
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const char letter = rows[std::size_t(y)][std::size_t(x)];
            std::uint8_t* pixel = bitmap.ScanLine(y) + (format == pf24bit ? 3 * x : x);
            if (format == pf24bit) {
                pixel[0] = Blue(letter);
                pixel[1] = Green(letter);
                pixel[2] = Red(letter);
            } else {
                pixel[0] = Blue(letter);
            }
        }
    return bitmap;
}

// The whole block, padding included, so that bytes left over from the stored picture show too.
std::vector<std::uint8_t> Block(const TBitmap& bitmap)
{
    return {bitmap.Bits(), bitmap.Bits() + bitmap.BitsSize()};
}

class Orientation : public testing::TestWithParam<OrientationCase> {};

TEST_P(Orientation, TurnsTrueColourPictureUpright)
{
    TBitmap bitmap = Picture(pf24bit, stored);
    ApplyOrientation(bitmap, GetParam().orientation);
    const TBitmap expected = Picture(pf24bit, GetParam().rows);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    ASSERT_EQ(bitmap.Width(), expected.Width());
    ASSERT_EQ(bitmap.Height(), expected.Height());
    EXPECT_EQ(Block(bitmap), Block(expected));
}

TEST_P(Orientation, TurnsPalettedPictureUprightKeepingItsPalette)
{
    TBitmap bitmap = Picture(pf8bit, stored);
    TPalette palette;
    for (int i = 0; i < 7; ++i)
        palette.push_back({std::uint8_t(10 * i), std::uint8_t(20 * i), std::uint8_t(30 * i), 0});
    bitmap.SetPalette(palette);
    bitmap.PaletteModified = true;
    ApplyOrientation(bitmap, GetParam().orientation);
    const TBitmap expected = Picture(pf8bit, GetParam().rows);
    EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
    ASSERT_EQ(bitmap.Width(), expected.Width());
    ASSERT_EQ(bitmap.Height(), expected.Height());
    EXPECT_EQ(Block(bitmap), Block(expected));
    EXPECT_EQ(bitmap.Palette(), palette);
    EXPECT_TRUE(bitmap.PaletteModified);
}

INSTANTIATE_TEST_SUITE_P(EachValue, Orientation, testing::ValuesIn(orientationCases),
                         [](const testing::TestParamInfo<OrientationCase>& info) {
                             const int value = info.param.orientation;
                             return value < 0 ? std::string("Negative") : "Value" + std::to_string(value);
                         });

// A picture larger than one of the pieces the copy works in, of sizes that leave a part piece at
// both edges: the turns and mirrors undone by their opposites give the picture back exactly.
TEST(OrientationUndone, UndoingATurnGivesALargePictureBack)
{
    TBitmap original;
    original.SetSize(131, 67);
    for (int y = 0; y < original.Height(); ++y)
        for (int x = 0; x < 3 * original.Width(); ++x)
            original.ScanLine(y)[x] = std::uint8_t(x * 7 + y * 13);
    const std::pair<int, int> opposites[] = {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 8}, {7, 7}, {8, 6}};
    for (auto [turn, undo] : opposites) {
        TBitmap bitmap = original;
        ApplyOrientation(bitmap, turn);
        ApplyOrientation(bitmap, undo);
        ASSERT_EQ(bitmap.Width(), original.Width()) << turn;
        EXPECT_EQ(Block(bitmap), Block(original)) << turn;
    }
}

} // namespace
