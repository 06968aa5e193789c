/*
 * Checks the BMP reader in two ways: against encoder-made fixtures that have a PPM twin, and
 * against files that MakeBmp assembles in memory from a BmpLayout. A built file goes to a
 * temporary directory, is read back through ReadBmp or LoadPicture, and the bitmap is compared by
 * format, palette, raw scan lines or the pixel values that Indices unpacks. Parameterised suites
 * cover run-length codes, large pictures made of few codes, and failure messages. Expected rows
 * are written top row first, while the codes in the files fill the bottom row first.
 */
#include "ReaderTestSupport.h"

#include "pictures/uBMPpicture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Files from Pillow and ImageMagick: 40-, 108- and 124-byte headers, the old 12-byte header,
// 1/4/8/24 bits, RLE8 and RLE4, odd widths, top-down twins.
INSTANTIATE_TEST_SUITE_P(Bmp, EncoderFixture, testing::ValuesIn(FixturesWithPpm("bmp")), EncoderFixtureName);

TEST(BmpFixtures, PixelFormatFollowsTheBitCount)
{
    const std::pair<const char*, TPixelFormat> cases[] = {
        {"pillow_1bit.bmp", pf1bit}, {"magick_v3_4bit.bmp", pf4bit}, {"magick_v5_8bit.bmp", pf8bit},
        {"magick_v3_rle8.bmp", pf8bit}, {"rle4_runs.bmp", pf4bit}, {"pillow_24bit.bmp", pf24bit},
        {"magick_core_8bit.bmp", pf8bit},
    };
    for (auto [name, format] : cases) {
        std::unique_ptr<TBitmap> bitmap = LoadPicture(Fixture(std::string("bmp/") + name));
        EXPECT_EQ(bitmap->PixelFormat(), format) << name;
        // Compares two truths, so it demands a palette for the 1, 4 and 8 bit files as well as
        // none for the 24 bit one.
        EXPECT_EQ(bitmap->Palette().empty(), format == pf24bit) << name;
    }
}

// A BMP file built byte by byte.
struct BmpLayout {
    // Signed on purpose: a negative height stands for a top-down picture, and some tests pass a
    // negative width too.
    int width = 4, height = 2;
    unsigned bits = 8;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    unsigned paletteEntries = 0;   // written entries; default: what colorsUsed or the depth says
    Bytes gap;                     // bytes between the colour table and the pixels
    Bytes pixels;
};

// Writes the 14-byte file header, the 40-byte info header, the colour table, the gap and the
// pixels. The pixels are copied as given, so the caller supplies row padding or run-length codes,
// and may supply too few bytes to provoke a failure.
Bytes MakeBmp(const BmpLayout& layout)
{
    // The first non-zero source wins. paletteEntries lets the written table disagree with the
    // declared one: colorsUsed 0xFFFFFFFF with paletteEntries 2 writes two entries. With neither
    // set, 8 bits gives 256 entries and 24 bits gives none.
    unsigned entries = layout.paletteEntries ? layout.paletteEntries
                       : layout.colorsUsed ? layout.colorsUsed
                       : layout.bits <= 8 ? 1u << layout.bits : 0u;
    // Computed from the entries really written, so it points at the first pixel byte. The default
    // layout gives 54 + 4 * 256 = 1078.
    std::uint32_t offset = 14 + 40 + 4 * entries + std::uint32_t(layout.gap.size());
    Bytes b{'B', 'M'};
    PutU32(b, offset + std::uint32_t(layout.pixels.size()));
    PutU32(b, 0);
    PutU32(b, offset);
    PutU32(b, 40);
    // The casts keep the bit pattern, so a negative width or height reaches the file as a two's
    // complement number.
    PutU32(b, std::uint32_t(layout.width));
    PutU32(b, std::uint32_t(layout.height));
    PutU16(b, 1);
    PutU16(b, layout.bits);
    PutU32(b, layout.compression);
    PutU32(b, std::uint32_t(layout.pixels.size()));
    PutU32(b, 0);
    PutU32(b, 0);
    PutU32(b, layout.colorsUsed);
    PutU32(b, 0);
    for (unsigned i = 0; i < entries; ++i)  // entry i: blue i, green 0, red 255 - i
        b.insert(b.end(), {std::uint8_t(i), 0, std::uint8_t(255 - i), 0});
    b.insert(b.end(), layout.gap.begin(), layout.gap.end());
    b.insert(b.end(), layout.pixels.begin(), layout.pixels.end());
    return b;
}

