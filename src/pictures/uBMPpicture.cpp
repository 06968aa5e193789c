#include "pictures/uBMPpicture.h"

#include "pictures/BmpBitFields.h"
#include "pictures/PictureFile.h"

#include "platform/Exception.h"
#include "platform/files/Files.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t FileHeaderSize = 14;
constexpr std::size_t InfoHeaderSize = 40;
constexpr std::uint32_t CoreHeaderSize = 12;

enum Compression : std::uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };


struct BmpInfo {
    std::uint32_t headerSize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;   // negative: rows stored top row first
    unsigned bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    bool core = false;         // the old 12-byte layout: 16-bit sizes, 3-byte colour entries
};

// Where the colour table starts. Headers of the known sizes are honoured, so that the 108- and
// 124-byte headers of current editors and the old 12-byte one show their own colours; an odd size
// keeps the classic place right after 40 bytes.
std::int64_t ColorTableOffset(const BmpInfo& info)
{
    switch (info.headerSize) {
    case 12: case 40: case 52: case 56: case 64: case 108: case 124:
        return std::int64_t(FileHeaderSize) + info.headerSize;
    default:
        return std::int64_t(FileHeaderSize + InfoHeaderSize);
    }
}

BmpInfo ReadInfoHeader(TFile& file, const std::string& fileName)
{
    std::uint8_t raw[InfoHeaderSize] = {};
    BmpInfo info;
    if (!file.ReadExact(raw, 4))
        throw Exception("Can't read file info " + fileName);
    info.headerSize = LittleEndian32(raw);
    if (info.headerSize == CoreHeaderSize) {
        if (!file.ReadExact(raw + 4, CoreHeaderSize - 4))
            throw Exception("Can't read file info " + fileName);
        info.core = true;
        info.width = LittleEndian16(raw + 4);
        info.height = LittleEndian16(raw + 6);
        info.bitCount = LittleEndian16(raw + 10);
        return info;
    }
    if (!file.ReadExact(raw + 4, InfoHeaderSize - 4))
        throw Exception("Can't read file info " + fileName);
    info.width = std::int32_t(LittleEndian32(raw + 4));
    info.height = std::int32_t(LittleEndian32(raw + 8));
    info.bitCount = LittleEndian16(raw + 14);
    info.compression = LittleEndian32(raw + 16);
    info.colorsUsed = LittleEndian32(raw + 32);
    return info;
}

TPalette ReadColorTable(TFile& file, const BmpInfo& info, std::uint32_t pixelOffset, const std::string& fileName)
{
    std::uint32_t count = 1u << info.bitCount;
    std::size_t entrySize = 4;
    if (info.core) {
        // Old-style files often store only the colours they use, up to the pixel data.
        entrySize = 3;
        std::int64_t tableEnd = pixelOffset;
        std::int64_t start = ColorTableOffset(info);
        if (tableEnd > start)
            count = std::uint32_t(std::min<std::int64_t>(count, (tableEnd - start) / 3));
    } else if (info.colorsUsed != 0) {
        count = info.colorsUsed;
    }

    std::int64_t start = ColorTableOffset(info);
    std::int64_t bytes = std::int64_t(count) * std::int64_t(entrySize);
    if (start + bytes > file.Size())
        throw Exception("Reading color table FAILED" + fileName);
    std::vector<std::uint8_t> raw(std::size_t(bytes), 0);
    file.Seek(start);
    if (!file.ReadExact(raw.data(), raw.size()))
        throw Exception("Reading color table FAILED" + fileName);

    // The logical palette record counts its entries in 16 bits; more could never be addressed by
    // pixels of 8 bits or fewer anyway.
    TLogPalette record;
    record.palNumEntries = std::uint16_t(std::min<std::uint32_t>(count, 0xFFFF));
    record.palPalEntry.resize(record.palNumEntries);
    for (std::size_t i = 0; i < record.palPalEntry.size(); ++i) {
        const std::uint8_t* e = raw.data() + i * entrySize;
        record.palPalEntry[i] = TPaletteEntry{e[2], e[1], e[0], 0};
    }
    return CreatePalette(record);
}

