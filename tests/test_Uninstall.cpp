/*
 * Runs the real install step, the installed programs and Uninstall as child processes, then checks
 * the files, registry keys and standard error they leave behind. A TempHome supplies the
 * environment of the children and an Installation inside it is the victim; the tests alter files,
 * keys or the manifest in between and compare what stays with InstalledFiles(). Uninstall works in
 * two stages: the first asks, copies itself into a private temporary folder and starts that copy,
 * and the copy does the deleting. Many tests skip the first stage and run a PrivateCopy with
 * "bleble", because that run can be waited for. The second stage finds the installation through
 * the default value of ProgramKey under HKEY_LOCAL_MACHINE, so a test that moves or fakes an
 * installation has to rewrite that record first.
 */
#include "TempHome.h"
#include "TestSupport.h"
#include "platform/files/Files.h"
#include "platform/shell/Shell.h"
#include "registry/uRegisterKonst.h"
#include "uninstall/Sha256.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// AddSettings creates this key by hand. It shares the fate of the installation's record: both go
// with the installation, and both stay when the manifest can't be read.
const char* const uninstallEntry = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Framotix";

// The reports are compared with the whole of standard error, so they must match letter by letter
// and one additional line from the program fails the test.
const std::string informationReport = "Information: Uninstall succesfully done.\nThank you for using this software\n";
// Expected when the recorded value is not accepted as an installation or its folder has no
// manifest. No file is deleted then, but the keys are.
const std::string errorReport =
    "Error: Can't delete program's files because\nregister records couldn't be finded.\n"
    "but application was succesfully unregistered.\nPlease delete application's directory yourself.\n";
// The report that names what stays.
std::string WarningReport(const std::vector<std::string>& remaining)
{
    // Each name gets a line of its own and the last one ends the text: "a" and "b" give
    // "...remain:\na\nb\n". The order of the names matters, since the text is compared as a whole.
    std::string report = "Warning: Some files couldn't be deleted and remain:";
    for (const std::string& name : remaining)
        report += "\n" + name;
    return report + "\n";
}
// Ends in a blank and no line break, so with piped input the next message follows directly after
// "? ".
const std::string confirmQuestion = "Confirm: Realy you want uninstall application Framotix?\n[Yes, No, Cancel]? ";

// The files of an installation, relative to its folder.
std::set<std::string> InstalledFiles()
{
    // These seven names and the 31 demo pictures below make 38. The manifest counts as an
    // installed file too, so a comparison with this set also notices its loss.
    std::set<std::string> names{"framotix",         "framotix-cli",      "readme.txt", "Uninstall",
                                "man/framotix.1", "man/framotix-cli.1", "installation-manifest.txt"};
    const char* const extensions[] = {".gif", ".bmp", ".TGA", ".pcx"};
    // The extension goes round with n % 4: 0 gives demo0000.gif, 5 gives demo0005.bmp and 30 gives
    // demo0030.TGA. Tests that name single pictures depend on this pairing.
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
    // With an error code the iterator of a missing folder is simply at its end, so the result is
    // an empty set and no exception. An empty set therefore doesn't prove that the folder exists,
    // nor that it is gone.
    std::error_code ignored;
    // The walk doesn't descend into linked folders. is_directory() follows a link, so the second
    // condition is needed to count a link to a folder. Real folders are not reported, even empty
    // ones.
    for (auto& entry : fs::recursive_directory_iterator(folder, ignored))
        if (!entry.is_directory() || entry.is_symlink())
            names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

// What stays below an installation's prefix once it is removed, but for the caches that the
// desktop's tools rebuild for the whole share folder (they then no longer know the project type).
std::set<std::string> LeftBelowPrefix(const std::string& prefix)
{
    std::set<std::string> left;
    for (const std::string& name : FilesBelow(prefix)) {
        // 11 is the length of "share/mime/", so a file directly in that folder, such as globs2,
        // counts as a cache. A name with a further slash, such as
        // share/mime/packages/framotix.xml, is still reported as left over.
        bool mimeCache = name.starts_with("share/mime/") && name.find('/', 11) == std::string::npos;
        if (!mimeCache && name != "share/applications/mimeinfo.cache")
            left.insert(name);
    }
    // The cache may stay but must have been rebuilt: globs2 lists the name patterns of the known
    // types, and the project's ending may no longer be among them.
    if (FileExists(prefix + "/share/mime/globs2")) {
        Bytes globs = ReadBytes(prefix + "/share/mime/globs2");
        EXPECT_EQ(std::string(globs.begin(), globs.end()).find("AVIprj"), std::string::npos);
    }
    return left;
}

// The files the installation puts into its prefix's share folder, and what each must hold.
std::vector<std::pair<std::string, std::string>> DesktopFilesOf(const std::string& prefix)
{
    std::string resources = std::string(FIXTURES_DIR) + "/../../resources/icons/";
    auto text = [](const std::string& file) {
        Bytes bytes = ReadBytes(file);
        return std::string(bytes.begin(), bytes.end());
    };
    // An empty second part means that the content isn't compared, just that the file must be
    // there. The desktop entry, for one, holds the path of the installation and differs from run
    // to run.
    return {{prefix + "/share/applications/framotix.desktop", ""},
            {prefix + "/share/mime/packages/framotix.xml", ""},
            {prefix + "/share/icons/hicolor/scalable/apps/framotix.svg", text(resources + "framotix.svg")},
            {prefix + "/share/icons/hicolor/scalable/mimetypes/application-x-framotix-project.svg",
             text(resources + "application-x-framotix-project.svg")}};
}

// Opens the key for reading and doesn't create it, so asking leaves the registry as it was. A key
// that can't be opened for any other reason counts as missing too.
bool KeyExists(HKEY root, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, name, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// RegCreateKeyA opens a key that exists already, so this both creates and overwrites. The empty
// name stands for the key's default value, the one RecordedFolder reads. A failing ASSERT leaves
// this function alone, and the calling test goes on.
void SetDefault(HKEY root, const char* name, const std::string& text)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(root, name, &key), ERROR_SUCCESS);
    RegWriteString(key, "", text);
    RegCloseKey(key);
}

