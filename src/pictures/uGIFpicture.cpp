#include "pictures/uGIFpicture.h"

#include "pictures/PictureFile.h"

#include "platform/Exception.h"
#include "platform/files/Files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#ifndef FRAMOTIX_SUPPORT_EMAIL
#error "FRAMOTIX_SUPPORT_EMAIL is set by the build"
#endif

namespace {

constexpr std::size_t SignatureSize = 6;
constexpr std::size_t ScreenDescriptorSize = 7;
constexpr std::size_t ImageDescriptorSize = 9;
enum BlockIntroducer : std::uint8_t { ExtensionIntroducer = 0x21, ImageIntroducer = 0x2C, Trailer = 0x3B };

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

GifPalette BuildGifPalette(const GifColorInfo& color, unsigned depth)
{
    GifPalette palette{};
    for (unsigned i = 0; i < 1u << depth; ++i)
        palette[i] = BgrColor(128, 128, 128);
    for (unsigned i = 0; i < 1u << color.bits; ++i)
        palette[i] = BgrColor(color.table[3 * i], color.table[3 * i + 1], color.table[3 * i + 2]);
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

constexpr unsigned CopyBytes = 16;   // a short string is moved in one piece of this size

// The string table: what each code stands for, and how wide the codes are. Each entry keeps its
// length, so a string is written back to front straight where it belongs, without a stack. A
// length of 0 marks a code with no string: the clear and end codes, and entries made from such a
// code or from one not yet assigned, which only damaged files hold.
//
// An entry's string is the previous code's output and the pixel after it, so where that output lies
// in one piece in the packed buffer, the entry also keeps its place there, and the one-pixel
// strings keep theirs in a row of their own: the string is then copied rather than walked, which
// is what makes short strings cheap.
class GifCodeTable {
public:
    struct Entry {
        const std::uint8_t* place;   // nullptr: not in one piece anywhere
        std::uint16_t prefix;
        std::uint16_t length;
        std::uint8_t suffix;
        std::uint8_t first;   // the string's first pixel
    };

    // The entries, and the one-pixel strings that the roots point into, kept by the caller: the
    // table itself is a handful of counters that the decoding loop keeps at hand.
    struct Storage {
        std::array<Entry, TableSize> entries;
        std::array<std::uint8_t, 512 + CopyBytes> roots{};
    };

    // What one code puts out: the string of the entry walked, and when the code is the one about
    // to be made, that string's first pixel once more.
    struct Output {
        unsigned walked;
        const Entry* entry;
        unsigned length;
        bool repeat;
        std::uint8_t first;
    };

    GifCodeTable(Storage& storage, unsigned codeSize, unsigned pixelMask)
        : entries_(storage.entries.data()), codeSize_(codeSize), clear_(1u << codeSize), pixelMask_(pixelMask)
    {
        for (unsigned c = 0; c < clear_; ++c) {
            storage.roots[c] = std::uint8_t(c & pixelMask);
            entries_[c] = {&storage.roots[c], 0, 1, storage.roots[c], storage.roots[c]};
        }
        entries_[Clear()] = entries_[End()] = {nullptr, 0, 0, 0, 0};
        Reset();
    }

    unsigned Clear() const { return clear_; }
    unsigned End() const { return clear_ + 1; }
    unsigned CodeWidth() const { return width_; }

    // Only the roots are left; the next code is a first code.
    void Reset()
    {
        width_ = codeSize_ + 1;
        limit_ = 2 * clear_;
        next_ = clear_ + 2;
        full_ = false;
    }

    // A first code has no previous string to make an entry with: it stands for itself, whatever
    // its value, and the pixel it gives is returned.
    unsigned TakeFirst(unsigned code)
    {
        previous_ = code;
        previousStart_ = previousEnd_ = nullptr;
        return code & pixelMask_;
    }

    // A code not yet in the table repeats the previous string and its first pixel.
    Output StringOf(unsigned code) const
    {
        const bool known = code < next_;
        const unsigned walked = known ? code : previous_;
        if (!HasString(walked))
            throw Exception(CorruptedError);
        const Entry& entry = entries_[walked];
        return {walked, &entry, entry.length + (known ? 0u : 1u), !known, entry.first};
    }

    // Makes the entry of the previous string and the first pixel of code's output, which lies in
    // one piece at place unless that is nullptr; code becomes the previous code. True when the
    // codes have grown one bit wider.
    bool Add(unsigned code, const Output& output, const std::uint8_t* place)
    {
        if (!full_) {
            const bool made = HasString(previous_);
            const Entry& before = entries_[previous_];
            entries_[next_] = {made && place && previousEnd_ == place ? previousStart_ : nullptr, std::uint16_t(previous_),
                               std::uint16_t(made ? before.length + 1 : 0), output.first, std::uint8_t(made ? before.first : 0)};
        }
        previousStart_ = place;
        previousEnd_ = place ? place + output.length : nullptr;
        previous_ = code;
        if (++next_ < limit_)
            return false;
        if (width_ >= MaxCodeWidth) {
            full_ = true;   // no entries until the next clear code; next still counts on
            return false;
        }
        ++width_;
        limit_ *= 2;
        return true;
    }

    // Writes the string of code so that it ends just before end.
    void WriteString(std::uint8_t* end, unsigned code) const
    {
        for (unsigned n = entries_[code].length; n > 0; --n) {
            const Entry& e = entries_[code];
            *--end = e.suffix;
            code = e.prefix;
        }
    }

private:
    bool HasString(unsigned code) const { return code < next_ && entries_[code].length != 0; }

    Entry* entries_;
    unsigned codeSize_, clear_, pixelMask_;
    unsigned width_ = 0, limit_ = 0, next_ = 0;
    bool full_ = false;
    unsigned previous_ = 0;
    // Where the previous code's output lies in the packed buffer; none when it went pixel by pixel.
    const std::uint8_t* previousStart_ = nullptr;
    const std::uint8_t* previousEnd_ = nullptr;
};

// Where the decoded pixels go in the packed buffer, which keeps rows bottom-up like a
// device-independent bitmap, in the order of the rows, or of the four interlace passes.
class GifRowWriter {
public:
    // Strings that leave the row or share bytes with their source go through spill, which holds
    // the longest string.
    GifRowWriter(std::uint8_t* pixels, const GifImageInfo& image, bool interlaced, std::uint8_t* spill)
        : spill_(spill), pixels_(pixels), stride_(RowStride(int(image.depth), image.width)), width_(image.width),
          height_(image.height), depth_(image.depth), interlaced_(interlaced)
    {
        SeekRow();
    }

    bool Done() const { return y_ >= height_; }

    void PutGifPixel(unsigned v)
    {
        if (y_ >= height_)
            return;
        switch (depth_) {
        case 1:
            if (x_ % 8 == 0)
                row_[x_ / 8] = std::uint8_t(v << 7);
            else
                row_[x_ / 8] |= std::uint8_t(v << (7 - x_ % 8));
            break;
        case 4:
            if (x_ % 2 == 0)
                row_[x_ / 2] = std::uint8_t(v << 4);
            else
                row_[x_ / 2] |= std::uint8_t(v);
            break;
        default:
            row_[x_] = std::uint8_t(v);
            break;
        }
        if (++x_ == width_)
            NextRow();
    }

    // Puts out a code's string; returns where it lies in one piece in the buffer, or nullptr.
    const std::uint8_t* PutString(const GifCodeTable& table, const GifCodeTable::Output& output)
    {
        const GifCodeTable::Entry& string = *output.entry;
        if (depth_ != 8 || unsigned(x_) + output.length > unsigned(width_)) {
            if (output.repeat)
                spill_[output.length - 1] = output.first;
            table.WriteString(spill_ + string.length, output.walked);
            for (unsigned i = 0; i < output.length; ++i)
                PutGifPixel(spill_[i]);
            return nullptr;
        }
        std::uint8_t* out = row_ + x_;
        // The bytes a 16-byte move puts past the string are pixels of this row still to come.
        if (string.place && string.length <= CopyBytes && unsigned(x_) + CopyBytes <= unsigned(width_))
            std::memmove(out, string.place, CopyBytes);
        else if (string.place)
            std::memcpy(out, string.place, string.length);
        else
            table.WriteString(out + string.length, output.walked);
        if (output.repeat)
            out[output.length - 1] = output.first;
        x_ += int(output.length);
        if (x_ == width_)
            NextRow();
        return out;
    }

    // An image that ends early keeps the buffer's zeros where it has no pixels, also where the
    // last string copy ran ahead.
    void ClearRunAhead()
    {
        if (y_ < height_ && depth_ == 8)
            std::fill(row_ + x_, row_ + std::min(x_ + int(CopyBytes), width_), 0);
    }

private:
    void SeekRow() { row_ = y_ < height_ ? pixels_ + std::size_t(height_ - 1 - y_) * stride_ : nullptr; }

    void NextRow()
    {
        x_ = 0;
        if (interlaced_)
            NextInterlacedRow();
        else
            ++y_;
        SeekRow();
    }

    // Rows of an interlaced image come in four passes: every 8th row from 0, every 8th from 4,
    // every 4th from 2, every 2nd from 1. Past the last row of the last pass the row stays at or
    // beyond the height.
    void NextInterlacedRow()
    {
        static constexpr int step[4] = {8, 8, 4, 2};
        static constexpr int start[4] = {0, 4, 2, 1};
        y_ += step[pass_];
        while (y_ >= height_ && pass_ < 3)
            y_ = start[++pass_];
    }

    std::uint8_t* spill_;
    std::uint8_t* pixels_;
    std::size_t stride_;
    int width_, height_;
    unsigned depth_;
    bool interlaced_;
    int x_ = 0, y_ = 0, pass_ = 0;
    std::uint8_t* row_ = nullptr;   // row y while y is below the height
};

// A clear code always starts the table afresh and the end code always ends the image; the code
// after a clear code, like the very first one, stands for itself.
void DecodeGifImage(GifFileReader& reader, const GifColorInfo& color, const GifImageInfo& image, std::uint8_t* packed)
{
    std::uint8_t codeSize = 0;
    if (!reader.ReadByte(codeSize))
        throw Exception(ReadError);
    if (codeSize < 2 || codeSize > 9)
        throw Exception("Bad GIF code size ");

    GifCodeTable::Storage strings;
    GifCodeTable table(strings, codeSize, (1u << color.bits) - 1);
    GifCodeReader codes(reader);
    std::array<std::uint8_t, TableSize> spill;
    GifRowWriter rows(packed, image, color.interlaced, spill.data());
    auto startAfresh = [&] {
        table.Reset();
        codes.SetWidth(table.CodeWidth());
    };
    startAfresh();
    unsigned code = 0;
    while (!rows.Done()) {
        code = codes.ReadGifCode();
        if (code == table.Clear()) {
            startAfresh();
            continue;
        }
        if (code == table.End() || code == EndOfData)
            break;
        // The first code of the data or after a clear code stands for itself; the codes after it
        // stand for strings, up to the next clear code.
        rows.PutGifPixel(table.TakeFirst(code));
        while (!rows.Done()) {
            code = codes.ReadGifCode();
            if (code == table.Clear() || code == table.End() || code == EndOfData)
                break;
            const GifCodeTable::Output output = table.StringOf(code);
            if (table.Add(code, output, rows.PutString(table, output)))
                codes.SetWidth(table.CodeWidth());
        }
        if (code != table.Clear())
            break;
        startAfresh();
    }
    if (code == EndOfData)
        throw Exception("Read GIF error");
    rows.ClearRunAhead();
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
        // One loop per depth: the depth is not asked again for every pixel.
        switch (image.depth) {
        case 1: StoreBgrRow(target, image.width, [&](int x) { return palette[(source[x / 8] >> (7 - x % 8)) & 1]; }); break;
        case 4: StoreBgrRow(target, image.width, [&](int x) { return palette[x % 2 ? source[x / 2] & 15 : source[x / 2] >> 4]; }); break;
        default: StoreBgrRow(target, image.width, [&](int x) { return palette[source[x]]; }); break;
        }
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

    // LZW data may stand for any size in a few bytes (what it leaves out is index 0), so only the
    // program's own limit bounds the picture.
    if (!TBitmap::SizeFits(image.width, image.height, 24))
        throw Exception("Picture too large " + fileName);

    // The bytes beyond the rows leave room for a string copy's 16-byte read at the end.
    std::vector<std::uint8_t> packed(RowStride(int(image.depth), image.width) * std::size_t(image.height) + CopyBytes, 0);
    // An image without columns has no place for a pixel to go: it is empty whatever its data.
    if (image.width > 0)
        DecodeGifImage(reader, color, image, packed.data());
    ConvertToBitmap(packed.data(), image, palette, bitmap);
}
