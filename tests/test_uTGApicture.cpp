/*
 * Builds Targa files in memory, decodes them and compares rows, palettes or error messages with
 * what is expected. TgaFields describes a header and the bytes behind it, MakeTga turns it into a
 * file, Decode runs ReadTga on that file, and RowBytes collects the visible bytes of the bitmap.
 * IsTgaFile and ConvertRgb555 are also tested directly. Refused files go through LoadPicture,
 * where the extension selects this reader and the content is judged afterwards.
 */
#include "ReaderTestSupport.h"

#include "pictures/uTGApicture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Files from Pillow, ImageMagick and FFmpeg: colour-mapped, grey, 16 and 24 bits, uncompressed and
// run-length coded, bottom-left and top-left origins, odd widths, packets across row ends; 16-bit
// components are widened by 8.
INSTANTIATE_TEST_SUITE_P(Tga, EncoderFixture, testing::ValuesIn(FixturesWithPpm("tga")), EncoderFixtureName);

TEST(TgaFixtures, PixelFormatAndPaletteFollowTheImageType)
{
    struct Case {
        const char* name;
        TPixelFormat format;
        std::size_t paletteEntries;
    };
    // A colour-mapped file keeps as many entries as its map supplies, here 256 or 189, while grey
    // files get 256 generated ones. The 16-bit file becomes 24-bit and has no palette.
    const Case cases[] = {
        {"tga/pillow_8bit_palette.tga", pf8bit, 256}, {"tga/magick_8bit_palette_rle.tga", pf8bit, 189},
        {"tga/magick_8bit_grey.tga", pf8bit, 256}, {"tga/ffmpeg_gray_rle.tga", pf8bit, 256},
        {"tga/ffmpeg_rgb555.tga", pf24bit, 0}, {"tga/pillow_24bit_rle_top.tga", pf24bit, 0},
    };
    for (const Case& c : cases) {
        TBitmap bitmap;
        ReadTga(Fixture(c.name), bitmap);
        EXPECT_EQ(bitmap.PixelFormat(), c.format) << c.name;
        EXPECT_EQ(bitmap.Palette().size(), c.paletteEntries) << c.name;
        EXPECT_TRUE(bitmap.PaletteModified) << c.name;
    }
    TBitmap grey;
    ReadTga(Fixture("tga/pillow_8bit_grey.tga"), grey);
    // Samples both ends and the middle of the grey ramp, where red, green and blue equal the
    // index.
    for (unsigned i : {0u, 1u, 128u, 255u})
        EXPECT_EQ(grey.PaletteColor(i), (TPaletteEntry{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0}));
}

// A Targa file built byte by byte: the header, then body (identification field, colour map and
// pixel data, as the case needs them).
struct TgaFields {
    // The defaults describe an uncompressed grey picture, type 3, so a case can name just what
    // differs from it.
    unsigned idLength = 0, colorMapType = 0, imageType = 3, firstIndex = 0, mapLength = 0, entrySize = 0;
    // Two pixels by one row at 8 bits: unless a case changes the size, body needs two bytes of
    // pixels.
    unsigned width = 2, height = 1, depth = 8, descriptor = 0;
    // The lengths in the header do not add bytes here. A case with an idLength or mapLength must
    // supply those bytes itself, or leave them out to describe a damaged file.
    Bytes body;
};

// Writes an 18-byte header followed by body, so pixels start at offset 18 when there is no
// identification field and no colour map. Values are not checked against each other.
Bytes MakeTga(const TgaFields& fields)
{
    Bytes b{std::uint8_t(fields.idLength), std::uint8_t(fields.colorMapType), std::uint8_t(fields.imageType)};
    PutU16(b, fields.firstIndex);
    PutU16(b, fields.mapLength);
    b.push_back(std::uint8_t(fields.entrySize));
    // The horizontal and vertical origin, both zero.
    PutU16(b, 0);
    PutU16(b, 0);
    PutU16(b, fields.width);
    PutU16(b, fields.height);
    b.push_back(std::uint8_t(fields.depth));
    b.push_back(std::uint8_t(fields.descriptor));
    b.insert(b.end(), fields.body.begin(), fields.body.end());
    return b;
}

// Joins a long filler with a few literal bytes. Bytes(512, 0xEE) in parentheses means 512 equal
// bytes, whereas a list in braces gives the bytes themselves.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The bytes of every row within the width, top row first.
using Rows = std::vector<Bytes>;