// Pixel values of the bitmap, top row first, one number per pixel.
std::vector<std::vector<unsigned>> Indices(const TBitmap& bitmap)
{
    std::vector<std::vector<unsigned>> rows;
    const int bits = BitsPerPixel(bitmap.PixelFormat());
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        std::vector<unsigned> values;
        // Handles 8 and 4 bits only. At 4 bits the left pixel is the high nibble: byte 0x12 gives
        // 1 for even x and 2 for odd x.
        for (int x = 0; x < bitmap.Width(); ++x)
            values.push_back(bits == 8 ? row[x] : (row[x / 2] >> (x % 2 ? 0 : 4)) & 15);
        rows.push_back(values);
    }
    return rows;
}

using Rows = std::vector<std::vector<unsigned>>;

struct RleCase {
    const char* what;
    unsigned bits;
    int width, height;
    Bytes codes;
    Rows expected;  // top row first
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside RleCase. It
// makes a failing case show its description.
void PrintTo(const RleCase& c, std::ostream* os) { *os << c.what; }

class RunLength : public testing::TestWithParam<RleCase> {};

TEST_P(RunLength, DecodesCodesIntoRows)
{
    const RleCase& c = GetParam();
    TempDir dir;
    std::string name = dir / "rle.bmp";
    // Compression 1 is RLE8 and 2 is RLE4, so the depth alone picks the method. No colour count is
    // given, so a full table of 256 or 16 entries precedes the codes.
    WriteBytes(name, MakeBmp({.width = c.width, .height = c.height, .bits = c.bits,
                              .compression = c.bits == 8 ? 1u : 2u, .pixels = c.codes}));
    TBitmap bitmap;
    ReadBmp(name, bitmap);
    EXPECT_EQ(Indices(bitmap), c.expected) << c.what;
}

// A pair (n, v) is a run of n pixels; 0 0 ends the line, 0 1 ends the bitmap, 0 2 dx dy moves, and
// 0 n with n of 3 or more introduces n literal pixels padded to an even byte count. In the delta
// case 1 5 paints column 0 of the bottom row, the move by 2 and 1 leads to column 3 of the row
// above, and 2 6 fills columns 3 and 4 there.
INSTANTIATE_TEST_SUITE_P(Bmp, RunLength, testing::Values(
    RleCase{"encoded run, end of line, end of bitmap", 8, 4, 2, {3, 7, 0, 0, 0, 1}, {{0, 0, 0, 0}, {7, 7, 7, 0}}},
    RleCase{"odd absolute run skips one byte", 8, 5, 1, {0, 3, 1, 2, 3, 0xEE, 2, 9, 0, 1}, {{1, 2, 3, 9, 9}}},
    RleCase{"even absolute run skips nothing", 8, 6, 1, {0, 4, 1, 2, 3, 4, 2, 9, 0, 1}, {{1, 2, 3, 4, 9, 9}}},
    RleCase{"delta leaves skipped pixels at 0", 8, 5, 2, {1, 5, 0, 2, 2, 1, 2, 6, 0, 1}, {{0, 0, 0, 6, 6}, {5, 0, 0, 0, 0}}},
    RleCase{"end of bitmap midway leaves the rest 0", 8, 3, 3, {3, 4, 0, 0, 1, 4, 0, 1, 3, 3}, {{0, 0, 0}, {4, 0, 0}, {4, 4, 4}}},
    RleCase{"run past the row's end is dropped", 8, 3, 2, {255, 5, 0, 0, 2, 6, 0, 1}, {{6, 6, 0}, {5, 5, 5}}},
    RleCase{"absolute run past the row's end is dropped", 8, 2, 1, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}, {{1, 2}}},
    RleCase{"rows above the top are dropped", 8, 2, 1, {2, 1, 0, 0, 2, 2, 0, 0, 2, 3}, {{1, 1}}},
    RleCase{"delta far above the top ends decoding", 8, 2, 2, {2, 1, 0, 2, 0, 255, 2, 2}, {{0, 0}, {1, 1}}},
    RleCase{"data ends without end of bitmap", 8, 3, 2, {2, 8, 0}, {{0, 0, 0}, {8, 8, 0}}},
    RleCase{"absolute run cut short by the end of data", 8, 4, 1, {0, 4, 1, 2}, {{1, 2, 0, 0}}},
    RleCase{"RLE4 encoded run alternates nibbles from any column", 4, 6, 1, {1, 0x33, 5, 0x12, 0, 1}, {{3, 1, 2, 1, 2, 1}}},
    RleCase{"RLE4 absolute run of 3: two bytes, no skip", 4, 5, 1, {0, 3, 0x12, 0x30, 2, 0x55, 0, 1}, {{1, 2, 3, 5, 5}}},
    RleCase{"RLE4 absolute run of 5: three bytes and a skip", 4, 7, 1, {0, 5, 0x12, 0x34, 0x50, 0, 2, 0x66, 0, 1}, {{1, 2, 3, 4, 5, 6, 6}}},
    RleCase{"RLE4 absolute run of 4: two bytes, no skip", 4, 6, 1, {0, 4, 0x12, 0x34, 2, 0x77, 0, 1}, {{1, 2, 3, 4, 7, 7}}},
    RleCase{"RLE4 delta", 4, 5, 2, {1, 0x50, 0, 2, 2, 1, 2, 0x66, 0, 1}, {{0, 0, 0, 6, 6}, {5, 0, 0, 0, 0}}},
    RleCase{"RLE4 run past the row's end (stride is 4 bytes)", 4, 3, 1, {255, 0x12, 0, 1}, {{1, 2, 1}}},
    RleCase{"height 0 has no row to start in", 8, 4, 0, {3, 7, 0, 1}, {}}));

