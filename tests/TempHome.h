#pragma once
#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A temporary home for one test: the settings store, the XDG folders, HOME and the temporary
// folder all point into a fresh TempDir while the object lives, in this process and (through
// Environment()) in the programs a test starts. The real home is never touched.
class TempHome {
public:
    TempHome()
    {
        for (auto& [name, folder] : Folders()) {
            std::filesystem::create_directories(folder);
            Set(name, folder);
        }
    }
    ~TempHome()
    {
        for (auto& [name, old] : saved_) {
            if (old)
                setenv(name.c_str(), old->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    std::string operator/(const std::string& name) const { return dir_ / name; }
    std::string Registry() const { return dir_ / "registry"; }
    std::string RegistryFile(const std::string& root) const { return Registry() + "/" + root + ".reg"; }
    std::string Config() const { return dir_ / "config"; }
    std::string Data() const { return dir_ / "data"; }
    std::string Temp() const { return dir_ / "tmp"; }

    // Sets (or with no value unsets) a variable for the rest of the test; restored afterwards.
    void Set(const std::string& name, std::optional<std::string> value)
    {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }

    // For RunProgram: the same folders, and no display, so that message boxes use the terminal.
    std::vector<std::string> Environment() const
    {
        std::vector<std::string> environment{"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
        for (auto& [name, folder] : Folders())
            environment.push_back(name + "=" + folder);
        return environment;
    }

private:
    std::vector<std::pair<std::string, std::string>> Folders() const
    {
        return {{"HOME", dir_ / "home"},
                {"XDG_CONFIG_HOME", dir_ / "config"},
                {"XDG_DATA_HOME", dir_ / "data"},
                {"FRAMOTIX_REGISTRY_DIR", dir_ / "registry"},
                {"TMPDIR", dir_ / "tmp"}};
    }

    TempDir dir_;
    std::map<std::string, std::optional<std::string>> saved_;
};

// While it lives, this process is held to file permissions as any other user is, even when it
// runs as root (which otherwise reads and writes every file whatever its mode), so that a test can
// make a file that the code under test cannot read.
class PermissionsHonoured {
public:
    PermissionsHonoured()
    {
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~PermissionsHonoured()
    {
        if (active_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    PermissionsHonoured(const PermissionsHonoured&) = delete;
    PermissionsHonoured& operator=(const PermissionsHonoured&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

// RunProgram with the program held to file permissions like any other user, root included.
inline ProcessResult RunHonouringPermissions(const std::string& program, const std::vector<std::string>& args,
                                             const std::vector<std::string>& environment = {},
                                             const std::string& input = {})
{
    if (::geteuid() != 0)
        return RunProgram(program, args, environment, input);
    std::vector<std::string> wrapped{"--bounding-set=-dac_override,-dac_read_search", "--", program};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return RunProgram("/usr/bin/setpriv", wrapped, environment, input);
}

// The ways a settings file can be there and yet not be one the program can read. make puts one at
// name; the case without read permission keeps text there, which RestoredText gives back.
struct UnreadableFileCase {
    const char* what;
    void (*make)(const std::string& name, const std::string& text);
};

inline const std::vector<UnreadableFileCase>& UnreadableFileCases()
{
    static const std::vector<UnreadableFileCase> cases{
        {"no permission to read",
         [](const std::string& name, const std::string& text) {
             WriteBytes(name, Bytes(text.begin(), text.end()));
             ::chmod(name.c_str(), 0200);
         }},
        {"a folder", [](const std::string& name, const std::string&) { std::filesystem::create_directory(name); }},
        {"a FIFO", [](const std::string& name, const std::string&) { ::mkfifo(name.c_str(), 0600); }},
        {"a link to a device",
         [](const std::string& name, const std::string&) { std::filesystem::create_symlink("/dev/zero", name); }},
        {"a link in a loop",
         [](const std::string& name, const std::string&) { std::filesystem::create_symlink(name, name); }},
    };
    return cases;
}

// The text that an UnreadableFileCase left at name, read with the permission given back; nothing
// for the cases that hold none. The kind of file a case made stays as it was.
inline std::optional<std::string> RestoredText(const std::string& name)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(name, error)))
        return std::nullopt;
    ::chmod(name.c_str(), 0600);
    Bytes bytes = ReadBytes(name);
    return std::string(bytes.begin(), bytes.end());
}
