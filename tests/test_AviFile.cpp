#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <iterator>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AviTestSupport.h"
#include "platform/vfw/AviOutput.h"
#include "platform/vfw/AviWriter.h"
#include "platform/files/Files.h"

namespace {

struct DepthCase {
    int depth;
    std::uint32_t codec;
};

void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.depth << " bits, codec " << c.codec; }

class AviFileDepths : public testing::TestWithParam<DepthCase> {};

// Uncompressed frames at every depth, and RLE at 4 and 8 bits, come back as exactly the colours
// written: the colour table travels in the stream format.
TEST_P(AviFileDepths, DecodeToExactlyThePaletteColours)
{
    TempDir dir;
    std::string path = dir / "video.avi";
    TVideoPlan plan{{33, 17, GetParam().depth}, GetParam().codec};
    std::vector<RGBQUAD> colours = TestPalette(plan.format.depth);
    std::vector<Bytes> frames = {BlockyFrame(plan.format, 1), RandomFrame(plan.format, 2), BlockyFrame(plan.format, 3)};
    {
        TTestVideo video(path, plan, colours);
        ASSERT_EQ(video.result, AVIERR_OK);
        for (std::size_t i = 0; i < frames.size(); ++i)
            ASSERT_EQ(video.Write(std::int32_t(i), frames[i]), AVIERR_OK);
    }
    TProbe probe = Probe(path);
    EXPECT_EQ(probe.warnings, "");
    EXPECT_EQ(probe.codec, plan.codec == MakeFourcc('M', 'R', 'L', 'E') ? "msrle" : "rawvideo");
    EXPECT_EQ(probe.width, "33");
    EXPECT_EQ(probe.height, "17");
    EXPECT_EQ(probe.rate, "8/1");
    EXPECT_EQ(probe.frames, "3");

    std::string warnings;
    Bytes decoded = DecodeRgb(path, warnings);
    EXPECT_EQ(warnings, "");
    const Bytes expected = ExpectedRgb(plan.format, frames, colours);
    EXPECT_TRUE(decoded == expected) << "decoded " << decoded.size() << " bytes, expected " << expected.size();
}

INSTANTIATE_TEST_SUITE_P(, AviFileDepths,
                         testing::Values(DepthCase{1, 0}, DepthCase{4, 0}, DepthCase{8, 0}, DepthCase{24, 0},
                                         DepthCase{1, MakeFourcc('D', 'I', 'B', ' ')},
                                         DepthCase{24, MakeFourcc('D', 'I', 'B', ' ')},
                                         DepthCase{4, MakeFourcc('M', 'R', 'L', 'E')},
                                         DepthCase{8, MakeFourcc('M', 'R', 'L', 'E')}),
                         [](const auto& info) {
                             return std::to_string(info.param.depth) + "bit" +
                                    (info.param.codec == 0 ? "Raw" : FourccText(info.param.codec).substr(0, 3));
                         });

std::uint32_t U32At(const Bytes& bytes, std::uint64_t at)
{
    if (at + 4 > bytes.size())
        return 0;
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

std::string IdAt(const Bytes& bytes, std::uint64_t at)
{
    return at + 4 <= bytes.size() ? std::string(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + 4)) : "";
}

// A chunk as a RIFF reader finds it: where its header is, its id ("LIST" and "RIFF" followed by the
// list's type, as "LIST movi"), and the size its header gives.
struct TRiffChunk {
    std::string id;
    std::uint64_t at;
    std::uint32_t size;
};

// Every chunk of the file, lists before their content, walking from chunk to chunk as a reader
// does: data padded to an even length, the children of a list inside it. A chunk that does not
// fit its list fails the test.
void WalkRiff(const Bytes& file, std::uint64_t from, std::uint64_t to, std::vector<TRiffChunk>& chunks)
{
    for (std::uint64_t at = from; at + 8 <= to;) {
        std::string id = IdAt(file, at);
        std::uint32_t size = U32At(file, at + 4);
        if (at + 8 + size > to) {
            ADD_FAILURE() << "chunk '" << id << "' at " << at << " of size " << size << " runs past its list";
            return;
        }
        bool list = id == "RIFF" || id == "LIST";
        chunks.push_back({list ? id + " " + IdAt(file, at + 8) : id, at, size});
        if (list)
            WalkRiff(file, at + 12, at + 8 + size, chunks);
        at += 8 + size + size % 2;
    }
}

