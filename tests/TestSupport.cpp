/*
 * Gives the tests their temporary folders, file and pixel access, child processes and
 * little-endian byte building. RunProgram rests on the others: it makes a TempDir, puts the input
 * there with WriteBytes, lets the child write its output into files in the same folder, and reads
 * these back after the child has ended. Both ways of starting a program begin from this process's
 * current environment, so variables that a test has set reach its children.
 */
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
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "framotix-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real path afterwards.
    // The parent folder follows TMPDIR, so a test that has moved it gets its folders there.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The overload with an error code keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Bytes ReadBytes(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    // A file that cannot be opened gives no bytes, the same result as an empty file.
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
        // The picture's name is the whole file name plus ".ppm": "a.png" is listed only when
        // "a.png.ppm" lies beside it.
        if (entry.path().extension() != ".ppm" && std::filesystem::exists(entry.path().string() + ".ppm"))
            names.push_back(folder + "/" + file);
    }
    // Folder iteration has no fixed order; sorting keeps the order of the tests made from these
    // names stable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string FixtureTestName(const std::string& path)
{
    std::string name = std::filesystem::path(path).stem().string();
    // GoogleTest allows only letters, digits and underscores in a parameter's name, so
    // "png/grey-8.png" becomes "grey_8".
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

RgbImage ReadPpm(const std::string& fileName)
{
    Bytes bytes = ReadBytes(fileName);
    std::string text(bytes.begin(), bytes.end());
    RgbImage image;
    int maxValue = 0, consumed = 0;
    // %n stores how many characters were read and does not count towards the result of 3. Exactly
    // one whitespace byte separates the header from the pixels: for "P6 2 1 255" and a line break,
    // consumed is 10 and the pixels start at 11. A header that does not parse leaves pixels empty.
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

// argv for posix_spawn: program, then args; the pointers lead into strings.
std::vector<char*> Argv(std::vector<std::string>& strings)
{
    // The pointers stay valid only while strings lives and is not changed, so the caller keeps it
    // until the spawn is done. The null pointer at the end marks the end of the list for
    // posix_spawn.
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

} // namespace

// Returns without waiting, with the child's pid or -1 when it could not be started. Ending the
// child and waiting for it are left to the caller. The program is given by path, as posix_spawn
// does not search PATH.
pid_t StartInBackground(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> strings{program};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv = Argv(strings);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, const std::string& input)
{
    // Files take the output instead of pipes, so a child that writes much to both streams cannot
    // block on a full pipe while this process waits for it to end.
    TempDir capture;
    std::string outName = capture / "out", errName = capture / "err", inName = capture / "in";
    if (!input.empty())
        WriteBytes(inName, Bytes(input.begin(), input.end()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : inName.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = Argv(argStrings);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e)
        envStrings.emplace_back(*e);
    for (const std::string& extra : environment) {
        // Each entry has the form NAME=VALUE. The key keeps its equals sign, so "HOME=" replaces
        // HOME but leaves a variable such as HOMEBASE alone. An entry with nothing after the sign
        // sets the variable to an empty value and does not unset it.
        std::string key = extra.substr(0, extra.find('=') + 1);
        std::erase_if(envStrings, [&](const std::string& e) { return e.rfind(key, 0) == 0; });
        envStrings.push_back(extra);
    }
    // Collected only after envStrings is complete, since adding or erasing strings would leave
    // earlier pointers dangling.
    std::vector<char*> envp;
    for (std::string& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    ProcessResult result;
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return result;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code, so the result keeps its initial one; what it
    // wrote is still read below.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    for (auto [name, text] : {std::pair{outName, &result.out}, std::pair{errName, &result.err}}) {
        int fd = open(name.c_str(), O_RDONLY);
        *text = ReadAll(fd);
        close(fd);
    }
    return result;
}

std::string LastLine(const std::string& text)
{
    // Newlines at the end are passed over first, so "a\nb\n\n" gives "b". Text that is empty or
    // only newlines gives an empty string.
    std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos)
        return {};
    std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// Low byte first; bits above the lowest 16 are dropped.
void PutU16(Bytes& bytes, unsigned value)
{
    bytes.push_back(std::uint8_t(value));
    bytes.push_back(std::uint8_t(value >> 8));
}

void PutU32(Bytes& bytes, std::uint32_t value)
{
    // The low half goes first, so 0x12345678 is stored as 78 56 34 12.
    PutU16(bytes, value & 0xFFFF);
    PutU16(bytes, value >> 16);
}
