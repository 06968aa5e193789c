#include "pictures/uTGApicture.h"

#include "pictures/AlphaOverBlack.h"
#include "pictures/PictureFile.h"

#include "platform/Exception.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t HeaderSize = 18;
constexpr std::size_t PaletteSize = 256;
constexpr unsigned TopDownBit = 0x20;


TgaHeader ParseHeader(const std::uint8_t* raw)
{
    TgaHeader header;
    header.idLength = raw[0];
    header.colorMapType = raw[1];
    header.imageType = raw[2];
    header.firstColorMapIndex = LittleEndian16(raw + 3);
    header.colorMapLength = LittleEndian16(raw + 5);
    header.colorMapEntrySize = raw[7];
    header.width = LittleEndian16(raw + 12);
    header.height = LittleEndian16(raw + 14);
    header.pixelDepth = raw[16];
    header.descriptor = raw[17];
    return header;
}

bool IsColorMapped(const TgaHeader& header) { return header.imageType == 1 || header.imageType == 9; }
bool IsGrey(const TgaHeader& header) { return header.imageType == 3 || header.imageType == 11; }
bool IsRunLength(const TgaHeader& header) { return header.imageType >= 9; }
std::size_t BytesPerPixel(const TgaHeader& header) { return header.pixelDepth / 8; }

void CheckHeader(const TgaHeader& header, const std::string& fileName)
{
    switch (header.imageType) {
    case 1: case 9:
        if (header.pixelDepth != 8)
            throw Exception("Bad TGA header " + fileName);
        if (header.colorMapEntrySize != 24)
            throw Exception("Bad TGA pallette " + fileName);
        return;
    case 2: case 10:
        if (header.pixelDepth != 16 && header.pixelDepth != 24 && header.pixelDepth != 32)
            throw Exception("Bad TGA header(32 bit pictures doesn't supported) " + fileName);
        return;
    case 3: case 11:
        if (header.pixelDepth != 8)
            throw Exception("Bad TGA header " + fileName);
        return;
    default:
        throw Exception("Bad TGA header " + fileName);
    }
}

// No encoder at hand wrote run-length coded 16-bit pictures when this reader was made, so they are
// refused rather than decoded untried.
void RefuseUntestedRunLength(const TgaHeader& header)
{
    if (IsRunLength(header) && header.pixelDepth == 16)
        throw Exception("This isn't tested YET, please send me this picture. I can't create 16 bits TGA");
}

// The colour map is skipped whenever it is present, even where the image type makes no use of it.
std::int64_t PixelDataOffset(const TgaHeader& header)
{
    std::int64_t offset = std::int64_t(HeaderSize) + header.idLength;
    if (header.colorMapType != 0) {
        const unsigned entryBits = header.colorMapEntrySize == 15 ? 16 : header.colorMapEntrySize;
        offset += std::int64_t(header.colorMapLength) * entryBits / 8;
    }
    return offset;
}

// The fewest bytes of pixel data that a file read without error can have. Uncompressed rows must be
// there whole. A packet stands for at most 128 pixels and every packet but the last must be there
// whole (the next packet header would be missing otherwise); the last needs only its header. A file
// with less fails anyway, so it fails before the picture is allocated.
std::int64_t FewestPixelDataBytes(const TgaHeader& header)
{
    const std::int64_t pixels = std::int64_t(header.width) * header.height;
    const std::int64_t bytesPerPixel = std::int64_t(BytesPerPixel(header));
    if (!IsRunLength(header))
        return pixels * bytesPerPixel;
    if (pixels == 0)
        return 0;
    return ((pixels + 127) / 128 - 1) * (1 + bytesPerPixel) + 1;
}

// Rows in the order the file stores them, as addresses in the bottom-up pixel buffer.
class StoredRows {
public:
    StoredRows(std::uint8_t* pixels, const TBitmap& bitmap, bool topDown)
        : pixels_(pixels), stride_(bitmap.Stride()), height_(bitmap.Height()), topDown_(topDown) {}

    int Count() const { return height_; }
    std::uint8_t* Row(int stored) const
    {
        const int bufferRow = topDown_ ? height_ - 1 - stored : stored;
        return pixels_ + std::size_t(bufferRow) * stride_;
    }

private:
    std::uint8_t* pixels_;
    std::size_t stride_;
    int height_;
    bool topDown_;
};

