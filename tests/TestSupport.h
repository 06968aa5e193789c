#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// Helpers shared by the test programs: a temporary folder per test, whole-file reads and writes,
// and running a program to look at its exit code and output.

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

using Bytes = std::vector<std::uint8_t>;

Bytes ReadBytes(const std::string& fileName);
void WriteBytes(const std::string& fileName, const Bytes& bytes);
std::string Fixture(const std::string& name);  // path of tests/fixtures/<name>

// Names ("<folder>/<file>", sorted) of the fixtures in tests/fixtures/<folder> that have the
// pixels an independent decoder made of them beside them as <file>.ppm.
std::vector<std::string> FixturesWithPpm(const std::string& folder);
// A test name for a fixture path: its file name without extension, other characters as '_'.
std::string FixtureTestName(const std::string& path);

class TBitmap;

// A picture as RGB bytes, top row first, as a binary PPM (P6, maximum 255) holds them.
struct RgbImage {
    int width = 0, height = 0;
    Bytes pixels;
    bool operator==(const RgbImage&) const = default;
};
RgbImage ReadPpm(const std::string& fileName);
RgbImage BitmapRgb(const TBitmap& bitmap);  // palette indices resolved through the palette

struct ProcessResult {
    int exitCode = -1;       // -1 when the program did not end normally
    std::string out;
    std::string err;
};

// Runs program with args (no shell), with extra "NAME=value" entries added to the environment.
// Its standard input is the text input (empty: /dev/null).
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment = {},
                         const std::string& input = {});

// Starts program with args and this process's environment, its standard streams on /dev/null, and
// returns at once: its process id, or -1 when it could not start. The caller waits for it.
pid_t StartInBackground(const std::string& program, const std::vector<std::string>& args);

// The last non-empty line of a text.
std::string LastLine(const std::string& text);

// Little-endian building blocks for handmade fixtures.
void PutU16(Bytes& bytes, unsigned value);
void PutU32(Bytes& bytes, std::uint32_t value);
