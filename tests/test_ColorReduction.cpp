#include "EngineTestSupport.h"
#include "platform/gdi/ColorReduction.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

namespace {

double Distance(const TPaletteEntry& c, int r, int g, int b)
{
    return std::sqrt(double((c.peRed - r) * (c.peRed - r) + (c.peGreen - g) * (c.peGreen - g) + (c.peBlue - b) * (c.peBlue - b)));
}

TEST(ColorReduction, TablesHaveDistinctColoursOfTheirSize)
{
    for (auto [depth, size] : {std::pair{1, 2u}, std::pair{4, 16u}, std::pair{8, 256u}}) {
        const TPalette& table = FixedColorTable(depth);
        ASSERT_EQ(table.size(), size);
        std::set<std::tuple<int, int, int>> colours;
        for (const TPaletteEntry& c : table)
            colours.insert({c.peRed, c.peGreen, c.peBlue});
        EXPECT_EQ(colours.size(), size) << depth;
    }
    EXPECT_TRUE(FixedColorTable(24).empty());
    EXPECT_EQ(FixedColorTable(1)[0], (TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(FixedColorTable(1)[1], (TPaletteEntry{255, 255, 255, 0}));
    EXPECT_EQ(FixedColorTable(4)[7], (TPaletteEntry{192, 192, 192, 0}));
    EXPECT_EQ(FixedColorTable(4)[9], (TPaletteEntry{255, 0, 0, 0}));
    EXPECT_EQ(FixedColorTable(8)[36 * 5 + 6 * 1 + 2], (TPaletteEntry{255, 51, 102, 0}));

    std::uint8_t quads[16 * 4];
    WriteColorTable(4, quads);
    EXPECT_EQ(Bytes(quads + 9 * 4, quads + 10 * 4), (Bytes{0, 0, 255, 0}));  // blue, green, red, 0
}

// A picture drawn in the table's own colours comes through unchanged.
TEST(ColorReduction, TableColoursMapToThemselves)
{
    for (int depth : {1, 4, 8}) {
        const TPalette& table = FixedColorTable(depth);
        for (std::size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ(NearestColorIndex(depth, table[i].peRed, table[i].peGreen, table[i].peBlue), i) << depth << " bits, entry " << i;
    }
}

// The lookup works on cells of 4 x 4 x 4 colours, so its answer may miss the true nearest entry
// by at most the size of a cell in each direction.
TEST(ColorReduction, LookupFindsANearlyNearestColour)
{
    std::mt19937 random(7);
    for (int depth : {1, 4, 8}) {
        const TPalette& table = FixedColorTable(depth);
        for (int n = 0; n < 3000; ++n) {
            const int r = int(random() % 256), g = int(random() % 256), b = int(random() % 256);
            double best = 1e9;
            for (const TPaletteEntry& c : table)
                best = std::min(best, Distance(c, r, g, b));
            const double found = Distance(table[NearestColorIndex(depth, std::uint8_t(r), std::uint8_t(g), std::uint8_t(b))], r, g, b);
            EXPECT_LE(found, best + 2 * std::sqrt(12.0)) << depth << " bits: " << r << "," << g << "," << b;
        }
    }
    EXPECT_EQ(NearestColorIndex(1, 100, 100, 100), 0);
    EXPECT_EQ(NearestColorIndex(1, 200, 200, 200), 1);
    EXPECT_EQ(NearestColorIndex(4, 250, 10, 5), 9);
}

// Rows come out bottom row first, padded to 32 bits with zeros, the leftmost pixel in the highest
// bits of its byte.
TEST(ColorReduction, GetDIBitsPacksRowsLikeADib)
{
    TBitmap frame = SolidBitmap(9, 2, 0, 0, 0);
    const int whiteColumns[] = {0, 3, 8};
    for (int x : whiteColumns) {
        std::uint8_t* p = frame.ScanLine(0) + 3 * x;  // top row
        p[0] = p[1] = p[2] = 255;
    }
    struct Case {
        int depth;
        Bytes bits;
    };
    const Case cases[] = {
        {1, {0, 0, 0, 0, /**/ 0x90, 0x80, 0, 0}},
        {4, {0, 0, 0, 0, 0, 0, 0, 0, /**/ 0xF0, 0x0F, 0x00, 0x00, 0xF0, 0, 0, 0}},
        {8, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, /**/ 215, 0, 0, 215, 0, 0, 0, 0, 215, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Bytes bits(c.bits.size(), 0xAA);
        GetDIBits(frame, c.depth, bits.data());
        EXPECT_EQ(bits, c.bits) << c.depth << " bits";
    }
    Bytes copy(frame.BitsSize());
    GetDIBits(frame, 24, copy.data());
    EXPECT_EQ(copy, Bytes(frame.Bits(), frame.Bits() + frame.BitsSize()));

    TBitmap palette;
    palette.SetPixelFormat(pf8bit);
    palette.SetSize(2, 2);
    EXPECT_THROW(GetDIBits(palette, 8, copy.data()), Exception);
}

// A bitmap without pixels has no rows: nothing is written at any depth, and its pixel memory,
// which does not exist, is not read.
TEST(ColorReduction, GetDIBitsOfABitmapWithoutPixelsWritesNothing)
{
    for (auto [width, height] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{0, 0}})
        for (int depth : {1, 4, 8, 24}) {
            const TBitmap empty = SolidBitmap(width, height, 0, 0, 0);
            Bytes bits(4, 0xAA);
            GetDIBits(empty, depth, bits.data());
            EXPECT_EQ(bits, Bytes(4, 0xAA)) << width << "x" << height << " at " << depth << " bits";
        }
}

// Every colour of a frame reduces to the entry the lookup gives for it, at every depth and from any
// column (the packing of 1 and 4 bits, and the brightness shortcut of 1 bit, all agree with it).
TEST(ColorReduction, GetDIBitsGivesEveryColourItsNearestEntry)
{
    // All 2^18 cells of the lookup, with the low bits that the lookup drops set differently each time.
    const int width = 509, height = (1 << 18) / width + 1;  // an odd width moves cells across bytes
    TBitmap frame;
    frame.SetPixelFormat(pf24bit);
    frame.SetSize(width, height);
    for (int i = 0; i < width * height; ++i) {
        const int cell = i % (1 << 18);
        std::uint8_t* p = frame.ScanLine(i / width) + 3 * (i % width);
        p[0] = std::uint8_t((cell & 63) << 2 | (i & 3));
        p[1] = std::uint8_t(((cell >> 6) & 63) << 2 | ((i >> 2) & 3));
        p[2] = std::uint8_t((cell >> 12) << 2 | ((i >> 4) & 3));
    }
    for (int depth : {1, 4, 8}) {
        Bytes bits(RowStride(depth, width) * std::size_t(height));
        GetDIBits(frame, depth, bits.data());
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = bits.data() + std::size_t(height - 1 - y) * RowStride(depth, width);
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = frame.ScanLine(y) + 3 * x;
                const int perByte = 8 / depth, shift = 8 - depth * (x % perByte + 1);
                const unsigned index = (row[x / perByte] >> shift) & ((1u << depth) - 1);
                wrong += index != NearestColorIndex(depth, p[2], p[1], p[0]);
            }
        }
        EXPECT_EQ(wrong, 0) << depth << " bits";
    }
}

} // namespace