// A 32-bit pixel, blue, green, red and alpha, as the frame shows it: over black. Every common
// decoder takes the fourth byte for alpha whatever number of attribute bits the descriptor gives,
// 0 included, and so does this reader.
void BgraOverBlack(const std::uint8_t* bgra, std::uint8_t* bgr)
{
    for (int i = 0; i < 3; ++i)
        bgr[i] = OverBlack(bgra[i], bgra[3]);
}

void ReadUncompressed(TFile& file, const StoredRows& rows, std::size_t width, std::size_t bytesPerPixel)
{
    // 32-bit rows are wider in the file than in the picture, so they are read beside it.
    std::vector<std::uint8_t> bgra(bytesPerPixel == 4 ? width * 4 : 0);
    for (int stored = 0; stored < rows.Count(); ++stored) {
        std::uint8_t* row = rows.Row(stored);
        if (!file.ReadExact(bgra.empty() ? row : bgra.data(), width * bytesPerPixel))
            throw Exception("Read TGA error ");
        if (bytesPerPixel == 2)
            ConvertRgb555(row, row, width);
        for (std::size_t x = 0; x < bgra.size() / 4; ++x)
            BgraOverBlack(bgra.data() + 4 * x, row + 3 * x);
    }
}

// Packets are stored pixel after pixel across row ends; whatever a packet holds beyond the last
// row is dropped. Value bytes missing at the end of the file leave their pixels at 0.
class RunLengthDecoder {
public:
    RunLengthDecoder(const StoredRows& rows, std::size_t width, std::size_t valueBytes)
        : rows_(rows), width_(width), valueBytes_(valueBytes), bytesPerPixel_(valueBytes == 1 ? 1 : 3),
          row_(rows.Row(0)) {}

    void Decode(const std::uint8_t* data, const std::uint8_t* end)
    {
        while (stored_ < rows_.Count()) {
            if (data == end)
                throw Exception("Read TGA error ");
            const unsigned packet = *data++;
            if (packet >= 128) {
                std::uint8_t value[3] = {};
                data = ReadValue(data, end, value);
                Repeat(value, packet - 127);
            } else {
                data = Copy(data, end, packet + 1);
            }
        }
    }

private:
    // The next pixel value as the picture stores it; bytes missing at the end count as 0.
    const std::uint8_t* ReadValue(const std::uint8_t* data, const std::uint8_t* end, std::uint8_t* pixel) const
    {
        std::uint8_t value[4] = {};
        const std::size_t present = std::min(valueBytes_, std::size_t(end - data));
        std::memcpy(value, data, present);
        if (valueBytes_ == 4)
            BgraOverBlack(value, pixel);
        else
            std::memcpy(pixel, value, bytesPerPixel_);
        return data + present;
    }

    // Advances by count pixels within the current row, moving to the next row when it is full.
    void Advance(std::size_t count)
    {
        x_ += count;
        if (x_ == width_) {
            x_ = 0;
            if (++stored_ < rows_.Count())
                row_ = rows_.Row(stored_);
        }
    }

    void Repeat(const std::uint8_t* value, std::size_t count)
    {
        while (count != 0 && stored_ < rows_.Count()) {
            const std::size_t piece = std::min(count, width_ - x_);
            std::uint8_t* out = row_ + x_ * bytesPerPixel_;
            if (bytesPerPixel_ == 1) {
                std::memset(out, value[0], piece);
            } else {
                for (std::size_t i = 0; i < piece; ++i, out += 3) {
                    out[0] = value[0];
                    out[1] = value[1];
                    out[2] = value[2];
                }
            }
            count -= piece;
            Advance(piece);
        }
    }

    const std::uint8_t* Copy(const std::uint8_t* data, const std::uint8_t* end, std::size_t count)
    {
        while (count != 0 && stored_ < rows_.Count()) {
            const std::size_t piece = std::min(count, width_ - x_);
            std::uint8_t* out = row_ + x_ * bytesPerPixel_;
            if (valueBytes_ == bytesPerPixel_) {
                const std::size_t bytes = std::min(piece * bytesPerPixel_, std::size_t(end - data));
                std::memcpy(out, data, bytes);
                data += bytes;
            } else {
                for (std::size_t i = 0; i < piece; ++i, out += bytesPerPixel_)
                    data = ReadValue(data, end, out);
            }
            count -= piece;
            Advance(piece);
        }
        return data;
    }

    const StoredRows& rows_;
    std::size_t width_;
    std::size_t valueBytes_;     // in the file
    std::size_t bytesPerPixel_;  // in the picture
    int stored_ = 0;
    std::size_t x_ = 0;
    std::uint8_t* row_;
};

} // namespace

