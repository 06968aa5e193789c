#include "TempHome.h"
#include "TestSupport.h"
#include "platform/files/Files.h"
#include "platform/shell/Shell.h"
#include "registry/uRegisterKonst.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const uninstallEntry = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Framotix";

const std::string informationReport = "Information: Uninstall succesfully done.\nThank you for using this software\n";
const std::string errorReport =
    "Error: Can't delete program's files because\nregister records couldn't be finded.\n"
    "but application was succesfully unregistered.\nPlease delete application's directory yourself.\n";
const std::string warningReport =
    "Warning: Some files couldn't delete in this time.\nThey will be deleted on next restart\n";
const std::string confirmQuestion = "Confirm: Realy you want uninstall application Framotix?\n[Yes, No, Cancel]? ";

// The files of an installation, relative to its folder.
std::set<std::string> InstalledFiles()
{
    std::set<std::string> names{"framotix", "framotix-cli", "readme.txt", "Uninstall"};
    const char* const extensions[] = {".gif", ".bmp", ".TGA", ".pcx"};
    for (int n = 0; n <= 30; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "demo/demo%04d%s", n, extensions[n % 4]);
        names.insert(name);
    }
    return names;
}

// Every file and link below folder, relative to it.
std::set<std::string> FilesBelow(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code ignored;
    for (auto& entry : fs::recursive_directory_iterator(folder, ignored))
        if (!entry.is_directory() || entry.is_symlink())
            names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

bool KeyExists(HKEY root, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, name, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

void SetDefault(HKEY root, const char* name, const std::string& text)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(root, name, &key), ERROR_SUCCESS);
    RegWriteString(key, "", text);
    RegCloseKey(key);
}

std::string RecordedFolder()
{
    char text[260] = "";
    LONG size = sizeof text;
    RegQueryValueA(HKEY_LOCAL_MACHINE, ProgramKey, text, &size);
    return text;
}

// The settings a running system has: the program's window values, the system entry, and keys of
// the company's other programs that must stay.
void AddSettings()
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, ProgramKey, &key), ERROR_SUCCESS);
    RegWriteInteger(key, "mx", 100);
    RegCloseKey(key);
    SetDefault(HKEY_LOCAL_MACHINE, uninstallEntry, "entry");
    SetDefault(HKEY_CURRENT_USER, "Software\\Dravelin\\Other", "kept");
}

void ExpectAllKeysGone()
{
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ProgramKey));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, ProgramKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, uninstallEntry));
    for (const char* key : {".AVIprj", "Framotix.project_files"})
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key)) << key;
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Dravelin\\Other"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Dravelin")) << "the company key stays";
}

std::string DefaultHandler(const TempHome& home)
{
    std::vector<std::string> environment = home.Environment();
    environment.push_back("XDG_CURRENT_DESKTOP=GNOME");
    return LastLine(RunProgram(FindProgram("xdg-mime"), {"query", "default", "application/x-framotix-project"},
                               environment).out);
}

// cmake --install of this build into a prefix with a blank in its name, as the user would run it.
struct Installation {
    std::string prefix;
    std::string folder;  // the installation folder, ending in "/"

    explicit Installation(const TempHome& home, std::vector<std::string> extraEnvironment = {})
        : prefix(home / "my prefix"), folder(prefix + "/lib/framotix/")
    {
        std::vector<std::string> environment = home.Environment();
        environment.push_back("DESTDIR=");
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::string build = fs::path(FRAMOTIX_BIN_DIR).parent_path().string();
        ProcessResult result = RunProgram(FindProgram("cmake"), {"--install", build, "--prefix", prefix}, environment);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    }
};

// Uninstall copied out of the build, since a second stage deletes its own file.
std::string UninstallCopy(const TempHome& home)
{
    std::string copy = home / "Uninstall";
    fs::copy_file(std::string(FRAMOTIX_BIN_DIR) + "/Uninstall", copy, fs::copy_options::overwrite_existing);
    return copy;
}

std::vector<std::string> PrivateCopies(const TempHome& home)
{
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(home.Temp()))
        if (entry.path().filename().string().starts_with("framotix-uninstall-"))
            names.push_back(entry.path().string());
    return names;
}

}  // namespace

