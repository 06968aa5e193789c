// Videos in FFmpeg's containers (MP4, MOV, MKV, WebM), written by framotix-cli and the engine and
// read back by ffprobe and ffmpeg as players read them.
#include "EngineTestSupport.h"
#include "FolderState.h"
#include "avi/uAVICreating.h"
#include "platform/vfw/CodecRegistry.h"
#include "project/ProjectFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <sys/wait.h>

namespace {

constexpr int Width = 80, Height = 64;

ProcessResult Cli(const std::vector<std::string>& args)
{
    return RunProgram(FRAMOTIX_CLI, args);
}

// Smooth pictures, each its own, as the photographs a video is made of are: lossy codecs keep
// them well, and a frame in the wrong place shows.
TBitmap Photo(int seed)
{
    return PaintedBitmap(Width, Height, [seed](int x, int y) {
        return std::tuple{(x * 3 + seed * 60) % 256, (y * 4 + seed * 40) % 256, (x + y + seed * 90) % 256};
    });
}

// Red, green, blue rows, top first, as ffmpeg decodes a frame.
Bytes RgbRows(const TBitmap& bitmap)
{
    Bytes rows;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const Bytes pixel = RgbAt(bitmap, x, y);
            rows.insert(rows.end(), pixel.begin(), pixel.end());
        }
    return rows;
}

double Psnr(const Bytes& decoded, const Bytes& expected)
{
    if (decoded.size() != expected.size() || decoded.empty())
        return 0;
    double squares = 0;
    for (std::size_t i = 0; i < decoded.size(); ++i)
        squares += (double(decoded[i]) - expected[i]) * (double(decoded[i]) - expected[i]);
    return squares == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * double(decoded.size()) / squares);
}

struct Pictures {
    std::string Add(const TBitmap& picture)
    {
        const std::string path = dir / ("picture" + std::to_string(count++) + ".bmp");
        WriteBmpFile(path, picture);
        return path;
    }
    TempDir dir;
    int count = 0;
};

// The times the video's frames are shown at, in frames of 30000/1001 a second, in order.
std::vector<long> ShownFrames(const std::string& video)
{
    ProcessResult run = RunProgram("/usr/bin/ffprobe", {"-v", "warning", "-select_streams", "v:0", "-show_entries",
                                                        "packet=pts_time", "-of", "csv=p=0", video});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<long> frames;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        frames.push_back(std::lround(std::atof(line.c_str()) * 30000 / 1001));
    std::sort(frames.begin(), frames.end());
    return frames;
}

long DurationInFrames(const std::string& video)
{
    ProcessResult run = RunProgram("/usr/bin/ffprobe", {"-v", "warning", "-show_entries", "format=duration", "-of", "csv=p=0", video});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return std::lround(std::atof(run.out.c_str()) * 30000 / 1001);
}

struct TableCase {
    const char* extension;
    const char* codec;
    const char* stream;  // ffprobe's codec_name
    // The least PSNR of each decoded frame; INFINITY: exactly the pictures. The 4:2:0 codecs lose
    // most in the colours of these pictures, which change from pixel to pixel.
    double psnr;
};