// Works for 8-bit and 24-bit bitmaps. A width of 0 gives one empty entry per row, and a height of
// 0 gives no entries.
Rows RowBytes(const TBitmap& bitmap)
{
    Rows rows;
    // Counts the bytes that belong to pixels, so padding at the end of a scan line stays out of
    // the comparison.
    const std::size_t used = std::size_t(bitmap.Width()) * (bitmap.PixelFormat() == pf8bit ? 1 : 3);
    for (int y = 0; y < bitmap.Height(); ++y)
        rows.emplace_back(bitmap.ScanLine(y), bitmap.ScanLine(y) + used);
    return rows;
}

// Calls ReadTga without asking IsTgaFile first, so these cases depend on the content and not on
// the choice of reader.
TBitmap Decode(const Bytes& file) { return DecodeBytes(file, "x.tga", ReadTga); }

// The rows are expected top row first, 24-bit pixels as blue, green, red.
using TgaCase = DecodeCase<TgaFields, Rows>;

class TgaDecode : public testing::TestWithParam<TgaCase> {};

TEST_P(TgaDecode, GivesTheRows)
{
    EXPECT_EQ(RowBytes(Decode(MakeTga(GetParam().layout))), GetParam().expected);
}

// A packet byte holds the count minus one in its low seven bits, and the top bit marks a run. In
// the case of the run across the row end, 0x01 copies 1 and 2, and 0x84 gives five 9s: two finish
// the first stored row and three begin the next, which 0x00 completes with 7. With descriptor 0
// the first stored row is the bottom one, so 9, 9, 9, 7 is expected on top. In the entry size 15
// case three entries of two bytes make the six bytes to skip.
const TgaCase tgaDecodeCases[] = {
    TgaCase{"descriptor 0x20: first stored row on top", {.width = 1, .height = 2, .descriptor = 0x20, .body = {10, 20}}, {{10}, {20}}},
    TgaCase{"descriptor 0x00: first stored row at the bottom", {.width = 1, .height = 2, .body = {10, 20}}, {{20}, {10}}},
    TgaCase{"descriptor 0x10 (right to left) is ignored", {.width = 2, .height = 2, .descriptor = 0x10, .body = {1, 2, 3, 4}}, {{3, 4}, {1, 2}}},
    TgaCase{"descriptor 0x30: top-down, still left to right", {.width = 2, .height = 2, .descriptor = 0x30, .body = {1, 2, 3, 4}}, {{1, 2}, {3, 4}}},
    TgaCase{"run-length rows follow the descriptor too", {.imageType = 11, .width = 1, .height = 2, .descriptor = 0x20, .body = {0x00, 10, 0x00, 20}}, {{10}, {20}}},
    TgaCase{"identification of 5 bytes: pixels at offset 23", {.idLength = 5, .width = 1, .body = {9, 9, 9, 9, 9, 42}}, {{42}}},
    TgaCase{"true colour skips a colour map of 256 16-bit entries",
               {.colorMapType = 1, .imageType = 2, .mapLength = 256, .entrySize = 16, .width = 1, .depth = 24,
                .body = Concat({Bytes(512, 0xEE), {1, 2, 3}})},
               {{1, 2, 3}}},
    TgaCase{"entry size 15 counts as 16 when skipping",
               {.colorMapType = 1, .imageType = 2, .mapLength = 3, .entrySize = 15, .width = 1, .depth = 24,
                .body = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 1, 2, 3}},
               {{1, 2, 3}}},
    TgaCase{"16 bits widened by 8, bit 15 ignored",
               {.imageType = 2, .width = 3, .depth = 16, .body = {0xFF, 0x7F, 0x1F, 0x00, 0x1F, 0x80}},
               {{248, 248, 248, 248, 0, 0, 248, 0, 0}}},
    TgaCase{"24-bit run packet 0x83 stores four pixels",
               {.imageType = 10, .width = 4, .depth = 24, .body = {0x83, 0x10, 0x20, 0x30}},
               {{0x10, 0x20, 0x30, 0x10, 0x20, 0x30, 0x10, 0x20, 0x30, 0x10, 0x20, 0x30}}},
    TgaCase{"24-bit raw packet 0x01 stores two pixels as read",
               {.imageType = 10, .width = 2, .depth = 24, .body = {0x01, 1, 2, 3, 4, 5, 6}},
               {{1, 2, 3, 4, 5, 6}}},
    TgaCase{"a run across the row end goes on in the next stored row",
               {.imageType = 11, .width = 4, .height = 2, .body = {0x01, 1, 2, 0x84, 9, 0x00, 7}},
               {{9, 9, 9, 7}, {1, 2, 9, 9}}},
    TgaCase{"a raw packet across the row end",
               {.colorMapType = 1, .imageType = 9, .mapLength = 1, .entrySize = 24, .width = 2, .height = 2,
                .descriptor = 0x20, .body = {0, 0, 0, 0x02, 1, 2, 3, 0x00, 4}},
               {{1, 2}, {3, 4}}},
    TgaCase{"a run past the last row is dropped", {.imageType = 11, .width = 2, .body = {0xFF, 5}}, {{5, 5}}},
    TgaCase{"a raw packet past the last row is dropped",
               {.imageType = 11, .width = 2, .body = Concat({{0x7F}, Bytes(128, 6)})}, {{6, 6}}},
    TgaCase{"the file ends inside the last run value: missing bytes are 0",
               {.imageType = 10, .width = 2, .depth = 24, .body = {0x81, 0x10}}, {{0x10, 0, 0, 0x10, 0, 0}}},
    TgaCase{"the file ends inside the last raw packet: missing bytes are 0",
               {.imageType = 10, .width = 2, .depth = 24, .body = {0x01, 1, 2, 3, 4}}, {{1, 2, 3, 4, 0, 0}}},
    TgaCase{"width 0: an empty picture of the height", {.width = 0, .height = 3}, {{}, {}, {}}},
    TgaCase{"run-length, height 0: no rows, no packets", {.imageType = 10, .width = 3, .height = 0, .depth = 24}, {}},
};
INSTANTIATE_TEST_SUITE_P(Tga, TgaDecode, testing::ValuesIn(tgaDecodeCases));

