#include "ScriptedCases.h"

#include "pictures/HeifPicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

const ScriptedSource Heif = {"heif/make_cases.py", ".heic", {"/usr/bin/heif-enc"}};

// One file written by libheif's heif-enc from a PNG: the expression that
// tests/fixtures/heif/make_cases.py evaluates to write it and give the picture it stands for (see
// there). HEIC and AVIF are lossy, and the only decoder of them here is libheif itself, so the
// decode is held to that picture within a PSNR.
struct HeifCase {
    const char* name;
    const char* make;
    double psnr;
};

void PrintTo(const HeifCase& c, std::ostream* os) { *os << c.name; }

// Lossless HEVC still loses a level here and there in libheif's colour conversion, hence no exact
// comparison even there.
const HeifCase Cases[] = {
    {"lossy", R"(heif_enc(smooth(), "-q", "90"))", 35},
    {"lossless_odd_size", R"(heif_enc(detailed(), "-L", "-p", "chroma=444", "--matrix_coefficients=0"))", 45},
    {"alpha_over_black", R"(heif_enc(with_alpha(smooth()), "-L", "-p", "chroma=444", "--matrix_coefficients=0"))", 40},
    {"alpha_lossy", R"(heif_enc(with_alpha(smooth()), "-q", "90"))", 30},
    {"alpha_premultiplied", R"(premultiplied(with_alpha(smooth()), "-L", "-p", "chroma=444", "--matrix_coefficients=0"))", 40},
    {"grid_of_two_tiles", R"(grid(smooth(128, 48), "-q", "90"))", 35},
    {"turned_a_quarter", R"(rotated(smooth(), 1, "-q", "90"))", 35},
    {"turned_half_round", R"(rotated(smooth(), 2, "-q", "90"))", 35},
    {"turned_three_quarters", R"(rotated(smooth(), 3, "-q", "90"))", 35},
    {"mirrored_top_to_bottom", R"(mirrored(smooth(), 0, "-q", "90"))", 35},
    {"mirrored_left_to_right", R"(mirrored(smooth(), 1, "-q", "90"))", 35},
    // AVIF shares the container; this machine's libheif has an AV1 decoder.
    {"avif", R"(heif_enc(smooth(), "-A", "-q", "90"))", 35},
};

double Psnr(const RgbImage& a, const RgbImage& b)
{
    double squares = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = double(a.pixels[i]) - double(b.pixels[i]);
        squares += d * d;
    }
    return squares == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * double(a.pixels.size()) / squares);
}

using HeifTable = ScriptedTable<HeifCase, Heif, Cases>;

TEST_P(HeifTable, LoadsCloseToTheEncodedPicture)
{
    RgbImage decoded, expected;
    Load(decoded, expected);
    if (HasFatalFailure())
        return;
    EXPECT_GE(Psnr(decoded, expected), GetParam().psnr);
}

TEST_P(HeifTable, TruncatedCopiesAreRefused)
{
    ExpectCutCopiesRefused(File(), Heif.extension, "Can't read file ");
}

INSTANTIATE_TEST_SUITE_P(Heif, HeifTable, testing::ValuesIn(Cases), ScriptedCaseName<HeifCase>);