const TRiffChunk* FindChunk(const std::vector<TRiffChunk>& chunks, const std::string& id)
{
    auto found = std::find_if(chunks.begin(), chunks.end(), [&](const TRiffChunk& c) { return c.id == id; });
    return found == chunks.end() ? nullptr : &*found;
}

// Large frames go to the file in several calls: pieces of any size, alone or together, and
// crossing the calls' size anywhere, land whole and in order.
TEST(AviOutput, PiecesOfAnySizeLandWholeAndInOrder)
{
    TempDir dir;
    const std::string path = dir / "out.bin";
    TAviOutput output;
    ASSERT_TRUE(output.Create(path));
    std::vector<std::vector<std::uint8_t>> pieces;
    for (std::size_t size : {std::size_t(3), std::size_t(5) << 20, std::size_t(1), (std::size_t(2) << 20) + 7, std::size_t(0)}) {
        pieces.emplace_back(size);
        for (std::size_t i = 0; i < size; ++i)
            pieces.back()[i] = std::uint8_t(i * 7 + pieces.size());
    }
    ASSERT_TRUE(output.Append({{pieces[0].data(), pieces[0].size()}, {pieces[1].data(), pieces[1].size()}}));
    ASSERT_TRUE(output.Append({{pieces[2].data(), pieces[2].size()}, {pieces[3].data(), pieces[3].size()},
                               {pieces[4].data(), pieces[4].size()}}));
    ASSERT_TRUE(output.Append(pieces[1]));
    output.Close();

    std::vector<std::uint8_t> expected;
    for (std::size_t n : {0, 1, 2, 3, 4, 1})
        expected.insert(expected.end(), pieces[n].begin(), pieces[n].end());
    EXPECT_EQ(output.End(), expected.size());
    EXPECT_TRUE(ReadBytes(path) == expected);
}

// A piece larger than one call followed by small ones in the same append: the first call takes
// only part of the large piece, and the rest of it and the small ones follow, in order.
TEST(AviOutput, ALargePieceFollowedBySmallOnesLandsWholeAndInOrder)
{
    const std::size_t largest = std::size_t(2) << 20;
    const std::array<std::size_t, 4> appends[] = {
        {largest + 5, 3, 1, 2}, {largest, 1, largest, 1}, {2 * largest + 1, 2, largest - 1, 7}};
    for (const std::array<std::size_t, 4>& sizes : appends) {
        SCOPED_TRACE(sizes.front());
        TempDir dir;
        TAviOutput output;
        ASSERT_TRUE(output.Create(dir / "out.bin"));
        std::vector<std::vector<std::uint8_t>> pieces;
        std::vector<std::uint8_t> expected;
        for (std::size_t size : sizes) {
            pieces.emplace_back(size);
            for (std::size_t i = 0; i < size; ++i)
                pieces.back()[i] = std::uint8_t(i * 13 + pieces.size() * 101);
            expected.insert(expected.end(), pieces.back().begin(), pieces.back().end());
        }
        ASSERT_TRUE(output.Append({{pieces[0].data(), pieces[0].size()}, {pieces[1].data(), pieces[1].size()},
                                   {pieces[2].data(), pieces[2].size()}, {pieces[3].data(), pieces[3].size()}}));
        output.Close();
        EXPECT_EQ(output.End(), expected.size());
        EXPECT_TRUE(ReadBytes(dir / "out.bin") == expected);
    }
}

