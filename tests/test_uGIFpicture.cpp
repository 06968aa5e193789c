#include "ReaderTestSupport.h"

#include "pictures/uGIFpicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

// Files from Pillow, ImageMagick and FFmpeg: 87a and 89a, 1 to 8 colour bits, interlaced, global
// and local tables, comments and graphic control blocks with a transparent index, animations whose
// first image is smaller than the screen and offset, noise that fills the table again and again,
// a table that fills without a clear code. They give the first image's pixels at its own size.
INSTANTIATE_TEST_SUITE_P(Gif, EncoderFixture, testing::ValuesIn(FixturesWithPpm("gif")), EncoderFixtureName);

TEST(GifFixtures, EveryImageBecomes24Bit)
{
    for (const std::string& name : FixturesWithPpm("gif"))
        EXPECT_EQ(LoadPicture(Fixture(name))->PixelFormat(), pf24bit) << name;
}

// ---- handmade files -------------------------------------------------------------------------

// LZW codes as (code, width) pairs, least significant bit first.
using Codes = std::vector<std::pair<unsigned, unsigned>>;

Bytes PackCodes(const Codes& codes)
{
    Bytes bytes;
    std::uint32_t acc = 0;
    unsigned bits = 0;
    for (auto [code, width] : codes) {
        acc |= code << bits;
        bits += width;
        for (; bits >= 8; bits -= 8, acc >>= 8)
            bytes.push_back(std::uint8_t(acc));
    }
    if (bits > 0)
        bytes.push_back(std::uint8_t(acc));
    return bytes;
}

// Data sub-blocks of at most 255 bytes and the terminator.
Bytes SubBlocks(const Bytes& data)
{
    Bytes blocks;
    for (std::size_t i = 0; i < data.size(); i += 255) {
        std::size_t n = std::min<std::size_t>(255, data.size() - i);
        blocks.push_back(std::uint8_t(n));
        blocks.insert(blocks.end(), data.begin() + std::ptrdiff_t(i), data.begin() + std::ptrdiff_t(i + n));
    }
    blocks.push_back(0);
    return blocks;
}

// Colour i of a handmade table: red i, green 100, blue 255 - i; so red tells the index.
Bytes ColorTable(unsigned bits)
{
    Bytes table;
    for (unsigned i = 0; i < 1u << bits; ++i)
        table.insert(table.end(), {std::uint8_t(i), 100, std::uint8_t(255 - i)});
    return table;
}

struct GifLayout {
    const char* signature = "GIF89a";
    unsigned globalBits = 8;        // 0: no global table (screen bits 1)
    Bytes blocks;                   // extensions before the image
    int width = 4, height = 1;
    unsigned localBits = 0;         // 0: no local table
    bool interlaced = false;
    Bytes data;                     // minimum code size and sub-blocks
    bool screenIsImage = false;     // else a bigger screen and an offset image, which play no part
};

Bytes MakeGif(const GifLayout& layout)
{
    Bytes b(layout.signature, layout.signature + 6);
    PutU16(b, layout.screenIsImage ? unsigned(layout.width) : 300);
    PutU16(b, layout.screenIsImage ? unsigned(layout.height) : 200);
    b.push_back(layout.globalBits ? std::uint8_t(0x80 | (layout.globalBits - 1)) : 0);
    b.insert(b.end(), {0, 0});
    if (layout.globalBits) {
        // Global colours differ from the local ones: index i shows red 255 - i.
        Bytes table = ColorTable(layout.globalBits);
        for (std::size_t i = 0; i < table.size(); i += 3)
            table[i] = std::uint8_t(255 - table[i]);
        b.insert(b.end(), table.begin(), table.end());
    }
    b.insert(b.end(), layout.blocks.begin(), layout.blocks.end());
    b.push_back(0x2C);
    PutU16(b, layout.screenIsImage ? 0 : 17);
    PutU16(b, layout.screenIsImage ? 0 : 9);
    PutU16(b, unsigned(layout.width));
    PutU16(b, unsigned(layout.height));
    b.push_back(std::uint8_t((layout.localBits ? 0x80 | (layout.localBits - 1) : 0) | (layout.interlaced ? 0x40 : 0)));
    if (layout.localBits) {
        Bytes table = ColorTable(layout.localBits);
        b.insert(b.end(), table.begin(), table.end());
    }
    b.insert(b.end(), layout.data.begin(), layout.data.end());
    b.push_back(0x3B);
    return b;
}

