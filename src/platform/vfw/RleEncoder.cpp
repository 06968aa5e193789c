#include "platform/vfw/RleEncoder.h"

#include <algorithm>

namespace {

constexpr int MaxCount = 255;
// A literal stretch shorter than this is cheaper as runs of one.
constexpr int MinLiteral = 3;

// The pixels of one row as one value each, so that both depths share the run finding.
void UnpackRow(const std::uint8_t* row, int width, int bitsPerPixel, std::vector<std::uint8_t>& pixels)
{
    pixels.resize(std::size_t(width));
    if (bitsPerPixel == 8) {
        std::copy_n(row, width, pixels.begin());
        return;
    }
    for (int x = 0; x < width; ++x)
        pixels[std::size_t(x)] = (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
}

int RunLength(const std::vector<std::uint8_t>& pixels, int from)
{
    int end = std::min<int>(int(pixels.size()), from + MaxCount);
    int to = from + 1;
    while (to < end && pixels[std::size_t(to)] == pixels[std::size_t(from)])
        ++to;
    return to - from;
}

bool LongRunAt(const std::vector<std::uint8_t>& pixels, int at)
{
    if (at + MinLiteral > int(pixels.size()))
        return false;
    for (int i = 1; i < MinLiteral; ++i)
        if (pixels[std::size_t(at + i)] != pixels[std::size_t(at)])
            return false;
    return true;
}

void PutRun(std::vector<std::uint8_t>& out, int count, std::uint8_t pixel, int bitsPerPixel)
{
    out.push_back(std::uint8_t(count));
    out.push_back(bitsPerPixel == 8 ? pixel : std::uint8_t(pixel << 4 | pixel));
}

// Absolute mode: escape, count, the pixels packed as the depth packs them, padded to 16 bits.
void PutLiteral(std::vector<std::uint8_t>& out, const std::uint8_t* pixels, int count, int bitsPerPixel)
{
    out.push_back(0);
    out.push_back(std::uint8_t(count));
    std::size_t start = out.size();
    if (bitsPerPixel == 8) {
        out.insert(out.end(), pixels, pixels + count);
    } else {
        for (int i = 0; i < count; i += 2)
            out.push_back(std::uint8_t(pixels[i] << 4 | (i + 1 < count ? pixels[i + 1] : 0)));
    }
    if ((out.size() - start) % 2)
        out.push_back(0);
}

void EncodeRow(const std::vector<std::uint8_t>& pixels, int bitsPerPixel, std::vector<std::uint8_t>& out)
{
    int width = int(pixels.size());
    int x = 0;
    while (x < width) {
        int run = RunLength(pixels, x);
        if (run >= 2) {
            PutRun(out, run, pixels[std::size_t(x)], bitsPerPixel);
            x += run;
            continue;
        }
        // Gather pixels until a run worth coding begins.
        int end = x + 1;
        while (end < width && end - x < MaxCount && !LongRunAt(pixels, end))
            ++end;
        int count = end - x;
        if (count >= MinLiteral) {
            PutLiteral(out, pixels.data() + x, count, bitsPerPixel);
        } else {
            for (int i = x; i < end; ++i)
                PutRun(out, 1, pixels[std::size_t(i)], bitsPerPixel);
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
    for (int y = 0; y < height; ++y) {
        if (y > 0) {
            out.push_back(0);  // end of line
            out.push_back(0);
        }
        UnpackRow(rows + std::size_t(y) * stride, width, bitsPerPixel, pixels);
        EncodeRow(pixels, bitsPerPixel, out);
    }
    out.push_back(0);  // end of bitmap
    out.push_back(1);
    if (out.size() == stride * std::size_t(height)) {
        // A move by nothing at the start changes the size and no pixel.
        static const std::uint8_t noMove[] = {0, 2, 0, 0};
        out.insert(out.begin(), std::begin(noMove), std::end(noMove));
    }
}
