// The BMP and TGA depths that today's programs write: 16-bit BMP (5-5-5, 5-6-5 and any bit
// fields), 32-bit BMP (with and without alpha), 32-bit TGA (alpha over black), against the pixels
// that an independent decoder makes of files written at test time by independent encoders, and
// handmade files for the layouts no encoder writes and for the broken ones.
#include "ReaderTestSupport.h"

#include "pictures/uBMPpicture.h"
#include "pictures/uTGApicture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The shared suite over committed fixtures has none of these depths to run on.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EncoderFixture);

// The Python side of a case: the encoders write the file `out`, then the independent decoder's
// pixels, composed over black with alpha weighing each level and rounding to the nearest
// ((level * alpha + 127) // 255), go beside it as out.ppm.
const char* const Prelude = R"(
import shutil, struct, subprocess, sys
from pathlib import Path
from PIL import Image
sys.path.insert(0, sys.argv[2])
from encoders import CONVERT, FFMPEG, banded_scene, bmp_top_down

out = Path(sys.argv[1])
source = out.with_name("scene.png")

def scene(width=37, height=23):
    """Flat bands and noise, with alpha of every kind: 0, 255 and levels between."""
    picture = banded_scene(width, height).convert("RGBA")
    alpha = bytes(255 * (y % 2) if x % 9 == 0 else (x * 7 + y * 29) % 256 for y in range(height) for x in range(width))
    picture.putalpha(Image.frombytes("L", (width, height), alpha))
    return picture

def opaque(width=37, height=23):
    return banded_scene(width, height)

def pillow(picture, **options):
    picture.save(out, **options)

def magick(picture, *options, prefix=""):
    picture.save(source)
    subprocess.run([CONVERT, str(source), *options, prefix + str(out)], check=True)

def ffmpeg(picture, *options):
    picture.save(source)
    subprocess.run([FFMPEG, "-v", "error", "-y", "-i", str(source), *options, str(out)], check=True)

def copy(fixture):
    shutil.copyfile(Path(sys.argv[2]) / fixture, out)

def top_down():
    out.write_bytes(bmp_top_down(out.read_bytes()))

def bit_fields(red, green, blue):
    """Rewrites an uncompressed 32-bit BMP of a 40-byte header into bit fields of 8-bit masks."""
    data = bytearray(out.read_bytes())
    offset = struct.unpack_from("<I", data, 10)[0]
    assert struct.unpack_from("<I", data, 14)[0] == 40 and struct.unpack_from("<HI", data, 28) == (32, 0)
    pixels = bytearray()
    for i in range(offset, len(data), 4):
        b, g, r = data[i], data[i + 1], data[i + 2]
        value = 0
        for level, mask in ((r, red), (g, green), (b, blue)):
            value |= level << ((mask & -mask).bit_length() - 1)
        pixels += struct.pack("<I", value)
    struct.pack_into("<I", data, 30, 3)
    struct.pack_into("<I", data, 10, offset + 12)
    out.write_bytes(bytes(data[:offset]) + struct.pack("<3I", red, green, blue) + bytes(pixels))

def clear_attribute_bits():
    """A TGA whose descriptor gives no alpha bits for the same pixels."""
    data = bytearray(out.read_bytes())
    data[17] &= 0xF0
    out.write_bytes(bytes(data))

def write_over_black(width, height, rgba):
    rgb = bytearray()
    for i in range(0, len(rgba), 4):
        a = rgba[i + 3]
        rgb += bytes((c * a + 127) // 255 for c in rgba[i:i + 3])
    Path(str(out) + ".ppm").write_bytes(b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb))

def expect_pillow():
    picture = Image.open(out).convert("RGBA")
    write_over_black(*picture.size, picture.tobytes())

def expect_ffmpeg():
    size = subprocess.run([FFMPEG.replace("ffmpeg", "ffprobe"), "-v", "error", "-show_entries", "stream=width,height",
                           "-of", "csv=p=0", str(out)], check=True, capture_output=True, text=True).stdout
    width, height = map(int, size.split(","))
    rgba = subprocess.run([FFMPEG, "-v", "error", "-i", str(out), "-f", "rawvideo", "-pix_fmt", "rgba", "-"],
                          check=True, capture_output=True).stdout
    write_over_black(width, height, rgba)
)";

