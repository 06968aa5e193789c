#include "TempHome.h"
#include "TestSupport.h"
#include "project/ProjectFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What stands open when the signal comes: a question at start-up, about the command line's
// project or about unsaved changes that an earlier run left behind (those stay for the next start).
struct StartupQuestionCase {
    const char* name;
    void (*make)(const TempHome& home, const std::string& project);
    std::vector<std::string> leftInTemp;
};

const StartupQuestionCase startupQuestionCases[] = {
    {"MissingProjectCreateIt", [](const TempHome&, const std::string&) {}, {}},
    {"UnreadableProjectAFolder", [](const TempHome&, const std::string& project) { fs::create_directory(project); }, {}},
    {"LeftChangesRestoreThem",
     [](const TempHome& home, const std::string& project) {
         ASSERT_TRUE(WriteProjectHeader(project, NewProjectHeader()));
         ASSERT_TRUE(fs::copy_file(project, home.Temp() + "/AVI1A2B.TMP"));
         const std::string owner = "1\n" + project;
         WriteBytes(home.Temp() + "/AVI1A2B.TMP.project", Bytes(owner.begin(), owner.end()));
     },
     {"AVI1A2B.TMP", "AVI1A2B.TMP.project"}},
};

void PrintTo(const StartupQuestionCase& c, std::ostream* out)
{
    *out << c.name;
}

class StartupQuestion : public testing::TestWithParam<StartupQuestionCase> {};

// The program waits on the question in a loop of its own before its main loop runs: a termination
// signal then still ends it, normally, through the window's close, and the question decides nothing.
TEST_P(StartupQuestion, ATerminationSignalEndsTheProgram)
{
    TempHome home;
    const std::string project = home / "film.AVIprj";
    GetParam().make(home, project);
    std::vector<std::string> environment = home.Environment();
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    // The signal must come once the program handles it; one that comes sooner ends the program
    // by its default action, and the next try waits longer.
    for (auto settle = 500ms; settle <= 8s; settle *= 2) {
        BackgroundProgram framotix(std::string(FRAMOTIX_BIN_DIR) + "/framotix", {project}, environment);
        ASSERT_TRUE(framotix.Started());
        std::this_thread::sleep_for(settle);
        framotix.Signal(SIGTERM);
        const std::optional<int> status = framotix.Wait(20s);
        ASSERT_TRUE(status) << "framotix still runs after SIGTERM\n" << framotix.Err();
        if (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM)
            continue;
        ASSERT_TRUE(WIFEXITED(*status)) << framotix.Err();
        EXPECT_EQ(WEXITSTATUS(*status), 0) << framotix.Err();
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(home.Temp()))
            if (entry.path().filename().string().starts_with("AVI"))
                left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, GetParam().leftInTemp);
        return;
    }
    FAIL() << "framotix never got as far as handling the signal";
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupQuestion, testing::ValuesIn(startupQuestionCases),
                         [](const testing::TestParamInfo<StartupQuestionCase>& info) { return std::string(info.param.name); });

}  // namespace
