#pragma once
#include "platform/qt/FileDialog.h"
#include "platform/qt/Image.h"
#include "project/ProjectSession.h"

#include <QMainWindow>

#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QScrollArea;
class QSplitter;
class QToolBar;
class TFrameCountBox;

// The main window: the frame list on the left, the frame detail panel on the right, the project
// and item commands in the menus and on the tool bar. It is thin wiring: the project's files are
// the project session's business, the pictures the readers'.
class TMainWindow : public QMainWindow {
    Q_OBJECT
public:
    // arguments: the command line after the program's name.
    explicit TMainWindow(std::vector<std::string> arguments, QWidget* parent = nullptr);
    ~TMainWindow() override;

    // The open project: its file (empty when none), its working copy, and whether the working
    // copy holds changes the project file has not got yet.
    TProjectSession Session;
    const std::string& ProjectFileName() const { return Session.ProjectFileName(); }
    const std::string& WorkingCopyFileName() const { return Session.WorkingCopyFileName(); }
    bool ProjectChanged() const { return Session.Changed(); }
    // An edit of the detail panel is pending; UpdatingPanel is set while the program fills it.
    bool Editing = false;
    bool UpdatingPanel = false;

    // Project commands and the working copy. ShowProjectState shows the open project (or none):
    // the panel, the project-bound commands and the status bar. OpenWorkingCopy opens the project
    // file in place of the open one and fills the frame list; SaveProject saves, asking first
    // when another program wrote the project file meanwhile. Both say in a message box when they
    // fail, and then leave the open project as it was.
    void ShowProjectState();
    bool OpenWorkingCopy(const std::string& projectFile);
    bool SaveProject();
    void menu_NovyClick();
    void menu_OtevritClick();
    void menu_UlozitClick();
    void menu_UlozitJakoClick();
    // Close: false when the project stays open because saving it, as the user asked, failed.
    bool menu_ZavritClick();
    void menu_KonecClick();
    void menu_m_projektClick();
    void FormShow();
    bool FormCloseQuery();

    // The frame list.
    void menu_Snimek_PridatClick();
    void AddPictures(const std::vector<std::string>& paths);
    void menu_Snimek_OdebratClick();
    void tl_PosunNahoruClick();
    void tl_PosunDoluClick();
    bool SnimkyKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void UpdateItemCommands();
    void HandleDropFiles(const std::vector<std::string>& paths);

    // The detail panel.
    void SnimkyClick();
    void ShowFrameRecord(const FrameRecord& record);
    void ShowMixedSelection();
    void SetEditing(bool on);
    void ed_PictFileNameChange();
    void ch_StretchPictureClick();
    void ch_KeepAspectRatioClick();
    void ud_FramesChange();
    // Says once, as a project opens, that some of its frames hold values this version did not
    // write, which are read as 0.
    void ReportUnknownFrameValues();
    void Button2Click();
    void bt_UlozitZmenyClick();
    void bt_ZrusitZmenyClick();
    void UpdatePreview();
    // Enables every command by the project, the editing state and the selection.
    void UpdateCommands();

    // The shell's own commands.
    void menu_GenerovatAVIClick();
    void menu_tools_ext_unregClick(QAction* sender);
    void menu_WWWPageClick();
    void menu_OProgramuClick();
    void ExchangeWindowSettings(bool write);

    QToolBar* ToolBar1 = nullptr;
    QListWidget* Snimky = nullptr;
    QSplitter* sp_Rozdelovatko = nullptr;
    QWidget* PanelMain = nullptr;
    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    QLineEdit* ed_PictFileName = nullptr;
    QPushButton* Button2 = nullptr;
    QCheckBox* ch_StretchPicture = nullptr;
    QCheckBox* ch_KeepAspectRatio = nullptr;
    TFrameCountBox* ud_Frames = nullptr;
    QPushButton* bt_ZrusitZmeny = nullptr;
    QPushButton* bt_UlozitZmeny = nullptr;
    QLabel* lb_RozmerySnimku = nullptr;
    QScrollArea* ScrollBox_Picture = nullptr;
    TImage* Image_Preview = nullptr;
    QLabel* StatusBarPanel0 = nullptr;
    QLabel* StatusBarPanel1 = nullptr;

    QMenu* menu_m_projekt = nullptr;
    QMenu* menu_m_polozka = nullptr;
    QMenu* menu_m_nastroje = nullptr;
    QMenu* menu_m_napoveda = nullptr;
    QAction* menu_Novy = nullptr;
    QAction* menu_Otevrit = nullptr;
    QAction* menu_Ulozit = nullptr;
    QAction* menu_UlozitJako = nullptr;
    QAction* menu_Zavrit = nullptr;
    QAction* menu_Konec = nullptr;
    QAction* menu_Snimek_Pridat = nullptr;
    QAction* menu_Snimek_Odebrat = nullptr;
    QAction* menu_GenerovatAVI = nullptr;
    QAction* menu_tools_ext_reg = nullptr;
    QAction* menu_tools_ext_unreg = nullptr;
    QAction* menu_WWWPage = nullptr;
    QAction* menu_OProgramu = nullptr;
    QAction* tl_Projekt_Novy = nullptr;
    QAction* tl_Project_Open = nullptr;
    QAction* tl_Project_Save = nullptr;
    QAction* tl_Project_SaveAs = nullptr;
    QAction* tl_Project_Close = nullptr;
    QAction* tl_PosunNahoru = nullptr;
    QAction* tl_PosunDolu = nullptr;
    QAction* tl_Polozka_Add = nullptr;
    QAction* tl_Polozka_Remove = nullptr;
    QAction* tl_Nastroje_GenerateAVI = nullptr;

    TFileDialog SaveDialog_Projekt;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateMenusAndToolBar();
    void CreatePanel();
    void CreateStatusBar();
    void FormCreate();
    void FormDestroy();
    bool CloseProject(bool askToSave);
    // Asks whether to save the changes of the open project before it goes; false when it must
    // stay, because the save the user asked for did not happen.
    bool OfferToSave();
    // True unless the file looks like a picture or a video and the user would rather not open it
    // as a project.
    bool ConfirmProjectFile(const std::string& projectFile);
    // Offers the unsaved changes that programs which ended without closing their project left
    // behind; true when one of them is now the open project.
    bool OfferLeftChanges();
    void FillFrameList();
    void TakeProjectFromCommandLine();
    std::vector<std::int32_t> SelectedLines() const;
    void SelectOnly(int line);
    void MoveSelectedLine(MoveDirection direction);
    bool Report(const ProjectResult& result);
    void ShowPictureFileName(const std::string& name);
    // The keep-aspect box means something only for stretched pictures.
    void UpdateKeepAspectRatioEnabled();
    // Shows the record's hold, or for a merged record the marker of mixed holds, which only then
    // the box can hold.
    void ShowHoldFrames(const FrameRecord& record);
    std::string PictureFileNameOfEdit() const;

    std::vector<std::string> arguments_;
    std::string startupProject_;   // the last project, opened when the window is first shown
    std::string projectToReopen_;  // noted when closing was accepted, stored as "LastProject"
    bool shown_ = false;
    std::string panelFileName_;  // the file name the panel shows, as the record holds its bytes
};
