#include "GeneratedPictures.h"

#include "pictures/PngPicture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace {

// The suite over committed fixtures is for the four first readers.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EncoderFixture);

const std::vector<std::string> PngTools = {Python, "/usr/bin/convert", "/usr/bin/ffmpeg"};

// One picture of the generator, with what its header says, so that a generator that quietly wrote
// another colour type or depth than the case names is caught.
struct PngCase {
    const char* name;
    int colorType;      // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    int depth;
    bool interlaced;
    bool transparency;  // a tRNS chunk
    TPixelFormat format;
};

void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

// Every colour type at every depth it allows, each kind of transparency, Adam7 over every kind of
// row (sub-byte, palette, alpha, 16 bits) and over pictures smaller than its 8 x 8 block. A palette
// or grey without transparency keeps its 8 bits; the rest becomes 24-bit, over black.
const PngCase pngCases[] = {
    {"grey_1", 0, 1, false, false, pf8bit},
    {"grey_2", 0, 2, false, false, pf8bit},
    {"grey_4", 0, 4, false, false, pf8bit},
    {"grey_8", 0, 8, false, false, pf8bit},
    {"grey_16", 0, 16, false, false, pf8bit},
    {"grey_8_trns", 0, 8, false, true, pf24bit},
    {"grey_16_trns", 0, 16, false, true, pf24bit},
    {"rgb_8", 2, 8, false, false, pf24bit},
    {"rgb_8_trns", 2, 8, false, true, pf24bit},
    {"rgb_16", 2, 16, false, false, pf24bit},
    {"rgb_16_trns", 2, 16, false, true, pf24bit},
    {"palette_1", 3, 1, false, false, pf8bit},
    {"palette_2", 3, 2, false, false, pf8bit},
    {"palette_4", 3, 4, false, false, pf8bit},
    {"palette_8", 3, 8, false, false, pf8bit},
    {"palette_2_trns", 3, 2, false, true, pf24bit},
    {"palette_8_trns", 3, 8, false, true, pf24bit},
    {"grey_alpha_8", 4, 8, false, false, pf24bit},
    {"grey_alpha_16", 4, 16, false, false, pf24bit},
    {"rgba_8", 6, 8, false, false, pf24bit},
    {"rgba_16", 6, 16, false, false, pf24bit},
    {"adam7_grey_1", 0, 1, true, false, pf8bit},
    {"adam7_grey_2", 0, 2, true, false, pf8bit},
    {"adam7_palette_8", 3, 8, true, false, pf8bit},
    {"adam7_rgb_8", 2, 8, true, false, pf24bit},
    {"adam7_rgba_8", 6, 8, true, false, pf24bit},
    {"adam7_grey_alpha_16", 4, 16, true, false, pf24bit},
    {"adam7_rgba_16", 6, 16, true, false, pf24bit},
    {"adam7_rgba_1x1", 6, 8, true, false, pf24bit},
    {"adam7_rgb_3x2", 2, 8, true, false, pf24bit},
    {"adam7_rgb_1x9", 2, 8, true, false, pf24bit},
};

class PngPicture : public testing::TestWithParam<PngCase> {
protected:
    void SetUp() override
    {
        std::string skipReason;
        path_ = GeneratedPicture("png", PngTools, GetParam().name, skipReason);
        if (path_.empty())
            GTEST_SKIP() << skipReason;
    }
    std::string path_;
};

bool HasChunk(const Bytes& png, const char* type)
{
    for (std::size_t at = 8; at + 8 <= png.size();) {
        if (std::memcmp(png.data() + at + 4, type, 4) == 0)
            return true;
        at += 12 + (std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 | std::size_t(png[at + 2]) << 8 | png[at + 3]);
    }
    return false;
}

TEST_P(PngPicture, DecodesToTheIndependentDecodersPixelsOverBlack)
{
    const PngCase& c = GetParam();
    const Bytes file = ReadBytes(path_);
    ASSERT_GT(file.size(), 29u);
    EXPECT_EQ(file[24], c.depth);
    EXPECT_EQ(file[25], c.colorType);
    EXPECT_EQ(file[28], c.interlaced ? 1 : 0);
    EXPECT_EQ(HasChunk(file, "tRNS"), c.transparency);

    ExpectDecodesAsBeside(path_);
    EXPECT_EQ(LoadPicture(path_)->PixelFormat(), c.format);
}

TEST_P(PngPicture, CutShortCopiesAreRefused)
{
    ExpectCutShortCopiesRefused(path_, "Can't read file ");
}

std::string CaseName(const testing::TestParamInfo<PngCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Png, PngPicture, testing::ValuesIn(pngCases), CaseName);

// ---- pictures made here ---------------------------------------------------------------------

std::vector<int> RedsOfTopRow(const TBitmap& bitmap)
{
    const RgbImage rgb = BitmapRgb(bitmap);
    std::vector<int> reds;
    for (int x = 0; x < rgb.width; ++x)
        reds.push_back(rgb.pixels[3 * x]);
    return reds;
}

class PngWritten : public PillowPicture {};

