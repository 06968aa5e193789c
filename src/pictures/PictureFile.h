#pragma once
#include "platform/files/Files.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

// What the readers share: opening the picture file, and the little-endian fields of their headers.

// Opens the picture for reading; throws Exception "Can't open file " + name when it cannot. While
// a TPictureFileHold of that name lasts on the calling thread, the held file is handed out instead.
TFile OpenPictureFile(const std::string& fileName);

// Keeps a picture open while it is loaded, so that the detections and the reader, which each ask
// OpenPictureFile for it, read one file, opened once: a picture renamed over in between is read
// whole from the one file, and a small picture is not opened again and again. One at a time on a
// thread.
class TPictureFileHold {
public:
    explicit TPictureFileHold(const std::string& fileName);
    ~TPictureFileHold();
    TPictureFileHold(const TPictureFileHold&) = delete;
    TPictureFileHold& operator=(const TPictureFileHold&) = delete;

private:
    friend TFile OpenPictureFile(const std::string& fileName);
    std::string fileName_;
    TFile file_;
};

inline std::uint16_t LittleEndian16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
inline std::uint32_t LittleEndian32(const std::uint8_t* p)
{
    return std::uint32_t(p[0] | p[1] << 8 | p[2] << 16) | std::uint32_t(p[3]) << 24;
}

static_assert(std::endian::native == std::endian::little, "colours are stored as their bytes");

// A colour as a 24-bit row stores it: blue, green, red in the low three bytes.
inline std::uint32_t BgrColor(unsigned red, unsigned green, unsigned blue)
{
    return std::uint32_t(blue | green << 8 | red << 16);
}

// Stores count pixels of colorAt(x) (a BgrColor) into a 24-bit row, four bytes at a time: the
// fourth byte is overwritten by the next pixel, so only the last pixel, whose fourth byte may
// belong to another row, is stored byte by byte.
template <typename ColorAt>
void StoreBgrRow(std::uint8_t* row, int count, ColorAt colorAt)
{
    if (count <= 0)
        return;
    const int last = count - 1;
    for (int x = 0; x < last; ++x) {
        const std::uint32_t c = colorAt(x);
        std::memcpy(row + 3 * x, &c, 4);
    }
    const std::uint32_t c = colorAt(last);
    row[3 * last] = std::uint8_t(c);
    row[3 * last + 1] = std::uint8_t(c >> 8);
    row[3 * last + 2] = std::uint8_t(c >> 16);
}
