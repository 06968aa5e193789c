#include "platform/vfw/AviWriter.h"

#include <algorithm>
#include <utility>

#include "platform/vfw/VfwRecords.h"

namespace {

// A segment is kept well inside the 32-bit sizes and offsets of RIFF and idx1.
std::uint64_t riffSizeLimit = std::uint64_t(1) << 30;

// Room for this many segments in the super index, reserved in the header: 256 segments of 1 GiB.
constexpr std::size_t SuperIndexCapacity = 256;

constexpr std::uint32_t AVIF_HASINDEX = 0x10;
constexpr std::uint8_t AVI_INDEX_OF_INDEXES = 0;
constexpr std::uint8_t AVI_INDEX_OF_CHUNKS = 1;
constexpr std::uint32_t NotKeyFrameBit = 0x80000000u;
constexpr std::uint32_t LargestChunk = 0x7FFFFFF0u;

// Sizes of the file's parts that the frames add, as WriteFrame, the indexes and StartSegment
// lay them out.
constexpr std::uint64_t ChunkHeaderBytes = 8;            // fourcc and size, of a chunk or of idx1
constexpr std::uint64_t StandardEntryBytes = 8;          // ix00: offset, size
constexpr std::uint64_t StandardIndexHeaderBytes = 32;   // ix00's chunk header and fields
constexpr std::uint64_t LegacyEntryBytes = 16;           // idx1: id, flags, offset, size
constexpr std::uint64_t ContinuationHeaderBytes = 24;    // an AVIX segment's RIFF and movi lists
// Room kept in a segment for the headers of its indexes (ix00 and idx1), and for ix01 beside them.
constexpr std::uint64_t IndexHeadersReserve = 64;
constexpr std::uint64_t SoundIndexReserve = StandardIndexHeaderBytes;
constexpr std::uint32_t WAVE_FORMAT_PCM = 1;

std::uint32_t Fourcc(const char (&text)[5])
{
    return MakeFourcc(text[0], text[1], text[2], text[3]);
}

// Starts a chunk or list in the block and returns where its size goes.
std::size_t OpenChunk(TRiffBytes& block, const char (&id)[5])
{
    block.U32(Fourcc(id));
    block.U32(0);
    return block.Size() - 4;
}

std::size_t OpenList(TRiffBytes& block, const char (&type)[5], const char (&name)[5])
{
    std::size_t sizeAt = OpenChunk(block, type);
    block.U32(Fourcc(name));
    return sizeAt;
}

// Every chunk is closed the same way, in a block or in the file: its size counts the bytes after
// the size field up to the end, and the chunk is padded to an even length.
std::uint32_t ChunkSize(std::uint64_t sizeAt, std::uint64_t end)
{
    return std::uint32_t(end - sizeAt - 4);
}

std::size_t Padding(std::uint64_t size)
{
    return std::size_t(size % 2);
}

void CloseChunk(TRiffBytes& block, std::size_t sizeAt)
{
    block.U32At(sizeAt, ChunkSize(sizeAt, block.Size()));
    block.Zeros(Padding(block.Size()));
}

// The frame's duration, to the nearest microsecond (33367 for 30000/1001).
std::uint32_t MicroSecondsPerFrame(std::uint32_t rate, std::uint32_t scale)
{
    return std::uint32_t(std::min<std::uint64_t>((2000000ull * scale / rate + 1) / 2, 0xFFFFFFFFu));
}

} // namespace

std::uint64_t AviRiffSizeLimit() { return riffSizeLimit; }

std::uint64_t SetAviRiffSizeLimit(std::uint64_t bytes)
{
    return std::exchange(riffSizeLimit, bytes);
}

std::unique_ptr<TAviWriter> TAviWriter::Create(const std::string& path)
{
    TAviOutput output;
    if (!output.Create(path))
        return nullptr;
    return std::unique_ptr<TAviWriter>(new TAviWriter(std::move(output)));
}