// Each 0 0 pair ends one line, so 1080 of them take 2160 bytes and walk through a 1080-row picture
// without painting a pixel.
Bytes EndOfLines(std::size_t count)
{
    Bytes codes;
    for (std::size_t i = 0; i < count; ++i)
        codes.insert(codes.end(), {0, 0});
    return codes;
}

struct BigPictureCase {
    const char* what;
    BmpLayout layout;
};

void PrintTo(const BigPictureCase& c, std::ostream* os) { *os << c.what; }

class RunLengthBigPicture : public testing::TestWithParam<BigPictureCase> {};

// A few run-length codes may stand for a big picture, since the pixels they leave out are 0: such
// a file loads whatever its size, as FFmpeg loads it.
TEST_P(RunLengthBigPicture, LoadsAsFfmpegDecodesIt)
{
    const BmpLayout& layout = GetParam().layout;
    TempDir dir;
    const std::string path = dir / "big.bmp";
    WriteBytes(path, MakeBmp(layout));
    std::unique_ptr<TBitmap> bitmap = LoadPicture(path);
    EXPECT_EQ(bitmap->Width(), layout.width);
    EXPECT_EQ(bitmap->Height(), layout.height);
    const Bytes ffmpeg = FfmpegRgb(path);
    // Stops here if FFmpeg gave no pixels, so that a missing reference isn't reported as a
    // decoding difference.
    ASSERT_FALSE(ffmpeg.empty());
    EXPECT_TRUE(BitmapRgb(*bitmap).pixels == ffmpeg);
}

// The first file is 14 + 40 + 1024 + 2 = 1080 bytes. MakeBmp's entry 0 is red 255, not black, so
// the comparison also proves that left-out pixels are looked up in the palette.
INSTANTIATE_TEST_SUITE_P(Bmp, RunLengthBigPicture, testing::Values(
    BigPictureCase{"RLE8 2000 x 1000 in 1080 bytes, ending with end of bitmap", {.width = 2000, .height = 1000, .compression = 1, .pixels = {0, 1}}},
    BigPictureCase{"RLE8 1920 x 1080 of end-of-line codes only", {.width = 1920, .height = 1080, .compression = 1, .pixels = EndOfLines(1080)}},
    BigPictureCase{"RLE4 2000 x 1000 of one run and end of bitmap",
                   {.width = 2000, .height = 1000, .bits = 4, .compression = 2, .pixels = {255, 0x12, 0, 1}}}));

class BmpFailure : public ReaderFailure {};

TEST_P(BmpFailure, ReportsTheMessageAndTheFileName)
{
    TBitmap bitmap;
    ExpectReadFails("broken.bmp", [&](const std::string& path) { ReadBmp(path, bitmap); });
}

