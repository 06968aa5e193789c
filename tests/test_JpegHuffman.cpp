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

// What libjpeg writes into memory when write has set it up and handed it the frame's data.
template <class Write>
Bytes Compressed(Write write)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* block = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &block, &size);
    write(info);
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes coded(block, block + size);
    std::free(block);
    return coded;
}

// The picture coded by libjpeg itself.
Bytes Libjpeg(const Bytes& rgb, int width, int height, const TLibjpegOptions& options)
{
    return Compressed([&](jpeg_compress_struct& info) {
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
    });
}

// The natural (row by row) index of each position of the zigzag order in which a block is coded.
std::array<int, 64> ZigzagOrder()
{
    std::array<int, 64> order{};
    int k = 0;
    for (int diagonal = 0; diagonal < 15; ++diagonal)
        for (int i = 0; i <= diagonal; ++i) {
            const int row = diagonal % 2 ? i : diagonal - i;
            const int column = diagonal - row;
            if (row < 8 && column < 8)
                order[std::size_t(k++)] = row * 8 + column;
        }
    return order;
}

// A frame's coefficients as libjpeg reads them, open for as long as the object lives.
class TCoefficients {
public:
    explicit TCoefficients(const Bytes& frame)
    {
        info.err = jpeg_std_error(&errors_);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, frame.data(), static_cast<unsigned long>(frame.size()));
        jpeg_read_header(&info, TRUE);
        arrays = jpeg_read_coefficients(&info);
    }
    ~TCoefficients()
    {
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
    }
    TCoefficients(const TCoefficients&) = delete;
    TCoefficients& operator=(const TCoefficients&) = delete;

    // Hands every block, component after component, to visit (which may change it when writable).
    template <class Visit>
    void EachBlock(bool writable, Visit visit)
    {
        for (int c = 0; c < info.num_components; ++c) {
            const jpeg_component_info& component = info.comp_info[c];
            for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
                JBLOCKARRAY blocks = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info), arrays[c],
                                                                     row, 1, writable ? TRUE : FALSE);
                for (JDIMENSION column = 0; column < component.width_in_blocks; ++column)
                    visit(blocks[0][column]);
            }
        }
    }

    jpeg_decompress_struct info;
    jvirt_barray_ptr* arrays = nullptr;

private:
    jpeg_error_mgr errors_;
};

// Every coefficient of every block of a frame, component after component.
std::vector<JCOEF> Coefficients(const Bytes& frame)
{
    TCoefficients coefficients(frame);
    std::vector<JCOEF> all;
    coefficients.EachBlock(false, [&](const JCOEF* block) { all.insert(all.end(), block, block + DCTSIZE2); });
    return all;
}

// frame with every block changed by edit, written again by libjpeg (with the standard tables, or
// with tables optimised for it).
template <class Edit>
Bytes WithCoefficients(const Bytes& frame, Edit edit, bool optimize)
{
    TCoefficients in(frame);
    in.EachBlock(true, edit);
    return Compressed([&](jpeg_compress_struct& out) {
        jpeg_copy_critical_parameters(&in.info, &out);
        out.optimize_coding = optimize;
        jpeg_write_coefficients(&out, in.arrays);
    });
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

// Blocks that end on a non-zero last coefficient have no end-of-block code, and runs of 16 zeros
// or more go as zero-run codes (ZRL) before the next coefficient: the recoded frame holds exactly
// the coefficients of the frame it was made of.
TEST(JpegHuffman, ZeroRunsAndANonZeroLastCoefficientKeepEveryCoefficient)
{
    const Bytes picture = Libjpeg(Picture(48, 32, 3), 48, 32, {});
    const std::array<int, 64> zigzag = ZigzagOrder();
    const auto edit = [&](JCOEF* block) {
        for (int k = 1; k < 64; ++k)
            block[zigzag[std::size_t(k)]] = 0;
        block[zigzag[1]] = 4;    // then 18 zeros: one ZRL and a run of 2
        block[zigzag[20]] = -3;  // then 42 zeros: two ZRLs and a run of 10
        block[zigzag[63]] = 1;   // the last coefficient, with no end of block after it
    };
    const Bytes standard = WithCoefficients(picture, edit, false);
    const Bytes optimised = WithCoefficients(picture, edit, true);
    TJpegHuffmanRecoder recoder;
    Bytes recoded;
    ASSERT_TRUE(recoder.Recode(standard, recoded));
    const std::vector<JCOEF> expected = Coefficients(standard);
    EXPECT_EQ(expected[std::size_t(zigzag[63])], 1) << "the frame holds the blocks as edited";
    EXPECT_EQ(Coefficients(recoded), expected);
    EXPECT_EQ(recoded, optimised);
}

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
