#include "GeneratedPictures.h"

#include "pictures/WebpPicture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The suite over committed fixtures is for the four first readers.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EncoderFixture);

const std::vector<std::string> WebpTools = {Python, "/usr/bin/cwebp", "/usr/bin/dwebp", "/usr/bin/webpmux"};

// One picture of the generator, with the first chunk its file must have, so that a generator that
// quietly wrote another kind of file than the case names is caught: "VP8 " lossy, "VP8L"
// lossless, "VP8X" extended (lossy with alpha, animations).
struct WebpCase {
    const char* name;
    const char* firstChunk;
    bool animated;
};

void PrintTo(const WebpCase& c, std::ostream* os) { *os << c.name; }

// Lossy and lossless, with alpha and without, alpha plain and compressed, one pixel, and
// animations (first frame over the whole canvas, with alpha, and smaller than the canvas at an
// offset). Pillow decodes through the same libwebp as the reader, so lossy pictures too are
// expected to match exactly.
const WebpCase webpCases[] = {
    {"cwebp_lossy", "VP8 ", false},
    {"cwebp_lossy_alpha", "VP8X", false},
    {"cwebp_lossy_alpha_compressed", "VP8X", false},
    {"cwebp_lossless", "VP8L", false},
    {"cwebp_lossless_alpha", "VP8L", false},
    {"cwebp_lossy_1x1", "VP8 ", false},
    {"pillow_lossy", "VP8 ", false},
    {"pillow_lossless_alpha", "VP8L", false},
    {"pillow_animation", "VP8X", true},
    {"pillow_animation_alpha", "VP8X", true},
    {"webpmux_animation_offset_frame", "VP8X", true},
};

class WebpPicture : public testing::TestWithParam<WebpCase> {
protected:
    void SetUp() override
    {
        std::string skipReason;
        path_ = GeneratedPicture("webp", WebpTools, GetParam().name, skipReason);
        if (path_.empty())
            GTEST_SKIP() << skipReason;
    }
    std::string path_;
};

TEST_P(WebpPicture, DecodesToPillowsPixelsOverBlack)
{
    const WebpCase& c = GetParam();
    const Bytes file = ReadBytes(path_);
    ASSERT_GT(file.size(), 30u);
    EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), c.firstChunk);
    if (std::string(c.firstChunk) == "VP8X") {
        EXPECT_EQ((file[20] & 0x02) != 0, c.animated);
    }

    ExpectDecodesAsBeside(path_);
    EXPECT_EQ(LoadPicture(path_)->PixelFormat(), pf24bit);
}

TEST_P(WebpPicture, CutShortCopiesAreRefused)
{
    ExpectCutShortCopiesRefused(path_, "Can't read file ");
}

std::string CaseName(const testing::TestParamInfo<WebpCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Webp, WebpPicture, testing::ValuesIn(webpCases), CaseName);

// ---- decoding at a smaller size -------------------------------------------------------------

// A picture of 37 x 23 asked for at no less than need: the smallest size of its shape that is
// nowhere below need, the dimension that needs the larger share deciding and the other rounded
// up; a need that reaches the picture's size, or none, gives it whole.
struct ScaleCase {
    const char* what;
    const char* name;
    TPictureSizeNeed need;
    int width, height;
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.what; }

const ScaleCase scaleCases[] = {
    {"no need: whole", "cwebp_lossy", {0, 0}, 37, 23},
    {"width decides, height rounded up", "cwebp_lossy", {18, 11}, 18, 12},
    {"height decides, width rounded up", "cwebp_lossy", {10, 10}, 17, 10},
    {"a pixel less than whole", "cwebp_lossy", {36, 1}, 36, 23},
    {"need reaches the width: whole", "cwebp_lossy", {37, 5}, 37, 23},
    {"need above the picture: whole", "cwebp_lossy", {100, 100}, 37, 23},
    {"no width needed: height decides", "cwebp_lossy", {0, 5}, 9, 5},
    {"the least need", "cwebp_lossy", {1, 1}, 2, 1},
    {"lossless with alpha", "cwebp_lossless_alpha", {18, 11}, 18, 12},
    {"lossy with alpha", "cwebp_lossy_alpha", {10, 10}, 17, 10},
};

class WebpScaled : public testing::TestWithParam<ScaleCase> {};

