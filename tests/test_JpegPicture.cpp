#include "ReaderTestSupport.h"

#include "pictures/DecodePicture.h"
#include "pictures/JpegPicture.h"
#include "platform/files/Files.h"
#include "platform/gdi/Canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The JPEG decoders round apart by a level, so the exact comparison with committed fixtures is not
// used here: the cases below are made at test time and compared within one level.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EncoderFixture);

namespace {

// The pictures tests/fixtures/jpeg/make_cases.py writes with cjpeg, ImageMagick and Pillow, each
// with the pixels Pillow decodes from it beside it; made once for the whole program.
class JpegCases {
public:
    static const JpegCases& Made()
    {
        static const JpegCases cases;
        return cases;
    }
    std::string Path(const std::string& name) const { return dir_ / name; }
    const std::string& MissingTool() const { return missingTool_; }
    const std::string& Failure() const { return failure_; }

private:
    JpegCases()
    {
        for (const char* tool : {"/usr/bin/python3", "/usr/bin/cjpeg", "/usr/bin/convert"})
            if (!FileExists(tool)) {
                missingTool_ = tool;
                return;
            }
        if (RunProgram("/usr/bin/python3", {"-c", "import PIL"}).exitCode != 0) {
            missingTool_ = "Pillow for /usr/bin/python3";
            return;
        }
        const ProcessResult run = RunProgram("/usr/bin/python3", {Fixture("jpeg/make_cases.py"), dir_.Path()});
        if (run.exitCode != 0)
            failure_ = run.err;
    }
    TempDir dir_;
    std::string missingTool_, failure_;
};

template <typename Base>
class WithJpegCases : public Base {
protected:
    void SetUp() override
    {
        const JpegCases& cases = JpegCases::Made();
        if (!cases.MissingTool().empty())
            GTEST_SKIP() << cases.MissingTool() << " is not installed";
        ASSERT_EQ(cases.Failure(), "");
    }
    static std::string Case(const std::string& name) { return JpegCases::Made().Path(name); }
};

// The largest difference of one colour level between two pictures of one size.
int LargestDifference(const RgbImage& a, const RgbImage& b)
{
    int largest = 0;
    for (std::size_t i = 0; i < std::min(a.pixels.size(), b.pixels.size()); ++i)
        largest = std::max(largest, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return largest;
}

double Psnr(const RgbImage& a, const RgbImage& b)
{
    double squares = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = double(a.pixels[i]) - double(b.pixels[i]);
        squares += d * d;
    }
    if (squares == 0)
        return INFINITY;
    return 10 * std::log10(255.0 * 255.0 * double(a.pixels.size()) / squares);
}

// ---- every kind of file, against Pillow ---------------------------------------------------------

struct JpegCase {
    const char* name;
    TPixelFormat format;
    // The library's arithmetic decoder reads a marker within its data as zeros, with no warning, as
    // it must at the end of every scan; so a cut that an end-of-image marker closes cannot be told
    // from a whole file there.
    bool cutClosedByEndMarkerShows = true;
};

void PrintTo(const JpegCase& c, std::ostream* os) { *os << c.name; }

// Libjpeg-turbo's and Pillow's decoders may round an IDCT or an upsampling step apart, so each
// pixel may differ by one level; the CMYK ones by one more rounding, of the ink to colour.
const JpegCase jpegCases[] = {
    {"baseline_444.jpg", pf24bit},
    {"baseline_422.jpg", pf24bit},
    {"baseline_420.jpg", pf24bit},
    {"progressive.jpg", pf24bit},
    {"arithmetic.jpg", pf24bit, false},
    {"rgb.jpg", pf24bit},
    {"grey.jpg", pf8bit},
    {"grey_progressive.jpg", pf8bit},
    {"restart_rows.jpg", pf24bit},
    {"restart_blocks.jpg", pf24bit},
    {"one_pixel.jpg", pf24bit},
    {"odd_17x9.jpg", pf24bit},
    // ImageMagick writes CMYK as YCCK (Adobe transform 2), Pillow as plain CMYK (transform 0);
    // both inverted, and a file without the Adobe block is taken as inverted too, as Pillow,
    // ImageMagick and FFmpeg take it.
    {"ycck_magick.jpg", pf24bit},
    {"cmyk_adobe.jpg", pf24bit},
    {"cmyk_plain.jpg", pf24bit},
    // One asymmetric picture in each EXIF orientation, against Pillow's exif_transpose.
    {"orientation_1.jpg", pf24bit},
    {"orientation_2.jpg", pf24bit},
    {"orientation_3.jpg", pf24bit},
    {"orientation_4.jpg", pf24bit},
    {"orientation_5.jpg", pf24bit},
    {"orientation_6.jpg", pf24bit},
    {"orientation_7.jpg", pf24bit},
    {"orientation_8.jpg", pf24bit},
    {"orientation_big_endian_6.jpg", pf24bit},
    {"orientation_tall_2.jpg", pf24bit},
    {"orientation_tall_3.jpg", pf24bit},
    {"orientation_tall_4.jpg", pf24bit},
    {"orientation_tall_5.jpg", pf24bit},
    {"orientation_tall_6.jpg", pf24bit},
    {"orientation_tall_7.jpg", pf24bit},
    {"orientation_tall_8.jpg", pf24bit},
    {"orientation_tall_grey_6.jpg", pf8bit},
    {"orientation_tall_cmyk_7.jpg", pf24bit},
};

class JpegDecode : public WithJpegCases<testing::TestWithParam<JpegCase>> {};

TEST_P(JpegDecode, GivesPillowsPixelsWithinOneLevel)
{
    const std::string path = Case(GetParam().name);
    const RgbImage expected = ReadPpm(path + ".ppm");
    const auto bitmap = LoadPicture(path);
    EXPECT_EQ(bitmap->PixelFormat(), GetParam().format);
    const RgbImage decoded = BitmapRgb(*bitmap);
    ASSERT_EQ(decoded.width, expected.width);
    ASSERT_EQ(decoded.height, expected.height);
    EXPECT_LE(LargestDifference(decoded, expected), 1);
}

// Cut at half its bytes (in the middle of the pixel data, or of the tables of a small file) and
// at 20 (in the first block), a file is refused, never shown with grey where its data ran out;
// also when an end-of-image marker follows the cut, as a writer that was stopped may leave it.
TEST_P(JpegDecode, CutShortIsRefused)
{
    const Bytes whole = ReadBytes(Case(GetParam().name));
    for (std::size_t length : {whole.size() / 2, std::size_t(20)})
        for (bool endMarker : {false, true}) {
            if (endMarker && !GetParam().cutClosedByEndMarkerShows)
                continue;
            Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(length));
            if (endMarker)
                cut.insert(cut.end(), {0xFF, 0xD9});
            TempDir dir;
            const std::string path = dir / "cut.jpg";
            WriteBytes(path, cut);
            ExpectMessage([&] { LoadPicture(path); }, "Can't read file " + path);
        }
}