Bytes Data(unsigned codeSize, const Codes& codes)
{
    Bytes data{std::uint8_t(codeSize)};
    Bytes blocks = SubBlocks(PackCodes(codes));
    data.insert(data.end(), blocks.begin(), blocks.end());
    return data;
}

// Code pairs for indices given one code each, at the width that a table growing by one entry per
// code has (right for strings of one pixel, which never repeat a table entry in these tests).
Codes OneCodePerPixel(unsigned codeSize, const std::vector<unsigned>& indices, bool end = true)
{
    const unsigned clear = 1u << codeSize;
    Codes codes{{clear, codeSize + 1}};
    unsigned next = clear + 2, width = codeSize + 1;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        codes.push_back({indices[i], width});
        if (i > 0 && ++next >= 1u << width && width < 12)
            ++width;
    }
    if (end)
        codes.push_back({clear + 1, width});
    return codes;
}

using Rows = std::vector<std::vector<int>>;

// The red channel of every pixel, top row first: the index for handmade local tables.
Rows Reds(const TBitmap& bitmap)
{
    Rows rows;
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::vector<int> row;
        for (int x = 0; x < bitmap.Width(); ++x)
            row.push_back(bitmap.ScanLine(y)[3 * x + 2]);
        rows.push_back(row);
    }
    return rows;
}

// The rows are expected as the red of each pixel, top row first.
using GifCase = DecodeCase<GifLayout, Rows>;

class Decoding : public testing::TestWithParam<GifCase> {};

TEST_P(Decoding, GivesTheseRows)
{
    const GifCase& c = GetParam();
    const TBitmap bitmap = DecodeBytes(MakeGif(c.layout), "t.gif", ReadGif);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    EXPECT_EQ(bitmap.Width(), c.layout.width);
    EXPECT_EQ(bitmap.Height(), c.layout.height);
    EXPECT_EQ(Reds(bitmap), c.expected);
}

const Bytes CommentAndGraphicControl = {
    0x21, 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 3, 'a', 'b', 'c', 0,   // comment in two sub-blocks
    0x21, 0xF9, 4, 0x01, 10, 0, 2, 0,                              // graphic control, transparent index 2
    0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0,
};

// Strings of more than one pixel, code size 2: after the clear code, 1 and 2 are pixels and make
// entry 6 = "1 2"; 6 makes entry 7 = "2 1" and the width grows to 4 bits; 8 is not in the table
// yet, so it repeats 6 and its first pixel: "1 2 1". Output 1 2 1 2 1 2 1, crossing two rows.
const Codes Strings = {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {8, 4}, {5, 4}};

