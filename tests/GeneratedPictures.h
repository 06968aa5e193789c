#pragma once
// Pictures that independent encoders make while the tests run: tests/fixtures/<format>/make_cases.py
// writes the cases of a format into a folder and, beside each as <case>.ppm, the pixels that an
// independent decoder makes of it. Included by the tests of the readers that come through the
// formats' own libraries.
#include "ReaderTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

inline const char* const Python = "/usr/bin/python3";

// One case of the format's generator: the path of <name>.<format>, with its pixels beside it,
// made on first use into a folder that lasts as long as the test program (ctest runs each test
// in a program of its own, which then makes only the cases it reads). Empty, with the reason in
// skipReason, when a tool that the generator needs is missing.
inline std::string GeneratedPicture(const std::string& format, const std::vector<std::string>& tools, const std::string& name,
                                    std::string& skipReason)
{
    static TempDir dir;
    for (const std::string& tool : tools)
        if (!std::filesystem::exists(tool)) {
            skipReason = tool + " is not installed";
            return {};
        }
    const std::string path = dir / (name + "." + format);
    if (!std::filesystem::exists(path + ".ppm")) {
        const ProcessResult run = RunProgram(Python, {Fixture(format + "/make_cases.py"), dir.Path(), name});
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }
    return path;
}

// Tests of pictures that Pillow writes on the spot, into the test's own folder.
class PillowPicture : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(Python))
            GTEST_SKIP() << Python << " is not installed";
    }

    // The path of the picture that the script, with Pillow's Image imported, writes to sys.argv[1].
    std::string Written(const std::string& name, const std::string& script)
    {
        const std::string path = dir_ / name;
        const ProcessResult run = RunProgram(Python, {"-c", "import sys\nfrom PIL import Image\n" + script, path});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return path;
    }

    // A row of pixels that show how alpha is composed over black, saved with Pillow's options for
    // the format (", name=value..."); AlphaRoundingOverBlack is what it must give.
    std::string AlphaRoundingPicture(const std::string& name, const std::string& saveOptions)
    {
        return Written(name, "im = Image.new('RGBA', (5, 1))\n"
                             "im.putdata([(200, 100, 50, 128), (1, 3, 255, 128), (255, 255, 255, 0), (90, 91, 92, 255), (255, 0, 128, 1)])\n"
                             "im.save(sys.argv[1]" + saveOptions + ")\n");
    }

    TempDir dir_;
};

// Rounded: 1 at half alpha stays 1 and 3 becomes 2, where a truncating product would give 0 and
// 1; clear is black, opaque stays as it is.
inline const Bytes AlphaRoundingOverBlack = {100, 50, 25, 1, 2, 128, 0, 0, 0, 90, 91, 92, 1, 0, 1};

// The file decodes, through LoadPicture, to exactly the pixels beside it.
inline void ExpectDecodesAsBeside(const std::string& path)
{
    const RgbImage expected = ReadPpm(path + ".ppm");
    const RgbImage decoded = BitmapRgb(*LoadPicture(path));
    EXPECT_EQ(decoded.width, expected.width);
    EXPECT_EQ(decoded.height, expected.height);
    EXPECT_TRUE(decoded.pixels == expected.pixels);
}

// Copies of the file cut at half its bytes and at 20 bytes are refused with the message, followed
// by the copy's name, and never give a picture.
inline void ExpectCutShortCopiesRefused(const std::string& path, const std::string& message)
{
    const Bytes whole = ReadBytes(path);
    TempDir dir;
    for (std::size_t size : {whole.size() / 2, std::size_t(20)}) {
        SCOPED_TRACE(size);
        const std::string copy = dir / ("cut" + std::filesystem::path(path).filename().string());
        WriteBytes(copy, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(size)));
        ExpectMessage([&] { LoadPicture(copy); }, message + copy);
    }
}