// Works on its own copy. A size beyond the current one would append zeros instead of cutting; the
// uses below stay under the 1078 bytes of the default file.
Bytes Truncated(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

// The sizes place each fault. The cut colour table ends halfway through its 101st entry, and the
// cut pixel rows have 20 of the 24 bytes that two 12-byte rows need. An uncompressed 100000 x
// 100000 picture fails for lack of pixel bytes, but run-length codes may stand for any size, so
// the RLE8 one gets the memory limit message instead.
INSTANTIATE_TEST_SUITE_P(Bmp, BmpFailure, testing::Values(
    FailureCase{"file header cut", {'B', 'M', 0, 0}, "Can't read file header "},
    FailureCase{"info header cut", Truncated(MakeBmp({}), 40), "Can't read file info "},
    FailureCase{"2 bits", MakeBmp({.bits = 2, .pixels = Bytes(16)}), "Unsupported bitmap"},
    FailureCase{"64 bits, whatever the compression", MakeBmp({.bits = 64, .compression = 3, .pixels = Bytes(64)}), "Unsupported bitmap"},
    FailureCase{"colour table cut", Truncated(MakeBmp({}), 14 + 40 + 4 * 100 + 2), "Reading color table FAILED"},
    FailureCase{"more colours declared than the file holds", MakeBmp({.colorsUsed = 0xFFFFFFFF, .paletteEntries = 2}), "Reading color table FAILED"},
    FailureCase{"compression 3 on 8 bits", MakeBmp({.compression = 3, .pixels = Bytes(8)}), "Unsupported compression of Bitmap "},
    FailureCase{"pixel rows cut", MakeBmp({.bits = 24, .pixels = Bytes(20)}), "Reading pixels FAILED"},
    FailureCase{"100000 x 100000 in a small file", MakeBmp({.width = 100000, .height = 100000, .bits = 24, .pixels = Bytes(64)}), "Reading pixels FAILED"},
    FailureCase{"100000 x 100000 RLE8 in a small file: beyond the memory limit", MakeBmp({.width = 100000, .height = 100000, .compression = 1, .pixels = {0, 1}}), "Picture too large "},
    FailureCase{"top-down 100000 x -100000", MakeBmp({.width = 100000, .height = -100000, .bits = 24, .pixels = Bytes(64)}), "Reading pixels FAILED"}));

TEST(ReadBmp, RefusesAPictureBeyondTheMemoryLimit)
{
    // 20000 x 20000 at 24 bits is 1.2 GB; the file is sparse, so it costs no disk.
    TempDir dir;
    std::string name = dir / "huge.bmp";
    WriteBytes(name, MakeBmp({.width = 20000, .height = 20000, .bits = 24}));
    // A row is 20000 * 3 = 60000 bytes, already a multiple of 4, after 54 bytes of headers. The
    // file must have its full length, or the read would fail for missing pixels and not for size.
    std::filesystem::resize_file(name, 54 + std::uintmax_t(60000) * 20000);
    TBitmap bitmap;
    ExpectMessage([&] { ReadBmp(name, bitmap); }, "Picture too large " + name);
}

TEST(ReadBmp, NegativeWidthGivesAPictureWithoutColumns)
{
    // Whatever the height says, there are no bytes to read or rows to turn over.
    TempDir dir;
    // The negative height marks a top-down picture and comes back as its absolute value, while the
    // negative width comes back as 0.
    WriteBytes(dir / "w.bmp", MakeBmp({.width = -2011, .height = -1795162118, .bits = 24}));
    TBitmap bitmap;
    ReadBmp(dir / "w.bmp", bitmap);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 1795162118);
    EXPECT_EQ(bitmap.BitsSize(), 0u);
}

