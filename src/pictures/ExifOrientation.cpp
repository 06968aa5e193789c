/*
 * Finds the orientation in an EXIF block by walking its first image directory. ExifOrientation
 * checks the signature and byte order, then reads through TiffFields, whose offsets count from the
 * TIFF header and not from the block's start. TiffFields reads without checking, so each read must
 * be covered by an earlier size test or Holds call.
 */
#include "pictures/ExifOrientation.h"

#include <cstring>

namespace {

constexpr std::uint8_t ExifSignature[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t OrientationTag = 0x0112;
constexpr std::uint16_t ShortType = 3;
constexpr std::size_t TiffHeaderSize = 8;
constexpr std::size_t EntrySize = 12;

// The TIFF part of the block, in the byte order its header names.
class TiffFields {
public:
    TiffFields(const std::uint8_t* tiff, std::size_t size, bool bigEndian) : tiff_(tiff), size_(size), bigEndian_(bigEndian) {}

    // Subtracting from size_ instead of adding to offset cannot overflow, even for a huge offset
    // from the file. With size 20, offset 18 and count 12, 12 exceeds the 2 bytes left, so it
    // fails.
    bool Holds(std::size_t offset, std::size_t count) const { return offset <= size_ && count <= size_ - offset; }

    std::uint16_t Field16(std::size_t offset) const
    {
        const std::uint8_t* p = tiff_ + offset;
        return bigEndian_ ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
    }

    std::uint32_t Field32(std::size_t offset) const
    {
        // The more significant half comes first only in big-endian data: little-endian 08 00 00 00
        // gives high 0, low 8, hence 8.
        const std::uint32_t high = Field16(offset + (bigEndian_ ? 0 : 2));
        const std::uint32_t low = Field16(offset + (bigEndian_ ? 2 : 0));
        return high << 16 | low;
    }

private:
    const std::uint8_t* tiff_;
    std::size_t size_;
    bool bigEndian_;
};

} // namespace

std::optional<int> ExifOrientation(const std::uint8_t* block, std::size_t size)
{
    constexpr int AsStored = 1;
    if (size < sizeof ExifSignature || std::memcmp(block, ExifSignature, sizeof ExifSignature) != 0)
        return std::nullopt;
    // Guarantees the 8 bytes that the byte order comparisons and Field32(4) read below.
    if (size < sizeof ExifSignature + TiffHeaderSize)
        return AsStored;
    const std::uint8_t* tiff = block + sizeof ExifSignature;
    const std::size_t tiffSize = size - sizeof ExifSignature;
    const bool littleEndian = std::memcmp(tiff, "II\x2A\x00", 4) == 0;
    const bool bigEndian = std::memcmp(tiff, "MM\x00\x2A", 4) == 0;
    if (!littleEndian && !bigEndian)
        return AsStored;

    const TiffFields fields(tiff, tiffSize, bigEndian);
    const std::size_t directory = fields.Field32(4);
    if (!fields.Holds(directory, 2))
        return AsStored;
    const std::size_t entries = fields.Field16(directory);
    // A directory cut short by the end of the block still gives the entries that are whole.
    for (std::size_t i = 0; i < entries; ++i) {
        // Entries follow the 2-byte count: for a directory at 8 they start at 10, 22, 34.
        const std::size_t entry = directory + 2 + i * EntrySize;
        if (!fields.Holds(entry, EntrySize))
            break;
        if (fields.Field16(entry) != OrientationTag)
            continue;
        // The first entry with the tag decides; a wrong type or a zero count ends the search.
        if (fields.Field16(entry + 2) != ShortType || fields.Field32(entry + 4) < 1)
            return AsStored;
        // A single SHORT sits at the start of the entry's value field, whatever the byte order.
        const int value = fields.Field16(entry + 8);
        return value >= 1 && value <= 8 ? value : AsStored;
    }
    return AsStored;
}
