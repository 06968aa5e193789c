#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(CliDecode, WritesTheEncodersPixelsAsPpm)
{
    TempDir dir;
    for (const char* name : {"bmp/magick_v5_rle8.bmp", "bmp/pillow_1bit.bmp", "bmp/magick_core_24bit.bmp"}) {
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
    ProcessResult unwritable = RunProgram(FRAMOTIX_CLI, {"decode", Fixture("bmp/pillow_24bit.bmp"), dir / "no/such/out.ppm"});
    EXPECT_EQ(unwritable.exitCode, 1);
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
        EXPECT_FALSE((code == 0 ? run.out : run.err).empty());
    }
}

} // namespace