// Every codec in every container that takes it: ffprobe reads the stream as written (codec, size,
// the fractional rate, every frame, and for the web's containers 4:2:0 frames of limited range
// tagged BT.709), and ffmpeg decodes the pictures without a warning, within the codec's PSNR.
TEST(Containers, EveryCodecInEveryContainerThatTakesIt)
{
    const TableCase cases[] = {
        {".mp4", "h264", "h264", 24}, {".mp4", "h265", "hevc", 24}, {".mp4", "av1", "av1", 24},
        {".mp4", "mpeg4", "mpeg4", 24}, {".mp4", "mjpeg", "mjpeg", 24},
        {".mov", "h264", "h264", 24}, {".mov", "h265", "hevc", 24},
        {".mov", "mpeg4", "mpeg4", 24}, {".mov", "mjpeg", "mjpeg", 24},
        {".mkv", "uncompressed", "rawvideo", INFINITY}, {".mkv", "ffv1", "ffv1", INFINITY},
        {".mkv", "huffyuv", "huffyuv", INFINITY}, {".mkv", "h264", "h264", 24}, {".mkv", "h265", "hevc", 24},
        {".mkv", "av1", "av1", 24}, {".mkv", "vp9", "vp9", 24}, {".mkv", "mpeg4", "mpeg4", 24},
        {".mkv", "mjpeg", "mjpeg", 24},
        {".webm", "vp9", "vp9", 24}, {".webm", "av1", "av1", 24},
    };
    Pictures p;
    std::vector<std::string> pictures;
    std::vector<Bytes> expected;
    for (int i = 0; i < 3; ++i) {
        pictures.push_back(p.Add(Photo(i)));
        expected.push_back(RgbRows(Photo(i)));
    }
    for (const TableCase& c : cases) {
        const std::string name = std::string(c.codec) + c.extension;
        if (!FindCodecById(c.codec)) {
            std::printf("skipped %s: this FFmpeg has no encoder for it\n", name.c_str());
            continue;
        }
        const std::string video = p.dir / ("video-" + name);
        std::vector<std::string> args{"make", "-o", video, "--codec", c.codec, "--fps", "30000/1001"};
        args.insert(args.end(), pictures.begin(), pictures.end());
        ProcessResult run = Cli(args);
        ASSERT_EQ(run.exitCode, 0) << name << "\n" << run.err;
        EXPECT_EQ(run.err, "") << name << ": an encoder's own notes are none of the program's messages";
        EXPECT_EQ(ProbeStream(video, "codec_name,width,height,r_frame_rate,nb_read_frames", true),
                  "codec_name=" + std::string(c.stream) + "\nwidth=80\nheight=64\nr_frame_rate=30000/1001\nnb_read_frames=3\n")
            << name;
        if (ContainerOfFileName(video).webFrames) {
            // Motion JPEG's decoders take its frames as BT.601 whatever the container says.
            const std::string matrix = c.codec == std::string("mjpeg") ? "bt470bg" : "bt709";
            // MOV's colour tag has no room for the range, nor has an MPEG-4 Part 2 stream.
            const std::string range = name == "mpeg4.mov" ? "unknown" : "tv";
            EXPECT_EQ(ProbeStream(video, "pix_fmt,color_range,color_space,color_transfer,color_primaries"),
                      "pix_fmt=yuv420p\ncolor_range=" + range + "\ncolor_space=" + matrix + "\ncolor_transfer=bt709\ncolor_primaries=bt709\n")
                << name;
        }
        const Bytes frames = DecodeFrames(video);
        const std::size_t frameSize = expected[0].size();
        ASSERT_EQ(frames.size(), 3 * frameSize) << name;
        for (std::size_t i = 0; i < 3; ++i) {
            const Bytes frame(frames.begin() + std::ptrdiff_t(i * frameSize), frames.begin() + std::ptrdiff_t((i + 1) * frameSize));
            if (std::isinf(c.psnr))
                EXPECT_TRUE(frame == expected[i]) << name << " frame " << i;
            else
                EXPECT_GE(Psnr(frame, expected[i]), c.psnr) << name << " frame " << i;
        }
    }
}

