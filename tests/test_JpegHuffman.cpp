#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "JpegTestSupport.h"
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

// The frame coded by our coder from the blocks of frame (as libjpeg reads them), in the order of
// its one interleaved scan, with frame's segments around them.
struct TOurs {
    Bytes frame;
    bool stuffed = false;
};

TOurs CodedByUs(TJpegHuffmanCoder& coder, const Bytes& frame)
{
    TCoefficients in(frame);
    const jpeg_decompress_struct& info = in.info;
    EXPECT_GT(info.num_components, 1) << "an interleaved scan";
    coder.Start();
    for (JDIMENSION row = 0; row < info.MCU_rows_in_scan; ++row) {
        JBLOCKARRAY rows[MAX_COMPONENTS];
        for (int c = 0; c < info.num_components; ++c)
            rows[c] = (*in.info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&in.info), in.arrays[c],
                                                         row * JDIMENSION(info.comp_info[c].v_samp_factor),
                                                         JDIMENSION(info.comp_info[c].v_samp_factor), FALSE);
        for (JDIMENSION column = 0; column < info.MCUs_per_row; ++column)
            for (int c = 0; c < info.num_components; ++c) {
                const jpeg_component_info& component = info.comp_info[c];
                for (int v = 0; v < component.v_samp_factor; ++v)
                    for (int h = 0; h < component.h_samp_factor; ++h)
                        coder.Add(rows[c][v][column * JDIMENSION(component.h_samp_factor) + JDIMENSION(h)], c,
                                  component.dc_tbl_no, component.ac_tbl_no);
            }
    }
    TOurs ours;
    EXPECT_TRUE(coder.WriteFrame(frame, ours.frame));
    ours.stuffed = coder.Stuffed();
    return ours;
}

// Whether a frame's scan (after its scan header, before its last two bytes) holds a stuffed 0xFF.
bool ScanHoldsStuffing(const Bytes& frame)
{
    std::size_t at = 2;
    while (at + 4 <= frame.size() && frame[at + 1] != 0xDA)
        at += 2 + (std::size_t(frame[at + 2]) << 8 | frame[at + 3]);
    at += 2 + (std::size_t(frame[at + 2]) << 8 | frame[at + 3]);
    for (; at + 3 < frame.size(); ++at)
        if (frame[at] == 0xFF && frame[at + 1] == 0x00)
            return true;
    return false;
}

struct CodeCase {
    int width, height, quality;
};

class JpegHuffmanFrames : public testing::TestWithParam<CodeCase> {};

// The frame is the frame libjpeg makes when it counts the symbols itself: the same tables and the
// same scan, byte for byte.
TEST_P(JpegHuffmanFrames, CodeToWhatLibjpegsOwnTableOptimisationMakes)
{
    const CodeCase c = GetParam();
    const Bytes rgb = Picture(c.width, c.height, unsigned(c.width * 31 + c.quality));
    const Bytes standard = Libjpeg(rgb, c.width, c.height, {.quality = c.quality});
    const Bytes optimised = Libjpeg(rgb, c.width, c.height, {.quality = c.quality, .optimize = true});
    TJpegHuffmanCoder coder;
    const TOurs ours = CodedByUs(coder, standard);
    EXPECT_EQ(ours.frame, optimised);
    EXPECT_EQ(ours.stuffed, ScanHoldsStuffing(optimised));
    // A coder used again starts afresh.
    EXPECT_EQ(CodedByUs(coder, standard).frame, optimised);
}

INSTANTIATE_TEST_SUITE_P(Frames, JpegHuffmanFrames,
                         testing::Values(CodeCase{1, 1, 75}, CodeCase{17, 9, 90}, CodeCase{64, 48, 5},
                                         CodeCase{64, 48, 50}, CodeCase{64, 48, 100}, CodeCase{333, 192, 95},
                                         CodeCase{640, 360, 85}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "_q" +
                                    std::to_string(info.param.quality);
                         });

// Blocks that end on a non-zero last coefficient have no end-of-block code, and runs of 16 zeros
// or more go as zero-run codes (ZRL) before the next coefficient: the frame holds exactly the
// coefficients it was given.
TEST(JpegHuffman, ZeroRunsAndANonZeroLastCoefficientKeepEveryCoefficient)
{
    const Bytes picture = Libjpeg(Picture(48, 32, 3), 48, 32, {});
    const std::array<int, 64> zigzag = ZigzagOrder();
    const auto edit = [&](JCOEF* block) {
        for (int k = 1; k < 64; ++k)
            block[zigzag[std::size_t(k)]] = 0;
        block[zigzag[1]] = 4;    // then 18 zeros: one ZRL and a run of 2
        block[zigzag[20]] = -3;  // then 16 zeros: one ZRL and a run of none
        block[zigzag[37]] = 2;   // then 25 zeros: one ZRL and a run of 9
        block[zigzag[63]] = 1;   // the last coefficient, with no end of block after it
    };
    const Bytes standard = WithCoefficients(picture, edit, false);
    const Bytes optimised = WithCoefficients(picture, edit, true);
    TJpegHuffmanCoder coder;
    const Bytes ours = CodedByUs(coder, standard).frame;
    const std::vector<JCOEF> expected = Coefficients(standard);
    EXPECT_EQ(expected[std::size_t(zigzag[63])], 1) << "the frame holds the blocks as edited";
    EXPECT_EQ(Coefficients(ours), expected);
    EXPECT_EQ(ours, optimised);
}

// The segments around the scan are read up to the scan header, and no further: a frame cut
// before it is refused, and nothing is read outside what is given.
TEST(JpegHuffman, RefusesSegmentsWithoutAScanHeader)
{
    const Bytes sound = Libjpeg(Picture(48, 32, 7), 48, 32, {});
    TJpegHuffmanCoder coder;
    const Bytes whole = CodedByUs(coder, sound).frame;
    std::size_t scanHeaderEnd = 2;
    while (sound[scanHeaderEnd + 1] != 0xDA)
        scanHeaderEnd += 2 + (std::size_t(sound[scanHeaderEnd + 2]) << 8 | sound[scanHeaderEnd + 3]);
    scanHeaderEnd += 2 + (std::size_t(sound[scanHeaderEnd + 2]) << 8 | sound[scanHeaderEnd + 3]);
    Bytes out;
    for (std::size_t size = 0; size < scanHeaderEnd; ++size)
        EXPECT_FALSE(coder.WriteFrame(Bytes(sound.begin(), sound.begin() + std::ptrdiff_t(size)), out)) << "cut at " << size;
    ASSERT_TRUE(coder.WriteFrame(Bytes(sound.begin(), sound.begin() + std::ptrdiff_t(scanHeaderEnd)), out));
    EXPECT_EQ(out, whole);
    Bytes notJpeg = sound;
    notJpeg[1] = 0xD9;
    EXPECT_FALSE(coder.WriteFrame(notJpeg, out));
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
    const TJpegHuffmanCoder::TTable table = TJpegHuffmanCoder::OptimalTable(skewed);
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
    const TJpegHuffmanCoder::TTable one = TJpegHuffmanCoder::OptimalTable(lone);
    EXPECT_EQ(one.counts[1], 1);
    EXPECT_EQ(one.symbols, std::vector<std::uint8_t>{0x42});
}

} // namespace
