#include "pictures/uGIFpicture.h"

#include "pictures/PictureFile.h"

#include "platform/Exception.h"
#include "platform/files/Files.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#ifndef FRAMOTIX_SUPPORT_EMAIL
#error "FRAMOTIX_SUPPORT_EMAIL is set by the build"
#endif

namespace {

constexpr std::size_t SignatureSize = 6;
constexpr std::size_t ScreenDescriptorSize = 7;
constexpr std::size_t ImageDescriptorSize = 9;
constexpr std::uint8_t ExtensionIntroducer = 0x21;
constexpr std::uint8_t ImageIntroducer = 0x2C;
constexpr std::uint8_t Trailer = 0x3B;

constexpr unsigned MaxCodeWidth = 12;
constexpr unsigned TableSize = 1u << MaxCodeWidth;
constexpr unsigned EndOfData = 65535;  // no code of 12 bits or fewer takes this value

const char* const ReadError = "GIF read error ";
const char* const CorruptedError = "Bad GIF file - It's courrupted";

bool IsGifSignature(const std::uint8_t* bytes)
{
    return std::memcmp(bytes, "GIF87a", SignatureSize) == 0 || std::memcmp(bytes, "GIF89a", SignatureSize) == 0;
}

// The file, read strictly forwards through a buffer of its own: the header comes a few bytes at a
// time and the image data one sub-block of at most 255 bytes at a time, far too small for a system
// call each.
class GifFileReader {
public:
    explicit GifFileReader(const std::string& fileName) : file_(fileName, OpenMode::ReadExisting), buffer_(BufferSize) {}

    bool ReadByte(std::uint8_t& byte)
    {
        if (begin_ == end_ && !Fill())
            return false;
        byte = buffer_[begin_++];
        return true;
    }

    // Exactly count bytes, or false.
    bool Read(std::uint8_t* out, std::size_t count)
    {
        while (count > 0) {
            if (begin_ == end_ && !Fill())
                return false;
            std::size_t n = std::min(count, end_ - begin_);
            std::memcpy(out, buffer_.data() + begin_, n);
            begin_ += n;
            out += n;
            count -= n;
        }
        return true;
    }

    // Moves forwards without reading; a position past the end makes the next read fail.
    void Skip(std::size_t count)
    {
        std::size_t buffered = end_ - begin_;
        if (count <= buffered) {
            begin_ += count;
            return;
        }
        file_.Seek(file_.Position() + std::int64_t(count - buffered));
        begin_ = end_ = 0;
    }

    // Bytes between the reading position and the end of the file.
    std::int64_t Remaining() const
    {
        return std::max<std::int64_t>(file_.Size() - file_.Position(), 0) + std::int64_t(end_ - begin_);
    }

private:
    static constexpr std::size_t BufferSize = 64 * 1024;

    bool Fill()
    {
        begin_ = 0;
        end_ = file_.Read(buffer_.data(), buffer_.size());
        return end_ > 0;
    }