TAviWriter::~TAviWriter() { Finish(); }

bool TAviWriter::SetStreamInfo(const AVISTREAMINFOA& info)
{
    if (info.dwRate == 0 || info.dwScale == 0)
        return false;
    rate_ = info.dwRate;
    scale_ = info.dwScale;
    suggestedBufferSize_ = info.dwSuggestedBufferSize;
    width_ = std::uint32_t(std::max(0, info.rcFrame.right - info.rcFrame.left));
    height_ = std::uint32_t(std::max(0, info.rcFrame.bottom - info.rcFrame.top));
    return true;
}

namespace {

// The file's headers up to the start of the movi list's frames, and where the values known only
// at the end go.
struct THeaderBlock {
    TRiffBytes block;
    TAviHeaderPlaces places;
    std::size_t riffSizeAt = 0;
    std::uint64_t moviAt = 0, moviSizeAt = 0;
};

struct TStreamLayout {
    std::uint32_t rate = 1, scale = 1;
    std::uint32_t width = 0, height = 0;
    std::uint32_t suggestedBufferSize = 0;
    std::uint32_t chunkId = 0;
};

// A super index with room for every segment; answers where its entry count goes.
std::uint64_t SuperIndex(TRiffBytes& block, std::uint32_t chunkId)
{
    std::size_t indx = OpenChunk(block, "indx");
    block.U16(4);                                 // wLongsPerEntry
    block.bytes.push_back(0);                     // bIndexSubType
    block.bytes.push_back(AVI_INDEX_OF_INDEXES);  // bIndexType
    const std::uint64_t entriesAt = block.Size();
    block.U32(0);                                 // nEntriesInUse
    block.U32(chunkId);                           // dwChunkId
    block.Zeros(12);                              // dwReserved[3]
    block.Zeros(16 * SuperIndexCapacity);         // aIndex[]: qwOffset, dwSize, dwDuration
    CloseChunk(block, indx);
    return entriesAt;
}

// The soundtrack's stream list: PCM, one sample frame per tick.
void SoundStreamList(THeaderBlock& header, const TAudioFormat& sound)
{
    TRiffBytes& block = header.block;
    const std::uint32_t blockAlign = std::uint32_t(sound.BlockAlign());
    const std::uint32_t bytesPerSecond = std::uint32_t(sound.sampleRate) * blockAlign;
    std::size_t strl = OpenList(block, "LIST", "strl");
    std::size_t strh = OpenChunk(block, "strh");
    block.U32(streamtypeAUDIO);                   // fccType
    block.U32(0);                                 // fccHandler
    block.U32(0);                                 // dwFlags
    block.U16(0);                                 // wPriority
    block.U16(0);                                 // wLanguage
    block.U32(0);                                 // dwInitialFrames
    block.U32(blockAlign);                        // dwScale
    block.U32(bytesPerSecond);                    // dwRate
    block.U32(0);                                 // dwStart
    header.places.soundLengthAt = block.Size();
    block.U32(0);                                 // dwLength: sample frames
    header.places.soundBufferAt = block.Size();
    block.U32(0);                                 // dwSuggestedBufferSize
    block.U32(0xFFFFFFFFu);                       // dwQuality
    block.U32(blockAlign);                        // dwSampleSize
    block.Zeros(8);                               // rcFrame
    CloseChunk(block, strh);

    std::size_t strf = OpenChunk(block, "strf");
    block.U16(WAVE_FORMAT_PCM);                   // wFormatTag
    block.U16(std::uint16_t(sound.channels));     // nChannels
    block.U32(std::uint32_t(sound.sampleRate));   // nSamplesPerSec
    block.U32(bytesPerSecond);                    // nAvgBytesPerSec
    block.U16(std::uint16_t(blockAlign));         // nBlockAlign
    block.U16(16);                                // wBitsPerSample
    block.U16(0);                                 // cbSize
    CloseChunk(block, strf);
    header.places.soundSuperIndexAt = SuperIndex(block, Fourcc("01wb"));
    CloseChunk(block, strl);
}

THeaderBlock HeaderBlock(const TStreamLayout& stream, std::uint32_t handler, const std::vector<std::uint8_t>& format,
                         const TAudioFormat* sound = nullptr)
{
    THeaderBlock header;
    TRiffBytes& block = header.block;
    header.riffSizeAt = OpenList(block, "RIFF", "AVI ");
    std::size_t hdrl = OpenList(block, "LIST", "hdrl");

    std::size_t avih = OpenChunk(block, "avih");
    block.U32(MicroSecondsPerFrame(stream.rate, stream.scale));  // dwMicroSecPerFrame
    header.places.avihMaxBytesAt = block.Size();
    block.U32(0);                                 // dwMaxBytesPerSec
    block.U32(0);                                 // dwPaddingGranularity
    block.U32(AVIF_HASINDEX);                     // dwFlags
    header.places.avihFramesAt = block.Size();
    block.U32(0);                                 // dwTotalFrames: frames in the first segment
    block.U32(0);                                 // dwInitialFrames
    block.U32(sound ? 2 : 1);                     // dwStreams
    header.places.avihBufferAt = block.Size();
    block.U32(stream.suggestedBufferSize);        // dwSuggestedBufferSize
    block.U32(stream.width);                      // dwWidth
    block.U32(stream.height);                     // dwHeight
    block.Zeros(16);                              // dwReserved[4]
    CloseChunk(block, avih);

    std::size_t strl = OpenList(block, "LIST", "strl");
    std::size_t strh = OpenChunk(block, "strh");
    block.U32(streamtypeVIDEO);                   // fccType
    block.U32(handler);                           // fccHandler
    block.U32(0);                                 // dwFlags
    block.U16(0);                                 // wPriority
    block.U16(0);                                 // wLanguage
    block.U32(0);                                 // dwInitialFrames
    block.U32(stream.scale);                      // dwScale
    block.U32(stream.rate);                       // dwRate
    block.U32(0);                                 // dwStart
    header.places.strhLengthAt = block.Size();
    block.U32(0);                                 // dwLength: frames in the whole stream
    header.places.strhBufferAt = block.Size();
    block.U32(stream.suggestedBufferSize);        // dwSuggestedBufferSize
    block.U32(0xFFFFFFFFu);                       // dwQuality: the codec's default
    block.U32(0);                                 // dwSampleSize: varies
    block.U16(0);                                 // rcFrame.left
    block.U16(0);                                 // rcFrame.top
    block.U16(std::uint16_t(stream.width));       // rcFrame.right
    block.U16(std::uint16_t(stream.height));      // rcFrame.bottom
    CloseChunk(block, strh);

    std::size_t strf = OpenChunk(block, "strf");
    block.Block(format.data(), format.size());    // BITMAPINFOHEADER and colour table or extradata
    CloseChunk(block, strf);

    header.places.superIndexAt = SuperIndex(block, stream.chunkId);
    CloseChunk(block, strl);
    if (sound)
        SoundStreamList(header, *sound);

    std::size_t odml = OpenList(block, "LIST", "odml");
    std::size_t dmlh = OpenChunk(block, "dmlh");
    header.places.dmlhFramesAt = block.Size();
    block.U32(0);                                 // dwTotalFrames: frames in the whole file
    block.Zeros(244);                             // dwFuture[61]
    CloseChunk(block, dmlh);
    CloseChunk(block, odml);
    CloseChunk(block, hdrl);

    header.moviAt = block.Size();
    header.moviSizeAt = OpenList(block, "LIST", "movi");
    return header;
}

// Whether a segment of segmentBytes, indexing entries chunks, still takes addedBytes of chunks
// for addedEntries more entries, with its indexes (ix00, and idx1 in the first segment) and their
// headers, inside the segment size limit.
bool SegmentHasRoom(std::uint64_t segmentBytes, std::uint64_t entries, bool first, std::uint64_t addedBytes,
                    std::uint64_t addedEntries, std::uint64_t indexHeaders = IndexHeadersReserve)
{
    const std::uint64_t indexBytes = (entries + addedEntries) * (first ? StandardEntryBytes + LegacyEntryBytes : StandardEntryBytes)
        + indexHeaders;
    return segmentBytes + addedBytes + indexBytes <= riffSizeLimit;
}

} // namespace