INSTANTIATE_TEST_SUITE_P(Encoders, JpegDecode, testing::ValuesIn(jpegCases),
                         [](const testing::TestParamInfo<JpegCase>& info) { return FixtureTestName(info.param.name); });

// ---- handmade changes of the encoders' files ------------------------------------------------------

// Where the segment of the first marker of that code starts (its 0xFF), walking the segments from
// the start of the image.
std::size_t SegmentOffset(const Bytes& jpeg, std::uint8_t code)
{
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at + 1] != code)
        at += 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    if (at + 4 > jpeg.size())
        throw std::runtime_error("no such marker");
    return at;
}

class JpegHandmade : public WithJpegCases<testing::Test> {};

// 65500 on both sides is the most a JPEG can declare and passes the library's own check; the
// picture would take 12 GiB. It is refused by its header, before anything is allocated for it,
// the pixels or a progressive file's coefficients.
TEST_F(JpegHandmade, DeclaredSizeOverTheBitmapsBoundIsRefused)
{
    const std::pair<const char*, std::uint8_t> frames[] = {{"baseline_420.jpg", 0xC0}, {"progressive.jpg", 0xC2}, {"grey.jpg", 0xC0}};
    for (auto [name, code] : frames) {
        Bytes jpeg = ReadBytes(Case(name));
        const std::size_t frame = SegmentOffset(jpeg, code);
        for (std::size_t field : {frame + 5, frame + 7}) {
            jpeg[field] = 65500 >> 8;
            jpeg[field + 1] = 65500 & 0xFF;
        }
        TempDir dir;
        const std::string path = dir / "huge.jpg";
        WriteBytes(path, jpeg);
        ExpectMessage([&] { LoadPicture(path); }, "Picture too large " + path);
    }
}