    TFile file_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0, end_ = 0;
};

struct GifColorInfo {
    bool interlaced = false;
    unsigned bits = 1;                            // colour bits of the table in force, 1 to 8
    std::array<std::uint8_t, 3 * 256> table{};    // red, green, blue triples
};

struct GifImageInfo {
    int width = 0, height = 0;
    unsigned depth = 1;   // bits per pixel of the packed buffer: 1, 4 or 8
};

void ReadColorTable(GifFileReader& reader, GifColorInfo& color)
{
    if (!reader.Read(color.table.data(), 3u << color.bits))
        throw Exception(ReadError);
}

void SkipExtension(GifFileReader& reader)
{
    std::uint8_t label = 0, length = 0;
    if (!reader.ReadByte(label))
        throw Exception(ReadError);
    do {
        if (!reader.ReadByte(length))
            throw Exception(ReadError);
        reader.Skip(length);
    } while (length != 0);
}

unsigned PackingDepth(unsigned bits)
{
    return bits == 1 ? 1 : bits <= 4 ? 4 : 8;
}

// Everything up to the first image's minimum code size byte. Extensions are skipped unread: one
// image is shown, so transparency, delays and the logical screen have no part in it.
void ReadGifHeader(GifFileReader& reader, GifColorInfo& color, GifImageInfo& image)
{
    std::uint8_t signature[SignatureSize];
    if (!reader.Read(signature, sizeof signature))
        throw Exception(ReadError);
    if (!IsGifSignature(signature))
        throw Exception("Bad GIF signature");

    std::uint8_t screen[ScreenDescriptorSize];
    if (!reader.Read(screen, sizeof screen))
        throw Exception("GIF read error");
    color.bits = (screen[4] & 7u) + 1;
    if (screen[4] & 0x80) {
        ReadColorTable(reader, color);
    } else {
        std::memset(color.table.data(), 0, 3u << color.bits);
        std::memset(color.table.data() + 3, 255, 3);
    }

    for (;;) {
        std::uint8_t introducer = 0;
        if (!reader.ReadByte(introducer))
            throw Exception(ReadError);
        if (introducer == ExtensionIntroducer) {
            SkipExtension(reader);
        } else if (introducer == ImageIntroducer) {
            std::uint8_t descriptor[ImageDescriptorSize];
            if (!reader.Read(descriptor, sizeof descriptor))
                throw Exception(ReadError);
            image.width = LittleEndian16(descriptor + 4);
            image.height = LittleEndian16(descriptor + 6);
            color.interlaced = (descriptor[8] & 0x40) != 0;
            if (descriptor[8] & 0x80) {
                color.bits = (descriptor[8] & 7u) + 1;
                ReadColorTable(reader, color);
            }
            break;
        } else if (introducer == Trailer) {
            throw Exception("Intenal error: Please send me this GIF to email " FRAMOTIX_SUPPORT_EMAIL);
        } else {
            throw Exception("Bad GIF header ");
        }
    }
    image.depth = PackingDepth(color.bits);
}

// Colour of each index as blue, green, red in the low three bytes, ready to be stored in a
// 24-bit row. Indices the table does not reach show grey.
using GifPalette = std::array<std::uint32_t, 256>;
static_assert(std::endian::native == std::endian::little, "palette colours are stored as their bytes");

GifPalette BuildGifPalette(const GifColorInfo& color, unsigned depth)
{
    GifPalette palette{};
    auto bgr = [](unsigned red, unsigned green, unsigned blue) { return std::uint32_t(blue | green << 8 | red << 16); };
    for (unsigned i = 0; i < 1u << depth; ++i)
        palette[i] = bgr(128, 128, 128);
    for (unsigned i = 0; i < 1u << color.bits; ++i)
        palette[i] = bgr(color.table[3 * i], color.table[3 * i + 1], color.table[3 * i + 2]);
    return palette;
}

// LZW codes, least significant bit first, from the concatenated data sub-blocks. Whole sub-blocks
// are gathered ahead into one run of bytes, so that a code is one unaligned load, a shift and a
// mask. A sub-block cut short by the end of the file adds nothing: the data ends before it.
class GifCodeReader {
public:
    explicit GifCodeReader(GifFileReader& reader) : reader_(reader) {}

    void SetWidth(unsigned width)
    {
        width_ = width;
        mask_ = (1u << width) - 1;
    }

    // The next code, or EndOfData.
    unsigned ReadGifCode()
    {
        if (bitPosition_ + width_ > bitCount_) {
            Gather();
            if (bitPosition_ + width_ > bitCount_)
                return EndOfData;
        }
        const std::uint8_t* p = data_.data() + (bitPosition_ >> 3);
        std::uint32_t v = std::uint32_t(p[0] | p[1] << 8 | p[2] << 16) >> (bitPosition_ & 7);
        bitPosition_ += width_;
        return v & mask_;
    }

private:
    static constexpr std::size_t Capacity = 16 * 1024;

