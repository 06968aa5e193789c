#include "pictures/PngPicture.h"

#include "pictures/AlphaOverBlack.h"
#include "pictures/PictureFile.h"
#include "platform/Exception.h"

#include <png.h>

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t SignatureSize = 8;
const char* const ReadError = "Can't read file ";

// libpng reports an error by a longjmp back to the setjmp of the step that called it. The steps
// below own nothing across their setjmp: the structures, the file and every buffer belong to
// ReadPng's frame, which no jump crosses, so they are released on every way out.

void IgnoreWarning(png_structp, png_const_charp) {}

// Its default handler prints the message before it jumps; the message reaches the user as ours.
[[noreturn]] void JumpOnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ReadFromFile(png_structp png, png_bytep data, std::size_t length)
{
    if (!static_cast<TFile*>(png_get_io_ptr(png))->ReadExact(data, length))
        png_error(png, "cut short");
}

class PngReader {
public:
    explicit PngReader(TFile& file)
        : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning))
    {
        if (png_) {
            info_ = png_create_info_struct(png_);
            png_set_read_fn(png_, &file, ReadFromFile);
        }
    }
    ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    bool Created() const { return png_ && info_; }
    png_structp Png() const { return png_; }
    png_infop Info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// What the rows will hold once libpng's transformations have been set up.
struct PngLayout {
    png_uint_32 width = 0, height = 0;
    enum Kind { Palette, Grey, Bgr, Bgra } kind = Bgr;
    bool interlaced = false;
    int paletteSize = 0;
    png_color palette[PNG_MAX_PALETTE_LENGTH] = {};

    TPixelFormat Format() const { return kind == Palette || kind == Grey ? pf8bit : pf24bit; }
    std::size_t RowBytes() const { return std::size_t(width) * (kind == Bgra ? 4 : kind == Bgr ? 3 : 1); }
};

// Reads the chunks up to the image data and sets the transformations: one byte per pixel for a
// palette or grey without transparency, blue-green-red otherwise, with alpha where the file has
// an alpha channel or a transparent colour.
bool ReadLayout(png_structp png, png_infop info, PngLayout& layout)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    layout.width = png_get_image_width(png, info);
    layout.height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int colorType = png_get_color_type(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

    if (depth == 16)
        png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE && !transparency) {
        layout.kind = PngLayout::Palette;
        png_colorp palette = nullptr;
        int entries = 0;
        png_get_PLTE(png, info, &palette, &entries);
        layout.paletteSize = std::min(entries, PNG_MAX_PALETTE_LENGTH);
        for (int i = 0; i < layout.paletteSize; ++i)
            layout.palette[i] = palette[i];
        png_set_packing(png);
    } else if (colorType == PNG_COLOR_TYPE_GRAY && !transparency) {
        layout.kind = PngLayout::Grey;
        png_set_expand_gray_1_2_4_to_8(png);
    } else {
        layout.kind = (colorType & PNG_COLOR_MASK_ALPHA) || transparency ? PngLayout::Bgra : PngLayout::Bgr;
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_bgr(png);
    }
    layout.interlaced = png_set_interlace_handling(png) > 1;
    png_read_update_info(png, info);
    return png_get_rowbytes(png, info) == layout.RowBytes();
}

bool ReadImage(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    return true;
}

bool ReadRow(png_structp png, png_bytep row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_row(png, row, nullptr);
    return true;
}

TPalette LayoutPalette(const PngLayout& layout)
{
    TLogPalette record;
    if (layout.kind == PngLayout::Grey) {
        for (unsigned level = 0; level < 256; ++level)
            record.palPalEntry.push_back({std::uint8_t(level), std::uint8_t(level), std::uint8_t(level), 0});
    } else {
        for (int i = 0; i < layout.paletteSize; ++i)
            record.palPalEntry.push_back({layout.palette[i].red, layout.palette[i].green, layout.palette[i].blue, 0});
    }
    record.palNumEntries = std::uint16_t(record.palPalEntry.size());
    return CreatePalette(record);
}

// The rows of the picture, into the bitmap's rows, or through a buffer of blue, green, red and
// alpha for a picture with alpha: a row at a time, or whole for an interlaced picture, whose
// passes come back to every row.
bool ReadPixels(png_structp png, const PngLayout& layout, TBitmap& bitmap)
{
    const int height = int(layout.height);
    const bool staged = layout.kind == PngLayout::Bgra;
    if (staged && !layout.interlaced) {
        std::vector<png_byte> row(layout.RowBytes());
        for (int y = 0; y < height; ++y) {
            if (!ReadRow(png, row.data()))
                return false;
            ComposeBgraRowOverBlack(row.data(), bitmap.ScanLine(y), int(layout.width));
        }
        return true;
    }
    std::vector<png_byte> stage(staged ? layout.RowBytes() * layout.height : 0);
    std::vector<png_bytep> rows(layout.height);
    for (int y = 0; y < height; ++y)
        rows[y] = staged ? stage.data() + std::size_t(y) * layout.RowBytes() : bitmap.ScanLine(y);
    if (!ReadImage(png, rows.data()))
        return false;
    if (staged)
        for (int y = 0; y < height; ++y)
            ComposeBgraRowOverBlack(rows[y], bitmap.ScanLine(y), int(layout.width));
    return true;
}

} // namespace

bool IsPngFile(const std::string& fileName)
{
    TFile file = OpenPictureFile(fileName);
    png_byte signature[SignatureSize];
    return file.ReadExact(signature, sizeof signature) && png_sig_cmp(signature, 0, sizeof signature) == 0;
}

void ReadPng(const std::string& fileName, TBitmap& bitmap)
{
    TFile file = OpenPictureFile(fileName);
    PngReader reader(file);
    PngLayout layout;
    if (!reader.Created() || !ReadLayout(reader.Png(), reader.Info(), layout))
        throw Exception(ReadError + fileName);
    if (!TBitmap::SizeFits(layout.width, layout.height, BitsPerPixel(layout.Format())))
        throw Exception("Picture too large " + fileName);
    bitmap.SetSizeForOverwrite(int(layout.width), int(layout.height), layout.Format());
    bitmap.SetPalette(layout.Format() == pf8bit ? LayoutPalette(layout) : TPalette{});
    bitmap.PaletteModified = layout.Format() == pf8bit;
    if (!ReadPixels(reader.Png(), layout, bitmap))
        throw Exception(ReadError + fileName);
}
