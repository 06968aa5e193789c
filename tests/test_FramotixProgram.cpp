// The programs as a user starts them, in a temporary home without a display: what their command
// lines answer before any window exists, and what the window leaves in the settings when the
// desktop ends it.
#include "TempHome.h"
#include "TestSupport.h"
#include "project/ProjectFile.h"
#include "registry/uRegisterKonst.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <thread>

namespace {

const std::string framotix = std::string(FRAMOTIX_BIN_DIR) + "/framotix";
const std::string framotixCli = std::string(FRAMOTIX_BIN_DIR) + "/framotix-cli";

// program run to its end; one that opened a window instead is stopped after a minute.
ProcessResult RunToEnd(const TempHome& home, const std::string& program, std::vector<std::string> args)
{
    args.insert(args.begin(), {"-s", "KILL", "60", program});
    return RunProgram("/usr/bin/timeout", args, home.Environment());
}

// Everything below folder, relative to it.
std::vector<std::string> Below(const std::string& folder)
{
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(std::filesystem::relative(entry.path(), folder).string());
    return names;
}

std::string MakeProject(const TempHome& home)
{
    std::string project = home / "Holiday.AVIprj";
    EXPECT_TRUE(WriteProjectHeader(project, NewProjectHeader()));
    return project;
}

// framotix with its window on the offscreen platform, as a session starts it; ended as a desktop
// ends it, with SIGTERM.
class RunningWindow {
public:
    // This process's environment already points into the temporary home.
    RunningWindow(const TempHome& home, const std::vector<std::string>& args) : home_(home), program_(framotix, args)
    {
        EXPECT_TRUE(program_.Started());
    }
    ~RunningWindow()
    {
        if (program_.Started())
            End();
    }

    // Waits until the window has opened its project (its working copy is there), so that it is
    // shown and listens to the desktop's signals.
    bool WaitUntilOpen() const
    {
        for (int wait = 0; wait < 600; ++wait) {
            for (auto& entry : std::filesystem::directory_iterator(home_.Temp()))
                if (entry.path().filename().string().starts_with("AVI"))
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The exit code; -1 when it did not end by itself within half a minute and was killed.
    int End()
    {
        program_.Signal(SIGTERM);
        if (const std::optional<int> status = program_.Wait(std::chrono::seconds(30)))
            return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
        program_.Signal(SIGKILL);
        program_.Wait(std::chrono::seconds(30));
        return -1;
    }

private:
    const TempHome& home_;
    BackgroundProgram program_;
};

}  // namespace

TEST(FramotixProgram, HelpAndVersionAnswerBeforeAnyWindow)
{
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string out;  // the beginning of what it prints
    };
    const Case cases[] = {
        {framotix, {"--help"}, "Usage: framotix [PROJECT.AVIprj]"},
        {framotix, {"-h"}, "Usage: framotix [PROJECT.AVIprj]"},
        {framotix, {"Holiday.AVIprj", "--help"}, "Usage: framotix [PROJECT.AVIprj]"},
        {framotix, {"--version"}, "framotix 1.0\n"},
        // Qt's own options, which QApplication would take, are no reason to refuse.
        {framotix, {"-platform", "offscreen", "--style=Fusion", "-reverse", "--version"}, "framotix 1.0\n"},
        {framotix, {"--platform", "xcb", "-display", ":0", "-qwindowtitle", "-x", "--help"}, "Usage: framotix"},
        {framotixCli, {"--version"}, "framotix-cli 1.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + c.args[0]);
        TempHome home;
        ProcessResult result = RunToEnd(home, c.program, c.args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(result.out.starts_with(c.out)) << result.out;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(Below(home.Registry()), std::vector<std::string>{}) << "no window read its settings";
    }
}

TEST(FramotixProgram, AnyOtherOptionIsRefusedWithTheUsage)
{
    struct Case {
        std::vector<std::string> args;
        std::string firstLine;
    };
    const Case cases[] = {
        {{"-x"}, "framotix: -x: unknown option"},
        {{"--frobnicate"}, "framotix: --frobnicate: unknown option"},
        {{"-"}, "framotix: -: unknown option"},
        {{"--HELP"}, "framotix: --HELP: unknown option"},
        {{"Holiday.AVIprj", "-sync"}, "framotix: -sync: unknown option"},
        {{"-platform"}, "framotix: -platform: needs a value"},
        {{"-platform", "offscreen", "--style"}, "framotix: --style: needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        TempHome home;
        ProcessResult result = RunToEnd(home, framotix, c.args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with(c.firstLine + "\nUsage: framotix [PROJECT.AVIprj]")) << result.err;
        EXPECT_EQ(Below(home.Registry()), std::vector<std::string>{}) << "no window read its settings";
    }
}

// Qt's options reach Qt and the project the window. A build run where it was built has no
// installation record, and a first start no settings: the window remembers its place all the same.
TEST(FramotixProgram, QtsOptionsReachQtAndTheWindowRemembersItsPlaceWithoutAnyInstallation)
{
    TempHome home;
    // No display and no platform chosen: only the option keeps the window from aborting.
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        home.Set(variable, std::nullopt);
    std::string project = MakeProject(home);
    RunningWindow window(home, {"-platform", "offscreen", "-style", "Fusion", project});
    ASSERT_TRUE(window.WaitUntilOpen());
    EXPECT_EQ(window.End(), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ProgramKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_NE(RegReadInteger(key, "mw", -1), -1);
    EXPECT_EQ(RegReadString(key, "LastProject", ""), project);
    RegCloseKey(key);
}

// Uninstall removes the settings while the window is open; the window closing afterwards must not
// bring them back.
TEST(FramotixProgram, SettingsThatUninstallRemovedStayRemovedWhenTheWindowCloses)
{
    TempHome home;
    std::string project = MakeProject(home);
    home.Set("QT_QPA_PLATFORM", "offscreen");
    RunningWindow window(home, {project});
    ASSERT_TRUE(window.WaitUntilOpen());
    ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ProgramKey), ERROR_SUCCESS);
    EXPECT_EQ(window.End(), 0);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ProgramKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}