    void Gather()
    {
        std::size_t keep = bitPosition_ >> 3;
        std::size_t bytes = bitCount_ >> 3;
        std::memmove(data_.data(), data_.data() + keep, bytes - keep);
        bitPosition_ &= 7;
        bytes -= keep;
        // A zero length is skipped like any other: the data goes on with the byte after it.
        while (!ended_ && bytes + 255 <= Capacity) {
            std::uint8_t length = 0;
            if (!reader_.ReadByte(length) || !reader_.Read(data_.data() + bytes, length)) {
                ended_ = true;
                break;
            }
            bytes += length;
        }
        bitCount_ = bytes << 3;
    }

    GifFileReader& reader_;
    std::size_t bitPosition_ = 0, bitCount_ = 0;
    unsigned width_ = 0, mask_ = 0;
    bool ended_ = false;
    std::array<std::uint8_t, Capacity + 3> data_{};  // 3 bytes beyond: a code load may touch them
};

// Where the next decoded pixel goes in the packed buffer, which keeps rows bottom-up like a
// device-independent bitmap.
struct GifPixelWriter {
    std::uint8_t* pixels = nullptr;
    std::size_t stride = 0;
    int width = 0, height = 0;
    unsigned depth = 8;
    bool interlaced = false;
    int x = 0, y = 0, pass = 0;
    std::uint8_t* row = nullptr;   // row y while y is below the height

    void SeekRow() { row = y < height ? pixels + std::size_t(height - 1 - y) * stride : nullptr; }
};

// Rows of an interlaced image come in four passes: every 8th row from 0, every 8th from 4, every
// 4th from 2, every 2nd from 1. Past the last row of the last pass the row stays at or beyond the
// height.
void NextInterlacedRow(int& row, int& pass, int height)
{
    static constexpr int step[4] = {8, 8, 4, 2};
    static constexpr int start[4] = {0, 4, 2, 1};
    row += step[pass];
    while (row >= height && pass < 3)
        row = start[++pass];
}

void NextRow(GifPixelWriter& w)
{
    w.x = 0;
    if (w.interlaced)
        NextInterlacedRow(w.y, w.pass, w.height);
    else
        ++w.y;
    w.SeekRow();
}

void PutGifPixel(GifPixelWriter& w, unsigned v)
{
    if (w.y >= w.height)
        return;
    switch (w.depth) {
    case 1:
        if (w.x % 8 == 0)
            w.row[w.x / 8] = std::uint8_t(v << 7);
        else
            w.row[w.x / 8] |= std::uint8_t(v << (7 - w.x % 8));
        break;
    case 4:
        if (w.x % 2 == 0)
            w.row[w.x / 2] = std::uint8_t(v << 4);
        else
            w.row[w.x / 2] |= std::uint8_t(v);
        break;
    default:
        w.row[w.x] = std::uint8_t(v);
        break;
    }
    if (++w.x == w.width)
        NextRow(w);
}

// The string table. Each entry keeps its length, so a string is written back to front straight
// where it belongs, without a stack. A length of 0 marks a code with no string: the clear and end
// codes, and entries made from such a code or from one not yet assigned, which only damaged files
// hold.
//
// An entry's string is the previous code's output and the pixel after it, so where that output lies
// in one piece in the packed buffer, the entry also keeps its place there, and the one-pixel
// strings keep theirs in a row of their own: the string is then copied rather than walked, which
// is what makes short strings cheap.
constexpr unsigned CopyBytes = 16;

struct GifStringTable {
    struct Entry {
        const std::uint8_t* place;   // nullptr: not in one piece anywhere
        std::uint16_t prefix;
        std::uint16_t length;
        std::uint8_t suffix;
        std::uint8_t first;   // the string's first pixel
    };
    std::array<Entry, TableSize> entries;

