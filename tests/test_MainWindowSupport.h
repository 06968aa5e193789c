#pragma once
// What the main window tests share: one Qt application on the offscreen platform, scripted answers
// for every message box and file dialog, and a window started in a temporary home.
#include "TempHome.h"
#include "mainwindow/uMainWindow.h"
#include "mainwindow/uSdilenePrvky.h"
#include "platform/qt/FileDialog.h"
#include "platform/qt/MessageBox.h"
#include "platform/files/Files.h"
#include "project/ProjectFile.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Fontconfig keeps a cache for the life of the process, which the leak checker reports at exit.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

inline QApplication& Application()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// The answers a test scripts for the boxes and dialogs, in the order they come, and what was
// asked. A box or dialog that nobody scripted fails the test and is answered with its cancel.
class Script {
public:
    Script()
    {
        SetMessageBoxHook([this](const MessageBoxCall& call) {
            boxes.push_back(call);
            if (boxAnswers_.empty()) {
                ADD_FAILURE() << "unexpected message box: " << call.caption << ": " << call.text;
                return IDCANCEL;
            }
            int answer = boxAnswers_.front();
            boxAnswers_.pop_front();
            return answer;
        });
        SetFileDialogHook([this](const TFileDialog& dialog) -> std::optional<std::vector<std::string>> {
            dialogs.push_back(dialog);
            if (dialogAnswers_.empty()) {
                ADD_FAILURE() << "unexpected file dialog: " << dialog.Title;
                return std::nullopt;
            }
            auto answer = dialogAnswers_.front();
            dialogAnswers_.pop_front();
            return answer;
        });
    }
    ~Script()
    {
        SetMessageBoxHook({});
        SetFileDialogHook({});
        EXPECT_TRUE(boxAnswers_.empty()) << boxAnswers_.size() << " scripted box answers left over";
        EXPECT_TRUE(dialogAnswers_.empty()) << dialogAnswers_.size() << " scripted dialog answers left over";
    }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    Script& Answer(int answer)
    {
        boxAnswers_.push_back(answer);
        return *this;
    }
    Script& Choose(std::vector<std::string> files)
    {
        dialogAnswers_.push_back(std::move(files));
        return *this;
    }
    Script& CancelDialog()
    {
        dialogAnswers_.push_back(std::nullopt);
        return *this;
    }

    std::vector<MessageBoxCall> boxes;
    std::vector<TFileDialog> dialogs;

private:
    std::deque<int> boxAnswers_;
    std::deque<std::optional<std::vector<std::string>>> dialogAnswers_;
};

// A window test: a temporary home (settings store, temporary folder), the scripted answers, the
// data module and the main window, started as the program starts it.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() { Application(); }

    TMainWindow& Start(std::vector<std::string> arguments = {})
    {
        window.reset();
        window = std::make_unique<TMainWindow>(std::move(arguments));
        window->show();
        return *window;
    }
    // Closes the window as the user does, and destroys it as the program's end does.
    bool CloseAndDestroy()
    {
        bool closed = window->close();
        if (closed)
            window.reset();
        return closed;
    }

    std::string Path(const std::string& name) const { return home / name; }
    // An (empty) file that stands for a picture; the list does not read pictures.
    std::string Picture(const std::string& name) const
    {
        std::string path = Path("pictures/" + name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << "";
        return path;
    }
    // A project file holding the New header and one record per picture.
    std::string Project(const std::string& name, const std::vector<std::string>& pictures = {}) const
    {
        std::string path = Path(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::remove(path);
        WriteProjectHeader(path, NewProjectHeader());
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            FrameRecord record = NewFrameRecord();
            SetTextField(record.PictureFileName, pictures[i]);
            WriteFrameRecord(path, std::int32_t(i), record);
        }
        return path;
    }

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < window->Snimky->count(); ++i)
            lines.push_back(window->Snimky->item(i)->text().toStdString());
        return lines;
    }
    // The file-name parts of the pictures that the records of a project file name.
    static std::vector<std::string> RecordNames(const std::string& file)
    {
        std::vector<std::string> names;
        FrameRecord record;
        for (std::int32_t i = 0; ReadFrameRecord(file, i, record); ++i)
            names.push_back(FileNamePart(TextField(record.PictureFileName)));
        return names;
    }
    // Working copies (and the remover's second file) in the temporary folder; the owner files
    // beside them are not counted.
    std::vector<std::string> TemporaryFiles() const
    {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(home.Temp()))
            if (entry.path().filename().string().starts_with("AVI") && entry.path().extension() == ".TMP")
                files.push_back(entry.path().string());
        return files;
    }
    void Select(const std::vector<int>& lines)
    {
        window->Snimky->clearSelection();
        for (int line : lines)
            window->Snimky->item(line)->setSelected(true);
    }

    TempHome home;
    Script script;
    TSdilenePrvky dataModule;
    std::unique_ptr<TMainWindow> window;
};
