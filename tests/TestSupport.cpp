#include "TestSupport.h"

#include "platform/gdi/Bitmap.h"
#include "platform/gdi/BitmapRgb.h"


#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <csignal>
#include <thread>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "framotix-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Bytes ReadBytes(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& fileName, const Bytes& bytes)
{
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string Fixture(const std::string& name)
{
    return std::string(FIXTURES_DIR) + "/" + name;
}

std::vector<std::string> FixturesWithPpm(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Fixture(folder))) {
        const std::string file = entry.path().filename().string();
        if (entry.path().extension() != ".ppm" && std::filesystem::exists(entry.path().string() + ".ppm"))
            names.push_back(folder + "/" + file);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string FixtureTestName(const std::string& path)
{
    std::string name = std::filesystem::path(path).stem().string();
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

RgbImage ReadPpm(const std::string& fileName)
{
    Bytes bytes = ReadBytes(fileName);
    std::string text(bytes.begin(), bytes.end());
    RgbImage image;
    int maxValue = 0, consumed = 0;
    if (std::sscanf(text.c_str(), "P6 %d %d %d%n", &image.width, &image.height, &maxValue, &consumed) == 3)
        image.pixels.assign(bytes.begin() + consumed + 1, bytes.end());
    return image;
}

RgbImage BitmapRgb(const TBitmap& bitmap)
{
    return {bitmap.Width(), bitmap.Height(), BitmapRgbRows(bitmap)};
}

namespace {

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    return text;
}

} // namespace

namespace {

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extras)
{
    std::vector<std::string> strings;
    for (char** e = environ; *e; ++e)
        strings.emplace_back(*e);
    for (const std::string& extra : extras) {
        std::string key = extra.substr(0, extra.find('=') + 1);
        std::erase_if(strings, [&](const std::string& e) { return e.rfind(key, 0) == 0; });
        strings.push_back(extra);
    }
    return strings;
}

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::string ReadFileText(const std::string& name)
{
    int fd = open(name.c_str(), O_RDONLY);
    std::string text = ReadAll(fd);
    close(fd);
    return text;
}

} // namespace

BackgroundProgram::BackgroundProgram(const std::string& program, const std::vector<std::string>& args,
                                     const std::vector<std::string>& environment, const std::string& input)
{
    if (!input.empty())
        WriteBytes(inName_, Bytes(input.begin(), input.end()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : inName_.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outName_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errName_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings = EnvironmentWith(environment);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, Pointers(argStrings).data(), Pointers(envStrings).data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

BackgroundProgram::~BackgroundProgram()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void BackgroundProgram::Signal(int signal) const
{
    if (pid_ > 0)
        kill(pid_, signal);
}

std::optional<int> BackgroundProgram::Wait(std::chrono::milliseconds limit)
{
    if (pid_ <= 0)
        return std::nullopt;
    int status = 0;
    for (auto until = std::chrono::steady_clock::now() + limit; waitpid(pid_, &status, WNOHANG) == 0;) {
        if (std::chrono::steady_clock::now() > until)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    return status;
}

std::string BackgroundProgram::Out() const
{
    return ReadFileText(outName_);
}

std::string BackgroundProgram::Err() const
{
    return ReadFileText(errName_);
}

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, const std::string& input)
{
    BackgroundProgram running(program, args, environment, input);
    ProcessResult result;
    if (!running.Started())
        return result;
    const std::optional<int> status = running.Wait(std::chrono::hours(24));
    if (status && WIFEXITED(*status))
        result.exitCode = WEXITSTATUS(*status);
    result.out = running.Out();
    result.err = running.Err();
    return result;
}

std::string LastLine(const std::string& text)
{
    std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos)
        return {};
    std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

void PutU16(Bytes& bytes, unsigned value)
{
    bytes.push_back(std::uint8_t(value));
    bytes.push_back(std::uint8_t(value >> 8));
}

void PutU32(Bytes& bytes, std::uint32_t value)
{
    PutU16(bytes, value & 0xFFFF);
    PutU16(bytes, value >> 16);
}
