#include "avi/uAVICreating.h"

#include "avi/FitPlacement.h"
#include "avi/PictureReadAhead.h"
#include "platform/gdi/Canvas.h"
#include "platform/gdi/ColorReduction.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>

namespace {

constexpr std::uint32_t RequiredVersion = 0x010A;  // 1.10
constexpr const char* ChooserTitle = "Select compression type...";

// Everything a run acquires, released in a fixed order on every way out of the run, exactly once.
struct RunResources {
    ~RunResources() { Release(); }

    void Release()
    {
        dib = {};
        frame.reset();
        picture.reset();
        if (codecChosen) {
            ICCompressorFree(&choice);
            codecChosen = false;
        }
        AVIStreamRelease(stream);
        AVIStreamRelease(compressed);
        AVIFileRelease(file);
        if (libraryInitialised) {
            AVIFileExit();
            libraryInitialised = false;
        }
    }

    bool libraryInitialised = false;
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    PAVISTREAM compressed = nullptr;
    COMPVARS choice;
    bool codecChosen = false;
    std::unique_ptr<TBitmap> frame;
    std::unique_ptr<TBitmap> picture;
    TPackedDib dib;
};

AVISTREAMINFOA StreamInfo(const ProjectHeader& header, const TBitmap& frame, const TPackedDib& blank)
{
    AVISTREAMINFOA info;
    info.fccType = streamtypeVIDEO;
    // The rate as its fraction, exactly: 29.97 frames per second is 30000/1001, not 2997/100.
    const TFrameRate rate = HeaderFrameRate(header);
    info.dwScale = std::uint32_t(rate.denominator);
    info.dwRate = std::uint32_t(rate.numerator);
    info.dwSuggestedBufferSize = blank.Header().biSizeImage;
    info.rcFrame = {0, 0, frame.Width(), frame.Height()};
    return info;
}

// The stored choice offered as the default.
COMPVARS StoredChoice(const ProjectHeader& header)
{
    COMPVARS choice;
    std::memcpy(&choice, header.CompressorState, sizeof choice);
    choice.cbSize = sizeof choice;
    choice.dwFlags = ICMF_COMPVARS_VALID;
    return choice;
}

AVICOMPRESSOPTIONS CompressOptions(const COMPVARS& choice)
{
    AVICOMPRESSOPTIONS options;
    options.fccType = choice.fccType;
    options.fccHandler = choice.fccHandler;
    options.dwKeyFrameEvery = std::uint32_t(choice.lKey);
    options.dwQuality = std::uint32_t(choice.lQ);
    options.dwBytesPerSecond = std::uint32_t(choice.lDataRate) * 1024;
    options.dwFlags = AVICOMPRESSF_VALID;
    if (options.dwKeyFrameEvery != 0)
        options.dwFlags |= AVICOMPRESSF_KEYFRAMES;
    if (options.dwBytesPerSecond != 0)
        options.dwFlags |= AVICOMPRESSF_DATARATE;
    options.lpParms = choice.lpState;
    options.cbParms = std::uint32_t(choice.cbState);
    return options;
}

// A picture of the frame's size is copied whatever its placement; another size is stretched
// over the whole frame, fitted into it on black, or placed unscaled at the top-left corner on
// black. Every frame starts black: the frame bitmap is reused, so whatever the picture does not
// cover (all of it, for a picture without pixels) is cleared of the previous frame. A true-colour
// picture of the frame's size already is the frame: it trades places with it instead of being
// copied (the picture is freed right after, and the frame's pixels are all overwritten either way).
void ComposeFrame(TCanvas& canvas, TBitmap& frame, TBitmap& picture, Placement placement)
{
    const TRect whole{0, 0, frame.Width(), frame.Height()};
    const bool sameSize = picture.Width() == frame.Width() && picture.Height() == frame.Height();
    const bool empty = picture.Width() == 0 || picture.Height() == 0;
    if (sameSize && picture.PixelFormat() == frame.PixelFormat()) {
        std::swap(frame, picture);
    } else if (placement == Placement::Stretch && !sameSize && !empty) {
        canvas.StretchDraw(whole, picture);
    } else if (placement == Placement::Fit && !sameSize && !empty) {
        DrawFitted(canvas, frame.Width(), frame.Height(), picture);
    } else {
        if (picture.Width() < frame.Width() || picture.Height() < frame.Height()) {
            canvas.Brush.Color = clBlack;
            canvas.FillRect(whole);
        }
        canvas.CopyRect(whole, picture, whole);
    }
}

// After the frame at position index of count frames.
int Percentage(std::int64_t index, std::int64_t count)
{
    return count > 0 ? int(double(index) * 100.0 / double(count)) : 0;
}

// Writes one sample of the frame's rows at position; an empty one when rows is null.
bool WriteSample(PAVISTREAM stream, std::int32_t position, const std::uint8_t* rows, std::size_t size)
{
    if (!rows)
        return AVIStreamWrite(stream, position, 1, nullptr, 0, 0, nullptr, nullptr) == AVIERR_OK;
    return AVIStreamWrite(stream, position, 1, rows, std::int32_t(size), AVIIF_KEYFRAME, nullptr, nullptr) == AVIERR_OK;
}

} // namespace