INSTANTIATE_TEST_SUITE_P(Gif, Decoding, testing::Values(
    GifCase{"local table, 8 bits, one code per pixel", {.localBits = 8, .data = Data(8, OneCodePerPixel(8, {1, 200, 3, 255}))}, {{1, 200, 3, 255}}},
    GifCase{"global table only", {.globalBits = 2, .data = Data(2, OneCodePerPixel(2, {0, 1, 2, 3}))}, {{255, 254, 253, 252}}},
    GifCase{"local table replaces the global one and its depth", {.globalBits = 1, .localBits = 8, .data = Data(8, OneCodePerPixel(8, {7, 6, 5, 4}))}, {{7, 6, 5, 4}}},
    GifCase{"4 colour bits pack two pixels a byte, left pixel first", {.width = 5, .localBits = 4, .data = Data(4, OneCodePerPixel(4, {15, 1, 14, 2, 13}))}, {{15, 1, 14, 2, 13}}},
    GifCase{"2 colour bits pack at 4 bits", {.width = 3, .height = 2, .localBits = 2, .data = Data(2, OneCodePerPixel(2, {3, 2, 1, 0, 1, 2}))}, {{3, 2, 1}, {0, 1, 2}}},
    GifCase{"1 colour bit packs eight pixels a byte", {.width = 10, .localBits = 1, .data = Data(2, OneCodePerPixel(2, {1, 0, 1, 1, 0, 0, 1, 0, 1, 1}))}, {{1, 0, 1, 1, 0, 0, 1, 0, 1, 1}}},
    GifCase{"strings from the table, a code not yet in it, strings across rows", {.width = 3, .height = 3, .localBits = 2, .data = Data(2, Strings)},
               {{1, 2, 1}, {2, 1, 2}, {1, 0, 0}}},
    GifCase{"the same strings packed at 8 bits", {.width = 3, .height = 3, .localBits = 8, .data = Data(2, Strings)},
               {{1, 2, 1}, {2, 1, 2}, {1, 0, 0}}},
    GifCase{"the same strings interlaced", {.width = 3, .height = 3, .localBits = 8, .interlaced = true, .data = Data(2, Strings)},
               {{1, 2, 1}, {1, 0, 0}, {2, 1, 2}}},
    GifCase{"extensions ahead of the image are skipped; the transparent index keeps its colour",
               {.blocks = CommentAndGraphicControl, .localBits = 2, .data = Data(2, OneCodePerPixel(2, {2, 2, 1, 2}))}, {{2, 2, 1, 2}}},
    GifCase{"87a signature", {.signature = "GIF87a", .localBits = 2, .data = Data(2, OneCodePerPixel(2, {1, 2, 3, 0}))}, {{1, 2, 3, 0}}},
    GifCase{"interlaced, height 1", {.width = 2, .height = 1, .localBits = 8, .interlaced = true, .data = Data(8, OneCodePerPixel(8, {1, 2}))}, {{1, 2}}},
    GifCase{"interlaced, height 3: rows 0, 2, 1", {.width = 1, .height = 3, .localBits = 8, .interlaced = true, .data = Data(8, OneCodePerPixel(8, {10, 20, 30}))}, {{10}, {30}, {20}}},
    GifCase{"interlaced, height 10: rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9", {.width = 1, .height = 10, .localBits = 8, .interlaced = true,
               .data = Data(8, OneCodePerPixel(8, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}))}, {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}}},
    GifCase{"interlaced, height 2: pass 3 holds row 1", {.width = 2, .height = 2, .localBits = 8, .interlaced = true, .data = Data(8, OneCodePerPixel(8, {1, 2, 3, 4}))}, {{1, 2}, {3, 4}}},
    GifCase{"the end code before the last row leaves index 0", {.width = 3, .height = 2, .localBits = 8, .data = Data(8, OneCodePerPixel(8, {9, 8}))}, {{9, 8, 0}, {0, 0, 0}}},
    GifCase{"codes after the last pixel are not read", {.width = 2, .localBits = 8, .data = Data(8, {{256, 9}, {1, 9}, {2, 9}, {511, 9}})}, {{1, 2}}},
    GifCase{"a missing end code after the last pixel is no error", {.width = 2, .localBits = 8, .data = Data(8, OneCodePerPixel(8, {5, 6}, false))}, {{5, 6}}},
    GifCase{"zero-length sub-blocks inside the data are passed over", {.width = 2, .localBits = 8,
               .data = {8, 1, 0x00, 0, 0, 4, 0x01, 0x04, 0x08, 0x08, 0}}, {{0, 1}}},
    GifCase{"a clear code after a clear code starts afresh again and puts out no pixel",
               {.width = 2, .localBits = 2, .data = Data(2, {{4, 3}, {4, 3}, {3, 3}, {5, 3}})}, {{3, 0}}},
    GifCase{"an end code after a clear code ends the image", {.width = 2, .localBits = 2, .data = Data(2, {{4, 3}, {5, 3}, {2, 3}, {5, 3}})}, {{0, 0}}},
    GifCase{"a clear code never becomes an entry: a code not yet in the table after it repeats the first code",
               {.width = 8, .localBits = 2, .data = Data(2, {{4, 3}, {4, 3}, {1, 3}, {6, 3}, {5, 3}})}, {{1, 1, 1, 0, 0, 0, 0, 0}}},
    GifCase{"a code not yet in the table right after a clear and an end code: the image has ended",
               {.width = 8, .localBits = 2, .data = Data(2, {{4, 3}, {5, 3}, {7, 3}})}, {{0, 0, 0, 0, 0, 0, 0, 0}}},
    GifCase{"an entry made from a code without a string is harmless while unused",
               {.width = 3, .localBits = 2, .data = Data(2, {{4, 3}, {7, 3}, {1, 3}, {2, 3}, {5, 3}})}, {{3, 1, 2}}},
    GifCase{"minimum code size 9 with 8 colour bits", {.width = 3, .localBits = 8, .data = Data(9, {{512, 10}, {300, 10}, {7, 10}, {8, 10}, {513, 10}})}, {{300 & 255, 7, 8}}},
    GifCase{"roots above the colour count are masked", {.width = 2, .localBits = 1, .data = Data(2, {{4, 3}, {3, 3}, {2, 3}, {5, 3}})}, {{1, 0}}},
    GifCase{"height 0 gives an empty bitmap", {.width = 7, .height = 0, .localBits = 8, .data = {8}}, {}},
    GifCase{"width 0 gives an empty bitmap of the height, with no data read", {.width = 0, .height = 5, .localBits = 8}, {{}, {}, {}, {}, {}}}));

