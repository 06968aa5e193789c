// Uninstall: removes an installation of Framotix in two stages. Started without arguments it asks,
// copies itself into a private folder in the temporary folder and starts that copy with the one
// argument of the second stage; the copy deletes the files that the installation wrote and the
// registry keys, reports, and deletes itself.
#include "platform/files/Files.h"
#include "platform/shell/DesktopRegistration.h"
#include "platform/shell/Shell.h"
#include "platform/qt/MessageBox.h"
#include "registry/uRegisterKonst.h"
#include "uninstall/InstalledFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char* const uninstallEntryKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Framotix";
const char* const privateFolderPrefix = "framotix-uninstall-";
const char* const copyName = "Uninstall";
const char* const secondStageArgument = "bleble";

// The links the installation makes in its prefix, each with the file in the installation folder
// that it points at: the programs in bin, the manual pages where man looks for them.
struct InstalledLink {
    const char* name;  // below the prefix
    const char* file;  // below the installation folder
};
const InstalledLink installedLinks[] = {{"bin/framotix", "framotix"},
                                        {"bin/framotix-cli", "framotix-cli"},
                                        {"bin/framotix-uninstall", "Uninstall"},
                                        {"share/man/man1/framotix.1", "man/framotix.1"},
                                        {"share/man/man1/framotix-cli.1", "man/framotix-cli.1"}};

// The recorded installation path cut after its last "/", as the installation left it.
std::string RecordedFolder()
{
    char text[260] = "";
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ProgramKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        LONG size = sizeof text;
        if (RegQueryValueA(key, nullptr, text, &size) != ERROR_SUCCESS)
            text[0] = 0;
        RegCloseKey(key);
    }
    std::string folder = text;
    if (auto slash = folder.rfind('/'); slash != std::string::npos)
        folder.resize(slash + 1);
    return folder;
}

// Removes a link of the installation from its prefix, but only while it still points at the
// installation's own file.
void RemoveInstalledLink(const std::string& folder, const InstalledLink& installed)
{
    namespace fs = std::filesystem;
    fs::path link = fs::path(folder + "../../" + installed.name).lexically_normal();
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(link, error)))
        return;
    fs::path target = fs::read_symlink(link, error);
    if (error)
        return;
    fs::path resolved = (target.is_absolute() ? target : link.parent_path() / target).lexically_normal();
    if (resolved == fs::path(folder + installed.file).lexically_normal())
        ::unlink(link.c_str());
}

// The desktop files that the installation puts into its prefix's share folder, each deleted only
// while it is still what the installation wrote; named in remaining when it could not go.
void RemoveInstalledDesktopFiles(const std::string& folder, std::vector<std::string>& remaining)
{
    std::string share = std::filesystem::path(folder + "../../share").lexically_normal().string();
    for (std::string& name : DeleteDesktopFiles(share, folder + "framotix"))
        remaining.push_back(std::move(name));
}

void ShowError(const std::string& text, const char* caption)
{
    MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONERROR);
}

int FirstStage()
{
    if (MessageBoxA(nullptr, "Realy you want uninstall application Framotix?", "Confirm",
                    MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
        return 0;
    // A folder of our own: a fixed name in the shared temporary folder could be a file that
    // somebody else put there, and it would be started in place of the copy.
    std::string folder = TempFolder() + privateFolderPrefix + "XXXXXX";
    std::string copy;
    if (::mkdtemp(folder.data())) {
        copy = folder + "/" + copyName;
        if (CopyFileTo(ModuleFileName(), copy))
            ::chmod(copy.c_str(), 0700);
    }
    if (!copy.empty() && FileExists(copy)) {
        if (StartProgram(copy, {secondStageArgument}))
            return 0;
        std::string reason = std::strerror(errno);
        ::unlink(copy.c_str());
        ::rmdir(folder.c_str());
        ShowError("Couldn't start the copy in TEMP directory: " + reason +
                      ".\rTEMP directory must allow running programs: " + TempFolder(),
                  "Uninstall error");
        return 1;
    }
    ::rmdir(folder.c_str());
    ShowError("Couldn't copy file to TEMP directory.\rCheck TEMP free space.", "Uninstall error");
    return 1;
}

// True for the copy that the first stage made: the file "Uninstall" in a folder of the private
// name, made by this user for this user alone, right in the temporary folder.
bool IsPrivateCopy(const std::string& self)
{
    namespace fs = std::filesystem;
    fs::path file(self);
    fs::path folder = file.parent_path();
    if (file.filename() != copyName || !folder.filename().string().starts_with(privateFolderPrefix))
        return false;
    std::error_code error;
    fs::path temp = fs::canonical(TempFolder(), error);
    struct stat st {};
    return !error && folder.parent_path() == temp && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

int SecondStage(const std::string& self)
{
    std::vector<std::string> remaining;
    const std::string recorded = RecordedFolder();
    std::optional<Installation> installation = OpenInstallation(recorded);
    if (installation) {
        remaining = RemoveInstalledFiles(*installation);
        for (const InstalledLink& link : installedLinks)
            RemoveInstalledLink(installation->folder, link);
        RemoveInstalledDesktopFiles(installation->folder, remaining);
    }
    // An installation whose files could not all go, or whose manifest does not read, is still
    // there: its record stays, so that Uninstall finds it again.
    const bool stillInstalled = HoldsManifest(recorded);

    auto deleteKey = [&](HKEY root, const char* key) {
        LONG status = RegDeleteKeyA(root, key);
        std::string file = "the settings in " + RegistryFile(root);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND &&
            std::find(remaining.begin(), remaining.end(), file) == remaining.end())
            remaining.push_back(file);
    };
    if (!stillInstalled)
        deleteKey(HKEY_LOCAL_MACHINE, ProgramKey);
    deleteKey(HKEY_CURRENT_USER, ProgramKey);
    if (!UnregisterProjectExtension())
        remaining.push_back("the registration of .AVIprj files");
    if (!stillInstalled)
        deleteKey(HKEY_LOCAL_MACHINE, uninstallEntryKey);

    const std::string notFound =
        stillInstalled ? "Can't delete program's files because\rthe list of installed files can't be read: " + recorded +
                             ManifestName + "\r\n"
                       : "Can't delete program's files because\rregister records couldn't be finded.\r\n";
    if (!remaining.empty()) {
        std::string text = "Some files couldn't be deleted and remain:";
        for (const std::string& name : remaining)
            text += "\r\n" + name;
        if (!installation)
            text += "\r\n" + notFound + "Please delete application's directory yourself.";
        MessageBoxA(nullptr, text, "Warning", MB_OK | MB_ICONWARNING);
    } else if (!installation) {
        ShowError(notFound + "but application was succesfully unregistered.\r\nPlease delete application's directory yourself.",
                  "Error");
    } else {
        MessageBoxA(nullptr, "Uninstall succesfully done.\r\nThank you for using this software", "Information",
                    MB_OK | MB_ICONINFORMATION);
    }

    ::unlink(self.c_str());
    ::rmdir(std::filesystem::path(self).parent_path().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 1)
        return FirstStage();
    // Taken first: once the file is gone the system names it differently.
    std::string self = ModuleFileName();
    if (argc == 2 && std::strcmp(argv[1], secondStageArgument) == 0 && IsPrivateCopy(self))
        return SecondStage(self);
    bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    std::fputs("usage: framotix-uninstall (no arguments): asks, then removes Framotix, its settings and its "
               "desktop registration\n",
               help ? stdout : stderr);
    return help ? 0 : 2;
}
