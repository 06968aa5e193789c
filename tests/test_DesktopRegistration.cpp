/*
 * Registers a program as the desktop's handler for its project files, unregisters it again, and
 * checks what each step leaves behind. The two calls take no home as an argument, so a TempHome
 * has to exist before either is made, and every test builds a fresh one. Results are judged from
 * two sides: by the files found under the home's data and config folders, and by real tools such
 * as xdg-mime, xdg-open and gio run with that home's environment. Small shell scripts play the
 * registered program and write down the arguments they were started with.
 */
#include "TempHome.h"
#include "TestSupport.h"
#include "platform/shell/DesktopRegistration.h"
#include "platform/files/Files.h"
#include "platform/shell/Shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace {

// Reads through raw bytes, so the comparisons below are exact down to the last newline.
std::string Text(const std::string& file)
{
    Bytes bytes = ReadBytes(file);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& file, const std::string& text)
{
    WriteBytes(file, Bytes(text.begin(), text.end()));
}

// What a desktop's own tools say, asked as a GNOME desktop asks them.
std::string Ask(const TempHome& home, const std::string& program, const std::vector<std::string>& args)
{
    std::string path = FindProgram(program);
    // A missing tool yields a visible text instead of an empty one. DefaultHandler is compared
    // with "" after unregistering, and an empty answer here would let that check pass without
    // asking anything.
    if (path.empty())
        return "(" + program + " missing)";
    std::vector<std::string> environment = home.Environment();
    environment.push_back("XDG_CURRENT_DESKTOP=GNOME");
    ProcessResult result = RunProgram(path, args, environment);
    return LastLine(result.out);
}

std::string FileType(const TempHome& home, const std::string& file)
{
    return Ask(home, "xdg-mime", {"query", "filetype", file});
}

std::string DefaultHandler(const TempHome& home)
{
    return Ask(home, "xdg-mime", {"query", "default", ProjectMimeType});
}

// A project file as the program writes it: never empty (an empty file is text to the desktop).
std::string MakeProject(const TempHome& home)
{
    std::string project = home / "film.AVIprj";
    WriteBytes(project, Bytes(360, 0));
    return project;
}

// These two paths must match where registration writes. If they drifted apart, the checks that the
// files are gone would pass without meaning anything.
std::string EntryFile(const TempHome& home) { return home.Data() + "/applications/framotix.desktop"; }
std::string MimePackage(const TempHome& home) { return home.Data() + "/mime/packages/framotix.xml"; }

}  // namespace

TEST(DesktopRegistration, TheDesktopOpensProjectsWithTheProgramUntilUnregistered)
{
    TempHome home;
    std::string project = MakeProject(home);
    // The type is taken before registering, because the answer depends on the machine's own MIME
    // database. The same value must come back after unregistering.
    std::string before = FileType(home, project);
    ASSERT_NE(before, ProjectMimeType);

    ASSERT_TRUE(RegisterDesktopProjectType("/opt/framotix/framotix"));
    EXPECT_EQ(FileType(home, project), ProjectMimeType);
    EXPECT_EQ(DefaultHandler(home), DesktopEntryName);
    ProcessResult valid = RunProgram(FindProgram("desktop-file-validate"), {EntryFile(home)});
    EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
    // The newlines on both sides pin the whole line, so added quotes or further arguments would
    // fail the search.
    EXPECT_NE(Text(EntryFile(home)).find("\nExec=/opt/framotix/framotix %f\n"), std::string::npos);

    UnregisterDesktopProjectType();
    EXPECT_EQ(FileType(home, project), before);
    EXPECT_EQ(DefaultHandler(home), "");
    EXPECT_FALSE(std::filesystem::exists(EntryFile(home)));
    EXPECT_FALSE(std::filesystem::exists(MimePackage(home)));
    // The home began without a list, so the one made by registering has to go as well, not stay
    // behind empty.
    EXPECT_FALSE(std::filesystem::exists(home.Config() + "/mimeapps.list"));
}

// Outside GNOME and KDE, xdg-open reads the entry itself: the first word of Exec is the program,
// so a path that needs no quotes must have none.
TEST(DesktopRegistration, XdgOpenOutsideGnomeAndKdeStartsTheProgramOnAProject)
{
    TempHome home;
    std::string bin = home / "bin";
    std::filesystem::create_directories(bin);
    std::string program = bin + "/framotix";
    std::string record = home / "arguments";
    // Each argument goes on a line of its own, so a split path or an extra argument would show up
    // in the record.
    WriteText(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + "'\n");
    // The file's type as such a desktop learns it: from `mimetype`, where it is installed.
    WriteText(bin + "/mimetype", "#!/bin/sh\n[ \"$1\" = --version ] || echo " + std::string(ProjectMimeType) + "\n");
    for (const std::string& name : {program, bin + "/mimetype"})
        ::chmod(name.c_str(), 0755);
    ASSERT_TRUE(RegisterDesktopProjectType(program));
    EXPECT_NE(Text(EntryFile(home)).find("\nExec=" + program + " %f\n"), std::string::npos);

    std::vector<std::string> environment = home.Environment();
    // Blank values hide the session the tests run in, which would otherwise steer xdg-open to that
    // desktop's own opener.
    for (const char* variable : {"XDG_CURRENT_DESKTOP=", "DESKTOP_SESSION=", "KDE_FULL_SESSION=", "GNOME_DESKTOP_SESSION_ID="})
        environment.push_back(variable);
    // In its generic branch xdg-open considers desktop entries only when a display is set. The
    // script never connects to it.
    environment.push_back("DISPLAY=:99");
    // The folder comes first so that the mimetype script is found before an installed one.
    environment.push_back("PATH=" + bin + ":" + std::getenv("PATH"));
    std::string project = MakeProject(home);
    ProcessResult opened = RunProgram(FindProgram("xdg-open"), {project}, environment);
    EXPECT_EQ(opened.exitCode, 0) << opened.err;
    EXPECT_EQ(Text(record), project + "\n");
}