// Which independent decoder gives the expected pixels. The 16-bit BMPs go by FFmpeg, which widens
// 5 and 6 bits by repeating their top bits, as ImageMagick does and the reader does (Pillow
// truncates v * 255 / 31 instead). Uncompressed 32-bit BMPs go by Pillow, which ignores their
// fourth byte as the reader does (FFmpeg takes it for alpha). Bit fields whose alpha is 0 in every
// pixel go by FFmpeg, which shows their colours as the reader does (Pillow shows them black).
enum class Reference { Pillow, Ffmpeg };

// One file to make and check. The make code runs after Prelude, with out set to this file name in
// a temporary folder. The extension matters: Pillow picks its output format by it, and
// DeclaredDepth picks the header field to read.
struct EncodedCase {
    const char* file;
    unsigned depth;    // bits per pixel the header must declare, so that an encoder's change shows
    const char* make;  // Python writing out
    Reference reference;
};

// GoogleTest finds this overload by the argument's type and names the case by its file in
// messages; otherwise it would dump the raw bytes of the struct.
void PrintTo(const EncodedCase& c, std::ostream* os) { *os << c.file; }

// Returns what is missing, worded to follow "needs " in the skip message, or an empty string when
// the Python module and the three programs are there. Pillow is a module and not a program, so it
// is tried by importing it.
std::string MissingTool()
{
    if (RunProgram("/usr/bin/python3", {"-c", "import PIL"}).exitCode != 0)
        return "Pillow for /usr/bin/python3";
    for (const char* tool : {"/usr/bin/convert", "/usr/bin/ffmpeg", "/usr/bin/ffprobe"})
        if (!std::filesystem::exists(tool))
            return tool;
    return {};
}

// Reads the depth straight from the header, without the readers under test. TGA keeps it in byte
// 16; BMP keeps it as a little-endian 16-bit number at bytes 28 and 29, so 0x10 0x00 is 16. A file
// too short to hold it gives 0, which no case expects.
unsigned DeclaredDepth(const std::string& path)
{
    const Bytes bytes = ReadBytes(path);
    if (path.ends_with(".tga"))
        return bytes.size() > 16 ? bytes[16] : 0;
    return bytes.size() > 29 ? unsigned(bytes[28] | bytes[29] << 8) : 0;
}

class EncodedPicture : public testing::TestWithParam<EncodedCase> {};

// Each case makes its file in Python, has the chosen decoder write the expected pixels beside it,
// and then compares them with what LoadPicture gives. The same file is then cut at two places to
// see that loading throws.
TEST_P(EncodedPicture, LoadsAsTheIndependentDecoderShowsItOverBlack)
{
    // A machine without the tools skips the case and does not fail it; the handmade cases further
    // down need none of them.
    if (const std::string missing = MissingTool(); !missing.empty())
        GTEST_SKIP() << "needs " << missing;
    const EncodedCase& c = GetParam();
    // Each case has its own folder, because the Python side writes its source picture under the
    // same name, scene.png, every time.
    TempDir dir;
    const std::string path = dir / c.file;
    // The order matters: Prelude defines the functions, make writes the file, and the last line
    // reads that file back to produce the expected pixels.
    const std::string program = std::string(Prelude) + c.make + "\n" +
                                (c.reference == Reference::Pillow ? "expect_pillow()" : "expect_ffmpeg()") + "\n";
    // With -c, Python puts "-c" in sys.argv[0], so the path arrives as sys.argv[1] and the
    // fixtures folder as sys.argv[2], as Prelude reads them.
    const ProcessResult made = RunProgram("/usr/bin/python3", {"-c", program, path, FIXTURES_DIR});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // An encoder that chose another depth would make the comparison pass or fail for the wrong
    // reason, so the case stops here.
    ASSERT_EQ(DeclaredDepth(path), c.depth);

    const RgbImage expected = ReadPpm(path + ".ppm");
    const RgbImage decoded = BitmapRgb(*LoadPicture(path));
    EXPECT_EQ(decoded.width, expected.width);
    EXPECT_EQ(decoded.height, expected.height);
    // Compared inside EXPECT_TRUE so that a difference does not print every pixel of both
    // pictures.
    EXPECT_TRUE(decoded.pixels == expected.pixels);

    // Cut copies end in a reader's message, never a crash or a partial picture.
    const Bytes whole = ReadBytes(path);
    // 20 bytes end inside the BMP info header, which starts at byte 14, and two bytes past the
    // 18-byte TGA header, so both the header and the pixel checks are reached.
    for (std::size_t size : {whole.size() / 2, std::size_t(20)}) {
        const std::string cut = dir / ("cut_" + std::string(c.file));
        // The prefix goes in front, so the cut copy keeps the extension of the whole file.
        WriteBytes(cut, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(size)));
        EXPECT_THROW(LoadPicture(cut), Exception) << size << " bytes";
    }
}