std::string GenerateResultText(GenerateResult result)
{
    switch (result) {
    case Done: return "AVI generation done.";
    case OldVideoForWindows: return "Your version of Video for Windows is old. You should have version 1.1 of VfW.";
    case CannotOpenFile: return "Can't open AVI file.\r\nIt's probably in use.";
    case CannotCreateStream: return "Internal error 1: Please contact me with description.";
    case Cancelled: return "Cancelled";
    case CannotMakeCompressedStream: return "Internal error 2: Please contact me with description.";
    case FormatRejected: return "Selected video codec can't use selected format of AVI";
    case WriteFailed: return "Can't write to drive. Please check free space.\r\nand try it again.";
    }
    return "Unknown result " + std::to_string(int(result));
}

BITMAPINFOHEADER PackedDibHeader(int width, int height, int depth)
{
    BITMAPINFOHEADER info;
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = std::uint16_t(depth);
    info.biCompression = BI_RGB;
    info.biSizeImage = std::uint32_t(RowStride(depth, width) * std::size_t(std::max(height, 0)));
    info.biClrUsed = depth <= 8 ? 1u << depth : 0;
    return info;
}

void BuildPackedDib(const TBitmap& bitmap, int depth, TPackedDib& dib)
{
    const BITMAPINFOHEADER info = PackedDibHeader(bitmap.Width(), bitmap.Height(), depth);
    const std::uint32_t colours = info.biClrUsed;

    // Every byte is written below, so the block is not cleared first: at full-HD sizes clearing
    // costs as much as the conversion. A block of the right size is written over in place.
    dib.Reset(info, sizeof info + 4 * colours + info.biSizeImage);
    std::memcpy(dib.Block(), &info, sizeof info);
    WriteColorTable(depth, dib.Block() + sizeof info);
    GetDIBits(bitmap, depth, dib.Block() + sizeof info + 4 * colours);
}

TPackedDib BuildPackedDib(const TBitmap& bitmap, int depth)
{
    TPackedDib dib;
    BuildPackedDib(bitmap, depth, dib);
    return dib;
}

void TPackedDib::Reset(const BITMAPINFOHEADER& header, std::size_t size)
{
    header_ = header;
    if (size != size_)
        block_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    size_ = size;
}

void GenerateAvi(ProjectHeader& header, const std::string& workingCopyFileName, bool& headerChanged,
                 const ProgressCallback& progress, GenerateResult& result,
                 const PictureErrorQuestion& askPictureError, void* owner, std::int32_t* framesWritten)
{
    GenerateAviFile(TextField(header.AviFileName), header, workingCopyFileName, headerChanged, progress, result,
                    askPictureError, owner, framesWritten);
}