// The six flat blocks of make_cases.py's blocks(), as letters, read at the centre of each block.
std::vector<std::string> BlockLetters(const TBitmap& bitmap)
{
    const RgbImage image = BitmapRgb(bitmap);
    std::vector<std::string> rows;
    for (int y = 8; y < image.height; y += 16) {
        std::string row;
        for (int x = 8; x < image.width; x += 16) {
            const std::uint8_t* p = &image.pixels[3 * (std::size_t(y) * std::size_t(image.width) + std::size_t(x))];
            const int index = (p[0] + 20) / 40 - 1;
            row += p[1] < 20 && p[2] < 20 && index >= 0 && index < 6 ? char('A' + index) : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(HeifTransformations, TheFilesRotationAndMirroringPlaceThePicture)
{
    // Encoded: ABC over DEF. What the file's transformation makes of it.
    const struct {
        const char* name;
        const char* make;
        std::vector<std::string> placement;
    } cases[] = {
        {"none", R"(heif_enc(blocks(), "-q", "90"))", {"ABC", "DEF"}},
        {"quarter_turn_anticlockwise", R"(rotated(blocks(), 1, "-q", "90"))", {"CF", "BE", "AD"}},
        {"half_turn", R"(rotated(blocks(), 2, "-q", "90"))", {"FED", "CBA"}},
        {"three_quarter_turns", R"(rotated(blocks(), 3, "-q", "90"))", {"DA", "EB", "FC"}},
        {"mirrored_top_to_bottom", R"(mirrored(blocks(), 0, "-q", "90"))", {"DEF", "ABC"}},
        {"mirrored_left_to_right", R"(mirrored(blocks(), 1, "-q", "90"))", {"CBA", "FED"}},
    };
    TempDir folder;
    WriteCasesForTest(Heif, folder, cases);
    if (IsSkipped() || HasFatalFailure())
        return;
    for (const auto& c : cases)
        EXPECT_EQ(BlockLetters(*LoadPicture(folder / (std::string(c.name) + Heif.extension))), c.placement) << c.name;
}

TEST(HeifRefusals, WhatLibheifCannotOrMayNotDecodeIsRefused)
{
    const struct {
        const char* name;
        const char* make;
        const char* message;
    } cases[] = {
        // 18918 is the side of the largest square that the bitmap holds.
        {"a_side_just_beyond_the_bound", "declared(18919, 2)", "Picture too large "},
        {"an_area_beyond_the_bound", "declared(30000, 30000)", "Picture too large "},
        {"a_codec_libheif_lacks", "unknown_codec()", "Unknown file format "},
    };
    TempDir folder;
    WriteCasesForTest(Heif, folder, cases);
    if (IsSkipped() || HasFatalFailure())
        return;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / (std::string(c.name) + Heif.extension);
        ExpectMessage([&] { LoadPicture(path); }, c.message + path);
    }
}

// A grid whose canvas, by its own fields, is far larger than the image size property of the
// picture says: libheif sized the canvas by the grid alone (a fuzz input).
TEST(HeifRefusals, AGridCanvasBeyondTheBoundIsRefusedBeforeItIsAllocated)
{
    const std::string path = Fixture("heif/grid_canvas_beyond_the_bound.heic");
    ExpectMessage([&] { LoadPicture(path); }, "Picture too large " + path);
}

// An ftyp box of the brands given, the first being the major brand.
Bytes Ftyp(const std::vector<std::string>& brands)
{
    Bytes box = {0, 0, 0, std::uint8_t(16 + 4 * (brands.size() - 1)), 'f', 't', 'y', 'p'};
    for (std::size_t i = 0; i < brands.size(); ++i) {
        box.insert(box.end(), brands[i].begin(), brands[i].end());
        if (i == 0)
            box.insert(box.end(), {0, 0, 0, 0});  // minor version
    }
    return box;
}

TEST(HeifDetection, TheFtypBrandsTellAHeifFile)
{
    const struct {
        std::vector<std::string> brands;
        bool claimed;
    } cases[] = {
        {{"heic", "mif1"}, true}, {{"mif1", "heic"}, true}, {{"heix"}, true}, {{"msf1", "hevc"}, true},
        {{"avif", "mif1", "miaf"}, true},
        {{"isom", "mp42"}, false},                // an MP4 video
        {{"MA1B", "isom", "mif1"}, true},         // a compatible brand is enough
        {{"qt  "}, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir / "t.dat";
        WriteBytes(path, Ftyp(c.brands));
        EXPECT_EQ(IsHeifFile(path), c.claimed) << testing::PrintToString(c.brands);
    }
    TempDir dir;
    Bytes notABox = Ftyp({"heic"});
    notABox[4] = 'x';
    WriteBytes(dir / "t.dat", notABox);
    EXPECT_FALSE(IsHeifFile(dir / "t.dat"));
}

} // namespace