bool IsTgaFile(const std::string& fileName)
{
    const std::string name = fileName.substr(fileName.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return extension == ".tga";
}

void ConvertRgb555(std::uint8_t* destination, const std::uint8_t* source, std::size_t count)
{
    for (std::size_t i = count; i-- > 0;) {
        const unsigned v = LittleEndian16(source + 2 * i);
        std::uint8_t* out = destination + 3 * i;
        out[0] = std::uint8_t((v & 31) << 3);
        out[1] = std::uint8_t(((v >> 5) & 31) << 3);
        out[2] = std::uint8_t(((v >> 10) & 31) << 3);
    }
}

void ReadTgaPalette(TFile& file, const TgaHeader& header, TLogPalette& palette)
{
    palette.palVersion = 0x300;
    palette.palPalEntry.assign(PaletteSize, TPaletteEntry{});
    palette.palNumEntries = 0;
    if (IsColorMapped(header)) {
        std::vector<std::uint8_t> map(std::size_t(header.colorMapLength) * 3);
        file.Seek(std::int64_t(HeaderSize) + header.idLength);
        if (!file.ReadExact(map.data(), map.size()))
            throw Exception("Read TGA error ");
        // Entries that would land at index 256 or above have no place in the palette.
        for (std::size_t k = 0; k < header.colorMapLength && header.firstColorMapIndex + k < PaletteSize; ++k) {
            const std::uint8_t* entry = map.data() + 3 * k;
            palette.palPalEntry[header.firstColorMapIndex + k] = TPaletteEntry{entry[2], entry[1], entry[0], 0};
        }
        palette.palNumEntries = std::uint16_t(std::min<std::size_t>(header.firstColorMapIndex + header.colorMapLength, PaletteSize));
    } else if (IsGrey(header)) {
        for (std::size_t i = 0; i < PaletteSize; ++i) {
            const auto level = std::uint8_t(i);
            palette.palPalEntry[i] = TPaletteEntry{level, level, level, 0};
        }
        palette.palNumEntries = PaletteSize;
    }
}

void ReadTgaPixels(TFile& file, const TgaHeader& header, std::uint8_t* pixels, const TBitmap& bitmap)
{
    file.Seek(PixelDataOffset(header));
    // A picture without columns has no pixel to store, so no packet could ever complete its rows.
    if (bitmap.Width() == 0 || bitmap.Height() == 0)
        return;
    const StoredRows rows(pixels, bitmap, (header.descriptor & TopDownBit) != 0);
    const std::size_t width = std::size_t(bitmap.Width());
    if (!IsRunLength(header)) {
        ReadUncompressed(file, rows, width, BytesPerPixel(header));
        return;
    }
    RefuseUntestedRunLength(header);
    std::vector<std::uint8_t> data(std::size_t(std::max<std::int64_t>(file.Size() - file.Position(), 0)));
    data.resize(file.Read(data.data(), data.size()));
    RunLengthDecoder(rows, width, BytesPerPixel(header)).Decode(data.data(), data.data() + data.size());
}

void ReadTga(const std::string& fileName, TBitmap& bitmap)
{
    TFile file = OpenPictureFile(fileName);
    std::uint8_t raw[HeaderSize];
    if (!file.ReadExact(raw, sizeof raw))
        throw Exception("Can't read soubor " + fileName);
    const TgaHeader header = ParseHeader(raw);
    CheckHeader(header, fileName);
    if (header.width == 0 && header.height == 0)
        throw Exception("Bad TGA Size " + fileName);

    TLogPalette palette;
    ReadTgaPalette(file, header, palette);

    // The picture is allocated only once the file is known to be able to fill it.
    RefuseUntestedRunLength(header);
    const std::int64_t available = std::max<std::int64_t>(file.Size() - PixelDataOffset(header), 0);
    if (available < FewestPixelDataBytes(header))
        throw Exception("Read TGA error ");
    const TPixelFormat format = header.pixelDepth == 8 ? pf8bit : pf24bit;
    if (!TBitmap::SizeFits(header.width, header.height, BitsPerPixel(format)))
        throw Exception("Picture too large " + fileName);

    bitmap.SetSize(0, 0);
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(int(header.width), int(header.height));
    bitmap.SetPalette(CreatePalette(palette));
    bitmap.PaletteModified = true;

    // The bitmap keeps its rows bottom row first with the stride of the pixel buffer, so the
    // pixels are decoded into it in place rather than into a buffer and copied over.
    ReadTgaPixels(file, header, bitmap.Bits(), bitmap);
}
