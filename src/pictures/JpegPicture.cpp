#include "pictures/JpegPicture.h"

#include "pictures/ExifOrientation.h"
#include "pictures/PictureFile.h"
#include "pictures/PictureOrientation.h"
#include "platform/Exception.h"
#include "platform/files/Files.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>  // jpeglib.h expects FILE and size_t to be declared before it
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, whose configuration decides which messages there are.
#include <jerror.h>

namespace {

constexpr std::size_t InputBufferSize = 64 * 1024;
// Encoders write about ten scans to a progressive file. Each scan is a pass over the whole
// picture however few bytes it takes, so a small hostile file of thousands of them would keep the
// decoder busy for minutes.
constexpr int MaxScans = 1000;
// Rows decoded before they go on into the bitmap. Turned, each stored column of them becomes a run
// of that many pixels of one upright row: fewer would write most of a cache line per pixel.
constexpr int RowsAtOnce = 32;

// The warnings by which the library tells that it made up pixels: data that ended early or could
// not be decoded is filled with grey, and a picture like that is refused. The others (extraneous
// bytes between markers, an unknown JFIF revision or Adobe transform) leave every pixel decoded.
bool MeansDamagedPixels(int messageCode)
{
    switch (messageCode) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
        return true;
    default:
        return false;
    }
}

// One decompression of the library, reading our file through a buffer of its own, and destroyed
// on every way out. The library is C: its errors cannot be thrown through its frames, so they
// jump (longjmp) back into Run, which answers false. Every step between Run and the library's call
// holds only trivially destructible values, so the jump skips no destructor; whatever is owned
// lives in this object, outside the frames the jump leaves.
class JpegDecompressor {
public:
    explicit JpegDecompressor(TFile& file) : file_(file), buffer_(InputBufferSize)
    {
        info_.err = jpeg_std_error(&errors_);
        errors_.error_exit = Fail;
        errors_.emit_message = Warn;
        errors_.output_message = [](j_common_ptr) {};
        progress_.progress_monitor = CountScans;
        info_.client_data = this;
        source_.init_source = [](j_decompress_ptr) {};
        source_.fill_input_buffer = FillInput;
        source_.skip_input_data = SkipInput;
        source_.resync_to_restart = jpeg_resync_to_restart;
        source_.term_source = [](j_decompress_ptr) {};
    }
    ~JpegDecompressor() { jpeg_destroy_decompress(&info_); }
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;

    jpeg_decompress_struct& Info() { return info_; }

    // Runs calls of the library; false when one of them failed or found damaged data.
    template <typename Steps>
    bool Run(Steps steps)
    {
        if (setjmp(jump_))
            return false;
        steps();
        return true;
    }

    // The first step: up to the first scan, the EXIF blocks kept.
    void ReadHeader()
    {
        jpeg_create_decompress(&info_);
        info_.src = &source_;
        info_.progress = &progress_;
        jpeg_save_markers(&info_, JPEG_APP0 + 1, 0xFFFF);
        jpeg_read_header(&info_, TRUE);
    }

private:
    static JpegDecompressor& Of(j_common_ptr info) { return *static_cast<JpegDecompressor*>(info->client_data); }
    static JpegDecompressor& Of(j_decompress_ptr info) { return *static_cast<JpegDecompressor*>(info->client_data); }

    [[noreturn]] static void Fail(j_common_ptr info) { std::longjmp(Of(info).jump_, 1); }

    static void Warn(j_common_ptr info, int level)
    {
        if (level < 0 && MeansDamagedPixels(info->err->msg_code))
            Fail(info);
    }

    static void CountScans(j_common_ptr info)
    {
        if (Of(info).info_.input_scan_number > MaxScans)
            Fail(info);
    }

