#include "pictures/WebpPicture.h"

#include "pictures/AlphaOverBlack.h"
#include "pictures/PictureFile.h"
#include "platform/Exception.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t RiffHeaderSize = 12;
const char* const ReadError = "Can't read file ";

bool IsWebpSignature(const std::uint8_t* bytes)
{
    return std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0;
}

// The file as far as its RIFF header says it goes: libwebp decodes from memory and looks at
// nothing past that. A file cut short stays short here, and libwebp refuses it.
std::vector<std::uint8_t> ReadRiff(const std::string& fileName)
{
    TFile file = OpenPictureFile(fileName);
    std::uint8_t header[RiffHeaderSize];
    if (!file.ReadExact(header, sizeof header) || !IsWebpSignature(header))
        throw Exception(ReadError + fileName);
    const std::uint64_t declared = std::uint64_t(LittleEndian32(header + 4)) + 8;
    std::vector<std::uint8_t> bytes(std::min(declared, std::uint64_t(std::max<std::int64_t>(file.Size(), 0))));
    file.Seek(0);
    if (!file.ReadExact(bytes.data(), bytes.size()))
        throw Exception(ReadError + fileName);
    return bytes;
}

// What is decoded, and where it goes: the picture itself, or an animation's first frame at its
// place on the canvas.
struct WebpFrame {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    int canvasWidth = 0, canvasHeight = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool hasAlpha = false;

    bool FillsCanvas() const { return x == 0 && y == 0 && width == canvasWidth && height == canvasHeight; }
};

// The first frame of an animation. Its bytes stay where they are, in the file's bytes.
WebpFrame FirstFrame(const std::vector<std::uint8_t>& bytes, const std::string& fileName)
{
    const WebPData data{bytes.data(), bytes.size()};
    const std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demuxer(WebPDemux(&data), WebPDemuxDelete);
    WebPIterator frame{};
    if (!demuxer || !WebPDemuxGetFrame(demuxer.get(), 1, &frame))
        throw Exception(ReadError + fileName);
    const WebpFrame first{frame.fragment.bytes, frame.fragment.size,
                          int(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH)), int(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT)),
                          frame.x_offset, frame.y_offset, frame.width, frame.height, frame.has_alpha != 0};
    const bool complete = frame.complete != 0;
    WebPDemuxReleaseIterator(&frame);
    if (!complete)
        throw Exception(ReadError + fileName);
    return first;
}

struct Size {
    int width, height;
};

// The smallest size of the picture's shape that is nowhere below need: the dimension that needs
// the larger share of its length decides, the other is rounded up. A need that reaches the
// picture's own size in either dimension, or none at all, asks for the picture whole.
Size ScaledSize(int width, int height, TPictureSizeNeed need)
{
    const std::int64_t needWidth = std::max(need.Width, 0), needHeight = std::max(need.Height, 0);
    if ((needWidth == 0 && needHeight == 0) || needWidth >= width || needHeight >= height)
        return {width, height};
    if (needWidth * height >= needHeight * width)
        return {int(needWidth), int((needWidth * height + width - 1) / width)};
    return {int((needHeight * width + height - 1) / height), int(needHeight)};
}

// Decodes the frame at width x height into its place in the bitmap. Without alpha libwebp writes
// straight into the bitmap's rows, turned upside down since the bitmap keeps its bottom row
// first; with alpha it writes blue, green, red and alpha, composed over black into the rows.
bool DecodeFrame(const WebpFrame& frame, Size size, TBitmap& bitmap)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return false;
    if (size.width != frame.width || size.height != frame.height) {
        config.options.use_scaling = 1;
        config.options.scaled_width = size.width;
        config.options.scaled_height = size.height;
    }
    config.output.is_external_memory = 1;
    WebPRGBABuffer& out = config.output.u.RGBA;
    std::vector<std::uint8_t> stage;
    const std::size_t stageStride = std::size_t(size.width) * 4;
    if (frame.hasAlpha) {
        config.output.colorspace = MODE_BGRA;
        stage.resize(stageStride * std::size_t(size.height));
        out.rgba = stage.data();
        out.stride = int(stageStride);
        out.size = stage.size();
    } else {
        config.output.colorspace = MODE_BGR;
        config.options.flip = 1;
        out.rgba = bitmap.ScanLine(frame.y + size.height - 1) + 3 * std::size_t(frame.x);
        out.stride = int(bitmap.Stride());
        out.size = bitmap.Stride() * std::size_t(size.height - 1) + 3 * std::size_t(size.width);
    }
    if (WebPDecode(frame.bytes, frame.size, &config) != VP8_STATUS_OK)
        return false;
    if (frame.hasAlpha)
        for (int row = 0; row < size.height; ++row)
            ComposeBgraRowOverBlack(stage.data() + std::size_t(row) * stageStride, bitmap.ScanLine(frame.y + row) + 3 * std::size_t(frame.x), size.width);
    return true;
}

} // namespace

bool IsWebpFile(const std::string& fileName)
{
    TFile file = OpenPictureFile(fileName);
    std::uint8_t header[RiffHeaderSize];
    return file.ReadExact(header, sizeof header) && IsWebpSignature(header);
}

void ReadWebp(const std::string& fileName, TBitmap& bitmap, TPictureSizeNeed need)
{
    const std::vector<std::uint8_t> bytes = ReadRiff(fileName);
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
        throw Exception(ReadError + fileName);
    // The size is the picture's, or an animation's canvas.
    if (!TBitmap::SizeFits(features.width, features.height, 24))
        throw Exception("Picture too large " + fileName);
    const WebpFrame frame = features.has_animation
        ? FirstFrame(bytes, fileName)
        : WebpFrame{bytes.data(), bytes.size(), features.width, features.height, 0, 0, features.width, features.height, features.has_alpha != 0};

    bitmap.SetPalette({});
    bitmap.PaletteModified = false;
    Size size{frame.width, frame.height};
    if (frame.FillsCanvas()) {
        size = ScaledSize(frame.width, frame.height, need);
        bitmap.SetSizeForOverwrite(size.width, size.height, pf24bit);
    } else {
        // The canvas starts clear, which over black is black.
        bitmap.SetSizeForOverwrite(frame.canvasWidth, frame.canvasHeight, pf24bit);
        std::fill(bitmap.Bits(), bitmap.Bits() + bitmap.BitsSize(), 0);
    }
    if (!DecodeFrame(frame, size, bitmap))
        throw Exception(ReadError + fileName);
}
