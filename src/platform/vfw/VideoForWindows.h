#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/vfw/CodecRegistry.h"

// The AVI file and codec services the engine calls in place of Video for Windows. The records keep
// their 32-bit layouts because the codec choice is stored in the project file byte for byte; the
// handle and pointer fields of those records are plain 32-bit values here and are never followed as
// addresses, since a stored record may carry them from another run or another machine.

#pragma pack(push, 1)
struct BITMAPINFOHEADER {
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 0;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};

struct RGBQUAD {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
    bool operator==(const RGBQUAD&) const = default;
};

struct RECT {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

struct AVISTREAMINFOA {
    std::uint32_t fccType = 0;
    std::uint32_t fccHandler = 0;
    std::uint32_t dwFlags = 0;
    std::uint32_t dwCaps = 0;
    std::uint16_t wPriority = 0;
    std::uint16_t wLanguage = 0;
    std::uint32_t dwScale = 0;
    std::uint32_t dwRate = 0;
    std::uint32_t dwStart = 0;
    std::uint32_t dwLength = 0;
    std::uint32_t dwInitialFrames = 0;
    std::uint32_t dwSuggestedBufferSize = 0;
    std::uint32_t dwQuality = 0;
    std::uint32_t dwSampleSize = 0;
    RECT rcFrame;
    std::uint32_t dwEditCount = 0;
    std::uint32_t dwFormatChangeCount = 0;
    char szName[64] = {};
};

// lpFormat and lpParms are opaque 32-bit values: the codec's own configuration travels in the
// quality, key-frame and data-rate fields.
struct AVICOMPRESSOPTIONS {
    std::uint32_t fccType = 0;
    std::uint32_t fccHandler = 0;
    std::uint32_t dwKeyFrameEvery = 0;
    std::uint32_t dwQuality = 0;
    std::uint32_t dwBytesPerSecond = 0;
    std::uint32_t dwFlags = 0;
    std::uint32_t lpFormat = 0;
    std::uint32_t cbFormat = 0;
    std::uint32_t lpParms = 0;
    std::uint32_t cbParms = 0;
    std::uint32_t dwInterleaveEvery = 0;
};

struct COMPVARS {
    std::int32_t cbSize = 0;
    std::uint32_t dwFlags = 0;
    std::uint32_t hic = 0;          // opaque
    std::uint32_t fccType = 0;
    std::uint32_t fccHandler = 0;
    std::uint32_t lpbiIn = 0;       // opaque
    std::uint32_t lpbiOut = 0;      // opaque
    std::uint32_t lpBitsOut = 0;    // opaque
    std::uint32_t lpBitsPrev = 0;   // opaque
    std::int32_t lFrame = 0;
    std::int32_t lKey = 0;
    std::int32_t lDataRate = 0;     // kilobytes per second
    std::int32_t lQ = 0;            // 0..10000, ICQUALITY_DEFAULT for the codec's own
    std::int32_t lKeyCount = 0;
    std::uint32_t lpState = 0;      // opaque
    std::int32_t cbState = 0;
};
#pragma pack(pop)

static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(RGBQUAD) == 4);
static_assert(sizeof(AVISTREAMINFOA) == 140);
static_assert(sizeof(AVICOMPRESSOPTIONS) == 44);
static_assert(sizeof(COMPVARS) == 64);

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;

constexpr unsigned OF_WRITE = 0x0001;
constexpr unsigned OF_CREATE = 0x1000;

constexpr std::uint32_t ICMF_COMPVARS_VALID = 0x0001;
constexpr std::int32_t ICQUALITY_DEFAULT = -1;
constexpr std::uint32_t ICTYPE_VIDEO = MakeFourcc('v', 'i', 'd', 'c');

constexpr std::uint32_t AVICOMPRESSF_INTERLEAVE = 0x0001;
constexpr std::uint32_t AVICOMPRESSF_DATARATE = 0x0002;
constexpr std::uint32_t AVICOMPRESSF_KEYFRAMES = 0x0004;
constexpr std::uint32_t AVICOMPRESSF_VALID = 0x0008;

constexpr unsigned AVIIF_KEYFRAME = 0x0010;