// What FFmpeg never looks at (it reads the OpenDML index and finds chunks by their ids), read
// field by field: the main header's frame time, every entry of both indexes, and the chunk each
// entry points at, for key and delta frames of odd and even sizes and a skipped position.
TEST(AviFile, HeadersAndBothIndexesDescribeEveryChunk)
{
    struct Frame {
        std::int64_t position;
        std::string data;
        bool keyFrame;
    };
    const Frame frames[] = {{0, "key 0", true}, {1, "dlt1", false}, {3, "delta 3", false}, {4, "k", true}};
    const std::int64_t positions = 5;  // position 2 is skipped

    TempDir dir;
    std::string path = dir / "index.avi";
    {
        auto writer = TAviWriter::Create(path);
        ASSERT_TRUE(writer);
        AVISTREAMINFOA info;
        info.fccType = streamtypeVIDEO;
        info.dwScale = 2;
        info.dwRate = 25;  // 12.5 frames per second: 80000 microseconds a frame
        info.rcFrame = {0, 0, 8, 8};
        ASSERT_TRUE(writer->SetStreamInfo(info));
        Bytes format = TTestFrameFormat{8, 8, 24}.FormatBlock({});
        ASSERT_TRUE(writer->SetFormat(MakeFourcc('X', 'V', 'I', 'D'), format, true));
        for (const Frame& frame : frames)
            ASSERT_TRUE(writer->WriteFrame(frame.position, frame.data.data(), frame.data.size(), frame.keyFrame));
        ASSERT_TRUE(writer->Finish());
    }
    const Bytes file = ReadBytes(path);
    std::vector<TRiffChunk> chunks;
    WalkRiff(file, 0, file.size(), chunks);

    const TRiffChunk* avih = FindChunk(chunks, "avih");
    ASSERT_NE(avih, nullptr);
    EXPECT_EQ(U32At(file, avih->at + 8), 80000u) << "dwMicroSecPerFrame";
    EXPECT_EQ(U32At(file, avih->at + 8 + 16), std::uint32_t(positions)) << "dwTotalFrames";
    const TRiffChunk* strh = FindChunk(chunks, "strh");
    ASSERT_NE(strh, nullptr);
    EXPECT_EQ(U32At(file, strh->at + 8 + 32), std::uint32_t(positions)) << "dwLength";

    // The frame chunks, in the order the walk met them: the empty one of the skipped position too.
    std::vector<TRiffChunk> frameChunks;
    std::copy_if(chunks.begin(), chunks.end(), std::back_inserter(frameChunks), [](const TRiffChunk& c) { return c.id == "00dc"; });
    ASSERT_EQ(frameChunks.size(), std::size_t(positions));

    const TRiffChunk* movi = FindChunk(chunks, "LIST movi");
    const TRiffChunk* idx1 = FindChunk(chunks, "idx1");
    const TRiffChunk* ix00 = FindChunk(chunks, "ix00");
    ASSERT_NE(movi, nullptr);
    ASSERT_NE(idx1, nullptr);
    ASSERT_NE(ix00, nullptr);
    ASSERT_EQ(idx1->size, 16u * std::uint32_t(positions));
    ASSERT_EQ(U32At(file, ix00->at + 8 + 4), std::uint32_t(positions)) << "nEntriesInUse";
    const std::uint64_t base = U32At(file, ix00->at + 8 + 12) | std::uint64_t(U32At(file, ix00->at + 8 + 16)) << 32;

    for (std::int64_t position = 0; position < positions; ++position) {
        SCOPED_TRACE("position " + std::to_string(position));
        const Frame* frame = nullptr;
        for (const Frame& f : frames)
            if (f.position == position)
                frame = &f;
        const std::string data = frame ? frame->data : "";
        const bool key = frame && frame->keyFrame;
        const TRiffChunk& chunk = frameChunks[std::size_t(position)];
        EXPECT_EQ(chunk.size, data.size());
        EXPECT_EQ(std::string(file.begin() + std::ptrdiff_t(chunk.at + 8), file.begin() + std::ptrdiff_t(chunk.at + 8 + chunk.size)), data);

        // idx1: ckid, dwFlags, dwChunkOffset (of the chunk header, from the "movi" fourcc), dwChunkLength.
        const std::uint64_t entry = idx1->at + 8 + 16 * std::uint64_t(position);
        EXPECT_EQ(IdAt(file, entry), "00dc");
        EXPECT_EQ(U32At(file, entry + 4), key ? AVIIF_KEYFRAME : 0u) << "idx1 dwFlags";
        EXPECT_EQ(movi->at + 8 + U32At(file, entry + 8), chunk.at) << "idx1 dwChunkOffset";
        EXPECT_EQ(U32At(file, entry + 12), data.size()) << "idx1 dwChunkLength";

        // ix00: dwOffset (of the data, from qwBaseOffset), dwSize with bit 31 set for a delta frame.
        const std::uint64_t standard = ix00->at + 8 + 24 + 8 * std::uint64_t(position);
        EXPECT_EQ(base + U32At(file, standard), chunk.at + 8) << "ix00 dwOffset";
        EXPECT_EQ(U32At(file, standard + 4), std::uint32_t(data.size()) | (key ? 0u : 0x80000000u)) << "ix00 dwSize";
    }
}

