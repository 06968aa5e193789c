#include "EngineTestSupport.h"
#include "project/ProjectFile.h"

#include <gtest/gtest.h>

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

TEST(CliMake, EngineFailuresAreWordedOnTheLastLine)
{
    Pictures p;
    const std::string a = p.Add("a.bmp", 9, 7, 30);
    ProcessResult run = Cli({"make", "-o", p.dir / "missing/out.avi", a});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(LastLine(run.err), p.dir / "missing/out.avi" + ": Can't open AVI file. It's probably in use.");

    run = Cli({"make", "-o", p.dir / "odd.avi", "--codec", "h264", a});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(LastLine(run.err).find("h264"), std::string::npos) << run.err;
}

// A file size limit plays a full disk: the run fails with the engine's wording and the file
// written so far still plays.
TEST(CliMake, FullDiskFailsWithAPlayableFile)
{
    Pictures p;
    std::vector<std::string> args{"-c", "ulimit -f 2000; trap '' XFSZ; exec \"$0\" \"$@\"", FRAMOTIX_CLI, "make", "-o", p.dir / "out.avi"};
    for (int i = 0; i < 10; ++i)
        args.push_back(p.Add("p" + std::to_string(i) + ".bmp", 320, 240, i * 20));
    ProcessResult run = RunProgram("/bin/sh", args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(LastLine(run.err), p.dir / "out.avi" + ": Can't write to drive. Please check free space. and try it again.");
    const std::string frames = ProbeStream(p.dir / "out.avi", "nb_read_frames", true);
    EXPECT_TRUE(frames == "nb_read_frames=4\n" || frames == "nb_read_frames=3\n") << frames;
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