TEST(ReadTga, ColourMapPlacedAtItsFirstIndex)
{
    // 16 entries from index 16: a 32-entry palette, the first 16 black.
    Bytes map;
    // Map entries are stored as blue, green, red, so entry k gets red 200 + k.
    for (unsigned k = 0; k < 16; ++k)
        map.insert(map.end(), {std::uint8_t(k), std::uint8_t(100 + k), std::uint8_t(200 + k)});
    // The map takes 16 * 3 = 48 bytes; the two pixel indices follow directly behind it.
    TBitmap bitmap = Decode(MakeTga({.colorMapType = 1, .imageType = 1, .firstIndex = 16, .mapLength = 16, .entrySize = 24,
                                     .width = 2, .body = Concat({map, {16, 31}})}));
    EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
    // The palette reaches from index 0 to the last map entry: 16 + 16 = 32.
    ASSERT_EQ(bitmap.Palette().size(), 32u);
    EXPECT_EQ(bitmap.PaletteColor(15), (TPaletteEntry{}));
    EXPECT_EQ(bitmap.PaletteColor(16), (TPaletteEntry{200, 100, 0, 0}));
    // The last entry has k = 15: red 200 + 15, green 100 + 15, blue 15.
    EXPECT_EQ(bitmap.PaletteColor(31), (TPaletteEntry{215, 115, 15, 0}));
    // Pixels keep the stored indices; the first index is not subtracted from them.
    EXPECT_EQ(RowBytes(bitmap), (Rows{{16, 31}}));
}

TEST(ReadTga, ColourMapEntriesPastIndex255AreDropped)
{
    // Ten entries from index 250 would reach 259, so k = 0 to 5 are kept and the last four
    // dropped. Their bytes must still be read past: the packet 0x00, 255 begins after all 30 map
    // bytes.
    Bytes map;
    for (unsigned k = 0; k < 10; ++k)
        map.insert(map.end(), {std::uint8_t(k), 0, 0});
    TBitmap bitmap = Decode(MakeTga({.colorMapType = 1, .imageType = 9, .firstIndex = 250, .mapLength = 10, .entrySize = 24,
                                     .width = 1, .body = Concat({map, {0x00, 255}})}));
    ASSERT_EQ(bitmap.Palette().size(), 256u);
    EXPECT_EQ(bitmap.PaletteColor(250).peBlue, 0);
    EXPECT_EQ(bitmap.PaletteColor(255).peBlue, 5);
    EXPECT_EQ(RowBytes(bitmap), (Rows{{255}}));
}