TEST(Uninstall, InstallationLaysOutOneFolderAndRecordsIt)
{
    TempHome home;
    Installation installation(home);
    EXPECT_EQ(FilesBelow(installation.folder), InstalledFiles());
    EXPECT_EQ(RecordedFolder(), installation.folder);
    std::string demo = std::string(FIXTURES_DIR) + "/../../resources/demo/";
    for (const char* name : {"demo0000.gif", "demo0030.TGA"})
        EXPECT_EQ(ReadBytes(installation.folder + "demo/" + name), ReadBytes(demo + name)) << name;
    for (auto [link, file] : {std::pair{"framotix", "framotix"}, {"framotix-cli", "framotix-cli"},
                              {"framotix-uninstall", "Uninstall"}})
        EXPECT_TRUE(fs::equivalent(installation.prefix + "/bin/" + link, installation.folder + file)) << link;

    ProcessResult registered = RunProgram(installation.prefix + "/bin/framotix", {"/register"}, home.Environment());
    EXPECT_EQ(registered.exitCode, 0);
    EXPECT_EQ(DefaultHandler(home), "framotix.desktop");
    char command[260] = "";
    LONG size = sizeof command;
    RegQueryValueA(HKEY_CLASSES_ROOT, "Framotix.project_files\\Shell\\Open\\Command", command, &size);
    EXPECT_EQ(std::string(command), installation.folder + "framotix \"%1\"");
}

TEST(Uninstall, AStagedInstallationRecordsNothing)
{
    TempHome home;
    Installation staged(home, {"DESTDIR=" + (home / "stage")});
    EXPECT_EQ(FilesBelow(home / "stage" + staged.folder), InstalledFiles());
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ProgramKey));
}

TEST(Uninstall, SecondStageRemovesTheWholeInstallation)
{
    TempHome home;
    Installation installation(home);
    RunProgram(installation.prefix + "/bin/framotix", {"/register"}, home.Environment());
    AddSettings();

    ProcessResult result = RunProgram(installation.folder + "Uninstall", {"bleble"}, home.Environment());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, informationReport);
    EXPECT_EQ(FilesBelow(installation.prefix), std::set<std::string>{});
    EXPECT_FALSE(fs::exists(installation.folder));
    ExpectAllKeysGone();
    EXPECT_EQ(DefaultHandler(home), "");
    EXPECT_FALSE(fs::exists(home.Data() + "/applications/framotix.desktop"));
}

TEST(Uninstall, TheUsersFilesStayWithTheirFolders)
{
    TempHome home;
    Installation installation(home);
    WriteBytes(installation.folder + "demo/mine.bmp", {'B', 'M'});
    fs::remove(installation.folder + "demo/demo0005.bmp");
    fs::remove(installation.folder + "demo/demo0030.TGA");

    ProcessResult result = RunProgram(installation.folder + "Uninstall", {"bleble"}, home.Environment());
    EXPECT_EQ(result.err, informationReport);
    EXPECT_EQ(FilesBelow(installation.prefix), std::set<std::string>{"lib/framotix/demo/mine.bmp"});
}

TEST(Uninstall, ARecordedValueThatIsNoInstallationDeletesNoFile)
{
    TempHome home;
    // A folder that looks like an installation but has no program in it, and files beside it.
    std::string decoy = home / "decoy/";
    fs::create_directories(decoy + "demo");
    for (const char* name : {"readme.txt", "Uninstall", "framotix-cli", "demo/demo0000.gif"})
        WriteBytes(decoy + name, {'x'});
    WriteBytes(home / "framotix", {'x'});

    const std::string values[] = {
        "/", "", "relative/lib/framotix/", "framotix", decoy, decoy + "readme.txt", decoy + "demo/",
        decoy + "nothing/there/", std::string(300, '/'),
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        SetDefault(HKEY_LOCAL_MACHINE, ProgramKey, value);
        AddSettings();
        ProcessResult result = RunProgram(UninstallCopy(home), {"bleble"}, home.Environment());
        EXPECT_EQ(result.err, errorReport);
        ExpectAllKeysGone();
        EXPECT_EQ(FilesBelow(decoy), (std::set<std::string>{"readme.txt", "Uninstall", "framotix-cli", "demo/demo0000.gif"}));
        EXPECT_TRUE(FileExists(home / "framotix"));
    }

    // The recorded folder without its final "/" names the folder above it: no installation there.
    Installation installation(home);
    SetDefault(HKEY_LOCAL_MACHINE, ProgramKey, installation.prefix + "/lib/framotix");
    ProcessResult result = RunProgram(UninstallCopy(home), {"bleble"}, home.Environment());
    EXPECT_EQ(result.err, errorReport);
    EXPECT_EQ(FilesBelow(installation.folder), InstalledFiles());
}