// Stray bytes between two blocks of the header make the library warn; every pixel is still
// decoded, so the picture loads, and nothing of the library reaches the terminal.
TEST_F(JpegHandmade, WarningThatLosesNoPixelLoadsQuietly)
{
    const std::string clean = Case("baseline_420.jpg");
    Bytes jpeg = ReadBytes(clean);
    jpeg.insert(jpeg.begin() + std::ptrdiff_t(SegmentOffset(jpeg, 0xC0)), {0x12, 0x34, 0x56});
    TempDir dir;
    const std::string path = dir / "padded.jpg";
    WriteBytes(path, jpeg);
    EXPECT_TRUE(BitmapRgb(*LoadPicture(path)) == BitmapRgb(*LoadPicture(clean)));

    const ProcessResult run = RunProgram(FRAMOTIX_CLI, {"decode", path, dir / "out.ppm"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
}

// A file cut short says only the reader's message, not the library's warning about it: cut in
// the middle of the pixel data and closed by an end-of-image marker, which the library meets where
// it wanted more data.
TEST_F(JpegHandmade, CutShortSaysOnlyTheReadersMessage)
{
    const Bytes whole = ReadBytes(Case("baseline_420.jpg"));
    Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 3 / 4));
    cut.insert(cut.end(), {0xFF, 0xD9});
    TempDir dir;
    const std::string path = dir / "cut.jpg";
    WriteBytes(path, cut);
    const ProcessResult run = RunProgram(FRAMOTIX_CLI, {"decode", path, dir / "out.ppm"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "Can't read file " + path + "\n");
}

// Every scan of a progressive file is a pass over the whole picture, however few bytes it takes:
// a file of far more scans than any encoder writes (its last scan over and over) is refused
// rather than keep the decoder busy, while one of a hundred-odd scans still loads.
TEST_F(JpegHandmade, FileOfThousandsOfScansIsRefused)
{
    const Bytes progressive = ReadBytes(Case("progressive.jpg"));
    std::size_t lastScan = progressive.size() - 2;
    while (lastScan > 0 && !(progressive[lastScan] == 0xFF && progressive[lastScan + 1] == 0xDA))
        --lastScan;
    ASSERT_GT(lastScan, 0u);
    const Bytes scan(progressive.begin() + std::ptrdiff_t(lastScan), progressive.end() - 2);
    TempDir dir;
    for (const auto& [repeats, loads] : {std::pair{100, true}, std::pair{2000, false}}) {
        Bytes jpeg(progressive.begin(), progressive.end() - 2);
        for (int i = 0; i < repeats; ++i)
            jpeg.insert(jpeg.end(), scan.begin(), scan.end());
        jpeg.insert(jpeg.end(), {0xFF, 0xD9});
        const std::string path = dir / "scans.jpg";
        WriteBytes(path, jpeg);
        if (loads)
            EXPECT_EQ(LoadPicture(path)->Width(), 70);
        else
            ExpectMessage([&] { LoadPicture(path); }, "Can't read file " + path);
    }
}

// A file is claimed by its start-of-image marker and the marker after it, whatever its name.
TEST(JpegDetection, ByTheFirstTwoMarkers)
{
    const std::pair<Bytes, bool> starts[] = {
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, true},
        {{0xFF, 0xD8, 0xFF}, true},
        {{0xFF, 0xD8}, false},
        {{0xFF, 0xD8, 0x00, 0xFF}, false},
        {{0xFF, 0xD9, 0xFF, 0xE0}, false},
        {{}, false},
    };
    TempDir dir;
    for (const auto& [start, claimed] : starts) {
        const std::string path = dir / "picture.png";
        WriteBytes(path, start);
        EXPECT_EQ(IsJpegFile(path), claimed) << start.size();
    }
}

