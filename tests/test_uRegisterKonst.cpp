/*
 * Checks how the program keeps its settings in a registry stored as files, and how it registers
 * and unregisters its project file type. A TempHome comes first in the tests, so keys are created,
 * read back and compared as files below a temporary folder. Values are written through the
 * program's own functions or raw through StoreRaw, and ClassDefault reads back what registration
 * left. The later tests start the real programs with the temporary home as environment and inspect
 * exit code, output and the same registry.
 */
#include "TempHome.h"
#include "TestSupport.h"
#include "platform/files/Files.h"
#include "registry/uRegisterKonst.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace {

// The program's key, opened as the main window opens it.
struct ProgramSettings {
    HKEY key = nullptr;
    // RegCreateKeyA opens the key or makes it when missing. EXPECT is used because a fatal
    // assertion cannot return from a constructor.
    ProgramSettings() { EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, ProgramKey, &key), ERROR_SUCCESS); }
    // Declared after TempHome in the tests, the object is destroyed before it, so the key is
    // closed while the home still exists.
    ~ProgramSettings() { RegCloseKey(key); }
};

// Writes type and bytes unchanged, which allows values that do not have the size or ending their
// type calls for. A failed ASSERT leaves this helper, not the calling test.
void StoreRaw(HKEY key, const char* name, DWORD type, const std::vector<BYTE>& data)
{
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, data.data(), DWORD(data.size())), ERROR_SUCCESS);
}

// The default value of a key under HKEY_CLASSES_ROOT, or nothing when the key is missing.
std::optional<std::string> ClassDefault(const char* keyName)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    // The placeholder separates a key that exists without a default value from a missing key,
    // which gives nullopt.
    std::string text = RegReadString(key, "", "(no default value)");
    RegCloseKey(key);
    return text;
}

// Registration called inside the test process records the test executable, so that is the path to
// expect.
std::string ThisProgram()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// Includes the intermediate keys Shell and Open, which must also be gone after unregistering.
const char* const registeredKeys[] = {".AVIprj", "Framotix.project_files", "Framotix.project_files\\Shell",
                                      "Framotix.project_files\\Shell\\Open",
                                      "Framotix.project_files\\Shell\\Open\\Command",
                                      "Framotix.project_files\\DefaultIcon"};

}  // namespace

TEST(uRegisterKonst, OnFirstStartEveryValueIsTheDefault)
{
    TempHome home;
    ProgramSettings settings;
    EXPECT_EQ(RegReadInteger(settings.key, "mx", 188), 188);
    // Two different defaults show that the answer comes from the argument and that the first read
    // did not store anything.
    EXPECT_EQ(RegReadString(settings.key, "LastProject", ""), "");
    EXPECT_EQ(RegReadString(settings.key, "LastProject", "fallback"), "fallback");
    // Reading changes nothing; only the key itself was created.
    HKEY probe = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ProgramKey, 0, KEY_READ, &probe), ERROR_SUCCESS);
    RegCloseKey(probe);
    EXPECT_EQ(RegReadInteger(nullptr, "mx", 7), 7) << "an invalid key reads as the default";
    EXPECT_EQ(RegReadString(nullptr, "x", "d"), "d");
    EXPECT_FALSE(RegWriteInteger(nullptr, "mx", 1));
}

// A window reads its place on a first start too (the key is made then) and writes it when it
// closes, but only into a key that is still there: removed meanwhile, it stays removed.
TEST(uRegisterKonst, WindowSettingsAreWrittenOnlyIntoAKeyThatIsStillThere)
{
    TempHome home;
    HKEY key = nullptr;
    // With false the key is created when missing, which is the case here in a new home; with true
    // it must already exist.
    ASSERT_TRUE(OpenWindowSettings(false, &key));
    RegCloseKey(key);
    ASSERT_TRUE(OpenWindowSettings(true, &key));
    EXPECT_TRUE(RegWriteInteger(key, "ax", 12));
    RegCloseKey(key);

    ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ProgramKey), ERROR_SUCCESS);
    EXPECT_FALSE(OpenWindowSettings(true, &key));
    // A refused call must not bring the key back as a side effect, so its absence is checked
    // separately.
    HKEY probe = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ProgramKey, 0, KEY_READ, &probe), ERROR_FILE_NOT_FOUND);
}

TEST(uRegisterKonst, ValuesComeBackAsTheyWereWritten)
{
    TempHome home;
    ProgramSettings settings;
    // The negative values and INT_MIN show that the sign survives storage. The default 12345 is
    // not in the list, so a failed read cannot pass for a success.
    for (std::int32_t value : {0, 1, -1, 578, INT_MIN, INT_MAX}) {
        EXPECT_TRUE(RegWriteInteger(settings.key, "mw", value));
        EXPECT_EQ(RegReadInteger(settings.key, "mw", 12345), value);
    }
    // An empty text that was stored must come back empty, not as the default. The quotes matter
    // because quotes also delimit text in the registry file.
    for (const std::string& text : std::vector<std::string>{"", "/home/me/My Films/a \"b\".AVIprj", std::string(998, 'x')}) {
        EXPECT_TRUE(RegWriteString(settings.key, "LastProject", text));
        EXPECT_EQ(RegReadString(settings.key, "LastProject", "default"), text);
    }
}