std::string RecordedFolder()
{
    // Starts out empty so that the text is terminated even if the query writes nothing. size goes
    // in as the room in the buffer.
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
    // A neighbour of the program's own key: it shows that the removal stops at that key and
    // doesn't take the parent along.
    SetDefault(HKEY_CURRENT_USER, "Software\\Dravelin\\Other", "kept");
}

// Needs AddSettings to have run before in the same home, since the key of the other program is
// expected to be there still.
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

// Asks the desktop's own tool instead of reading its files. The desktop is fixed so that the
// answer doesn't vary with the session the tests run in. The answer is empty when no program
// handles the type.
std::string DefaultHandler(const TempHome& home)
{
    std::vector<std::string> environment = home.Environment();
    environment.push_back("XDG_CURRENT_DESKTOP=GNOME");
    return LastLine(RunProgram(FindProgram("xdg-mime"), {"query", "default", "application/x-framotix-project"},
                               environment).out);
}

// cmake --install of this build into a prefix with a blank in its name, as the user would run it.
struct Installation {
    // Must stay declared before folder: members are initialised in the order of declaration, and
    // folder is built from this one.
    std::string prefix;
    std::string folder;  // the installation folder, ending in "/"

    // A failed install is recorded with EXPECT, because a constructor can't leave by way of
    // ASSERT. The test then runs on and may report further failures that follow from this one.
    explicit Installation(const TempHome& home, std::vector<std::string> extraEnvironment = {})
        : prefix(home / "my prefix"), folder(prefix + "/lib/framotix/")
    {
        std::vector<std::string> environment = home.Environment();
        // Keeps a DESTDIR in the surroundings of the test run from diverting the files. The
        // additional entries come after it, and the staged test relies on its own DESTDIR counting
        // instead.
        environment.push_back("DESTDIR=");
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        // cmake --install wants the build tree, which is the folder above the one with the
        // programs. This holds as long as FRAMOTIX_BIN_DIR has no final slash, for which
        // parent_path would merely drop the slash.
        std::string build = fs::path(FRAMOTIX_BIN_DIR).parent_path().string();
        ProcessResult result = RunProgram(FindProgram("cmake"), {"--install", build, "--prefix", prefix}, environment);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    }
};

// Uninstall copied into a private folder in the temporary folder, as the first stage copies it.
std::string PrivateCopy(const TempHome& home)
{
    // mkdtemp replaces the six X in place, so folder holds the real name afterwards. It creates
    // the folder for its owner alone (mode 0700), and each call makes a new one, so that several
    // copies can exist in one test.
    std::string folder = home.Temp() + "/framotix-uninstall-XXXXXX";
    EXPECT_NE(::mkdtemp(folder.data()), nullptr);
    std::string copy = folder + "/Uninstall";
    // Taken from the build and not from the installation, so that a second stage can be started
    // when the installation is damaged, moved or already gone.
    fs::copy_file(std::string(FRAMOTIX_BIN_DIR) + "/Uninstall", copy);
    return copy;
}

// The second stage, as the first stage starts it.
ProcessResult SecondStage(const TempHome& home)
{
    // Both conditions are needed: the single argument "bleble" and a program that lies in a
    // private folder. The copy deletes itself at the end, so each run gets a fresh one.
    return RunProgram(PrivateCopy(home), {"bleble"}, home.Environment());
}

// Gives the folders, not the programs in them. An empty list means that no copy was made or that
// each has removed itself with its folder.
std::vector<std::string> PrivateCopies(const TempHome& home)
{
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(home.Temp()))
        if (entry.path().filename().string().starts_with("framotix-uninstall-"))
            names.push_back(entry.path().string());
    return names;
}