void GenerateAviFile(const std::string& aviFileName, ProjectHeader& header, const std::string& workingCopyFileName,
                     bool& headerChanged, const ProgressCallback& progress, GenerateResult& result,
                     const PictureErrorQuestion& askPictureError, void* owner, std::int32_t* framesWritten,
                     std::unique_ptr<TAudioSource> soundtrack)
{
    result = Done;
    if (framesWritten)
        *framesWritten = 0;
    const int depth = ColorDepthBits(header);
    // The progress counts frames: a held picture's repeats are frames of the video.
    const std::int64_t count = TotalFrameCount(workingCopyFileName);
    if (progress)
        progress(0);

    if ((VideoForWindowsVersion() >> 16) < RequiredVersion) {
        result = OldVideoForWindows;
        return;
    }
    RunResources run;
    AVIFileInit();
    run.libraryInitialised = true;
    // The file may be written under another name first: its container is the one its own name says.
    const TContainerInfo& container = ContainerOfFileName(TextField(header.AviFileName));
    if (AVIFileOpen(&run.file, aviFileName.c_str(), OF_CREATE | OF_WRITE, &container) != AVIERR_OK) {
        result = CannotOpenFile;
        return;
    }

    run.frame = std::make_unique<TBitmap>();
    run.frame->SetPixelFormat(pf24bit);
    run.frame->SetSize(header.Width, header.Height);
    run.dib = BuildPackedDib(*run.frame, depth);
    const AVISTREAMINFOA info = StreamInfo(header, *run.frame, run.dib);
    if (AVIFileCreateStream(run.file, &run.stream, &info) != AVIERR_OK) {
        result = CannotCreateStream;
        return;
    }
    if (soundtrack && AVIFileAddSoundtrack(run.file, std::move(soundtrack)) != AVIERR_OK) {
        result = CannotCreateStream;
        return;
    }

    // No codec can be chosen for a frame without pixels; that is no cancel of the user's.
    if (CodecsAccepting(run.dib.Header(), container.kind).empty()) {
        result = FormatRejected;
        return;
    }
    run.choice = StoredChoice(header);
    if (ICCompressorChoose(owner, 0, run.dib.Format(), &container, &run.choice, ChooserTitle) == 0) {
        result = Cancelled;
        return;
    }
    run.codecChosen = true;

    const AVICOMPRESSOPTIONS options = CompressOptions(run.choice);
    if (AVIMakeCompressedStream(&run.compressed, run.stream, &options, nullptr) != AVIERR_OK) {
        result = CannotMakeCompressedStream;
        return;
    }
    // A disk that fills while the headers are written is no refusal of the format.
    const HRESULT formatSet = AVIStreamSetFormat(run.compressed, 0, run.dib.Format(), std::int32_t(run.dib.FormatSize()));
    if (formatSet != AVIERR_OK) {
        result = formatSet == AVIERR_FILEWRITE ? WriteFailed : FormatRejected;
        return;
    }

    TCanvas canvas(*run.frame);
    // The next pictures load (and are stretched) while this frame is composed, coded and written.
    TPictureReadAhead next(run.frame->Width(), run.frame->Height());
    FrameRecord record;
    std::int32_t started = 0;  // records whose pictures were started
    bool hasRecord = ReadFrameRecord(workingCopyFileName, 0, record);
    // A held picture is coded once; its repeats are drop frames where the codec's players show
    // them as repeats (and in every container with timestamps, which time the frame after them),
    // and coded frames elsewhere.
    const TCodecInfo* codec = FindCodecByFourcc(run.choice.fccHandler);
    const bool repeatsByDropFrame = codec && (codec->repeatsByDropFrame || container.kind != TContainer::Avi);
    // The placement and hold of each picture started and not yet taken, in the order started.
    std::deque<std::pair<Placement, std::int32_t>> ahead;
    const auto startAhead = [&] {
        while (hasRecord && !next.Full()) {
            // The read-ahead stretches a stretched picture over the frame as it loads it; a fitted
            // one it decodes no larger than the frame needs, for ComposeFrame to fit.
            const Placement placement = PlacementOf(record);
            next.Start(TextField(record.PictureFileName), placement == Placement::Stretch, placement == Placement::Fit);
            ahead.emplace_back(placement, HoldFrames(record));
            hasRecord = ReadFrameRecord(workingCopyFileName, ++started, record);
        }
    };
    startAhead();
    // The position of the record's first frame: a skipped picture leaves its frames empty, so
    // the pictures after it keep their times.
    std::int32_t position = 0;
    std::int32_t hold = 0;
    bool stopped = false;
    for (std::int32_t i = 0; i < started && !stopped; ++i, position += hold) {
        TPictureReadAhead::TLoaded loaded = next.Take();
        const Placement placement = ahead.front().first;
        hold = ahead.front().second;
        ahead.pop_front();
        startAhead();
        const bool lastPicture = i + 1 == started;
        // Positions are 32-bit to the AVI file services.
        if (std::int64_t(position) + hold - 1 > INT32_MAX) {
            result = WriteFailed;
            return;
        }
        if (!loaded.picture) {
            if (askPictureError && askPictureError(loaded.error + "\r\n" + "Do you want continue?", PictureErrorCaption))
                continue;
            result = Cancelled;
            return;
        }
        run.picture = std::move(loaded.picture);
        ComposeFrame(canvas, *run.frame, *run.picture, placement);
        // A true-colour frame already has the rows of its DIB: it is written from where it lies.
        const std::uint8_t* rows = run.frame->Bits();
        std::size_t rowsSize = run.frame->BitsSize();
        if (depth != 24) {
            BuildPackedDib(*run.frame, depth, run.dib);
            rows = run.dib.PixelRows();
            rowsSize = run.dib.ImageSize();
        }
        // The picture's frame, then its repeats: where drop frames repeat it, one empty sample at
        // the hold's last position (those before it become empty too), else each repeat coded
        // again. The video's last frame is coded even as a repeat: players that go by the frames
        // they decode end the video with the last one.
        const std::int32_t end = position + hold;
        for (std::int32_t at = position, reached = position; at < end && !stopped; ++at) {
            const bool last = at == end - 1;
            const bool coded = at == position || !repeatsByDropFrame || (last && lastPicture);
            if (!coded && !last)
                continue;
            if (!WriteSample(run.compressed, at, coded ? rows : nullptr, rowsSize)) {
                result = WriteFailed;
                return;
            }
            if (framesWritten)
                *framesWritten += at + 1 - reached;
            reached = at + 1;
            stopped = progress && !progress(Percentage(at, count));
        }
        next.Recycle(std::move(run.picture));
        if (stopped)
            result = Cancelled;
    }

    // The index and headers go last; a file the disk could not take them for is no finished video.
    if (AVIFileComplete(run.file) != AVIERR_OK) {
        result = WriteFailed;
        return;
    }
    run.Release();
    if (std::memcmp(&run.choice, header.CompressorState, sizeof run.choice) != 0) {
        std::memcpy(header.CompressorState, &run.choice, sizeof run.choice);
        headerChanged = true;
    }
}