// Codes for a checkerboard of indices 0 and 1 at code size 2, with two clear codes before every
// pixel: each pixel is a first code.
Codes CheckerboardAfterTwoClearCodes(int size)
{
    Codes codes;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            codes.insert(codes.end(), {{4, 3}, {4, 3}, {unsigned(x + y) % 2, 3}});
    codes.push_back({5, 3});
    return codes;
}

Rows Checkerboard(int size)
{
    Rows rows(std::size_t(size), std::vector<int>(std::size_t(size), 0));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            rows[std::size_t(y)][std::size_t(x)] = (x + y) % 2;
    return rows;
}

class FirstCodes : public testing::TestWithParam<GifCase> {};

// The first code of the data, and the code after a clear code, stand for themselves and make no
// entry; a clear code always starts afresh and is never a pixel. FFmpeg decodes these alike.
TEST_P(FirstCodes, DecodeAsFfmpegDoes)
{
    const GifCase& c = GetParam();
    TempDir dir;
    WriteBytes(dir / "t.gif", MakeGif(c.layout));
    std::unique_ptr<TBitmap> bitmap = LoadPicture(dir / "t.gif");
    EXPECT_EQ(Reds(*bitmap), c.expected);
    EXPECT_TRUE(BitmapRgb(*bitmap).pixels == FfmpegRgb(dir / "t.gif"));
}

INSTANTIATE_TEST_SUITE_P(Gif, FirstCodes, testing::Values(
    GifCase{"no clear code at the start: 1, then 6 repeats it", {.width = 4, .localBits = 2, .data = Data(2, {{1, 3}, {6, 3}, {1, 3}, {5, 4}}), .screenIsImage = true},
               {{1, 1, 1, 1}}},
    GifCase{"two clear codes before every pixel", {.width = 8, .height = 8, .localBits = 2, .data = Data(2, CheckerboardAfterTwoClearCodes(8)), .screenIsImage = true},
               Checkerboard(8)},
    GifCase{"a clear code after a clear code, then a string", {.width = 4, .localBits = 2,
               .data = Data(2, {{4, 3}, {4, 3}, {3, 3}, {2, 3}, {6, 3}, {5, 4}}), .screenIsImage = true}, {{3, 2, 3, 2}}}));

TEST(ReadGif, ClearOneEndStandsForAWholePictureOfZeros)
{
    // 41 bytes for 200 x 200: LZW data may stand for any size, what it leaves out is index 0.
    Bytes file{'G', 'I', 'F', '8', '9', 'a', 200, 0, 200, 0, 0x81, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,
               0x2C, 0, 0, 0, 0, 200, 0, 200, 0, 0};
    const Bytes data = Data(2, {{4, 3}, {1, 3}, {5, 3}});
    file.insert(file.end(), data.begin(), data.end());
    file.push_back(0x3B);
    ASSERT_EQ(file.size(), 41u);
    TempDir dir;
    WriteBytes(dir / "small.gif", file);
    std::unique_ptr<TBitmap> bitmap = LoadPicture(dir / "small.gif");
    ASSERT_EQ(bitmap->Width(), 200);
    ASSERT_EQ(bitmap->Height(), 200);
    Rows expected(200, std::vector<int>(200, 0));
    expected[0][0] = 255;
    EXPECT_EQ(Reds(*bitmap), expected);
}

TEST(ReadGif, WithoutColourTablesIndexZeroIsBlackAndOneWhite)
{
    TempDir dir;
    WriteBytes(dir / "bw.gif", MakeGif({.globalBits = 0, .width = 3, .data = Data(2, OneCodePerPixel(2, {1, 0, 1}))}));
    TBitmap bitmap;
    ReadGif(dir / "bw.gif", bitmap);
    EXPECT_EQ(Bytes(bitmap.ScanLine(0), bitmap.ScanLine(0) + 9), (Bytes{255, 255, 255, 0, 0, 0, 255, 255, 255}));
}

