#include "EngineTestSupport.h"
#include "FolderState.h"
#include "TempHome.h"
#include "project/ProjectFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

ProcessResult Cli(const std::vector<std::string>& args, const std::vector<std::string>& environment = {})
{
    return RunProgram(FRAMOTIX_CLI, args, environment);
}

// Solid pictures of distinct colours, so the frame order shows in the decoded video.
struct Pictures {
    std::string Add(const std::string& name, int width, int height, int shade)
    {
        const std::string path = dir / name;
        WriteBmpFile(path, SolidBitmap(width, height, std::uint8_t(shade), std::uint8_t(255 - shade), 7));
        return path;
    }
    TempDir dir;
};

// Writes a project file holding the header and one record per picture.
void WriteProject(const std::string& project, const ProjectHeader& header, const std::vector<std::string>& pictures)
{
    WriteProjectHeader(project, header);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        FrameRecord record = NewFrameRecord();
        SetTextField(record.PictureFileName, pictures[i]);
        WriteFrameRecord(project, std::int32_t(i), record);
    }
}

// The working copies left in the temporary folder (the test's own folders sit there too).
std::vector<std::string> TemporaryFiles(const TempHome& home)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(home.Temp()))
        if (!entry.is_directory())
            files.push_back(entry.path().filename());
    return files;
}

// The red value of the first pixel of each frame.
std::vector<int> FrameShades(const std::string& video, int width, int height)
{
    const Bytes frames = DecodeFrames(video);
    std::vector<int> shades;
    for (std::size_t at = 0; at + 3 <= frames.size(); at += std::size_t(width) * std::size_t(height) * 3)
        shades.push_back(frames[at]);
    return shades;
}

TEST(CliMake, HelpOnEveryCommand)
{
    for (std::string command : {"make", "codecs"}) {
        ProcessResult run = Cli({command, "--help"});
        EXPECT_EQ(run.exitCode, 0) << command;
        EXPECT_NE(run.out.find("Usage: framotix-cli " + command), std::string::npos) << run.out;
    }
}

TEST(CliMake, CodecsListsIdsAndDepths)
{
    ProcessResult run = Cli({"codecs"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("uncompressed"), std::string::npos);
    EXPECT_NE(run.out.find("1,4,8,24"), std::string::npos);
    EXPECT_NE(run.out.find("mjpeg"), std::string::npos);
}

TEST(CliMake, DefaultsAreFirstPictureSize24Bits8FpsUncompressed)
{
    Pictures p;
    const std::string a = p.Add("a.bmp", 30, 20, 10), b = p.Add("b.bmp", 60, 10, 200);
    const std::string video = p.dir / "out.avi";
    ProcessResult run = Cli({"make", "-o", video, a, b});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");  // no terminal, no progress bar
    EXPECT_NE(run.out.find(video), std::string::npos);
    EXPECT_EQ(ProbeStream(video, "codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames", true),
              "codec_name=rawvideo\nwidth=30\nheight=20\npix_fmt=bgr24\nr_frame_rate=8/1\nnb_read_frames=2\n");
    EXPECT_EQ(FrameShades(video, 30, 20), (std::vector<int>{10, 200}));  // the second one stretched over the frame
}

TEST(CliMake, OptionsSetSizeDepthRateCodecAndStretch)
{
    Pictures p;
    const std::string a = p.Add("a.bmp", 16, 16, 255);
    const std::string video = p.dir / "out.avi";
    ProcessResult run = Cli({"make", "-o", video, "--size", "40x30", "--depth", "8", "--fps", "25", "--codec", "rle", "--no-stretch", a});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ProbeStream(video, "codec_name,width,height,r_frame_rate"), "codec_name=msrle\nwidth=40\nheight=30\nr_frame_rate=25/1\n");
    const Bytes frame = DecodeFrames(video);
    ASSERT_EQ(frame.size(), 40u * 30 * 3);
    EXPECT_EQ(Bytes(frame.end() - 3, frame.end()), Rgb(0, 0, 0));  // not stretched: black beyond the picture

    run = Cli({"make", "-o", video, "--codec", "mjpeg", "--quality", "90", a});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ProbeStream(video, "codec_name"), "codec_name=mjpeg\n");
}

// The packets ffprobe reads as key frames, by position.
std::vector<int> KeyFramePositions(const std::string& video)
{
    ProcessResult run = RunProgram("/usr/bin/ffprobe", {"-v", "warning", "-select_streams", "v:0", "-show_entries", "packet=flags",
                                                        "-of", "csv=p=0", video});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<int> positions;
    std::istringstream lines(run.out);
    int at = 0;
    for (std::string flags; std::getline(lines, flags); ++at)
        if (flags.find('K') != std::string::npos)
            positions.push_back(at);
    return positions;
}

// The bytes of the video's frames.
std::int64_t StreamBytes(const std::string& video)
{
    ProcessResult run = RunProgram("/usr/bin/ffprobe", {"-v", "warning", "-select_streams", "v:0", "-show_entries", "packet=size",
                                                        "-of", "csv=p=0", video});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::int64_t bytes = 0;
    std::istringstream lines(run.out);
    for (std::string size; std::getline(lines, size);)
        bytes += std::stoll(size);
    return bytes;
}

