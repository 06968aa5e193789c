/*
 * Checks ExifOrientation against a table of small EXIF blocks built in memory. ExifBlock writes a
 * well-formed block in either byte order, and Cut, PointedAt or a patched byte then damages it.
 * The expected results fall into three groups: the stored value when it is a readable SHORT from 1
 * to 8, 1 when the signature is there but no usable value is, and no value at all when the
 * signature itself is missing or incomplete.
 */
#include "pictures/ExifOrientation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One directory entry, in the byte order of the block.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t value;  // the value field's four bytes as one number; a SHORT is its first two
    // Chooses how the value is written: as two bytes followed by two zero bytes, or as one
    // four-byte number.
    bool shortValue = true;
};

// An EXIF block: the signature, a TIFF header of that byte order pointing to a first directory at
// directoryOffset (from the TIFF header), which holds the entries.
Bytes ExifBlock(bool bigEndian, const std::vector<Entry>& entries, std::uint32_t directoryOffset = 8)
{
    Bytes b = {'E', 'x', 'i', 'f', 0, 0};
    auto put16 = [&](std::uint32_t v) {
        if (bigEndian)
            b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        else
            b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    };
    // Built on put16 so that both halves and their order follow the byte order: 40 becomes 00 00
    // 00 28 in hex for big-endian and 28 00 00 00 for little-endian.
    auto put32 = [&](std::uint32_t v) {
        if (bigEndian) {
            put16(v >> 16);
            put16(v & 0xFFFF);
        } else {
            put16(v & 0xFFFF);
            put16(v >> 16);
        }
    };
    b.insert(b.end(), bigEndian ? std::initializer_list<std::uint8_t>{'M', 'M', 0, 42} : std::initializer_list<std::uint8_t>{'I', 'I', 42, 0});
    put32(directoryOffset);
    // Offsets count from the TIFF header, six bytes into the block. With offset 8 the block
    // already has 14 bytes and nothing is added; with 40 it grows to 46. An offset below 8 would
    // leave the directory at 8, out of step with the header.
    while (b.size() < 6 + directoryOffset)
        b.push_back(0);
    put16(std::uint32_t(entries.size()));
    for (const Entry& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        if (e.shortValue) {
            // A SHORT sits in the first two bytes of the field in both byte orders. Written with
            // put32, a big-endian 6 would land in the last two.
            put16(e.value);
            put16(0);
        } else {
            put32(e.value);
        }
    }
    // The offset of the next directory; zero means there is none.
    put32(0);
    return b;
}

constexpr std::uint16_t Orientation = 0x0112, Short = 3, Long = 4, Ascii = 2;
// A neighbour with another tag and type, which the reader has to step over to reach an orientation
// entry behind it.
const Entry maker = {0x010F, Ascii, 4, 0x41424300, false};

