#include "FuzzInput.h"

#include "pictures/LoadPicture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

const std::string& FuzzFolder()
{
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/framotix-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make the fuzz folder");
        return pattern;
    }();
    return folder;
}

} // namespace

std::string WriteFuzzInput(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    std::string path = FuzzFolder() + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        std::abort();
    for (std::size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += std::size_t(n);
    }
    close(fd);
    return path;
}

namespace {

std::int64_t Field16(const std::uint8_t* p) { return std::int64_t(p[0] | p[1] << 8); }
std::int64_t Signed16(const std::uint8_t* p) { return std::int16_t(p[0] | p[1] << 8); }
std::int64_t Signed32(const std::uint8_t* p)
{
    return std::int32_t(std::uint32_t(p[0] | p[1] << 8 | p[2] << 16) | std::uint32_t(p[3]) << 24);
}
std::int64_t Magnitude(std::int64_t v) { return v < 0 ? -v : v; }

// Each format's size is read only where its reader would read it: after its signature.
std::int64_t BmpPixels(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || data[0] != 'B' || data[1] != 'M')
        return 0;
    if (size >= 22 && Signed32(data + 14) == 12)
        return Field16(data + 18) * Field16(data + 20);
    return size >= 26 ? Magnitude(Signed32(data + 18)) * Magnitude(Signed32(data + 22)) : 0;
}

std::int64_t PcxPixels(const std::uint8_t* data, std::size_t size)
{
    if (size < 12 || data[0] != 10)
        return 0;
    return (Magnitude(Signed16(data + 4) - Signed16(data + 8)) + 1) * (Magnitude(Signed16(data + 6) - Signed16(data + 10)) + 1);
}

std::int64_t TgaPixels(const std::uint8_t* data, std::size_t size)
{
    return size >= 16 ? Field16(data + 12) * Field16(data + 14) : 0;
}

