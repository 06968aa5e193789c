#pragma once
// Picture files written at test time by independent encoders: a format's fixture script
// (tests/fixtures/<format>/make_cases.py) reads lines "NAME<TAB>EXPRESSION" and, for each, writes
// NAME.<extension> and the picture it stands for as NAME.ppm into a folder. The tables of cases
// live in the tests; the scripts hold the helpers that the expressions call.
#include "ReaderTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Formats whose cases are written at test time commit no fixtures with their pixels beside them,
// so the suite over those stays without instances.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EncoderFixture);

// Where a format's cases come from.
struct ScriptedSource {
    const char* script;                     // under tests/fixtures
    const char* extension;                  // of the files it writes, with its dot
    std::vector<std::string> encoders;      // the programs it runs beside Pillow
};

inline const char* const FixturePython = "/usr/bin/python3";

// Why the source cannot write its cases here, or nothing when it can.
inline std::string MissingEncoders(const ScriptedSource& source)
{
    bool present = std::filesystem::exists(FixturePython) && RunProgram(FixturePython, {"-c", "import PIL"}).exitCode == 0;
    std::string needs = "needs /usr/bin/python3 with Pillow";
    for (const std::string& encoder : source.encoders) {
        present = present && std::filesystem::exists(encoder);
        needs += " and " + encoder;
    }
    return present ? std::string() : needs;
}

// Has the source's script write the cases (anything with a name and an expression, make) into
// the folder.
template <typename Cases>
ProcessResult WriteScriptedCases(const ScriptedSource& source, const TempDir& folder, const Cases& cases)
{
    std::string lines;
    for (const auto& c : cases)
        lines += std::string(c.name) + "\t" + c.make + "\n";
    return RunProgram(FixturePython, {Fixture(source.script), folder.Path()}, {}, lines);
}

// The same for one test: marks it skipped when an encoder is missing and failed when the script
// fails, after which the caller returns (IsSkipped(), HasFatalFailure()).
template <typename Cases>
void WriteCasesForTest(const ScriptedSource& source, const TempDir& folder, const Cases& cases)
{
    const std::string missing = MissingEncoders(source);
    if (!missing.empty())
        GTEST_SKIP() << missing;
    const ProcessResult made = WriteScriptedCases(source, folder, cases);
    ASSERT_EQ(made.exitCode, 0) << made.err;
}

// A table of cases (each with a name and an expression, make), written once for the whole suite
// into a folder of its own; every test of the suite skips when an encoder is missing.
template <typename Case, const ScriptedSource& source, const auto& cases>
class ScriptedTable : public testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite()
    {
        missing = MissingEncoders(source);
        if (!missing.empty())
            return;
        folder = std::make_unique<TempDir>();
        made = WriteScriptedCases(source, *folder, cases);
    }
    static void TearDownTestSuite() { folder.reset(); }

    void SetUp() override
    {
        if (!missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    std::string File() const { return *folder / (std::string(this->GetParam().name) + source.extension); }

    // The case's file as LoadPicture gives it, which must be 24-bit, and the picture it stands
    // for; a size apart from that picture's fails the test, and the caller returns
    // (HasFatalFailure()).
    void Load(RgbImage& decoded, RgbImage& expected) const
    {
        const std::unique_ptr<TBitmap> bitmap = LoadPicture(File());
        EXPECT_EQ(bitmap->PixelFormat(), pf24bit);
        decoded = BitmapRgb(*bitmap);
        expected = ReadPpm(*folder / (std::string(this->GetParam().name) + ".ppm"));
        ASSERT_EQ(decoded.width, expected.width);
        ASSERT_EQ(decoded.height, expected.height);
    }

    static inline std::unique_ptr<TempDir> folder;
    static inline ProcessResult made;
    static inline std::string missing;
};

// Copies of the file cut to half its bytes and to its first 20 bytes each end in the message,
// followed by the copy's name.
inline void ExpectCutCopiesRefused(const std::string& file, const std::string& extension, const std::string& message)
{
    const Bytes whole = ReadBytes(file);
    for (const std::size_t kept : {whole.size() / 2, std::size_t(20)}) {
        SCOPED_TRACE(kept);
        TempDir dir;
        const std::string path = dir / ("cut" + extension);
        WriteBytes(path, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(kept)));
        ExpectMessage([&] { LoadPicture(path); }, message + path);
    }
}

template <typename Case>
std::string ScriptedCaseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}
