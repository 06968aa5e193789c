/*
 * Builds the main window, connects its menus and tool bar to their handlers, and keeps its
 * geometry and last project in the settings. The constructor makes the list, the panel, the
 * commands and the status bar first, then calls FormCreate, which loads the settings and sets the
 * first state; the destructor writes the settings back. UpdateCommands works out what is enabled
 * from Session, Editing and the list's selection. Dropped files and a failed browser start are
 * handled through the event loop, after the event that brought them has ended.
 */
#include "mainwindow/uMainWindow.h"

#include "aviwindow/uAVICreateWindow.h"
#include "mainwindow/BuildSettings.h"
#include "mainwindow/uAboutWindow.h"
#include "mainwindow/uSdilenePrvky.h"
#include "platform/qt/LocalFileName.h"
#include "platform/qt/MessageBox.h"
#include "platform/files/Files.h"
#include "platform/qt/ScreenPlacement.h"
#include "platform/shell/Shell.h"
#include "registry/uRegisterKonst.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

namespace {

// The geometry until stored settings replace it. The list gets what the panel and the splitter's
// handle leave: 578 - 406 - 4 = 168 pixels.
constexpr int DesignedLeft = 188, DesignedTop = 55, DesignedWidth = 578, DesignedHeight = 470;
constexpr int DesignedPanelWidth = 406;
constexpr int SplitterWidth = 4;

// The desktop theme's icon comes first; the built-in picture is the fallback, so "project-new" is
// read from :/glyphs/project-new.svg only when the theme has no "document-new".
QIcon Glyph(const char* themeName, const char* file)
{
    return QIcon::fromTheme(themeName, QIcon(QStringLiteral(":/glyphs/%1.svg").arg(file)));
}

// A command's menu item or tool button, named as the program's code knows it.
QAction* Command(QObject* owner, const char* name, const QString& text)
{
    auto* action = new QAction(text, owner);
    action->setObjectName(name);
    return action;
}

QAction* ToolButton(QToolBar* bar, const char* name, const QString& hint, const QIcon& glyph)
{
    QAction* action = Command(bar, name, hint);
    // A tooltip only: a status tip would blank both status panels while the mouse is on the button.
    action->setToolTip(hint);
    action->setIcon(glyph);
    // The bar makes the button while adding the action, so widgetForAction below has nothing to
    // find before this line.
    bar->addAction(action);
    // A screen reader says the whole hint, "..." included, as the tooltip shows it.
    bar->widgetForAction(action)->setAccessibleName(hint);
    return action;
}

// The local paths of dropped file URLs, in the order the file manager lists them.
std::vector<std::string> DroppedFiles(const QMimeData* data)
{
    // Stays empty for missing data or data without URLs. Web addresses are skipped, so a drop of
    // one link and one file gives just the file.
    std::vector<std::string> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.push_back(ToLocal(url.toLocalFile()));
    return files;
}

}  // namespace