std::uint64_t TAviWriter::FileSize(std::size_t formatSize, std::uint64_t frameSize, std::int64_t frames,
                                   std::int64_t emptyFrames)
{
    const std::uint64_t chunk = ChunkHeaderBytes + frameSize + Padding(frameSize);
    std::uint64_t segmentStart = HeaderBlock({}, 0, std::vector<std::uint8_t>(formatSize)).block.Size();
    std::uint64_t total = 0;
    bool first = true;
    std::int64_t left = frames;
    do {
        // The most frames the segment takes: its first always, one more while there is room.
        const auto roomAfter = [&](std::int64_t frames) {
            return SegmentHasRoom(segmentStart + std::uint64_t(frames) * chunk, std::uint64_t(frames), first, chunk, 1);
        };
        std::int64_t low = 1, high = std::max<std::int64_t>(left, 1);
        while (low < high) {
            const std::int64_t middle = low + (high - low + 1) / 2;
            if (roomAfter(middle - 1))
                low = middle;
            else
                high = middle - 1;
        }
        const std::uint64_t count = std::uint64_t(std::min(low, left));
        total += segmentStart + count * chunk;
        if (count > 0)
            total += StandardIndexHeaderBytes + count * StandardEntryBytes;
        if (first)
            total += ChunkHeaderBytes + count * LegacyEntryBytes;
        left -= std::int64_t(count);
        first = false;
        segmentStart = ContinuationHeaderBytes;
    } while (left > 0);
    // An empty chunk is its header and its entries, in both indexes while the first segment lasts.
    return total + std::uint64_t(std::max<std::int64_t>(emptyFrames, 0)) * (ChunkHeaderBytes + StandardEntryBytes + LegacyEntryBytes);
}