    // The end of the file is an error at once: the library would make up an end-of-image marker
    // and grey rows for the rest of the picture.
    static boolean FillInput(j_decompress_ptr info)
    {
        JpegDecompressor& self = Of(info);
        const std::size_t count = self.file_.Read(self.buffer_.data(), self.buffer_.size());
        if (count == 0)
            ERREXIT(info, JERR_INPUT_EOF);
        self.source_.next_input_byte = self.buffer_.data();
        self.source_.bytes_in_buffer = count;
        return TRUE;
    }

    static void SkipInput(j_decompress_ptr info, long count)
    {
        jpeg_source_mgr& source = Of(info).source_;
        if (count <= 0)
            return;
        if (std::size_t(count) <= source.bytes_in_buffer) {
            source.next_input_byte += count;
            source.bytes_in_buffer -= std::size_t(count);
            return;
        }
        TFile& file = Of(info).file_;
        file.Seek(file.Position() + std::int64_t(std::size_t(count) - source.bytes_in_buffer));
        source.bytes_in_buffer = 0;
    }

    TFile& file_;
    std::vector<JOCTET> buffer_;
    jpeg_decompress_struct info_{};
    jpeg_error_mgr errors_{};
    jpeg_progress_mgr progress_{};
    jpeg_source_mgr source_{};
    std::jmp_buf jump_{};
};

Exception CantRead(const std::string& fileName)
{
    return Exception("Can't read file " + fileName);
}

// The first EXIF block's orientation; as stored without one.
int OrientationOf(const jpeg_decompress_struct& info)
{
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1)
            if (const std::optional<int> orientation = ExifOrientation(marker->data, marker->data_length))
                return *orientation;
    return 1;
}

// The need as the stored picture sees it: turned a quarter, its sides trade places.
TPictureSizeNeed StoredNeed(TPictureSizeNeed need, int orientation)
{
    return SwapsSides(orientation) ? TPictureSizeNeed{need.Height, need.Width} : need;
}

// A library step: the smallest DCT scale whose output is no smaller than need, full size when need
// is not given on both sides or no scale meets it.
void ChooseScale(jpeg_decompress_struct& info, TPictureSizeNeed need)
{
    info.scale_num = 1;
    if (need.Width > 0 && need.Height > 0)
        for (unsigned denominator : {8u, 4u, 2u}) {
            info.scale_denom = denominator;
            jpeg_calc_output_dimensions(&info);
            if (info.output_width >= JDIMENSION(need.Width) && info.output_height >= JDIMENSION(need.Height))
                return;
        }
    info.scale_denom = 1;
    jpeg_calc_output_dimensions(&info);
}

// Ink values as the file stores them, to the colours on paper. CMYK JPEGs are stored inverted
// (0 = full ink), as Adobe's writers began and the library's own CMYK writer does; files without
// Adobe's APP14 block are read the same way, as every common decoder reads them.
void CmykToBgr(const JSAMPLE* cmyk, std::uint8_t* bgr, JDIMENSION width)
{
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const unsigned notBlack = cmyk[3];
        for (int colour = 0; colour < 3; ++colour)
            bgr[2 - colour] = std::uint8_t((cmyk[colour] * notBlack + 127) / 255);
    }
}

// The rows decoded at once, and where they go: straight into the bitmap's rows, or kept in the
// stored layout while they are turned (and as ink while they become colours) on into the bitmap.
class DecodeBand {
public:
    DecodeBand(const jpeg_decompress_struct& info, int orientation, TBitmap& bitmap)
        : orientation_(orientation), cmyk_(info.out_color_space == JCS_CMYK), bitmap_(bitmap),
          storedHeight_(int(info.output_height)), width_(info.output_width),
          rowBytes_(std::size_t(cmyk_ ? 3 : info.output_components) * width_),
          cmykRows_(cmyk_ ? std::size_t(4) * width_ * RowsAtOnce : 0),
          turnedRows_(orientation_ != 1 ? rowBytes_ * RowsAtOnce : 0)
    {
    }

    // Where the library writes row i of the band that starts at stored row first.
    JSAMPROW Target(int first, int i) { return cmyk_ ? CmykRow(i) : ColourRow(first, i); }