// A held picture is coded once and a skipped one leaves its frames to the picture before: in a
// container with timestamps both show in the times of the frames after them and in the
// duration, and a player shows every picture for its frames.
TEST(Containers, HoldsAndASkippedPictureKeepTheirTimes)
{
    Pictures p;
    const std::string first = p.Add(Photo(0)), second = p.Add(Photo(1));
    const std::string bad = p.dir / "bad.bmp";
    WriteBytes(bad, {'b', 'a', 'd'});
    const std::pair<const char*, const char*> cases[] = {
        {".mp4", "h264"}, {".mp4", "mjpeg"}, {".mov", "h265"}, {".mkv", "ffv1"}, {".mkv", "h264"}, {".webm", "vp9"}, {".webm", "av1"},
    };
    for (const auto& [extension, codec] : cases) {
        const std::string name = std::string(codec) + extension;
        if (!FindCodecById(codec))
            continue;
        const std::string video = p.dir / ("held-" + name);
        // first at 0 and 1, bad (skipped) at 2 and 3, second at 4 and 5.
        ProcessResult run = Cli({"make", "-o", video, "--codec", codec, "--fps", "30000/1001", "--hold", "2", "--skip-bad", first,
                                 bad, second});
        ASSERT_EQ(run.exitCode, 0) << name << "\n" << run.err;
        EXPECT_EQ(ShownFrames(video), (std::vector<long>{0, 4, 5})) << name;
        EXPECT_EQ(DurationInFrames(video), 6) << name;
        // The frames as decoded, each once, in the order shown: the times above place them.
        ProcessResult decoded = RunProgram("/usr/bin/ffmpeg", {"-v", "warning", "-nostdin", "-i", video, "-fps_mode", "passthrough",
                                                               "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        EXPECT_EQ(FfmpegWarnings(decoded.err), "") << name;
        const std::size_t frameSize = std::size_t(Width) * Height * 3;
        ASSERT_EQ(decoded.out.size(), 3 * frameSize) << name;
        const Bytes shown[] = {RgbRows(Photo(0)), RgbRows(Photo(1)), RgbRows(Photo(1))};
        for (std::size_t i = 0; i < 3; ++i) {
            const Bytes frame(decoded.out.begin() + std::ptrdiff_t(i * frameSize), decoded.out.begin() + std::ptrdiff_t((i + 1) * frameSize));
            EXPECT_GE(Psnr(frame, shown[i]), 24) << name << " frame " << i;
        }
    }
}

// A run stopped after its second frame finishes the file: an MP4 whose index (moov) is written,
// at the front, and which plays its two frames. The file is written under a name of its own; its
// container is the one the video's name says.
TEST(Containers, StoppedRunLeavesAPlayableMp4WithItsIndexInFront)
{
    TempDir dir;
    const std::string workingCopy = dir / "work.AVIprj";
    WriteProjectHeader(workingCopy, ProjectHeader{});
    for (int i = 0; i < 6; ++i) {
        const std::string picture = dir / ("picture" + std::to_string(i) + ".bmp");
        WriteBmpFile(picture, Photo(i));
        FrameRecord record = NewFrameRecord();
        SetTextField(record.PictureFileName, picture);
        WriteFrameRecord(workingCopy, i, record);
    }
    ProjectHeader header = NewProjectHeader();
    header.Width = Width;
    header.Height = Height;
    SetTextField(header.AviFileName, dir / "clip.mp4");
    const TCompressorChooser previous = SetCompressorChooser([](TCompressorChoice& request) {
        request.choice->fccHandler = FindCodecById("h264")->fourcc;
        return true;
    });
    int calls = 0;
    bool headerChanged = false;
    GenerateResult result = Done;
    std::int32_t written = 0;
    const std::string file = dir / "clip.writing";
    GenerateAviFile(file, header, workingCopy, headerChanged, [&](int) { return ++calls < 3; }, result, {}, nullptr, &written);
    SetCompressorChooser(previous);

    EXPECT_EQ(result, Cancelled);
    EXPECT_EQ(written, 2);
    ProcessResult format = RunProgram("/usr/bin/ffprobe", {"-v", "warning", "-show_entries", "format=format_name", "-of", "default=nw=1:nk=1", file});
    EXPECT_EQ(format.out, "mov,mp4,m4a,3gp,3g2,mj2\n");
    EXPECT_EQ(ProbeStream(file, "codec_name,nb_read_frames", true), "codec_name=h264\nnb_read_frames=2\n");
    EXPECT_EQ(DecodeFrames(file).size(), 2u * Width * Height * 3);
    const Bytes bytes = ReadBytes(file);
    const std::string text(bytes.begin(), bytes.end());
    ASSERT_NE(text.find("moov"), std::string::npos);
    EXPECT_LT(text.find("moov"), text.find("mdat"));
}

// A disk that fills (a file size limit plays it) fails the run with AVI's message and leaves the
// folder as it was: no half-written MP4 without its index, no temporary file.
TEST(Containers, FullDiskLeavesNoBrokenFile)
{
    Pictures p;
    std::vector<std::string> pictures;
    for (int i = 0; i < 10; ++i)
        pictures.push_back(p.Add(PatternBitmap(320, 240, i)));
    for (const auto& [extension, codec] : {std::pair{".mp4", "mjpeg"}, std::pair{".mkv", "uncompressed"}, std::pair{".webm", "vp9"}}) {
        const std::string video = p.dir / (std::string("full") + extension);
        std::vector<std::string> args{"-c", "ulimit -f 200; trap '' XFSZ; exec \"$0\" \"$@\"", FRAMOTIX_CLI, "make", "-o", video,
                                      "--codec", codec, "--quality", "100"};
        args.insert(args.end(), pictures.begin(), pictures.end());
        const auto before = FolderState(p.dir.Path());
        ProcessResult run = RunProgram("/bin/sh", args);
        EXPECT_EQ(run.exitCode, 1) << extension << "\n" << run.err;
        EXPECT_EQ(LastLine(run.err), video + ": Can't write to drive. Please check free space. and try it again.");
        EXPECT_EQ(FolderState(p.dir.Path()), before) << extension;
    }
}

// What a container cannot take is refused with what is wrong before anything is written: a codec
// it does not take as a wrong command (exit 2), frames it cannot hold as a failed run.
TEST(Containers, WhatTheContainerCannotTakeIsRefusedBeforeAnythingIsWritten)
{
    Pictures p;
    const std::string picture = p.Add(Photo(0));
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"-o", p.dir / "a.webm", "--codec", "h264"}, 2,
         "Codec h264 doesn't go into WebM files (it goes into AVI, MP4, MOV, MKV; framotix-cli codecs lists them)"},
        {{"-o", p.dir / "a.MP4", "--codec", "ffv1"}, 2,
         "Codec ffv1 doesn't go into MP4 files (it goes into AVI, MKV; framotix-cli codecs lists them)"},
        {{"-o", p.dir / "a.avi", "--codec", "vp9"}, 2,
         "Codec vp9 doesn't go into AVI files (it goes into MKV, WebM; framotix-cli codecs lists them)"},
        {{"-o", p.dir / "a.mp4", "--size", "65x64"}, 1, "MP4 videos need an even width and height, not 65 x 64."},
        {{"-o", p.dir / "a.webm", "--size", "64x63"}, 1, "WebM videos need an even width and height, not 64 x 63."},
        {{"-o", p.dir / "a.mkv", "--depth", "8"}, 1, "MKV videos take 24-bit frames, not 8-bit ones."},
    };
    for (const auto& c : cases) {
        if (c.args.size() > 3 && c.args[2] == "--codec" && !FindCodecById(c.args[3]))
            continue;
        std::vector<std::string> args{"make"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(picture);
        const auto before = FolderState(p.dir.Path());
        ProcessResult run = Cli(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message << "\n" << run.err;
        EXPECT_EQ(LastLine(run.err), c.message);
        EXPECT_EQ(FolderState(p.dir.Path()), before) << c.message;
    }
}

// framotix-cli run to its end, or killed and failed when it has not ended after limit: a run that
// hangs fails the test rather than blocking it.
ProcessResult CliWithin(const std::vector<std::string>& args, std::chrono::seconds limit)
{
    BackgroundProgram cli(FRAMOTIX_CLI, args);
    if (!cli.Started())
        return {};
    const std::optional<int> status = cli.Wait(limit);
    if (!status) {
        cli.Signal(SIGKILL);
        cli.Wait(limit);
        ADD_FAILURE() << "framotix-cli did not end within " << limit.count() << " s: " << args[2];
        return {-1, cli.Out(), cli.Err()};
    }
    return {WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, cli.Out(), cli.Err()};
}

// A run that ends before its first frame (every picture skipped, or the first one stopping the
// run) ends as with any other codec, whatever the encoder opened for it makes of getting nothing:
// an empty video, or no file at all.
TEST(Containers, RunsEndingBeforeTheirFirstFrameEnd)
{
    if (!FindCodecById("av1"))
        GTEST_SKIP() << "FFmpeg has no SVT-AV1 encoder here";
    Pictures p;
    const std::string bad = p.dir / "bad.bmp";
    WriteBytes(bad, {'b', 'a', 'd'});
    for (const char* extension : {".mp4", ".webm"}) {
        SCOPED_TRACE(extension);
        const std::string video = p.dir / (std::string("nothing") + extension);
        const ProcessResult skipped = CliWithin({"make", "-o", video, "--size", "128x128", "--codec", "av1", "--skip-bad", bad, bad},
                                                std::chrono::seconds(60));
        ASSERT_EQ(skipped.exitCode, 0) << skipped.err;
        EXPECT_EQ(LastLine(skipped.out), video + ": 0 frames, 128 x 128, 24 bits, 8 fps");
        EXPECT_TRUE(std::filesystem::is_regular_file(video));
        std::filesystem::remove(video);

        const auto before = FolderState(p.dir.Path());
        const ProcessResult stopped = CliWithin({"make", "-o", video, "--size", "128x128", "--codec", "av1", bad, bad},
                                                std::chrono::seconds(60));
        EXPECT_EQ(stopped.exitCode, 1) << stopped.err;
        EXPECT_EQ(LastLine(stopped.err), "Unknown file format " + bad);
        EXPECT_EQ(FolderState(p.dir.Path()), before);
    }
}

// Waits until a file of folder holds at least size bytes; false when that takes too long.
bool WaitForFileBytes(const std::string& folder, std::uintmax_t size)
{
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60); std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.file_size(error) >= size && !error)
                return true;
    }
    return false;
}