TEST(ReadTga, PaletteByImageType)
{
    // Grey pictures get the ramp whatever their colour map says; the map is still skipped.
    TBitmap grey = Decode(MakeTga({.colorMapType = 1, .firstIndex = 3, .mapLength = 4, .entrySize = 24, .width = 1,
                                   .body = Concat({Bytes(12, 0xEE), {77}})}));
    // The map of 4 * 3 = 12 filler bytes lies before the pixel. If it were not skipped, the pixel
    // would be 0xEE instead of 77.
    EXPECT_EQ(grey.Palette().size(), 256u);
    EXPECT_EQ(grey.PaletteColor(77), (TPaletteEntry{77, 77, 77, 0}));
    EXPECT_EQ(RowBytes(grey), (Rows{{77}}));

    // A colour map of no entries gives no palette.
    TBitmap empty = Decode(MakeTga({.colorMapType = 1, .imageType = 1, .entrySize = 24, .width = 1, .body = {3}}));
    // Without entries the indices are still kept as 8-bit pixels, and the palette is marked as
    // modified although it is empty.
    EXPECT_EQ(empty.PixelFormat(), pf8bit);
    EXPECT_TRUE(empty.Palette().empty());
    EXPECT_TRUE(empty.PaletteModified);

    // True colour drops a palette the bitmap held before.
    TBitmap bitmap;
    // A Targa read must leave no trace of the earlier format and palette, so the bitmap is
    // prepared here and passed to ReadTga directly instead of through Decode.
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetPalette(TPalette(4));
    TempDir dir;
    WriteBytes(dir / "x.tga", MakeTga({.imageType = 2, .width = 1, .depth = 24, .body = {1, 2, 3}}));
    ReadTga(dir / "x.tga", bitmap);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    EXPECT_TRUE(bitmap.Palette().empty());
}

TEST(ReadTga, SixteenBitsLoadUncompressedOnly)
{
    // Low byte first these are 0x7C00, pure red, and 0x03E0, pure green, which become 0, 0, 248
    // and 0, 248, 0.
    const Bytes pixels{0x00, 0x7C, 0xE0, 0x03};
    TBitmap bitmap = Decode(MakeTga({.imageType = 2, .width = 2, .depth = 16, .body = pixels}));
    EXPECT_EQ(RowBytes(bitmap), (Rows{{0, 0, 248, 0, 248, 0}}));
    // The same two pixels in a raw packet raise an error, so it is the coding and not the pixel
    // values that is refused.
    EXPECT_THROW(Decode(MakeTga({.imageType = 10, .width = 2, .depth = 16, .body = Concat({{0x01}, pixels})})), Exception);
}

TEST(ConvertRgb555, EachComponentTimesEight)
{
    // Five bits per component: blue in the lowest, then green, then red. The value 31 becomes 31 *
    // 8 = 248, not 255, and 0x0421 has 1 in each component, hence 8, 8, 8. Setting bit 15 makes no
    // difference, as 0x001F and 0x801F show.
    const std::pair<unsigned, Bytes> cases[] = {
        {0x7FFF, {248, 248, 248}}, {0x001F, {248, 0, 0}}, {0x801F, {248, 0, 0}}, {0x03E0, {0, 248, 0}},
        {0x7C00, {0, 0, 248}}, {0x0421, {8, 8, 8}}, {0x0000, {0, 0, 0}}, {0xFFFF, {248, 248, 248}},
    };
    for (const auto& [value, expected] : cases) {
        // The source is a byte sequence with the low byte first, whatever the byte order of the
        // machine.
        const std::uint8_t source[2] = {std::uint8_t(value), std::uint8_t(value >> 8)};
        Bytes out(3);
        ConvertRgb555(out.data(), source, 1);
        EXPECT_EQ(out, expected) << std::hex << value;
    }
}

TEST(ConvertRgb555, InPlaceOverItsOwnRow)
{
    // Four pixels take 8 bytes before and 12 after, so the row needs its final size from the
    // start. Converting from the first pixel on would destroy later input: pixel 0 writes its red,
    // 0, over byte 2, turning pixel 1 from 0x03E0 into 0x0300 and its green from 248 into 192. The
    // conversion therefore has to work from the end of the row.
    Bytes row{0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0x21, 0x04, 0, 0, 0, 0};
    ConvertRgb555(row.data(), row.data(), 4);
    EXPECT_EQ(row, (Bytes{248, 0, 0, 0, 248, 0, 0, 0, 248, 8, 8, 8}));
}

