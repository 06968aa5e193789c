#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <libyuv/convert.h>

#include "FfmpegWarnings.h"
#include "JpegTestSupport.h"
#include "TestSupport.h"
#include "platform/vfw/JpegFrameEncoder.h"

namespace {

// A 24-bit DIB: bottom-up blue, green, red rows padded to 32 bits, as FFmpeg's BMP encoder writes
// them after a 54-byte header.
struct TDib {
    int width = 0, height = 0;
    std::size_t stride = 0;
    Bytes rows;
};

TDib ReadDib(const std::string& bmp)
{
    Bytes file = ReadBytes(bmp);
    TDib dib;
    if (file.size() < 54)
        return dib;
    std::uint32_t offset;
    std::int32_t width, height;
    std::memcpy(&offset, file.data() + 10, 4);
    std::memcpy(&width, file.data() + 18, 4);
    std::memcpy(&height, file.data() + 22, 4);
    dib.width = width;
    dib.height = height;
    dib.stride = (std::size_t(width) * 3 + 3) / 4 * 4;
    dib.rows.assign(file.begin() + offset, file.begin() + offset + std::ptrdiff_t(dib.stride * std::size_t(height)));
    return dib;
}

// One picture of an FFmpeg test source, scaled to the size (the sources have a smallest size),
// as a 24-bit BMP.
TDib SourcePicture(const TempDir& dir, const std::string& source, int width, int height)
{
    const std::string bmp = dir / "source.bmp";
    ProcessResult made = RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source + "=size=640x360",
                                               "-vf", "scale=" + std::to_string(width) + ":" + std::to_string(height),
                                               "-frames:v", "1", "-pix_fmt", "bgr24", bmp});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return ReadDib(bmp);
}

// Average PSNR in dB of a picture against the source picture, both read by FFmpeg as RGB.
double Psnr(const std::string& picture, const std::string& source)
{
    ProcessResult run = RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-i", picture, "-i", source, "-lavfi",
                                              "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr", "-f", "null", "-"});
    std::size_t at = run.err.find("average:");
    EXPECT_NE(at, std::string::npos) << run.err;
    return at == std::string::npos ? 0 : std::atof(run.err.c_str() + at + 8);
}

std::string Probe(const std::string& file, const std::string& entries)
{
    ProcessResult probe = RunProgram("/usr/bin/ffprobe", {"-v", "warning", "-select_streams", "v:0", "-show_entries", entries,
                                                 "-of", "default=noprint_wrappers=1", file});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_EQ(FfmpegWarnings(probe.err), "");
    return probe.out;
}

Bytes Encode(const TDib& dib, double quantiser)
{
    TJpegFrameEncoder encoder(dib.width, dib.height, quantiser);
    Bytes coded;
    EXPECT_TRUE(encoder.Encode(dib.rows.data(), dib.stride, coded));
    return coded;
}

struct SizeCase {
    int width, height;
};

class JpegFrameSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(JpegFrameSizes, DecodeAsFullRangeJfifOfTheFrameSize)
{
    TempDir dir;
    const SizeCase size = GetParam();
    TDib dib = SourcePicture(dir, "testsrc2", size.width, size.height);
    WriteBytes(dir / "frame.jpg", Encode(dib, 2));

    EXPECT_EQ(Probe(dir / "frame.jpg", "stream=codec_name,width,height,pix_fmt"),
              "codec_name=mjpeg\nwidth=" + std::to_string(size.width) + "\nheight=" + std::to_string(size.height) +
                  "\npix_fmt=yuvj420p\n");
}

INSTANTIATE_TEST_SUITE_P(Sizes, JpegFrameSizes,
                         testing::Values(SizeCase{1, 1}, SizeCase{2, 2}, SizeCase{17, 9}, SizeCase{33, 31},
                                         SizeCase{320, 240}),
                         [](const auto& info) { return std::to_string(info.param.width) + "x" + std::to_string(info.param.height); });

TEST(JpegFrameEncoder, TopRowOfThePictureIsTheLastRowOfTheFrame)
{
    TempDir dir;
    // Red in the DIB's last rows (the picture's top), blue in its first rows (the bottom).
    TDib dib{16, 16, 48, Bytes(48 * 16)};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            std::uint8_t* pixel = dib.rows.data() + std::size_t(y) * dib.stride + 3 * std::size_t(x);
            pixel[0] = y < 8 ? 255 : 0;
            pixel[2] = y < 8 ? 0 : 255;
        }
    WriteBytes(dir / "frame.jpg", Encode(dib, 2));
    ProcessResult decoded = RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-i", dir / "frame.jpg", "-f", "rawvideo",
                                                  "-pix_fmt", "rgb24", dir / "frame.rgb"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    Bytes rgb = ReadBytes(dir / "frame.rgb");
    ASSERT_EQ(rgb.size(), 16u * 16 * 3);
    EXPECT_GT(rgb[0], 200);                   // top left: red
    EXPECT_LT(rgb[2], 60);
    EXPECT_GT(rgb[rgb.size() - 1], 200);      // bottom right: blue
    EXPECT_LT(rgb[rgb.size() - 3], 60);
}