// GoogleTest allows only letters, digits and underscores in these names, and a file name has a dot
// in it.
std::string EncodedCaseName(const testing::TestParamInfo<EncodedCase>& info)
{
    return FixtureTestName(info.param.file);
}

// The sizes are chosen for their rows. A 16-bit row one pixel wide is 2 bytes and needs 2 of
// padding. A TGA packet holds at most 128 pixels, so a row of 300 takes at least three. The file
// whose alpha is 0 in every pixel goes by FFmpeg, for the reason given at Reference. The top_down
// cases rewrite a file already made, so they follow the encoder in the same make string.
INSTANTIATE_TEST_SUITE_P(ModernBmpTga, EncodedPicture, testing::Values(
    EncodedCase{"ffmpeg_16bit_555.bmp", 16, "ffmpeg(opaque(), '-pix_fmt', 'rgb555le')", Reference::Ffmpeg},
    EncodedCase{"ffmpeg_16bit_565_bitfields.bmp", 16, "ffmpeg(opaque(), '-pix_fmt', 'rgb565le')", Reference::Ffmpeg},
    EncodedCase{"magick_16bit_555_bitfields.bmp", 16, "magick(opaque(), '-define', 'bmp:subtype=RGB555')", Reference::Ffmpeg},
    EncodedCase{"magick_16bit_565_bitfields.bmp", 16, "magick(opaque(), '-define', 'bmp:subtype=RGB565')", Reference::Ffmpeg},
    EncodedCase{"magick_16bit_565_topdown.bmp", 16, "magick(opaque(), '-define', 'bmp:subtype=RGB565'); top_down()", Reference::Ffmpeg},
    EncodedCase{"ffmpeg_16bit_555_w1.bmp", 16, "ffmpeg(opaque(1, 5), '-pix_fmt', 'rgb555le')", Reference::Ffmpeg},
    EncodedCase{"pillow_32bit_alpha_byte_ignored.bmp", 32, "pillow(scene())", Reference::Pillow},
    EncodedCase{"magick_32bit_bmp3.bmp", 32, "magick(scene(), '-define', 'bmp3:alpha=true', prefix='BMP3:')", Reference::Pillow},
    EncodedCase{"pillow_32bit_topdown.bmp", 32, "pillow(scene()); top_down()", Reference::Pillow},
    EncodedCase{"pillow_32bit_bitfields.bmp", 32, "pillow(scene()); bit_fields(0xFF0000, 0xFF00, 0xFF)", Reference::Ffmpeg},
    EncodedCase{"pillow_32bit_bitfields_rgb_low.bmp", 32, "pillow(scene()); bit_fields(0xFF, 0xFF00, 0xFF0000)", Reference::Ffmpeg},
    EncodedCase{"magick_32bit_v5_alpha.bmp", 32, "magick(scene())", Reference::Pillow},
    EncodedCase{"magick_32bit_v5_alpha_topdown.bmp", 32, "magick(scene()); top_down()", Reference::Pillow},
    EncodedCase{"magick_32bit_v5_alpha_w3.bmp", 32, "magick(scene(3, 4))", Reference::Pillow},
    EncodedCase{"magick_32bit_v5_alpha_all_0.bmp", 32, "magick(scene(), '-alpha', 'transparent')", Reference::Ffmpeg},
    EncodedCase{"pillow_32bit.tga", 32, "pillow(scene())", Reference::Pillow},
    EncodedCase{"pillow_32bit_top.tga", 32, "pillow(scene(), orientation=1)", Reference::Pillow},
    EncodedCase{"pillow_32bit_rle.tga", 32, "pillow(scene(), compression='tga_rle')", Reference::Pillow},
    EncodedCase{"pillow_32bit_rle_top.tga", 32, "pillow(scene(), compression='tga_rle', orientation=1)", Reference::Pillow},
    EncodedCase{"pillow_32bit_rle_w300.tga", 32, "pillow(scene(300, 5), compression='tga_rle')", Reference::Pillow},
    EncodedCase{"pillow_32bit_no_attribute_bits.tga", 32, "pillow(scene()); clear_attribute_bits()", Reference::Pillow},
    EncodedCase{"ffmpeg_32bit.tga", 32, "ffmpeg(scene(), '-pix_fmt', 'bgra', '-rle', '0')", Reference::Ffmpeg},
    EncodedCase{"ffmpeg_32bit_rle.tga", 32, "ffmpeg(scene(300, 20), '-pix_fmt', 'bgra', '-rle', '1')", Reference::Ffmpeg},
    // ImageMagick stores the top row first with descriptor bit 5 clear and reads its own files
    // the same way round; FFmpeg, like the reader, follows bit 5.
    EncodedCase{"magick_32bit_rle.tga", 32, "magick(scene(), '-compress', 'RLE')", Reference::Ffmpeg},
    // The two 32-bit files among the committed fixtures, refused before.
    EncodedCase{"committed_pillow_32bit.tga", 32, "copy('tga/pillow_32bit.tga')", Reference::Pillow},
    EncodedCase{"committed_ffmpeg_bgra.tga", 32, "copy('tga/ffmpeg_bgra.tga')", Reference::Ffmpeg}),
    EncodedCaseName);