TMainWindow::TMainWindow(std::vector<std::string> arguments, QWidget* parent)
    : QMainWindow(parent), arguments_(std::move(arguments))
{
    setObjectName("MainWindow");
    setWindowTitle("Framotix - program to create AVI video's");
    setWindowIcon(QIcon(":/icons/framotix.svg"));
    setGeometry(DesignedLeft, DesignedTop, DesignedWidth, DesignedHeight);

    Snimky = new QListWidget;
    Snimky->setObjectName("Snimky");
    Snimky->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Snimky->setAccessibleName("Frames");
    // Sends the list's key presses through eventFilter before the list handles them itself.
    Snimky->installEventFilter(this);
    connect(Snimky, &QListWidget::itemSelectionChanged, this, &TMainWindow::SnimkyClick);

    PanelMain = new QWidget;
    PanelMain->setObjectName("PanelMain");
    CreatePanel();

    sp_Rozdelovatko = new QSplitter(Qt::Horizontal);
    sp_Rozdelovatko->setObjectName("sp_Rozdelovatko");
    sp_Rozdelovatko->setHandleWidth(SplitterWidth);
    sp_Rozdelovatko->setChildrenCollapsible(false);
    sp_Rozdelovatko->addWidget(Snimky);
    sp_Rozdelovatko->addWidget(PanelMain);
    // When the window is resized, the list takes the change in width and the panel keeps its own.
    sp_Rozdelovatko->setStretchFactor(0, 1);
    sp_Rozdelovatko->setStretchFactor(1, 0);
    sp_Rozdelovatko->setSizes({DesignedWidth - DesignedPanelWidth - SplitterWidth, DesignedPanelWidth});
    setCentralWidget(sp_Rozdelovatko);

    CreateMenusAndToolBar();
    CreateStatusBar();
    SaveDialog_Projekt.Save = true;
    SaveDialog_Projekt.DefaultExt = "AVIprj";
    // The literal is split in two because a hex escape takes in every hex digit that follows: the
    // "ec" of the next word would otherwise become part of the escape.
    SaveDialog_Projekt.Filter = "AVI projekt (*.AVIprj)|*.AVIprj|V\xC5\xA1" "echny soubory (*.*)|*.*";
    SaveDialog_Projekt.FilterIndex = 1;
    RememberDialogFolder(SaveDialog_Projekt, "LastSaveAsFolder");
    // Must stay last: loading the settings uses the splitter and the panel, and the window's first
    // state needs the widgets made above.
    FormCreate();
}

// This body runs before the base class deletes the child widgets, so FormDestroy can still ask the
// splitter for its sizes.
TMainWindow::~TMainWindow()
{
    FormDestroy();
}

