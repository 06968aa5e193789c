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

// The 256 colours of the block at the end of the file, as a row stores them.
using BgrColors = std::array<std::uint32_t, 256>;

BgrColors ReadColorTable(TFile& file, const std::string& fileName)
{
    // A file too short for the block would have it start before the file does.
    const std::int64_t start = file.Size() - PaletteBlockSize;
    std::uint8_t marker = 0;
    if (start < 0)
        throw Exception("Bad PCX format: " + fileName);
    file.Seek(start);
    if (!file.ReadExact(&marker, 1) || marker != PaletteMarker)
        throw Exception("Bad PCX format: " + fileName);
    std::uint8_t table[768];
    if (!file.ReadExact(table, sizeof table))
        throw Exception("PCX read error: " + fileName);
    BgrColors colors;
    for (unsigned i = 0; i < 256; ++i)
        colors[i] = BgrColor(table[3 * i], table[3 * i + 1], table[3 * i + 2]);
    return colors;
}

// Runs are stored from the start of the line until it is full; the rest of a run that crosses the
// end is dropped. Where the data ends, the line keeps what the line before left in the buffer.
//
// Each code stores a whole 64-byte block of its value, more than any run holds, and the next code
// stores over the excess: no branch on the code's kind or length, and no memset call per run. The
// excess of the last codes of a line would hide the line before where the data ends, so the line
// is filled in one of two buffers taking turns, and whatever the data did not reach is taken
// from the other.
class PcxLineDecoder {
public:
    PcxLineDecoder(PcxData data, std::size_t lineSize)
        : data_(data), size_(lineSize), buffers_{Buffer(lineSize), Buffer(lineSize)} {}

    // The next line, or nullptr when it would only repeat the line before because the data has
    // ended.
    const std::uint8_t* NextLine()
    {
        if (ended_)
            return nullptr;
        std::uint8_t* line = buffers_[current_].data();
        const std::uint8_t* before = buffers_[current_ ^ 1].data();
        std::size_t position = FillBlocks(line);
        position = FillTail(line, position);
        if (position < size_) {
            ended_ = true;
            std::memcpy(line + position, before + position, size_ - position);
        }
        current_ ^= 1;
        return line;
    }

private:
    static constexpr std::size_t Block = 64;

    static std::vector<std::uint8_t> Buffer(std::size_t size) { return std::vector<std::uint8_t>(size + Block, 0); }

    // Codes while two data bytes are left, so a run's value can be read unchecked.
    std::size_t FillBlocks(std::uint8_t* line)
    {
        const std::uint8_t* next = data_.next;
        std::size_t position = 0;
        while (position < size_ && data_.end - next >= 2) {
            const unsigned b = next[0];
            const unsigned run = b >= 0xC0;
            std::memset(line + position, next[run], Block);
            position += run ? b & 63u : 1u;
            next += 1 + run;
        }
        data_.next = next;
        return position;
    }

    // The last byte or two of the data, run by run.
    std::size_t FillTail(std::uint8_t* line, std::size_t position)
    {
        while (position < size_) {
            const PcxRun run = ReadPcxRun(data_);
            if (!run.ok)
                break;
            std::memset(line + position, run.value, std::min<std::size_t>(run.count, size_ - position));
            position += run.count;
        }
        return position;
    }

    PcxData data_;
    std::size_t size_;
    std::vector<std::uint8_t> buffers_[2];
    unsigned current_ = 0;
    bool ended_ = false;
};

void ConvertIndexed(const std::uint8_t* line, int count, const BgrColors& colors, std::uint8_t* row)
{
    StoreBgrRow(row, count, [&](int j) { return colors[line[j]]; });
}

// Interleaving three planes vectorises well only with byte shuffles, which the baseline
// instruction set lacks; a second build of the loop for processors that have them is picked at
// load time.
__attribute__((target_clones("default", "avx2")))
void ConvertPlanes(const std::uint8_t* line, int count, std::size_t bytesPerLine, std::uint8_t* row)
{
    const std::uint8_t* red = line;
    const std::uint8_t* green = line + bytesPerLine;
    const std::uint8_t* blue = line + 2 * bytesPerLine;
    for (int j = 0; j < count; ++j) {
        row[3 * j] = blue[j];
        row[3 * j + 1] = green[j];
        row[3 * j + 2] = red[j];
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

    BgrColors colors{};
    if (header.planes == 1)
        colors = ReadColorTable(file, fileName);
    if (!TBitmap::SizeFits(header.width, header.height, 24))
        throw Exception("Picture too large " + fileName);

    bitmap.SetSize(0, 0);
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(header.width, header.height);

    // Run-length data may stand for any size in a few bytes: where it ends, the last line repeats.
    std::vector<std::uint8_t> coded(std::size_t(std::max<std::int64_t>(file.Size() - std::int64_t(HeaderSize), 0)));
    file.Seek(HeaderSize);
    coded.resize(file.Read(coded.data(), coded.size()));
    PcxLineDecoder lines({coded.data(), coded.data() + coded.size()}, std::size_t(std::max<std::int64_t>(header.LineSize(), 0)));

    const std::size_t bytesPerLine = std::size_t(std::max(header.bytesPerLine, 0));
    const int shown = int(std::min<std::size_t>(std::size_t(header.width), bytesPerLine));
    for (int r = 0; r < header.height; ++r) {
        const std::uint8_t* line = lines.NextLine();
        std::uint8_t* row = bitmap.ScanLine(r);
        if (!line)
            std::memcpy(row, bitmap.ScanLine(r - 1), bitmap.Stride());
        else if (header.planes == 1)
            ConvertIndexed(line, shown, colors, row);
        else
            ConvertPlanes(line, shown, bytesPerLine, row);
    }
    bitmap.SetPalette({});
    bitmap.PaletteModified = true;
}