std::uint64_t TAviWriter::SoundtrackSize(const TAudioFormat& sound, std::int64_t frames, std::uint32_t rate,
                                         std::uint32_t scale)
{
    if (frames <= 0 || rate == 0 || sound.sampleRate <= 0 || sound.channels <= 0)
        return 0;
    const std::vector<std::uint8_t> format(sizeof(BITMAPINFOHEADER));
    const std::uint64_t header = HeaderBlock({}, 0, format, &sound).block.Size() - HeaderBlock({}, 0, format).block.Size();
    const auto samples = std::uint64_t((unsigned __int128)(frames) * scale * std::uint32_t(sound.sampleRate) / rate);
    // WriteSoundUpTo's chunks: one after each frame written, none longer than a second. Every
    // frame lasts a second at most, so there are no more chunks than frames.
    const auto chunks = std::uint64_t(frames);
    return header + SoundIndexReserve + samples * std::uint64_t(sound.BlockAlign())
        + chunks * (ChunkHeaderBytes + StandardEntryBytes + LegacyEntryBytes);
}

bool TAviWriter::SetFormat(std::uint32_t handler, const std::vector<std::uint8_t>& format, bool compressed)
{
    if (headerWritten_ || failed_ || rate_ == 0 || format.size() < sizeof(BITMAPINFOHEADER))
        return false;
    BITMAPINFOHEADER bitmap;
    std::copy_n(format.data(), sizeof bitmap, reinterpret_cast<std::uint8_t*>(&bitmap));
    if (width_ == 0 || height_ == 0) {
        width_ = std::uint32_t(std::max(0, bitmap.biWidth));
        height_ = std::uint32_t(std::max(0, bitmap.biHeight));
    }
    chunkId_ = compressed ? Fourcc("00dc") : Fourcc("00db");

    const THeaderBlock header = HeaderBlock({rate_, scale_, width_, height_, suggestedBufferSize_, chunkId_}, handler, format,
                                            sound_ ? &soundFormat_ : nullptr);
    if (!out_.Append(header.block.bytes)) {
        failed_ = true;
        return false;
    }
    places_ = header.places;
    moviAt_ = header.moviAt;
    moviSizeAt_ = header.moviSizeAt;
    riffAt_ = 0;
    riffSizeAt_ = header.riffSizeAt;
    headerWritten_ = true;
    return true;
}

