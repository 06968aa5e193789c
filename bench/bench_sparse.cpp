#include "BenchSupport.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace {

// Pictures whose run-length or LZW data is a few bytes for many pixels: what the data leaves out
// must cost no more than filling the bitmap. No common tool writes such files, so they are made
// here, beside the other inputs.
using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, unsigned v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void Put32(Bytes& b, std::uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// An 8-bit RLE8 BMP with a grey palette and the given codes.
Bytes Rle8Bmp(int width, int height, const Bytes& codes)
{
    const std::uint32_t offset = 14 + 40 + 1024;
    Bytes b{'B', 'M'};
    Put32(b, offset + std::uint32_t(codes.size()));
    Put32(b, 0);
    Put32(b, offset);
    for (std::uint32_t v : {40u, std::uint32_t(width), std::uint32_t(height)})
        Put32(b, v);
    Put16(b, 1);
    Put16(b, 8);
    for (std::uint32_t v : {1u, std::uint32_t(codes.size()), 0u, 0u, 0u, 0u})
        Put32(b, v);
    for (unsigned i = 0; i < 256; ++i)
        b.insert(b.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
    b.insert(b.end(), codes.begin(), codes.end());
    return b;
}

// A GIF whose LZW data is a clear code, index 1 and the end code: one pixel, the rest index 0.
Bytes ClearOneEndGif(int width, int height)
{
    Bytes b{'G', 'I', 'F', '8', '9', 'a'};
    Put16(b, unsigned(width));
    Put16(b, unsigned(height));
    b.insert(b.end(), {0x81, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255, 0x2C});
    for (unsigned v : {0u, 0u, unsigned(width), unsigned(height)})
        Put16(b, v);
    // Code size 2; codes 4, 1, 5 of three bits each.
    b.insert(b.end(), {0, 2, 2, 0x4C, 0x01, 0, 0x3B});
    return b;
}

// A three-plane PCX whose data ends after its first line, which the other rows repeat.
Bytes PcxCutAfterFirstLine(int width, int height)
{
    Bytes b{10, 5, 1, 8};
    for (unsigned v : {0u, 0u, unsigned(width - 1), unsigned(height - 1)})
        Put16(b, v);
    b.resize(65, 0);
    b.push_back(3);
    Put16(b, unsigned(width));
    b.resize(128, 0);
    for (std::uint8_t value : {200, 100, 50})
        for (int left = width; left > 0; left -= 63)
            b.insert(b.end(), {std::uint8_t(0xC0 | (left < 63 ? left : 63)), value});
    return b;
}

const char* Write(const char* name, const Bytes& bytes)
{
    std::ofstream(BenchInput(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return name;
}

const bool registered = [] {
    const Bytes endOfLines(2 * 1080, 0);
    return RegisterDecodePairs("sparse", {Write("rle8_end_of_bitmap_2000x1000.bmp", Rle8Bmp(2000, 1000, {0, 1})),
                                          Write("rle8_end_of_lines_1920x1080.bmp", Rle8Bmp(1920, 1080, endOfLines)),
                                          Write("clear_1_end_2000x1000.gif", ClearOneEndGif(2000, 1000)),
                                          Write("cut_after_first_line_4000x3000.pcx", PcxCutAfterFirstLine(4000, 3000))},
                               false);
}();

} // namespace
