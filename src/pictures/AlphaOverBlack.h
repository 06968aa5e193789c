#pragma once
#include <cstdint>

// A frame starts black, so whatever a picture leaves transparent shows black: each colour level is
// weighted by its pixel's alpha (255 opaque) and rounded to the nearest level.
inline std::uint8_t OverBlack(unsigned level, unsigned alpha)
{
    return std::uint8_t((level * alpha + 127) / 255);
}
