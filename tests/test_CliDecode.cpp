/*
 * Runs the command-line program as a child process and judges it by exit code, output streams and
 * the files it leaves. Decoded pictures are compared byte for byte with a reference stored beside
 * each fixture under the same name plus ".ppm". Exit code 1 stands for a failed decode, 2 for
 * wrong usage.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

TEST(CliDecode, WritesTheEncodersPixelsAsPpm)
{
    TempDir dir;
    for (const char* name : {"bmp/magick_v5_rle8.bmp", "bmp/pillow_1bit.bmp", "bmp/magick_core_24bit.bmp"}) {
        // Each pass reuses out.ppm, so from the second picture on the program must replace an
        // existing file.
        ProcessResult run = RunProgram(FRAMOTIX_CLI, {"decode", Fixture(name), dir / "out.ppm"});
        EXPECT_EQ(run.exitCode, 0) << name << run.err;
        EXPECT_TRUE(ReadBytes(dir / "out.ppm") == ReadBytes(Fixture(name) + ".ppm")) << name;
    }
}

TEST(CliDecode, FailureEndsWithTheReadersMessage)
{
    TempDir dir;
    WriteBytes(dir / "junk.dat", {1, 2, 3});
    const std::pair<std::string, std::string> cases[] = {
        {dir / "missing.bmp", "Can't open file " + (dir / "missing.bmp")},
        {dir / "junk.dat", "Unknown file format " + (dir / "junk.dat")},
    };
    for (const auto& [input, message] : cases) {
        ProcessResult run = RunProgram(FRAMOTIX_CLI, {"decode", input, dir / "out.ppm"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(LastLine(run.err), message);
    }
    // The parent directory doesn't exist; only the exit code is checked, not the message.
    ProcessResult unwritable = RunProgram(FRAMOTIX_CLI, {"decode", Fixture("bmp/pillow_24bit.bmp"), dir / "no/such/out.ppm"});
    EXPECT_EQ(unwritable.exitCode, 1);
}

// The picture goes to the file a symbolic link leads to, and never in place of a FIFO.
TEST(CliDecode, WritesThroughLinksAndOnlyToRegularFiles)
{
    TempDir dir;
    const std::string picture = Fixture("bmp/pillow_1bit.bmp"), fifo = dir / "fifo.ppm", link = dir / "link.ppm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteBytes(dir / "target.ppm", {1});
    // The relative target resolves against the link's own directory, not the working directory.
    fs::create_symlink("target.ppm", link);

    // Nothing reads the FIFO, so a plain blocking open for writing would hang here.
    ProcessResult run = RunProgram(FRAMOTIX_CLI, {"decode", picture, fifo});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(LastLine(run.err), "Can't write file " + fifo + ": it is not a regular file");
    EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);

    run = RunProgram(FRAMOTIX_CLI, {"decode", picture, link});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Renaming a finished file over the link would fail this check.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(ReadBytes(dir / "target.ppm") == ReadBytes(picture + ".ppm"));
}

TEST(CliDecode, UsageAndHelp)
{
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{}, 2}, {{"bogus"}, 2}, {{"decode"}, 2}, {{"decode", "a", "b", "c"}, 2},
        {{"--help"}, 0}, {{"decode", "--help"}, 0},
    };
    for (const auto& [args, code] : cases) {
        ProcessResult run = RunProgram(FRAMOTIX_CLI, args);
        EXPECT_EQ(run.exitCode, code) << testing::PrintToString(args);
        // Help goes to standard output, usage errors to standard error.
        EXPECT_FALSE((code == 0 ? run.out : run.err).empty());
    }
}

} // namespace
