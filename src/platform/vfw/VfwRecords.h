#pragma once
#include <cstdint>
#include <cstring>
#include <string>

// The records, constants and fourcc helpers of the AVI file and codec services, at the bottom of
// them all. The records keep their 32-bit layouts because the codec choice is stored in the project
// file byte for byte; the handle and pointer fields of those records are plain 32-bit values here
// and are never followed as addresses, since a stored record may carry them from another run or
// another machine.

constexpr std::uint32_t MakeFourcc(char a, char b, char c, char d)
{
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 |
           std::uint32_t(std::uint8_t(c)) << 16 | std::uint32_t(std::uint8_t(d)) << 24;
}

// The fourcc as four characters, for messages and listings.
inline std::string FourccText(std::uint32_t fourcc)
{
    std::string text;
    for (int i = 0; i < 4; ++i)
        text += char((fourcc >> (8 * i)) & 0xFF);
    return text;
}

// The larger records start zero-filled, as the platform's callers clear them before filling them in.
#pragma pack(push, 1)
struct BITMAPINFOHEADER {
    BITMAPINFOHEADER() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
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
    AVISTREAMINFOA() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
    std::uint32_t fccType;
    std::uint32_t fccHandler;
    std::uint32_t dwFlags;
    std::uint32_t dwCaps;
    std::uint16_t wPriority;
    std::uint16_t wLanguage;
    std::uint32_t dwScale;
    std::uint32_t dwRate;
    std::uint32_t dwStart;
    std::uint32_t dwLength;
    std::uint32_t dwInitialFrames;
    std::uint32_t dwSuggestedBufferSize;
    std::uint32_t dwQuality;
    std::uint32_t dwSampleSize;
    RECT rcFrame;
    std::uint32_t dwEditCount;
    std::uint32_t dwFormatChangeCount;
    char szName[64];
};

// lpFormat and lpParms are opaque 32-bit values: the codec's own configuration travels in the
// quality, key-frame and data-rate fields.
struct AVICOMPRESSOPTIONS {
    AVICOMPRESSOPTIONS() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
    std::uint32_t fccType;
    std::uint32_t fccHandler;
    std::uint32_t dwKeyFrameEvery;
    std::uint32_t dwQuality;
    std::uint32_t dwBytesPerSecond;
    std::uint32_t dwFlags;
    std::uint32_t lpFormat;
    std::uint32_t cbFormat;
    std::uint32_t lpParms;
    std::uint32_t cbParms;
    std::uint32_t dwInterleaveEvery;
};

struct COMPVARS {
    COMPVARS() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
    std::int32_t cbSize;
    std::uint32_t dwFlags;
    std::uint32_t hic;          // opaque
    std::uint32_t fccType;
    std::uint32_t fccHandler;
    std::uint32_t lpbiIn;       // opaque
    std::uint32_t lpbiOut;      // opaque
    std::uint32_t lpBitsOut;    // opaque
    std::uint32_t lpBitsPrev;   // opaque
    std::int32_t lFrame;
    std::int32_t lKey;
    std::int32_t lDataRate;     // kilobytes per second
    std::int32_t lQ;            // 0..10000, ICQUALITY_DEFAULT for the codec's own
    std::int32_t lKeyCount;
    std::uint32_t lpState;      // opaque
    std::int32_t cbState;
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
constexpr std::uint32_t streamtypeAUDIO = MakeFourcc('a', 'u', 'd', 's');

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
