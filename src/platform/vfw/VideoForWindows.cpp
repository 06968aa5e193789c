#include "platform/vfw/VideoForWindows.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

#include "platform/vfw/Codec.h"
#include "platform/vfw/VideoFileWriter.h"

// A file holds one reference for its opener and one for each stream made on it; a compressing
// stream holds one on the file stream it writes to. Whatever order the releases come in, the file
// is completed when its last reference goes.

struct TAviStream;

struct TAviFile {
    int references = 1;
    const TContainerInfo* container = nullptr;
    std::unique_ptr<TVideoFileWriter> writer;
    bool hasStream = false;
    TAviStream* compressing = nullptr;  // the compressing stream on the file's stream, while it lives
};

// A file stream writes what it is given into the file as it comes. A compressing stream compresses
// each frame with its codec and hands the result to the file stream beneath it, which from then on
// takes frames only through it. A codec that codes several frames at once answers with a frame
// some frames after it was given: the stream keeps the positions of the frames given and not yet
// written, and writes the coded frames at those positions in turn. A codec that reorders frames
// (B-frames) answers in decoding order, so the file holds them in decoding order, one chunk for
// each position as FFmpeg's own AVI writer lays them out, and players reorder them as they do
// there. What the codec still holds at the end is written when the file is completed or the
// stream released.
enum class TStreamKind { File, Compressing };

struct TAviStream {
    TStreamKind kind = TStreamKind::File;
    int references = 1;
    TAviFile* file = nullptr;
    TAviStream* fileStream = nullptr;  // a compressing stream's file stream
    std::unique_ptr<TCodec> codec;     // a compressing stream's codec
    BITMAPINFOHEADER input;            // the format given to a compressing stream
    TCodecSettings settings;
    bool compressedOnTop = false;      // a file stream with a compressing stream made on it
    // Positions of the frames the codec holds, oldest first, with the empty samples given after
    // them, which wait for the frame before them to be written.
    struct THeldPosition {
        std::int32_t position;
        bool empty;
    };
    std::deque<THeldPosition> held;
    std::int32_t lastGiven = -1;       // position of the last frame given to the codec
    // The position of each frame given to the codec, by the count the codec times its frames in.
    std::vector<std::int32_t> givenPositions;
};

