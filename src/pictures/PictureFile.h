#pragma once
#include "platform/files/Files.h"

#include <cstdint>
#include <string>

// What the readers share: opening the picture file, and the little-endian fields of their headers.

// Opens the picture for reading; throws Exception "Can't open file " + name when it cannot.
TFile OpenPictureFile(const std::string& fileName);

inline std::uint16_t LittleEndian16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
inline std::uint32_t LittleEndian32(const std::uint8_t* p)
{
    return std::uint32_t(p[0] | p[1] << 8 | p[2] << 16) | std::uint32_t(p[3]) << 24;
}
