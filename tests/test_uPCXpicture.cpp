/*
 * Builds PCX files in memory, decodes them and compares the bitmap with expected pixels, sizes or
 * error messages. A PcxFields value names the header fields a case cares about; MakePcx turns it
 * into file bytes, Decode passes these through IsPcxFile and ReadPcx, and Pixels converts the
 * 24-bit result into red, green, blue rows. Run decoding is also tested on its own through
 * ReadPcxRun. Refused files mostly go through LoadPicture, so the choice of reader is exercised
 * along with the reader's message.
 */
#include "ReaderTestSupport.h"

#include "pictures/uPCXpicture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Files from Pillow, ImageMagick and FFmpeg: one plane with the 256-colour block, three planes,
// grey, odd widths and padded lines, runs longer than one code holds.
INSTANTIATE_TEST_SUITE_P(Pcx, EncoderFixture, testing::ValuesIn(FixturesWithPpm("pcx")), EncoderFixtureName);

TEST(PcxFixtures, BothKindsBecome24BitWithoutPalette)
{
    // The bitmap starts as 8-bit with a 16-entry palette, so ReadPcx has to replace state left
    // from earlier use; with a fresh bitmap a forgotten reset could go unnoticed.
    for (const char* name : {"pcx/pillow_8bit_palette.pcx", "pcx/magick_24bit.pcx"}) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf8bit);
        bitmap.SetPalette(TPalette(16));
        ASSERT_TRUE(IsPcxFile(Fixture(name)));
        ReadPcx(Fixture(name), bitmap);
        EXPECT_EQ(bitmap.PixelFormat(), pf24bit) << name;
        EXPECT_TRUE(bitmap.Palette().empty()) << name;
        EXPECT_TRUE(bitmap.PaletteModified) << name;
    }
}

// A PCX file built byte by byte. Palette entry i is red i, green 255 - i, blue 7 i.
struct PcxFields {
    // Right and bottom are inclusive: the defaults 0..1 by 0..0 describe a picture of 2 x 1
    // pixels.
    int left = 0, top = 0, right = 1, bottom = 0;
    unsigned manufacturer = 10, version = 5, planes = 3;
    // Bytes of one plane in one line. With the default three planes a line decodes to 2 * 3 = 6
    // bytes.
    int bytesPerLine = 2;
    // Goes into the file as it stands, so it must already be run-length coded; a byte below 0xC0
    // stands for itself.
    Bytes data;
    bool paletteBlock = false;
    std::uint8_t paletteMarker = 12;
};

// Lays out a 128-byte header, the coded data and, on request, the 769-byte colour block. Nothing
// checks that the fields agree with each other, which lets a case describe a damaged file.
Bytes MakePcx(const PcxFields& fields)
{
    // The 1 marks run-length coding and the 8 gives the bits per pixel of a plane.
    Bytes b{std::uint8_t(fields.manufacturer), std::uint8_t(fields.version), 1, 8};
    // The window takes offsets 4 to 11. Masking stores a negative edge as 16-bit two's complement,
    // for example -5 as 0xFFFB.
    for (int value : {fields.left, fields.top, fields.right, fields.bottom})
        PutU16(b, unsigned(value) & 0xFFFF);
    // Padding up to length 65 makes the next byte land at offset 65, where the plane count
    // belongs; bytes per line follow at 66 and 67.
    b.resize(65, 0);
    b.push_back(std::uint8_t(fields.planes));
    PutU16(b, unsigned(fields.bytesPerLine) & 0xFFFF);
    b.resize(128, 0);
    b.insert(b.end(), fields.data.begin(), fields.data.end());
    // The block must come last, because it is located from the end of the file: the marker is the
    // 769th byte from the end, followed by 256 * 3 colour bytes.
    if (fields.paletteBlock) {
        b.push_back(fields.paletteMarker);
        // The conversion to a byte wraps the blue value: entry 40 gets 280 - 256 = 24.
        for (unsigned i = 0; i < 256; ++i)
            b.insert(b.end(), {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(7 * i)});
    }
    return b;
}