    // Writes the string of code so that it ends just before end.
    void WriteString(std::uint8_t* end, unsigned code) const
    {
        for (unsigned n = entries[code].length; n > 0; --n) {
            const Entry& e = entries[code];
            *--end = e.suffix;
            code = e.prefix;
        }
    }
};

void DecodeGifImage(GifFileReader& reader, const GifColorInfo& color, const GifImageInfo& image, std::uint8_t* packed)
{
    std::uint8_t codeSize = 0;
    if (!reader.ReadByte(codeSize))
        throw Exception(ReadError);
    if (codeSize < 2 || codeSize > 9)
        throw Exception("Bad GIF code size ");

    const unsigned clear = 1u << codeSize, end = clear + 1, first = clear + 2;
    const unsigned pixelMask = (1u << color.bits) - 1;
    unsigned next = first, limit = 2 * clear, width = codeSize + 1u;
    unsigned previous = 0, firstPixel = 0;
    bool full = false;

    GifStringTable table;
    std::array<std::uint8_t, 512 + CopyBytes> roots{};
    for (unsigned c = 0; c < clear; ++c) {
        roots[c] = std::uint8_t(c & pixelMask);
        table.entries[c] = {&roots[c], 0, 1, roots[c], roots[c]};
    }
    table.entries[clear] = table.entries[end] = {nullptr, 0, 0, 0, 0};

    GifCodeReader codes(reader);
    codes.SetWidth(width);
    GifPixelWriter w{.pixels = packed, .stride = RowStride(int(image.depth), image.width), .width = image.width,
                     .height = image.height, .depth = image.depth, .interlaced = color.interlaced};
    w.SeekRow();
    std::array<std::uint8_t, TableSize> spill;   // strings that leave the row or share bytes
    // Where the previous code's output starts and ends in the packed buffer; none when it went
    // pixel by pixel.
    const std::uint8_t* lastStart = nullptr;
    const std::uint8_t* lastEnd = nullptr;

    auto hasString = [&](unsigned code) { return code < next && table.entries[code].length != 0; };

    unsigned code = 0;
    while (w.y < w.height) {
        code = codes.ReadGifCode();
        if (code == end || code == EndOfData)
            break;
        if (code == clear) {
            width = codeSize + 1;
            limit = 2 * clear;
            next = first;
            codes.SetWidth(width);
            // The code after a clear code stands for itself, whatever its value.
            code = codes.ReadGifCode();
            if (code == EndOfData)
                break;
            previous = code;
            firstPixel = code & pixelMask;
            PutGifPixel(w, firstPixel);
            lastEnd = nullptr;
            full = false;
            continue;
        }

        // A code not yet in the table repeats the previous string and its first pixel.
        const bool known = code < next;
        const unsigned walked = known ? code : previous;
        if (!hasString(walked))
            throw Exception(CorruptedError);
        const GifStringTable::Entry& string = table.entries[walked];
        const unsigned length = string.length + (known ? 0 : 1);
        firstPixel = string.first;

        std::uint8_t* place = nullptr;   // of this output, when it lies in one piece
        if (w.depth == 8 && unsigned(w.x) + length <= unsigned(w.width)) {
            std::uint8_t* out = w.row + w.x;
            place = out;
            // The bytes a 16-byte move puts past the string are pixels of this row still to come.
            if (string.place && string.length <= CopyBytes && unsigned(w.x) + CopyBytes <= unsigned(w.width))
                std::memmove(out, string.place, CopyBytes);
            else if (string.place)
                std::memcpy(out, string.place, string.length);
            else
                table.WriteString(out + string.length, walked);
            if (!known)
                out[length - 1] = std::uint8_t(firstPixel);
            w.x += int(length);
            if (w.x == w.width)
                NextRow(w);
        } else {
            if (!known)
                spill[length - 1] = std::uint8_t(firstPixel);
            table.WriteString(spill.data() + string.length, walked);
            for (unsigned i = 0; i < length; ++i)
                PutGifPixel(w, spill[i]);
        }

        if (!full) {
            const bool made = hasString(previous);
            table.entries[next] = {made && place && lastEnd == place ? lastStart : nullptr, std::uint16_t(previous),
                                   std::uint16_t(made ? table.entries[previous].length + 1 : 0), std::uint8_t(firstPixel),
                                   std::uint8_t(made ? table.entries[previous].first : 0)};
        }
        lastStart = place;
        lastEnd = place ? place + length : nullptr;
        if (++next >= limit) {
            if (width >= MaxCodeWidth) {
                full = true;
            } else {
                ++width;
                limit *= 2;
                codes.SetWidth(width);
            }
        }
        previous = code;
    }
    if (code == EndOfData)
        throw Exception("Read GIF error");
    // An image that ends early keeps the buffer's zeros where it has no pixels, also where the
    // last string copy ran ahead.
    if (w.y < w.height && w.depth == 8)
        std::fill(w.row + w.x, w.row + std::min(w.x + int(CopyBytes), w.width), 0);
}

// The most pixels that LZW data of this many bytes can stand for. A code of w bits adds fewer than
// 2^w pixels, so no data holds more than 4096 pixels in every 12 bits.
bool DataCanFill(std::int64_t pixels, std::int64_t dataBytes)
{
    return pixels <= dataBytes * 8 / 12 * std::int64_t(TableSize) + std::int64_t(TableSize);
}

void ConvertToBitmap(const std::uint8_t* packed, const GifImageInfo& image, const GifPalette& palette, TBitmap& bitmap)
{
    bitmap.SetSize(0, 0);
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(image.width, image.height);
    const std::size_t stride = RowStride(int(image.depth), image.width);
    for (int y = 0; y < image.height && image.width > 0; ++y) {
        const std::uint8_t* source = packed + std::size_t(image.height - 1 - y) * stride;
        std::uint8_t* target = bitmap.ScanLine(y);
        const int last = image.width - 1;
        auto index = [&](int x) -> unsigned {
            switch (image.depth) {
            case 1: return (source[x / 8] >> (7 - x % 8)) & 1;
            case 4: return x % 2 ? source[x / 2] & 15 : source[x / 2] >> 4;
            default: return source[x];
            }
        };
        // Four bytes at a time; the fourth is overwritten by the next pixel, so the last pixel of
        // the row, whose fourth byte may belong to the row above, is stored byte by byte.
        for (int x = 0; x < last; ++x)
            std::memcpy(target + 3 * x, &palette[index(x)], 4);
        std::uint32_t c = palette[index(last)];
        target[3 * last] = std::uint8_t(c);
        target[3 * last + 1] = std::uint8_t(c >> 8);
        target[3 * last + 2] = std::uint8_t(c >> 16);
    }
}

} // namespace