// A 16-bit sample is rounded to the nearest 8-bit level, v * 255 / 65535: keeping the high byte
// would make 0x00FF 0, 0x20C0 32, 0x40F0 64 and 0xFF00 255.
TEST_F(PngWritten, SixteenBitSamplesAreRoundedToTheNearestLevel)
{
    const std::string path = Written("grey16.png", "im = Image.new('I', (6, 1))\n"
                                                   "im.putdata([0x00FF, 0x20C0, 0x40F0, 0x80FF, 0xFF00, 0xFFFF])\n"
                                                   "im.save(sys.argv[1])\n");
    EXPECT_EQ(RedsOfTopRow(*LoadPicture(path)), (std::vector<int>{1, 33, 65, 128, 254, 255}));
}

TEST_F(PngWritten, AlphaIsComposedOverBlackRounded)
{
    EXPECT_EQ(BitmapRgb(*LoadPicture(AlphaRoundingPicture("rgba.png", ""))).pixels, AlphaRoundingOverBlack);
}

// ---- handmade files -------------------------------------------------------------------------

void PutU32BigEndian(Bytes& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(std::uint8_t(value >> shift));
}

// A chunk with its length and CRC; a CRC of 0 when wrongCrc.
Bytes Chunk(const char* type, const Bytes& data, bool wrongCrc = false)
{
    Bytes chunk;
    PutU32BigEndian(chunk, std::uint32_t(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    PutU32BigEndian(chunk, wrongCrc ? 0 : std::uint32_t(crc32(0, chunk.data() + 4, uInt(chunk.size() - 4))));
    return chunk;
}

struct PngLayout {
    std::uint32_t width = 2, height = 2;
    std::uint8_t depth = 8, colorType = 2;
    bool wrongHeaderCrc = false;
    bool signatureOnly = false;
};

// The signature, the header and a start of image data, enough for libpng to read up to the pixels.
Bytes MakePng(const PngLayout& layout)
{
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (layout.signatureOnly)
        return png;
    Bytes header;
    PutU32BigEndian(header, layout.width);
    PutU32BigEndian(header, layout.height);
    header.insert(header.end(), {layout.depth, layout.colorType, 0, 0, 0});
    for (const Bytes& chunk : {Chunk("IHDR", header, layout.wrongHeaderCrc), Chunk("IDAT", {0x78, 0x9C}), Chunk("IEND", {})})
        png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

const FailureCase failureCases[] = {
    {"a declared 100000 x 100000, refused before the bitmap is sized", MakePng({.width = 100000, .height = 100000}), "Picture too large "},
    {"a declared 100000 x 100000 grey picture, refused at 8 bits too", MakePng({.width = 100000, .height = 100000, .colorType = 0}), "Picture too large "},
    {"the header's CRC wrong", MakePng({.wrongHeaderCrc = true}), "Can't read file "},
    {"a colour type PNG does not have", MakePng({.colorType = 5}), "Can't read file "},
    {"a depth RGB does not have", MakePng({.depth = 4}), "Can't read file "},
    {"a width of 0", MakePng({.width = 0}), "Can't read file "},
    {"the signature alone", MakePng({.signatureOnly = true}), "Can't read file "},
    {"image data that ends before the pixels do", MakePng({}), "Can't read file "},
};

class PngFailure : public ReaderFailure {};

TEST_P(PngFailure, IsRefusedWithTheReadersMessage)
{
    ExpectReadFails("picture.dat", [](const std::string& path) { LoadPicture(path); });
}

INSTANTIATE_TEST_SUITE_P(Png, PngFailure, testing::ValuesIn(failureCases));

class PngDamage : public PngPicture {};

// A byte of the image data changed: the chunk's CRC no longer holds, and the picture is refused
// instead of shown with the damage.
TEST_P(PngDamage, ImageDataWhoseCrcFailsIsRefused)
{
    Bytes file = ReadBytes(path_);
    const std::size_t idat = std::string(file.begin(), file.end()).find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    file[idat + 6] ^= 0x10;
    TempDir dir;
    const std::string damaged = dir / "damaged.png";
    WriteBytes(damaged, file);
    ExpectMessage([&] { LoadPicture(damaged); }, "Can't read file " + damaged);
}

INSTANTIATE_TEST_SUITE_P(Png, PngDamage, testing::Values(pngCases[7], pngCases[19]), CaseName);

// libpng's warnings and errors never reach the terminal: a picture with a damaged text chunk (which
// libpng drops with a warning) decodes with nothing on stderr, and a cut-short one ends in our
// message alone.
TEST_F(PngWritten, LibraryMessagesStayOffTheTerminal)
{
    const std::string path = Written("text.png", "from PIL import PngImagePlugin\n"
                                                 "info = PngImagePlugin.PngInfo()\n"
                                                 "info.add_text('Comment', 'a text chunk whose CRC is broken below')\n"
                                                 "Image.new('RGB', (3, 2), (10, 20, 30)).save(sys.argv[1], pnginfo=info)\n");
    Bytes file = ReadBytes(path);
    const std::size_t text = std::string(file.begin(), file.end()).find("tEXt");
    ASSERT_NE(text, std::string::npos);
    file[text + 6] ^= 0x01;
    WriteBytes(path, file);

    const std::string out = dir_ / "out.ppm";
    ProcessResult run = RunProgram(FRAMOTIX_CLI, {"decode", path, out});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadPpm(out).pixels, (Bytes{10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30}));

    WriteBytes(path, Bytes(file.begin(), file.begin() + std::ptrdiff_t(file.size() - 20)));
    run = RunProgram(FRAMOTIX_CLI, {"decode", path, out});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.find("libpng"), std::string::npos) << run.err;
    EXPECT_EQ(LastLine(run.err), "Can't read file " + path);
}

} // namespace
