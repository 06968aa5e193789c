// The main window's project commands: New, Open, Save, Save as, Close, Exit, the last project and
// the project named on the command line. The files themselves are the project session's.
#include "mainwindow/uMainWindow.h"

#include "mainwindow/uSdilenePrvky.h"
#include "platform/files/Files.h"
#include "platform/qt/LocalFileName.h"
#include "platform/qt/MessageBox.h"

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <filesystem>

namespace {

const char* const saveQuestion = "Save changes to project?";
const char* const saveCaption = "Project changed";

// Settings another program left in the header's reserved bytes are read as this program's
// defaults; the user hears of it once, as the project opens.
void NoteForeignSettings(QWidget* owner, const TProjectSession& session)
{
    ProjectHeader header;
    if (!session.ReadHeader(header))
        return;
    if (const std::string note = ForeignFrameRateNote(header); !note.empty())
        MessageBoxA(owner, note, "Warning", MB_OK | MB_ICONWARNING);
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
    StatusBarPanel1->setText(open ? "Project: " + FromLocal(ProjectFileName())
                                  : QStringLiteral("No project opened."));
    UpdateCommands();
}

void TMainWindow::FillFrameList()
{
    QStringList lines;
    for (const std::string& name : Session.FrameDisplayNames())
        lines << FromLocal(name);
    Snimky->clear();
    Snimky->addItems(lines);
}

bool TMainWindow::OpenWorkingCopy(const std::string& projectFile)
{
    // The project open before goes only once the new one is read: a file that cannot be opened
    // leaves it as it was.
    if (!Report(Session.Open(projectFile)))
        return false;
    NoteForeignSettings(this, Session);
    FillFrameList();
    ShowProjectState();
    SnimkyClick();
    ReportUnknownFrameValues();
    return true;
}

bool TMainWindow::SaveProject()
{
    // Another window on the same project, or another program, wrote it since: saving would undo that.
    if (Session.ProjectFileChangedElsewhere() &&
        MessageBoxA(this,
                    ProjectFileName() + " was changed by another program since it was opened or last saved.\r\n"
                                        "Replace it with this project?",
                    "Warning", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
        return false;
    return Report(Session.Save());
}

bool TMainWindow::ConfirmProjectFile(const std::string& projectFile)
{
    // Any file opens as a project, and the next Save writes a project over it.
    return !LooksLikeAnotherFormat(projectFile) ||
        MessageBoxA(this, projectFile + " does not look like a project. Open it anyway?", "Question",
                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

bool TMainWindow::OfferToSave()
{
    // A save that fails keeps the project open, changes and all, instead of dropping them.
    return !Session.IsOpen() || !Session.Changed() ||
        MessageBoxA(this, saveQuestion, saveCaption, MB_YESNO | MB_ICONQUESTION) != IDYES || SaveProject();
}

bool TMainWindow::CloseProject(bool askToSave)
{
    if (Session.IsOpen()) {
        if (askToSave && !OfferToSave())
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
    if (!OfferToSave() || !Report(Session.New(AbsoluteProjectPath(chosen))))
        return;
    FillFrameList();
    ShowProjectState();
    SnimkyClick();
}

void TMainWindow::menu_OtevritClick()
{
    SdilenePrvky->PrepareOpenDialog(TSdilenePrvky::ProjectFile);
    SdilenePrvky->OpenDialog.Options |= ofFileMustExist;
    if (!SdilenePrvky->Execute(this))
        return;
    const std::string chosen = AbsoluteProjectPath(SdilenePrvky->OpenDialog.FileName);
    if (ConfirmProjectFile(chosen) && OfferToSave() && OpenWorkingCopy(chosen))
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
        const std::string project = AbsoluteProjectPath(argument);
        if (ConfirmProjectFile(project))
            startupProject_ = project;
        return;
    }
    if (MessageBoxA(this, "Project doesn't exists.\r\nDo you want to create it?", "Question",
                    MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
        return;
    std::string project = AbsoluteProjectPath(argument);
    if (!std::filesystem::is_directory(FolderPart(project))) {
        MessageBoxA(this, "Folder " + FolderPart(project) + " doesn't exist.\r\nThe project can't be created there.",
                    "Error", MB_OK | MB_ICONERROR);
        return;
    }
    // A project made here starts from a header of zeros, not from New's defaults.
    if (Report(Session.New(project, ProjectHeader{})))
        startupProject_.clear();
}

bool TMainWindow::OfferLeftChanges()
{
    bool restored = false;
    // One project at a time: once one is restored, the others wait for the next start.
    for (TLeftWorkingCopy& left : FindLeftWorkingCopies(TempFolder())) {
        if (restored)
            break;
        // Cancel (Escape, a signal to end) decides nothing: the changes wait for the next start.
        const int answer = MessageBoxA(this, "Unsaved changes of " + left.projectFileName + " were found. Restore them?",
                                       "Question", MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL)
            break;
        if (answer == IDNO) {
            DeleteLeftWorkingCopy(left);
        } else if (Report(Session.Restore(left))) {
            NoteForeignSettings(this, Session);
            FillFrameList();
            ShowProjectState();
            SnimkyClick();
            restored = true;
        }
    }
    return restored;
}

void TMainWindow::FormShow()
{
    // Restored changes take the place of the project the start would have opened.
    if (OfferLeftChanges())
        return;
    if (arguments_.size() == 1)
        TakeProjectFromCommandLine();
    if (!startupProject_.empty())
        OpenWorkingCopy(startupProject_);
    else
        ShowProjectState();
}
