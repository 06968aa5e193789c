#include "FuzzInput.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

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
    return DeclaresTooManyPixels({Bmp, Pcx, Gif, Png, Webp}, data, size);
}

void TouchEveryRow(const TBitmap& bitmap)
{
    volatile std::uint8_t sink = 0;
    if (bitmap.Stride() != 0)
        for (int y = 0; y < bitmap.Height(); ++y)
            sink = sink + bitmap.ScanLine(y)[bitmap.Stride() - 1];
}