// Red, green, blue of every pixel, top row first.
using RgbRows = std::vector<std::vector<std::array<unsigned, 3>>>;

// Valid for 24-bit bitmaps alone, since it steps three bytes per pixel. A scan line holds blue,
// green, red, hence the offsets 2, 1, 0.
RgbRows Pixels(const TBitmap& bitmap)
{
    RgbRows rows;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        rows.emplace_back();
        for (int x = 0; x < bitmap.Width(); ++x)
            rows.back().push_back({row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
    return rows;
}

// Checks the claim on the way to reading. EXPECT_TRUE does not stop the callback, so a wrong claim
// is reported and the pixels are still compared.
TBitmap Decode(const Bytes& file)
{
    return DecodeBytes(file, "x.pcx", [](const std::string& path, TBitmap& bitmap) {
        EXPECT_TRUE(IsPcxFile(path));
        ReadPcx(path, bitmap);
    });
}

using PcxCase = DecodeCase<PcxFields, RgbRows>;

class PcxDecode : public testing::TestWithParam<PcxCase> {};

// Comparing whole nested vectors also catches a wrong width or height, not just wrong colours.
TEST_P(PcxDecode, GivesThePixels)
{
    EXPECT_EQ(Pixels(Decode(MakePcx(GetParam().layout))), GetParam().expected);
}

// In the dropped run case a line is 2 * 3 = 6 bytes. After 1, 2, 3, 4 the code 0xCA means ten
// times 0x50: two finish the line, eight are lost, and the next line starts with the 9s. In the
// case cut in a line, the second line gets 7 and 8 and keeps 3, 4, 5, 6 from the line above. In
// the last case the lone index 3 is followed by the block's marker, so the second pixel becomes
// index 12, colour 12, 243, 84.
INSTANTIATE_TEST_SUITE_P(Pcx, PcxDecode, testing::Values(
    PcxCase{"C1 C5 stores C5, 40 stores 40, C0 stores nothing",
               {.right = 0, .bytesPerLine = 1, .data = {0xC1, 0xC5, 0x40, 0xC0, 0x99, 0x07}},
               {{{0xC5, 0x40, 0x07}}}},
    PcxCase{"three planes of 4 bytes for 3 pixels: the fourth byte of each plane is not shown",
               {.right = 2, .bytesPerLine = 4, .data = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
               {{{0, 4, 8}, {1, 5, 9}, {2, 6, 10}}}},
    PcxCase{"a run crossing the end of a line is dropped, not carried over",
               {.bottom = 1, .data = {1, 2, 3, 4, 0xCA, 0x50, 9, 9, 9, 9, 9, 9}},
               {{{1, 3, 0x50}, {2, 4, 0x50}}, {{9, 9, 9}, {9, 9, 9}}}},
    PcxCase{"runs of 63 fill a long line",
               {.right = 99, .bytesPerLine = 100, .data = {0xFF, 1, 0xE5, 1, 0xFF, 2, 0xE5, 2, 0xFF, 3, 0xE5, 3}},
               {std::vector<std::array<unsigned, 3>>(100, {1, 2, 3})}},
    PcxCase{"data cut in a line: the line keeps the rest of the one before, later rows repeat it",
               {.bottom = 2, .data = {1, 2, 3, 4, 5, 6, 7, 8}},
               {{{1, 3, 5}, {2, 4, 6}}, {{7, 3, 5}, {8, 4, 6}}, {{7, 3, 5}, {8, 4, 6}}}},
    PcxCase{"long runs, then the data ends inside a line: the rest of the line is the line before's",
               {.right = 29, .bottom = 2, .bytesPerLine = 30, .data = {0xDE, 1, 0xDE, 2, 0xDE, 3, 0xC5, 9, 0xC1, 8}},
               {std::vector<std::array<unsigned, 3>>(30, {1, 2, 3}),
                {{9, 2, 3}, {9, 2, 3}, {9, 2, 3}, {9, 2, 3}, {9, 2, 3}, {8, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3},
                 {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3},
                 {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
                {{9, 2, 3}, {9, 2, 3}, {9, 2, 3}, {9, 2, 3}, {9, 2, 3}, {8, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3},
                 {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3},
                 {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}}},
    PcxCase{"a run cut after its count byte ends the data",
               {.right = 0, .bottom = 1, .bytesPerLine = 1, .data = {1, 2, 3, 0xC3}},
               {{{1, 2, 3}}, {{1, 2, 3}}}},
    PcxCase{"window wider than the line: columns past bytes per line stay black",
               {.right = 2, .bytesPerLine = 1, .data = {1, 2, 3}},
               {{{1, 2, 3}, {0, 0, 0}, {0, 0, 0}}}},
    PcxCase{"bytes per line 0 shows nothing",
               {.bytesPerLine = 0, .data = {1, 2, 3}},
               {{{0, 0, 0}, {0, 0, 0}}}},
    PcxCase{"negative bytes per line shows nothing",
               {.bytesPerLine = -3, .data = {1, 2, 3}},
               {{{0, 0, 0}, {0, 0, 0}}}},
    PcxCase{"one plane: indices resolved through the colour block",
               {.right = 2, .planes = 1, .bytesPerLine = 4, .data = {0xC3, 5, 7}, .paletteBlock = true},
               {{{5, 250, 35}, {5, 250, 35}, {5, 250, 35}}}},
    PcxCase{"one plane: image data is read on into the colour block when it runs short",
               {.right = 1, .planes = 1, .bytesPerLine = 2, .data = {3}, .paletteBlock = true},
               {{{3, 252, 21}, {12, 243, 84}}}}));

TEST(ReadPcx, PaletteEntryFiveRedShowsPureRed)
{
    // The literal 5 and the run of one 5 both give index 5, so the two pixels must come out equal.
    Bytes file = MakePcx({.right = 1, .planes = 1, .bytesPerLine = 2, .data = {5, 0xC1, 5}, .paletteBlock = true});
    // Entry 5 starts 5 * 3 = 15 bytes into the 768 colour bytes at the end of the file. Its
    // generated colour would be 5, 250, 35.
    std::size_t entry5 = file.size() - 768 + 15;
    file[entry5] = 255, file[entry5 + 1] = 0, file[entry5 + 2] = 0;
    EXPECT_EQ(Pixels(Decode(file)), (RgbRows{{{255, 0, 0}, {255, 0, 0}}}));
}

TEST(ReadPcx, DataCutAfterTheFirstLineRepeatsItToTheLastRow)
{
    // 4000 x 3000 in three planes whose data ends after the first line: a few hundred bytes
    // stand for the whole picture.
    Bytes data;
    // One plane of 4000 equal bytes takes 63 runs of 63 and a last run of 31, coded 0xDF. That is
    // 128 bytes a plane and 384 for the line.
    for (std::uint8_t value : {200, 100, 50})
        for (int left = 4000; left > 0; left -= 63)
            data.insert(data.end(), {std::uint8_t(0xC0 | std::min(left, 63)), value});
    TBitmap bitmap = Decode(MakePcx({.right = 3999, .bottom = 2999, .bytesPerLine = 4000, .data = data}));
    ASSERT_EQ(bitmap.Width(), 4000);
    ASSERT_EQ(bitmap.Height(), 3000);
    const std::uint8_t* first = bitmap.ScanLine(0);
    // ASSERT ends the test at the first wrong pixel instead of reporting thousands of them.
    for (int x = 0; x < 4000; ++x)
        ASSERT_EQ(Bytes(first + 3 * x, first + 3 * x + 3), (Bytes{50, 100, 200})) << x;
    // Compares the 12000 visible bytes of a row, leaving out padding that a scan line may have
    // behind them.
    for (int y = 1; y < 3000; ++y)
        ASSERT_TRUE(std::equal(first, first + 3 * 4000, bitmap.ScanLine(y))) << y;
}

TEST(ReadPcx, SizeFromTheWindowWhicheverWayRound)
{
    // The size is the distance between the edges plus one, whichever edge is larger: -5 to 4 gives
    // 10, and 99 to 0 gives 100. These files carry no image data at all, so a missing first line
    // must not raise an error either.
    const std::array<int, 6> cases[] = {
        // left, top, right, bottom, width, height
        {0, 0, 99, 49, 100, 50}, {99, 49, 0, 0, 100, 50}, {-5, -3, 4, 6, 10, 10}, {7, 7, 7, 7, 1, 1},
    };
    for (auto [left, top, right, bottom, width, height] : cases) {
        TBitmap bitmap = Decode(MakePcx({.left = left, .top = top, .right = right, .bottom = bottom}));
        EXPECT_EQ(bitmap.Width(), width) << left << "," << right;
        EXPECT_EQ(bitmap.Height(), height) << top << "," << bottom;
    }
}

TEST(ReadPcxRun, ReadsOneRun)
{
    // The used field counts the bytes a call consumes, also when it fails.
    struct Case {
        Bytes bytes;
        PcxRun run;
        std::size_t used;
    };
    // A byte with both top bits set is a count in its low six bits, with the value in the next
    // byte. So 0xBF is the largest literal, 0xC0 consumes two bytes yet yields nothing, and a lone
    // 0xC5 is consumed before the missing value is noticed.
    const Case cases[] = {
        {{0xC1, 0xC5}, {true, 1, 0xC5}, 2}, {{0x40, 0x41}, {true, 1, 0x40}, 1}, {{0xBF}, {true, 1, 0xBF}, 1},
        {{0xC0, 0x12}, {true, 0, 0x12}, 2}, {{0xFF, 0x00}, {true, 63, 0x00}, 2},
        {{0xC5}, {false, 0, 0}, 1}, {{}, {false, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        PcxData data{c.bytes.data(), c.bytes.data() + c.bytes.size()};
        PcxRun run = ReadPcxRun(data);
        EXPECT_EQ(run.ok, c.run.ok) << testing::PrintToString(c.bytes);
        // Count and value are compared for successful runs only; the zeros in the failing rows are
        // fillers.
        if (run.ok) {
            EXPECT_EQ(run.count, c.run.count) << testing::PrintToString(c.bytes);
            EXPECT_EQ(run.value, c.run.value) << testing::PrintToString(c.bytes);
        }
        EXPECT_EQ(std::size_t(data.next - c.bytes.data()), c.used) << testing::PrintToString(c.bytes);
    }
}

TEST(IsPcxFile, ClaimsByTheFirstByteOfAWholeHeader)
{
    TempDir dir;
    // The 127 bytes of value 10 begin correctly but are one short of a header. The name has no
    // extension, so the claim can rest on content alone.
    const std::pair<Bytes, bool> cases[] = {
        {{}, false},
        {Bytes(127, 10), false},
        {MakePcx({.manufacturer = 11}), false},
        {MakePcx({.manufacturer = 0, .version = 3, .planes = 4}), false},
        {MakePcx({}), true},
        {MakePcx({.planes = 1}), true},
    };
    for (const auto& [bytes, claimed] : cases) {
        WriteBytes(dir / "x", bytes);
        EXPECT_EQ(IsPcxFile(dir / "x"), claimed) << bytes.size();
    }
}

// A type of its own binds the PCX cases to this fixture and keeps them apart from other tests
// derived from ReaderFailure.
class PcxFailure : public ReaderFailure {};

// What LoadPicture raises for the file, by way of IsPcxFile or ReadPcx.
TEST_P(PcxFailure, ReportsTheMessageAndTheFileName)
{
    ExpectReadFails("broken.pcx", [](const std::string& path) { LoadPicture(path); });
}

// Also expected for a wrong plane count in a version 5 file. The path is appended where the
// message is compared.
const std::string OldVersion = "Format of PCX is old. Supported is only version 5.0: ";

// Version 0 with one plane also lacks the colour block yet reports the version, so that check
// comes first. The 600 bytes of 12 make a file of 728 bytes, less than the 769 of a block, so it
// must be refused even though a marker value stands everywhere in its data.
INSTANTIATE_TEST_SUITE_P(Pcx, PcxFailure, testing::Values(
    FailureCase{"version 3", MakePcx({.version = 3}), OldVersion},
    FailureCase{"version 0", MakePcx({.version = 0, .planes = 1}), OldVersion},
    FailureCase{"4 planes", MakePcx({.planes = 4}), OldVersion},
    FailureCase{"2 planes", MakePcx({.planes = 2}), OldVersion},
    FailureCase{"0 planes", MakePcx({.planes = 0}), OldVersion},
    FailureCase{"one plane, colour block marker not 12", MakePcx({.planes = 1, .paletteBlock = true, .paletteMarker = 11}), "Bad PCX format: "},
    FailureCase{"one plane, no colour block", MakePcx({.planes = 1, .data = Bytes(800, 0x40)}), "Bad PCX format: "},
    FailureCase{"one plane, shorter than a colour block", MakePcx({.planes = 1, .data = Bytes(600, 12)}), "Bad PCX format: "},
    FailureCase{"one plane, 30000 x 30000 in a small file: beyond the memory limit",
                MakePcx({.right = 29999, .bottom = 29999, .planes = 1, .bytesPerLine = 30000, .data = {0xFF, 1}, .paletteBlock = true}),
                "Picture too large "}));

TEST(PcxFailure, RealOneBitFilesAreRefused)
{
    // Pillow writes them as version 2, FFmpeg as version 5 without the 256-colour block.
    const std::pair<const char*, std::string> cases[] = {
        {"pcx/pillow_1bit.pcx", OldVersion}, {"pcx/ffmpeg_monob.pcx", "Bad PCX format: "},
    };
    for (const auto& [file, message] : cases) {
        SCOPED_TRACE(file);
        ExpectMessage([&] { LoadPicture(Fixture(file)); }, message + Fixture(file));
    }
}

TEST(PcxFailure, MissingFileAndShortHeader)
{
    TempDir dir;
    TBitmap bitmap;
    const std::string missing = dir / "missing.pcx";
    // A missing file makes IsPcxFile raise an error, whereas a file that is too short merely gets
    // false.
    ExpectMessage([&] { IsPcxFile(missing); }, "Can't open file " + missing);
    ExpectMessage([&] { ReadPcx(missing, bitmap); }, "Can't open file " + missing);
    WriteBytes(dir / "short.pcx", Bytes(127, 10));
    ExpectMessage([&] { ReadPcx(dir / "short.pcx", bitmap); }, "Can't read soubor " + (dir / "short.pcx"));
}

TEST(PcxFailure, RefusesAPictureBeyondTheMemoryLimit)
{
    // 65536 x 65536 at 24 bits is 12 GiB; the file is sparse, large enough to pass as its data.
    TempDir dir;
    std::string name = dir / "huge.pcx";
    // These are the extreme signed 16-bit edges: 32767 + 32768 + 1 = 65536, a size that itself no
    // longer fits in 16 bits.
    WriteBytes(name, MakePcx({.left = -32768, .top = -32768, .right = 32767, .bottom = 32767, .bytesPerLine = 32767}));
    std::filesystem::resize_file(name, std::uintmax_t(13) << 30 >> 10);
    ExpectMessage([&] { LoadPicture(name); }, "Picture too large " + name);
}

TEST(LoadPicture, PcxComesBeforeTheTgaName)
{
    // A Targa file whose identification field is 10 bytes long starts like a PCX file.
    TempDir dir;
    // Byte 0 is the identification length here and the manufacturer for PCX; byte 1, the colour
    // map type 0, is then taken for the version.
    Bytes targa{10, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0};
    // The Targa picture would need 31 bytes. The rest fills up a whole PCX header, without which
    // IsPcxFile would not claim the file.
    targa.resize(128 + 3, 0);
    WriteBytes(dir / "id10.tga", targa);
    ExpectMessage([&] { LoadPicture(dir / "id10.tga"); }, OldVersion + (dir / "id10.tga"));
    WriteBytes(dir / "pcx.tga", MakePcx({.right = 0, .bytesPerLine = 1, .data = {1, 2, 3}}));
    EXPECT_EQ(Pixels(*LoadPicture(dir / "pcx.tga")), (RgbRows{{{1, 2, 3}}}));
}

} // namespace