TEST(IsBmpFile, NeedsTheSignatureAndAWholeFileHeader)
{
    TempDir dir;
    // 13 bytes are one short of the 14-byte file header. Zeros after the signature are enough for
    // a claim, so no other header field is checked.
    const std::pair<Bytes, bool> cases[] = {
        {{}, false}, {{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true}, {{'M', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
    };
    for (const auto& [bytes, claimed] : cases) {
        WriteBytes(dir / "x", bytes);
        EXPECT_EQ(IsBmpFile(dir / "x"), claimed) << bytes.size();
    }
}

TEST(ReadBmp, ColourTableFollowsColoursUsed)
{
    TempDir dir;
    // 16 entries declared on an 8-bit file: the pixels start right after them.
    WriteBytes(dir / "16.bmp", MakeBmp({.width = 4, .height = 1, .colorsUsed = 16, .pixels = {15, 1, 0, 2}}));
    // 300 entries on an 8-bit file are read; pixel values still find their entries.
    WriteBytes(dir / "300.bmp", MakeBmp({.width = 4, .height = 1, .colorsUsed = 300, .pixels = {255, 1, 0, 2}}));
    // A 1-bit file with colours used 0 has two entries.
    WriteBytes(dir / "1bit.bmp", MakeBmp({.width = 2, .height = 1, .bits = 1, .pixels = {0x40, 0, 0, 0}}));
    // A 24-bit file ignores colours used and reads its pixels from the pixel data offset.
    WriteBytes(dir / "gap.bmp", MakeBmp({.width = 1, .height = 1, .bits = 24, .colorsUsed = 5, .paletteEntries = 0,
                                         .gap = Bytes(10, 0xAA), .pixels = {1, 2, 3, 0}}));

    // One bitmap serves all four reads, so each must replace the format and palette left by the
    // one before; the 24-bit read has to drop the two entries of the 1-bit file.
    TBitmap bitmap;
    ReadBmp(dir / "16.bmp", bitmap);
    EXPECT_EQ(bitmap.Palette().size(), 16u);
    EXPECT_EQ(Indices(bitmap), (Rows{{15, 1, 0, 2}}));
    // Entry 15 was written as blue 15, green 0, red 255 - 15 = 240, and TPaletteEntry lists red
    // first.
    EXPECT_EQ(bitmap.PaletteColor(15), (TPaletteEntry{240, 0, 15, 0}));

    ReadBmp(dir / "300.bmp", bitmap);
    EXPECT_EQ(bitmap.Palette().size(), 300u);
    EXPECT_EQ(bitmap.PaletteColor(255), (TPaletteEntry{0, 0, 255, 0}));

    ReadBmp(dir / "1bit.bmp", bitmap);
    EXPECT_EQ(bitmap.PixelFormat(), pf1bit);
    EXPECT_EQ(bitmap.Palette().size(), 2u);
    // 0x40 is binary 01000000: the leftmost pixel is the top bit, so the two pixels are 0 and 1.
    EXPECT_EQ(bitmap.ScanLine(0)[0], 0x40);
    EXPECT_TRUE(bitmap.PaletteModified);

    ReadBmp(dir / "gap.bmp", bitmap);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    EXPECT_TRUE(bitmap.Palette().empty());
    // The five declared entries are still written, so the pixels start at 54 + 20 + 10 = 84.
    // Reading from the end of the headers or of the table would give other bytes than 1, 2, 3.
    EXPECT_EQ(Bytes(bitmap.ScanLine(0), bitmap.ScanLine(0) + 3), (Bytes{1, 2, 3}));
}

TEST(LoadPicture, DetectionAndItsMessages)
{
    TempDir dir;
    WriteBytes(dir / "empty.dat", {});
    WriteBytes(dir / "few.bin", {1, 2, 3});
    ExpectMessage([&] { LoadPicture(dir / "missing.bmp"); }, "Can't open file " + (dir / "missing.bmp"));
    for (const char* name : {"empty.dat", "few.bin"}) {
        SCOPED_TRACE(name);
        ExpectMessage([&] { LoadPicture(dir / name); }, "Unknown file format " + (dir / name));
    }
    // "BM" wins over a .tga name.
    WriteBytes(dir / "really.tga", MakeBmp({.width = 1, .height = 1, .bits = 24, .pixels = {9, 8, 7, 0}}));
    EXPECT_EQ(LoadPicture(dir / "really.tga")->PixelFormat(), pf24bit);
}

TEST(LoadPicture, FailedLoadLeavesNoTraceOnTheNext)
{
    TempDir dir;
    // A 16-bit layout gets no colour table by default, and no pixels are supplied, so the file is
    // just its 54 header bytes.
    WriteBytes(dir / "bad.bmp", MakeBmp({.bits = 16}));
    EXPECT_THROW(LoadPicture(dir / "bad.bmp"), Exception);
    std::string good = Fixture("bmp/pillow_8bit_palette.bmp");
    EXPECT_TRUE(BitmapRgb(*LoadPicture(good)).pixels == ReadPpm(good + ".ppm").pixels);
}

} // namespace