// A 16- or 32-bit BMP built byte by byte: pixel values in rows top row first, stored bottom-up
// (or top-down), after a header of headerSize bytes whose masks sit where that header keeps them.
struct PackedBmp {
    // The defaults describe a 32-bit picture with bit fields after a 40-byte header, and a case
    // names only what differs. Designated initializers must follow the order of declaration, so
    // moving a member here breaks the cases below.
    unsigned bits = 32;
    // 0 is uncompressed, 1 is RLE8, 2 is RLE4 and 3 is bit fields. The value is written whatever
    // the depth, so that the failure cases can pair them wrongly.
    std::uint32_t compression = 3;
    std::uint32_t headerSize = 40;
    std::vector<std::uint32_t> masks;  // written as they are: three or four for bit fields
    // The width comes from the first row alone, so the rows of one picture must be equally long.
    std::vector<std::vector<std::uint32_t>> rows;
    bool topDown = false;
    int height = 0;  // 0: the number of rows
    std::size_t cut = 0;  // bytes dropped from the end
};

// Builds the pixels and the info header separately and the file header last, because its offset
// and size depend on the length of both. Nothing is checked for sense: the failure cases rely on
// contradictory layouts being written as they are.
Bytes MakePackedBmp(const PackedBmp& b)
{
    // Without rows the width is still 1, so the header stays plausible and the 24-bit case is
    // refused for its compression and not for an empty picture.
    const int width = b.rows.empty() ? 1 : int(b.rows[0].size());
    // A height given by the case can promise more rows than are written, as the case of 100000
    // rows does with one.
    const int height = b.height ? b.height : int(b.rows.size());
    Bytes pixels;
    for (std::size_t k = 0; k < b.rows.size(); ++k) {
        // Bottom-up files begin with the last row: of three rows, k = 0 takes rows[2]. Top-down
        // files take them as listed.
        const auto& row = b.rows[b.topDown ? k : b.rows.size() - 1 - k];
        for (std::uint32_t value : row) {
            // Any depth but 16 is written as 32 bits per pixel. The 24-bit case has no rows, so it
            // never gets here.
            if (b.bits == 16)
                PutU16(pixels, value);
            else
                PutU32(pixels, value);
        }
        // BMP rows fill whole groups of 4 bytes. Testing the size of the whole buffer is enough,
        // since every earlier row already ended on a multiple of 4. One 16-bit pixel gets two zero
        // bytes, two pixels get none.
        while (pixels.size() % 4)
            pixels.push_back(0);
    }
    // Masks inside the header (52 bytes and more) or after the 40-byte one.
    Bytes info;
    PutU32(info, b.headerSize);
    PutU32(info, std::uint32_t(width));
    // A negative height marks the top row as stored first. The cast keeps its two's complement
    // bits, so -2 is written as 0xFFFFFFFE.
    PutU32(info, std::uint32_t(b.topDown ? -height : height));
    PutU16(info, 1);
    PutU16(info, b.bits);
    PutU32(info, b.compression);
    // Five fields left at 0 (image size, two resolutions, two colour counts) bring the header to
    // exactly 40 bytes, where the masks start in every layout.
    for (int i = 0; i < 5; ++i)
        PutU32(info, 0);
    for (std::uint32_t mask : b.masks)
        PutU32(info, mask);
    // Fills up the longer headers: 40 bytes and four masks make 56, so a 124-byte header gets 68
    // zeros. With a 40-byte header the masks already lie beyond its end and nothing is added.
    while (info.size() < b.headerSize)
        info.push_back(0);
    // Where the pixels start, after the 14-byte file header: 54 with no masks and a 40-byte
    // header, 66 when three masks follow it.
    const std::uint32_t offset = 14 + std::uint32_t(info.size());
    Bytes file{'B', 'M'};
    // The size of the whole file before the cut, so a cut file declares more than it holds.
    PutU32(file, offset + std::uint32_t(pixels.size()));
    PutU32(file, 0);
    PutU32(file, offset);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    // The minimum keeps the subtraction from wrapping round when the cut is longer than the file.
    file.resize(file.size() - std::min(b.cut, file.size()));
    return file;
}

