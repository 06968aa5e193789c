#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vfw/AudioSource.h"
#include "platform/vfw/CodecRegistry.h"
#include "platform/vfw/VfwRecords.h"

// The AVI file and codec services the engine calls in place of Video for Windows, over the records
// of VfwRecords.h.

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

// Creates the file, or empties it when it exists, at once. The handler is the container to write;
// null: the one the path's extension names (AVI for any other name).
HRESULT AVIFileOpen(PAVIFILE* file, const char* path, unsigned mode, const TContainerInfo* handler);
HRESULT AVIFileCreateStream(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFOA* info);
// Adds the soundtrack to the file, beside its video stream; the file reads it as the video is
// written and cuts it at the video's end. Before the video's format is set.
HRESULT AVIFileAddSoundtrack(PAVIFILE file, std::unique_ptr<TAudioSource> soundtrack);
// A stream that compresses what is written to it with the codec named by options->fccHandler and
// writes the result to source.
HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source,
                                const AVICOMPRESSOPTIONS* options, const void* handler);
// Sets the frame format (BITMAPINFOHEADER and colour table) once, at position 0, before the first
// write; a format the stream's codec does not take is refused.
HRESULT AVIStreamSetFormat(PAVISTREAM stream, std::int32_t position, const void* format,
                           std::int32_t formatSize);
// Writes one sample at the given position. Positions left out before it become empty samples, so
// that later samples keep their times. An empty sample (no bytes) on a compressing stream is a
// drop frame: the codec is not given it, and players show the frame before it again.
HRESULT AVIStreamWrite(PAVISTREAM stream, std::int32_t start, std::int32_t samples,
                       const void* buffer, std::int32_t bufferSize, unsigned flags,
                       std::int32_t* samplesWritten, std::int32_t* bytesWritten);
// Writes the file's headers and index now: AVIERR_OK when the whole file is on disk, AVIERR_FILEWRITE
// when it could not be completed (a full disk). Nothing more can be written to the file afterwards;
// the releases still follow.
HRESULT AVIFileComplete(PAVIFILE file);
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
    // In: the stored choice. Out: fccHandler of one of the offered codecs, lQ, lKey, lDataRate
    // and the speed preset (SetChosenPreset).
    COMPVARS* choice = nullptr;
};

// The codec's speed preset travels in the codec record's reserved lKeyCount word, which the
// stored record keeps: "sp" and the preset's place in the codec's list. Any other value (0 in
// every record stored before presets) means the codec's own default, as does a preset the codec
// does not have.
std::string ChosenPreset(const COMPVARS& choice, const TCodecInfo& codec);
// An empty or unknown name chooses the codec's default, which the record keeps as 0.
void SetChosenPreset(COMPVARS& choice, const TCodecInfo& codec, const std::string& name);
using TCompressorChooser = std::function<bool(TCompressorChoice& request)>;

// The codec the choice offers first: the stored one when it is offered, else the first offered;
// nullptr when none is offered.
const TCodecInfo* OfferedFirst(const std::vector<const TCodecInfo*>& offered, const COMPVARS& stored);

// Installs the chooser and returns the one it replaces. Without a chooser the default codec is
// taken with the stored settings, as a dialog confirmed at once would.
TCompressorChooser SetCompressorChooser(TCompressorChooser chooser);

// Nonzero when a codec was chosen; the record then names it (fccType ICTYPE_VIDEO, fccHandler its
// fourcc) with the chosen settings. Zero when cancelled, or when no codec takes the format. The
// data is the TContainerInfo of the file the stream goes into, whose codecs alone are offered;
// null: AVI.
int ICCompressorChoose(void* owner, unsigned flags, const void* inputFormat, const void* data,
                       COMPVARS* choice, const char* title);
// Clears the handle, buffer and state fields so that the record can be stored.
void ICCompressorFree(COMPVARS* choice);