    // The band's count rows, decoded, on into the bitmap.
    void Place(int first, int count)
    {
        if (cmyk_)
            for (int i = 0; i < count; ++i)
                CmykToBgr(CmykRow(i), ColourRow(first, i), width_);
        if (orientation_ == 1)
            return;
        const std::uint8_t* rows[RowsAtOnce];
        for (int i = 0; i < count; ++i)
            rows[i] = TurnedRow(i);
        PlaceStoredRows(rows, first, count, storedHeight_, orientation_, bitmap_);
    }

private:
    JSAMPROW CmykRow(int i) { return cmykRows_.data() + std::size_t(i) * 4 * width_; }
    std::uint8_t* TurnedRow(int i) { return turnedRows_.data() + std::size_t(i) * rowBytes_; }
    std::uint8_t* ColourRow(int first, int i) { return orientation_ == 1 ? bitmap_.ScanLine(first + i) : TurnedRow(i); }

    int orientation_;
    bool cmyk_;
    TBitmap& bitmap_;
    int storedHeight_;
    JDIMENSION width_;
    std::size_t rowBytes_;  // of a row of colours (or grey levels)
    std::vector<JSAMPLE> cmykRows_;
    std::vector<std::uint8_t> turnedRows_;
};

// A library step: every row, through band into the bitmap.
void DecodeRows(jpeg_decompress_struct& info, DecodeBand& band)
{
    jpeg_start_decompress(&info);
    JSAMPROW rows[RowsAtOnce];
    while (info.output_scanline < info.output_height) {
        const int first = int(info.output_scanline);
        const int count = int(std::min<JDIMENSION>(RowsAtOnce, info.output_height - info.output_scanline));
        for (int i = 0; i < count; ++i)
            rows[i] = band.Target(first, i);
        for (int read = 0; read < count;) {
            const JDIMENSION got = jpeg_read_scanlines(&info, rows + read, JDIMENSION(count - read));
            if (got == 0)
                ERREXIT(&info, JERR_INPUT_EOF);
            read += int(got);
        }
        band.Place(first, count);
    }
}

TPalette GreyRamp()
{
    TPalette ramp(256);
    for (unsigned i = 0; i < 256; ++i)
        ramp[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
    return ramp;
}

} // namespace

bool IsJpegFile(const std::string& fileName)
{
    TFile file = OpenPictureFile(fileName);
    std::uint8_t start[3];
    return file.ReadExact(start, sizeof start) && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF;
}

void ReadJpeg(const std::string& fileName, TBitmap& bitmap, TPictureSizeNeed need)
{
    TFile file = OpenPictureFile(fileName);
    JpegDecompressor jpeg(file);
    jpeg_decompress_struct& info = jpeg.Info();
    if (!jpeg.Run([&] { jpeg.ReadHeader(); }))
        throw CantRead(fileName);

    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const TPixelFormat format = grey ? pf8bit : pf24bit;
    // The whole picture counts, whatever the scale: a progressive picture's coefficients are held
    // whole while its scans come in.
    if (!TBitmap::SizeFits(info.image_width, info.image_height, BitsPerPixel(format)))
        throw Exception("Picture too large " + fileName);
    const int orientation = OrientationOf(info);
    info.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
    info.dct_method = JDCT_ISLOW;
    if (!jpeg.Run([&] { ChooseScale(info, StoredNeed(need, orientation)); }))
        throw CantRead(fileName);

    // Decoded straight into the upright layout: a camera photo stored on its side is never held
    // twice, and its block may be one a picture before it left.
    const bool turned = SwapsSides(orientation);
    bitmap.SetSizeForOverwrite(int(turned ? info.output_height : info.output_width), int(turned ? info.output_width : info.output_height), format);
    DecodeBand band(info, orientation, bitmap);
    if (!jpeg.Run([&] { DecodeRows(info, band); }))
        throw CantRead(fileName);
    bitmap.SetPalette(grey ? GreyRamp() : TPalette{});
    bitmap.PaletteModified = grey;
}