using RgbRows = std::vector<std::vector<std::array<std::uint8_t, 3>>>;  // red, green, blue; top row first

// Turns the flat pixels into nested rows, so that a case can spell out its expected colours and a
// failure prints them in the same shape.
RgbRows RowsOf(const TBitmap& bitmap)
{
    const RgbImage rgb = BitmapRgb(bitmap);
    RgbRows rows(std::size_t(rgb.height));
    for (int y = 0; y < rgb.height; ++y)
        for (int x = 0; x < rgb.width; ++x) {
            // Three bytes per pixel and no padding between rows: in a picture 2 wide, pixel x = 1,
            // y = 1 starts at byte 9.
            const std::uint8_t* p = rgb.pixels.data() + 3 * (std::size_t(y) * std::size_t(rgb.width) + std::size_t(x));
            rows[std::size_t(y)].push_back({p[0], p[1], p[2]});
        }
    return rows;
}

using PackedCase = DecodeCase<PackedBmp, RgbRows>;

class PackedPixels : public testing::TestWithParam<PackedCase> {};

// Whatever the depth in the file, the bitmap must come out as 24-bit without a palette; alpha is
// already worked into the colours and does not survive as a channel.
TEST_P(PackedPixels, WidenToEightBitsAndComposeOverBlack)
{
    const PackedCase& c = GetParam();
    const TBitmap bitmap = DecodeBytes(MakePackedBmp(c.layout), "packed.bmp", ReadBmp);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    EXPECT_TRUE(bitmap.Palette().empty());
    EXPECT_EQ(RowsOf(bitmap), c.expected);
}

