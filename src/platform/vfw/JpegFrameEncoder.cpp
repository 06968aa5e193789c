#include "platform/vfw/JpegFrameEncoder.h"

#include "platform/vfw/JpegHuffman.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>

#include <jpeglib.h>
#include <jerror.h>
#include <jpegint.h>  // the entropy coder's interface, to code the quantised blocks ourselves

namespace {

// The quantiser scales MPEG's default intra matrix, as an MPEG-style MJPEG encoder does: entry
// times quantiser over 8, with the DC step fixed at 8.
constexpr std::uint8_t IntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// libjpeg rounds each coefficient to the nearest step, where FFmpeg's encoder rounds more of them
// toward zero; at the same table our frames come out sharper and larger. Steps a quarter coarser
// bring both to the same PSNR (within about 0.2 dB on photographs and test charts) in no more bytes.
constexpr double StepWidening = 1.25;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf escape;
};

[[noreturn]] void EscapeOnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->escape, 1);
}

void Silent(j_common_ptr, int) {}

// The coded bytes go straight into the caller's vector, which keeps its capacity across frames.
struct VectorDestination {
    jpeg_destination_mgr base;
    std::vector<std::uint8_t>* out;
};

void StartOutput(j_compress_ptr info)
{
    auto* dest = reinterpret_cast<VectorDestination*>(info->dest);
    if (dest->out->size() < 65536)
        dest->out->resize(65536);
    dest->out->resize(dest->out->capacity());
    dest->base.next_output_byte = dest->out->data();
    dest->base.free_in_buffer = dest->out->size();
}

boolean GrowOutput(j_compress_ptr info)
{
    auto* dest = reinterpret_cast<VectorDestination*>(info->dest);
    // libjpeg calls this only when the whole buffer is full.
    const std::size_t used = dest->out->size();
    bool grown = true;
    try {
        dest->out->resize(used * 2);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown)
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    dest->base.next_output_byte = dest->out->data() + used;
    dest->base.free_in_buffer = dest->out->size() - used;
    return TRUE;
}

void FinishOutput(j_compress_ptr info)
{
    auto* dest = reinterpret_cast<VectorDestination*>(info->dest);
    dest->out->resize(dest->out->size() - dest->base.free_in_buffer);
}

// FFmpeg's MJPEG decoder steps past the end-of-image marker of a scan that holds no stuffed byte
// (0xFF 0x00), and then warns that the marker is missing (its own encoder's frames do the same).
// Such a frame gets a second marker after the first, which a decoder that stopped at the first
// never reads.
void KeepEndFoundByFfmpeg(std::vector<std::uint8_t>& jpeg, bool stuffed)
{
    if (!stuffed)
        jpeg.insert(jpeg.end(), {0xFF, 0xD9});
}

// Takes the place of libjpeg's entropy coder for a frame: the quantised blocks go to the coder,
// and libjpeg writes only the segments around the scan.
struct EntropyHook {
    jpeg_entropy_encoder base;  // first, as libjpeg sees it
    TJpegHuffmanCoder* coder;
};

boolean AddMcu(j_compress_ptr info, JBLOCKROW* blocks)
{
    TJpegHuffmanCoder& coder = *reinterpret_cast<EntropyHook*>(info->entropy)->coder;
    for (int b = 0; b < info->blocks_in_MCU; ++b) {
        const int component = info->MCU_membership[b];
        const jpeg_component_info& c = *info->cur_comp_info[component];
        coder.Add(blocks[b][0], component, c.dc_tbl_no, c.ac_tbl_no);
    }
    return TRUE;
}

void StartNothing(j_compress_ptr, boolean) {}
void FinishNothing(j_compress_ptr) {}

} // namespace

std::array<unsigned int, 64> JpegQuantTable(double quantiser)
{
    quantiser = std::clamp(quantiser, 1.0, 31.0);
    std::array<unsigned int, 64> table;
    for (int i = 0; i < 64; ++i)
        table[std::size_t(i)] = unsigned(std::clamp(int(IntraMatrix[i] * quantiser * StepWidening / 8 + 0.5), 1, 255));
    table[0] = 8;
    return table;
}

struct TJpegFrameEncoder::State {
    jpeg_compress_struct info;
    ErrorManager errors;
    VectorDestination destination;
    TJpegHuffmanCoder coder;
    EntropyHook entropy{{StartNothing, AddMcu, FinishNothing}, &coder};
    std::vector<std::uint8_t> segments;  // what libjpeg writes: the frame without its scan
    std::vector<JSAMPROW> rows[3];  // per plane, whole MCU rows, the picture's last row repeated below it
    bool created = false;
    bool ready = false;
};