TEST(CliMake, KeyFrameSpacingAndDataRateTakeEffectWhereTheCodecHonoursThem)
{
    Pictures p;
    constexpr int frames = 50, fps = 25;
    // A different picture every frame, so that every frame costs bytes; the same picture
    // throughout for key frames, so that no codec sees a scene change that would call for one.
    std::vector<std::string> moving, still;
    for (int i = 0; i < frames; ++i) {
        moving.push_back(p.dir / ("m" + std::to_string(i) + ".bmp"));
        WriteBmpFile(moving.back(), PatternBitmap(160, 120, i));
        still.push_back(moving.front());
    }
    const std::string video = p.dir / "out.avi";
    auto make = [&](const std::string& codec, const std::string& option, int value, const std::vector<std::string>& pictures) {
        std::vector<std::string> args{"make", "-o", video, "--fps", std::to_string(fps), "--codec", codec, option, std::to_string(value)};
        args.insert(args.end(), pictures.begin(), pictures.end());
        ProcessResult run = Cli(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
    };
    // Every codec's own spacing differs from 7.
    for (const std::string codec : {"mpeg4", "h264", "ffv1"}) {
        SCOPED_TRACE(codec);
        make(codec, "--keyframe", 7, still);
        EXPECT_EQ(KeyFramePositions(video), (std::vector<int>{0, 7, 14, 21, 28, 35, 42, 49}));
    }
    // Each near its target (short runs leave the rate control some way off), a target three
    // times higher for clearly more bytes.
    for (const std::string codec : {"mpeg4", "h264", "mjpeg"}) {
        SCOPED_TRACE(codec);
        std::vector<double> rates;
        for (int target : {50, 150}) {
            make(codec, "--data-rate", target, moving);
            rates.push_back(double(StreamBytes(video)) / 1024 / (double(frames) / fps));
            EXPECT_GT(rates.back(), target * 0.5);
            EXPECT_LT(rates.back(), target * 2.0);
        }
        EXPECT_GT(rates[1], 1.3 * rates[0]);
    }
}

TEST(CliMake, KeyFrameSpacingAndDataRateAreRefusedForCodecsThatIgnoreThem)
{
    Pictures p;
    const std::string a = p.Add("a.bmp", 16, 16, 40);
    const std::string video = p.dir / "out.avi";
    const std::vector<std::vector<std::string>> cases = {
        {"--keyframe", "5"},
        {"--codec", "uncompressed", "--data-rate", "100"},
        {"--codec", "rle", "--depth", "8", "--keyframe", "5"},
        {"--codec", "mjpeg", "--keyframe", "5"},
        {"--codec", "huffyuv", "--data-rate", "100"},
        {"--codec", "ffv1", "--data-rate", "100"},
    };
    for (const auto& options : cases) {
        SCOPED_TRACE(options[options.size() - 2]);
        std::vector<std::string> args{"make", "-o", video};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(a);
        ProcessResult run = Cli(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(LastLine(run.err).find(options[options.size() - 2] + " is only for the codecs"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(video));
    }
    ProcessResult run = Cli({"codecs"});
    EXPECT_NE(run.out.find("honours key frames\n"), std::string::npos) << run.out;  // FFV1
    EXPECT_NE(run.out.find("honours quality, data rate\n"), std::string::npos) << run.out;  // Motion JPEG
}

TEST(CliMake, SortByNumberOrName)
{
    Pictures p;
    const std::vector<std::string> pictures = {p.Add("10shot.bmp", 8, 8, 30), p.Add("2shot9.bmp", 8, 8, 60), p.Add("a1.bmp", 8, 8, 90)};
    const std::string video = p.dir / "out.avi";
    struct Case {
        std::string mode;
        std::vector<int> shades;
    };
    const Case cases[] = {{"start", {60, 30, 90}}, {"end", {90, 60, 30}}, {"name", {30, 60, 90}}};
    for (const Case& c : cases) {
        std::vector<std::string> args{"make", "-o", video, "--sort", c.mode};
        args.insert(args.end(), pictures.begin(), pictures.end());
        ProcessResult run = Cli(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(FrameShades(video, 8, 8), c.shades) << c.mode;
    }
}

TEST(CliMake, BadPictureStopsUnlessSkipped)
{
    Pictures p;
    const std::string a = p.Add("a.bmp", 8, 8, 30), c = p.Add("c.bmp", 8, 8, 90);
    const std::string bad = p.dir / "bad.bmp";
    WriteBytes(bad, Bytes{'n', 'o', 'p', 'e'});
    const std::string video = p.dir / "out.avi";

    ProcessResult run = Cli({"make", "-o", video, a, bad, c});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(LastLine(run.err), "Unknown file format " + bad);
    EXPECT_EQ(ProbeStream(video, "nb_read_frames", true), "nb_read_frames=1\n");

    run = Cli({"make", "-o", video, "--skip-bad", a, bad, c});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("Unknown file format " + bad), std::string::npos);
    EXPECT_EQ(PacketTimes(video), "0 2");

    run = Cli({"make", "-o", video, bad, a});  // the size comes from the first picture
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(LastLine(run.err), "Unknown file format " + bad);
}

TEST(CliMake, FirstPictureWithoutPixelsIsRefusedWithItsReason)
{
    Pictures p;
    const std::string a = p.Add("a.bmp", 8, 8, 30);
    for (const auto& [width, height] : {std::pair{0, 8}, std::pair{8, 0}}) {
        const std::string empty = p.Add("empty.bmp", width, height, 60);
        const std::string video = p.dir / "out.avi";
        ProcessResult run = Cli({"make", "-o", video, empty, a});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(LastLine(run.err), "The picture " + empty + " has no pixels to take the video size from");

        // With --skip-bad the size comes from the next picture, and the empty one is a black frame.
        run = Cli({"make", "-o", video, "--skip-bad", empty, a});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(FrameShades(video, 8, 8), (std::vector<int>{0, 30}));
    }
}

TEST(CliMake, UsageErrors)
{
    Pictures p;
    const std::string a = p.Add("a.bmp", 8, 8, 30);
    const std::vector<std::vector<std::string>> cases = {
        {"make"},
        {"make", a},
        {"make", "-o", p.dir / "x.avi", "--depth", "7", a},
        {"make", "-o", p.dir / "x.avi", "--size", "0x5", a},
        {"make", "-o", p.dir / "x.avi", "--codec", "nosuch", a},
        {"make", "-o", p.dir / "x.avi", "--quality", "101", a},
        {"make", "-o", p.dir / "x.avi", "--keyframe", "-1", a},
        {"make", "-o", p.dir / "x.avi", "--data-rate", "lots", a},
        {"make", "-o", p.dir / "x.avi", "--sort", "size", a},
        {"make", "-o", p.dir / "x.avi", "--frobnicate", a},
        {"make", "-o"},
        {"codecs", "extra"},
    };
    for (const auto& args : cases) {
        ProcessResult run = Cli(args);
        EXPECT_EQ(run.exitCode, 2) << args.back();
        EXPECT_FALSE(LastLine(run.err).empty());
    }
}

// --fit scales a picture of another size keeping its aspect, centred on black; --hold shows every
// picture for its frames, given on the command line or in a project, whose own file stays as it
// was; the repeats are drop frames.
TEST(CliMake, FitAndHoldPlaceAndHoldEveryPicture)
{
    Pictures p;
    const std::string wide = p.Add("wide.bmp", 40, 10, 200), same = p.Add("same.bmp", 20, 20, 60);
    const std::string video = p.dir / "out.avi";
    ProcessResult run = Cli({"make", "-o", video, "--size", "20x20", "--fit", "--hold", "3", wide, same});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(LastLine(run.out), video + ": 6 frames, 20 x 20, 24 bits, 8 fps");
    EXPECT_EQ(ProbeStream(video, "nb_frames,duration_ts"), "duration_ts=6\nnb_frames=6\n");
    EXPECT_EQ(PacketTimes(video), "0 3 5");
    // The frames decoded: the wide picture, the square one, and the video's last frame coded.
    ProcessResult decoded = RunProgram("/usr/bin/ffmpeg", {"-v", "error", "-nostdin", "-i", video, "-fps_mode", "passthrough",
                                                           "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    const Bytes frames(decoded.out.begin(), decoded.out.end());
    ASSERT_EQ(frames.size(), 3u * 20 * 20 * 3);
    auto pixel = [&](int frame, int x, int y) {
        const std::size_t at = (std::size_t(frame) * 400 + std::size_t(y) * 20 + std::size_t(x)) * 3;
        return Bytes(frames.begin() + std::ptrdiff_t(at), frames.begin() + std::ptrdiff_t(at + 3));
    };
    // The wide picture fills rows 7 to 11, black above and below; the square one fills the frame.
    for (int y : {0, 6, 12, 19})
        EXPECT_EQ(pixel(0, 10, y), Rgb(0, 0, 0)) << y;
    for (int y : {7, 9, 11})
        EXPECT_EQ(pixel(0, 10, y), Rgb(200, 55, 7)) << y;
    EXPECT_EQ(pixel(1, 0, 0), Rgb(60, 195, 7));
    EXPECT_EQ(pixel(2, 19, 19), Rgb(60, 195, 7));

    const std::string project = p.dir / "trip.AVIprj";
    WriteProject(project, NewProjectHeader(), {same, wide});
    const Bytes before = ReadBytes(project);
    run = Cli({"make", project, "--hold", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ProbeStream(p.dir / "trip.avi", "duration_ts"), "duration_ts=4\n");
    EXPECT_EQ(ReadBytes(project), before);
}

// A hold out of range, or not a number, and --fit with --no-stretch are usage errors that name
// the option and what it takes; nothing is written.
TEST(CliMake, FitAndHoldRefusals)
{
    Pictures p;
    const std::string a = p.Add("a.bmp", 8, 8, 30);
    const std::string video = p.dir / "x.avi";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--hold", "0"}, "--hold takes a whole number from 1 to 100000, not '0'"},
        {{"--hold", "-3"}, "--hold takes a whole number from 1 to 100000, not '-3'"},
        {{"--hold", "100001"}, "--hold takes a whole number from 1 to 100000, not '100001'"},
        {{"--hold", "99999999999999999999"}, "--hold takes a whole number from 1 to 100000, not '99999999999999999999'"},
        {{"--hold", "five"}, "--hold takes a whole number from 1 to 100000, not 'five'"},
        {{"--hold", "2x"}, "--hold takes a whole number from 1 to 100000, not '2x'"},
        {{"--hold"}, "--hold needs a value"},
        {{"--fit", "--no-stretch"}, "--fit stretches pictures keeping their aspect and --no-stretch does not stretch them: give one of the two"},
    };
    for (const auto& [options, message] : cases) {
        std::vector<std::string> args{"make", "-o", video};
        args.insert(args.end(), options.begin(), options.end());
        if (options.back() != "--hold")
            args.push_back(a);
        ProcessResult run = Cli(args);
        EXPECT_EQ(run.exitCode, 2) << options.back();
        EXPECT_EQ(LastLine(run.err), message);
        EXPECT_FALSE(fs::exists(video));
    }
}

// A project whose frames hold values this version did not write in their placement or hold
// bytes is made as if they were 0, with one warning line.
TEST(CliMake, UnknownFrameValuesAreReadAsZeroWithOneWarning)
{
    Pictures p;
    const std::string a = p.Add("a.bmp", 8, 8, 30);
    const std::string project = p.dir / "odd.AVIprj";
    WriteProject(project, NewProjectHeader(), {a, a, a});
    for (std::int32_t i : {0, 2}) {
        FrameRecord record;
        ASSERT_TRUE(ReadFrameRecord(project, i, record));
        SetFitByte(record, 0x5A);
        SetStoredHold(record, 0x5A5A5A5A);
        ASSERT_TRUE(WriteFrameRecord(project, i, record));
    }
    ProcessResult run = Cli({"make", project});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "Warning: 2 frames of this project (the first is frame 1) hold placement or hold values this version did "
                       "not write; they are read as 0: shown for one frame, and stretched or not as the stretch flag says.\n");
    EXPECT_EQ(ProbeStream(p.dir / "odd.avi", "duration_ts"), "duration_ts=3\n");
}

TEST(CliMake, EngineFailuresAreWordedOnTheLastLine)
{
    Pictures p;
    const std::string a = p.Add("a.bmp", 9, 7, 30);
    ProcessResult run = Cli({"make", "-o", p.dir / "missing/out.avi", a});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(LastLine(run.err), "Can't open AVI file. It's probably in use. " + p.dir / "missing/out.avi" + ": the folder does not exist");

    run = Cli({"make", "-o", p.dir / "odd.avi", "--codec", "h264", a});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(LastLine(run.err).find("h264"), std::string::npos) << run.err;
}

// --preset sets the speed of a codec that has presets (x264's ultrafast codes no B-frames) and is
// refused, naming the presets, for a name the codec does not have or a codec without presets.
TEST(CliMake, PresetSetsTheCodecsSpeed)
{
    if (Cli({"codecs"}).out.find("h264") == std::string::npos)
        GTEST_SKIP() << "h264 is not in the installed FFmpeg";
    Pictures p;
    std::vector<std::string> args{"make", "-o", p.dir / "fast.avi", "--codec", "h264", "--preset", "ultrafast"};
    for (int i = 0; i < 12; ++i)
        args.push_back(p.Add("p" + std::to_string(10 + i) + ".bmp", 32, 24, 20 * i));
    ProcessResult run = Cli(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string types = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "frame=pict_type", "-of", "csv=p=0",
                                                              p.dir / "fast.avi"}).out;
    EXPECT_EQ(std::count(types.begin(), types.end(), 'I') + std::count(types.begin(), types.end(), 'P'), 12) << types;

    run = Cli({"make", "-o", p.dir / "bad.avi", "--codec", "h264", "--preset", "warp", args.back()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(LastLine(run.err), "Codec h264 has no speed preset 'warp' (it has ultrafast superfast veryfast faster fast "
                                 "medium slow slower veryslow)");
    run = Cli({"make", "-o", p.dir / "bad.avi", "--codec", "mjpeg", "--preset", "fast", args.back()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(LastLine(run.err), "Codec mjpeg has no speed preset 'fast' (it has none)");
}

// A file size limit plays a full disk: the run fails with the engine's wording, the frames
// written so far go with the unfinished file, and an older video stays as it was.
TEST(CliMake, FullDiskLeavesNoBrokenFileAndTheOlderVideo)
{
    Pictures p;
    std::vector<std::string> args{"-c", "ulimit -f 2000; trap '' XFSZ; exec \"$0\" \"$@\"", FRAMOTIX_CLI, "make", "-o", p.dir / "out.avi"};
    for (int i = 0; i < 10; ++i)
        args.push_back(p.Add("p" + std::to_string(i) + ".bmp", 320, 240, i * 20));
    for (bool older : {false, true}) {
        if (older)
            WriteBytes(p.dir / "out.avi", {'o', 'l', 'd'});
        const auto before = FolderState(p.dir.Path());
        ProcessResult run = RunProgram("/bin/sh", args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(LastLine(run.err), p.dir / "out.avi" + ": Can't write to drive. Please check free space. and try it again.");
        EXPECT_EQ(FolderState(p.dir.Path()), before) << (older ? "an older video" : "no video before");
    }
}

TEST(CliMake, ProjectSettingsAreUsedAndTheProjectIsLeftAlone)
{
    Pictures p;
    const std::string a = p.Add("a.bmp", 20, 10, 30), b = p.Add("b.bmp", 20, 10, 90);
    const std::string project = p.dir / "trip.AVIprj";
    ProjectHeader header = NewProjectHeader();
    header.Width = 24;
    header.Height = 12;
    header.ColorDepth = 1;
    header.FramesPerSecond = 12;
    WriteProjectHeader(project, header);
    for (int i = 0; i < 2; ++i) {
        FrameRecord record = NewFrameRecord();
        SetTextField(record.PictureFileName, i == 0 ? a : b);
        WriteFrameRecord(project, i, record);
    }
    const Bytes before = ReadBytes(project);

    ProcessResult run = Cli({"make", project});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ProbeStream(p.dir / "trip.avi", "width,height,r_frame_rate,nb_read_frames", true),
              "width=24\nheight=12\nr_frame_rate=12/1\nnb_read_frames=2\n");

    run = Cli({"make", project, "-o", p.dir / "other.avi", "--depth", "24", "--fps", "5"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ProbeStream(p.dir / "other.avi", "pix_fmt,r_frame_rate"), "pix_fmt=bgr24\nr_frame_rate=5/1\n");
    EXPECT_EQ(ReadBytes(project), before);

    run = Cli({"make", project, "--sort", "name"});
    EXPECT_EQ(run.exitCode, 2);
}

// A relative name that a project holds is the project's neighbour; one typed after -o is the
// current folder's, as the pictures' names are.
TEST(CliMake, RelativeNamesOfTheProjectAndOfTheCommandLine)
{
    Pictures p;
    fs::create_directory(p.dir / "films");
    fs::create_directory(p.dir / "elsewhere");
    const std::string project = p.dir / "films/trip.AVIprj";
    ProjectHeader header = NewProjectHeader();
    SetTextField(header.AviFileName, "rel.avi");
    WriteProject(project, header, {p.Add("films/a.bmp", 8, 8, 30)});
    auto makeInElsewhere = [&](std::vector<std::string> args) {
        std::vector<std::string> shellArgs{"-c", "cd \"$0\" && exec \"$@\"", p.dir / "elsewhere", FRAMOTIX_CLI, "make", project};
        shellArgs.insert(shellArgs.end(), args.begin(), args.end());
        ProcessResult run = RunProgram("/bin/sh", shellArgs);
        EXPECT_EQ(run.exitCode, 0) << run.err;
    };
    makeInElsewhere({});
    EXPECT_EQ(ProbeStream(p.dir / "films/rel.avi", "nb_read_frames", true), "nb_read_frames=1\n");
    EXPECT_FALSE(fs::exists(p.dir / "elsewhere/rel.avi"));
    makeInElsewhere({"-o", "typed.avi"});
    EXPECT_EQ(ProbeStream(p.dir / "elsewhere/typed.avi", "nb_read_frames", true), "nb_read_frames=1\n");
    EXPECT_FALSE(fs::exists(p.dir / "films/typed.avi"));
}

// A project may hold a rate that no video can have; it is refused before anything is written.
TEST(CliMake, ProjectFrameRateAbove1000IsRefused)
{
    Pictures p;
    const std::string project = p.dir / "fast.AVIprj";
    ProjectHeader header = NewProjectHeader();
    header.FramesPerSecond = 5000;
    WriteProject(project, header, {p.Add("a.bmp", 8, 8, 30)});
    const auto before = FolderState(p.dir.Path());
    ProcessResult run = Cli({"make", project});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(LastLine(run.err), "A video takes 1 to 1000 frames per second, not 5000.");
    EXPECT_EQ(FolderState(p.dir.Path()), before);
}

// --fps takes what the window's box takes; the video keeps the rate exactly, and a rate no video
// has is a usage error that names the option and the range, with nothing written.
TEST(CliMake, FrameRatesAsWholeNumbersDecimalsAndFractions)
{
    Pictures p;
    const std::string a = p.Add("a.bmp", 8, 8, 30);
    const std::string video = p.dir / "out.avi";
    const struct {
        const char* rate;
        const char* probed;
        const char* said;
    } taken[] = {
        {"29.97", "30000/1001", "29.97"}, {"23.976", "24000/1001", "23.976"}, {"59.94", "60000/1001", "59.94"},
        {"12.5", "25/2", "12.5"},         {"30000/1001", "30000/1001", "29.97"}, {"2997/100", "2997/100", "2997/100"},
        {"25", "25/1", "25"},             {"1000", "1000/1", "1000"},
    };
    for (auto [rate, probed, said] : taken) {
        ProcessResult run = Cli({"make", "-o", video, "--fps", rate, a, a, a});
        ASSERT_EQ(run.exitCode, 0) << rate << ": " << run.err;
        EXPECT_EQ(ProbeStream(video, "r_frame_rate,avg_frame_rate"),
                  std::string("r_frame_rate=") + probed + "\navg_frame_rate=" + probed + "\n");
        EXPECT_NE(run.out.find(std::string(", 8 x 8, 24 bits, ") + said + " fps"), std::string::npos) << run.out;
    }
    fs::remove(video);
    for (const char* rate : {"0", "0/0", "30/0", "-25", "0.5", "1001", "twelve", "", "4294967296/4294969"}) {
        ProcessResult run = Cli({"make", "-o", video, "--fps", rate, a});
        EXPECT_EQ(run.exitCode, 2) << rate;
        EXPECT_EQ(LastLine(run.err).rfind(std::string("--fps takes a rate from 1 to 1000 frames per second (such as 25, 29.97, "
                                                      "12.5 or 30000/1001), not '") + rate + "'", 0), 0u)
            << LastLine(run.err);
        EXPECT_FALSE(fs::exists(video)) << rate;
    }
}

// A video that may not fit its disk is refused before anything is written, its estimate said,
// unless --force. The disk's room is FRAMOTIX_FREE_SPACE's, as a full disk would have it.
TEST(CliMake, VideoThatMayNotFitIsRefusedUnlessForced)
{
    Pictures p;
    const std::string a = p.Add("a.bmp", 64, 48, 30);
    const std::string video = p.dir / "out.avi";
    WriteBytes(video, Bytes{'o', 'l', 'd'});
    const auto before = FolderState(p.dir.Path());
    // 3 frames of 9 216 bytes with the headers and indexes: 32 404 bytes.
    ProcessResult run = Cli({"make", "-o", video, a, a, a}, {"FRAMOTIX_FREE_SPACE=32403"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "About 32.4 KB for 3 frames; more than the 32.4 KB free there\n" + video
                           + ": the video may not fit the free space; --force makes it anyway\n");
    EXPECT_EQ(FolderState(p.dir.Path()), before);

    run = Cli({"make", "-o", video, a, a, a}, {"FRAMOTIX_FREE_SPACE=32404"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(fs::file_size(video), 32404u);

    // Run-length frames at most as large as their bound; the codec of a project's choice counts.
    run = Cli({"make", "-o", video, "--depth", "8", "--codec", "rle", a, a, a}, {"FRAMOTIX_FREE_SPACE=1000"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("Up to ", 0), 0u) << run.err;
    run = Cli({"make", "-o", video, "--codec", "mjpeg", a, a, a}, {"FRAMOTIX_FREE_SPACE=1000"});
    EXPECT_EQ(run.exitCode, 0) << run.err;  // its size is the codec's; the disk's end is its own failure

    run = Cli({"make", "-o", video, "--force", a, a, a}, {"FRAMOTIX_FREE_SPACE=1000"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "About 32.4 KB for 3 frames; more than the 1.0 KB free there\n");
    EXPECT_EQ(ProbeStream(video, "nb_read_frames", true), "nb_read_frames=3\n");

    // A soundtrack's PCM needs its room too: the file's size is what the estimate counted.
    const std::string sound = p.dir / "sound.wav";
    ASSERT_EQ(RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                             "sine=sample_rate=8000:duration=5", sound})
                  .exitCode,
              0);
    run = Cli({"make", "-o", video, "--fps", "2", "--audio", sound, a, a, a}, {"FRAMOTIX_FREE_SPACE=32404"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("About 60.8 KB for 3 frames; more than the 32.4 KB free there\n", 0), 0u) << run.err;
    run = Cli({"make", "-o", video, "--fps", "2", "--audio", sound, "--force", a, a, a}, {"FRAMOTIX_FREE_SPACE=32404"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NEAR(double(fs::file_size(video)), 60800, 50);  // 1.5 s of 16 000 bytes a second beside the frames
}

// A project whose header holds a denominator no rate is made of is read at its whole rate, and
// said so once; a denominator written with a fraction is the video's rate.
TEST(CliMake, ProjectRatesAndForeignDenominators)
{
    Pictures p;
    const std::string a = p.Add("a.bmp", 8, 8, 30);
    const std::string project = p.dir / "film.AVIprj";
    const std::string video = p.dir / "film.avi";
    ProjectHeader header = NewProjectHeader();
    SetHeaderFrameRate(header, {30000, 1001});
    WriteProject(project, header, {a, a});
    ProcessResult run = Cli({"make", project});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ProbeStream(video, "r_frame_rate"), "r_frame_rate=30000/1001\n");

    header.FramesPerSecond = 12;  // an older program's edit beside the denominator
    WriteProject(project, header, {a, a});
    run = Cli({"make", project});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "Warning: The frame rate's denominator in the project's header (1001) makes no rate of 1 to 1000 "
                       "frames per second; this program did not write it. The rate is read as 12 frames per second.\n");
    EXPECT_EQ(ProbeStream(video, "r_frame_rate"), "r_frame_rate=12/1\n");
}

TEST(CliMake, UnreadableProjectsSayWhy)
{
    Pictures p;
    const std::string missing = p.dir / "missing.AVIprj", stub = p.dir / "stub.AVIprj";
    WriteBytes(stub, Bytes(100, 0));
    const std::pair<std::string, std::string> cases[] = {
        {missing, "Can't read project " + missing + ": No such file or directory"},
        {stub, "Can't read project " + stub + ": the file is too short for a project"},
    };
    for (const auto& [project, message] : cases) {
        ProcessResult run = Cli({"make", project});
        EXPECT_EQ(run.exitCode, 1) << project;
        EXPECT_EQ(LastLine(run.err), message);
    }
}

} // namespace

namespace {

// An output that is one of the run's own inputs, under its name or through a link, is refused
// before anything is written.
TEST(CliMake, OutputThatIsAnInputIsRefusedAndNothingIsTouched)
{
    Pictures p;
    const std::string a = p.Add("a.bmp", 8, 8, 30), victim = p.Add("victim.bmp", 8, 8, 90), c = p.Add("c.bmp", 8, 8, 150);
    const std::string hardLink = p.dir / "hard.avi", symbolicLink = p.dir / "soft.avi";
    fs::create_hard_link(victim, hardLink);
    fs::create_symlink(victim, symbolicLink);
    const std::string project = p.dir / "mine.AVIprj", aimedAtPicture = p.dir / "aimed.AVIprj";
    WriteProject(project, NewProjectHeader(), {a, victim});
    ProjectHeader header = NewProjectHeader();
    SetTextField(header.AviFileName, victim);  // a project whose stored video name is one of its pictures
    WriteProject(aimedAtPicture, header, {a, victim});

    const std::string video = "Can't write the video to ";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"make", "-o", victim, a, victim, c}, video + victim + ": that file is the picture " + victim},
        {{"make", "-o", hardLink, a, victim}, video + hardLink + ": that file is the picture " + victim},
        {{"make", "-o", symbolicLink, a, victim}, video + symbolicLink + ": that file is the picture " + victim},
        {{"make", project, "-o", project}, video + project + ": that file is the project " + project},
        {{"make", project, "-o", victim}, video + victim + ": that file is the picture " + victim},
        {{"make", aimedAtPicture}, video + victim + ": that file is the picture " + victim},
        {{"decode", victim, hardLink}, "Can't write file " + hardLink + ": that file is the picture " + victim},
    };
    const auto before = FolderState(p.dir.Path());
    for (const Case& c : cases) {
        ProcessResult run = Cli(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.message;
        EXPECT_EQ(LastLine(run.err), c.message);
        EXPECT_EQ(FolderState(p.dir.Path()), before) << c.message;
    }
}

// Runs framotix-cli with a file size limit and a time limit, so that a run that reads a device
// without end or waits for a FIFO forever fails instead of filling the disk or hanging the test.
ProcessResult LimitedCli(const std::vector<std::string>& args)
{
    std::vector<std::string> shellArgs{"-c", "ulimit -f 20000; exec timeout -k 1 20 \"$0\" \"$@\"", FRAMOTIX_CLI};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    return RunProgram("/bin/sh", shellArgs);
}

// A FIFO or a device in place of a picture or a project is refused at once with the reader's or
// the project's own message.
TEST(CliMake, FifosAndDevicesAreRefusedAtOnce)
{
    TempHome home;
    Pictures p;
    const std::string a = p.Add("a.bmp", 8, 8, 30), video = p.dir / "out.avi";
    const std::string fifo = p.dir / "fifo.bmp", fifoProject = p.dir / "fifo.AVIprj", zeroProject = p.dir / "zero.AVIprj";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(fifoProject.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", zeroProject);
    const std::string unreadableProject = ": it is not a file that can be read";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"make", "-o", video, fifo, a}, "Can't open file " + fifo},
        {{"make", "-o", video, a, fifo}, "Can't open file " + fifo},
        {{"make", "-o", video, a, "/dev/zero"}, "Can't open file /dev/zero"},
        {{"make", fifoProject}, "Can't read project " + fifoProject + unreadableProject},
        {{"make", zeroProject, "-o", video}, "Can't read project " + zeroProject + unreadableProject},
        {{"decode", fifo, p.dir / "out.ppm"}, "Can't open file " + fifo},
        {{"make", "-o", fifo, a}, "Can't open AVI file. It's probably in use. " + fifo + ": it is not a regular file"},
        {{"make", "-o", "/dev/null", a}, "Can't open AVI file. It's probably in use. /dev/null: it is not a regular file"},
        {{"make", "-o", p.dir.Path(), a}, "Can't open AVI file. It's probably in use. " + p.dir.Path() + ": it is a folder"},
    };
    for (const Case& c : cases) {
        ProcessResult run = LimitedCli(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.message << "\n" << run.err;
        EXPECT_EQ(LastLine(run.err), c.message);
    }
    EXPECT_EQ(TemporaryFiles(home), std::vector<std::string>{});
}

// framotix-cli started in the background with the environment of this process, so that a test
// can signal it while it works; with SIGINT ignored, as nohup and a shell's background jobs start
// a program (an ignored signal stays ignored through exec).
class BackgroundCli {
public:
    explicit BackgroundCli(const std::vector<std::string>& args, bool sigintIgnored = false)
        : program_(Start(args, sigintIgnored))
    {
    }

    bool Started() const { return program_->Started(); }
    void Signal(int signal) const { program_->Signal(signal); }

    // Waits until a file of folder holds at least size bytes: the video being written, under
    // a temporary name beside its place until the run ends, once size is more than any picture's.
    // False when that takes too long.
    static bool WaitForVideoBytes(const std::string& folder, std::uintmax_t size)
    {
        for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(folder, error))
                if (entry.file_size(error) >= size && !error)
                    return true;
        }
        return false;
    }

    // The wait status once the program has ended; a program still running after the time limit
    // is killed and the test fails.
    int Wait()
    {
        if (const std::optional<int> status = program_->Wait(limit))
            return *status;
        ADD_FAILURE() << "framotix-cli did not end";
        program_->Signal(SIGKILL);
        return program_->Wait(limit).value_or(0);
    }

    std::string Err() const { return program_->Err(); }

private:
    static constexpr std::chrono::seconds limit{60};

    static std::unique_ptr<BackgroundProgram> Start(const std::vector<std::string>& args, bool sigintIgnored)
    {
        struct sigaction ignore {}, previous {};
        ignore.sa_handler = SIG_IGN;
        if (sigintIgnored)
            sigaction(SIGINT, &ignore, &previous);
        auto program = std::make_unique<BackgroundProgram>(FRAMOTIX_CLI, args);
        if (sigintIgnored)
            sigaction(SIGINT, &previous, nullptr);
        return program;
    }

    std::unique_ptr<BackgroundProgram> program_;
};

// Enough frames of a size that takes a moment each, so that a signal lands in the middle of the run.
struct LongRun {
    static constexpr int side = 1000, frames = 100;
    static constexpr std::uintmax_t frameBytes = std::uintmax_t(side) * side * 3;

    LongRun() : picture(p.Add("big.bmp", side, side, 40)), video(p.dir / "out.avi")
    {
        args = {"make", "-o", video};
        args.insert(args.end(), frames, picture);
    }

    TempHome home;
    Pictures p;
    std::string picture, video;
    std::vector<std::string> args;
};

// The first SIGINT or SIGTERM stops the run after the frame at hand: the video is finished with
// its index and frame counts, and the working copy is gone.
TEST(CliMake, StopSignalFinishesTheVideoUpToTheLastWholeFrame)
{
    for (int signal : {SIGINT, SIGTERM}) {
        const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
        LongRun run;
        BackgroundCli cli(run.args);
        ASSERT_TRUE(cli.Started());
        ASSERT_TRUE(BackgroundCli::WaitForVideoBytes(run.p.dir.Path(), 3 * LongRun::frameBytes)) << name;
        cli.Signal(signal);
        const int status = cli.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << name << ": ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1) << name;

        const std::string counts = ProbeStream(run.video, "nb_frames,nb_read_frames", true);
        const int written = std::atoi(counts.substr(counts.rfind('=') + 1).c_str());
        EXPECT_GE(written, 3) << name;
        EXPECT_LT(written, LongRun::frames) << name;
        EXPECT_EQ(counts, "nb_frames=" + std::to_string(written) + "\nnb_read_frames=" + std::to_string(written) + "\n") << name;
        EXPECT_EQ(LastLine(cli.Err()), run.video + ": Cancelled by " + name + " with " + std::to_string(written) + " frames written");
        EXPECT_EQ(TemporaryFiles(run.home), std::vector<std::string>{}) << name;
    }
}

// Started with SIGINT ignored, the run takes no notice of it and writes the whole video.
TEST(CliMake, IgnoredSigintLeavesTheRunGoing)
{
    LongRun run;
    BackgroundCli cli(run.args, true);
    ASSERT_TRUE(cli.Started());
    ASSERT_TRUE(BackgroundCli::WaitForVideoBytes(run.p.dir.Path(), 3 * LongRun::frameBytes));
    cli.Signal(SIGINT);
    cli.Signal(SIGINT);
    const int status = cli.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << cli.Err();
    EXPECT_EQ(ProbeStream(run.video, "nb_read_frames", true), "nb_read_frames=" + std::to_string(LongRun::frames) + "\n");
}

// A second signal ends the program at once, by that signal, and still takes the working copy away.
TEST(CliMake, SecondStopSignalEndsAtOnce)
{
    LongRun run;
    WriteBytes(run.video, {'o', 'l', 'd'});
    const auto before = FolderState(run.p.dir.Path());
    BackgroundCli cli(run.args);
    ASSERT_TRUE(cli.Started());
    ASSERT_TRUE(BackgroundCli::WaitForVideoBytes(run.p.dir.Path(), 3 * LongRun::frameBytes));
    cli.Signal(SIGINT);
    cli.Signal(SIGTERM);
    const int status = cli.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_TRUE(WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGTERM) << WTERMSIG(status);
    EXPECT_EQ(TemporaryFiles(run.home), std::vector<std::string>{});
    // The unfinished video goes too, and an older video stays as it was.
    EXPECT_EQ(FolderState(run.p.dir.Path()), before);
}

// Two runs that write one video at once give one whole video, that of the run that ended last,
// and nothing beside it.
TEST(CliMake, RunsWritingOneVideoAtOnceDoNotMix)
{
    LongRun run;
    const std::string small = run.p.Add("small.bmp", 8, 8, 90);
    BackgroundCli cli(run.args);
    ASSERT_TRUE(cli.Started());
    ASSERT_TRUE(BackgroundCli::WaitForVideoBytes(run.p.dir.Path(), 3 * LongRun::frameBytes));
    ProcessResult shortRun = Cli({"make", "-o", run.video, small, small, small});
    EXPECT_EQ(shortRun.exitCode, 0) << shortRun.err;
    const int status = cli.Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cli.Err();

    EXPECT_EQ(ProbeStream(run.video, "width,height,nb_read_frames", true),
              "width=" + std::to_string(LongRun::side) + "\nheight=" + std::to_string(LongRun::side) + "\nnb_read_frames="
                  + std::to_string(LongRun::frames) + "\n");
    ProcessResult decoded = RunProgram("/usr/bin/ffmpeg", {"-v", "warning", "-nostdin", "-i", run.video, "-f", "null", "-"});
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(FfmpegWarnings(decoded.err), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(run.p.dir.Path()), fs::directory_iterator()), 3);  // the pictures and the video
}

// A video or a picture without write permission is not replaced, though its folder allows it.
TEST(CliMake, ReadOnlyOutputsAreKept)
{
    Pictures p;
    const std::string a = p.Add("a.bmp", 8, 8, 30), video = p.dir / "old.avi", ppm = p.dir / "old.ppm";
    for (const std::string& name : {video, ppm}) {
        WriteBytes(name, {'o', 'l', 'd'});
        ::chmod(name.c_str(), 0444);
    }
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"make", "-o", video, a}, "Can't open AVI file. It's probably in use. " + video + ": Permission denied"},
        {{"decode", a, ppm}, "Can't write file " + ppm + ": Permission denied"},
    };
    const auto before = FolderState(p.dir.Path());
    for (const auto& [args, message] : cases) {
        ProcessResult run = RunHonouringPermissions(FRAMOTIX_CLI, args);
        EXPECT_EQ(run.exitCode, 1) << message;
        EXPECT_EQ(LastLine(run.err), message);
        EXPECT_EQ(FolderState(p.dir.Path()), before) << message;
    }
}

// A run that fails before its first frame leaves an older video as it was, and nothing beside it.
TEST(CliMake, FailureBeforeTheFirstFrameKeepsTheOldVideo)
{
    Pictures p;
    const std::string odd = p.Add("odd.bmp", 9, 7, 30), video = p.dir / "out.avi", missing = p.dir / "missing.bmp";
    WriteBytes(video, {'o', 'l', 'd'});
    const std::vector<std::string> cases[] = {
        {"--codec", "h264", odd},
        {"--codec", "rle", odd},
        {"--size", "9x7", missing, odd},
    };
    const auto before = FolderState(p.dir.Path());
    for (const auto& c : cases) {
        std::vector<std::string> args{"make", "-o", video};
        args.insert(args.end(), c.begin(), c.end());
        ProcessResult run = Cli(args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(FolderState(p.dir.Path()), before) << LastLine(run.err);
    }
}

} // namespace