bool TAviWriter::WriteFrame(std::int64_t position, const void* data, std::size_t size, bool keyFrame)
{
    if (!headerWritten_ || failed_ || finished_ || position < frames_ || size > LargestChunk ||
        (size > 0 && data == nullptr))
        return false;
    std::int64_t skipped = position - frames_;
    std::uint64_t chunkBytes = ChunkHeaderBytes + size + Padding(size);
    std::uint64_t total = std::uint64_t(skipped) * ChunkHeaderBytes + chunkBytes;
    if (!NewSegmentFor(total, std::uint64_t(skipped) + 1))
        return false;

    // The empty chunks of the skipped positions, then the frame's chunk header, data and padding.
    TRiffBytes head;
    for (std::int64_t i = 0; i < skipped; ++i) {
        head.U32(chunkId_);
        head.U32(0);
    }
    head.U32(chunkId_);
    head.U32(std::uint32_t(size));
    static const std::uint8_t pad = 0;
    if (!out_.Append({{head.bytes.data(), head.Size()}, {data, size}, {&pad, Padding(size)}})) {
        failed_ = true;
        return false;
    }

    std::uint64_t at = out_.End() - total;
    for (std::int64_t i = 0; i < skipped; ++i, at += 8)
        segmentIndex_.push_back({at, 0, false});
    segmentIndex_.push_back({at, std::uint32_t(size), keyFrame});
    frames_ = position + 1;
    largestChunk_ = std::max(largestChunk_, std::uint32_t(size));
    return WriteSoundUpTo(frames_);
}

// Ends the segment and starts the next when the chunks to come do not fit it; false (and the
// writer failed) when that cannot be done.
bool TAviWriter::NewSegmentFor(std::uint64_t addedBytes, std::uint64_t addedEntries)
{
    const std::uint64_t indexHeaders = IndexHeadersReserve + (sound_ ? SoundIndexReserve : 0);
    if (segmentIndex_.empty()
        || SegmentHasRoom(out_.End() - riffAt_, segmentIndex_.size(), segment_ == 0, addedBytes, addedEntries, indexHeaders))
        return true;
    if (std::max(superIndex_.size(), soundSuperIndex_.size()) + 1 >= SuperIndexCapacity || !EndSegment()) {
        failed_ = true;
        return false;
    }
    StartSegment();
    return !failed_;
}

bool TAviWriter::SetSoundtrack(std::unique_ptr<TAudioSource> source)
{
    if (headerWritten_ || !source || source->Format().channels <= 0 || source->Format().sampleRate <= 0)
        return false;
    soundFormat_ = source->Format();
    sound_ = std::move(source);
    return true;
}