TEST(DesktopRegistration, TheUsersOtherDefaultsStay)
{
    TempHome home;
    std::string list = home.Config() + "/mimeapps.list";
    // The list already names old.desktop for the project type and has sections before and after
    // the defaults, so registering has to change one line in the middle of the file.
    std::string users =
        "[Added Associations]\nimage/png=viewer.desktop;\n\n"
        "[Default Applications]\ntext/plain=editor.desktop\napplication/x-framotix-project=old.desktop\n\n"
        "[Removed Associations]\nvideo/x-msvideo=player.desktop;\n";
    WriteText(list, users);

    ASSERT_TRUE(RegisterDesktopProjectType("/opt/framotix/framotix"));
    std::string registered = Text(list);
    EXPECT_NE(registered.find("[Default Applications]\ntext/plain=editor.desktop\n"
                              "application/x-framotix-project=framotix.desktop\n"),
              std::string::npos)
        << registered;
    EXPECT_NE(registered.find("[Added Associations]\nimage/png=viewer.desktop;\n"), std::string::npos);
    EXPECT_NE(registered.find("[Removed Associations]\nvideo/x-msvideo=player.desktop;\n"), std::string::npos);
    ASSERT_TRUE(RegisterDesktopProjectType("/opt/framotix/framotix"));
    EXPECT_EQ(Text(list), registered) << "registering twice adds nothing";

    UnregisterDesktopProjectType();
    std::string after = Text(list);
    // The project line goes altogether: old.desktop, which registering replaced, is not put back.
    EXPECT_EQ(after.find("x-framotix-project"), std::string::npos) << after;
    EXPECT_NE(after.find("text/plain=editor.desktop"), std::string::npos);
    EXPECT_NE(after.find("video/x-msvideo=player.desktop;"), std::string::npos);

    // A default the user chose after the registration is theirs: unregistering leaves it.
    ASSERT_TRUE(RegisterDesktopProjectType("/opt/framotix/framotix"));
    WriteText(list, "[Default Applications]\napplication/x-framotix-project=other.desktop\n");
    // The key is still there but its value is now other.desktop, so removal has to go by the value
    // too.
    UnregisterDesktopProjectType();
    EXPECT_EQ(Text(list), "[Default Applications]\napplication/x-framotix-project=other.desktop\n");
}