// A second stage now removes the installation entirely, with its record.
void ExpectTheSecondStageRemovesIt(const TempHome& home, const Installation& installation)
{
    // The record must name this installation, and AddSettings must have run earlier in this home,
    // or ExpectAllKeysGone misses the key that is to stay.
    EXPECT_EQ(SecondStage(home).err, informationReport);
    EXPECT_FALSE(fs::exists(installation.folder));
    ExpectAllKeysGone();
}

}  // namespace

TEST(Uninstall, InstallationLaysOutOneFolderAndRecordsIt)
{
    TempHome home;
    Installation installation(home);
    EXPECT_EQ(FilesBelow(installation.folder), InstalledFiles());
    // The record was written by the install step in a child process and is read here in the test's
    // own, so both must work on the registry of this TempHome.
    EXPECT_EQ(RecordedFolder(), installation.folder);
    std::string demo = std::string(FIXTURES_DIR) + "/../../resources/demo/";
    // The first and the last picture stand for all 31.
    for (const char* name : {"demo0000.gif", "demo0030.TGA"})
        EXPECT_EQ(ReadBytes(installation.folder + "demo/" + name), ReadBytes(demo + name)) << name;
    // equivalent follows links and compares the identity of the files, so a copy with the same
    // content would fail here, while the form of the link doesn't matter.
    for (auto [link, file] : {std::pair{"bin/framotix", "framotix"}, {"bin/framotix-cli", "framotix-cli"},
                              {"bin/framotix-uninstall", "Uninstall"}, {"share/man/man1/framotix.1", "man/framotix.1"},
                              {"share/man/man1/framotix-cli.1", "man/framotix-cli.1"}})
        EXPECT_TRUE(fs::equivalent(installation.prefix + "/" + link, installation.folder + file)) << link;
    Bytes page = ReadBytes(installation.folder + "man/framotix-cli.1");
    EXPECT_NE(std::string(page.begin(), page.end()).find(".TH \"framotix-cli\" \"1\""), std::string::npos);

    // A launcher of its own, with no /register: the entry, the project type and both icons.
    for (const auto& [file, text] : DesktopFilesOf(installation.prefix)) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(FileExists(file));
        if (!text.empty()) {
            EXPECT_TRUE(ReadBytes(file) == Bytes(text.begin(), text.end()));
        }
    }
    std::string entry = installation.prefix + "/share/applications/framotix.desktop";
    ProcessResult valid = RunProgram(FindProgram("desktop-file-validate"), {entry});
    EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
    Bytes entryBytes = ReadBytes(entry);
    // Quoted, since the prefix's name holds a blank.
    EXPECT_NE(std::string(entryBytes.begin(), entryBytes.end()).find("\nExec=\"" + installation.folder + "framotix\" %f\n"),
              std::string::npos);
    // XDG_DATA_DIRS names the prefix's share folder alone, so that the type found below comes from
    // this installation and not from one on the system.
    std::vector<std::string> desktop = home.Environment();
    desktop.push_back("XDG_CURRENT_DESKTOP=GNOME");
    desktop.push_back("XDG_DATA_DIRS=" + installation.prefix + "/share");
    std::string project = home / "film.AVIprj";
    // Zeros give the type query no content to recognise, which leaves the ending of the name to
    // decide.
    WriteBytes(project, Bytes(360, 0));
    EXPECT_EQ(LastLine(RunProgram(FindProgram("xdg-mime"), {"query", "filetype", project}, desktop).out),
              "application/x-framotix-project");

    // From here on the program registers itself. The checks above must hold without that, so they
    // have to come first.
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
    // "/" binds before "+", so this is the stage folder with the absolute installation path
    // appended: .../stage followed by .../my prefix/lib/framotix/.
    EXPECT_EQ(FilesBelow(home / "stage" + staged.folder), InstalledFiles());
    // Files in a stage are not yet an installation on this system, so a record would send a later
    // Uninstall to a folder that isn't there.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ProgramKey));
    for (const auto& [file, text] : DesktopFilesOf(home / "stage" + staged.prefix))
        EXPECT_TRUE(FileExists(file)) << file;
    EXPECT_FALSE(fs::exists(home / "stage" + staged.prefix + "/share/mime/mime.cache")) << "the package's triggers do that";
}