// Most commands exist twice, as a menu item and as a tool button, and both lead to the same
// handler. A new pair also needs its place in UpdateCommands, or its two halves will not be
// enabled and disabled together.
void TMainWindow::CreateMenusAndToolBar()
{
    ToolBar1 = addToolBar("Tool bar");
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->setIconSize(QSize(16, 16));
    tl_Projekt_Novy = ToolButton(ToolBar1, "tl_Projekt_Novy", "Create new project", Glyph("document-new", "project-new"));
    tl_Project_Open = ToolButton(ToolBar1, "tl_Project_Open", "Open existing project", Glyph("document-open", "project-open"));
    tl_Project_Save = ToolButton(ToolBar1, "tl_Project_Save", "Save project", Glyph("document-save", "project-save"));
    tl_Project_SaveAs = ToolButton(ToolBar1, "tl_Project_SaveAs", "Save project as..", Glyph("document-save-as", "project-save-as"));
    tl_Project_Close = ToolButton(ToolBar1, "tl_Project_Close", "Close current project", Glyph("window-close", "project-close"));
    ToolBar1->addSeparator();
    tl_PosunNahoru = ToolButton(ToolBar1, "tl_PosunNahoru", "Move up(ALT+ UP arrow)", Glyph("go-up", "move-up"));
    tl_PosunDolu = ToolButton(ToolBar1, "tl_PosunDolu", "Move down(ALT+ DOWN arrow)", Glyph("go-down", "move-down"));
    tl_Polozka_Add = ToolButton(ToolBar1, "tl_Polozka_Add", "Add pictures...", Glyph("list-add", "pictures-add"));
    tl_Polozka_Remove = ToolButton(ToolBar1, "tl_Polozka_Remove", "Remove selected items", Glyph("list-remove", "pictures-remove"));
    ToolBar1->addSeparator();
    tl_Nastroje_GenerateAVI = ToolButton(ToolBar1, "tl_Nastroje_GenerateAVI", "Generate AVI...", Glyph("media-record", "generate-avi"));

    menu_m_projekt = menuBar()->addMenu("&Project");
    menu_m_projekt->setObjectName("menu_m_projekt");
    menu_Novy = menu_m_projekt->addAction("&New...");
    menu_Otevrit = menu_m_projekt->addAction("&Open...");
    menu_Ulozit = menu_m_projekt->addAction("&Save");
    menu_UlozitJako = menu_m_projekt->addAction("Save &as...");
    menu_Zavrit = menu_m_projekt->addAction("&Close");
    menu_m_projekt->addSeparator();
    menu_Konec = menu_m_projekt->addAction("&Exit");

    menu_m_polozka = menuBar()->addMenu("&Items");
    menu_m_polozka->setObjectName("menu_m_polozka");
    menu_Snimek_Pridat = menu_m_polozka->addAction("&Add pictures...");
    menu_Snimek_Odebrat = menu_m_polozka->addAction("&Remove items...");

    menu_m_nastroje = menuBar()->addMenu("&Tools");
    menu_m_nastroje->setObjectName("menu_m_nastroje");
    menu_GenerovatAVI = menu_m_nastroje->addAction("&Generate AVI file...");
    QMenu* extension = menu_m_nastroje->addMenu("&Project extension");
    extension->setObjectName("menu_tools_ext");
    menu_tools_ext_reg = extension->addAction("&Register");
    menu_tools_ext_unreg = extension->addAction("&Unregister");

    menu_m_napoveda = menuBar()->addMenu("&Help");
    menu_m_napoveda->setObjectName("menu_m_napoveda");
    menu_WWWPage = menu_m_napoveda->addAction("&WWW site...");
    menu_OProgramu = menu_m_napoveda->addAction("&About...");

    const std::pair<QAction*, const char*> names[] = {
        {menu_Novy, "menu_Novy"}, {menu_Otevrit, "menu_Otevrit"}, {menu_Ulozit, "menu_Ulozit"},
        {menu_UlozitJako, "menu_UlozitJako"}, {menu_Zavrit, "menu_Zavrit"}, {menu_Konec, "menu_Konec"},
        {menu_Snimek_Pridat, "menu_Snimek_Pridat"}, {menu_Snimek_Odebrat, "menu_Snimek_Odebrat"},
        {menu_GenerovatAVI, "menu_GenerovatAVI"}, {menu_tools_ext_reg, "menu_tools_ext_reg"},
        {menu_tools_ext_unreg, "menu_tools_ext_unreg"}, {menu_WWWPage, "menu_WWWPage"},
        {menu_OProgramu, "menu_OProgramu"}};
    // The menu items come from addAction with a text only, so they get their object names here;
    // the tool buttons got theirs in Command.
    for (auto [action, name] : names)
        action->setObjectName(name);
    // The desktop's usual keys, beside the access keys; the menus show them.
    const std::pair<QAction*, QKeyCombination> shortcuts[] = {
        {menu_Novy, Qt::CTRL | Qt::Key_N},          {menu_Otevrit, Qt::CTRL | Qt::Key_O},
        {menu_Ulozit, Qt::CTRL | Qt::Key_S},        {menu_UlozitJako, Qt::CTRL | Qt::SHIFT | Qt::Key_S},
        {menu_Zavrit, Qt::CTRL | Qt::Key_W},        {menu_Konec, Qt::CTRL | Qt::Key_Q},
        {menu_OProgramu, QKeyCombination(Qt::Key_F1)}};
    for (auto [action, keys] : shortcuts)
        action->setShortcut(keys);

    // Drops the checked flag that triggered carries, so that handlers without parameters can be
    // connected. It fits only members that return void and take nothing; the commands that do not
    // go through it have lambdas of their own below.
    auto on = [this](QAction* action, void (TMainWindow::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    on(menu_Novy, &TMainWindow::menu_NovyClick);
    on(tl_Projekt_Novy, &TMainWindow::menu_NovyClick);
    on(menu_Otevrit, &TMainWindow::menu_OtevritClick);
    on(tl_Project_Open, &TMainWindow::menu_OtevritClick);
    on(menu_Ulozit, &TMainWindow::menu_UlozitClick);
    on(tl_Project_Save, &TMainWindow::menu_UlozitClick);
    on(menu_UlozitJako, &TMainWindow::menu_UlozitJakoClick);
    on(tl_Project_SaveAs, &TMainWindow::menu_UlozitJakoClick);
    on(menu_Konec, &TMainWindow::menu_KonecClick);
    on(menu_Snimek_Pridat, &TMainWindow::menu_Snimek_PridatClick);
    on(tl_Polozka_Add, &TMainWindow::menu_Snimek_PridatClick);
    on(menu_Snimek_Odebrat, &TMainWindow::menu_Snimek_OdebratClick);
    on(tl_Polozka_Remove, &TMainWindow::menu_Snimek_OdebratClick);
    on(tl_PosunNahoru, &TMainWindow::tl_PosunNahoruClick);
    on(tl_PosunDolu, &TMainWindow::tl_PosunDoluClick);
    on(menu_GenerovatAVI, &TMainWindow::menu_GenerovatAVIClick);
    on(tl_Nastroje_GenerateAVI, &TMainWindow::menu_GenerovatAVIClick);
    on(menu_WWWPage, &TMainWindow::menu_WWWPageClick);
    on(menu_OProgramu, &TMainWindow::menu_OProgramuClick);
    for (QAction* close : {menu_Zavrit, tl_Project_Close})
        connect(close, &QAction::triggered, this, [this] { menu_ZavritClick(); });
    // Both items share one handler, which tells them apart by the action passed to it, so each
    // lambda captures its own item.
    for (QAction* item : {menu_tools_ext_reg, menu_tools_ext_unreg})
        connect(item, &QAction::triggered, this, [this, item] { menu_tools_ext_unregClick(item); });
    // Runs each time the Project menu is about to open, before it is drawn.
    connect(menu_m_projekt, &QMenu::aboutToShow, this, &TMainWindow::menu_m_projektClick);
}

void TMainWindow::CreateStatusBar()
{
    StatusBarPanel0 = new QLabel("Framotix version 1.0(stable)");
    StatusBarPanel0->setObjectName("StatusBarPanel0");
    StatusBarPanel0->setMinimumWidth(190);
    // A label's accessible name is its text, which a fixed name would hide from a screen reader;
    // the description says what the text is.
    StatusBarPanel0->setAccessibleDescription("Program version");
    StatusBarPanel1 = new QLabel;
    StatusBarPanel1->setObjectName("StatusBarPanel1");
    StatusBarPanel1->setAccessibleDescription("Project");
    // A label otherwise guesses whether its text is rich text, and a name that looks like markup
    // would not be shown as it is written.
    StatusBarPanel1->setTextFormat(Qt::PlainText);
    statusBar()->setObjectName("StatusBar");
    statusBar()->addWidget(StatusBarPanel0);
    // The stretch of 1 gives this panel all the width that the version panel leaves.
    statusBar()->addWidget(StatusBarPanel1, 1);
}

void TMainWindow::FormCreate()
{
    UpdatingPanel = false;
    SetEditing(false);
    ShowProjectState();
    ExchangeWindowSettings(false);
    setAcceptDrops(true);
    // Called by hand, since the window needs its first state without waiting for the user to
    // select something.
    SnimkyClick();
}

void TMainWindow::FormDestroy()
{
    setAcceptDrops(false);
    ExchangeWindowSettings(true);
}

// One method for both directions, so that the value names stay the same in reading and writing. If
// the settings cannot be opened, a read leaves the designed geometry and no project to start with,
// and a write stores nothing.
void TMainWindow::ExchangeWindowSettings(bool write)
{
    HKEY key = nullptr;
    if (!OpenWindowSettings(write, &key))
        return;
    if (write) {
        // The inner geometry, which setGeometry takes back, whatever frame the desktop adds.
        RegWriteInteger(key, "mx", geometry().x());
        RegWriteInteger(key, "my", geometry().y());
        RegWriteInteger(key, "mw", width());
        RegWriteInteger(key, "mh", height());
        // The panel is the splitter's second widget, hence index 1; its own width stands in if the
        // splitter gives no such entry.
        RegWriteInteger(key, "pW", sp_Rozdelovatko->sizes().value(1, PanelMain->width()));
        RegWriteString(key, "LastProject", projectToReopen_);
    } else {
        // Each missing value falls back to the present one, so a first start keeps 188, 55, 578
        // and 470.
        QRect stored(RegReadInteger(key, "mx", geometry().x()), RegReadInteger(key, "my", geometry().y()),
                     RegReadInteger(key, "mw", width()), RegReadInteger(key, "mh", height()));
        // The screens may have changed since the values were written, so the rectangle is adjusted
        // before it is used. This comes before the splitter is sized, because the list's share is
        // taken from the new width.
        setGeometry(KeepReachableOnScreens(stored));
        int panelWidth = RegReadInteger(key, "pW", DesignedPanelWidth);
        sp_Rozdelovatko->setSizes({width() - panelWidth - SplitterWidth, panelWidth});
        // A project that has been deleted or moved since the last run is passed over without a
        // message.
        std::string lastProject = RegReadString(key, "LastProject", ProjectFileName());
        if (!lastProject.empty() && FileExists(lastProject))
            startupProject_ = lastProject;
    }
    RegCloseKey(key);
}

void TMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Qt sends a show event each time the window is shown again after being hidden, but the
    // start-up work in FormShow may run only once.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TMainWindow::closeEvent(QCloseEvent* event)
{
    // An ignored close event leaves the window open, so a refusal in FormCloseQuery keeps the
    // program running.
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

void TMainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Without acceptance here the drop itself would never arrive, so a drag with no local file is
    // turned away at the window's edge.
    if (!DroppedFiles(event->mimeData()).empty())
        event->acceptProposedAction();
}

void TMainWindow::dropEvent(QDropEvent* event)
{
    // The paths are copied out now, because the mime data belongs to the drag and may be gone when
    // the queued call runs.
    std::vector<std::string> files = DroppedFiles(event->mimeData());
    if (files.empty())
        return;
    event->acceptProposedAction();
    // The drop ends first, so the file manager is not kept waiting while a question is open.
    QMetaObject::invokeMethod(this, [this, files] { HandleDropFiles(files); }, Qt::QueuedConnection);
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Snimky && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Returning true ends the key press here; a key that SnimkyKeyDown does not take goes on
        // to the list, so moving through it and selecting work as usual.
        if (SnimkyKeyDown(key->key(), key->modifiers()))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainWindow::menu_GenerovatAVIClick()
{
    // Uses the shared open dialog, which must be prepared for AVI files before the current name is
    // put in. An empty optional means that the user cancelled, which differs from an empty name.
    auto askAviFileName = [](QWidget* owner, const std::string& current) -> std::optional<std::string> {
        SdilenePrvky->PrepareOpenDialog(TSdilenePrvky::AviFile);
        SdilenePrvky->OpenDialog.FileName = current;
        if (!SdilenePrvky->Execute(owner))
            return std::nullopt;
        return SdilenePrvky->OpenDialog.FileName;
    };
    // While the video is made, nothing may change the project or start another run.
    auto enableProjectCommands = [this](bool enabled) {
        // UpdateCommands allows this command only with an open project and no editing, when the
        // list and the Items menu are enabled too, so passing true puts them back as they were.
        Snimky->setEnabled(enabled);
        menu_m_polozka->menuAction()->setEnabled(enabled);
        menu_m_projekt->menuAction()->setEnabled(enabled);
    };
    TAVICreateWindow window(this, Session, askAviFileName, enableProjectCommands);
    window.exec();
    // Asked after the dialog closes, whatever exec returned: settings changed without making a
    // video still mark the project as changed.
    if (window.SettingsChanged())
        Session.MarkChanged();
}

void TMainWindow::menu_tools_ext_unregClick(QAction* sender)
{
    // A settings file that cannot be read is left alone, and then the user must not be told it worked.
    if (sender == menu_tools_ext_reg) {
        if (RegisterProjectExtension())
            MessageBoxA(this, "Extension .AVIprj was succesfully registered.", "Information", MB_OK | MB_ICONINFORMATION);
        else
            MessageBoxA(this, "Extension .AVIprj couldn't be registered: a settings file couldn't be read or written.", "Error",
                        MB_OK | MB_ICONERROR);
    } else {
        if (UnregisterProjectExtension())
            MessageBoxA(this, "Extension .AVIprj was succesfully unregistered.", "Information", MB_OK | MB_ICONINFORMATION);
        else
            MessageBoxA(this, "Extension .AVIprj couldn't be unregistered: a settings file couldn't be read or written.", "Error",
                        MB_OK | MB_ICONERROR);
    }
}

void TMainWindow::menu_WWWPageClick()
{
    auto reportFailure = [](QWidget* owner) {
        MessageBoxA(owner, "WWW page couldn't be runed , probably you haven't \r\ninstaled any WWW browser.", "Error",
                    MB_OK | MB_ICONERROR);
    };
    // The desktop's opener is started directly, never through a shell. It tells whether a browser
    // took the page only by its exit code (3 when there is none), which comes while the window
    // goes on; a window closed by then has nobody to tell.
    QPointer<TMainWindow> window(this);
    // The exit code comes later, so the report is queued to the application's event loop and the
    // pointer is tested there, just before use; QPointer becomes null when the window is
    // destroyed. An exit code of 0 shows nothing.
    auto ended = [window, reportFailure](int exitCode) {
        if (exitCode != 0)
            QMetaObject::invokeMethod(qApp, [window, reportFailure] { if (window) reportFailure(window); }, Qt::QueuedConnection);
    };
    // An opener that is not found or does not start is reported at once. The test for an empty
    // path comes first, so nothing is started without a program.
    std::string opener = FindProgram("xdg-open");
    if (opener.empty() || !StartProgramWatched(opener, {FRAMOTIX_WEB_ADDRESS}, ended))
        reportFailure(this);
}

void TMainWindow::menu_OProgramuClick()
{
    TAboutWindow about(this);
    about.exec();
}

// Sets every command anew from the present state, so it can be called after any change and in any
// order. New and Open need only that nothing is being edited; saving, closing, adding and
// generating also need an open project.
void TMainWindow::UpdateCommands()
{
    const bool open = Session.IsOpen();
    const bool idle = !Editing;
    const auto selected = Snimky->selectedItems().size();
    for (QAction* command : {menu_Novy, tl_Projekt_Novy, menu_Otevrit, tl_Project_Open})
        command->setEnabled(idle);
    for (QAction* command : {menu_Ulozit, tl_Project_Save, menu_UlozitJako, tl_Project_SaveAs, menu_Zavrit,
                             tl_Project_Close, menu_m_polozka->menuAction(), menu_Snimek_Pridat, tl_Polozka_Add,
                             menu_GenerovatAVI, tl_Nastroje_GenerateAVI})
        command->setEnabled(open && idle);
    // While editing, the list is disabled, so the selection cannot be changed by mouse or keys
    // under the pictures being edited.
    Snimky->setEnabled(idle);
    // Moving works on a single picture, removing on one or more: with three selected, both move
    // buttons are off and removing is on.
    tl_PosunNahoru->setEnabled(idle && selected == 1);
    tl_PosunDolu->setEnabled(idle && selected == 1);
    menu_Snimek_Odebrat->setEnabled(idle && selected >= 1);
    tl_Polozka_Remove->setEnabled(idle && selected >= 1);
}
