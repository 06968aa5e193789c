#include "pictures/HeifPicture.h"

#include "pictures/PictureFile.h"

#include "platform/Exception.h"
#include "platform/files/Files.h"

#include <libheif/heif.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// The brands of still pictures and sequences in the HEIF container, HEVC-coded or generic, and
// AVIF's, which libheif reads where it has an AV1 decoder.
constexpr std::array<const char*, 9> HeifBrands = {"heic", "heix", "hevc", "hevx", "mif1", "msf1", "heim", "heis", "avif"};

// Enough of the `ftyp` box for its major brand and the compatible brands that matter.
constexpr std::size_t FtypBytes = 256;

// libheif's one limit is on each side of every image in the file and of the canvas of a grid or
// an overlay, which it sizes by their own fields whatever the primary image's size says. The side
// of the largest square that the bitmap holds keeps every one of them within the bitmap's bound,
// before anything is allocated; wider panoramas are refused with it.
int MaxHeifSide()
{
    return int(std::sqrt(double(TBitmap::MaxPixelBytes) / 3));
}

std::uint32_t BigEndian32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1] << 16 | p[2] << 8 | p[3]);
}

bool IsHeifBrand(const std::uint8_t* brand)
{
    return std::any_of(HeifBrands.begin(), HeifBrands.end(), [brand](const char* b) { return std::memcmp(brand, b, 4) == 0; });
}

// ---- libheif reading our handle ------------------------------------------------------------

TFile& FileOf(void* userdata) { return *static_cast<TFile*>(userdata); }

std::int64_t Position(void* userdata) { return FileOf(userdata).Position(); }

int Read(void* data, std::size_t size, void* userdata) { return FileOf(userdata).ReadExact(data, size) ? 0 : -1; }

int Seek(std::int64_t position, void* userdata)
{
    if (position < 0 || position > FileOf(userdata).Size())
        return -1;
    FileOf(userdata).Seek(position);
    return 0;
}

heif_reader_grow_status WaitForFileSize(std::int64_t size, void* userdata)
{
    return size <= FileOf(userdata).Size() ? heif_reader_grow_status_size_reached : heif_reader_grow_status_size_beyond_eof;
}

const heif_reader FileReader = {1, Position, Read, Seek, WaitForFileSize};

// libheif 1.15's dav1d plugin keeps a reference to the data of an AV1 frame that dav1d refuses,
// a leak for every broken AVIF, and dav1d writes its complaints to the terminal; its libaom
// plugin does neither. A decoder named in the options is libheif's first choice for the codecs it
// decodes: images of other codecs still go to their own decoder.
const char* const PreferredDecoder = "aom";

bool HasPreferredDecoder()
{
    std::array<const heif_decoder_descriptor*, 16> decoders{};
    const int count = heif_get_decoder_descriptors(heif_compression_AV1, decoders.data(), int(decoders.size()));
    return std::any_of(decoders.begin(), decoders.begin() + count, [](const heif_decoder_descriptor* d) {
        return std::strcmp(heif_decoder_descriptor_get_id_name(d), PreferredDecoder) == 0;
    });
}

// Loads the decoder plugins of a libheif that has them, once for the program, which keeps them;
// answers the decoder to prefer, or nothing.
const char* InitialiseLibheif()
{
    static const char* const preferred = [] {
        heif_init(nullptr);
        return HasPreferredDecoder() ? PreferredDecoder : nullptr;
    }();
    return preferred;
}

// A kind of file or a codec that this libheif does not take is, to the user, a format the program
// does not know; a file it takes but cannot read whole is a broken picture.
[[noreturn]] void Fail(const heif_error& error, const std::string& fileName)
{
    if (error.code == heif_error_Unsupported_filetype || error.code == heif_error_Unsupported_feature)
        throw Exception("Unknown file format " + fileName);
    if (error.subcode == heif_suberror_Security_limit_exceeded)
        throw Exception("Picture too large " + fileName);
    throw Exception("Can't read file " + fileName);
}