// The sound that plays while the first videoFrames frames are shown, in chunks of at most a
// second; nothing more once the source has ended.
bool TAviWriter::WriteSoundUpTo(std::int64_t videoFrames)
{
    if (!sound_)
        return true;
    const auto end = std::int64_t((unsigned __int128)(videoFrames) * scale_ * std::uint32_t(soundFormat_.sampleRate) / rate_);
    const std::size_t blockAlign = std::size_t(soundFormat_.BlockAlign());
    for (std::int64_t read; (read = sound_->ReadUpTo(end, soundBlock_)) > 0;) {
        const std::uint32_t size = std::uint32_t(std::size_t(read) * blockAlign);
        if (!NewSegmentFor(ChunkHeaderBytes + size + Padding(size), 1))
            return false;
        TRiffBytes head;
        head.U32(Fourcc("01wb"));
        head.U32(size);
        static const std::uint8_t pad = 0;
        if (!out_.Append({{head.bytes.data(), head.Size()}, {soundBlock_.data(), size}, {&pad, Padding(size)}})) {
            failed_ = true;
            return false;
        }
        segmentIndex_.push_back({out_.End() - (ChunkHeaderBytes + size + Padding(size)), size, true, true});
        soundFrames_ += read;
        largestSoundChunk_ = std::max(largestSoundChunk_, size);
    }
    return true;
}

void TAviWriter::StartSegment()
{
    TRiffBytes block;
    std::size_t riffSizeAt = OpenList(block, "RIFF", "AVIX");
    std::size_t moviSizeAt = OpenList(block, "LIST", "movi");
    std::uint64_t at = out_.End();
    if (!out_.Append(block.bytes)) {
        failed_ = true;
        return;
    }
    riffAt_ = at;
    riffSizeAt_ = at + riffSizeAt;
    moviAt_ = at + moviSizeAt - 4;
    moviSizeAt_ = at + moviSizeAt;
    ++segment_;
}

// The RIFF and movi lists span many appends, so they are closed in the file once their end is known.
bool TAviWriter::CloseFileChunk(std::uint64_t sizeAt)
{
    static const std::uint8_t pad = 0;
    return out_.Append({{&pad, Padding(out_.End())}}) && out_.Patch(sizeAt, ChunkSize(sizeAt, out_.End()));
}

bool TAviWriter::EndSegment()
{
    bool indexed = WriteStandardIndex(false);
    indexed = WriteStandardIndex(true) && indexed;
    bool sized = CloseFileChunk(moviSizeAt_);
    if (segment_ == 0) {
        firstSegmentFrames_ = std::count_if(segmentIndex_.begin(), segmentIndex_.end(),
                                            [](const IndexEntry& entry) { return !entry.sound; });
        firstSegmentIndex_ = std::move(segmentIndex_);
        indexed = WriteLegacyIndex() && indexed;
    }
    segmentIndex_.clear();
    sized = CloseFileChunk(riffSizeAt_) && sized;
    return indexed && sized;
}

// The segment's standard index of one stream: ix00 of the video, ix01 of the soundtrack.
bool TAviWriter::WriteStandardIndex(bool sound)
{
    const auto ofStream = [sound](const IndexEntry& entry) { return entry.sound == sound; };
    const auto entries = std::uint32_t(std::count_if(segmentIndex_.begin(), segmentIndex_.end(), ofStream));
    if (entries == 0)
        return true;
    TRiffBytes block;
    std::size_t ix = OpenChunk(block, sound ? "ix01" : "ix00");
    block.U16(2);                                 // wLongsPerEntry
    block.bytes.push_back(0);                     // bIndexSubType
    block.bytes.push_back(AVI_INDEX_OF_CHUNKS);   // bIndexType
    block.U32(entries);                           // nEntriesInUse
    block.U32(sound ? Fourcc("01wb") : chunkId_); // dwChunkId
    block.U64(moviAt_);                           // qwBaseOffset
    block.U32(0);                                 // dwReserved
    std::uint64_t soundFrames = 0;
    for (const IndexEntry& entry : segmentIndex_) {
        if (!ofStream(entry))
            continue;
        block.U32(std::uint32_t(entry.offset + 8 - moviAt_));  // dwOffset: of the data, from the base
        block.U32(entry.size | (entry.keyFrame ? 0 : NotKeyFrameBit));  // dwSize, bit 31 set for a delta frame
        soundFrames += entry.size / std::uint32_t(std::max(soundFormat_.BlockAlign(), 1));
    }
    CloseChunk(block, ix);
    std::uint64_t at = out_.End();
    if (!out_.Append(block.bytes))
        return false;
    // The duration in the stream's own ticks: frames of the video, sample frames of the sound.
    (sound ? soundSuperIndex_ : superIndex_).push_back({at, std::uint32_t(block.Size()), sound ? std::uint32_t(soundFrames) : entries});
    return true;
}

