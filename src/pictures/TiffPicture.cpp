#include "pictures/TiffPicture.h"

#include "pictures/PictureFile.h"
#include "pictures/PictureOrientation.h"

#include "platform/Exception.h"
#include "platform/files/Files.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

const char* const ReadError = "Can't read file ";

// A strip, a tile or a tag's array is one block of libtiff's; a small file that declares a huge
// one is refused before it is allocated. Half the bitmap's bound holds the decoded strip of any
// picture that is stored in strips of reasonable size.
constexpr tmsize_t MaxTiffBlock = tmsize_t(TBitmap::MaxPixelBytes / 2);

// The rows converted at a time: libtiff's RGBA raster takes four bytes a pixel, so the picture
// goes through it in bands, never whole beside the bitmap.
constexpr std::size_t BandPixels = std::size_t(1) << 20;

bool IsTiffSignature(const std::uint8_t* bytes)
{
    // 42 is classic TIFF, 43 BigTIFF, in the byte order that the first two bytes name.
    return (bytes[0] == 'I' && bytes[1] == 'I' && (bytes[2] == 42 || bytes[2] == 43) && bytes[3] == 0) ||
           (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43));
}

// ---- libtiff reading our handle --------------------------------------------------------------

TFile& FileOf(thandle_t handle) { return *static_cast<TFile*>(handle); }

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size)
{
    return size <= 0 ? 0 : tmsize_t(FileOf(handle).Read(buffer, std::size_t(size)));
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    TFile& file = FileOf(handle);
    // A relative move backwards comes as the offset's two's complement.
    const std::int64_t base = whence == SEEK_CUR ? file.Position() : whence == SEEK_END ? file.Size() : 0;
    const std::int64_t to = std::int64_t(std::uint64_t(base) + offset);
    if (to < 0)
        return toff_t(-1);
    file.Seek(to);
    return toff_t(to);
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) { return toff_t(FileOf(handle).Size()); }

int MapProc(thandle_t, void**, toff_t*) { return 0; }

void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff's messages never reach the terminal: a broken picture is the reader's one message. An
// error on the file's own handle marks the read failed, whether or not libtiff's call then says so.
int RecordError(TIFF*, void* failed, const char*, const char*, va_list)
{
    *static_cast<bool*>(failed) = true;
    return 1;
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Some messages come before a handle exists, or from code that only knows the global handlers.
void SilenceGlobalHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetErrorHandlerExt(nullptr);
        TIFFSetWarningHandler(nullptr);
        TIFFSetWarningHandlerExt(nullptr);
    });
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffHandle OpenTiff(const std::string& fileName, TFile& file, bool& failed)
{
    const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    if (!options)
        throw Exception(ReadError + fileName);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), MaxTiffBlock);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), RecordError, &failed);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, nullptr);
    // "m": no memory mapping, every byte comes through the handle.
    TiffHandle tif(TIFFClientOpenExt(fileName.c_str(), "rm", &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                     MapProc, UnmapProc, options.get()));
    if (!tif || failed)
        throw Exception(ReadError + fileName);
    return tif;
}

// ---- grey samples --------------------------------------------------------------------------

std::uint8_t Sample8(const unsigned char* at, bool wide)
{
    if (!wide)
        return *at;
    std::uint16_t sample;  // libtiff has put it in the machine's byte order
    std::memcpy(&sample, at, sizeof sample);
    return std::uint8_t((sample + 128) / 257);
}

// libtiff's own routines give 16-bit grey by its high byte alone, ignore the alpha of 16-bit grey
// and leave the grey of 8-bit grey with unassociated alpha as it is stored, where its RGB routines
// round 16-bit samples and compose unassociated alpha. This one puts grey the way libtiff puts
// RGB: rounded to 8 bits, and composed over black unless the file stored it so.
void PutGrey(TIFFRGBAImage* img, std::uint32_t* out, std::uint32_t, std::uint32_t, std::uint32_t width,
             std::uint32_t height, std::int32_t fromSkew, std::int32_t toSkew, unsigned char* in)
{
    const bool wide = img->bitspersample == 16;
    const std::size_t sampleBytes = wide ? 2 : 1;
    const std::size_t pixelBytes = sampleBytes * img->samplesperpixel;
    const bool hasAlpha = img->alpha != 0 && img->samplesperpixel >= 2;
    const bool compose = hasAlpha && img->alpha == EXTRASAMPLE_UNASSALPHA;
    const bool inverted = img->photometric == PHOTOMETRIC_MINISWHITE;
    for (; height > 0; --height) {
        for (std::uint32_t x = 0; x < width; ++x, in += pixelBytes) {
            unsigned grey = Sample8(in, wide);
            const unsigned alpha = hasAlpha ? Sample8(in + sampleBytes, wide) : 255;
            if (inverted)
                grey = 255 - grey;
            if (compose)
                grey = (grey * alpha + 127) / 255;
            *out++ = std::uint32_t(grey | grey << 8 | grey << 16) | std::uint32_t(alpha) << 24;
        }
        out += toSkew;
        in += std::ptrdiff_t(fromSkew) * std::ptrdiff_t(pixelBytes);
    }
}