// Widening repeats the bits from the top: the 3-bit level 101 becomes 10110110, or 182, and the
// 2-bit level 01 becomes 01010101, or 85. A 10-bit level drops its low two bits, so 512 gives 128
// and 3 gives 0. Alpha is widened the same way before it weighs the colour: 0x8F00 has the 4-bit
// alpha 8, which is 136, and red 15, which is 255, so red ends as 136.
INSTANTIATE_TEST_SUITE_P(Bmp, PackedPixels, testing::Values(
    // Repeating the top bits gives 0 and 255 at the ends and, for 4 bits, exactly 17 times.
    PackedCase{"4-4-4 bit fields", {.bits = 16, .masks = {0xF00, 0xF0, 0xF}, .rows = {{0x0F84, 0x0FFF, 0x0000}}},
               {{{255, 136, 68}, {255, 255, 255}, {0, 0, 0}}}},
    PackedCase{"3-3-2 bit fields", {.bits = 16, .masks = {0xE0, 0x1C, 0x3}, .rows = {{0b10101011, 0b00100101}}},
               {{{182, 73, 255}, {36, 36, 85}}}},
    PackedCase{"1-bit channels", {.bits = 16, .masks = {0x4, 0x2, 0x1}, .rows = {{0x5, 0x2}}}, {{{255, 0, 255}, {0, 255, 0}}}},
    PackedCase{"5-6-5 ends and the low bits", {.bits = 16, .masks = {0xF800, 0x7E0, 0x1F}, .rows = {{0xFFFF, 0x0821, 0x0000}}},
               {{{255, 255, 255}, {8, 4, 8}, {0, 0, 0}}}},
    PackedCase{"uncompressed 16 bits are 5-5-5, bit 15 unused", {.bits = 16, .compression = 0, .rows = {{0xFFFF, 0x801F, 0x7C00}}},
               {{{255, 255, 255}, {0, 0, 255}, {255, 0, 0}}}},
    // Channels wider than 8 bits keep their top 8.
    PackedCase{"10-10-10 bit fields", {.masks = {0x3FF00000, 0xFFC00, 0x3FF}, .rows = {{0x3FF00000 | 512u << 10 | 3u}}},
               {{{255, 128, 0}}}},
    PackedCase{"masks in any order", {.masks = {0xFF, 0xFF00, 0xFF0000}, .rows = {{0x00332211, 0xAA000000}}},
               {{{0x11, 0x22, 0x33}, {0, 0, 0}}}},
    PackedCase{"masks in the top bits", {.masks = {0xFF000000, 0xFF0000, 0xFF00}, .rows = {{0x11223344}}},
               {{{0x11, 0x22, 0x33}}}},
    PackedCase{"uncompressed 32 bits ignore the fourth byte, even under an alpha mask",
               {.compression = 0, .headerSize = 124, .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, .rows = {{0x00102030, 0x80405060}}},
               {{{0x10, 0x20, 0x30}, {0x40, 0x50, 0x60}}}},
    PackedCase{"a 40-byte header has three masks, whatever follows them",
               {.masks = {0xFF0000, 0xFF00, 0xFF, 0x80FF0000}, .rows = {{0x00102030}}}, {{{0x10, 0x20, 0x30}}}},
    PackedCase{"a 52-byte header holds three masks", {.headerSize = 52, .masks = {0xFF, 0xFF00, 0xFF0000}, .rows = {{0x00302010}}},
               {{{0x10, 0x20, 0x30}}}},
    // Alpha over black, each level rounded: 200 * 128 / 255 = 100.4, 255 * 128 / 255 = 128.
    PackedCase{"alpha mask of a 124-byte header",
               {.headerSize = 124, .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                .rows = {{0xFFFFFFFF, 0x80C8FF01, 0x00FFFFFF, 0x01FF0000}}},
               {{{255, 255, 255}, {100, 128, 1}, {0, 0, 0}, {1, 0, 0}}}},
    PackedCase{"alpha mask of a 56-byte header", {.headerSize = 56, .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, .rows = {{0x7FFFFFFF}}},
               {{{127, 127, 127}}}},
    PackedCase{"alpha 0 everywhere: the colours show",
               {.headerSize = 108, .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, .rows = {{0x00102030}, {0x00FFFFFF}}},
               {{{0x10, 0x20, 0x30}}, {{255, 255, 255}}}},
    PackedCase{"one alpha above 0, in the row stored last, makes alpha count everywhere",
               {.headerSize = 108, .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, .rows = {{0x01FFFFFF}, {0x00102030}}},
               {{{1, 1, 1}}, {{0, 0, 0}}}},
    PackedCase{"1-bit alpha of 16 bits", {.bits = 16, .headerSize = 124, .masks = {0x7C00, 0x3E0, 0x1F, 0x8000}, .rows = {{0xFFFF, 0x7FFF}}},
               {{{255, 255, 255}, {0, 0, 0}}}},
    PackedCase{"4-bit alpha of 16 bits", {.bits = 16, .headerSize = 124, .masks = {0xF00, 0xF0, 0xF, 0xF000}, .rows = {{0x8F00}}},
               {{{136, 0, 0}}}},
    PackedCase{"16 bits stored top row first", {.bits = 16, .masks = {0xF800, 0x7E0, 0x1F}, .rows = {{0xF800, 0x001F}, {0x07E0, 0}}, .topDown = true},
               {{{255, 0, 0}, {0, 0, 255}}, {{0, 255, 0}, {0, 0, 0}}}},
    PackedCase{"32 bits stored bottom row first", {.compression = 0, .rows = {{0xFF0000}, {0x0000FF}, {0x00FF00}}},
               {{{255, 0, 0}}, {{0, 0, 255}}, {{0, 255, 0}}}}));

class PackedFailure : public ReaderFailure {};

// The broken bytes and the expected message come from the FailureCase. The reader is called
// directly, so these cases test ReadBmp and not the choice of a reader.
TEST_P(PackedFailure, ReportsTheMessageAndTheFileName)
{
    TBitmap bitmap;
    ExpectReadFails("broken.bmp", [&](const std::string& path) { ReadBmp(path, bitmap); });
}

// Expected for masks that are empty, overlap, have a gap or lie outside the pixel.
const std::string Unsupported = "Unsupported bitmap";