// Installed into the user's own data folder, the installation's desktop files are the ones
// /register writes: /unregister takes them away like its own, and Uninstall finds nothing left.
TEST(Uninstall, DesktopFilesInTheUsersOwnDataFolderBelongToTheRegistration)
{
    // Must spell the prefix exactly as Installation does, because XDG_DATA_HOME has to point into
    // it before the installation is made.
    TempHome home;
    std::string prefix = home / "my prefix";
    home.Set("XDG_DATA_HOME", prefix + "/share");
    std::vector<std::string> environment = home.Environment();
    environment.push_back("XDG_DATA_HOME=" + prefix + "/share");
    // back() is the XDG_DATA_HOME entry added just above; another push_back in between would pass
    // on the wrong one.
    Installation installation(home, {environment.back()});
    std::string entry = prefix + "/share/applications/framotix.desktop";
    // Read before /register runs, so that the comparison after it shows that registering writes
    // the same bytes again.
    Bytes installed = ReadBytes(entry);
    ASSERT_EQ(RunProgram(installation.prefix + "/bin/framotix", {"/register"}, environment).exitCode, 0);
    EXPECT_TRUE(ReadBytes(entry) == installed) << "the same entry";
    ASSERT_EQ(RunProgram(installation.prefix + "/bin/framotix", {"/unregister"}, environment).exitCode, 0);
    for (const auto& [file, text] : DesktopFilesOf(prefix))
        EXPECT_FALSE(FileExists(file)) << file;
    // SecondStage would run with home.Environment() as it stands, without the entry added here, so
    // the copy is started directly. Desktop files that /unregister has already taken away are no
    // reason for a warning.
    EXPECT_EQ(RunProgram(PrivateCopy(home), {"bleble"}, environment).err, informationReport);
    EXPECT_EQ(LeftBelowPrefix(prefix), std::set<std::string>{});
}

TEST(Uninstall, SecondStageRemovesTheWholeInstallation)
{
    TempHome home;
    Installation installation(home);
    // Registering adds class keys and a desktop entry in the user's own data folder, so the second
    // stage has both the installation and the registration to take back.
    RunProgram(installation.prefix + "/bin/framotix", {"/register"}, home.Environment());
    AddSettings();

    ProcessResult result = SecondStage(home);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, informationReport);
    EXPECT_EQ(LeftBelowPrefix(installation.prefix), std::set<std::string>{});
    // LeftBelowPrefix sees files and links but no empty folders, so the folder itself needs a
    // check of its own.
    EXPECT_FALSE(fs::exists(installation.folder));
    ExpectAllKeysGone();
    EXPECT_EQ(DefaultHandler(home), "");
    EXPECT_FALSE(fs::exists(home.Data() + "/applications/framotix.desktop"));
}

TEST(Uninstall, AFolderOnTheWayNeedsOnlyToBePassedThrough)
{
    TempHome home;
    Installation installation(home);
    ::chmod(installation.prefix.c_str(), 0311);  // no one may list it, its owner may pass
    // Root passes any permission check, so the run must be one that is held to the modes. The
    // folder gets its usual mode back straight after it.
    ProcessResult result = RunHonouringPermissions(PrivateCopy(home), {"bleble"}, home.Environment());
    ::chmod(installation.prefix.c_str(), 0755);
    EXPECT_EQ(result.err, informationReport);
    EXPECT_FALSE(fs::exists(installation.folder));
}

TEST(Uninstall, TheUsersFilesStayWithTheirFolders)
{
    TempHome home;
    Installation installation(home);
    WriteBytes(installation.folder + "demo/mine.bmp", {'B', 'M'});
    // Files of the installation that the user has deleted already. They count as done, and the
    // report is the plain one without a warning.
    fs::remove(installation.folder + "demo/demo0005.bmp");
    fs::remove(installation.folder + "demo/demo0030.TGA");

    ProcessResult result = SecondStage(home);
    EXPECT_EQ(result.err, informationReport);
    // The folders above this file stay for its sake; everything else below the prefix must be
    // gone.
    EXPECT_EQ(LeftBelowPrefix(installation.prefix), std::set<std::string>{"lib/framotix/demo/mine.bmp"});
}

TEST(Uninstall, ARecordedValueThatIsNoInstallationDeletesNoFile)
{
    TempHome home;
    // The user's own folder, with files of the installation's names and a program of the name.
    std::string decoy = home / "decoy/";
    fs::create_directories(decoy + "demo");
    // All of these are names from InstalledFiles(), but there is no manifest, so names alone must
    // not make the folder an installation.
    const std::set<std::string> users{"framotix", "readme.txt", "Uninstall", "framotix-cli", "demo/demo0000.gif",
                                      "demo/demo0001.bmp"};
    for (const std::string& name : users)
        WriteBytes(decoy + name, {'x'});
    WriteBytes(home / "framotix", {'x'});
    // A real installation, which recorded paths reach only in ways the installation never records.
    Installation installation(home);
    fs::create_symlink(installation.folder, home / "link to it");
    // Gives the value with "framotix\n/../../" a path to follow: from home/lib/framotix\n it
    // climbs two folders back to home and goes on into the real installation. The path thus
    // resolves, and its spelling alone has to rule it out.
    fs::create_directories(home / "lib/framotix\n");

    // Three kinds of value: places without an installation, paths in and around the decoy, and
    // other spellings of the real folder through "..", ".", a link or a line break. The 300
    // slashes name the root folder in a text longer than the 260 bytes that RecordedFolder reads.
    const std::string values[] = {
        "/", "", "relative/lib/framotix/", "framotix", decoy, decoy + "readme.txt", decoy + "demo/",
        decoy + "nothing/there/", std::string(300, '/'),
        installation.folder + "../framotix/", installation.prefix + "/lib/./framotix/", home / "link to it/",
        installation.prefix + "/lib/framotix\n/", home / "lib/framotix\n/../../" + "my prefix/lib/framotix/",
        // Without its final "/" the path names the folder above the installation.
        installation.prefix + "/lib/framotix",
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        // The round before has deleted the record and the settings even though it refused the
        // value, so both are made anew each time.
        SetDefault(HKEY_LOCAL_MACHINE, ProgramKey, value);
        AddSettings();
        ProcessResult result = SecondStage(home);
        EXPECT_EQ(result.err, errorReport);
        ExpectAllKeysGone();
        EXPECT_EQ(FilesBelow(decoy), users);
        EXPECT_TRUE(FileExists(home / "framotix"));
        EXPECT_EQ(FilesBelow(installation.folder), InstalledFiles());
    }
}