TEST(IsTgaFile, LooksAtTheExtensionOfTheLastComponentOnly)
{
    // The path in the missing folder is accepted, so the decision uses the name and does not open
    // the file. A folder ending in .tga does not count.
    const std::pair<const char*, bool> cases[] = {
        {"photo.tga", true}, {"photo.TGA", true}, {"/pictures/Photo.Tga", true}, {"/missing/folder/x.tga", true},
        {"photo.tga.bak", false}, {"photo", false}, {"photo.tgaa", false}, {"photo.tg", false},
        {"/pictures.tga/photo", false}, {"photo.bmp", false}, {"", false},
    };
    for (auto [name, claimed] : cases)
        EXPECT_EQ(IsTgaFile(name), claimed) << name;
}

// Keeps the Targa cases on a fixture of their own while the checking stays in ReaderFailure.
class TgaFailure : public ReaderFailure {};

TEST_P(TgaFailure, ReportsTheMessage)
{
    ExpectReadFails("broken.tga", [](const std::string& path) { LoadPicture(path); });
}

// Used for an unknown image type and for a pixel depth that does not suit a colour-mapped or grey
// picture.
const std::string BadHeader = "Bad TGA header ";
// Expected for true colour at 8, 15 and 48 bits alike, whatever the wording of the message
// suggests.
const std::string NoDepth = "Bad TGA header(32 bit pictures doesn't supported) ";
const std::string ReadError = "Read TGA error ";
// A complete message: the file name is not appended to it, unlike the messages for a missing file
// or a short header.
const std::string Untested = "This isn't tested YET, please send me this picture. I can't create 16 bits TGA";

// The short files miss their need by little: a map of 10 * 3 = 30 bytes gets 29, and 3 x 2 grey
// pixels get 5. The case with depth 24 and entry size 16 breaks two rules and must report the
// depth. The two huge pictures report the short file and not the memory limit, so the length of
// the data is judged first. Run-length 16 bits is refused even without data, which means before
// packets are looked for.
INSTANTIATE_TEST_SUITE_P(Tga, TgaFailure, testing::Values(
    FailureCase{"image type 0", MakeTga({.imageType = 0}), BadHeader, true},
    FailureCase{"image type 4", MakeTga({.imageType = 4}), BadHeader, true},
    FailureCase{"image type 8", MakeTga({.imageType = 8}), BadHeader, true},
    FailureCase{"image type 12", MakeTga({.imageType = 12}), BadHeader, true},
    FailureCase{"image type 32", MakeTga({.imageType = 32}), BadHeader, true},
    FailureCase{"colour-mapped of depth 16", MakeTga({.colorMapType = 1, .imageType = 1, .entrySize = 24, .depth = 16}), BadHeader, true},
    FailureCase{"colour-mapped run-length of depth 24, before the entry size", MakeTga({.colorMapType = 1, .imageType = 9, .entrySize = 16, .depth = 24}), BadHeader, true},
    FailureCase{"grey of depth 16", MakeTga({.imageType = 3, .depth = 16}), BadHeader, true},
    FailureCase{"grey run-length of depth 24", MakeTga({.imageType = 11, .depth = 24}), BadHeader, true},
    FailureCase{"colour map of 16-bit entries", MakeTga({.colorMapType = 1, .imageType = 1, .mapLength = 2, .entrySize = 16}), "Bad TGA pallette ", true},
    FailureCase{"run-length colour map of 32-bit entries", MakeTga({.colorMapType = 1, .imageType = 9, .mapLength = 2, .entrySize = 32}), "Bad TGA pallette ", true},
    FailureCase{"true colour of 48 bits", MakeTga({.imageType = 2, .depth = 48}), NoDepth, true},
    FailureCase{"true colour of 15 bits", MakeTga({.imageType = 2, .depth = 15}), NoDepth, true},
    FailureCase{"true colour of 8 bits", MakeTga({.imageType = 2, .depth = 8}), NoDepth, true},
    FailureCase{"run-length true colour of 48 bits", MakeTga({.imageType = 10, .depth = 48}), NoDepth, true},
    FailureCase{"width and height 0", MakeTga({.width = 0, .height = 0}), "Bad TGA Size ", true},
    FailureCase{"colour map cut short", MakeTga({.colorMapType = 1, .imageType = 1, .mapLength = 10, .entrySize = 24, .body = Bytes(29)}), ReadError, false},
    FailureCase{"colour map reaching past the end", MakeTga({.colorMapType = 1, .imageType = 1, .firstIndex = 300, .mapLength = 65535, .entrySize = 24}), ReadError, false},
    FailureCase{"uncompressed rows cut short", MakeTga({.width = 3, .height = 2, .body = {1, 2, 3, 4, 5}}), ReadError, false},
    FailureCase{"16-bit row cut short", MakeTga({.imageType = 2, .width = 2, .depth = 16, .body = {1, 2, 3}}), ReadError, false},
    FailureCase{"identification reaching past the end", MakeTga({.idLength = 200, .width = 1, .body = Bytes(100)}), ReadError, false},
    FailureCase{"no packet at all", MakeTga({.imageType = 11, .width = 1}), ReadError, false},
    FailureCase{"packets end before the last row", MakeTga({.imageType = 11, .width = 2, .height = 2, .body = {0x01, 1, 2}}), ReadError, false},
    FailureCase{"65535 x 65535 run-length in a few bytes", MakeTga({.imageType = 11, .width = 65535, .height = 65535, .body = {0xFF, 1, 0xFF, 2}}), ReadError, false},
    FailureCase{"30000 x 30000 uncompressed in a few bytes", MakeTga({.imageType = 2, .width = 30000, .height = 30000, .depth = 24, .body = Bytes(300)}), ReadError, false},
    FailureCase{"run-length 16 bits", MakeTga({.imageType = 10, .width = 2, .depth = 16, .body = {0x81, 0xFF, 0x7F}}), Untested, false},
    FailureCase{"run-length 16 bits without data", MakeTga({.imageType = 10, .width = 500, .height = 500, .depth = 16}), Untested, false}));