TEST(AviFile, SkippedPositionKeepsTheTimesOfLaterFrames)
{
    TempDir dir;
    std::string path = dir / "skip.avi";
    TVideoPlan plan{{16, 8, 24}, MakeFourcc('D', 'I', 'B', ' ')};
    {
        TTestVideo video(path, plan, {});
        ASSERT_EQ(video.result, AVIERR_OK);
        EXPECT_EQ(video.Write(0, RandomFrame(plan.format, 1)), AVIERR_OK);
        EXPECT_EQ(video.Write(3, RandomFrame(plan.format, 2)), AVIERR_OK);
        // Positions only move forward.
        EXPECT_NE(video.Write(3, RandomFrame(plan.format, 3)), AVIERR_OK);
        EXPECT_EQ(video.Write(4, RandomFrame(plan.format, 4)), AVIERR_OK);
    }
    EXPECT_EQ(PacketTimes(path), "0 3 4");  // at 8 frames a second: 0, 0.375 and 0.5 seconds
}

TEST(AviFile, VideoWithoutFramesStillReads)
{
    TempDir dir;
    std::string path = dir / "empty.avi";
    {
        TTestVideo video(path, {{20, 10, 8}, MakeFourcc('D', 'I', 'B', ' ')}, TestPalette(8));
        ASSERT_EQ(video.result, AVIERR_OK);
    }
    TProbe probe = Probe(path);
    EXPECT_EQ(probe.warnings, "");
    EXPECT_EQ(probe.width, "20");
    EXPECT_EQ(probe.frames, "N/A");  // what ffprobe says of any video without frames
}

TEST(AviFile, OpenEmptiesAnExistingFileAtOnce)
{
    TempDir dir;
    std::string path = dir / "old.avi";
    WriteBytes(path, Bytes(1000, 7));
    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpen(&file, path.c_str(), OF_CREATE | OF_WRITE, nullptr), AVIERR_OK);
    EXPECT_TRUE(ReadBytes(path).empty());
    AVIFileRelease(file);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(AVIFileRelease(file), 0u);  // a second release does nothing
}

TEST(AviFile, OpenInAMissingFolderFails)
{
    TempDir dir;
    std::string path = dir / "missing/video.avi";
    PAVIFILE file = reinterpret_cast<PAVIFILE>(1);
    EXPECT_NE(AVIFileOpen(&file, path.c_str(), OF_CREATE | OF_WRITE, nullptr), AVIERR_OK);
    EXPECT_EQ(file, nullptr);
    EXPECT_FALSE(FileExists(path));
}

TEST(AviFile, StreamNeedsAFrameRate)
{
    TempDir dir;
    std::string path = dir / "rate.avi";
    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpen(&file, path.c_str(), OF_CREATE | OF_WRITE, nullptr), AVIERR_OK);
    AVISTREAMINFOA info;
    info.fccType = streamtypeVIDEO;
    info.dwScale = 1;
    info.dwRate = 0;
    PAVISTREAM stream = nullptr;
    EXPECT_NE(AVIFileCreateStream(file, &stream, &info), AVIERR_OK);
    EXPECT_EQ(stream, nullptr);
    AVIFileRelease(file);
}

