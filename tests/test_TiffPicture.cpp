#include "ScriptedCases.h"

#include "pictures/TiffPicture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

const ScriptedSource Tiff = {"tiff/make_cases.py", ".tif", {"/usr/bin/convert"}};

// One file written by Pillow or ImageMagick: the expression that tests/fixtures/tiff/make_cases.py
// evaluates to write it and give the pixels it must load as (see there), and how many levels a
// channel may differ from them.
struct TiffCase {
    const char* name;
    const char* make;
    int tolerance = 0;
};

void PrintTo(const TiffCase& c, std::ostream* os) { *os << c.name; }

// Every compression and colour model that the encoders write, at 37 x 23 so that rows are no
// multiple of four bytes and tiles are cut at the right and bottom edges.
const TiffCase Cases[] = {
    {"uncompressed_rgb", R"(pillow(rgb()))"},
    {"lzw_rgb", R"(pillow(rgb(), compression="tiff_lzw"))"},
    {"deflate_rgb", R"(pillow(rgb(), compression="tiff_adobe_deflate"))"},
    {"packbits_rgb", R"(pillow(rgb(), compression="packbits"))"},
    {"deflate_with_predictor_big_endian", R"(magick(rgb(), "-compress", "zip", "-endian", "MSB"))"},
    // Lossy: Pillow's decode through libjpeg is the reference, and IDCTs may round apart.
    {"jpeg_ycbcr", R"(pillow(rgb(), compression="jpeg") and pillow_decode())", 1},
    {"grey", R"(pillow(rgb().convert("L"), compression="tiff_lzw"))"},
    {"grey_16bit_rounded", R"(wide_grey_pillow())"},
    {"rgb_16bit_rounded", R"(magick(wide_rgb(), "-compress", "lzw"))"},
    {"rgb_16bit_big_endian", R"(magick(wide_rgb(), "-compress", "none", "-endian", "MSB"))"},
    {"bilevel_group4", R"(pillow(bilevel(), compression="group4"))"},
    {"bilevel_group3", R"(pillow(bilevel(), compression="group3"))"},
    {"bilevel_fax_min_is_white", R"(magick(bilevel(), "-compress", "fax"))"},
    {"palette_8bit", R"(pillow(palette(200)))"},
    {"palette_4bit", R"(magick(sixteen_colours(), "-type", "Palette", "-depth", "4"))"},
    // Pillow and libtiff turn CMYK into RGB with different rounding.
    {"cmyk", R"(cmyk())", 1},
    {"rgba_unassociated", R"(pillow(with_alpha(rgb()), compression="tiff_lzw"))"},
    // ImageMagick composes the stored colour its own way, rounding may differ by one.
    {"rgba_associated", R"(magick(with_alpha(rgb()), "-define", "tiff:alpha=associated"))", 1},
    {"rgba_16bit_unassociated", R"(magick(with_alpha(rgb()), "-depth", "16"))"},
    {"grey_alpha_unassociated", R"(pillow(with_alpha(rgb()).convert("LA")))"},
    {"grey_alpha_associated", R"(magick(with_alpha(rgb()).convert("LA"), "-define", "tiff:alpha=associated"))", 1},
    {"grey_alpha_16bit", R"(magick(with_alpha(rgb()).convert("LA"), "-depth", "16"))"},
    {"planes_rgba", R"(magick(with_alpha(rgb()), "-interlace", "plane"))"},
    {"tiles", R"(magick(rgb(), "-define", "tiff:tile-geometry=16x16"))"},
    {"tiles_grey_alpha", R"(magick(with_alpha(rgb()).convert("LA"), "-define", "tiff:tile-geometry=16x16"))"},
    {"first_of_two_pages", R"(two_pages())"},
    // More than a million pixels in strips of a few rows: decoded band by band.
    {"strips_in_several_bands", R"(magick(large_rgb(1500, 900), "-compress", "lzw"))"},
};

using TiffTable = ScriptedTable<TiffCase, Tiff, Cases>;

// The largest difference of one channel between two pictures of one size, and where it is.
std::string LargestDifference(const RgbImage& a, const RgbImage& b, int& largest)
{
    largest = 0;
    std::string at;
    for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
        const int d = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
        if (d > largest) {
            largest = d;
            at = "pixel " + std::to_string(i / 3 % std::size_t(a.width)) + "," + std::to_string(i / 3 / std::size_t(a.width)) +
                 " channel " + std::to_string(i % 3) + ": " + std::to_string(a.pixels[i]) + " against " + std::to_string(b.pixels[i]);
        }
    }
    return at;
}

TEST_P(TiffTable, LoadsAsTheEncodedPicture)
{
    RgbImage decoded, expected;
    Load(decoded, expected);
    if (HasFatalFailure())
        return;
    int largest = 0;
    const std::string at = LargestDifference(decoded, expected, largest);
    EXPECT_LE(largest, GetParam().tolerance) << at;
}

TEST_P(TiffTable, TruncatedCopiesAreRefused)
{
    ExpectCutCopiesRefused(File(), Tiff.extension, "Can't read file ");
}

INSTANTIATE_TEST_SUITE_P(Tiff, TiffTable, testing::ValuesIn(Cases), ScriptedCaseName<TiffCase>);

// The six colours of a picture stored three wide and two high, as letters.
using Placement = std::vector<std::string>;

