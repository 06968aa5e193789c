#pragma once
// What the picture reader tests share: the suite over the encoders' fixtures, the table of broken
// files, and the check of a failure's message. Included once by each reader's test program.
#include "TestSupport.h"

#include "pictures/LoadPicture.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Expects call() to throw the program's Exception with exactly this message.
template <typename Call>
void ExpectMessage(Call&& call, const std::string& message)
{
    try {
        call();
        ADD_FAILURE() << "no exception; expected \"" << message << '"';
    } catch (const Exception& e) {
        EXPECT_EQ(e.what(), message);
    }
}

// Files written by independent encoders (tests/fixtures/<format>/) give, through LoadPicture and
// through framotix-cli decode, exactly the pixels that the encoder's own decoder made of them.
// Instantiate with testing::ValuesIn(FixturesWithPpm("<format>")) and EncoderFixtureName.
class EncoderFixture : public testing::TestWithParam<std::string> {};

TEST_P(EncoderFixture, DecodesToTheEncodersPixels)
{
    const std::string name = Fixture(GetParam());
    const RgbImage expected = ReadPpm(name + ".ppm");
    const RgbImage decoded = BitmapRgb(*LoadPicture(name));
    EXPECT_EQ(decoded.width, expected.width);
    EXPECT_EQ(decoded.height, expected.height);
    EXPECT_TRUE(decoded.pixels == expected.pixels);

    TempDir dir;
    const ProcessResult run = RunProgram(FRAMOTIX_CLI, {"decode", name, dir / "out.ppm"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadBytes(dir / "out.ppm") == ReadBytes(name + ".ppm"));
}

inline std::string EncoderFixtureName(const testing::TestParamInfo<std::string>& info)
{
    return FixtureTestName(info.param);
}

// One broken file and the message that reading it raises.
struct FailureCase {
    const char* what;
    Bytes file;
    std::string message;
    bool withName = true;   // the message is followed by the file's name
};

inline void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

// A table of broken files: each case's file is written to a new temporary folder under fileName
// and read(path) must throw the case's message.
class ReaderFailure : public testing::TestWithParam<FailureCase> {
protected:
    template <typename Read>
    void ExpectReadFails(const std::string& fileName, Read read)
    {
        const FailureCase& c = GetParam();
        TempDir dir;
        const std::string path = dir / fileName;
        WriteBytes(path, c.file);
        ExpectMessage([&] { read(path); }, c.withName ? c.message + path : c.message);
    }
};

// The picture as FFmpeg decodes it: RGB bytes, top row first; empty when FFmpeg refuses it.
inline Bytes FfmpegRgb(const std::string& path)
{
    const ProcessResult run = RunProgram("/usr/bin/ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    return run.exitCode == 0 ? Bytes(run.out.begin(), run.out.end()) : Bytes{};
}

// The bitmap that read(path, bitmap) makes of the bytes, written to a temporary file of that name.
template <typename Read>
TBitmap DecodeBytes(const Bytes& file, const std::string& fileName, Read read)
{
    TempDir dir;
    const std::string path = dir / fileName;
    WriteBytes(path, file);
    TBitmap bitmap;
    read(path, bitmap);
    return bitmap;
}

// One row of a decoding table: what it shows, the handmade file's description, and what the file
// decodes to.
template <typename Layout, typename Result>
struct DecodeCase {
    const char* what;
    Layout layout;
    Result expected;
};

template <typename Layout, typename Result>
void PrintTo(const DecodeCase<Layout, Result>& c, std::ostream* os)
{
    *os << c.what;
}