TEST(uRegisterKonst, ValuesTooLargeForTheirBufferReadAsTheDefault)
{
    TempHome home;
    ProgramSettings settings;
    // In both values the first four bytes hold 1, so a read that cut the data to an integer would
    // return 1 instead of -5.
    StoreRaw(settings.key, "wide", 11, {1, 0, 0, 0, 0, 0, 0, 0});
    StoreRaw(settings.key, "five", REG_DWORD, {1, 0, 0, 0, 0});
    EXPECT_EQ(RegReadInteger(settings.key, "wide", -5), -5);
    EXPECT_EQ(RegReadInteger(settings.key, "five", -5), -5);

    // 999 bytes with the terminating zero still fit; one more does not.
    RegWriteString(settings.key, "fits", std::string(998, 'a'));
    // With its zero this text takes 1000 bytes. The reader gives up the whole value and returns
    // the default, not a shortened text.
    RegWriteString(settings.key, "long", std::string(999, 'a'));
    EXPECT_EQ(RegReadString(settings.key, "fits", "d"), std::string(998, 'a'));
    EXPECT_EQ(RegReadString(settings.key, "long", "d"), "d");

    // Two bytes without a terminating zero: the reader has to end the text itself. In the other
    // value the text stops at the first zero, although four bytes are stored.
    StoreRaw(settings.key, "nozero", REG_SZ, {'a', 'b'});
    StoreRaw(settings.key, "inner", REG_SZ, {'a', 0, 'b', 0});
    EXPECT_EQ(RegReadString(settings.key, "nozero", "d"), "ab");
    EXPECT_EQ(RegReadString(settings.key, "inner", "d"), "a");
}

TEST(uRegisterKonst, RegistrationWritesTheFourValuesForTheRunningProgram)
{
    TempHome home;
    RegisterProjectExtension();
    std::string program = ThisProgram();
    EXPECT_EQ(ClassDefault(".AVIprj"), "Framotix.project_files");
    EXPECT_EQ(ClassDefault("Framotix.project_files"), "Framotix project file");
    EXPECT_EQ(ClassDefault("Framotix.project_files\\Shell\\Open\\Command"), program + " \"%1\"");
    EXPECT_EQ(ClassDefault("Framotix.project_files\\DefaultIcon"), program + ",0");
    // Shell exists just as a parent of Open, so it has no default value.
    EXPECT_EQ(ClassDefault("Framotix.project_files\\Shell"), "(no default value)");

    // Comparing the raw file also catches duplicated or reordered entries that reading single
    // values would miss.
    Bytes once = ReadBytes(home.RegistryFile("HKEY_CLASSES_ROOT"));
    RegisterProjectExtension();
    EXPECT_EQ(ReadBytes(home.RegistryFile("HKEY_CLASSES_ROOT")), once) << "registering twice changes nothing";
}

TEST(uRegisterKonst, UnregistrationRemovesExactlyTheRegistration)
{
    TempHome home;
    HKEY other = nullptr;
    // The name begins with .AVIprj, so removal by prefix instead of by whole key name would take
    // it along.
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, ".AVIprjx\\Keep", &other), ERROR_SUCCESS);
    RegCloseKey(other);
    RegisterProjectExtension();
    HKEY extra = nullptr;
    // Registration does not create Edit. It must still disappear, since the project key is removed
    // with everything below it.
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Framotix.project_files\\Shell\\Edit", &extra), ERROR_SUCCESS);
    RegCloseKey(extra);

    UnregisterProjectExtension();
    for (const char* key : registeredKeys)
        EXPECT_EQ(ClassDefault(key), std::nullopt) << key;
    EXPECT_EQ(ClassDefault("Framotix.project_files\\Shell\\Edit"), std::nullopt);
    // Keep has no default value, so it reads as the placeholder, which is enough to prove that it
    // exists.
    EXPECT_NE(ClassDefault(".AVIprjx\\Keep"), std::nullopt);

    Bytes after = ReadBytes(home.RegistryFile("HKEY_CLASSES_ROOT"));
    UnregisterProjectExtension();
    EXPECT_EQ(ReadBytes(home.RegistryFile("HKEY_CLASSES_ROOT")), after);
}

TEST(uRegisterKonst, UnregisteringWhatWasNeverRegisteredWritesNothing)
{
    TempHome home;
    UnregisterProjectExtension();
    // is_empty raises an error for a missing folder, so the three folders must exist and hold
    // nothing.
    EXPECT_TRUE(std::filesystem::is_empty(home.Registry()));
    EXPECT_TRUE(std::filesystem::is_empty(home.Data()));
    EXPECT_TRUE(std::filesystem::is_empty(home.Config()));
}