namespace {

void ReleaseFile(TAviFile* file)
{
    if (--file->references == 0) {
        file->writer->Finish();
        delete file;
    }
}

// A sample at the position, timed by it.
TVideoSample SampleAt(std::int64_t position, const void* data, std::size_t size, bool keyFrame)
{
    return {position, position, position, data, size, keyFrame};
}

// Writes the empty samples that wait at the front of the held positions.
bool WriteHeldEmpties(TAviStream* stream)
{
    for (; !stream->held.empty() && stream->held.front().empty; stream->held.pop_front())
        if (!stream->file->writer->WriteSample(SampleAt(stream->held.front().position, nullptr, 0, false)))
            return false;
    return true;
}

// The position of the frame the codec times at count: the positions of the frames given, and
// before the first one (where a reordering codec starts decoding), the positions just before it.
std::int64_t PositionOfFrameTime(const TAviStream* stream, std::int64_t count)
{
    const std::vector<std::int32_t>& given = stream->givenPositions;
    if (given.empty())
        return count;
    if (count < 0)
        return given.front() + count;
    return count < std::int64_t(given.size()) ? given[std::size_t(count)] : given.back() + (count - std::int64_t(given.size()) + 1);
}

// Writes the coded frame at the position of the oldest frame held, and the empty samples given
// after it; false when the codec answers with more frames than it was given or the write fails.
bool WriteHeld(TAviStream* stream, const TCodecFrame& frame)
{
    if (stream->held.empty())
        return false;
    TVideoSample sample = SampleAt(stream->held.front().position, frame.data, frame.size, frame.keyFrame);
    stream->held.pop_front();
    if (frame.shownAt != NoFrameTime && frame.decodedAt != NoFrameTime) {
        sample.shownAt = PositionOfFrameTime(stream, frame.shownAt);
        sample.decodedAt = PositionOfFrameTime(stream, frame.decodedAt);
    }
    return stream->file->writer->WriteSample(sample) && WriteHeldEmpties(stream);
}

// Writes every frame the compressing stream's codec still holds at its own position.
HRESULT DrainCodec(TAviStream* stream)
{
    while (!stream->held.empty()) {
        TCodecFrame frame;
        if (!stream->codec->Flush(frame))
            return AVIERR_ERROR;
        if (!frame.data)
            return AVIERR_ERROR;  // a frame given was never answered with
        if (!WriteHeld(stream, frame))
            return AVIERR_FILEWRITE;
    }
    return AVIERR_OK;
}

void ReleaseStream(TAviStream* stream)
{
    if (--stream->references > 0)
        return;
    if (stream->kind == TStreamKind::Compressing) {
        // Frames still held go into the file before it can be completed; a failure here leaves
        // the frames written before it, as any failed write does.
        DrainCodec(stream);
        stream->file->compressing = nullptr;
        ReleaseStream(stream->fileStream);
    } else {
        ReleaseFile(stream->file);
    }
    delete stream;
}

// Drops the caller's reference and clears its handle; answers the references left.
template <class Handle>
std::uint32_t ReleaseHandle(Handle*& handle, void (*release)(Handle*))
{
    if (!handle)
        return 0;
    int left = handle->references - 1;
    release(handle);
    handle = nullptr;
    return std::uint32_t(left);
}

// A zero-filled record names no codec: nothing was ever chosen, so its quality field means nothing.
bool NeverChosen(const COMPVARS& choice)
{
    return choice.fccType == 0 && choice.fccHandler == 0;
}

constexpr std::uint32_t PresetTag = MakeFourcc('s', 'p', 0, 0);

// The preset as the 32-bit word the codec record and the stream's codec configuration carry. The
// codec's default is 0 however it is named, so that confirming the chooser as it stood leaves a
// record stored before presets as it was.
std::uint32_t PresetWord(const TCodecInfo& codec, const std::string& name)
{
    const TEncoderPresets& presets = codec.encoder.presets;
    const int index = presets.IndexOf(name);
    return index < 0 || name == presets.defaultName ? 0 : PresetTag | std::uint32_t(index + 1) << 16;
}

std::string PresetOfWord(const TCodecInfo& codec, std::uint32_t word)
{
    const std::vector<std::string>& names = codec.encoder.presets.names;
    const std::uint32_t place = word >> 16;
    if ((word & 0xFFFF) != PresetTag || place == 0 || place > names.size())
        return {};
    return names[place - 1];
}

TCompressorChooser& InstalledChooser()
{
    static TCompressorChooser chooser;
    return chooser;
}

// Reads a format block: the header, and the colour table a frame of its depth carries (entries the
// block leaves out are black). False when the block is too short for what it declares.
bool ReadFormat(const void* format, std::int32_t size, BITMAPINFOHEADER& header, std::vector<RGBQUAD>& colours)
{
    if (!format || size < std::int32_t(sizeof header))
        return false;
    std::memcpy(&header, format, sizeof header);
    if (header.biSize < sizeof header || header.biSize > std::uint32_t(size))
        return false;
    colours.assign(ColourCount(header), RGBQUAD{});
    std::size_t given = header.biClrUsed == 0 ? colours.size() : std::min<std::size_t>(header.biClrUsed, colours.size());
    if (std::uint64_t(header.biSize) + given * sizeof(RGBQUAD) > std::uint64_t(size))
        return false;
    if (given > 0)
        std::memcpy(colours.data(), static_cast<const std::uint8_t*>(format) + header.biSize, given * sizeof(RGBQUAD));
    return true;
}

} // namespace

std::uint32_t VideoForWindowsVersion() { return 0x010A0000; }

void AVIFileInit() {}
void AVIFileExit() {}

HRESULT AVIFileOpen(PAVIFILE* file, const char* path, unsigned mode, const TContainerInfo* handler)
{
    if (!file)
        return AVIERR_BADPARAM;
    *file = nullptr;
    if (!path || (mode & (OF_CREATE | OF_WRITE)) != (OF_CREATE | OF_WRITE))
        return AVIERR_BADPARAM;
    const TContainerInfo& container = handler ? *handler : ContainerOfFileName(path);
    auto writer = CreateVideoFileWriter(path, container.kind);
    if (!writer)
        return AVIERR_FILEOPEN;
    *file = new TAviFile{1, &container, std::move(writer), false};
    return AVIERR_OK;
}

HRESULT AVIFileCreateStream(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFOA* info)
{
    if (!stream)
        return AVIERR_BADPARAM;
    *stream = nullptr;
    if (!file || !info)
        return AVIERR_BADPARAM;
    if (info->fccType != streamtypeVIDEO || file->hasStream)
        return AVIERR_UNSUPPORTED;
    if (!file->writer->SetStreamInfo(*info))
        return AVIERR_BADPARAM;
    file->hasStream = true;
    ++file->references;
    auto* created = new TAviStream;
    created->kind = TStreamKind::File;
    created->file = file;
    created->settings.rate = info->dwRate;
    created->settings.scale = info->dwScale;
    *stream = created;
    return AVIERR_OK;
}

HRESULT AVIFileAddSoundtrack(PAVIFILE file, std::unique_ptr<TAudioSource> soundtrack)
{
    if (!file || !soundtrack)
        return AVIERR_BADPARAM;
    return file->writer->SetSoundtrack(std::move(soundtrack)) ? AVIERR_OK : AVIERR_UNSUPPORTED;
}

HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source, const AVICOMPRESSOPTIONS* options,
                                const void* handler)
{
    if (!compressed)
        return AVIERR_BADPARAM;
    *compressed = nullptr;
    if (!source || !options || handler || source->kind != TStreamKind::File || source->compressedOnTop ||
        source->file->writer->HasFormat())
        return AVIERR_BADPARAM;
    const TCodecInfo* info = FindCodecByFourcc(options->fccHandler);
    if (!info)
        return AVIERR_NOCOMPRESSOR;
    TCodecSettings settings = source->settings;
    settings.quality = std::int32_t(options->dwQuality);
    if (options->dwFlags & AVICOMPRESSF_KEYFRAMES)
        settings.keyFrameEvery = std::int32_t(options->dwKeyFrameEvery);
    if (options->dwFlags & AVICOMPRESSF_DATARATE)
        settings.bytesPerSecond = options->dwBytesPerSecond;
    settings.preset = PresetOfWord(*info, options->lpParms);
    const TContainerInfo& container = *source->file->container;
    if (!Holds(info->containers, container.kind))
        return AVIERR_NOCOMPRESSOR;
    settings.globalHeader = container.kind != TContainer::Avi;
    settings.webFrames = container.webFrames;
    std::unique_ptr<TCodec> codec = info->Make(settings);
    if (!codec)
        return AVIERR_NOCOMPRESSOR;
    source->compressedOnTop = true;
    ++source->references;
    auto* made = new TAviStream;
    made->kind = TStreamKind::Compressing;
    made->file = source->file;
    made->fileStream = source;
    made->codec = std::move(codec);
    made->settings = settings;
    source->file->compressing = made;
    *compressed = made;
    return AVIERR_OK;
}

HRESULT AVIStreamSetFormat(PAVISTREAM stream, std::int32_t position, const void* format, std::int32_t formatSize)
{
    BITMAPINFOHEADER header;
    std::vector<RGBQUAD> colours;
    if (!stream || position != 0 || !ReadFormat(format, formatSize, header, colours))
        return AVIERR_BADPARAM;
    TVideoFileWriter& writer = *stream->file->writer;
    if (writer.HasFormat())
        return AVIERR_UNSUPPORTED;
    if (stream->kind == TStreamKind::File) {
        // Written as given: the caller's format block names its own compression.
        if (stream->compressedOnTop || header.biWidth <= 0 || header.biHeight == 0)
            return AVIERR_BADFORMAT;
        auto* bytes = static_cast<const std::uint8_t*>(format);
        std::vector<std::uint8_t> block(bytes, bytes + formatSize);
        bool plain = header.biCompression == BI_RGB;
        return writer.SetFormat(plain ? MakeFourcc('D', 'I', 'B', ' ') : header.biCompression, block, !plain)
                   ? AVIERR_OK
                   : AVIERR_FILEWRITE;
    }
    if (!stream->codec->SetInputFormat(header, colours))
        return AVIERR_BADFORMAT;
    stream->input = header;
    std::vector<std::uint8_t> output = stream->codec->OutputFormat();
    BITMAPINFOHEADER outputHeader;
    std::memcpy(&outputHeader, output.data(), sizeof outputHeader);
    return writer.SetFormat(stream->codec->Handler(), output, outputHeader.biCompression != BI_RGB)
               ? AVIERR_OK
               : AVIERR_FILEWRITE;
}

HRESULT AVIStreamWrite(PAVISTREAM stream, std::int32_t start, std::int32_t samples, const void* buffer,
                       std::int32_t bufferSize, unsigned flags, std::int32_t* samplesWritten,
                       std::int32_t* bytesWritten)
{
    if (samplesWritten)
        *samplesWritten = 0;
    if (bytesWritten)
        *bytesWritten = 0;
    if (!stream || start < 0 || samples != 1 || bufferSize < 0 || (bufferSize > 0 && !buffer))
        return AVIERR_BADPARAM;
    TVideoFileWriter& writer = *stream->file->writer;
    if (!writer.HasFormat())
        return AVIERR_BADFORMAT;
    TCodecFrame frame{static_cast<const std::uint8_t*>(buffer), std::size_t(bufferSize),
                      (flags & AVIIF_KEYFRAME) != 0};
    if (stream->kind == TStreamKind::Compressing) {
        // A position at or before one given already fails as the writer would fail it, now
        // rather than when the codec answers.
        if (start <= stream->lastGiven)
            return AVIERR_FILEWRITE;
        if (bufferSize == 0) {
            // An empty sample: a drop frame, which players show as a repeat of the frame before.
            // It is no frame for the codec; it goes to the file after the frames the codec holds.
            stream->lastGiven = start;
            stream->held.push_back({start, true});
            if (!WriteHeldEmpties(stream))
                return AVIERR_FILEWRITE;
        } else {
            if (std::size_t(bufferSize) < FrameBytes(stream->input))
                return AVIERR_BADPARAM;
            if (!stream->codec->Compress(frame.data, frame))
                return AVIERR_ERROR;
            stream->lastGiven = start;
            stream->givenPositions.push_back(start);
            stream->held.push_back({start, false});
            if (frame.data && !WriteHeld(stream, frame))
                return AVIERR_FILEWRITE;
        }
    } else if (stream->compressedOnTop) {
        return AVIERR_UNSUPPORTED;
    } else if (!writer.WriteSample(SampleAt(start, frame.data, frame.size, frame.keyFrame))) {
        return AVIERR_FILEWRITE;
    }
    if (samplesWritten)
        *samplesWritten = 1;
    if (bytesWritten)
        *bytesWritten = std::int32_t(frame.size);
    return AVIERR_OK;
}

