#include "pictures/uPCXpicture.h"

#include "pictures/PictureFile.h"

#include "platform/Exception.h"
#include "platform/files/Files.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t HeaderSize = 128;
constexpr std::int64_t PaletteBlockSize = 769;
constexpr std::uint8_t Manufacturer = 10;
constexpr std::uint8_t Version = 5;
constexpr std::uint8_t PaletteMarker = 12;

int S16(const std::uint8_t* p) { return std::int16_t(LittleEndian16(p)); }

struct PcxHeader {
    int width = 0;
    int height = 0;
    unsigned planes = 0;
    int bytesPerLine = 0;

    std::int64_t LineSize() const { return std::int64_t(planes) * bytesPerLine; }
};

PcxHeader ParseHeader(const std::uint8_t* raw)
{
    PcxHeader header;
    header.width = std::abs(S16(raw + 4) - S16(raw + 8)) + 1;
    header.height = std::abs(S16(raw + 6) - S16(raw + 10)) + 1;
    header.planes = raw[65];
    header.bytesPerLine = S16(raw + 66);
    return header;
}

bool SupportedLayout(const std::uint8_t* raw) { return raw[1] == Version && (raw[65] == 1 || raw[65] == 3); }

std::string OldFormatMessage(const std::string& fileName)
{
    return "Format of PCX is old. Supported is only version 5.0: " + fileName;
}

// Red, green, blue for each of the 256 indices.
using ColorTable = std::array<std::uint8_t, 768>;

ColorTable ReadColorTable(TFile& file, const std::string& fileName)
{
    // A file too short for the block would have it start before the file does.
    const std::int64_t start = file.Size() - PaletteBlockSize;
    std::uint8_t marker = 0;
    if (start < 0)
        throw Exception("Bad PCX format: " + fileName);
    file.Seek(start);
    if (!file.ReadExact(&marker, 1) || marker != PaletteMarker)
        throw Exception("Bad PCX format: " + fileName);
    ColorTable table;
    if (!file.ReadExact(table.data(), table.size()))
        throw Exception("PCX read error: " + fileName);
    return table;
}

// A run of two bytes fills at most 63 line bytes, each at most 3 bytes of a 24-bit row, so the
// shortest coding of a picture takes one file byte per 95 bitmap bytes or so. A data cut short
// still decodes (the last line repeats), but a file holding less than a tenth of the shortest
// coding, beyond a small allowance, cannot be the picture it declares and is not worth the memory.
bool FileCanFill(std::int64_t bitmapBytes, std::int64_t fileBytes)
{
    constexpr std::int64_t Allowance = std::int64_t(1) << 20;
    return bitmapBytes <= Allowance + 1024 * fileBytes;
}

// Runs are stored from the start of the line until it is full; the rest of a run that crosses the
// end is dropped. Where the data ends, the line keeps what the line before left in the buffer.
void FillLine(PcxData& data, std::vector<std::uint8_t>& line)
{
    const std::size_t size = line.size();
    std::size_t position = 0;
    do {
        PcxRun run = ReadPcxRun(data);
        if (!run.ok)
            return;
        std::size_t stored = std::min<std::size_t>(run.count, size - position);
        if (stored != 0)
            std::memset(line.data() + position, run.value, stored);
        position += run.count;
    } while (position < size);
}

void ConvertIndexed(const std::uint8_t* line, std::size_t count, const ColorTable& table, std::uint8_t* row)
{
    for (std::size_t j = 0; j < count; ++j, row += 3) {
        const std::uint8_t* color = table.data() + 3 * line[j];
        row[0] = color[2];
        row[1] = color[1];
        row[2] = color[0];
    }
}

void ConvertPlanes(const std::uint8_t* line, std::size_t count, std::size_t bytesPerLine, std::uint8_t* row)
{
    const std::uint8_t* red = line;
    const std::uint8_t* green = line + bytesPerLine;
    const std::uint8_t* blue = line + 2 * bytesPerLine;
    for (std::size_t j = 0; j < count; ++j, row += 3) {
        row[0] = blue[j];
        row[1] = green[j];
        row[2] = red[j];
    }
}

} // namespace

PcxRun ReadPcxRun(PcxData& data)
{
    if (data.next == data.end)
        return {false, 0, 0};
    std::uint8_t b = *data.next++;
    if (b < 0xC0)
        return {true, 1, b};
    if (data.next == data.end)
        return {false, 0, 0};
    return {true, b & 63u, *data.next++};
}

bool IsPcxFile(const std::string& fileName)
{
    TFile file = OpenPictureFile(fileName);
    std::uint8_t raw[HeaderSize];
    if (!file.ReadExact(raw, sizeof raw) || raw[0] != Manufacturer)
        return false;
    if (!SupportedLayout(raw))
        throw Exception(OldFormatMessage(fileName));
    return true;
}

void ReadPcx(const std::string& fileName, TBitmap& bitmap)
{
    TFile file = OpenPictureFile(fileName);
    std::uint8_t raw[HeaderSize];
    if (!file.ReadExact(raw, sizeof raw))
        throw Exception("Can't read soubor " + fileName);
    // Callers ask IsPcxFile first; the layout is checked again only because a plane count other
    // than 1 or 3 would make the conversion read past the line.
    if (!SupportedLayout(raw))
        throw Exception(OldFormatMessage(fileName));
    const PcxHeader header = ParseHeader(raw);

    ColorTable table{};
    if (header.planes == 1)
        table = ReadColorTable(file, fileName);

    const std::int64_t bitmapBytes = std::int64_t(RowStride(24, header.width)) * header.height;
    if (!FileCanFill(bitmapBytes, file.Size()))
        throw Exception("PCX read error: " + fileName);
    if (!TBitmap::SizeFits(header.width, header.height, 24))
        throw Exception("Picture too large " + fileName);

    bitmap.SetSize(0, 0);
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(header.width, header.height);

    std::vector<std::uint8_t> line(std::size_t(std::max<std::int64_t>(header.LineSize(), 0)), 0);
    std::vector<std::uint8_t> coded(std::size_t(std::max<std::int64_t>(file.Size() - std::int64_t(HeaderSize), 0)));
    file.Seek(HeaderSize);
    coded.resize(file.Read(coded.data(), coded.size()));
    PcxData data{coded.data(), coded.data() + coded.size()};

    const std::size_t bytesPerLine = std::size_t(std::max(header.bytesPerLine, 0));
    const std::size_t shown = std::min<std::size_t>(std::size_t(header.width), bytesPerLine);
    for (int r = 0; r < header.height; ++r) {
        FillLine(data, line);
        if (header.planes == 1)
            ConvertIndexed(line.data(), shown, table, bitmap.ScanLine(r));
        else
            ConvertPlanes(line.data(), shown, bytesPerLine, bitmap.ScanLine(r));
    }
    bitmap.SetPalette({});
    bitmap.PaletteModified = true;
}
