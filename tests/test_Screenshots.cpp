// The README's picture of the main window, made on request: FRAMOTIX_SCREENSHOTS names the folder
// it goes to (run under Xvfb with QT_QPA_PLATFORM=xcb, so that the desktop's fonts draw it). The
// project lies in a neutral folder, /tmp/Holiday, so that no path of the machine that made the
// picture shows in it.
#include "test_MainWindowSupport.h"

#include <QTest>

namespace {

class Screenshots : public MainWindowTest {};

TEST_F(Screenshots, MainWindow)
{
    const char* folder = std::getenv("FRAMOTIX_SCREENSHOTS");
    if (!folder)
        GTEST_SKIP() << "FRAMOTIX_SCREENSHOTS is not set";
    const std::filesystem::path holiday = "/tmp/Holiday";
    if (std::filesystem::exists(holiday))
        GTEST_SKIP() << holiday << " is there already, and not ours to change";
    std::filesystem::create_directory(holiday);
    std::vector<std::filesystem::path> demo;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(FIXTURES_DIR) + "/../../resources/demo"))
        if (entry.path().filename().string().starts_with("demo"))
            demo.push_back(entry.path());
    std::sort(demo.begin(), demo.end());
    const std::string project = holiday / "Holiday.AVIprj";
    ASSERT_TRUE(WriteProjectHeader(project, NewProjectHeader()));
    for (std::size_t i = 0; i < demo.size(); ++i) {
        std::filesystem::copy_file(demo[i], holiday / demo[i].filename());
        FrameRecord record = NewFrameRecord();
        SetTextField(record.PictureFileName, holiday / demo[i].filename());
        ASSERT_TRUE(WriteFrameRecord(project, std::int32_t(i), record));
    }

    TMainWindow& w = Start({project});
    Select({9});
    QTest::qWait(300);
    EXPECT_TRUE(w.grab().save(QString::fromStdString(std::string(folder) + "/main-window.png")));
    EXPECT_TRUE(CloseAndDestroy());
    std::filesystem::remove_all(holiday);
}

}  // namespace