bool TakesOwnGreyRoutine(const TIFFRGBAImage& img)
{
    const bool grey = img.photometric == PHOTOMETRIC_MINISBLACK || img.photometric == PHOTOMETRIC_MINISWHITE;
    return img.isContig && grey && (img.bitspersample == 16 || (img.bitspersample == 8 && img.alpha != 0));
}

// ---- the picture ---------------------------------------------------------------------------

struct RgbaImageEnd {
    void operator()(TIFFRGBAImage* img) const { TIFFRGBAImageEnd(img); }
};

// Rows a band holds: whole strips or tiles, so that none is decoded twice, and at least one row.
std::uint32_t BandRows(TIFF* tif, std::uint32_t width, std::uint32_t height)
{
    std::uint32_t unit = 1;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    unit = std::clamp<std::uint32_t>(unit, 1, height);
    const std::uint32_t wanted = std::uint32_t(std::max<std::size_t>(1, BandPixels / width));
    const std::uint32_t units = std::max<std::uint32_t>(1, wanted / unit);
    return std::uint32_t(std::min<std::uint64_t>(std::uint64_t(units) * unit, height));
}

// The raster's pixels are red in the low byte, then green, blue and alpha; colour already composed
// over black wherever the file has alpha.
void StoreBand(const std::vector<std::uint32_t>& raster, std::uint32_t width, std::uint32_t rows, std::uint32_t firstRow,
               TBitmap& bitmap)
{
    for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint32_t* in = raster.data() + std::size_t(y) * width;
        StoreBgrRow(bitmap.ScanLine(int(firstRow + y)), int(width), [in](int x) {
            const std::uint32_t p = in[x];
            return BgrColor(p & 0xFF, p >> 8 & 0xFF, p >> 16 & 0xFF);
        });
    }
}

} // namespace

bool IsTiffFile(const std::string& fileName)
{
    TFile file = OpenPictureFile(fileName);
    std::uint8_t header[4];
    return file.ReadExact(header, sizeof header) && IsTiffSignature(header);
}

void ReadTiff(const std::string& fileName, TBitmap& bitmap, TPictureSizeNeed)
{
    SilenceGlobalHandlers();
    TFile file = OpenPictureFile(fileName);
    bool failed = false;
    const TiffHandle tif = OpenTiff(fileName, file, failed);

    TIFFRGBAImage img{};
    char message[1024] = "";
    if (!TIFFRGBAImageOK(tif.get(), message) || !TIFFRGBAImageBegin(&img, tif.get(), 1, message) || failed)
        throw Exception(ReadError + fileName);
    const std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> end(&img);
    const std::uint32_t width = img.width, height = img.height;
    if (width == 0 || height == 0)
        throw Exception(ReadError + fileName);
    if (!TBitmap::SizeFits(width, height, 24))
        throw Exception("Picture too large " + fileName);

    // Read as stored, first row at the top, and turned upright afterwards: libtiff's own
    // orientation handling only flips, and takes the four turned values for unturned ones.
    const int orientation = img.orientation;
    img.orientation = ORIENTATION_TOPLEFT;
    img.req_orientation = ORIENTATION_TOPLEFT;
    if (TakesOwnGreyRoutine(img))
        img.put.contig = PutGrey;

    const std::uint32_t bandRows = BandRows(tif.get(), width, height);
    std::vector<std::uint32_t> raster(std::size_t(width) * bandRows);
    bitmap.SetSizeForOverwrite(int(width), int(height), pf24bit);
    for (std::uint32_t row = 0; row < height; row += bandRows) {
        const std::uint32_t rows = std::min(bandRows, height - row);
        img.row_offset = int(row);
        img.col_offset = 0;
        if (!TIFFRGBAImageGet(&img, raster.data(), width, rows) || failed)
            throw Exception(ReadError + fileName);
        StoreBand(raster, width, rows, row, bitmap);
    }
    ApplyOrientation(bitmap, orientation);
}