// Ctrl-C or SIGTERM in the middle of an MP4 with a soundtrack finishes it: its index written, at
// the front, every frame written decodes, and the sound lasts as long as they do. A second signal ends the run at once and takes the unfinished file
// away, the older video left as it was; never an MP4 without its index.
TEST(Containers, StopSignalsFinishAnMp4OrLeaveTheOlderOne)
{
    // Noise, which codes large from the first packet on: the file grows while most pictures are
    // still to come, and the signals land in the middle on a fast machine too (patterns coded so
    // small that the file reached the mark only as it was finished).
    constexpr int side = 640, frames = 240;
    Pictures p;
    const std::string sound = p.dir / "sound.wav";
    ASSERT_EQ(RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=d=30", sound}).exitCode, 0);
    std::vector<std::string> args{"make", "-o", "", "--size", "640x640", "--audio", sound};
    std::mt19937 random(7);
    std::vector<std::string> noise;
    for (int i = 0; i < 8; ++i)
        noise.push_back(p.Add(PaintedBitmap(side, side, [&](int, int) {
            return std::tuple{random() % 256, random() % 256, random() % 256};
        })));
    for (int i = 0; i < frames; ++i)
        args.push_back(noise[std::size_t(i) % noise.size()]);
    const struct {
        const char* name;
        std::vector<int> signals;
    } cases[] = {{"SIGINT", {SIGINT}}, {"SIGTERM", {SIGTERM}}, {"SIGINT then SIGTERM", {SIGINT, SIGTERM}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        const std::string video = out / "clip.mp4";
        WriteBytes(video, {'o', 'l', 'd'});
        const auto before = FolderState(out.Path());
        args[2] = video;
        BackgroundProgram cli(FRAMOTIX_CLI, args);
        ASSERT_TRUE(cli.Started());
        // A few frames in: the temporary file beside the older one has grown.
        ASSERT_TRUE(WaitForFileBytes(out.Path(), 200000));
        for (int signal : c.signals)
            cli.Signal(signal);
        const std::optional<int> status = cli.Wait(std::chrono::seconds(60));
        if (!status)
            cli.Signal(SIGKILL);
        ASSERT_TRUE(status) << "framotix-cli did not end";
        if (c.signals.size() > 1) {
            ASSERT_TRUE(WIFSIGNALED(*status)) << cli.Err();
            EXPECT_EQ(FolderState(out.Path()), before);
            continue;
        }
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), 1) << cli.Err();
        const std::string counts = ProbeStream(video, "nb_frames,nb_read_frames", true);
        const int written = std::atoi(counts.substr(counts.rfind('=') + 1).c_str());
        EXPECT_GT(written, 0);
        EXPECT_LT(written, frames);
        EXPECT_EQ(counts, "nb_frames=" + std::to_string(written) + "\nnb_read_frames=" + std::to_string(written) + "\n");
        EXPECT_EQ(LastLine(cli.Err()), video + ": Cancelled by " + c.name + " with " + std::to_string(written) + " frames written");
        EXPECT_EQ(DecodeFrames(video).size(), std::size_t(written) * side * side * 3);
        const ProcessResult durations = RunProgram("/usr/bin/ffprobe", {"-v", "warning", "-show_entries", "stream=codec_name,duration",
                                                                        "-of", "csv=p=0", video});
        std::istringstream streams(durations.out);
        std::string videoStream, audioStream;
        std::getline(streams, videoStream);
        std::getline(streams, audioStream);
        EXPECT_EQ(videoStream.substr(0, 5), "h264,");
        ASSERT_EQ(audioStream.substr(0, 4), "aac,");
        // 8 frames a second, the default.
        EXPECT_NEAR(std::atof(audioStream.substr(4).c_str()), std::atof(videoStream.substr(5).c_str()), 1.0 / 8);
        const Bytes bytes = ReadBytes(video);
        const std::string text(bytes.begin(), bytes.end());
        ASSERT_NE(text.find("moov"), std::string::npos);
        EXPECT_LT(text.find("moov"), text.find("mdat"));
        EXPECT_EQ(std::filesystem::directory_iterator(out.Path())->path(), video);
    }
}