// The first image descriptor's size, found the way the reader finds it: past the screen, its
// colour table and any extensions.
std::int64_t GifPixels(const std::uint8_t* data, std::size_t size)
{
    std::size_t at = 13;
    if (size < at || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
        return 0;
    if (data[10] & 0x80)
        at += std::size_t(3) << ((data[10] & 7) + 1);
    while (at < size && data[at] == 0x21) {
        at += 2;
        while (at < size && data[at] != 0)
            at += std::size_t(data[at]) + 1;
        ++at;
    }
    if (at + 9 > size || data[at] != 0x2C)
        return 0;
    return Field16(data + at + 5) * Field16(data + at + 7);
}

bool IsJpegFrameMarker(std::uint8_t code)
{
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// The first frame header's size, found the way the library finds it: from the start-of-image
// marker, segment by segment, passing over stray bytes, fill bytes and markers without a length.
std::int64_t JpegPixels(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return 0;
    std::size_t at = 2;
    for (;;) {
        while (at < size && data[at] != 0xFF)
            ++at;
        while (at < size && data[at] == 0xFF)
            ++at;
        if (at + 2 >= size)
            return 0;
        const std::uint8_t code = data[at++];
        if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            continue;
        if (code == 0xD8 || code == 0xD9 || code == 0xDA)
            return 0;
        const std::size_t length = std::size_t(data[at]) << 8 | data[at + 1];
        if (IsJpegFrameMarker(code))
            return at + 7 <= size ? (std::int64_t(data[at + 3]) << 8 | data[at + 4]) * (std::int64_t(data[at + 5]) << 8 | data[at + 6]) : 0;
        at += length;
    }
}

std::uint64_t Field(const std::uint8_t* p, std::size_t bytes, bool bigEndian)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        v |= std::uint64_t(p[bigEndian ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
    return v;
}

// The first directory's image size, or its tile size when that is larger: libtiff sizes a tile's
// buffer by the tile, whatever the image.
std::int64_t TiffPixels(const std::uint8_t* data, std::size_t size)
{
    if (size < 8 || !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M')))
        return 0;
    const bool big = data[0] == 'M';
    const std::uint64_t version = Field(data + 2, 2, big);
    const bool bigTiff = version == 43;
    if (version != 42 && !(bigTiff && size >= 16))
        return 0;
    const std::size_t countBytes = bigTiff ? 8 : 2, entryBytes = bigTiff ? 20 : 12, valueAt = bigTiff ? 12 : 8;
    const std::uint64_t directory = bigTiff ? Field(data + 8, 8, big) : Field(data + 4, 4, big);
    if (directory > size || size - directory < countBytes)
        return 0;
    const std::uint64_t count = Field(data + directory, countBytes, big);
    std::uint64_t fields[4] = {};  // image width and length, tile width and length
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = directory + countBytes + i * entryBytes;
        if (at > size || size - at < entryBytes)
            break;
        const std::uint64_t tag = Field(data + at, 2, big), type = Field(data + at + 2, 2, big);
        // A value of eight bytes (LONG8) fits the value field of BigTIFF alone.
        const std::size_t bytes = type == 3 ? 2 : type == 4 ? 4 : type == 16 && bigTiff ? 8 : 0;
        const int slot = tag == 256 ? 0 : tag == 257 ? 1 : tag == 322 ? 2 : tag == 323 ? 3 : -1;
        // A tag that stands twice counts at its larger value, whichever one libtiff keeps.
        if (slot >= 0 && bytes > 0)
            fields[slot] = std::max(fields[slot], std::min<std::uint64_t>(Field(data + at + valueAt, bytes, big), std::uint64_t(1) << 31));
    }
    return std::int64_t(std::max(fields[0] * fields[1], fields[2] * fields[3]));
}

// Calls visit(type, begin, end) with the body of each box that stands directly in [begin, end).
template <typename Visit>
void ForEachBox(const std::uint8_t* data, std::size_t begin, std::size_t end, Visit visit)
{
    for (std::size_t at = begin; at < end && end - at >= 8;) {
        std::uint64_t boxSize = Field(data + at, 4, true);
        std::size_t header = 8;
        if (boxSize == 1) {
            if (end - at < 16)
                return;
            boxSize = Field(data + at + 8, 8, true);
            header = 16;
        } else if (boxSize == 0) {
            boxSize = end - at;
        }
        if (boxSize < header || boxSize > end - at)
            return;
        visit(data + at + 4, at + header, at + std::size_t(boxSize));
        at += std::size_t(boxSize);
    }
}

bool IsType(const std::uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

struct HeifCanvasItem {
    std::uint64_t id;
    bool grid;   // else an overlay
};

// The grid and overlay items that the item information box names.
std::vector<HeifCanvasItem> CanvasItems(const std::uint8_t* data, std::size_t begin, std::size_t end)
{
    std::vector<HeifCanvasItem> items;
    if (end - begin < 6)
        return items;
    const std::size_t entries = begin + 4 + (data[begin] == 0 ? 2 : 4);
    ForEachBox(data, std::min(entries, end), end, [&](const std::uint8_t* type, std::size_t b, std::size_t e) {
        if (!IsType(type, "infe") || e - b < 4 || data[b] < 2)
            return;
        const std::size_t idBytes = data[b] == 2 ? 2 : 4;
        const std::size_t typeAt = b + 4 + idBytes + 2;
        if (typeAt + 4 > e)
            return;
        if (IsType(data + typeAt, "grid") || IsType(data + typeAt, "iovl"))
            items.push_back({Field(data + b + 4, idBytes, true), IsType(data + typeAt, "grid")});
    });
    return items;
}

// Where the item location box puts the first byte of the item's data (in the file, or in the
// item data box that starts at idat), or size when it does not say.
std::uint64_t ItemDataAt(const std::uint8_t* data, std::size_t begin, std::size_t end, std::uint64_t item, std::size_t idat, std::size_t size)
{
    if (end - begin < 8)
        return size;
    const unsigned version = data[begin];
    const std::size_t offsetBytes = data[begin + 4] >> 4, lengthBytes = data[begin + 4] & 15;
    const std::size_t baseBytes = data[begin + 5] >> 4, indexBytes = version >= 1 ? data[begin + 5] & 15 : 0;
    const std::size_t idBytes = version == 2 ? 4 : 2;
    if (offsetBytes > 8 || lengthBytes > 8 || baseBytes > 8 || indexBytes > 8)
        return size;
    std::size_t at = begin + 6;
    if (at + idBytes > end)
        return size;
    const std::uint64_t count = Field(data + at, idBytes, true);
    at += idBytes;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t fixed = idBytes + (version >= 1 ? 2 : 0) + 2 + baseBytes + 2;
        if (at + fixed > end)
            return size;
        const std::uint64_t id = Field(data + at, idBytes, true);
        const unsigned method = version >= 1 ? unsigned(Field(data + at + idBytes, 2, true) & 15) : 0;
        const std::size_t baseAt = at + idBytes + (version >= 1 ? 2 : 0) + 2;
        const std::uint64_t base = Field(data + baseAt, baseBytes, true);
        const std::uint64_t extents = Field(data + baseAt + baseBytes, 2, true);
        at += fixed;
        const std::size_t extentBytes = indexBytes + offsetBytes + lengthBytes;
        if (id == item && extents > 0 && at + extentBytes <= end && method <= 1) {
            const std::uint64_t offset = base + Field(data + at + indexBytes, offsetBytes, true);
            return method == 1 ? std::uint64_t(idat) + offset : offset;
        }
        if (extents * extentBytes > end - at)
            return size;
        at += std::size_t(extents * extentBytes);
    }
    return size;
}

// The canvas sizes that grids and overlays declare in their own data: libheif sizes the canvas
// by them, whatever the image size properties say.
std::int64_t HeifCanvasPixels(const std::uint8_t* data, std::size_t size)
{
    std::int64_t largest = 0;
    ForEachBox(data, 0, size, [&](const std::uint8_t* type, std::size_t begin, std::size_t end) {
        if (!IsType(type, "meta") || end - begin < 4)
            return;
        std::vector<HeifCanvasItem> items;
        std::size_t ilocBegin = 0, ilocEnd = 0, idat = size;
        ForEachBox(data, begin + 4, end, [&](const std::uint8_t* t, std::size_t b, std::size_t e) {
            if (IsType(t, "iinf"))
                items = CanvasItems(data, b, e);
            else if (IsType(t, "iloc"))
                ilocBegin = b, ilocEnd = e;
            else if (IsType(t, "idat"))
                idat = b;
        });
        for (const HeifCanvasItem& item : items) {
            const std::uint64_t at = ItemDataAt(data, ilocBegin, ilocEnd, item.id, idat, size);
            if (at + 2 > size)
                continue;
            const std::size_t fieldBytes = data[at + 1] & 1 ? 4 : 2;
            const std::uint64_t sizeAt = at + (item.grid ? 4 : 10);
            if (sizeAt + 2 * fieldBytes <= size)
                largest = std::max(largest, std::int64_t(Field(data + sizeAt, fieldBytes, true) * Field(data + sizeAt + fieldBytes, fieldBytes, true)));
        }
    });
    return largest;
}

// The largest size that the file claims anywhere: any image size property (ispe) of the primary
// image, a tile, an alpha plane or a thumbnail, and any canvas of a grid or an overlay.
std::int64_t HeifPixels(const std::uint8_t* data, std::size_t size)
{
    if (size < 12 || std::memcmp(data + 4, "ftyp", 4) != 0)
        return 0;
    std::int64_t largest = HeifCanvasPixels(data, size);
    for (std::size_t at = 8; at + 16 <= size; ++at)
        if (std::memcmp(data + at, "ispe", 4) == 0)
            largest = std::max(largest, std::int64_t(Field(data + at + 8, 4, true) * Field(data + at + 12, 4, true)));
    return largest;
}

std::int64_t BigEndian32(const std::uint8_t* p)
{
    return std::int64_t(p[0]) << 24 | std::int64_t(p[1]) << 16 | std::int64_t(p[2]) << 8 | p[3];
}

// The header chunk comes first, right after the signature. Each dimension is held to 2^31 (PNG
// allows no more), so that the product stays within 64 bits.
std::int64_t PngPixels(const std::uint8_t* data, std::size_t size)
{
    if (size < 24 || std::memcmp(data, "\x89PNG\r\n\x1A\n", 8) != 0)
        return 0;
    const std::int64_t limit = std::int64_t(1) << 31;
    return std::min(BigEndian32(data + 16), limit) * std::min(BigEndian32(data + 20), limit);
}

// The first chunk holds the size: an extended header's canvas (which an animation's frames lie
// within and a still picture must equal), or the bitstream's own header, lossless (14-bit fields)
// or a lossy key frame, in its chunk or, as libwebp takes it too, straight after the RIFF header.
std::int64_t WebpPixels(const std::uint8_t* data, std::size_t size)
{
    if (size < 16 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0)
        return 0;
    auto field24 = [](const std::uint8_t* p) { return std::int64_t(p[0] | p[1] << 8 | p[2] << 16); };
    if (std::memcmp(data + 12, "VP8X", 4) == 0)
        return size >= 30 ? (field24(data + 24) + 1) * (field24(data + 27) + 1) : 0;
    const std::size_t at = std::memcmp(data + 12, "VP8L", 4) == 0 || std::memcmp(data + 12, "VP8 ", 4) == 0 ? 20 : 12;
    if (size >= at + 5 && data[at] == 0x2F) {
        const std::int64_t bits = Signed32(data + at + 1) & 0x0FFFFFFF;
        return ((bits & 0x3FFF) + 1) * ((bits >> 14) + 1);
    }
    if (size >= at + 10 && std::memcmp(data + at + 3, "\x9D\x01\x2A", 3) == 0)
        return (Field16(data + at + 6) & 0x3FFF) * (Field16(data + at + 8) & 0x3FFF);
    return 0;
}

} // namespace

std::int64_t DeclaredPixels(PictureFormat format, const std::uint8_t* data, std::size_t size)
{
    switch (format) {
    case PictureFormat::Bmp: return BmpPixels(data, size);
    case PictureFormat::Pcx: return PcxPixels(data, size);
    case PictureFormat::Tga: return TgaPixels(data, size);
    case PictureFormat::Gif: return GifPixels(data, size);
    case PictureFormat::Jpeg: return JpegPixels(data, size);
    case PictureFormat::Tiff: return TiffPixels(data, size);
    case PictureFormat::Heif: return HeifPixels(data, size);
    case PictureFormat::Png: return PngPixels(data, size);
    case PictureFormat::Webp: return WebpPixels(data, size);
    }
    return 0;
}

bool DeclaresTooManyPixels(std::initializer_list<PictureFormat> formats, const std::uint8_t* data, std::size_t size)
{
    for (PictureFormat format : formats)
        if (DeclaredPixels(format, data, size) > MaxFuzzPixels)
            return true;
    return false;
}

bool DeclaresTooManyPixelsByContent(const std::uint8_t* data, std::size_t size)
{
    using enum PictureFormat;
    return DeclaresTooManyPixels({Bmp, Pcx, Gif, Jpeg, Png, Webp, Tiff, Heif}, data, size);
}

void TouchEveryRow(const TBitmap& bitmap)
{
    volatile std::uint8_t sink = 0;
    if (bitmap.Stride() != 0)
        for (int y = 0; y < bitmap.Height(); ++y)
            sink = sink + bitmap.ScanLine(y)[bitmap.Stride() - 1];
}

void LoadUnderNeutralName(const std::uint8_t* data, std::size_t size)
{
    using enum PictureFormat;
    if (DeclaresTooManyPixels({Bmp, Pcx, Gif, Tiff, Heif}, data, size))
        return;
    const std::string path = WriteFuzzInput("input.dat", data, size);
    try {
        TouchEveryRow(*LoadPicture(path));
    } catch (const Exception&) {
    }
}