HRESULT AVIFileComplete(PAVIFILE file)
{
    if (!file)
        return AVIERR_BADPARAM;
    const HRESULT drained = file->compressing ? DrainCodec(file->compressing) : AVIERR_OK;
    const bool finished = file->writer->Finish();
    return drained != AVIERR_OK ? drained : finished ? AVIERR_OK : AVIERR_FILEWRITE;
}

std::uint32_t AVIStreamRelease(PAVISTREAM& stream)
{
    return ReleaseHandle(stream, ReleaseStream);
}

std::uint32_t AVIFileRelease(PAVIFILE& file)
{
    return ReleaseHandle(file, ReleaseFile);
}

TCompressorChooser SetCompressorChooser(TCompressorChooser chooser)
{
    return std::exchange(InstalledChooser(), std::move(chooser));
}

const TCodecInfo* OfferedFirst(const std::vector<const TCodecInfo*>& offered, const COMPVARS& stored)
{
    if (offered.empty())
        return nullptr;
    const TCodecInfo* codec = (stored.dwFlags & ICMF_COMPVARS_VALID) ? FindCodecByFourcc(stored.fccHandler) : nullptr;
    return std::find(offered.begin(), offered.end(), codec) != offered.end() ? codec : offered.front();
}

int ICCompressorChoose(void* owner, unsigned, const void* inputFormat, const void* container, COMPVARS* choice,
                       const char* title)
{
    if (!choice || !inputFormat)
        return 0;
    BITMAPINFOHEADER input;
    std::memcpy(&input, inputFormat, sizeof input);
    TCompressorChoice request;
    request.owner = owner;
    request.title = title ? title : "";
    request.input = &input;
    request.codecs = CodecsAccepting(input, container ? static_cast<const TContainerInfo*>(container)->kind : TContainer::Avi);
    if (request.codecs.empty())
        return 0;
    request.defaultCodec = OfferedFirst(request.codecs, *choice);
    COMPVARS answer = *choice;
    if (NeverChosen(*choice))
        answer.lQ = ICQUALITY_DEFAULT;
    answer.fccHandler = request.defaultCodec->fourcc;
    request.choice = &answer;
    if (InstalledChooser() && !InstalledChooser()(request))
        return 0;

    const TCodecInfo* chosen = FindCodecByFourcc(answer.fccHandler);
    if (std::find(request.codecs.begin(), request.codecs.end(), chosen) == request.codecs.end())
        return 0;
    answer.cbSize = sizeof(COMPVARS);
    answer.dwFlags |= ICMF_COMPVARS_VALID;
    answer.fccType = ICTYPE_VIDEO;
    answer.fccHandler = chosen->fourcc;
    // The codecs' own configuration is their speed preset, handed to the stream as the state the
    // codec record carries while the choice is in use.
    answer.lKeyCount = std::int32_t(PresetWord(*chosen, ChosenPreset(answer, *chosen)));
    answer.lpState = std::uint32_t(answer.lKeyCount);
    answer.cbState = 0;
    *choice = answer;
    return 1;
}

void ICCompressorFree(COMPVARS* choice)
{
    if (!choice)
        return;
    choice->hic = 0;
    choice->lpbiIn = 0;
    choice->lpbiOut = 0;
    choice->lpBitsOut = 0;
    choice->lpBitsPrev = 0;
    choice->lpState = 0;
    choice->cbState = 0;
}

std::string ChosenPreset(const COMPVARS& choice, const TCodecInfo& codec)
{
    return PresetOfWord(codec, std::uint32_t(choice.lKeyCount));
}

void SetChosenPreset(COMPVARS& choice, const TCodecInfo& codec, const std::string& name)
{
    choice.lKeyCount = std::int32_t(PresetWord(codec, name));
}