bool TAviWriter::WriteLegacyIndex()
{
    TRiffBytes block;
    std::size_t idx1 = OpenChunk(block, "idx1");
    for (const IndexEntry& entry : firstSegmentIndex_) {
        block.U32(entry.sound ? Fourcc("01wb") : chunkId_);     // ckid
        block.U32(entry.keyFrame ? AVIIF_KEYFRAME : 0);         // dwFlags
        block.U32(std::uint32_t(entry.offset - (moviAt_ + 8))); // dwChunkOffset: from the "movi" fourcc
        block.U32(entry.size);                                  // dwChunkLength
    }
    CloseChunk(block, idx1);
    firstSegmentIndex_ = {};
    return out_.Append(block.bytes);
}

namespace {

std::vector<std::uint8_t> SuperIndexEntries(const std::vector<TAviWriter::SuperIndexEntry>& entries)
{
    TRiffBytes block;
    for (const TAviWriter::SuperIndexEntry& entry : entries) {
        block.U64(entry.offset);                  // qwOffset
        block.U32(entry.size);                    // dwSize
        block.U32(entry.duration);                // dwDuration
    }
    return block.bytes;
}

} // namespace

bool TAviWriter::PatchHeaders()
{
    std::uint32_t buffer = std::max(suggestedBufferSize_, largestChunk_);
    std::uint64_t perSecond = std::uint64_t(largestChunk_) * rate_ / scale_;
    bool ok = true;
    if (sound_) {
        perSecond += std::uint64_t(soundFormat_.sampleRate) * std::uint64_t(soundFormat_.BlockAlign());
        ok = out_.Patch(places_.soundLengthAt, std::uint32_t(soundFrames_)) && ok;
        ok = out_.Patch(places_.soundBufferAt, largestSoundChunk_) && ok;
        ok = out_.Patch(places_.soundSuperIndexAt, std::uint32_t(soundSuperIndex_.size())) && ok;
        ok = out_.Patch(places_.soundSuperIndexAt + 20, SuperIndexEntries(soundSuperIndex_)) && ok;
    }
    ok = out_.Patch(places_.avihMaxBytesAt, std::uint32_t(std::min<std::uint64_t>(perSecond, 0xFFFFFFFFu))) && ok;
    ok = out_.Patch(places_.avihFramesAt, std::uint32_t(firstSegmentFrames_)) && ok;
    ok = out_.Patch(places_.avihBufferAt, std::max(buffer, largestSoundChunk_)) && ok;
    ok = out_.Patch(places_.strhLengthAt, std::uint32_t(frames_)) && ok;
    ok = out_.Patch(places_.strhBufferAt, buffer) && ok;
    ok = out_.Patch(places_.superIndexAt, std::uint32_t(superIndex_.size())) && ok;
    ok = out_.Patch(places_.superIndexAt + 20, SuperIndexEntries(superIndex_)) && ok;
    ok = out_.Patch(places_.dmlhFramesAt, std::uint32_t(frames_)) && ok;
    return ok;
}

bool TAviWriter::Finish()
{
    if (finished_)
        return !failed_;
    finished_ = true;
    bool ok = !failed_;
    if (headerWritten_) {
        // The sound up to the end of the video, however the video's last positions came.
        if (ok)
            ok = WriteSoundUpTo(frames_);
        // Whatever a failed write left beyond the last whole chunk goes before the index is added.
        ok = out_.CutAt(out_.End()) && ok;
        ok = EndSegment() && ok;
        ok = out_.CutAt(out_.End()) && ok;
        ok = PatchHeaders() && ok;
    }
    out_.Close();
    failed_ = !ok;
    return ok;
}