TEST(DesktopRegistration, NoProgramPathBreaksTheEntryOrRunsAnythingElse)
{
    // The names hold characters that are special to a shell, to Exec quoting or to field codes. In
    // Exec a literal percent sign is doubled, so "percent%f%%" has to be written as
    // "percent%%f%%%%", or the %f would be taken for the file to open.
    const std::string folders[] = {
        "with blanks", "quote\"double", "quote'single", "dollar$HOME", "back`tick`", "back\\slash\\",
        "percent%f%%", "shell;|&~*?#()<>=", "$(touch PWNED)", "\\\"$`%",
    };
    for (const std::string& name : folders) {
        SCOPED_TRACE(name);
        TempHome home;
        std::string folder = home / name;
        std::filesystem::create_directories(folder);
        // The blank in the program's own name means every case needs quoting, whatever its folder
        // is called.
        std::string program = folder + "/open project";
        // The record lies outside the oddly named folder, so that name never enters the script's
        // text.
        std::string record = home / "arguments";
        WriteText(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + "'\n");
        ::chmod(program.c_str(), 0755);

        ASSERT_TRUE(RegisterDesktopProjectType(program));
        ProcessResult valid = RunProgram(FindProgram("desktop-file-validate"), {EntryFile(home)});
        EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;

        std::string project = MakeProject(home);
        std::string gio = FindProgram("gio");
        if (gio.empty())
            continue;
        ProcessResult launched = RunProgram(gio, {"launch", EntryFile(home), project}, home.Environment());
        if (launched.exitCode == 0) {
            // gio does not wait for the program it starts, so the record is polled for up to 100
            // times 50 ms, or 5 seconds. The shell creates the file before printf fills it, hence
            // one more pause after it appears.
            for (int wait = 0; wait < 100 && !FileExists(record); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(Text(record), project + "\n");
        } else {
            // GLib looks for the program under its name before undoing the doubled percent signs,
            // so it refuses such an entry (and runs nothing); other desktops read it right.
            EXPECT_NE(name.find('%'), std::string::npos) << launched.err;
        }
        EXPECT_FALSE(std::filesystem::exists(home / "PWNED"));
        EXPECT_FALSE(std::filesystem::exists(home / "home/PWNED"));
    }
}

TEST(DesktopRegistration, APathNoEntryCanCarryInstallsNothing)
{
    // A newline would end the Exec line early, a lone \xE9 byte is not valid UTF-8, which entries
    // must be, and an empty path names no program.
    for (const char* program : {"/opt/new\nline/framotix", "/opt/\xE9t\xE9/framotix", ""}) {
        TempHome home;
        EXPECT_FALSE(RegisterDesktopProjectType(program));
        // is_empty throws for a missing folder, so both folders exist beforehand. Being empty
        // shows that the path was refused before anything was written, subfolders included.
        EXPECT_TRUE(std::filesystem::is_empty(home.Data()));
        EXPECT_TRUE(std::filesystem::is_empty(home.Config()));
    }
}

TEST(DesktopRegistration, UnregisteringWhatWasNeverRegisteredTouchesNothing)
{
    TempHome home;
    UnregisterDesktopProjectType();
    EXPECT_TRUE(std::filesystem::is_empty(home.Data()));
    EXPECT_TRUE(std::filesystem::is_empty(home.Config()));
}

TEST(DesktopRegistration, AListThatIsThereButCannotBeReadIsLeftAsItIs)
{
    const std::string users = "[Default Applications]\ntext/plain=editor.desktop\n";
    for (const UnreadableFileCase& c : UnreadableFileCases()) {
        SCOPED_TRACE(c.what);
        TempHome home;
        std::string list = home.Config() + "/mimeapps.list";
        c.make(list, users);
        // symlink_status looks at the path itself, neither following a link nor opening the file,
        // so it also works where reading would fail or block.
        auto kind = std::filesystem::symlink_status(list).type();
        {
            // Held only around the two calls, so the checks after the block run without it.
            PermissionsHonoured permissions;
            ::alarm(20);  // a FIFO that blocked would hang here
            EXPECT_FALSE(RegisterDesktopProjectType("/opt/framotix/framotix"));
            EXPECT_FALSE(UnregisterDesktopProjectType());
            ::alarm(0);
        }
        // The data folder stays empty only if the unreadable list is noticed before the entry or
        // the MIME package is written.
        EXPECT_TRUE(std::filesystem::is_empty(home.Data())) << "nothing half registered";
        EXPECT_EQ(std::filesystem::symlink_status(list).type(), kind) << "never replaced by a plain file";
        // Where no text can be got back, the check on the file's kind has to do.
        if (auto left = RestoredText(list)) {
            EXPECT_EQ(*left, users);
        }
    }
}

TEST(DesktopRegistration, AListThatIsALinkStaysOne)
{
    TempHome home;
    std::string list = home.Config() + "/mimeapps.list";
    std::string target = home / "dotfiles/mimeapps.list";
    std::filesystem::create_directories(home / "dotfiles");
    WriteText(target, "[Default Applications]\n");
    // The target is relative to the folder holding the link. Saving by renaming a new file onto
    // the list's path would replace the link and leave the user's real file unchanged.
    std::filesystem::create_symlink("../dotfiles/mimeapps.list", list);

    ASSERT_TRUE(RegisterDesktopProjectType("/opt/framotix/framotix"));
    EXPECT_TRUE(std::filesystem::is_symlink(list));
    EXPECT_EQ(Text(target), "[Default Applications]\napplication/x-framotix-project=framotix.desktop\n");
    EXPECT_EQ(DefaultHandler(home), DesktopEntryName);

    ASSERT_TRUE(UnregisterDesktopProjectType());
    EXPECT_TRUE(std::filesystem::is_symlink(list)) << "an emptied list stays where the link leads";
    EXPECT_EQ(Text(target), "[Default Applications]\n");
}

TEST(DesktopRegistration, AnIconOfTheUsersAtTheIconsPlaceStays)
{
    TempHome home;
    std::string icon = home.Data() + "/icons/hicolor/scalable/apps/framotix.svg";
    ASSERT_TRUE(RegisterDesktopProjectType("/opt/framotix/framotix"));
    ASSERT_TRUE(FileExists(icon));
    // The user's icon has the same path as the installed one, so the path alone cannot decide what
    // to remove. Unregistering still reports success when it leaves the icon.
    WriteText(icon, "<svg>mine</svg>\n");
    ASSERT_TRUE(UnregisterDesktopProjectType());
    EXPECT_EQ(Text(icon), "<svg>mine</svg>\n");

    ASSERT_TRUE(RegisterDesktopProjectType("/opt/framotix/framotix"));
    ASSERT_TRUE(UnregisterDesktopProjectType());
    EXPECT_FALSE(FileExists(icon)) << "the program's own icon goes";
}
