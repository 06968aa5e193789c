#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

// The orientation value (tag 0x0112 of the first image directory) of an EXIF block: the body of a
// JPEG APP1 marker, starting with "Exif\0\0" and a TIFF header of either byte order. Nothing for
// a block that is not EXIF (APP1 carries XMP too); 1, "as stored", for an EXIF block that holds no
// such tag, holds it in another type than SHORT, or gives a value outside 1 to 8. Reads nothing
// outside the size bytes it is given.
std::optional<int> ExifOrientation(const std::uint8_t* block, std::size_t size);