void Check(const heif_error& error, const std::string& fileName)
{
    if (error.code != heif_error_Ok)
        Fail(error, fileName);
}

struct HeifFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
    void operator()(const heif_image_handle* handle) const { heif_image_handle_release(handle); }
    void operator()(const heif_image* image) const { heif_image_release(image); }
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
template <typename T>
using HeifPointer = std::unique_ptr<T, HeifFree>;

void StoreRows(const std::uint8_t* pixels, int stride, int width, int height, bool alpha, bool premultiplied, TBitmap& bitmap)
{
    bitmap.SetSizeForOverwrite(width, height, pf24bit);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = pixels + std::ptrdiff_t(y) * stride;
        if (!alpha)
            StoreBgrRow(bitmap.ScanLine(y), width, [in](int x) { return BgrColor(in[3 * x], in[3 * x + 1], in[3 * x + 2]); });
        else if (premultiplied)
            StoreBgrRow(bitmap.ScanLine(y), width, [in](int x) { return BgrColor(in[4 * x], in[4 * x + 1], in[4 * x + 2]); });
        else
            StoreBgrRow(bitmap.ScanLine(y), width, [in](int x) {
                const unsigned a = in[4 * x + 3];
                return BgrColor((in[4 * x] * a + 127) / 255, (in[4 * x + 1] * a + 127) / 255, (in[4 * x + 2] * a + 127) / 255);
            });
    }
}

} // namespace

bool IsHeifFile(const std::string& fileName)
{
    TFile file = OpenPictureFile(fileName);
    std::array<std::uint8_t, FtypBytes> box{};
    const std::size_t got = file.Read(box.data(), box.size());
    if (got < 16 || std::memcmp(box.data() + 4, "ftyp", 4) != 0)
        return false;
    // The major brand, then (past the minor version) the compatible ones to the end of the box.
    if (IsHeifBrand(box.data() + 8))
        return true;
    const std::size_t end = std::min<std::size_t>(got, BigEndian32(box.data()));
    for (std::size_t at = 16; at + 4 <= end; at += 4)
        if (IsHeifBrand(box.data() + at))
            return true;
    return false;
}

void ReadHeif(const std::string& fileName, TBitmap& bitmap, TPictureSizeNeed)
{
    const char* const preferredDecoder = InitialiseLibheif();
    TFile file = OpenPictureFile(fileName);
    const HeifPointer<heif_context> context(heif_context_alloc());
    if (!context)
        throw Exception("Can't read file " + fileName);
    heif_context_set_maximum_image_size_limit(context.get(), MaxHeifSide());
    // Pictures are decoded on several threads at once already.
    heif_context_set_max_decoding_threads(context.get(), 0);
    Check(heif_context_read_from_reader(context.get(), &FileReader, &file, nullptr), fileName);

    heif_image_handle* primary = nullptr;
    Check(heif_context_get_primary_image_handle(context.get(), &primary), fileName);
    const HeifPointer<const heif_image_handle> handle(primary);

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const HeifPointer<heif_decoding_options> options(heif_decoding_options_alloc());
    if (!options)
        throw Exception("Can't read file " + fileName);
    // Rotation, mirroring and cropping stay on (ignore_transformations 0): the picture comes upright.
    options->convert_hdr_to_8bit = 1;
    options->decoder_id = preferredDecoder;
    heif_image* decoded = nullptr;
    Check(heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get()),
          fileName);
    const HeifPointer<const heif_image> image(decoded);

    int stride = 0;
    const std::uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!pixels || width <= 0 || height <= 0 || stride < width * (alpha ? 4 : 3))
        throw Exception("Can't read file " + fileName);
    StoreRows(pixels, stride, width, height, alpha, heif_image_is_premultiplied_alpha(decoded) != 0, bitmap);
}