bool IsGifFile(const std::string& fileName)
{
    TFile file = OpenPictureFile(fileName);
    std::uint8_t signature[SignatureSize];
    return file.ReadExact(signature, sizeof signature) && IsGifSignature(signature);
}

void ReadGif(const std::string& fileName, TBitmap& bitmap)
{
    GifFileReader reader(fileName);
    GifColorInfo color;
    GifImageInfo image;
    ReadGifHeader(reader, color, image);
    const GifPalette palette = BuildGifPalette(color, image.depth);

    // Nothing is allocated for a picture that the rest of the file could not fill, or that is
    // beyond what the program holds.
    const std::int64_t pixels = std::int64_t(image.width) * image.height;
    if (!DataCanFill(pixels, reader.Remaining()))
        throw Exception("Read GIF error");
    if (!TBitmap::SizeFits(image.width, image.height, 24))
        throw Exception("Picture too large " + fileName);

    // The bytes beyond the rows leave room for a string copy's 16-byte read at the end.
    std::vector<std::uint8_t> packed(RowStride(int(image.depth), image.width) * std::size_t(image.height) + CopyBytes, 0);
    // An image without columns has no place for a pixel to go: it is empty whatever its data.
    if (image.width > 0)
        DecodeGifImage(reader, color, image, packed.data());
    ConvertToBitmap(packed.data(), image, palette, bitmap);
}