TEST(ReadGif, WidthGrowsWithTheTableAndStopsAt12Bits)
{
    // 4100 pixels of one code each: the width goes from 9 to 12 bits and the table fills at
    // 4096 entries with no clear code; the last codes are read at 12 bits without new entries.
    std::vector<unsigned> indices;
    for (unsigned i = 0; i < 4100; ++i)
        indices.push_back((i * 7) % 256);
    TempDir dir;
    WriteBytes(dir / "wide.gif", MakeGif({.width = 4100, .localBits = 8, .data = Data(8, OneCodePerPixel(8, indices))}));
    TBitmap bitmap;
    ReadGif(dir / "wide.gif", bitmap);
    Rows rows = Reds(bitmap);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], std::vector<int>(indices.begin(), indices.end()));
}

TEST(ReadGif, BigButEmptyImageDecodesOnlyTheRowsItHas)
{
    // The image data is 2 pixels and an end code; the rest is index 0 and no error.
    TempDir dir;
    WriteBytes(dir / "sparse.gif", MakeGif({.width = 1000, .height = 1, .localBits = 8, .data = Data(8, OneCodePerPixel(8, {3, 4}))}));
    TBitmap bitmap;
    ReadGif(dir / "sparse.gif", bitmap);
    Rows rows = Reds(bitmap);
    EXPECT_EQ(rows[0][0], 3);
    EXPECT_EQ(rows[0][1], 4);
    EXPECT_EQ(std::count(rows[0].begin(), rows[0].end(), 0), 998);
}

class GifFailure : public ReaderFailure {};

TEST_P(GifFailure, ReportsTheMessageAndLeavesTheBitmapAlone)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(3, 2);
    bitmap.ScanLine(1)[2] = 77;
    ExpectReadFails("broken.gif", [&](const std::string& path) { ReadGif(path, bitmap); });
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
    EXPECT_EQ(bitmap.ScanLine(1)[2], 77);
}