// Without --codec a video takes its container's own codec; codecs says where each codec goes.
TEST(Containers, DefaultCodecsAndTheCodecList)
{
    Pictures p;
    const std::string picture = p.Add(Photo(0));
    for (const auto& [extension, stream] : {std::pair{".avi", "rawvideo"}, std::pair{".mp4", "h264"}, std::pair{".Mov", "h264"},
                                            std::pair{".mkv", "h264"}, std::pair{".webm", "vp9"}}) {
        const std::string video = p.dir / (std::string("default") + extension);
        ProcessResult run = Cli({"make", "-o", video, picture});
        ASSERT_EQ(run.exitCode, 0) << extension << "\n" << run.err;
        EXPECT_EQ(ProbeStream(video, "codec_name"), "codec_name=" + std::string(stream) + "\n") << extension;
    }
    ProcessResult codecs = Cli({"codecs"});
    ASSERT_EQ(codecs.exitCode, 0);
    for (const auto& [id, containers] : {std::pair{"uncompressed", "AVI, MKV"}, std::pair{"rle", "AVI"},
                                         std::pair{"h264", "AVI, MP4, MOV, MKV"}, std::pair{"h265", "MP4, MOV, MKV"},
                                         std::pair{"av1", "MP4, MKV, WebM"}, std::pair{"vp9", "MKV, WebM"}}) {
        if (!FindCodecById(id))
            continue;
        std::istringstream lines(codecs.out);
        std::string line;
        while (std::getline(lines, line) && line.rfind(std::string(id) + " ", 0) != 0) {
        }
        EXPECT_NE(line.find(std::string("; into ") + containers), std::string::npos) << line;
    }
}

} // namespace