// Each layout breaks one rule. 0xFF80 and 0xFF share bit 7, and 0xFF800000 shares bit 23 with red.
// In "masks cut short" the file of 70 bytes loses 10, so it ends at 60, in the middle of the masks
// at 54 to 65: that is a read error, not an unsupported layout. The 100000 rows must be reported
// as missing pixels, since the header alone promises them.
INSTANTIATE_TEST_SUITE_P(Bmp, PackedFailure, testing::Values(
    FailureCase{"no red mask", MakePackedBmp({.masks = {0, 0xFF00, 0xFF}, .rows = {{1}}}), Unsupported},
    FailureCase{"no masks at all", MakePackedBmp({.bits = 16, .masks = {0, 0, 0}, .rows = {{1}}}), Unsupported},
    FailureCase{"green and blue share a bit", MakePackedBmp({.masks = {0xFF0000, 0xFF80, 0xFF}, .rows = {{1}}}), Unsupported},
    FailureCase{"alpha shares a bit with red", MakePackedBmp({.headerSize = 124, .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF800000}, .rows = {{1}}}),
                Unsupported},
    FailureCase{"a mask with a gap", MakePackedBmp({.masks = {0xF0F0000, 0xFF00, 0xFF}, .rows = {{1}}}), Unsupported},
    FailureCase{"an alpha mask with a gap", MakePackedBmp({.headerSize = 124, .masks = {0xFF0000, 0xFF00, 0xFF, 0x81000000}, .rows = {{1}}}),
                Unsupported},
    FailureCase{"a 16-bit mask past bit 15", MakePackedBmp({.bits = 16, .masks = {0x1F0000, 0x3E0, 0x1F}, .rows = {{1}}}), Unsupported},
    FailureCase{"masks cut short", MakePackedBmp({.masks = {0xFF0000, 0xFF00, 0xFF}, .rows = {{1}}, .cut = 10}), "Can't read file info "},
    FailureCase{"RLE8 on 32 bits", MakePackedBmp({.compression = 1, .rows = {{1}}}), "Unsupported compression of Bitmap "},
    FailureCase{"RLE4 on 16 bits", MakePackedBmp({.bits = 16, .compression = 2, .rows = {{1}}}), "Unsupported compression of Bitmap "},
    FailureCase{"bit fields on 24 bits", MakePackedBmp({.bits = 24, .masks = {0xFF0000, 0xFF00, 0xFF}}), "Unsupported compression of Bitmap "},
    FailureCase{"32-bit rows cut", MakePackedBmp({.compression = 0, .rows = {{1, 2}, {3, 4}}, .cut = 1}), "Reading pixels FAILED"},
    FailureCase{"16-bit rows cut, top row first", MakePackedBmp({.bits = 16, .compression = 0, .rows = {{1}, {2}}, .topDown = true, .cut = 2}),
                "Reading pixels FAILED"},
    FailureCase{"100000 rows in a small file", MakePackedBmp({.bits = 16, .masks = {0xF800, 0x7E0, 0x1F}, .rows = {{1, 2}}, .height = 100000}),
                "Reading pixels FAILED"}));

// The limit has to be applied to the picture as decoded: 24000 * 3 * 16000 is 1,152,000,000 bytes,
// half as much again as the file's own rows.
TEST(ReadBmp, RefusesPackedPicturesWhose24BitRowsPassTheMemoryLimit)
{
    // 24000 x 16000 at 16 bits is 768 MB of rows in the file but 1.15 GB as a 24-bit picture; the
    // file is sparse, so it costs no disk.
    TempDir dir;
    const std::string name = dir / "huge.bmp";
    // Only one row is really written, while the header declares 16000 of them.
    WriteBytes(name, MakePackedBmp({.bits = 16, .compression = 0, .rows = {std::vector<std::uint32_t>(24000)}, .height = 16000}));
    // Stretches the file to its full declared length, 54 bytes of headers and 16000 rows of 48000
    // bytes. At the short length the reader could fail for missing pixels and the size limit would
    // go untested.
    std::filesystem::resize_file(name, 54 + std::uintmax_t(48000) * 16000);
    TBitmap bitmap;
    ExpectMessage([&] { ReadBmp(name, bitmap); }, "Picture too large " + name);
}