struct MatchCase {
    const char* source;
    int quantiser;
    int width = 640, height = 360;
};

class JpegMatchesFfmpeg : public testing::TestWithParam<MatchCase> {};

// Equal settings give equal quality: the frame is not worse than FFmpeg's MJPEG frame at the same
// quantiser by more than 0.3 dB, and not meaningfully larger (where it comes out sharper in the
// same bytes, so much the better).
TEST_P(JpegMatchesFfmpeg, AtLeastThePsnrOfFfmpegsFrameAtTheSameQuantiserInNoMoreBytes)
{
    TempDir dir;
    const MatchCase match = GetParam();
    TDib dib = SourcePicture(dir, match.source, match.width, match.height);
    const Bytes ours = Encode(dib, match.quantiser);
    WriteBytes(dir / "ours.jpg", ours);
    ProcessResult theirs = RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", dir / "source.bmp", "-c:v", "mjpeg",
                                                 "-pix_fmt", "yuvj420p", "-q:v", std::to_string(match.quantiser),
                                                 "-f", "mjpeg", dir / "theirs.jpg"});
    ASSERT_EQ(theirs.exitCode, 0) << theirs.err;

    const double ourPsnr = Psnr(dir / "ours.jpg", dir / "source.bmp");
    const double theirPsnr = Psnr(dir / "theirs.jpg", dir / "source.bmp");
    EXPECT_GE(ourPsnr, theirPsnr - 0.3);
    EXPECT_LE(double(ours.size()), 1.05 * double(ReadBytes(dir / "theirs.jpg").size()));
}

