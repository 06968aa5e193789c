/*
 * Turns plain 4- and 8-bit palette frames into BI_RLE4 or BI_RLE8 ones: SetInputFormat checks and
 * keeps the format, from which OutputFormat describes the coded stream and Compress has EncodeRle
 * code each frame.
 */
#include "platform/vfw/Codec.h"
#include "platform/vfw/RleEncoder.h"

namespace {

// Run-length coded frames for 4 and 8 bits; each frame is a key frame.
class TRleCodec final : public TCodec {
public:
    bool SetInputFormat(const BITMAPINFOHEADER& format, const std::vector<RGBQUAD>& colours) override
    {
        // Checked before anything is stored, so a refused format leaves the earlier one in force.
        if (!IsPlainFrameFormat(format) || (format.biBitCount != 4 && format.biBitCount != 8) ||
            colours.size() != ColourCount(format))
            return false;
        input_ = format;
        output_ = StoredFrameFormat(format, colours);
        output_.biCompression = format.biBitCount == 8 ? BI_RLE8 : BI_RLE4;
        colours_ = colours;
        return true;
    }

    std::vector<std::uint8_t> OutputFormat() const override { return FormatBlock(output_, colours_); }
    std::uint32_t Handler() const override { return MakeFourcc('M', 'R', 'L', 'E'); }

    bool Compress(const std::uint8_t* bits, TCodecFrame& frame) override
    {
        // The stride is the frame's bytes over its rows (800 bytes in 100 rows give 8), so
        // SetInputFormat must have succeeded first: the initial height of 0 would divide by zero.
        EncodeRle(bits, input_.biWidth, input_.biHeight, FrameBytes(input_) / std::size_t(input_.biHeight),
                  input_.biBitCount, coded_);
        // These bytes stay in coded_, which the next Compress overwrites.
        frame = {coded_.data(), coded_.size(), true};
        return true;
    }

private:
    BITMAPINFOHEADER input_;
    BITMAPINFOHEADER output_;
    std::vector<RGBQUAD> colours_;
    std::vector<std::uint8_t> coded_;
};

} // namespace

std::unique_ptr<TCodec> MakeRleCodec(const TCodecInfo&, const TCodecSettings&)
{
    return std::make_unique<TRleCodec>();
}