// Maps the decoder's row count (0 = the row stored first) to a bitmap row.
struct RowOrder {
    int height;
    bool topDown;
    int BitmapRow(int stored) const { return topDown ? stored : height - 1 - stored; }
};

void ReadUncompressed(TFile& file, TBitmap& bitmap, const RowOrder& order, const std::string& fileName)
{
    std::size_t bytes = bitmap.BitsSize();
    std::int64_t available = file.Size() - file.Position();
    if (std::int64_t(bytes) > available || !file.ReadExact(bitmap.Bits(), bytes))
        throw Exception("Reading pixels FAILED" + fileName);
    const std::size_t stride = bitmap.Stride();
    if (order.topDown && stride != 0) {
        // Read as one block, then put the first stored row on top.
        for (int top = 0, bottom = bitmap.Height() - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(bitmap.ScanLine(top), bitmap.ScanLine(top) + stride, bitmap.ScanLine(bottom));
    }
}

bool IsPacked(unsigned bitCount) { return bitCount == 16 || bitCount == 32; }

// The masks of bit-field pixels follow the first 40 bytes of the information header, inside the
// larger headers and after the 40-byte one; the alpha mask comes fourth, in the headers of 56 bytes
// and more but for the 64-byte one of OS/2, whose fields past 40 bytes are of its own.
TBitFields ReadBitFields(TFile& file, const BmpInfo& info, const std::string& fileName)
{
    if (info.compression != BI_BITFIELDS)
        return UncompressedBitFields(info.bitCount);
    const bool withAlpha = info.headerSize >= 56 && info.headerSize != 64;
    std::uint8_t raw[16] = {};
    file.Seek(std::int64_t(FileHeaderSize + InfoHeaderSize));
    if (!file.ReadExact(raw, withAlpha ? 16 : 12))
        throw Exception("Can't read file info " + fileName);
    TBitFields fields{LittleEndian32(raw), LittleEndian32(raw + 4), LittleEndian32(raw + 8), LittleEndian32(raw + 12)};
    if (!BitFieldsValid(fields, info.bitCount))
        throw Exception("Unsupported bitmap" + fileName);
    return fields;
}

// Calls visit(stored row number, row bytes) for the rows in the order the file stores them, read
// many at a time, while visit answers true. Answers whether every row was visited.
template <typename Visit>
bool VisitStoredRows(TFile& file, std::size_t stride, int height, const std::string& fileName, Visit visit)
{
    constexpr std::size_t BlockBytes = std::size_t(1) << 20;
    const int rowsPerBlock = int(std::clamp<std::size_t>(BlockBytes / std::max<std::size_t>(stride, 1), 1, std::size_t(height)));
    std::vector<std::uint8_t> block(stride * std::size_t(rowsPerBlock));
    for (int first = 0; first < height; first += rowsPerBlock) {
        const int rows = std::min(rowsPerBlock, height - first);
        if (!file.ReadExact(block.data(), stride * std::size_t(rows)))
            throw Exception("Reading pixels FAILED" + fileName);
        for (int k = 0; k < rows; ++k)
            if (!visit(first + k, block.data() + stride * std::size_t(k)))
                return false;
    }
    return true;
}

// 16- and 32-bit rows, widened into the 24-bit bitmap. Alpha that is 0 in every pixel is taken for
// a channel the writing program left unused, as FFmpeg takes it, so such a picture shows its
// colours rather than nothing but black.
void ReadPacked(TFile& file, TBitmap& bitmap, const RowOrder& order, const TBitFields& fields, unsigned bitCount,
                const std::string& fileName)
{
    const TPackedPixels pixels(fields, bitCount);
    const int width = bitmap.Width();
    const std::size_t stride = RowStride(int(bitCount), width);
    if (width == 0 || bitmap.Height() == 0)
        return;
    const std::int64_t start = file.Position();
    const bool overBlack = pixels.HasAlpha() &&
        !VisitStoredRows(file, stride, bitmap.Height(), fileName,
                         [&](int, const std::uint8_t* row) { return !pixels.AnyAlpha(row, width); });
    file.Seek(start);
    VisitStoredRows(file, stride, bitmap.Height(), fileName, [&](int stored, const std::uint8_t* row) {
        pixels.ToBgr(row, width, bitmap.ScanLine(order.BitmapRow(stored)), overBlack);
        return true;
    });
}

// Run-length decoding into rows of the bitmap's stride. Pixels that would land right of a row's
// end or above the last row are dropped; data that stops early leaves the rest at 0.
class RleDecoder {
public:
    RleDecoder(TBitmap& bitmap, const RowOrder& order, bool fourBit)
        : bitmap_(bitmap), order_(order), fourBit_(fourBit),
          rowPixels_(std::int64_t(bitmap.Stride()) * (fourBit ? 2 : 1)) {}

    void Decode(const std::uint8_t* data, std::size_t size)
    {
        std::size_t i = 0;
        std::int64_t x = 0, y = 0;
        const std::int64_t height = bitmap_.Height();
        while (y < height && i + 2 <= size) {
            unsigned n = data[i], c = data[i + 1];
            i += 2;
            if (n > 0) {
                EncodedRun(x, y, n, c);
                x += n;
            } else if (c == 0) {
                x = 0;
                ++y;
            } else if (c == 1) {
                return;
            } else if (c == 2) {
                if (i + 2 > size)
                    return;
                x += data[i];
                y += data[i + 1];
                i += 2;
            } else {
                std::size_t valueBytes = fourBit_ ? (c + 1) / 2 : c;
                std::size_t take = std::min(valueBytes, size - i);
                AbsoluteRun(x, y, data + i, fourBit_ ? std::min<std::size_t>(c, take * 2) : take);
                x += c;
                i += valueBytes + (valueBytes & 1);
            }
        }
    }

private:
    std::uint8_t* Row(std::int64_t y) { return bitmap_.ScanLine(order_.BitmapRow(int(y))); }

    void EncodedRun(std::int64_t x, std::int64_t y, unsigned n, unsigned c)
    {
        std::int64_t end = std::min<std::int64_t>(x + n, rowPixels_);
        if (x >= end)
            return;
        std::uint8_t* row = Row(y);
        if (!fourBit_) {
            std::memset(row + x, int(c), std::size_t(end - x));
            return;
        }
        unsigned values[2] = {c >> 4, c & 15};
        for (std::int64_t p = x; p < end; ++p)
            PutNibble(row, p, values[(p - x) & 1]);
    }

    void AbsoluteRun(std::int64_t x, std::int64_t y, const std::uint8_t* values, std::size_t pixels)
    {
        std::int64_t end = std::min<std::int64_t>(x + std::int64_t(pixels), rowPixels_);
        if (x >= end)
            return;
        std::uint8_t* row = Row(y);
        if (!fourBit_) {
            std::memcpy(row + x, values, std::size_t(end - x));
            return;
        }
        for (std::int64_t p = x; p < end; ++p) {
            std::size_t k = std::size_t(p - x);
            std::uint8_t b = values[k / 2];
            PutNibble(row, p, (k & 1) ? (b & 15) : (b >> 4));
        }
    }

    static void PutNibble(std::uint8_t* row, std::int64_t x, unsigned value)
    {
        std::uint8_t& b = row[x / 2];
        b = (x & 1) ? std::uint8_t((b & 0xF0) | value) : std::uint8_t((b & 0x0F) | value << 4);
    }

    TBitmap& bitmap_;
    RowOrder order_;
    bool fourBit_;
    std::int64_t rowPixels_;
};

void ReadRunLength(TFile& file, TBitmap& bitmap, const RowOrder& order, bool fourBit)
{
    std::int64_t available = std::max<std::int64_t>(file.Size() - file.Position(), 0);
    std::vector<std::uint8_t> data(std::size_t(available), 0);
    data.resize(file.Read(data.data(), data.size()));
    RleDecoder(bitmap, order, fourBit).Decode(data.data(), data.size());
}

} // namespace