struct ExifCase {
    const char* what;
    Bytes block;
    std::optional<int> orientation;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's description instead of
// its bytes.
void PrintTo(const ExifCase& c, std::ostream* os) { *os << c.what; }

Bytes Cut(Bytes b, std::size_t size)
{
    b.resize(size);
    return b;
}

// A little-endian block whose header points its first directory elsewhere.
Bytes PointedAt(Bytes b, std::uint32_t directoryOffset)
{
    // Overwrites the header's offset field, bytes 10 to 13, low byte first: 4000 is written as A0
    // 0F 00 00 in hex. The block must already hold these 14 bytes.
    for (int i = 0; i < 4; ++i)
        b[6 + 4 + std::size_t(i)] = std::uint8_t(directoryOffset >> (8 * i));
    return b;
}

Bytes Signature() { return {'E', 'x', 'i', 'f', 0, 0}; }

// Sizes are spelled out as 6 for the signature, 8 for the header, 2 for the entry count and 12 per
// entry. Thus 6 + 8 + 2 + 12 + 11 leaves the second entry one byte short, while 28 bytes hold one
// whole entry without the next-directory offset. The offset 0xFFFFFFFE is chosen because adding
// the two count bytes wraps to 0 in 32 bits. The bytes F4 01 claim 500 entries where one exists,
// and that one must still be found.
const ExifCase exifCases[] = {
    {"little-endian", ExifBlock(false, {maker, {Orientation, Short, 1, 6}}), 6},
    {"big-endian", ExifBlock(true, {maker, {Orientation, Short, 1, 8}}), 8},
    {"first entry", ExifBlock(true, {{Orientation, Short, 1, 3}, maker}), 3},
    {"directory further on", ExifBlock(false, {{Orientation, Short, 1, 5}}, 40), 5},
    {"each value 1", ExifBlock(false, {{Orientation, Short, 1, 1}}), 1},
    {"each value 2", ExifBlock(true, {{Orientation, Short, 1, 2}}), 2},
    {"each value 4", ExifBlock(false, {{Orientation, Short, 1, 4}}), 4},
    {"each value 7", ExifBlock(true, {{Orientation, Short, 1, 7}}), 7},
    {"no orientation tag", ExifBlock(false, {maker}), 1},
    {"empty directory", ExifBlock(true, {}), 1},
    {"value 0", ExifBlock(false, {{Orientation, Short, 1, 0}}), 1},
    {"value 9", ExifBlock(false, {{Orientation, Short, 1, 9}}), 1},
    {"0x0600, which read in the other byte order would be 6", ExifBlock(true, {{Orientation, Short, 1, 0x0600}}), 1},
    {"LONG, not SHORT", ExifBlock(false, {{Orientation, Long, 1, 6, false}}), 1},
    {"no values", ExifBlock(false, {{Orientation, Short, 0, 6}}), 1},
    {"directory beyond the block", PointedAt(ExifBlock(false, {{Orientation, Short, 1, 6}}), 4000), 1},
    {"directory offset near 4 GiB", PointedAt(ExifBlock(false, {{Orientation, Short, 1, 6}}), 0xFFFFFFFE), 1},
    {"directory's count the block's last two bytes", PointedAt(Cut(ExifBlock(false, {{Orientation, Short, 1, 6}}), 6 + 8 + 2), 8), 1},
    {"entry cut off by the block's end", Cut(ExifBlock(false, {maker, {Orientation, Short, 1, 6}}), 6 + 8 + 2 + 12 + 11), 1},
    {"entry whole, the rest cut off", Cut(ExifBlock(false, {{Orientation, Short, 1, 6}}), 6 + 8 + 2 + 12), 6},
    {"entry count larger than the block", [] { Bytes b = ExifBlock(false, {{Orientation, Short, 1, 6}}); b[6 + 8] = 0xF4; b[6 + 8 + 1] = 0x01; return b; }(), 6},
    {"header cut short", Cut(ExifBlock(false, {{Orientation, Short, 1, 6}}), 6 + 7), 1},
    {"signature alone", Signature(), 1},
    {"bad byte order mark", [] { Bytes b = ExifBlock(false, {{Orientation, Short, 1, 6}}); b[6] = 'M'; return b; }(), 1},
    {"bad TIFF magic number", [] { Bytes b = ExifBlock(true, {{Orientation, Short, 1, 6}}); b[9] = 43; return b; }(), 1},
    {"XMP, not EXIF", {'h', 't', 't', 'p', ':', '/', '/', 'n', 's'}, std::nullopt},
    {"signature cut short", {'E', 'x', 'i', 'f', 0}, std::nullopt},
    {"nothing", {}, std::nullopt},
};

class ExifOrientationOf : public testing::TestWithParam<ExifCase> {};

// Each block is read from a copy of exactly its size, so that a read past its end shows under the
// address sanitizer.
TEST_P(ExifOrientationOf, Block)
{
    const Bytes& block = GetParam().block;
    // Cut shrinks a vector without giving up its capacity, so an overrun there could stay inside
    // the allocation. For the empty block, new still yields a non-null pointer.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[block.size()]);
    std::copy(block.begin(), block.end(), exact.get());
    EXPECT_EQ(ExifOrientation(exact.get(), block.size()), GetParam().orientation);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExifOrientationOf, testing::ValuesIn(exifCases));

} // namespace