// An odd width leaves a half-filled chroma sample and partial blocks at the right edge. (FFmpeg's
// decoder places the chroma rows of an odd-height picture by its own rule rather than JPEG's, which
// costs a standard JPEG frame about 1 dB there; odd heights are checked by JpegFrameSizes.)
INSTANTIATE_TEST_SUITE_P(Pictures, JpegMatchesFfmpeg,
                         testing::Values(MatchCase{"testsrc", 2}, MatchCase{"testsrc", 5}, MatchCase{"testsrc", 12},
                                         MatchCase{"testsrc", 31}, MatchCase{"mandelbrot", 3},
                                         MatchCase{"mandelbrot", 8}, MatchCase{"mandelbrot", 20},
                                         MatchCase{"mandelbrot", 5, 17, 10}, MatchCase{"mandelbrot", 5, 333, 192}),
                         [](const auto& info) {
                             return std::string(info.param.source) + "_q" + std::to_string(info.param.quantiser) + "_" +
                                    std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// A quantiser between two whole ones gives a frame between theirs: fewer bytes than the finer
// one's and more than the coarser one's, a PSNR no better than the finer one's and no worse than
// the coarser one's.
TEST(JpegFrameEncoder, AFractionalQuantiserCodesBetweenItsWholeNeighbours)
{
    TempDir dir;
    TDib dib = SourcePicture(dir, "mandelbrot", 320, 180);
    struct TCoded {
        std::size_t bytes;
        double psnr;
    };
    auto code = [&](double quantiser) {
        const Bytes coded = Encode(dib, quantiser);
        WriteBytes(dir / "frame.jpg", coded);
        return TCoded{coded.size(), Psnr(dir / "frame.jpg", dir / "source.bmp")};
    };
    for (double quantiser : {2.5, 5.48, 12.3}) {
        const TCoded finer = code(std::floor(quantiser)), between = code(quantiser), coarser = code(std::ceil(quantiser));
        EXPECT_LT(between.bytes, finer.bytes) << quantiser;
        EXPECT_GT(between.bytes, coarser.bytes) << quantiser;
        EXPECT_LT(between.psnr, finer.psnr) << quantiser;
        EXPECT_GT(between.psnr, coarser.psnr) << quantiser;
    }
}

// The planes of a frame coded by libjpeg alone, counting the symbols itself for its tables
// (optimize_coding), with the quantisation the encoder uses.
Bytes LibjpegOptimised(const TDib& dib, double quantiser)
{
    const TYccLayout layout(dib.width, dib.height);
    std::vector<std::uint8_t> planes;
    layout.FromDib(dib.rows.data(), dib.stride, planes);
    return Compressed([&](jpeg_compress_struct& info) {
        info.image_width = JDIMENSION(dib.width);
        info.image_height = JDIMENSION(dib.height);
        info.input_components = 3;
        info.in_color_space = JCS_YCbCr;
        jpeg_set_defaults(&info);
        info.raw_data_in = TRUE;
        info.optimize_coding = TRUE;
        info.dct_method = JDCT_ISLOW;
        const auto table = JpegQuantTable(quantiser);
        jpeg_add_quant_table(&info, 0, table.data(), 100, TRUE);
        for (int c = 0; c < 3; ++c)
            info.comp_info[c].quant_tbl_no = 0;
        jpeg_start_compress(&info, TRUE);
        const int lastRow[3] = {layout.Height() - 1, layout.ChromaHeight() - 1, layout.ChromaHeight() - 1};
        for (int mcu = 0; mcu * 16 < dib.height; ++mcu) {
            std::vector<JSAMPROW> rows[3];
            for (int plane = 0; plane < 3; ++plane)
                for (int y = 0; y < (plane ? 8 : 16); ++y)
                    rows[plane].push_back(
                        const_cast<JSAMPROW>(layout.Row(planes, plane, std::min(mcu * (plane ? 8 : 16) + y, lastRow[plane]))));
            JSAMPARRAY all[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
            jpeg_write_raw_data(&info, all, 16);
        }
    });
}

struct OptimisedCase {
    const char* source;
    int width, height;
    double quantiser;
};

class JpegFrameTables : public testing::TestWithParam<OptimisedCase> {};

// The encoder's frame is libjpeg's own with tables made for it, byte for byte (but for the second
// end marker a frame without stuffed bytes carries for FFmpeg), whatever the size of the picture
// and its padded blocks.
TEST_P(JpegFrameTables, AreLibjpegsOwnOptimisedFrame)
{
    TempDir dir;
    const OptimisedCase c = GetParam();
    const TDib dib = SourcePicture(dir, c.source, c.width, c.height);
    Bytes ours = Encode(dib, c.quantiser);
    const Bytes theirs = LibjpegOptimised(dib, c.quantiser);
    ASSERT_GE(ours.size(), theirs.size());
    if (ours.size() == theirs.size() + 2)
        ours.resize(theirs.size());
    EXPECT_EQ(ours, theirs);
}

INSTANTIATE_TEST_SUITE_P(Frames, JpegFrameTables,
                         testing::Values(OptimisedCase{"testsrc2", 1, 1, 5}, OptimisedCase{"testsrc2", 17, 9, 2},
                                         OptimisedCase{"mandelbrot", 33, 31, 5.48}, OptimisedCase{"testsrc2", 320, 240, 12.3},
                                         OptimisedCase{"mandelbrot", 640, 360, 1}),
                         [](const auto& info) {
                             return std::string(info.param.source) + "_" + std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height) + "_q" + std::to_string(int(info.param.quantiser * 100));
                         });

// FFmpeg finds the end of every frame in a video, whether its scan holds stuffed bytes (noise) or
// none (one flat colour), and says nothing about it.
TEST(JpegFrameEncoder, FfmpegDecodesFramesWithAndWithoutStuffedBytesSilently)
{
    TempDir dir;
    for (const bool noisy : {false, true}) {
        TDib dib{64, 32, 192, Bytes(192 * 32, 128)};
        unsigned seed = 1;
        for (std::uint8_t& sample : dib.rows)
            if (noisy) {
                seed = seed * 1103515245u + 12345u;
                sample = std::uint8_t(seed >> 24);
            }
        const Bytes coded = Encode(dib, 2);
        const std::string name = dir / (noisy ? "noisy.jpg" : "flat.jpg");
        WriteBytes(name, coded);
        // In an AVI, as the codec's frames are read: there FFmpeg looks for the end past the frame.
        ProcessResult copied = RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", name, "-c:v", "copy", name + ".avi"});
        ASSERT_EQ(copied.exitCode, 0) << copied.err;
        ProcessResult decoded = RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "warning", "-i", name + ".avi", "-f", "null", "-"});
        EXPECT_EQ(decoded.exitCode, 0) << name;
        EXPECT_EQ(FfmpegWarnings(decoded.err), "") << name;
        EXPECT_EQ(decoded.err.find("EOI missing"), std::string::npos) << name << ": " << decoded.err;
    }
}