TEST(uRegisterKonst, TheProgramRegistersFromItsCommandLineAndEnds)
{
    TempHome home;
    // A program folder with blanks: the command value keeps the path as it is, without quotes.
    std::string folder = home / "My Programs/Frame tools";
    std::filesystem::create_directories(folder);
    std::string program = folder + "/framotix";
    // Running a copy from another folder shows that the registered path follows the executable and
    // is not fixed at build time.
    std::filesystem::copy_file(std::string(FRAMOTIX_BIN_DIR) + "/framotix", program);

    ProcessResult registered = RunProgram(program, {"/register"}, home.Environment());
    EXPECT_EQ(registered.exitCode, 0);
    EXPECT_EQ(registered.out + registered.err, "");
    // The child process wrote this and the test process reads it, so the two meet in the files
    // below the temporary home.
    EXPECT_EQ(ClassDefault("Framotix.project_files\\Shell\\Open\\Command"), program + " \"%1\"");
    EXPECT_EQ(ClassDefault("Framotix.project_files\\DefaultIcon"), program + ",0");

    // Only the exact spelling is the switch; anything else goes on to the main window.
    for (const char* other : {"/REGISTER", "/Unregister", "register"}) {
        ProcessResult result = RunProgram(program, {other}, home.Environment());
        // Without a display the main window cannot open; the failure that mentions it shows that
        // the argument was not taken as a switch.
        EXPECT_NE(result.exitCode, 0) << other;
        EXPECT_NE(result.err.find("display"), std::string::npos) << other;
        // The keys of the first run remain, so /Unregister in particular did not remove them.
        EXPECT_NE(ClassDefault(".AVIprj"), std::nullopt) << other;
    }

    // The first argument decides: if the later /register were obeyed too, the keys would be back.
    ProcessResult unregistered = RunProgram(program, {"/unregister", "/register", "x.AVIprj"}, home.Environment());
    EXPECT_EQ(unregistered.exitCode, 0);
    EXPECT_EQ(unregistered.out + unregistered.err, "");
    for (const char* key : registeredKeys)
        EXPECT_EQ(ClassDefault(key), std::nullopt) << key;
}

TEST(uRegisterKonst, TheProgramsReportASettingsFileTheyCannotReadAndLeaveIt)
{
    struct Case {
        const char* what;
        std::string file;  // below the temporary home
        std::string program;
        std::vector<std::string> args;
    };
    const std::string bin = std::string(FRAMOTIX_BIN_DIR) + "/";
    const Case cases[] = {
        {"register, classes root", "registry/HKEY_CLASSES_ROOT.reg", bin + "framotix", {"/register"}},
        {"register, mimeapps.list", "config/mimeapps.list", bin + "framotix", {"/register"}},
        {"unregister, classes root", "registry/HKEY_CLASSES_ROOT.reg", bin + "framotix", {"/unregister"}},
        {"unregister, mimeapps.list", "config/mimeapps.list", bin + "framotix", {"/unregister"}},
        {"recording the installation, local machine", "registry/HKEY_LOCAL_MACHINE.reg",
         bin + "framotix-record-installation", {"/opt/framotix/"}},
    };
    for (const Case& c : cases) {
        for (const UnreadableFileCase& unreadable : UnreadableFileCases()) {
            SCOPED_TRACE(std::string(c.what) + ", " + unreadable.what);
            // A fresh home for each pairing of program call and kind of unreadable file keeps one
            // failure from affecting the next.
            TempHome home;
            std::string file = home / c.file;
            std::filesystem::create_directories(std::filesystem::path(file).parent_path());
            // The list holds a foreign text/plain entry besides the program's own, so losing other
            // programs' settings would show.
            const std::string text =
                c.file.ends_with(".list")
                    ? "[Default Applications]\napplication/x-framotix-project=framotix.desktop\ntext/plain=mine.desktop\n"
                    : "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\.AVIprj]\n@=\"Framotix.project_files\"\n";
            unreadable.make(file, text);
            // symlink_status does not follow links, so a link replaced by a regular file counts as
            // a change.
            auto kind = std::filesystem::symlink_status(file).type();
            ProcessResult result = RunHonouringPermissions(c.program, c.args, home.Environment());
            EXPECT_EQ(result.exitCode, 1) << result.err;
            EXPECT_NE(result.err, "");
            EXPECT_EQ(std::filesystem::symlink_status(file).type(), kind);
            if (auto left = RestoredText(file)) {
                EXPECT_EQ(*left, text);
            }
            // A temporary file with this prefix would remain if the program gave up after starting
            // to write its replacement.
            for (auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
                EXPECT_FALSE(entry.path().filename().string().starts_with(".framotix-")) << "no temporary file stays";
        }
    }
}
