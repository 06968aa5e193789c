#pragma once
#include "pictures/PictureFile.h"

#include <cstdint>

// Pictures with alpha are shown the way a frame starts: over black. Each colour level becomes
// level * alpha / 255, rounded to the nearest level (255 is odd, so there are no ties).
constexpr std::uint8_t OverBlack(unsigned level, unsigned alpha)
{
    return std::uint8_t((level * alpha + 127) / 255);
}

// count pixels of blue, green, red, alpha, composed over black into a 24-bit row.
inline void ComposeBgraRowOverBlack(const std::uint8_t* bgra, std::uint8_t* row, int count)
{
    StoreBgrRow(row, count, [bgra](int x) {
        const std::uint8_t* p = bgra + 4 * x;
        return BgrColor(OverBlack(p[2], p[3]), OverBlack(p[1], p[3]), OverBlack(p[0], p[3]));
    });
}
