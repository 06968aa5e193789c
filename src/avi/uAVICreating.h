#pragma once
#include "platform/gdi/Bitmap.h"
#include "platform/vfw/VideoForWindows.h"
#include "project/ProjectFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The AVI engine: turns the frame records of a working copy into an AVI file with the settings of
// the project header, through the AVI file services.

enum GenerateResult : std::uint8_t {
    Done = 0,
    OldVideoForWindows = 1,
    CannotOpenFile = 2,
    CannotCreateStream = 3,
    Cancelled = 4,
    CannotMakeCompressedStream = 5,
    FormatRejected = 6,
    WriteFailed = 7,
};

// How a result is put to the user ("AVI create error" boxes; framotix-cli's last line).
std::string GenerateResultText(GenerateResult result);

// Takes the percentage done; answers true to go on, false to stop.
using ProgressCallback = std::function<bool(int percentage)>;

constexpr const char* PictureErrorCaption = "File reading error(skiping it)";

// Asks whether to skip a picture that failed to load and go on: the text and caption of a
// Yes/No/Cancel question with the error icon. True for Yes; false (No, Cancel) stops the run. The
// windows ask with a message box, framotix-cli answers from its options.
using PictureErrorQuestion = std::function<bool(const std::string& text, const std::string& caption)>;

// Writes the video. header.CompressorState is replaced (and headerChanged set) when the codec
// choice changed and the run got through the frames or was stopped by progress. Without a
// progress callback the run cannot be stopped; without a question a picture that cannot be loaded
// stops the run as No would. owner is the window the codec choice is asked over. framesWritten,
// when given, receives the number of frames written to the video (a held picture's repeats
// counted, skipped pictures not), whatever the result. A soundtrack, when given, plays beside the
// pictures from the start and is cut where the video ends. Each picture is placed on its frames as its
// record says (PlacementOf) and shown for its HoldFrames; the progress counts frames.
void GenerateAvi(ProjectHeader& header, const std::string& workingCopyFileName, bool& headerChanged,
                 const ProgressCallback& progress, GenerateResult& result,
                 const PictureErrorQuestion& askPictureError = {}, void* owner = nullptr,
                 std::int32_t* framesWritten = nullptr);
// The same into the file aviFileName, whatever the header names (a temporary file beside the
// destination need not fit the header's field).
void GenerateAviFile(const std::string& aviFileName, ProjectHeader& header, const std::string& workingCopyFileName,
                     bool& headerChanged, const ProgressCallback& progress, GenerateResult& result,
                     const PictureErrorQuestion& askPictureError = {}, void* owner = nullptr,
                     std::int32_t* framesWritten = nullptr, std::unique_ptr<TAudioSource> soundtrack = {});

// A device-independent bitmap in one block: BITMAPINFOHEADER, colour table, bottom-up rows.
class TPackedDib {
public:
    // Makes the block hold size bytes for this header; a block of that size already is kept.
    void Reset(const BITMAPINFOHEADER& header, std::size_t size);
    std::uint8_t* Block() { return block_.get(); }

    const BITMAPINFOHEADER& Header() const { return header_; }
    // The header with its colour table: what the stream takes as its format.
    const std::uint8_t* Format() const { return block_.get(); }
    std::size_t FormatSize() const { return Header().biSize + 4 * std::size_t(Header().biClrUsed); }
    const std::uint8_t* PixelRows() const { return block_.get() + FormatSize(); }
    std::size_t ImageSize() const { return Header().biSizeImage; }
    std::size_t Size() const { return size_; }

private:
    BITMAPINFOHEADER header_;            // a copy of the block's first bytes, for reading fields
    std::unique_ptr<std::uint8_t[]> block_;
    std::size_t size_ = 0;
};

// The header of a packed DIB of this size and depth (1, 4, 8 or 24 bits): the frame format.
BITMAPINFOHEADER PackedDibHeader(int width, int height, int depth);
// The true-colour bitmap converted to depth 1, 4, 8 or 24 bits with the fixed colour tables.
TPackedDib BuildPackedDib(const TBitmap& bitmap, int depth);
// The same into dib, reusing its block when it has the size: a run builds every frame in one block.
void BuildPackedDib(const TBitmap& bitmap, int depth, TPackedDib& dib);
