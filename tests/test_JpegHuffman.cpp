#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include <jpeglib.h>

#include "TestSupport.h"
#include "platform/vfw/JpegHuffman.h"

namespace {

// Top-down RGB pixels: smooth gradients, hard-edged bars and a band of noise, so that a frame
// holds long zero runs, large coefficients and rare symbols alike.
Bytes Picture(int width, int height, unsigned seed)
{
    Bytes rgb(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = rgb.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
            seed = seed * 1103515245u + 12345u;
            const bool noisy = y > height / 2 && x < width / 2;
            p[0] = std::uint8_t(noisy ? seed >> 24 : x * 255 / std::max(width - 1, 1));
            p[1] = std::uint8_t((x / 7 + y / 5) % 2 ? 230 : 20);
            p[2] = std::uint8_t(noisy ? seed >> 16 : y * 255 / std::max(height - 1, 1));
        }
    return rgb;
}

struct TLibjpegOptions {
    int quality = 75;
    bool optimize = false;
    int components = 3;
    bool progressive = false;
    int restartRows = 0;
};

// The picture coded by libjpeg itself.
Bytes Libjpeg(const Bytes& rgb, int width, int height, const TLibjpegOptions& options)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* block = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &block, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    if (options.components == 1)
        jpeg_set_colorspace(&info, JCS_GRAYSCALE);
    jpeg_set_quality(&info, options.quality, TRUE);
    info.optimize_coding = options.optimize;
    info.restart_in_rows = options.restartRows;
    if (options.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < height; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + std::size_t(y) * std::size_t(width) * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes coded(block, block + size);
    std::free(block);
    return coded;
}

struct RecodeCase {
    int width, height, quality;
};

class JpegHuffmanFrames : public testing::TestWithParam<RecodeCase> {};

// The recoded frame is the frame libjpeg makes when it counts the symbols itself: the same
// tables and the same scan, byte for byte.
TEST_P(JpegHuffmanFrames, RecodeToWhatLibjpegsOwnTableOptimisationMakes)
{
    const RecodeCase c = GetParam();
    const Bytes rgb = Picture(c.width, c.height, unsigned(c.width * 31 + c.quality));
    const Bytes standard = Libjpeg(rgb, c.width, c.height, {.quality = c.quality});
    const Bytes optimised = Libjpeg(rgb, c.width, c.height, {.quality = c.quality, .optimize = true});
    TJpegHuffmanRecoder recoder;
    Bytes recoded = {1, 2, 3};
    ASSERT_TRUE(recoder.Recode(standard, recoded));
    EXPECT_EQ(recoded, optimised);
    // A recoder used again starts afresh.
    ASSERT_TRUE(recoder.Recode(standard, recoded));
    EXPECT_EQ(recoded, optimised);
}

INSTANTIATE_TEST_SUITE_P(Frames, JpegHuffmanFrames,
                         testing::Values(RecodeCase{1, 1, 75}, RecodeCase{17, 9, 90}, RecodeCase{64, 48, 5},
                                         RecodeCase{64, 48, 50}, RecodeCase{64, 48, 100}, RecodeCase{333, 192, 95},
                                         RecodeCase{640, 360, 85}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "_q" +
                                    std::to_string(info.param.quality);
                         });

// What the recoder does not read it refuses, so that the caller keeps the frame as it was.
TEST(JpegHuffman, RefusesFramesOfOtherKindsAndDamagedFrames)
{
    const Bytes rgb = Picture(48, 32, 7);
    TJpegHuffmanRecoder recoder;
    Bytes out;
    EXPECT_FALSE(recoder.Recode(Libjpeg(rgb, 48, 32, {.components = 1}), out)) << "one component";
    EXPECT_FALSE(recoder.Recode(Libjpeg(rgb, 48, 32, {.progressive = true}), out)) << "progressive";
    EXPECT_FALSE(recoder.Recode(Libjpeg(rgb, 48, 32, {.restartRows = 1}), out)) << "restart intervals";
    EXPECT_FALSE(recoder.Recode({}, out)) << "empty";

    const Bytes sound = Libjpeg(rgb, 48, 32, {});
    ASSERT_TRUE(recoder.Recode(sound, out));
    // Cut anywhere before the scan's last bytes, or with a scan byte changed, the frame either
    // fails or still recodes; nothing is read outside it.
    for (std::size_t size = 0; size + 8 < sound.size(); size += 3) {
        Bytes cut(sound.begin(), sound.begin() + std::ptrdiff_t(size));
        EXPECT_FALSE(recoder.Recode(cut, out)) << "cut at " << size;
    }
    for (std::size_t at = 2; at < sound.size(); at += 5) {
        Bytes damaged = sound;
        damaged[at] ^= 0x5A;
        recoder.Recode(damaged, out);
    }
}

// Code lengths stay within 16 bits however skewed the counts (these would give a 45-bit code),
// the codes are a prefix code that leaves the all-ones code unused, and a lone symbol gets a code.
TEST(JpegHuffman, OptimalTablesKeepCodesWithinSixteenBits)
{
    std::array<std::uint32_t, 256> skewed{};
    std::uint32_t a = 1, b = 1;
    for (int i = 0; i < 46; ++i) {
        skewed[std::size_t(i)] = a;
        const std::uint32_t next = a + b;
        a = b;
        b = next;
    }
    const TJpegHuffmanRecoder::TTable table = TJpegHuffmanRecoder::OptimalTable(skewed);
    EXPECT_EQ(table.symbols.size(), 46u);
    // In units of a 16-bit code's share of the code space, which the codes fill but for the
    // all-ones code.
    std::uint32_t space = 0;
    std::size_t codes = 0;
    for (int length = 1; length <= 16; ++length) {
        space += std::uint32_t(table.counts[std::size_t(length)]) << (16 - length);
        codes += table.counts[std::size_t(length)];
    }
    EXPECT_EQ(codes, 46u);
    EXPECT_EQ(space, 0xFFFFu);
    // Symbols come in the order of their code lengths: the most frequent before the rarest.
    const auto position = [&](std::uint8_t symbol) { return std::find(table.symbols.begin(), table.symbols.end(), symbol) - table.symbols.begin(); };
    EXPECT_LT(position(45), position(0));

    std::array<std::uint32_t, 256> lone{};
    lone[0x42] = 1000;
    const TJpegHuffmanRecoder::TTable one = TJpegHuffmanRecoder::OptimalTable(lone);
    EXPECT_EQ(one.counts[1], 1);
    EXPECT_EQ(one.symbols, std::vector<std::uint8_t>{0x42});
}

} // namespace