constexpr std::uint32_t streamtypeVIDEO = MakeFourcc('v', 'i', 'd', 's');

// Results of the AVI calls: 0 is success, the others are the usual failure codes.
using HRESULT = std::int32_t;
constexpr HRESULT AVIERR_OK = 0;
constexpr HRESULT AVIERR_UNSUPPORTED = std::int32_t(0x80044065);
constexpr HRESULT AVIERR_BADFORMAT = std::int32_t(0x80044066);
constexpr HRESULT AVIERR_MEMORY = std::int32_t(0x80044067);
constexpr HRESULT AVIERR_BADPARAM = std::int32_t(0x8004406A);
constexpr HRESULT AVIERR_FILEWRITE = std::int32_t(0x8004406E);
constexpr HRESULT AVIERR_FILEOPEN = std::int32_t(0x8004406F);
constexpr HRESULT AVIERR_NOCOMPRESSOR = std::int32_t(0x80044071);
constexpr HRESULT AVIERR_ERROR = std::int32_t(0x800440C7);

// Handles: owned by the library, reference counted as the platform's are. A release clears the
// caller's handle, so releasing twice, or releasing a null handle, does nothing.
struct TAviFile;
struct TAviStream;
using PAVIFILE = TAviFile*;
using PAVISTREAM = TAviStream*;

// High word: version, major in its high byte and minor in its low byte.
std::uint32_t VideoForWindowsVersion();

void AVIFileInit();
void AVIFileExit();

// Creates the file, or empties it when it exists, at once. The handler must be null.
HRESULT AVIFileOpen(PAVIFILE* file, const char* path, unsigned mode, const void* handler);
HRESULT AVIFileCreateStream(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFOA* info);
// A stream that compresses what is written to it with the codec named by options->fccHandler and
// writes the result to source.
HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source,
                                const AVICOMPRESSOPTIONS* options, const void* handler);
// Sets the frame format (BITMAPINFOHEADER and colour table) once, at position 0, before the first
// write; a format the stream's codec does not take is refused.
HRESULT AVIStreamSetFormat(PAVISTREAM stream, std::int32_t position, const void* format,
                           std::int32_t formatSize);
// Writes one sample at the given position. Positions left out before it become empty samples, so
// that later samples keep their times.
HRESULT AVIStreamWrite(PAVISTREAM stream, std::int32_t start, std::int32_t samples,
                       const void* buffer, std::int32_t bufferSize, unsigned flags,
                       std::int32_t* samplesWritten, std::int32_t* bytesWritten);
// The remaining reference count. When the last reference to a file goes, its headers and index are
// written and the file is complete, also after a failed write.
std::uint32_t AVIStreamRelease(PAVISTREAM& stream);
std::uint32_t AVIFileRelease(PAVIFILE& file);

// The codec choice. The installed chooser is asked with the codecs that take the input format and
// the stored choice as the default; it fills in the choice and answers true, or false to cancel.
struct TCompressorChoice {
    void* owner = nullptr;                    // the window that asks, if any
    std::string title;
    const BITMAPINFOHEADER* input = nullptr;  // the frame format
    std::vector<const TCodecInfo*> codecs;    // offered, never empty
    const TCodecInfo* defaultCodec = nullptr; // the stored codec when offered, else the first
    // In: the stored choice. Out: fccHandler of one of the offered codecs, lQ, lKey, lDataRate.
    COMPVARS* choice = nullptr;
};
using TCompressorChooser = std::function<bool(TCompressorChoice& request)>;

// Installs the chooser and returns the one it replaces. Without a chooser the default codec is
// taken with the stored settings, as a dialog confirmed at once would.
TCompressorChooser SetCompressorChooser(TCompressorChooser chooser);

// Nonzero when a codec was chosen; the record then names it (fccType ICTYPE_VIDEO, fccHandler its
// fourcc) with the chosen settings. Zero when cancelled, or when no codec takes the format.
int ICCompressorChoose(void* owner, unsigned flags, const void* inputFormat, const void* data,
                       COMPVARS* choice, const char* title);
// Clears the handle, buffer and state fields so that the record can be stored.
void ICCompressorFree(COMPVARS* choice);