TEST(Uninstall, OnlyFilesStillAsTheInstallationWroteThemGo)
{
    TempHome home;
    Installation installation(home);
    std::string folder = installation.folder;
    std::string pictures = home / "pictures/";
    fs::create_directories(pictures);
    // Changed by the user at the same size, and replaced by the user's own file of another size.
    Bytes readme = ReadBytes(folder + "readme.txt");
    // Flips one bit, so the size still fits the manifest and the digest alone can tell the
    // difference.
    readme[0] ^= 1;
    WriteBytes(folder + "readme.txt", readme);
    WriteBytes(folder + "framotix-cli", {'m', 'i', 'n', 'e'});
    // Links in place of an installed file and of the demo folder, to the user's identical copies.
    fs::copy_file(folder + "framotix", pictures + "framotix");
    // The copy has the right size and digest, so a check that followed the link would take it for
    // the installed file. The copy must be made before this removal.
    fs::remove(folder + "framotix");
    fs::create_symlink(pictures + "framotix", folder + "framotix");
    for (const char* name : {"demo0001.bmp", "demo0002.TGA"})
        fs::copy_file(folder + "demo/" + name, pictures + name);
    // Moved aside so that a link can take the name demo. The 31 pictures now lie where the
    // recorded folder doesn't lead and must all survive.
    fs::rename(folder + "demo", home / "old demo");
    fs::create_symlink(pictures, folder + "demo");

    // The user's own picture where the installation put the program's icon.
    std::string icon = installation.prefix + "/share/icons/hicolor/scalable/apps/framotix.svg";
    ASSERT_TRUE(FileExists(icon));
    WriteBytes(icon, {'<', 's', 'v', 'g', '>'});

    ProcessResult result = SecondStage(home);
    EXPECT_EQ(result.err, informationReport);
    EXPECT_EQ(ReadBytes(icon), (Bytes{'<', 's', 'v', 'g', '>'}));
    std::set<std::string> left;
    // Lists the entries themselves, so that the two links appear under their own names. FilesBelow
    // goes through fs::relative, which resolves a link to its target.
    for (auto& entry : fs::directory_iterator(folder))
        left.insert(entry.path().filename().string());
    // The manifest is gone as well: what stays is the user's, so there is nothing left for another
    // run to finish, unlike with files that can't be deleted.
    EXPECT_EQ(left, (std::set<std::string>{"readme.txt", "framotix-cli", "framotix", "demo"}));
    EXPECT_EQ(ReadBytes(folder + "readme.txt"), readme);
    EXPECT_EQ(FilesBelow(pictures), (std::set<std::string>{"framotix", "demo0001.bmp", "demo0002.TGA"}));
    EXPECT_EQ(FilesBelow(home / "old demo").size(), 31u);
}

