// The main window's project commands: New, Open, Save, Save as, Close, Exit, the last project and
// the project named on the command line. The files themselves are the project session's.
#include "mainwindow/uMainWindow.h"

#include "mainwindow/uSdilenePrvky.h"
#include "platform/files/Files.h"
#include "platform/qt/MessageBox.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <filesystem>
#include <system_error>

namespace {

const char* const saveQuestion = "Save changes to project?";
const char* const saveCaption = "Project changed";

// The path as the project's absolute name: its folder resolved as the system sees it, its file
// name kept. A folder that does not exist stays in the name, so nothing lands somewhere else.
std::string AbsoluteProjectPath(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::path absolute = fs::absolute(fs::path(path), ignored);
    fs::path folder = fs::weakly_canonical(absolute.parent_path(), ignored);
    std::string result = folder.string();
    if (result.empty() || result.back() != '/')
        result += '/';
    return result + absolute.filename().string();
}

std::string FolderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

bool TMainWindow::Report(const ProjectResult& result)
{
    if (!result)
        MessageBoxA(this, result.error, "Error", MB_OK | MB_ICONERROR);
    return result.ok;
}

void TMainWindow::ShowProjectState()
{
    bool open = Session.IsOpen();
    Panel1->setVisible(open);
    StatusBarPanel1->setText(open ? "Project: " + QFile::decodeName(QByteArray::fromStdString(ProjectFileName()))
                                  : QStringLiteral("No project opened."));
    UpdateCommands();
}

void TMainWindow::FillFrameList()
{
    QStringList lines;
    for (const std::string& name : Session.FrameDisplayNames())
        lines << QFile::decodeName(QByteArray::fromStdString(name));
    Snimky->clear();
    Snimky->addItems(lines);
}

bool TMainWindow::OpenWorkingCopy(const std::string& projectFile)
{
    bool opened = Report(Session.Open(projectFile));
    FillFrameList();
    ShowProjectState();
    return opened;
}

bool TMainWindow::SaveProject()
{
    return Report(Session.Save());
}

bool TMainWindow::CloseProject(bool askToSave)
{
    if (Session.IsOpen()) {
        // A save that fails keeps the project open, changes and all, instead of dropping them.
        if (askToSave && Session.Changed() && MessageBoxA(this, saveQuestion, saveCaption, MB_YESNO | MB_ICONQUESTION) == IDYES &&
            !SaveProject())
            return false;
        Snimky->clear();
        Session.Close();
        ShowProjectState();
        SnimkyClick();
    }
    return true;
}

bool TMainWindow::menu_ZavritClick()
{
    return CloseProject(true);
}

void TMainWindow::menu_NovyClick()
{
    SdilenePrvky->PrepareOpenDialog(TSdilenePrvky::ProjectFile);
    SdilenePrvky->OpenDialog.Title = "Creating new project...Please,select name of new project";
    if (!SdilenePrvky->Execute(this))
        return;
    std::string chosen = SdilenePrvky->OpenDialog.FileName;
    if (FileExists(chosen) &&
        MessageBoxA(this, "Project file exists!\r\nOverwrite it?", "Error", MB_YESNOCANCEL | MB_ICONERROR) != IDYES)
        return;
    if (!CloseProject(true))
        return;
    Report(Session.New(AbsoluteProjectPath(chosen)));
    FillFrameList();
    ShowProjectState();
}

void TMainWindow::menu_OtevritClick()
{
    SdilenePrvky->PrepareOpenDialog(TSdilenePrvky::ProjectFile);
    SdilenePrvky->OpenDialog.Options |= ofFileMustExist;
    if (!SdilenePrvky->Execute(this) || !CloseProject(true))
        return;
    OpenWorkingCopy(AbsoluteProjectPath(SdilenePrvky->OpenDialog.FileName));
    SetEditing(false);
}

void TMainWindow::menu_UlozitClick()
{
    SaveProject();
}

void TMainWindow::menu_UlozitJakoClick()
{
    if (!ExecuteFileDialog(this, SaveDialog_Projekt))
        return;
    std::string chosen = SaveDialog_Projekt.FileName;
    if (FileExists(chosen) && MessageBoxA(this, "File exists.\r\nOverwrite it?", "Question", MB_YESNOCANCEL) != IDYES)
        return;
    Report(Session.SaveAs(AbsoluteProjectPath(chosen)));
    ShowProjectState();
}

void TMainWindow::menu_KonecClick()
{
    close();
}

bool TMainWindow::FormCloseQuery()
{
    if (Editing) {
        MessageBoxA(this,
                    "You are changing some items.\r\nPlease, confirm(cancel) your changes and than close this program",
                    "Warning", MB_OK | MB_ICONERROR);
        bt_UlozitZmeny->setFocus();
        return false;
    }
    if (Session.Changed()) {
        int answer = MessageBoxA(this, saveQuestion, saveCaption, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL || (answer == IDYES && !SaveProject()))
            return false;
    }
    projectToReopen_ = ProjectFileName();
    CloseProject(false);
    return true;
}

void TMainWindow::menu_m_projektClick()
{
    QFont font = menu_Ulozit->font();
    font.setBold(Session.Changed());
    menu_Ulozit->setFont(font);
    menu_m_projekt->setDefaultAction(Session.Changed() ? menu_Ulozit : nullptr);
}

void TMainWindow::TakeProjectFromCommandLine()
{
    const std::string& argument = arguments_.front();
    if (FileExists(argument)) {
        startupProject_ = AbsoluteProjectPath(argument);
        return;
    }
    if (MessageBoxA(this, "Project doesn't exists.\r\nDo you want to create it?", "Question",
                    MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
        return;
    std::string project = AbsoluteProjectPath(argument);
    if (!std::filesystem::is_directory(FolderOf(project))) {
        MessageBoxA(this, "Folder " + FolderOf(project) + " doesn't exist.\r\nThe project can't be created there.",
                    "Error", MB_OK | MB_ICONERROR);
        return;
    }
    // A project made here starts from a header of zeros, not from New's defaults.
    if (Report(Session.New(project, ProjectHeader{})))
        startupProject_.clear();
}

void TMainWindow::FormShow()
{
    if (arguments_.size() == 1)
        TakeProjectFromCommandLine();
    if (!startupProject_.empty())
        OpenWorkingCopy(startupProject_);
    else
        ShowProjectState();
}
