/*
 * Checks uncompressed frame formats, builds the format blocks streams store, and implements the
 * codec that passes frames through unchanged. SetInputFormat must succeed first, as OutputFormat
 * and Compress work from the header it keeps. Nothing is held back, so the inherited Flush has no
 * frame to give.
 */
#include "platform/vfw/Codec.h"

#include <cstring>

#include "platform/gdi/Bitmap.h"

// SizeFits comes last, so it sees only positive sizes; a negative height (top-down rows) is
// refused.
bool IsPlainFrameFormat(const BITMAPINFOHEADER& format)
{
    int depth = format.biBitCount;
    return format.biSize >= sizeof(BITMAPINFOHEADER) && format.biCompression == BI_RGB &&
           format.biPlanes == 1 && format.biWidth > 0 && format.biHeight > 0 &&
           (depth == 1 || depth == 4 || depth == 8 || depth == 24) &&
           TBitmap::SizeFits(format.biWidth, format.biHeight, depth);
}

// Height must be positive, or the cast wraps to a huge size. Three 24-bit rows of 5 pixels take 3
// * 16 = 48 bytes.
std::size_t FrameBytes(const BITMAPINFOHEADER& format)
{
    return RowStride(format.biBitCount, format.biWidth) * std::size_t(format.biHeight);
}

std::size_t ColourCount(const BITMAPINFOHEADER& format)
{
    return format.biBitCount <= 8 ? std::size_t(1) << format.biBitCount : 0;
}

std::vector<std::uint8_t> FormatBlock(const BITMAPINFOHEADER& header, const std::vector<RGBQUAD>& colours)
{
    std::vector<std::uint8_t> block(sizeof header + colours.size() * sizeof(RGBQUAD));
    std::memcpy(block.data(), &header, sizeof header);
    if (!colours.empty())
        std::memcpy(block.data() + sizeof header, colours.data(), colours.size() * sizeof(RGBQUAD));
    return block;
}

BITMAPINFOHEADER StoredFrameFormat(const BITMAPINFOHEADER& format, const std::vector<RGBQUAD>& colours)
{
    BITMAPINFOHEADER stored = format;
    // A longer input header is cut to the plain one, and the colour table follows at this size.
    stored.biSize = sizeof stored;
    stored.biSizeImage = std::uint32_t(FrameBytes(format));
    stored.biClrUsed = std::uint32_t(colours.size());
    return stored;
}

namespace {

// Frames stored as they come: the format block keeps the colour table, the frame is the DIB rows.
class TUncompressedCodec final : public TCodec {
public:
    bool SetInputFormat(const BITMAPINFOHEADER& format, const std::vector<RGBQUAD>& colours) override
    {
        // An 8-bit format needs exactly 256 colours, a 24-bit one none; a refusal keeps the
        // earlier format.
        if (!IsPlainFrameFormat(format) || colours.size() != ColourCount(format))
            return false;
        format_ = StoredFrameFormat(format, colours);
        colours_ = colours;
        return true;
    }

    std::vector<std::uint8_t> OutputFormat() const override { return FormatBlock(format_, colours_); }
    std::uint32_t Handler() const override { return MakeFourcc('D', 'I', 'B', ' '); }

    bool Compress(const std::uint8_t* bits, TCodecFrame& frame) override
    {
        // Nothing is copied: the caller's bits must stay unchanged while the frame is in use.
        frame = {bits, format_.biSizeImage, true};
        return true;
    }

private:
    BITMAPINFOHEADER format_;
    std::vector<RGBQUAD> colours_;
};

} // namespace

std::unique_ptr<TCodec> MakeUncompressedCodec(const TCodecInfo&, const TCodecSettings&)
{
    return std::make_unique<TUncompressedCodec>();
}