// The file is completed by whichever release comes last.
TEST(AviFile, ReleasingTheFileBeforeItsStreamsStillCompletesIt)
{
    TempDir dir;
    std::string path = dir / "order.avi";
    TVideoPlan plan{{8, 8, 24}, MakeFourcc('D', 'I', 'B', ' ')};
    TTestVideo video(path, plan, {});
    ASSERT_EQ(video.result, AVIERR_OK);
    ASSERT_EQ(video.Write(0, RandomFrame(plan.format, 1)), AVIERR_OK);
    EXPECT_EQ(AVIFileRelease(video.file), 1u);  // the stream still holds the file
    EXPECT_EQ(AVIStreamRelease(video.compressed), 0u);
    EXPECT_EQ(AVIStreamRelease(video.raw), 0u);
    TProbe probe = Probe(path);
    EXPECT_EQ(probe.warnings, "");
    EXPECT_EQ(probe.frames, "1");
}

// With a small segment limit the file continues in AVIX segments; every frame stays reachable and
// the last one decodes right.
TEST(AviFile, LongVideoContinuesInOpenDmlSegments)
{
    TempDir dir;
    std::string path = dir / "long.avi";
    TVideoPlan plan{{64, 48, 24}, MakeFourcc('D', 'I', 'B', ' ')};
    std::uint64_t oldLimit = SetAviRiffSizeLimit(40000);
    const int count = 30;
    {
        TTestVideo video(path, plan, {});
        ASSERT_EQ(video.result, AVIERR_OK);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(video.Write(i == count - 1 ? i + 2 : i, RandomFrame(plan.format, unsigned(i))), AVIERR_OK);
    }
    SetAviRiffSizeLimit(oldLimit);
    Bytes bytes = ReadBytes(path);
    std::string text(bytes.begin(), bytes.end());
    int segments = 0;
    for (std::size_t at = text.find("AVIX"); at != std::string::npos; at = text.find("AVIX", at + 1))
        ++segments;
    EXPECT_GE(segments, 5);
    TProbe probe = Probe(path);
    EXPECT_EQ(probe.warnings, "");
    EXPECT_EQ(probe.frames, std::to_string(count));
    EXPECT_EQ(PacketTimes(path).substr(0, 2), "0 ");

    ProcessResult last = RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "warning", "-sseof", "-0.1", "-i", path,
                                                        "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(last.err, "");
    Bytes expected = ExpectedRgb(plan.format, RandomFrame(plan.format, count - 1), {});
    EXPECT_TRUE(Bytes(last.out.begin(), last.out.end()) == expected);
}

// A file size limit stands in for a full disk: the write that does not fit fails, and the file
// still plays every frame before it.
TEST(AviFile, FullDiskFailsTheWriteAndKeepsTheFramesBefore)
{
    TempDir dir;
    std::string path = dir / "full.avi";
    TVideoPlan plan{{100, 100, 24}, MakeFourcc('D', 'I', 'B', ' ')};
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Headers take a few kilobytes; three whole frames fit, the fourth does not.
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = rlim_t(3.5 * double(plan.format.FrameBytes()) + 8000);
        setrlimit(RLIMIT_FSIZE, &limit);
        int firstFailure = 99;
        {
            TTestVideo video(path, plan, {});
            if (video.result != AVIERR_OK)
                _exit(98);
            for (int i = 0; i < 6 && firstFailure == 99; ++i)
                if (video.Write(i, RandomFrame(plan.format, unsigned(i))) != AVIERR_OK)
                    firstFailure = i;
        }
        _exit(firstFailure);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the writer did not end normally";
    EXPECT_EQ(WEXITSTATUS(status), 3);

    TProbe probe = Probe(path);
    EXPECT_EQ(probe.warnings, "");
    EXPECT_EQ(probe.frames, "3");
    std::string warnings;
    Bytes decoded = DecodeRgb(path, warnings);
    EXPECT_EQ(warnings, "");
    const std::vector<Bytes> written = {RandomFrame(plan.format, 0), RandomFrame(plan.format, 1), RandomFrame(plan.format, 2)};
    EXPECT_TRUE(decoded == ExpectedRgb(plan.format, written, {}));
}

} // namespace