bool IsBmpFile(const std::string& fileName)
{
    TFile file = OpenPictureFile(fileName);
    std::uint8_t header[FileHeaderSize];
    return file.ReadExact(header, sizeof header) && header[0] == 'B' && header[1] == 'M';
}

void ReadBmp(const std::string& fileName, TBitmap& bitmap)
{
    TFile file = OpenPictureFile(fileName);
    std::uint8_t fileHeader[FileHeaderSize];
    if (!file.ReadExact(fileHeader, sizeof fileHeader))
        throw Exception("Can't read file header " + fileName);
    const std::uint32_t pixelOffset = LittleEndian32(fileHeader + 10);
    const BmpInfo info = ReadInfoHeader(file, fileName);

    TPixelFormat format;
    switch (info.bitCount) {
    case 1: format = pf1bit; break;
    case 4: format = pf4bit; break;
    case 8: format = pf8bit; break;
    case 16: case 24: case 32: format = pf24bit; break;
    default: throw Exception("Unsupported bitmap" + fileName);
    }

    const bool topDown = info.height < 0;
    const std::int64_t width = std::max<std::int64_t>(info.width, 0);
    const std::int64_t height = topDown ? -info.height : info.height;
    // Pixels are allocated only once the file is known to hold them.
    bitmap.SetSize(0, 0);
    bitmap.SetPixelFormat(format);
    bitmap.SetPalette({});
    bitmap.PaletteModified = false;
    if (info.bitCount <= 8) {
        bitmap.SetPalette(ReadColorTable(file, info, pixelOffset, fileName));
        bitmap.PaletteModified = true;
    }

    // Bit fields hold the pixels of 16 and 32 bits only, and run-length codes never do.
    const bool packed = IsPacked(info.bitCount);
    const bool supported = packed ? info.compression == BI_RGB || info.compression == BI_BITFIELDS
                                  : info.compression == BI_RGB || info.compression == BI_RLE8 || info.compression == BI_RLE4;
    if (!supported)
        throw Exception("Unsupported compression of Bitmap " + fileName);
    const bool uncompressed = info.compression == BI_RGB || info.compression == BI_BITFIELDS;
    const TBitFields fields = packed ? ReadBitFields(file, info, fileName) : TBitFields{};

    file.Seek(pixelOffset);
    const std::int64_t imageBytes = std::int64_t(RowStride(int(info.bitCount), int(width))) * height;
    const std::int64_t dataBytes = file.Size() - std::int64_t(pixelOffset);
    // Uncompressed rows must all be in the file; run-length codes may describe any size in a few
    // bytes, since what they leave out is 0, so only the bitmap's own limit bounds them.
    if (uncompressed && imageBytes > dataBytes)
        throw Exception("Reading pixels FAILED" + fileName);
    if (!TBitmap::SizeFits(width, height, BitsPerPixel(format)) || height > INT32_MAX)
        throw Exception("Picture too large " + fileName);

    const RowOrder order{int(height), topDown};
    if (packed) {
        // Every pixel is widened from the file.
        bitmap.SetSizeForOverwrite(int(width), int(height), format);
        ReadPacked(file, bitmap, order, fields, info.bitCount, fileName);
    } else if (info.compression == BI_RGB) {
        // Every byte comes from the file.
        bitmap.SetSizeForOverwrite(int(width), int(height), format);
        ReadUncompressed(file, bitmap, order, fileName);
    } else {
        bitmap.SetSize(int(width), int(height));
        ReadRunLength(file, bitmap, order, info.compression == BI_RLE4);
    }
}