TEST(Uninstall, AManifestThatIsNotTheInstallationsDeletesNothing)
{
    TempHome home;
    Installation installation(home);
    std::string manifest = installation.folder + "installation-manifest.txt";
    Bytes written = ReadBytes(manifest);
    std::string text(written.begin(), written.end());
    // Drops the heading; the next step keeps the first line after it. A line reads size, digest,
    // name, parted by blanks, and just the digest is used, to give the bad lines below a
    // well-formed one.
    std::string readmeLine = text.substr(text.find('\n') + 1);
    readmeLine = readmeLine.substr(0, readmeLine.find('\n') + 1);
    std::string hash = readmeLine.substr(readmeLine.find(' ') + 1, 64);
    // Two of the manifests name this file, once by a path that starts with a slash and once by
    // ../../../: from "my prefix/lib/framotix/" three folders up is the home.
    WriteBytes(home / "outside.txt", ReadBytes(installation.folder + "framotix"));
    std::string size = std::to_string(fs::file_size(home / "outside.txt"));

    // Each text is spoilt in one way and the lines taken over from the real manifest stay valid.
    // One bad line must void the whole list, not merely be skipped, so no installed file may go.
    // "line\nbreak" makes two lines, the second without size and digest, and substr(1) leaves a
    // digest of 63 characters.
    const std::string manifests[] = {
        "",
        "framotix installation manifest 2\n" + text.substr(text.find('\n') + 1),
        text.substr(0, text.size() - 20),  // cut short, inside its last line
        text + size + " " + hash + " ../../../outside.txt\n",
        text + size + " " + hash + " /" + (home / "outside.txt") + "\n",
        text + "12 " + hash + " demo//x\n",
        text + "12 " + hash + " demo/./x\n",
        text + "12 " + hash + " line\nbreak\n",
        text + "12 " + hash.substr(1) + " short-hash\n",
        text + "-1 " + hash + " negative\n",
    };
    // The installation is still there: its record stays, for an Uninstall once the list is mended.
    const std::string unreadableReport =
        "Error: Can't delete program's files because\nthe list of installed files can't be read: " + manifest +
        "\nbut application was succesfully unregistered.\nPlease delete application's directory yourself.\n";
    for (const std::string& bad : manifests) {
        // Shows the last 80 characters, where the added lines stand. The comparison comes first
        // because size() - 80 would wrap round for a shorter text.
        SCOPED_TRACE(bad.substr(bad.size() > 80 ? bad.size() - 80 : 0));
        WriteBytes(manifest, Bytes(bad.begin(), bad.end()));
        AddSettings();
        ProcessResult result = SecondStage(home);
        EXPECT_EQ(result.err, unreadableReport);
        EXPECT_EQ(FilesBelow(installation.folder), InstalledFiles());
        EXPECT_TRUE(FileExists(home / "outside.txt"));
        EXPECT_EQ(RecordedFolder(), installation.folder);
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, uninstallEntry));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, ProgramKey));
    }
    // With the original bytes back, the kept record is enough to find the folder. AddSettings
    // follows because each failed run has removed the user's settings.
    WriteBytes(manifest, written);
    AddSettings();
    ExpectTheSecondStageRemovesIt(home, installation);  // with its list mended
}

TEST(Uninstall, AManifestWithoutItsLastLineBreakIsReadWhole)
{
    TempHome home;
    Installation installation(home);
    std::string manifest = installation.folder + "installation-manifest.txt";
    Bytes text = ReadBytes(manifest);
    // Makes sure that pop_back takes away a line break and not the last letter of a name.
    ASSERT_EQ(text.back(), '\n');
    text.pop_back();
    WriteBytes(manifest, text);
    AddSettings();
    ExpectTheSecondStageRemovesIt(home, installation);
}

TEST(Uninstall, NoManifestAtAllIsNoInstallation)
{
    TempHome home;
    Installation installation(home);
    std::string manifest = installation.folder + "installation-manifest.txt";
    fs::remove(manifest);
    // A missing manifest is treated unlike a damaged one: the folder doesn't count as an
    // installation at all, so the other report comes and the record goes.
    EXPECT_EQ(SecondStage(home).err, errorReport);
    EXPECT_EQ(FilesBelow(installation.folder).size(), InstalledFiles().size() - 1);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ProgramKey));
}

TEST(Uninstall, OnlyThePrivateCopyStartedByTheFirstStageRemovesAnything)
{
    TempHome home;
    Installation installation(home);
    AddSettings();
    // Has the right place and the right beginning of the name, but mode 0755 where mkdtemp gives
    // 0700, so others may enter it. That must be enough for a refusal.
    std::string looksPrivate = home.Temp() + "/framotix-uninstall-open";
    fs::create_directories(looksPrivate);
    ::chmod(looksPrivate.c_str(), 0755);
    fs::copy_file(installation.folder + "Uninstall", looksPrivate + "/Uninstall");
    struct Case {
        std::string program;
        std::vector<std::string> args;
        int exitCode;
    };
    // Help ends with 0 from any place, and each other use here ends with 2. An empty string is
    // still an argument and is refused; a run with no argument would start the first stage and is
    // therefore not in this table. Each PrivateCopy call makes a separate folder.
    const Case cases[] = {
        {installation.folder + "Uninstall", {"--help"}, 0},
        {installation.prefix + "/bin/framotix-uninstall", {"-h"}, 0},
        {installation.folder + "Uninstall", {"bleble"}, 2},
        {installation.folder + "Uninstall", {"/uninstall"}, 2},
        {installation.folder + "Uninstall", {""}, 2},
        {looksPrivate + "/Uninstall", {"bleble"}, 2},
        {PrivateCopy(home), {"--help"}, 0},
        {PrivateCopy(home), {"bleble", "bleble"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + (c.args.empty() ? "" : c.args[0]));
        ProcessResult result = RunProgram(c.program, c.args, home.Environment());
        EXPECT_EQ(result.exitCode, c.exitCode);
        // Help that was asked for goes to standard output, the same text after a wrong call to
        // standard error.
        EXPECT_TRUE((c.exitCode == 0 ? result.out : result.err).starts_with("usage: framotix-uninstall")) << result.out << result.err;
        EXPECT_EQ(FilesBelow(installation.folder), InstalledFiles());
        EXPECT_EQ(RecordedFolder(), installation.folder);
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, ProgramKey));
        EXPECT_TRUE(FileExists(c.program)) << "not even itself";
    }
}

