#include "platform/vfw/AviWriter.h"

#include <algorithm>
#include <utility>

#include "platform/vfw/CodecRegistry.h"
#include "platform/vfw/VideoForWindows.h"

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

void CloseChunk(TRiffBytes& block, std::size_t sizeAt)
{
    block.U32At(sizeAt, std::uint32_t(block.Size() - sizeAt - 4));
    if (block.Size() % 2)
        block.Zeros(1);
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

    TRiffBytes block;
    std::size_t riffSize = OpenList(block, "RIFF", "AVI ");
    std::size_t hdrlSize = OpenList(block, "LIST", "hdrl");

    std::size_t avih = OpenChunk(block, "avih");
    block.U32(std::uint32_t(std::min<std::uint64_t>(1000000ull * scale_ / rate_, 0xFFFFFFFFu)));
    avihMaxBytesAt_ = block.Size();
    block.U32(0);                                 // max bytes per second
    block.U32(0);                                 // padding granularity
    block.U32(AVIF_HASINDEX);
    avihFramesAt_ = block.Size();
    block.U32(0);                                 // frames in the first segment
    block.U32(0);                                 // initial frames
    block.U32(1);                                 // streams
    avihBufferAt_ = block.Size();
    block.U32(suggestedBufferSize_);
    block.U32(width_);
    block.U32(height_);
    block.Zeros(16);
    CloseChunk(block, avih);

    std::size_t strlSize = OpenList(block, "LIST", "strl");
    std::size_t strh = OpenChunk(block, "strh");
    block.U32(streamtypeVIDEO);
    block.U32(handler);
    block.U32(0);                                 // flags
    block.U16(0);                                 // priority
    block.U16(0);                                 // language
    block.U32(0);                                 // initial frames
    block.U32(scale_);
    block.U32(rate_);
    block.U32(0);                                 // start
    strhLengthAt_ = block.Size();
    block.U32(0);                                 // length in frames
    strhBufferAt_ = block.Size();
    block.U32(suggestedBufferSize_);
    block.U32(0xFFFFFFFFu);                       // quality: the codec's default
    block.U32(0);                                 // sample size: varies
    block.U16(0);
    block.U16(0);
    block.U16(std::uint16_t(width_));
    block.U16(std::uint16_t(height_));
    CloseChunk(block, strh);

    std::size_t strf = OpenChunk(block, "strf");
    block.Block(format.data(), format.size());
    CloseChunk(block, strf);

    std::size_t indx = OpenChunk(block, "indx");
    block.U16(4);                                 // longs per entry
    block.bytes.push_back(0);                     // sub type
    block.bytes.push_back(AVI_INDEX_OF_INDEXES);
    superIndexAt_ = block.Size();
    block.U32(0);                                 // entries in use
    block.U32(chunkId_);
    block.Zeros(12);
    block.Zeros(16 * SuperIndexCapacity);
    CloseChunk(block, indx);
    CloseChunk(block, strlSize);

    std::size_t odml = OpenList(block, "LIST", "odml");
    std::size_t dmlh = OpenChunk(block, "dmlh");
    dmlhFramesAt_ = block.Size();
    block.U32(0);                                 // frames in the whole file
    block.Zeros(244);
    CloseChunk(block, dmlh);
    CloseChunk(block, odml);
    CloseChunk(block, hdrlSize);

    moviAt_ = block.Size();
    OpenList(block, "LIST", "movi");
    block.U32At(riffSize, std::uint32_t(block.Size() - 8));

    if (!out_.Append(block.bytes)) {
        failed_ = true;
        return false;
    }
    riffAt_ = 0;
    headerWritten_ = true;
    return true;
}

bool TAviWriter::WriteFrame(std::int64_t position, const void* data, std::size_t size, bool keyFrame)
{
    if (!headerWritten_ || failed_ || finished_ || position < frames_ || size > LargestChunk ||
        (size > 0 && data == nullptr))
        return false;
    std::int64_t skipped = position - frames_;
    std::uint64_t chunkBytes = 8 + size + size % 2;
    std::uint64_t total = std::uint64_t(skipped) * 8 + chunkBytes;
    std::uint64_t indexBytes = (segmentIndex_.size() + std::uint64_t(skipped) + 1) * (segment_ == 0 ? 24 : 8) + 64;
    if (!segmentIndex_.empty() && out_.End() + total + indexBytes - riffAt_ > riffSizeLimit) {
        if (superIndex_.size() + 1 >= SuperIndexCapacity || !EndSegment()) {
            failed_ = true;
            return false;
        }
        StartSegment();
        if (failed_)
            return false;
    }

    TRiffBytes head;
    for (std::int64_t i = 0; i < skipped; ++i) {
        head.U32(chunkId_);
        head.U32(0);
    }
    head.U32(chunkId_);
    head.U32(std::uint32_t(size));
    const std::uint8_t pad = 0;
    if (!out_.Append({{head.bytes.data(), head.Size()}, {data, size}, {&pad, size % 2}})) {
        failed_ = true;
        return false;
    }

    std::uint64_t at = out_.End() - total;
    for (std::int64_t i = 0; i < skipped; ++i, at += 8)
        segmentIndex_.push_back({at, 0, false});
    segmentIndex_.push_back({at, std::uint32_t(size), keyFrame});
    frames_ = position + 1;
    largestChunk_ = std::max(largestChunk_, std::uint32_t(size));
    return true;
}