// A 32-bit Targa file built byte by byte: type 2 or 10, the descriptor, then the pixel data.
Bytes MakeTga32(unsigned imageType, unsigned width, unsigned height, unsigned descriptor, const Bytes& data)
{
    // No ID field and no colour map, so the pixel data follows directly after the 18 bytes of
    // header. The zeros after the image type are the colour map's description and the picture's
    // origin.
    Bytes b{0, 0, std::uint8_t(imageType), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutU16(b, width);
    PutU16(b, height);
    b.push_back(32);
    // The low four bits count the attribute (alpha) bits, and bit 5 says that the top row comes
    // first: 0x28 is both, 8 alpha bits and top row first.
    b.push_back(std::uint8_t(descriptor));
    // The data is not measured against width and height, which lets the cases give too little of
    // it.
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The cases fill this by position, so the order of the members matters. Image type 2 is
// uncompressed and 10 is run-length packets.
struct Tga32Layout {
    unsigned imageType, width, height, descriptor;
    Bytes data;
};

using Tga32Case = DecodeCase<Tga32Layout, RgbRows>;

class Tga32Pixels : public testing::TestWithParam<Tga32Case> {};

// In a packet's first byte the top bit means a run and the low seven bits are the count less one.
// So 0x82 repeats one green pixel three times, through the first row of two and into the second,
// and 0x00 brings one raw pixel: 200 at alpha 128 is 100.4, stored as 100. In the last case 0x02
// promises three raw pixels, but the second has only two of its four bytes, so it and the third
// are black.
TEST_P(Tga32Pixels, ComposeOverBlackInTheirRows)
{
    const Tga32Layout& t = GetParam().layout;
    const TBitmap bitmap = DecodeBytes(MakeTga32(t.imageType, t.width, t.height, t.descriptor, t.data), "p.tga", ReadTga);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    EXPECT_TRUE(bitmap.Palette().empty());
    EXPECT_EQ(RowsOf(bitmap), GetParam().expected);
}

// Pixels are blue, green, red, alpha.
INSTANTIATE_TEST_SUITE_P(Tga, Tga32Pixels, testing::Values(
    Tga32Case{"uncompressed, 8 attribute bits, bottom row first", {2, 2, 2, 8, {1, 2, 3, 255, 10, 20, 30, 0, 200, 100, 50, 128, 0, 0, 255, 255}},
              {{{25, 50, 100}, {255, 0, 0}}, {{3, 2, 1}, {0, 0, 0}}}},
    Tga32Case{"no attribute bits: the fourth byte is alpha all the same", {2, 1, 1, 0, {255, 255, 255, 51}}, {{{51, 51, 51}}}},
    Tga32Case{"alpha 0 everywhere shows black, as every common decoder shows it", {2, 2, 1, 8, {9, 9, 9, 0, 255, 255, 255, 0}},
              {{{0, 0, 0}, {0, 0, 0}}}},
    Tga32Case{"top row first", {2, 1, 2, 0x28, {0, 0, 255, 255, 255, 0, 0, 255}}, {{{255, 0, 0}}, {{0, 0, 255}}}},
    Tga32Case{"run packet across the row's end", {10, 2, 2, 0x28, {0x82, 0, 255, 0, 255, 0x00, 200, 200, 200, 128}},
              {{{0, 255, 0}, {0, 255, 0}}, {{0, 255, 0}, {100, 100, 100}}}},
    Tga32Case{"raw packet", {10, 3, 1, 8, {0x02, 1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 255}}, {{{3, 2, 1}, {0, 0, 0}, {9, 8, 7}}}},
    Tga32Case{"values missing in the last packet are black", {10, 3, 1, 8, {0x02, 1, 2, 3, 255, 4, 5}}, {{{3, 2, 1}, {0, 0, 0}, {0, 0, 0}}}}));

// Unlike values missing inside the last packet, which read as black, these files end too early.
// Two pixels need 8 bytes and the first file has 7. In the second, 0x81 is a run of two pixels,
// which fills one row of the two and leaves no packet for the other.
TEST(Tga32Failure, CutDataIsAReadError)
{
    const std::pair<const char*, Bytes> cases[] = {
        {"uncompressed row cut", MakeTga32(2, 2, 1, 8, Bytes(7))},
        {"packets end before the last row", MakeTga32(10, 2, 2, 8, {0x81, 1, 2, 3, 4})},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        ExpectMessage([&] { DecodeBytes(bytes, "cut.tga", ReadTga); }, "Read TGA error ");
    }
}

} // namespace