Placement Letters(const RgbImage& image)
{
    const std::string colours[] = {"A", "B", "C", "D", "E", "F"};
    Placement rows(std::size_t(image.height));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = &image.pixels[3 * (std::size_t(y) * std::size_t(image.width) + std::size_t(x))];
            // make_cases.py's corners(): red 40 * (1 + index), green and blue 0.
            const int index = p[0] / 40 - 1;
            rows[std::size_t(y)] += p[1] == 0 && p[2] == 0 && p[0] % 40 == 0 && index >= 0 && index < 6 ? colours[index] : "?";
        }
    return rows;
}

TEST(TiffOrientation, EachTagValueTurnsThePictureUpright)
{
    // Stored: ABC over DEF. What a viewer shows for each value of the orientation tag.
    const struct {
        const char* name;
        const char* make;
        Placement placement;
    } cases[] = {
        {"orientation_1", "pillow(corners(), tiffinfo={274: 1})", {"ABC", "DEF"}},
        {"orientation_2", "pillow(corners(), tiffinfo={274: 2})", {"CBA", "FED"}},
        {"orientation_3", "pillow(corners(), tiffinfo={274: 3})", {"FED", "CBA"}},
        {"orientation_4", "pillow(corners(), tiffinfo={274: 4})", {"DEF", "ABC"}},
        {"orientation_5", "pillow(corners(), tiffinfo={274: 5})", {"AD", "BE", "CF"}},
        {"orientation_6", "pillow(corners(), tiffinfo={274: 6})", {"DA", "EB", "FC"}},
        {"orientation_7", "pillow(corners(), tiffinfo={274: 7})", {"FC", "EB", "DA"}},
        {"orientation_8", "pillow(corners(), tiffinfo={274: 8})", {"CF", "BE", "AD"}},
    };
    TempDir folder;
    WriteCasesForTest(Tiff, folder, cases);
    if (IsSkipped() || HasFatalFailure())
        return;
    for (const auto& c : cases)
        EXPECT_EQ(Letters(BitmapRgb(*LoadPicture(folder / (std::string(c.name) + Tiff.extension)))), c.placement) << c.name;
}

// ---- handmade files -------------------------------------------------------------------------

struct Entry {
    std::uint16_t tag;
    std::uint16_t type;   // 3 short, 4 long
    std::uint32_t value;
};

// A little-endian TIFF of one grey strip: the directory at 8, the strip's bytes after it.
Bytes GreyTiff(std::uint32_t width, std::uint32_t height, std::uint16_t compression, const Bytes& strip)
{
    const std::vector<Entry> entries = {
        {256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, compression}, {262, 3, 1},
        {273, 4, 0 /* set below */}, {277, 3, 1}, {278, 4, height}, {279, 4, std::uint32_t(strip.size())},
    };
    Bytes b = {'I', 'I', 42, 0};
    PutU32(b, 8);
    PutU16(b, unsigned(entries.size()));
    const std::uint32_t stripAt = std::uint32_t(8 + 2 + 12 * entries.size() + 4);
    for (const Entry& e : entries) {
        PutU16(b, e.tag);
        PutU16(b, e.type);
        PutU32(b, 1);
        PutU32(b, e.tag == 273 ? stripAt : e.value);  // a short sits in the low bytes
    }
    PutU32(b, 0);
    b.insert(b.end(), strip.begin(), strip.end());
    return b;
}

TEST(TiffHandmade, AGreyStripLoads)
{
    const TBitmap bitmap = DecodeBytes(GreyTiff(3, 2, 1, {0, 100, 255, 7, 8, 9}), "t.tif",
                                       [](const std::string& path, TBitmap& b) { ReadTiff(path, b); });
    EXPECT_EQ(BitmapRgb(bitmap), (RgbImage{3, 2, {0, 0, 0, 100, 100, 100, 255, 255, 255, 7, 7, 7, 8, 8, 8, 9, 9, 9}}));
}

TEST(TiffHandmade, BrokenFilesAreRefused)
{
    const struct {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        // 40000 x 40000 is far beyond the bitmap's bound, in a file of a few bytes.
        {"a size beyond the bitmap's bound", GreyTiff(40000, 40000, 1, {1}), "Picture too large "},
        {"a compression that libtiff does not know", GreyTiff(2, 2, 12345, {1, 2, 3, 4}), "Can't read file "},
        {"a strip shorter than its rows", GreyTiff(4, 4, 1, {1, 2, 3}), "Can't read file "},
        {"a header without a directory", Bytes{'M', 'M', 0, 42, 0, 0, 0, 8}, "Can't read file "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir / "t.dat";
        WriteBytes(path, c.file);
        ExpectMessage([&] { LoadPicture(path); }, c.message + path);
    }
}

TEST(TiffHandmade, OnlyTiffHeadersAreClaimed)
{
    const struct {
        Bytes start;
        bool claimed;
    } cases[] = {
        {{'I', 'I', 42, 0}, true}, {{'M', 'M', 0, 42}, true}, {{'I', 'I', 43, 0}, true}, {{'M', 'M', 0, 43}, true},
        {{'I', 'I', 0, 42}, false}, {{'M', 'M', 42, 0}, false}, {{'I', 'M', 42, 0}, false}, {{'I', 'I', 42}, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir / "t.dat";
        WriteBytes(path, c.start);
        EXPECT_EQ(IsTiffFile(path), c.claimed) << testing::PrintToString(c.start);
    }
}

} // namespace