TEST(TgaFailure, OpenHeaderAndRealRefusedFiles)
{
    TempDir dir;
    // One byte less than the 18-byte header.
    WriteBytes(dir / "short.tga", Bytes(17, 2));
    // The last file comes from a real encoder and confirms the refusal of run-length 16-bit
    // pictures on something other than a built header.
    const std::pair<std::string, std::string> cases[] = {
        {dir / "missing.tga", "Can't open file " + (dir / "missing.tga")},
        {dir / "short.tga", "Can't read soubor " + (dir / "short.tga")},
        {Fixture("tga/ffmpeg_rgb555_rle.tga"), Untested},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        ExpectMessage([&] { LoadPicture(name); }, message);
    }
}

TEST(TgaFailure, RefusesAPictureBeyondTheMemoryLimit)
{
    // 65535 x 65535 at 24 bits is 12 GiB; the sparse file is long enough to hold the packets.
    TempDir dir;
    std::string name = dir / "huge.tga";
    WriteBytes(name, MakeTga({.imageType = 10, .width = 65535, .height = 65535, .depth = 24}));
    // A run packet of 4 bytes covers at most 128 pixels, so the picture needs at least about 128
    // MiB of packets. With 200 MiB the file passes as long enough and the memory limit becomes the
    // reason for the refusal; a short file would give the read error instead.
    std::filesystem::resize_file(name, std::uintmax_t(200) << 20);
    ExpectMessage([&] { LoadPicture(name); }, "Picture too large " + name);
}

TEST(LoadPicture, TgaByNameInAnyLetterCase)
{
    TempDir dir;
    const Bytes file = MakeTga({.imageType = 2, .width = 1, .depth = 24, .body = {1, 2, 3}});
    for (const char* name : {"a.tga", "b.TGA"}) {
        WriteBytes(dir / name, file);
        EXPECT_EQ(RowBytes(*LoadPicture(dir / name)), (Rows{{1, 2, 3}})) << name;
    }
    // The same bytes load under the other two names, so it is the last extension alone that makes
    // this file unknown.
    WriteBytes(dir / "c.tga.bak", file);
    ExpectMessage([&] { LoadPicture(dir / "c.tga.bak"); }, "Unknown file format " + (dir / "c.tga.bak"));
    // An empty file named .tga reaches the TGA reader and fails there.
    WriteBytes(dir / "empty.tga", {});
    ExpectMessage([&] { LoadPicture(dir / "empty.tga"); }, "Can't read soubor " + (dir / "empty.tga"));
}

} // namespace