TJpegFrameEncoder::TJpegFrameEncoder(int width, int height, double quantiser)
    : state_(std::make_unique<State>()), layout_(width, height)
{
    State& s = *state_;
    s.info.err = jpeg_std_error(&s.errors.base);
    s.errors.base.error_exit = EscapeOnError;
    s.errors.base.emit_message = Silent;
    if (setjmp(s.errors.escape))
        return;  // Encode reports the failure
    jpeg_create_compress(&s.info);
    s.created = true;
    s.info.image_width = JDIMENSION(width);
    s.info.image_height = JDIMENSION(height);
    s.info.input_components = 3;
    s.info.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&s.info);  // JFIF, YCbCr 4:2:0, baseline
    s.info.raw_data_in = TRUE;
    const std::array<unsigned int, 64> table = JpegQuantTable(quantiser);
    jpeg_add_quant_table(&s.info, 0, table.data(), 100, TRUE);
    for (int c = 0; c < 3; ++c)
        s.info.comp_info[c].quant_tbl_no = 0;
    // libjpeg quantises the blocks and writes the frame's segments with its standard Huffman
    // tables; the coder gives each frame tables of its own (a tenth to a third fewer bytes) and
    // codes its scan.
    s.info.dct_method = JDCT_ISLOW;
    s.destination.base.init_destination = StartOutput;
    s.destination.base.empty_output_buffer = GrowOutput;
    s.destination.base.term_destination = FinishOutput;
    s.info.dest = &s.destination.base;
    const std::size_t mcuRows = (std::size_t(std::max(height, 0)) + 15) / 16;
    s.rows[0].resize(mcuRows * 16);
    s.rows[1].resize(mcuRows * 8);
    s.rows[2].resize(mcuRows * 8);
    s.ready = width > 0 && height > 0;
}

TJpegFrameEncoder::~TJpegFrameEncoder()
{
    if (state_->created)
        jpeg_destroy_compress(&state_->info);
}

bool TJpegFrameEncoder::Encode(const std::uint8_t* bits, std::size_t stride, std::vector<std::uint8_t>& out)
{
    if (!state_->ready)
        return false;
    layout_.FromDib(bits, stride, planes_);
    return EncodePlanes(planes_, out);
}

bool TJpegFrameEncoder::EncodePlanes(const std::vector<std::uint8_t>& planes, std::vector<std::uint8_t>& out)
{
    State& s = *state_;
    if (!s.ready || planes.size() < layout_.Bytes())
        return false;
    // The rows below the picture, up to a whole MCU, repeat its last row, as libjpeg pads a
    // picture given by scanlines.
    const int lastRow[3] = {layout_.Height() - 1, layout_.ChromaHeight() - 1, layout_.ChromaHeight() - 1};
    for (int plane = 0; plane < 3; ++plane)
        for (std::size_t y = 0; y < s.rows[plane].size(); ++y)
            s.rows[plane][y] = const_cast<JSAMPROW>(layout_.Row(planes, plane, std::min(int(y), lastRow[plane])));
    s.destination.out = &s.segments;
    if (setjmp(s.errors.escape)) {
        jpeg_abort_compress(&s.info);
        out.clear();
        return false;
    }
    jpeg_start_compress(&s.info, TRUE);
    s.coder.Start();
    s.info.entropy = &s.entropy.base;
    const std::size_t mcuRows = s.rows[1].size() / 8;
    for (std::size_t mcu = 0; mcu < mcuRows; ++mcu) {
        JSAMPARRAY rows[3] = {s.rows[0].data() + mcu * 16, s.rows[1].data() + mcu * 8, s.rows[2].data() + mcu * 8};
        // The planes were filled on another core; the next MCU row's come into the cache while
        // this one is coded (libjpeg's reading of them took a seventh of a 2-core profile).
        if (mcu + 1 < mcuRows)
            for (int plane = 0; plane < 3; ++plane)
                for (std::size_t y = 0; y < (plane ? 8u : 16u); ++y)
                    Prefetch(rows[plane][(plane ? 8 : 16) + y], plane ? layout_.ChromaStride() : layout_.LumaStride());
        jpeg_write_raw_data(&s.info, rows, 16);
    }
    jpeg_finish_compress(&s.info);
    if (!s.coder.WriteFrame(s.segments, out))
        return false;  // not expected of libjpeg's own segments
    KeepEndFoundByFfmpeg(out, s.coder.Stuffed());
    return true;
}