TEST(Uninstall, BothStagesEndToEnd)
{
    TempHome home;
    Installation installation(home);
    RunProgram(installation.prefix + "/bin/framotix", {"/register"}, home.Environment());
    AddSettings();

    // Started through the link in bin, with the answer waiting on standard input. Its exit code
    // tells that the copy was started, not that the removal is done.
    ProcessResult first = RunProgram(installation.prefix + "/bin/framotix-uninstall", {}, home.Environment(), "y\n");
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.err, confirmQuestion);

    // The first stage does not wait: the copy is done once it has deleted itself and its folder.
    for (int wait = 0; wait < 600 && (fs::exists(installation.folder) || !PrivateCopies(home).empty()); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The wait above ends after 600 rounds of 100 ms, about a minute, even if nothing has
    // happened, so both of its conditions are checked again here.
    EXPECT_FALSE(fs::exists(installation.folder));
    EXPECT_EQ(PrivateCopies(home), std::vector<std::string>{});
    EXPECT_EQ(LeftBelowPrefix(installation.prefix), std::set<std::string>{});
    ExpectAllKeysGone();
}

TEST(Uninstall, AnyAnswerButYesChangesNothing)
{
    TempHome home;
    Installation installation(home);
    // The empty text is an end of input without an answer. "maybe" is no known answer and is
    // followed by one that is, so more than the first question may be printed, hence starts_with
    // below.
    for (const char* answer : {"n\n", "No\n", "c\n", "", "maybe\ncancel\n"}) {
        SCOPED_TRACE(answer);
        ProcessResult first = RunProgram(installation.folder + "Uninstall", {}, home.Environment(), answer);
        EXPECT_EQ(first.exitCode, 0);
        EXPECT_TRUE(first.err.starts_with(confirmQuestion)) << first.err;
        // A first stage doesn't wait for its copy, so one started by mistake needs a moment before
        // its traces can be seen.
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
    // This folder is never created, so the first stage fails while making its copy, before there
    // is anything to start.
    environment.push_back("TMPDIR=" + (home / "no such folder"));
    ProcessResult first = RunProgram(installation.folder + "Uninstall", {}, environment, "yes\n");
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_EQ(first.err, confirmQuestion + "Uninstall error: Couldn't copy file to TEMP directory.\nCheck TEMP free space.\n");
    EXPECT_EQ(FilesBelow(installation.folder), InstalledFiles());
    EXPECT_EQ(RecordedFolder(), installation.folder);
}

TEST(Uninstall, ACopyThatCannotBeStartedIsReportedAndRemoved)
{
    TempHome home;
    Installation installation(home);
    // A temporary folder where programs may not run, as many systems mount /tmp.
    std::string noexec = home / "noexec";
    fs::create_directories(noexec);
    std::string mount = FindProgram("mount");
    // The mount is tried last, after root and the tool are known to be there. When the test is
    // skipped here, nothing has been mounted.
    if (::geteuid() != 0 || mount.empty() ||
        RunProgram(mount, {"-t", "tmpfs", "-o", "noexec,size=64m", "tmpfs", noexec}).exitCode != 0)
        GTEST_SKIP() << "no way to mount a folder without the right to run programs here";
    std::vector<std::string> environment = home.Environment();
    environment.push_back("TMPDIR=" + noexec);
    ProcessResult first = RunProgram(installation.folder + "Uninstall", {}, environment, "yes\n");
    // Read before umount, because the content of a tmpfs vanishes with the mount. Unmounting in
    // turn comes before the checks.
    std::set<std::string> left = FilesBelow(noexec);
    RunProgram(FindProgram("umount"), {noexec});
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_EQ(first.err, confirmQuestion + "Uninstall error: Couldn't start the copy in TEMP directory: Permission denied.\n"
                             "TEMP directory must allow running programs: " + noexec + "/\n");
    EXPECT_EQ(left, std::set<std::string>{}) << "the private folder goes";
    EXPECT_EQ(FilesBelow(installation.folder), InstalledFiles());
    EXPECT_EQ(RecordedFolder(), installation.folder);
}

TEST(Uninstall, WhatCannotBeDeletedIsNamedAndNothingIsScheduled)
{
    // Ways to keep the demo folder's files from being deleted: each makes it so, and undoes it.
    struct Case {
        const char* what;
        // Returns false where the state can't be brought about, for example without root; the case
        // is then left out and the others still run.
        bool (*hold)(const std::string& demo);
        void (*release)(const std::string& demo);
    };
    // Deleting a file takes the right to write to its folder, not to the file. Mode 0555 takes
    // that right away, and a read-only mount refuses the change whatever the modes say.
    const Case cases[] = {
        {"no permission to change the folder",
         [](const std::string& demo) { return ::chmod(demo.c_str(), 0555) == 0; },
         [](const std::string& demo) { ::chmod(demo.c_str(), 0755); }},
        {"a read-only file system",
         [](const std::string& demo) {
             std::string mount = FindProgram("mount");
             // Takes two steps: the folder is first mounted onto itself, and only that new mount
             // is then made read-only. The file system around it stays writable, so the rest of
             // the installation can be deleted.
             return ::geteuid() == 0 && !mount.empty() && RunProgram(mount, {"--bind", demo, demo}).exitCode == 0 &&
                    RunProgram(mount, {"-o", "remount,bind,ro", demo}).exitCode == 0;
         },
         [](const std::string& demo) { RunProgram(FindProgram("umount"), {demo}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        Installation installation(home);
        // Moved to a folder whose name has characters that are special to shells and globs.
        std::string moved = home / "moved [*?] \\ \" %h";
        fs::rename(installation.prefix, moved);
        installation.prefix = moved;
        installation.folder = moved + "/lib/framotix/";
        // The install step recorded the old path, which no longer exists after the rename. Without
        // the new record the second stage would report that there is no installation.
        SetDefault(HKEY_LOCAL_MACHINE, ProgramKey, installation.folder);
        AddSettings();
        std::string demo = installation.folder + "demo";
        if (!c.hold(demo)) {
            std::cout << "skipped: " << c.what << " cannot be made here\n";
            continue;
        }
        // Held to permissions as any user, so that root cannot delete in the folder either.
        ProcessResult result = RunHonouringPermissions(PrivateCopy(home), {"bleble"}, home.Environment());
        // Undone before any check, so that the folder can be changed again for the second run at
        // the end.
        c.release(demo);

        // Full paths, in the sorted order of the set. The report must list the 31 pictures in the
        // same order, since WarningReport is compared as text.
        std::vector<std::string> stuck;
        for (const std::string& name : InstalledFiles())
            if (name.starts_with("demo/"))
                stuck.push_back(installation.folder + name);
        EXPECT_EQ(result.err, WarningReport(stuck));
        // What stays is still an installation, with its manifest and its record, so that Uninstall
        // finishes the job once the files can go.
        EXPECT_EQ(FilesBelow(installation.folder).size(), stuck.size() + 1);
        EXPECT_EQ(RecordedFolder(), installation.folder);
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, ProgramKey));
        // systemd-tmpfiles reads a user's rules from this folder; none may be left there to delete
        // the files later.
        EXPECT_FALSE(fs::exists(home.Config() + "/user-tmpfiles.d"));
        ExpectTheSecondStageRemovesIt(home, installation);
    }
}

TEST(Uninstall, SettingsThatCannotBeReadAreNamedAndKept)
{
    TempHome home;
    Installation installation(home);
    AddSettings();
    std::string settings = home.RegistryFile("HKEY_CURRENT_USER");
    // Read before the mode changes. Mode 0200 forbids reading but not writing, so a program that
    // carried on could replace the settings with less than they held; the comparison below would
    // show that.
    Bytes before = ReadBytes(settings);
    ::chmod(settings.c_str(), 0200);
    ProcessResult result = RunHonouringPermissions(PrivateCopy(home), {"bleble"}, home.Environment());
    ::chmod(settings.c_str(), 0600);
    // The list of what remains can hold a phrase and not just a path. Settings that can't be read
    // don't stop the removal of the files.
    EXPECT_EQ(result.err, WarningReport({"the settings in " + settings}));
    EXPECT_EQ(ReadBytes(settings), before);
    EXPECT_FALSE(fs::exists(installation.folder));
}

TEST(Uninstall, ItsDigestIsSha256)
{
    TempHome home;
    // Lengths around the block of 64 bytes and its last 8 bytes of length.
    for (std::size_t size : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 100000}) {
        // SHA-256 adds one byte and 8 bytes of length before it fills up the block: 55 + 9 = 64
        // just fits one block and 56 needs a second, and likewise 119 + 9 = 128 fits two and 120
        // needs a third.
        SCOPED_TRACE(size);
        Bytes bytes(size);
        // The bytes depend on their position and on the length, so swapped or repeated pieces
        // change the digest. The cast keeps the low 8 bits: i = 30 with size 65 gives 275, stored
        // as 19.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = std::uint8_t(i * 7 + size);
        WriteBytes(home / "input", bytes);
        // sha256sum prints 64 hex digits followed by the file name, which is cut off here.
        std::string expected = RunProgram(FindProgram("sha256sum"), {home / "input"}).out.substr(0, 64);
        // A new object for each length. Pieces of 37 bytes don't line up with the 64-byte blocks:
        // the second one runs from 37 to 74 and crosses the first border. For length 0 Update
        // isn't called at all, and FinishHex must still give the digest of an empty input.
        Sha256 digest;
        // In uneven pieces, as a file is read.
        for (std::size_t at = 0; at < size; at += 37)
            digest.Update(bytes.data() + at, std::min<std::size_t>(37, size - at));
        EXPECT_EQ(digest.FinishHex(), expected);
    }
}