// A bitmap that held another picture (a grey one with its palette, a larger one) holds exactly
// the new picture afterwards.
TEST_F(JpegHandmade, BitmapThatHeldAnotherPictureGetsJustTheNewOne)
{
    TBitmap bitmap;
    ASSERT_TRUE(DecodePicture(Case("photo_grey_640x480.jpg"), bitmap));
    ASSERT_TRUE(DecodePicture(Case("odd_17x9.jpg"), bitmap));
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    EXPECT_TRUE(bitmap.Palette().empty());
    EXPECT_TRUE(BitmapRgb(bitmap) == BitmapRgb(*LoadPicture(Case("odd_17x9.jpg"))));
    ASSERT_TRUE(DecodePicture(Case("grey.jpg"), bitmap));
    EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
    EXPECT_EQ(bitmap.Palette().size(), 256u);
    EXPECT_TRUE(BitmapRgb(bitmap) == BitmapRgb(*LoadPicture(Case("grey.jpg"))));
}

// ---- decoding no larger than needed ------------------------------------------------------------

struct ScaleCase {
    const char* name;
    TPictureSizeNeed need;
    int width, height;  // of the upright picture decoded
};

void PrintTo(const ScaleCase& c, std::ostream* os)
{
    *os << c.name << " need " << c.need.Width << "x" << c.need.Height;
}

const ScaleCase scaleCases[] = {
    {"photo_640x480.jpg", {0, 0}, 640, 480},
    {"photo_640x480.jpg", {1, 1}, 80, 60},
    {"photo_640x480.jpg", {80, 60}, 80, 60},
    {"photo_640x480.jpg", {81, 60}, 160, 120},
    {"photo_640x480.jpg", {80, 61}, 160, 120},
    {"photo_640x480.jpg", {160, 120}, 160, 120},
    {"photo_640x480.jpg", {320, 240}, 320, 240},
    {"photo_640x480.jpg", {321, 240}, 640, 480},
    {"photo_640x480.jpg", {1920, 1080}, 640, 480},
    // A need given on one side only is no need: the picture comes whole.
    {"photo_640x480.jpg", {100, 0}, 640, 480},
    {"photo_640x480.jpg", {0, 100}, 640, 480},
    // A scaled side is rounded up: 641 / 8 gives 81.
    {"photo_641x479.jpg", {81, 60}, 81, 60},
    {"photo_641x479.jpg", {82, 60}, 161, 120},
    {"photo_641x479.jpg", {161, 1}, 161, 120},
    {"photo_grey_640x480.jpg", {160, 120}, 160, 120},
    {"photo_grey_640x480.jpg", {400, 300}, 640, 480},
    // Stored 640 x 480 and shown turned a quarter: the need is of the upright picture.
    {"photo_turned_640x480.jpg", {0, 0}, 480, 640},
    {"photo_turned_640x480.jpg", {60, 80}, 60, 80},
    {"photo_turned_640x480.jpg", {80, 60}, 120, 160},
    {"photo_turned_640x480.jpg", {240, 321}, 480, 640},
};

class JpegScaled : public WithJpegCases<testing::TestWithParam<ScaleCase>> {};

// The scaled decode is the size the table says, and within 30 dB PSNR of the whole picture shrunk
// to that size by the canvas, as the engine would shrink it (measured: 34 dB where a side of 641
// or 479 does not divide evenly, 43 to 61 dB elsewhere): the picture the user sees does not change
// with the scale.
TEST_P(JpegScaled, IsTheSmallestScaleNotBelowTheNeed)
{
    const ScaleCase& c = GetParam();
    TBitmap scaled;
    LoadPicture(Case(c.name), scaled, c.need);
    ASSERT_EQ(scaled.Width(), c.width);
    ASSERT_EQ(scaled.Height(), c.height);

    const auto whole = LoadPicture(Case(c.name));
    TBitmap shrunk;
    shrunk.SetSize(c.width, c.height);
    TCanvas(shrunk).StretchDraw({0, 0, c.width, c.height}, *whole);
    const double psnr = Psnr(BitmapRgb(scaled), BitmapRgb(shrunk));
    EXPECT_GE(psnr, 30.0);
    RecordProperty("psnr", std::to_string(psnr));
}

INSTANTIATE_TEST_SUITE_P(Needs, JpegScaled, testing::ValuesIn(scaleCases));

} // namespace