TEST(Uninstall, BothStagesEndToEnd)
{
    TempHome home;
    Installation installation(home);
    RunProgram(installation.prefix + "/bin/framotix", {"/register"}, home.Environment());
    AddSettings();

    ProcessResult first = RunProgram(installation.prefix + "/bin/framotix-uninstall", {}, home.Environment(), "y\n");
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.err, confirmQuestion);

    // The first stage does not wait: the copy is done once it has deleted itself and its folder.
    for (int wait = 0; wait < 600 && (fs::exists(installation.folder) || !PrivateCopies(home).empty()); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(PrivateCopies(home), std::vector<std::string>{});
    EXPECT_EQ(FilesBelow(installation.prefix), std::set<std::string>{});
    ExpectAllKeysGone();
}

TEST(Uninstall, AnyAnswerButYesChangesNothing)
{
    TempHome home;
    Installation installation(home);
    for (const char* answer : {"n\n", "No\n", "c\n", "", "maybe\ncancel\n"}) {
        SCOPED_TRACE(answer);
        ProcessResult first = RunProgram(installation.folder + "Uninstall", {}, home.Environment(), answer);
        EXPECT_EQ(first.exitCode, 0);
        EXPECT_TRUE(first.err.starts_with(confirmQuestion)) << first.err;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(PrivateCopies(home), std::vector<std::string>{});
        EXPECT_EQ(FilesBelow(installation.folder), InstalledFiles());
        EXPECT_EQ(RecordedFolder(), installation.folder);
    }
}

TEST(Uninstall, ACopyThatCannotBeMadeIsReportedAndDeletesNothing)
{
    TempHome home;
    Installation installation(home);
    std::vector<std::string> environment = home.Environment();
    environment.push_back("TMPDIR=" + (home / "no such folder"));
    ProcessResult first = RunProgram(installation.folder + "Uninstall", {}, environment, "yes\n");
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_EQ(first.err, confirmQuestion + "Uninstall error: Couldn't copy file to TEMP directory.\nCheck TEMP free space.\n");
    EXPECT_EQ(FilesBelow(installation.folder), InstalledFiles());
    EXPECT_EQ(RecordedFolder(), installation.folder);
}

TEST(Uninstall, AFileThatCannotGoNowIsLeftForTheNextLogin)
{
    TempHome home;
    Installation installation(home);
    // Moved to a folder whose name has the characters that are special to systemd-tmpfiles.
    std::string moved = home / "moved [*?] \\ \" %h";
    fs::rename(installation.prefix, moved);
    installation.prefix = moved;
    installation.folder = moved + "/lib/framotix/";
    SetDefault(HKEY_LOCAL_MACHINE, ProgramKey, installation.folder);
    AddSettings();
    std::string stuck = installation.folder + "demo/demo0003.pcx";
    // Root deletes whatever the permissions say, but not an immutable file.
    bool root = ::geteuid() == 0;
    std::string chattr = FindProgram("chattr");
    if (root && (chattr.empty() || RunProgram(chattr, {"+i", stuck}).exitCode != 0))
        GTEST_SKIP() << "no way to make a file undeletable here";
    if (!root)
        ::chmod((installation.folder + "demo").c_str(), 0555);

    ProcessResult result = RunProgram(installation.folder + "Uninstall", {"bleble"}, home.Environment());
    if (root)
        RunProgram(chattr, {"-i", stuck});
    else
        ::chmod((installation.folder + "demo").c_str(), 0755);
    EXPECT_EQ(result.err, warningReport);
    ExpectAllKeysGone();
    EXPECT_TRUE(FileExists(stuck));

    // systemd-tmpfiles, as the next login runs it, takes the file and its own entry away.
    std::string entries = home.Config() + "/user-tmpfiles.d/framotix-uninstall.conf";
    EXPECT_TRUE(FileExists(entries));
    std::string tmpfiles = FindProgram("systemd-tmpfiles");
    if (tmpfiles.empty())
        return;
    ProcessResult removed = RunProgram(tmpfiles, {"--remove", entries}, home.Environment());
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_FALSE(FileExists(stuck));
    EXPECT_FALSE(FileExists(entries));
}