// The scaled picture has libwebp's own scaled pixels, as its dwebp -scale makes them.
TEST_P(WebpScaled, DecodesToTheSmallestSizeNotBelowTheNeed)
{
    const ScaleCase& c = GetParam();
    std::string skipReason;
    const std::string path = GeneratedPicture("webp", WebpTools, c.name, skipReason);
    if (path.empty())
        GTEST_SKIP() << skipReason;
    TBitmap bitmap;
    LoadPicture(path, bitmap, c.need);
    EXPECT_EQ(bitmap.Width(), c.width);
    EXPECT_EQ(bitmap.Height(), c.height);

    TempDir dir;
    const ProcessResult run = RunProgram(Python, {Fixture("webp/make_cases.py"), "--scaled", path, std::to_string(c.width),
                                                  std::to_string(c.height), dir / "expected.ppm"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(BitmapRgb(bitmap) == ReadPpm(dir / "expected.ppm"));
}

INSTANTIATE_TEST_SUITE_P(Webp, WebpScaled, testing::ValuesIn(scaleCases));

// An animation's first frame over the whole canvas is scaled like a picture; one smaller than the
// canvas keeps the canvas whole, so that its place on it stays exact.
TEST(WebpAnimationScaled, FirstFrameIsScaledOnlyWhereItFillsTheCanvas)
{
    std::string skipReason;
    const std::string filling = GeneratedPicture("webp", WebpTools, "pillow_animation", skipReason);
    if (filling.empty())
        GTEST_SKIP() << skipReason;
    TBitmap bitmap;
    LoadPicture(filling, bitmap, {10, 10});
    EXPECT_EQ(bitmap.Width(), 17);
    EXPECT_EQ(bitmap.Height(), 10);
    LoadPicture(GeneratedPicture("webp", WebpTools, "webpmux_animation_offset_frame", skipReason), bitmap, {10, 10});
    EXPECT_EQ(bitmap.Width(), 37);
    EXPECT_EQ(bitmap.Height(), 23);
}

class WebpWritten : public PillowPicture {};

TEST_F(WebpWritten, AlphaIsComposedOverBlackRounded)
{
    EXPECT_EQ(BitmapRgb(*LoadPicture(AlphaRoundingPicture("rgba.webp", ", lossless=True, exact=True"))).pixels, AlphaRoundingOverBlack);
}

// ---- handmade files -------------------------------------------------------------------------

void Put24(Bytes& bytes, std::uint32_t value)
{
    bytes.insert(bytes.end(), {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16)});
}

Bytes RiffChunk(const char* type, const Bytes& data)
{
    Bytes chunk(type, type + 4);
    PutU32(chunk, std::uint32_t(data.size()));
    chunk.insert(chunk.end(), data.begin(), data.end());
    if (data.size() % 2)
        chunk.push_back(0);
    return chunk;
}

Bytes Riff(const std::vector<Bytes>& chunks)
{
    Bytes body{'W', 'E', 'B', 'P'};
    for (const Bytes& chunk : chunks)
        body.insert(body.end(), chunk.begin(), chunk.end());
    Bytes riff{'R', 'I', 'F', 'F'};
    PutU32(riff, std::uint32_t(body.size()));
    riff.insert(riff.end(), body.begin(), body.end());
    return riff;
}

// An animation's header: the canvas and the animation's parameters, with no frame after them.
Bytes AnimationHeader(std::uint32_t width, std::uint32_t height)
{
    Bytes vp8x{0x12, 0, 0, 0};  // alpha, animation
    Put24(vp8x, width - 1);
    Put24(vp8x, height - 1);
    return Riff({RiffChunk("VP8X", vp8x), RiffChunk("ANIM", {0, 0, 0, 0, 0, 0})});
}

// A lossless header of that size (at most 16384 x 16384, 14 bits each) and a few bytes of data.
Bytes Lossless(std::uint32_t width, std::uint32_t height, std::uint8_t signature = 0x2F)
{
    const std::uint32_t bits = (width - 1) | (height - 1) << 14;
    Bytes vp8l{signature};
    PutU32(vp8l, bits);
    vp8l.insert(vp8l.end(), {0, 0, 0, 0});
    return Riff({RiffChunk("VP8L", vp8l)});
}

// A still picture's size has 14 bits each way (16384 x 16384 x 3 bytes stays below the bound),
// so only an animation's canvas, of 24 bits each way, can declare more than the bound.
const FailureCase failureCases[] = {
    {"an animation's canvas of 30000 x 30000, refused before the bitmap is sized", AnimationHeader(30000, 30000), "Picture too large "},
    {"a canvas of 100000 x 100000, beyond libwebp's own bound", AnimationHeader(100000, 100000), "Can't read file "},
    {"an animation without a frame", AnimationHeader(40, 30), "Can't read file "},
    {"the RIFF header alone", Riff({}), "Can't read file "},
    {"a lossless header with a wrong signature", Lossless(40, 30, 0x2E), "Can't read file "},
    {"lossless data that ends before the pixels", Lossless(40, 30), "Can't read file "},
};

class WebpFailure : public ReaderFailure {};

TEST_P(WebpFailure, IsRefusedWithTheReadersMessage)
{
    ExpectReadFails("picture.dat", [](const std::string& path) { LoadPicture(path); });
}

INSTANTIATE_TEST_SUITE_P(Webp, WebpFailure, testing::ValuesIn(failureCases));

} // namespace
