// Uninstall: removes an installation of Framotix in two stages. Started without arguments it asks,
// copies itself into a private folder in the temporary folder and starts that copy with an
// argument; the copy (any argument) deletes the installed files and the registry keys, reports,
// and deletes itself.
#include "platform/files/Files.h"
#include "platform/shell/Shell.h"
#include "platform/qt/MessageBox.h"
#include "registry/uRegisterKonst.h"
#include "uninstall/RemovalAtLogin.h"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char* const uninstallEntryKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Framotix";
const char* const privateFolderPrefix = "framotix-uninstall-";

// What the installation puts into its folder, in the order of deletion; the folder is never searched.
std::vector<std::string> InstalledFiles()
{
    std::vector<std::string> names{"framotix", "framotix-cli", "readme.txt", "Uninstall"};
    const char* const extensions[] = {".gif", ".bmp", ".TGA", ".pcx"};
    char name[32];
    for (int number = 0; number <= 30; ++number) {
        std::snprintf(name, sizeof name, "demo/demo%04d%s", number, extensions[number % 4]);
        names.push_back(name);
    }
    return names;
}

// The links the installation makes in its prefix's bin folder, beside the file each points at.
const std::pair<const char*, const char*> installedLinks[] = {
    {"framotix", "framotix"}, {"framotix-cli", "framotix-cli"}, {"framotix-uninstall", "Uninstall"}};

bool scheduled = false;

void DeleteOneFile(const std::string& name)
{
    if (DeleteFileNamed(name) || !FileExists(name))
        return;
    scheduled = true;
    ScheduleRemovalAtLogin(name);
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The installation folder recorded by the installation, ending in "/", or an empty string. Only an
// absolute folder that holds the program counts, so that a damaged or foreign value can never
// point the deletions anywhere else.
std::string InstallationFolder()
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
    if (folder.empty() || folder[0] != '/' || !IsFolder(folder) || !FileExists(folder + "framotix"))
        return {};
    return folder;
}

// Removes a link of the installation from the prefix's bin folder, but only while it still points
// at the installation's own file.
void RemoveInstalledLink(const std::string& folder, const char* linkName, const char* fileName)
{
    namespace fs = std::filesystem;
    fs::path bin = fs::path(folder + "../../bin").lexically_normal();
    fs::path link = bin / linkName;
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(link, error)))
        return;
    fs::path target = fs::read_symlink(link, error);
    if (error)
        return;
    fs::path resolved = (target.is_absolute() ? target : bin / target).lexically_normal();
    if (resolved == fs::path(folder + fileName).lexically_normal())
        ::unlink(link.c_str());
}

// The program's icon, which the installation puts into its prefix's hicolor icon theme.
void RemoveInstalledIcon(const std::string& folder)
{
    namespace fs = std::filesystem;
    fs::path icon = fs::path(folder + "../../share/icons/hicolor/scalable/apps/framotix.svg").lexically_normal();
    std::error_code error;
    if (fs::is_regular_file(fs::symlink_status(icon, error)))
        DeleteOneFile(icon.string());
}

void DeleteInstalledFiles(const std::string& folder)
{
    for (const std::string& name : InstalledFiles())
        DeleteOneFile(folder + name);
    for (auto [linkName, fileName] : installedLinks)
        RemoveInstalledLink(folder, linkName, fileName);
    RemoveInstalledIcon(folder);
    // Folders that still hold something (a file of the user's) stay, without a word.
    ::rmdir((folder + "demo/").c_str());
    ::rmdir(folder.c_str());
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
        copy = folder + "/Uninstall";
        if (CopyFileTo(ModuleFileName(), copy))
            ::chmod(copy.c_str(), 0700);
    }
    if (!copy.empty() && FileExists(copy)) {
        StartProgram(copy, {"bleble"});
        return 0;
    }
    ::rmdir(folder.c_str());
    MessageBoxA(nullptr, "Couldn't copy file to TEMP directory.\rCheck TEMP free space.", "Uninstall error",
                MB_OK | MB_ICONERROR);
    return 1;
}

int SecondStage()
{
    // Taken first: once the file is gone the system names it differently.
    std::string self = ModuleFileName();
    std::string folder = InstallationFolder();
    if (!folder.empty())
        DeleteInstalledFiles(folder);

    RegDeleteKeyA(HKEY_LOCAL_MACHINE, ProgramKey);
    RegDeleteKeyA(HKEY_CURRENT_USER, ProgramKey);
    UnregisterProjectExtension();
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, uninstallEntryKey);

    if (folder.empty())
        MessageBoxA(nullptr,
                    "Can't delete program's files because\rregister records couldn't be finded.\r\n"
                    "but application was succesfully unregistered.\r\nPlease delete application's directory yourself.",
                    "Error", MB_OK | MB_ICONERROR);
    else if (scheduled)
        MessageBoxA(nullptr, "Some files couldn't delete in this time.\rThey will be deleted on next restart",
                    "Warning", MB_OK | MB_ICONWARNING);
    else
        MessageBoxA(nullptr, "Uninstall succesfully done.\r\nThank you for using this software", "Information",
                    MB_OK | MB_ICONINFORMATION);

    DeleteOneFile(self);
    std::filesystem::path ownFolder = std::filesystem::path(self).parent_path();
    if (ownFolder.filename().string().starts_with(privateFolderPrefix))
        ::rmdir(ownFolder.c_str());
    return 0;
}

}  // namespace

int main(int argc, char**)
{
    return argc > 1 ? SecondStage() : FirstStage();
}