Bytes Cut(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const GifLayout Good = {.localBits = 8, .data = Data(8, OneCodePerPixel(8, {1, 2, 3, 4}))};
// Header, 7-byte screen, no global table: the first block starts at byte 13.
const Bytes Screen = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
// The local table of Good ends at byte 13 + 768 + 10 + 768.
constexpr std::size_t GoodHeader = 13 + 768 + 10 + 768;

const std::string InternalError = "Intenal error: Please send me this GIF to email " FRAMOTIX_SUPPORT_EMAIL;

Bytes Corrupted(const Codes& codes)
{
    return MakeGif({.width = 8, .localBits = 2, .data = Data(2, codes)});
}

INSTANTIATE_TEST_SUITE_P(Gif, GifFailure, testing::Values(
    FailureCase{"empty file", {}, "GIF read error ", false},
    FailureCase{"signature cut", {'G', 'I', 'F', '8', '9'}, "GIF read error ", false},
    FailureCase{"other signature", MakeGif({.signature = "GIF88a", .localBits = 8, .data = Good.data}), "Bad GIF signature", false},
    FailureCase{"screen descriptor cut", Cut(Screen, 12), "GIF read error", false},
    FailureCase{"global table cut", Cut(MakeGif(Good), 13 + 767), "GIF read error ", false},
    FailureCase{"no block after the tables", Screen, "GIF read error ", false},
    FailureCase{"extension label missing", Concat(Screen, {0x21}), "GIF read error ", false},
    FailureCase{"extension sub-block length missing", Concat(Screen, {0x21, 0xFE}), "GIF read error ", false},
    FailureCase{"extension sub-block runs past the end", Concat(Screen, {0x21, 0xFE, 200, 1, 2}), "GIF read error ", false},
    FailureCase{"extension without its terminator", Concat(Screen, {0x21, 0xFE, 1, 1}), "GIF read error ", false},
    FailureCase{"image descriptor cut", Concat(Screen, {0x2C, 0, 0, 0, 0, 1, 0, 1}), "GIF read error ", false},
    FailureCase{"local table cut", Cut(MakeGif(Good), GoodHeader - 1), "GIF read error ", false},
    FailureCase{"unknown block", Concat(Screen, {0x00}), "Bad GIF header ", false},
    FailureCase{"a trailer before any image", Concat(Screen, {0x3B}), InternalError, false},
    FailureCase{"a trailer after an extension", Concat(Screen, {0x21, 0xFE, 1, 'x', 0, 0x3B}), InternalError, false},
    FailureCase{"minimum code size missing", Cut(MakeGif(Good), GoodHeader), "GIF read error ", false},
    FailureCase{"minimum code size 1", MakeGif({.localBits = 1, .data = Data(1, {{2, 2}, {1, 2}, {3, 2}})}), "Bad GIF code size ", false},
    FailureCase{"minimum code size 10", MakeGif({.localBits = 8, .data = Data(10, {{1024, 11}, {1, 11}, {1025, 11}})}), "Bad GIF code size ", false},
    FailureCase{"data cut off before the last row", Cut(MakeGif({.width = 40, .localBits = 8, .data = Data(8, OneCodePerPixel(8, std::vector<unsigned>(40, 9)))}), GoodHeader + 12),
                "Read GIF error", false},
    FailureCase{"data ends right after a clear code", MakeGif({.localBits = 8, .data = Data(8, {{256, 9}, {1, 9}, {256, 9}})}), "Read GIF error", false},
    FailureCase{"a sub-block cut short adds none of its bytes",
                Cut(Concat(Cut(MakeGif({.width = 1, .localBits = 8, .data = {8}}), GoodHeader + 1), {9, 0x00, 0x03, 0x04}), GoodHeader + 5),
                "Read GIF error", false},
    FailureCase{"a string through an entry made from an unassigned code", Corrupted({{4, 3}, {7, 3}, {1, 3}, {6, 3}, {5, 3}}), "Bad GIF file - It's courrupted", false},
    FailureCase{"a code not yet in the table after an unassigned code", Corrupted({{4, 3}, {7, 3}, {6, 3}, {5, 3}}), "Bad GIF file - It's courrupted", false},
    FailureCase{"65535 x 65535 in a few bytes: beyond the memory limit",
                MakeGif({.width = 65535, .height = 65535, .localBits = 8, .data = Data(8, OneCodePerPixel(8, {1, 2}))}), "Picture too large "}));

TEST(ReadGif, RefusesAPictureBeyondTheMemoryLimitBeforeDecoding)
{
    // 20000 x 20000 at 24 bits is 1.2 GB; the padding would let LZW data stand for that many
    // pixels, so only the size limit stops it.
    TempDir dir;
    std::string name = dir / "huge.gif";
    Bytes file = MakeGif({.width = 20000, .height = 20000, .localBits = 8, .data = Data(8, OneCodePerPixel(8, {1}))});
    file.insert(file.end(), 200000, 0);
    WriteBytes(name, file);
    TBitmap bitmap;
    ExpectMessage([&] { ReadGif(name, bitmap); }, "Picture too large " + name);
}

TEST(ReadGif, AMissingFileFailsAtItsFirstRead)
{
    TempDir dir;
    TBitmap bitmap;
    ExpectMessage([&] { ReadGif(dir / "missing.gif", bitmap); }, "GIF read error ");
}

TEST(ReadGif, ReadsAfterAnEarlierPicture)
{
    TempDir dir;
    WriteBytes(dir / "a.gif", MakeGif({.width = 3, .height = 2, .localBits = 8, .data = Data(8, OneCodePerPixel(8, {1, 2, 3, 4, 5, 6}))}));
    WriteBytes(dir / "b.gif", MakeGif({.width = 1, .height = 1, .localBits = 8, .data = Data(8, OneCodePerPixel(8, {9}))}));
    TBitmap bitmap;
    ReadGif(dir / "a.gif", bitmap);
    ReadGif(dir / "b.gif", bitmap);
    EXPECT_EQ(Reds(bitmap), (Rows{{9}}));
}

TEST(IsGifFile, WantsExactlyOneOfTheTwoSignatures)
{
    TempDir dir;
    const std::pair<std::string, bool> cases[] = {
        {"GIF87a", true}, {"GIF89a", true}, {"GIF89a and more", true}, {"gif89a", false}, {"GIF90a", false},
        {"GIF89", false}, {"", false}, {"GIF88a", false},
    };
    for (const auto& [text, claimed] : cases) {
        WriteBytes(dir / "x", Bytes(text.begin(), text.end()));
        EXPECT_EQ(IsGifFile(dir / "x"), claimed) << text;
    }
    ExpectMessage([&] { IsGifFile(dir / "missing.gif"); }, "Can't open file " + (dir / "missing.gif"));
}

TEST(LoadPicture, TriesGifAfterTheOtherFormats)
{
    TempDir dir;
    WriteBytes(dir / "picture.dat", MakeGif({.width = 2, .localBits = 8, .data = Data(8, OneCodePerPixel(8, {4, 5}))}));
    EXPECT_EQ(Reds(*LoadPicture(dir / "picture.dat")), (Rows{{4, 5}}));
    WriteBytes(dir / "broken.dat", Concat(Screen, {0x00}));
    ExpectMessage([&] { LoadPicture(dir / "broken.dat"); }, "Bad GIF header ");
}

} // namespace