void TAviWriter::StartSegment()
{
    TRiffBytes block;
    std::size_t riffSize = OpenList(block, "RIFF", "AVIX");
    OpenList(block, "LIST", "movi");
    block.U32At(riffSize, 0);
    std::uint64_t at = out_.End();
    if (!out_.Append(block.bytes)) {
        failed_ = true;
        return;
    }
    riffAt_ = at;
    moviAt_ = at + 12;
    ++segment_;
}

bool TAviWriter::EndSegment()
{
    bool indexed = WriteStandardIndex();
    bool sized = out_.Patch(moviAt_ + 4, std::uint32_t(out_.End() - moviAt_ - 8));
    if (segment_ == 0) {
        firstSegmentFrames_ = std::int64_t(segmentIndex_.size());
        firstSegmentIndex_ = std::move(segmentIndex_);
        indexed = WriteLegacyIndex() && indexed;
    }
    segmentIndex_.clear();
    sized = out_.Patch(riffAt_ + 4, std::uint32_t(out_.End() - riffAt_ - 8)) && sized;
    return indexed && sized;
}

bool TAviWriter::WriteStandardIndex()
{
    if (segmentIndex_.empty())
        return true;
    TRiffBytes block;
    std::size_t ix = OpenChunk(block, "ix00");
    block.U16(2);                                 // longs per entry
    block.bytes.push_back(0);                     // sub type
    block.bytes.push_back(AVI_INDEX_OF_CHUNKS);
    block.U32(std::uint32_t(segmentIndex_.size()));
    block.U32(chunkId_);
    block.U64(moviAt_);                           // base of the entries' offsets
    block.U32(0);
    for (const IndexEntry& entry : segmentIndex_) {
        block.U32(std::uint32_t(entry.offset + 8 - moviAt_));
        block.U32(entry.size | (entry.keyFrame ? 0 : NotKeyFrameBit));
    }
    CloseChunk(block, ix);
    std::uint64_t at = out_.End();
    if (!out_.Append(block.bytes))
        return false;
    superIndex_.push_back({at, std::uint32_t(block.Size()), std::uint32_t(segmentIndex_.size())});
    return true;
}

bool TAviWriter::WriteLegacyIndex()
{
    TRiffBytes block;
    std::size_t idx1 = OpenChunk(block, "idx1");
    for (const IndexEntry& entry : firstSegmentIndex_) {
        block.U32(chunkId_);
        block.U32(entry.keyFrame ? AVIIF_KEYFRAME : 0);
        block.U32(std::uint32_t(entry.offset - (moviAt_ + 8)));
        block.U32(entry.size);
    }
    CloseChunk(block, idx1);
    firstSegmentIndex_ = {};
    return out_.Append(block.bytes);
}

bool TAviWriter::PatchHeaders()
{
    std::uint32_t buffer = std::max(suggestedBufferSize_, largestChunk_);
    std::uint64_t perSecond = std::uint64_t(largestChunk_) * rate_ / scale_;
    TRiffBytes superIndex;
    for (const SuperIndexEntry& entry : superIndex_) {
        superIndex.U64(entry.offset);
        superIndex.U32(entry.size);
        superIndex.U32(entry.duration);
    }
    bool ok = out_.Patch(avihMaxBytesAt_, std::uint32_t(std::min<std::uint64_t>(perSecond, 0xFFFFFFFFu)));
    ok = out_.Patch(avihFramesAt_, std::uint32_t(firstSegmentFrames_)) && ok;
    ok = out_.Patch(avihBufferAt_, buffer) && ok;
    ok = out_.Patch(strhLengthAt_, std::uint32_t(frames_)) && ok;
    ok = out_.Patch(strhBufferAt_, buffer) && ok;
    ok = out_.Patch(superIndexAt_, std::uint32_t(superIndex_.size())) && ok;
    ok = out_.Patch(superIndexAt_ + 20, superIndex.bytes) && ok;
    ok = out_.Patch(dmlhFramesAt_, std::uint32_t(frames_)) && ok;
    return ok;
}

bool TAviWriter::Finish()
{
    if (finished_)
        return !failed_;
    finished_ = true;
    bool ok = !failed_;
    if (headerWritten_) {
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
