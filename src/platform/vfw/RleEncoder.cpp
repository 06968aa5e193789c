#include "platform/vfw/RleEncoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr int MaxCount = 255;
// A literal stretch shorter than this is cheaper as runs of one.
constexpr int MinLiteral = 3;

// The pixels of one row as one value each, so that both depths share the run finding.
const std::uint8_t* UnpackRow(const std::uint8_t* row, int width, int bitsPerPixel, std::vector<std::uint8_t>& pixels)
{
    if (bitsPerPixel == 8)
        return row;
    pixels.resize(std::size_t(width) + 1);
    std::uint8_t* out = pixels.data();
    for (int x = 0; x < width; x += 2, ++row) {
        out[x] = *row >> 4;
        out[x + 1] = *row & 0x0F;
    }
    return pixels.data();
}

// Equal pixels from `from` on, at most MaxCount: eight at a time while the row allows.
int RunLength(const std::uint8_t* pixels, int width, int from)
{
    const int end = std::min(width, from + MaxCount);
    const std::uint64_t repeated = 0x0101010101010101ull * pixels[from];
    int to = from + 1;
    for (; to + 8 <= end; to += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, pixels + to, 8);
        if (std::uint64_t differ = chunk ^ repeated)
            return to + std::countr_zero(differ) / 8 - from;  // little-endian: lowest byte first
    }
    while (to < end && pixels[to] == pixels[from])
        ++to;
    return to - from;
}

bool LongRunAt(const std::uint8_t* pixels, int width, int at)
{
    return at + MinLiteral <= width && pixels[at + 1] == pixels[at] && pixels[at + 2] == pixels[at];
}

// Codes pixels into out from `at` on; the caller has made room for two bytes a pixel.
class TRowWriter {
public:
    TRowWriter(std::uint8_t* at, int bitsPerPixel) : at_(at), bitsPerPixel_(bitsPerPixel) {}
    std::uint8_t* End() const { return at_; }

    void EndOfLine()
    {
        *at_++ = 0;
        *at_++ = 0;
    }

    void Run(int count, std::uint8_t pixel)
    {
        *at_++ = std::uint8_t(count);
        *at_++ = bitsPerPixel_ == 8 ? pixel : std::uint8_t(pixel << 4 | pixel);
    }

    // Absolute mode: escape, count, the pixels packed as the depth packs them, padded to 16 bits.
    void Literal(const std::uint8_t* pixels, int count)
    {
        *at_++ = 0;
        *at_++ = std::uint8_t(count);
        std::size_t bytes;
        if (bitsPerPixel_ == 8) {
            std::memcpy(at_, pixels, std::size_t(count));
            bytes = std::size_t(count);
        } else {
            bytes = std::size_t(count + 1) / 2;
            for (std::size_t i = 0; i < bytes; ++i)
                at_[i] = std::uint8_t(pixels[2 * i] << 4 | (int(2 * i + 1) < count ? pixels[2 * i + 1] : 0));
        }
        at_ += bytes;
        if (bytes % 2)
            *at_++ = 0;
    }

private:
    std::uint8_t* at_;
    int bitsPerPixel_;
};

void EncodeRow(const std::uint8_t* pixels, int width, TRowWriter& out)
{
    int x = 0;
    while (x < width) {
        int run = RunLength(pixels, width, x);
        if (run >= 2) {
            out.Run(run, pixels[x]);
            x += run;
            continue;
        }
        // Gather pixels until a run worth coding begins.
        int end = x + 1;
        while (end < width && end - x < MaxCount && !LongRunAt(pixels, width, end))
            ++end;
        int count = end - x;
        if (count >= MinLiteral) {
            out.Literal(pixels + x, count);
        } else {
            for (int i = x; i < end; ++i)
                out.Run(1, pixels[i]);
        }
        x = end;
    }
}

} // namespace

void EncodeRle(const std::uint8_t* rows, int width, int height, std::size_t stride, int bitsPerPixel,
               std::vector<std::uint8_t>& out)
{
    out.clear();
    std::vector<std::uint8_t> pixels;
    // A row never takes more than two bytes a pixel (runs of one), plus its end-of-line code; the
    // room is made a row at a time, so a well-compressed frame never fills a worst-case buffer.
    const std::size_t rowRoom = 2 * std::size_t(width) + 2;
    std::size_t used = 0;
    for (int y = 0; y < height; ++y) {
        if (out.size() < used + rowRoom)
            out.resize(used + rowRoom);
        TRowWriter writer(out.data() + used, bitsPerPixel);
        if (y > 0)
            writer.EndOfLine();
        EncodeRow(UnpackRow(rows + std::size_t(y) * stride, width, bitsPerPixel, pixels), width, writer);
        used = std::size_t(writer.End() - out.data());
    }
    out.resize(used);
    out.push_back(0);  // end of bitmap
    out.push_back(1);
    if (out.size() == stride * std::size_t(height)) {
        // A move by nothing at the start changes the size and no pixel.
        static const std::uint8_t noMove[] = {0, 2, 0, 0};
        out.insert(out.begin(), std::begin(noMove), std::end(noMove));
    }
}

std::size_t RleFrameBound(int width, int height, int bitsPerPixel)
{
    const std::size_t w = std::size_t(std::max(width, 0));
    const std::size_t row = (bitsPerPixel == 8 ? (4 * w + 2) / 3 : (6 * w + 4) / 5) + 2;
    // Each row with its end-of-line code, the end-of-bitmap code, and the move by nothing that
    // keeps a frame off the uncompressed size.
    return std::size_t(std::max(height, 0)) * (row + 2) + 2 + 4;
}