// The planes are libyuv's full-range conversion of the whole frame at once, whatever bands it is
// converted in, each row padded with its last sample.
TEST(YccLayout, PlanesAreLibyuvsConversionOfTheWholeFrame)
{
    for (const SizeCase size : {SizeCase{1, 1}, SizeCase{2, 3}, SizeCase{17, 9}, SizeCase{33, 31}, SizeCase{50, 35},
                                SizeCase{64, 48}}) {
        const TYccLayout layout(size.width, size.height);
        TDib dib{size.width, size.height, (std::size_t(size.width) * 3 + 3) / 4 * 4 + 4, {}};
        dib.rows.resize(dib.stride * std::size_t(size.height));
        unsigned seed = unsigned(size.width * 97 + size.height);
        for (std::uint8_t& sample : dib.rows) {
            seed = seed * 1103515245u + 12345u;
            sample = std::uint8_t(seed >> 24);
        }
        std::vector<std::uint8_t> planes;
        layout.FromDib(dib.rows.data(), dib.stride, planes);
        ASSERT_EQ(planes.size(), layout.Bytes());

        const int chromaWidth = (size.width + 1) / 2;
        std::vector<std::uint8_t> luma(std::size_t(size.width) * std::size_t(size.height));
        std::vector<std::uint8_t> blue(std::size_t(chromaWidth) * std::size_t(layout.ChromaHeight())), red(blue.size());
        libyuv::RGB24ToJ420(dib.rows.data() + (std::size_t(size.height) - 1) * dib.stride, -int(dib.stride), luma.data(), size.width,
                            blue.data(), chromaWidth, red.data(), chromaWidth, size.width, size.height);
        const std::vector<std::uint8_t>* expected[3] = {&luma, &blue, &red};
        for (int plane = 0; plane < 3; ++plane) {
            const int width = plane ? chromaWidth : size.width;
            const std::size_t stride = plane ? layout.ChromaStride() : layout.LumaStride();
            for (int y = 0; y < (plane ? layout.ChromaHeight() : size.height); ++y) {
                const std::uint8_t* row = layout.Row(planes, plane, y);
                const std::uint8_t* want = expected[plane]->data() + std::size_t(y) * std::size_t(width);
                ASSERT_EQ(Bytes(row, row + width), Bytes(want, want + width))
                    << size.width << "x" << size.height << " plane " << plane << " row " << y;
                ASSERT_EQ(Bytes(row + width, row + stride), Bytes(stride - std::size_t(width), want[width - 1]))
                    << size.width << "x" << size.height << " plane " << plane << " row " << y << " padding";
            }
        }
    }
}

TEST(JpegFrameEncoder, OneEncoderCodesEachFrameAsIfItWereTheFirst)
{
    TempDir dir;
    TDib first = SourcePicture(dir, "testsrc2", 64, 48);
    TDib second = SourcePicture(dir, "mandelbrot", 64, 48);
    TJpegFrameEncoder encoder(64, 48, 4);
    Bytes a, b, again;
    ASSERT_TRUE(encoder.Encode(first.rows.data(), first.stride, a));
    ASSERT_TRUE(encoder.Encode(second.rows.data(), second.stride, b));
    ASSERT_TRUE(encoder.Encode(first.rows.data(), first.stride, again));
    EXPECT_NE(a, b);
    EXPECT_EQ(a, again);
    EXPECT_EQ(again, Encode(first, 4));
}

TEST(JpegFrameEncoder, CoarserQuantisersNeverGiveFinerSteps)
{
    for (int q = 1; q < 31; ++q) {
        const auto finer = JpegQuantTable(q), coarser = JpegQuantTable(q + 1);
        for (std::size_t i = 0; i < 64; ++i) {
            EXPECT_LE(finer[i], coarser[i]) << "quantiser " << q << " entry " << i;
            EXPECT_GE(finer[i], 1u);
            EXPECT_LE(coarser[i], 255u);
        }
    }
    EXPECT_EQ(JpegQuantTable(0), JpegQuantTable(1));
    EXPECT_EQ(JpegQuantTable(99), JpegQuantTable(31));
}

TEST(JpegFrameEncoder, AnEmptyFrameIsRefusedNotCoded)
{
    TJpegFrameEncoder encoder(0, 0, 5);
    Bytes coded = {1, 2, 3};
    std::uint8_t pixel[4] = {};
    EXPECT_FALSE(encoder.Encode(pixel, 4, coded));
}

} // namespace
