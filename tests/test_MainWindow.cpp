// The main window's shell: captions, menus, tool bar, status bar, the enabling of the commands, the
// settings kept in the settings store, the extension, web page and About commands, and what a
// screen reader finds.
#include "test_MainWindowSupport.h"

#include "mainwindow/BuildSettings.h"
#include "mainwindow/uAboutWindow.h"
#include "registry/uRegisterKonst.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <sys/stat.h>

namespace {

// Each test gets a fresh object of this class, so what one test does to `home`, `script` or the
// window is not carried over to another by the fixture itself.
class Shell : public MainWindowTest {};

// Separators become "-" entries, so comparing with an expected list checks the grouping and the
// order as well as the texts. The texts keep their "&", which makes a lost or moved access key a
// failure too.
std::vector<std::string> Captions(const QList<QAction*>& actions)
{
    std::vector<std::string> captions;
    for (QAction* action : actions)
        captions.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return captions;
}

// Asks Qt's accessibility layer rather than the widget, so the result is what a screen reader
// would be told. An object without an accessible interface gives an empty string, which then fails
// against any expected name.
QString AccessibleName(QObject* object)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// Reads the raw file behind one registry root. A file that cannot be opened gives an empty text,
// in which no key is found, so a check that a key is gone means most after an earlier check that
// it was there.
std::string RegistryText(const TempHome& home, const char* root)
{
    std::ifstream in(home.RegistryFile(root));
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(Shell, TheWindowShowsItsTitleMenusToolBarAndStatusAsANewUserSeesThem)
{
    TMainWindow& w = Start();
    EXPECT_EQ(w.windowTitle(), "Framotix - program to create AVI video's");
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_EQ(Captions(w.menuBar()->actions()), (std::vector<std::string>{"&Project", "&Items", "&Tools", "&Help"}));
    EXPECT_EQ(Captions(w.menu_m_projekt->actions()),
              (std::vector<std::string>{"&New...", "&Open...", "&Save", "Save &as...", "&Close", "-", "&Exit"}));
    EXPECT_EQ(Captions(w.menu_m_polozka->actions()), (std::vector<std::string>{"&Add pictures...", "&Remove items..."}));
    EXPECT_EQ(Captions(w.menu_m_nastroje->actions()), (std::vector<std::string>{"&Generate AVI file...", "&Project extension"}));
    // Index 1 is the "&Project extension" entry from the list just compared; its `menu()` is the
    // submenu that holds the two commands.
    EXPECT_EQ(Captions(w.menu_m_nastroje->actions()[1]->menu()->actions()), (std::vector<std::string>{"&Register", "&Unregister"}));
    EXPECT_EQ(Captions(w.menu_m_napoveda->actions()), (std::vector<std::string>{"&WWW site...", "&About..."}));

    // The tool buttons are told apart by their tool tips, not their texts. The twelve expected
    // entries are ten buttons and two separators.
    std::vector<std::string> hints;
    for (QAction* action : w.ToolBar1->actions())
        hints.push_back(action->isSeparator() ? "-" : action->toolTip().toStdString());
    EXPECT_EQ(hints, (std::vector<std::string>{"Create new project", "Open existing project", "Save project",
                                               "Save project as..", "Close current project", "-",
                                               "Move up(ALT+ UP arrow)", "Move down(ALT+ DOWN arrow)", "Add pictures...",
                                               "Remove selected items", "-", "Generate AVI..."}));
    for (QAction* action : w.ToolBar1->actions())
        EXPECT_TRUE(action->isSeparator() || !action->icon().isNull()) << action->toolTip().toStdString();
    EXPECT_EQ(w.StatusBarPanel0->text(), "Framotix version 1.0(stable)");
    EXPECT_EQ(w.StatusBarPanel1->text(), "No project opened.");
    // `isHidden` asks whether the panel itself was hidden. `isVisible` would also be false if just
    // its parent were not shown.
    EXPECT_TRUE(w.Panel1->isHidden());
    EXPECT_EQ(w.geometry(), QRect(188, 55, 578, 470));
}

TEST_F(Shell, ThePanelHoldsItsControlsWithTheirCaptions)
{
    TMainWindow& w = Start({Project("film.AVIprj")});
    EXPECT_TRUE(w.Panel1->isVisible());
    EXPECT_EQ(w.Button2->text(), "&Browse...");
    EXPECT_EQ(w.ch_StretchPicture->text(), "St&retch, when size is other than AVI?");
    EXPECT_EQ(w.bt_ZrusitZmeny->text(), "&Cancel changes");
    EXPECT_EQ(w.bt_UlozitZmeny->text(), "&Save changes");
    // The project has no pictures, so there is no size to show and the label holds its placeholder
    // text.
    EXPECT_EQ(w.lb_RozmerySnimku->text(), "none");
    EXPECT_TRUE(w.ScrollBox_Picture->isAncestorOf(w.Image_Preview));
    EXPECT_TRUE(w.Panel2->isAncestorOf(w.ed_PictFileName));
}

TEST_F(Shell, TheProjectCommandsAndAboutHaveTheDesktopsUsualKeys)
{
    TMainWindow& w = Start({Project("film.AVIprj")});
    // `toString` gives the portable form of a key sequence by default, so these strings do not
    // depend on the platform or the language.
    const std::pair<QAction*, const char*> keys[] = {
        {w.menu_Novy, "Ctrl+N"},   {w.menu_Otevrit, "Ctrl+O"}, {w.menu_Ulozit, "Ctrl+S"},    {w.menu_UlozitJako, "Ctrl+Shift+S"},
        {w.menu_Zavrit, "Ctrl+W"}, {w.menu_Konec, "Ctrl+Q"},   {w.menu_OProgramu, "F1"},
    };
    for (auto [action, key] : keys)
        EXPECT_EQ(action->shortcut().toString().toStdString(), key) << action->text().toStdString();

    // Pressed in the active window, the keys run their commands.
    QApplication::setActiveWindow(&w);
    // The reply has to be ready before the key is sent, because the file dialog opens and is
    // answered inside `keyClick`. Cancelling it leaves film.AVIprj open, which gives Ctrl+W below
    // something to close.
    script.CancelDialog();
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(script.dialogs.size(), 1u);
    EXPECT_EQ(script.dialogs[0].Title, "Select project...");
    bool about = false;
    // The About box is modal and runs its own event loop inside the F1 `keyClick`, so the click
    // that closes it must be queued beforehand. The timer fires in that inner loop; without it
    // `keyClick` would not return.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<TAboutWindow*>(QApplication::activeModalWidget())) {
            about = true;
            box->Button1->click();
        }
    });
    QTest::keyClick(&w, Qt::Key_F1);
    EXPECT_TRUE(about);
    QApplication::setActiveWindow(&w);  // back from the About box
    QTest::keyClick(&w, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(w.ProjectFileName(), "");
    // Ctrl+Q comes last because it closes the window that the other keys are sent to.
    QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(Shell, CommandsAreEnabledByTheProjectTheEditingStateAndTheSelection)
{
    struct Command {
        const char* name;
        // A pointer to member, so that one table can be written before any window exists and then
        // applied to the window of each state.
        QAction* TMainWindow::*action;
    };
    const Command commands[] = {
        {"New", &TMainWindow::menu_Novy}, {"New button", &TMainWindow::tl_Projekt_Novy},
        {"Open", &TMainWindow::menu_Otevrit}, {"Open button", &TMainWindow::tl_Project_Open},
        {"Save", &TMainWindow::menu_Ulozit}, {"Save button", &TMainWindow::tl_Project_Save},
        {"Save as", &TMainWindow::menu_UlozitJako}, {"Save as button", &TMainWindow::tl_Project_SaveAs},
        {"Close", &TMainWindow::menu_Zavrit}, {"Close button", &TMainWindow::tl_Project_Close},
        {"Add button", &TMainWindow::tl_Polozka_Add}, {"Remove", &TMainWindow::menu_Snimek_Odebrat},
        {"Remove button", &TMainWindow::tl_Polozka_Remove}, {"Up", &TMainWindow::tl_PosunNahoru},
        {"Down", &TMainWindow::tl_PosunDolu}, {"Generate", &TMainWindow::menu_GenerovatAVI},
        {"Generate button", &TMainWindow::tl_Nastroje_GenerateAVI},
    };
    struct State {
        const char* name;
        bool project;
        std::vector<int> selected;
        bool editing;
        std::set<std::string> enabled;  // the commands above that are enabled, the Items menu as "Items"
        // Whether the list of pictures accepts input; among the states below it is off just while
        // a line is being edited.
        bool list;
    };
    const std::set<std::string> projectCommands{"New", "New button", "Open", "Open button", "Save", "Save button",
                                                "Save as", "Save as button", "Close", "Close button", "Add button",
                                                "Generate", "Generate button", "Items"};
    // Takes the set by value, so `projectCommands` itself stays unchanged for the other rows.
    auto with = [](std::set<std::string> set, std::initializer_list<const char*> more) {
        set.insert(more.begin(), more.end());
        return set;
    };
    // The selected line {1} is the last of two, and "Down" is still expected to be enabled: the
    // commands follow the number of selected lines, not their place. With two lines the moves are
    // off but removing stays on. While editing, every command in the table is off, even "New" and
    // "Open".
    const State states[] = {
        {"no project", false, {}, false, {"New", "New button", "Open", "Open button"}, true},
        {"project, nothing selected", true, {}, false, projectCommands, true},
        {"one line", true, {1}, false, with(projectCommands, {"Remove", "Remove button", "Up", "Down"}), true},
        {"two lines", true, {0, 1}, false, with(projectCommands, {"Remove", "Remove button"}), true},
        {"editing", true, {1}, true, {}, false},
    };
    for (const State& s : states) {
        // Every state starts its own window, so nothing is left over from the row before. `w` is
        // valid for this pass of the loop.
        TMainWindow& w = s.project ? Start({Project("film.AVIprj", {Picture("a.bmp"), Picture("b.bmp")})}) : Start();
        // The selection must come before `SetEditing(true)`, which has no effect without a
        // selected line.
        Select(s.selected);
        if (s.editing)
            w.SetEditing(true);
        // Both directions are checked: a command missing from `enabled` must be disabled, so one
        // that is wrongly left on fails as well.
        for (const Command& c : commands)
            EXPECT_EQ((w.*c.action)->isEnabled(), s.enabled.contains(c.name)) << s.name << ": " << c.name;
        // A menu is not one of the window's `QAction` members in the table, so its state is read
        // from the action that stands for it in the menu bar.
        EXPECT_EQ(w.menu_m_polozka->menuAction()->isEnabled(), s.enabled.contains("Items")) << s.name;
        EXPECT_EQ(w.Snimky->isEnabled(), s.list) << s.name;
        EXPECT_EQ(w.Panel1->isVisible(), s.project) << s.name;
        EXPECT_EQ(w.bt_UlozitZmeny->font().bold(), s.editing) << s.name;
        w.SetEditing(false);
    }
}

TEST_F(Shell, EditingCannotStartWithoutASelectedLine)
{
    TMainWindow& w = Start({Project("film.AVIprj", {Picture("a.bmp")})});
    // The list has one line but none is selected, so the request must be refused. That "New" stays
    // enabled shows that the refusal did not leave the commands half switched over, since editing
    // would disable it.
    w.SetEditing(true);
    EXPECT_FALSE(w.Editing);
    EXPECT_TRUE(w.menu_Novy->isEnabled());
}

TEST_F(Shell, TheMouseOnAToolButtonShowsItsHintAndLeavesTheStatusBarAlone)
{
    TMainWindow& w = Start({Project("film.AVIprj")});
    // Kept before the loop so that the end of the test can tell whether any of the hovers changed
    // the project's text.
    const QString project = w.StatusBarPanel1->text();
    for (QAction* action : w.ToolBar1->actions()) {
        if (action->isSeparator())
            continue;
        QWidget* button = w.ToolBar1->widgetForAction(action);
        // The three points are the position in the button, in its window and on the screen. The
        // event is sent straight to the button, so the test needs no real pointer and the result
        // can be checked at once.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), button->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(button, &enter);
        EXPECT_EQ(button->toolTip(), action->toolTip());
        // A `QStatusBar` hides its normal widgets while it shows a temporary message, so an empty
        // message and two panels that are not hidden together show that the hint went nowhere near
        // it.
        EXPECT_EQ(w.statusBar()->currentMessage().toStdString(), "") << action->toolTip().toStdString();
        EXPECT_FALSE(w.StatusBarPanel0->isHidden());
        EXPECT_FALSE(w.StatusBarPanel1->isHidden());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
    }
    EXPECT_EQ(w.StatusBarPanel1->text(), project);
}

TEST_F(Shell, PositionSizeAndPanelWidthComeBackAtTheNextStart)
{
    TMainWindow& w = Start();
    w.setGeometry(120, 80, 700, 520);
    // Gives the first pane 396 and the second 300; the second is the panel whose width is expected
    // back as `pW`.
    w.sp_Rozdelovatko->setSizes({700 - 300 - 4, 300});
    // Lets pending resize and layout events run, so that the window stores the sizes just set and
    // not the earlier ones.
    QApplication::processEvents();
    ASSERT_TRUE(CloseAndDestroy());

    HKEY key = nullptr;
    // The values are read after the window is destroyed, so they come from the store itself. The
    // defaults passed here (0 and "unset") differ from every expected value, so a value that was
    // never written cannot pass for a stored one; `LastProject` must really be there and be empty.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ProgramKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegReadInteger(key, "mx", 0), 120);
    EXPECT_EQ(RegReadInteger(key, "my", 0), 80);
    EXPECT_EQ(RegReadInteger(key, "mw", 0), 700);
    EXPECT_EQ(RegReadInteger(key, "mh", 0), 520);
    EXPECT_EQ(RegReadInteger(key, "pW", 0), 300);
    EXPECT_EQ(RegReadString(key, "LastProject", "unset"), "");
    RegCloseKey(key);

    TMainWindow& again = Start();
    // The splitter gets its final sizes during layout, so the events must run before the panel's
    // width is read.
    QApplication::processEvents();
    EXPECT_EQ(again.geometry(), QRect(120, 80, 700, 520));
    EXPECT_EQ(again.PanelMain->width(), 300);
}

TEST_F(Shell, AStoredPositionOffEveryScreenIsMovedOntoTheScreen)
{
    HKEY key = nullptr;
    // Creates the key or opens it if it exists, as no window has yet run in this test to write it.
    // The values must be in place before `Start`, when the window takes its position from them.
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, ProgramKey, &key), ERROR_SUCCESS);
    RegWriteInteger(key, "mx", 5000);
    RegWriteInteger(key, "my", -3000);
    RegWriteInteger(key, "mw", 600);
    RegWriteInteger(key, "mh", 400);
    RegCloseKey(key);
    TMainWindow& w = Start();
    QRect screen = QApplication::primaryScreen()->availableGeometry();
    // Just the top left corner has to lie on the screen. The stored width of 600 is kept where it
    // fits and cut to the width of a narrower screen: 600 on a screen 800 wide, 500 on one of 500.
    EXPECT_TRUE(screen.contains(w.geometry().topLeft())) << w.x() << "," << w.y();
    EXPECT_EQ(w.width(), std::min(600, screen.width()));
}

TEST_F(Shell, RegisterAndUnregisterReportSuccessEveryTime)
{
    TMainWindow& w = Start();
    // One answer for each of the three boxes, queued first because every box opens and is answered
    // within its `trigger`.
    script.Answer(IDOK).Answer(IDOK).Answer(IDOK);
    w.menu_tools_ext_reg->trigger();
    // Registering again over an existing registration must report success just like the first
    // time.
    w.menu_tools_ext_reg->trigger();
    EXPECT_NE(RegistryText(home, "HKEY_CLASSES_ROOT").find("Framotix.project_files"), std::string::npos);
    w.menu_tools_ext_unreg->trigger();
    EXPECT_EQ(RegistryText(home, "HKEY_CLASSES_ROOT").find("Framotix.project_files"), std::string::npos);
    ASSERT_EQ(script.boxes.size(), 3u);
    EXPECT_EQ(script.boxes[0].text, "Extension .AVIprj was succesfully registered.");
    EXPECT_EQ(script.boxes[1].text, "Extension .AVIprj was succesfully registered.");
    EXPECT_EQ(script.boxes[2].text, "Extension .AVIprj was succesfully unregistered.");
    for (const MessageBoxCall& box : script.boxes) {
        EXPECT_EQ(box.caption, "Information");
        EXPECT_EQ(box.flags, MB_OK | MB_ICONINFORMATION);
    }
}

TEST_F(Shell, RegisterAndUnregisterSayWhenASettingsFileCannotBeRead)
{
    TMainWindow& w = Start();
    const std::string classes = home.RegistryFile("HKEY_CLASSES_ROOT");
    // `mkfifo` fails when the path already exists, so a settings file left there by the start of
    // the window has to go first.
    std::filesystem::remove(classes);
    // A FIFO stands where the settings file belongs. It is not a regular file, and it obstructs
    // even a test run as root, whom file permissions would not stop. An ordinary blocking open for
    // reading would wait for a writer, so a program that just opened it would hang here instead of
    // reporting the error.
    ASSERT_EQ(mkfifo(classes.c_str(), 0600), 0);
    script.Answer(IDOK).Answer(IDOK);
    w.menu_tools_ext_reg->trigger();
    w.menu_tools_ext_unreg->trigger();
    ASSERT_EQ(script.boxes.size(), 2u);
    EXPECT_EQ(script.boxes[0].text, "Extension .AVIprj couldn't be registered: a settings file couldn't be read or written.");
    EXPECT_EQ(script.boxes[1].text, "Extension .AVIprj couldn't be unregistered: a settings file couldn't be read or written.");
    for (const MessageBoxCall& box : script.boxes) {
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.flags, MB_OK | MB_ICONERROR);
    }
    // The failed commands must leave what they found in place, not put a new file over it.
    EXPECT_TRUE(std::filesystem::is_fifo(classes));
}

TEST_F(Shell, RegisteringInstallsTheProgramIconThatTheDesktopEntryNames)
{
    TMainWindow& w = Start();
    // The desktop entry names its icon without a path or an extension, so the desktop looks it up
    // in the icon theme; this is the place in the user's data directory where "framotix" resolves
    // to a scalable icon.
    std::string icon = home.Data() + "/icons/hicolor/scalable/apps/framotix.svg";
    script.Answer(IDOK).Answer(IDOK);
    w.menu_tools_ext_reg->trigger();
    std::ifstream entry(home.Data() + "/applications/framotix.desktop");
    std::string text(std::istreambuf_iterator<char>(entry), {});
    // The line breaks on both sides make this match the whole line, not a longer name that merely
    // begins the same way.
    EXPECT_NE(text.find("\nIcon=framotix\n"), std::string::npos) << text;
    ASSERT_TRUE(FileExists(icon));
    QIcon loaded(QString::fromStdString(icon));
    // Rendering the icon shows that the installed file holds a usable picture and not just that it
    // exists.
    EXPECT_FALSE(loaded.pixmap(48, 48).isNull());
    w.menu_tools_ext_unreg->trigger();
    EXPECT_FALSE(FileExists(icon));
}

// The process of that number, as the system lists it: 'Z' for a zombie nobody waited for, and
// nothing once it is gone.
char ProcessState(const std::string& pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    // The line reads "number (name) state ...", and the name may itself contain spaces or
    // brackets, so the last ")" is the one that ends it. In "123 (xdg-open) S 1" it is at index 13
    // and the state "S" at 15. When the process is gone the file cannot be opened, the line stays
    // empty and the result is '\0'.
    std::size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : '\0';
}

TEST_F(Shell, TheWebPageSaysWhenTheDesktopsOpenerFoundNoBrowser)
{
    TMainWindow& w = Start();
    struct Case {
        const char* name;
        std::optional<int> openerExit;  // no opener on the path at all
        // Also used as a number below: converted to `std::size_t` it is the count of message boxes
        // expected, 1 or 0.
        bool failure;
    };
    const Case cases[] = {
        {"ABrowserTookThePage", 0, false},
        {"NoBrowser", 3, true},
        {"NoOpener", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one `script`, so boxes from the previous case must not be counted in
        // this one.
        script.boxes.clear();
        // Each case has its own directory, so a log or release file of an earlier case cannot let
        // this one run ahead.
        const std::string bin = Path(std::string("bin-") + c.name), log = bin + "/opened.txt", pid = bin + "/pid",
                          release = bin + "/release";
        std::filesystem::create_directories(bin);
        // The script writes its process number before it creates the log, so once the log exists
        // the number is complete. It then writes its arguments one to a line, waits for the
        // release file and ends with the exit code of the case.
        if (c.openerExit) {
            // The opener ends only when the test lets it, so the window must not be waiting for it.
            std::ofstream(bin + "/xdg-open") << "#!/bin/sh\necho $$ > '" << pid << "'\nprintf '%s\\n' \"$@\" > '" << log
                                             << "'\nwhile [ ! -e '" << release << "' ]; do sleep 0.01; done\nexit "
                                             << *c.openerExit << "\n";
            ::chmod((bin + "/xdg-open").c_str(), 0755);
        }
        // The test's directory comes first, so its opener is found before an installed one; the
        // system directories follow for the `sleep` it calls. Without an opener the path is the
        // empty directory alone, so that an installed `xdg-open` cannot be found either.
        home.Set("PATH", c.openerExit ? bin + ":/usr/bin:/bin" : bin);
        if (c.failure)
            script.Answer(IDOK);
        w.menu_WWWPage->trigger();
        if (c.openerExit) {
            // The opener is still waiting for its release here, so neither success nor failure can
            // be known yet and no box may have appeared.
            EXPECT_TRUE(script.boxes.empty());
            // Waits at most 500 times 10 ms, about five seconds. `qWait` keeps the event loop
            // running, so the window stays responsive in the meantime.
            for (int i = 0; i < 500 && !FileExists(log); ++i)
                QTest::qWait(10);
            std::ifstream in(log);
            std::string address, number;
            std::getline(in, address);
            EXPECT_EQ(address, FRAMOTIX_WEB_ADDRESS);
            // Creating the file is what lets the opener end; its content does not matter.
            std::ofstream(release) << "";
            std::ifstream(pid) >> number;
            ASSERT_FALSE(number.empty());
            // Waits until the process is gone and, in a failing case, until the box has been
            // shown, since the two may happen in either order. With `failure` false the second
            // condition is "size < 0", which never holds, so just the process counts. A zombie
            // gives 'Z', not '\0', so the wait also covers the window collecting the exit status.
            for (int i = 0; i < 500 && (ProcessState(number) != '\0' || script.boxes.size() < std::size_t(c.failure)); ++i)
                QTest::qWait(10);
            EXPECT_EQ(ProcessState(number), '\0') << "the opener's process is left behind";
        }
        // Without an opener there was no wait above, so in that case the box must have appeared
        // during `trigger` itself.
        ASSERT_EQ(script.boxes.size(), std::size_t(c.failure));
        if (c.failure) {
            EXPECT_EQ(script.boxes[0].text, "WWW page couldn't be runed , probably you haven't \r\ninstaled any WWW browser.");
            EXPECT_EQ(script.boxes[0].caption, "Error");
            EXPECT_EQ(script.boxes[0].flags, MB_OK | MB_ICONERROR);
        }
    }
}

TEST_F(Shell, TheAboutBoxShowsItsTextsAndClosesWithItsButton)
{
    TMainWindow& w = Start();
    // The texts are copied out while the box is open, because `trigger` returns only after it has
    // closed.
    QString title, memo, button;
    bool isDefault = false;
    // Queued before the command for the same reason as with F1: the modal box blocks `trigger`
    // until its button is clicked. If another window is active instead, the assertion leaves just
    // the lambda, and the strings stay empty and fail below.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<TAboutWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        title = about->windowTitle();
        memo = about->Memo->toPlainText();
        button = about->Button1->text();
        isDefault = about->Button1->isDefault();
        about->Button1->click();
    });
    w.menu_OProgramu->trigger();
    EXPECT_EQ(title, "About Framotix v.1.0");
    EXPECT_EQ(button, "&Close");
    EXPECT_TRUE(isDefault);
    QStringList lines = memo.split('\n');
    // Checked first, since the indexes below reach up to 24. A line added to the text moves all
    // the later ones, so this count and those indexes change together.
    ASSERT_EQ(lines.size(), 25);
    EXPECT_EQ(lines[0], FRAMOTIX_TERMS_TEXT);
    EXPECT_EQ(lines[3], "  This program generates AVI file(Video for Windows) from");
    EXPECT_EQ(lines.mid(4, 11), (QStringList{
        "sequences of pictures. Supported formats are:",
        "  BMP - 1,4,8,16,24,32 bits, 4 bits with RLE4 and 8 bits with RLE8",
        "  PCX - 8 bits and 24bits",
        "  TGA - 8 bits, 16 bits, 24 bits and 32 bits",
        "  GIF - ver.87a, 89a, tested: 8bits,4bits,1bit",
        "  JPEG - baseline and progressive, turned upright by EXIF",
        "  PNG - 1 to 16 bits, palette, grey and colour",
        "  WebP - lossy and lossless, first frame",
        "  TIFF - first page",
        "  HEIC, HEIF - primary image",
        "  Transparent parts are shown black.",
    }));
    EXPECT_EQ(lines[15], " ");
    EXPECT_EQ(lines[16], "  AVI video can be compressed by selected compress ");
    EXPECT_EQ(lines[21], "errors, please send me mail with description.");
    EXPECT_EQ(lines[23], QString("EMAIL: ") + FRAMOTIX_EMAIL_ADDRESS);
    EXPECT_EQ(lines[24], QString("WWW: ") + FRAMOTIX_WEB_ADDRESS);
}

TEST_F(Shell, AScreenReaderFindsEveryControlByName)
{
    TMainWindow& w = Start({Project("film.AVIprj", {Picture("a.bmp")})});
    for (QAction* action : w.ToolBar1->actions()) {
        if (action->isSeparator())
            continue;
        QWidget* button = w.ToolBar1->widgetForAction(action);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(AccessibleName(button), action->toolTip());
    }
    EXPECT_EQ(AccessibleName(w.ed_PictFileName), "Picture filename");
    // The button's text is "&Browse..."; the name read aloud must come without the "&" of the
    // access key.
    EXPECT_EQ(AccessibleName(w.Button2), "Browse...");
    EXPECT_EQ(AccessibleName(w.ch_StretchPicture), "Stretch, when size is other than AVI?");
    EXPECT_EQ(AccessibleName(w.bt_UlozitZmeny), "Save changes");
    EXPECT_EQ(AccessibleName(w.bt_ZrusitZmeny), "Cancel changes");
    // For these two it is enough that they have some name.
    for (QWidget* control : std::vector<QWidget*>{w.Snimky, w.ScrollBox_Picture})
        EXPECT_FALSE(AccessibleName(control).isEmpty()) << control->objectName().toStdString();
    // A label is read by its text: the version, the project, the picture's size.
    for (QLabel* label : {w.StatusBarPanel0, w.StatusBarPanel1, w.lb_RozmerySnimku}) {
        // Checked first because an empty label with an empty name would pass the comparison below.
        EXPECT_FALSE(label->text().isEmpty()) << label->objectName().toStdString();
        EXPECT_EQ(AccessibleName(label).toStdString(), label->text().toStdString()) << label->objectName().toStdString();
    }
    // Triggering a disabled action does nothing, so this tells a command that was off from a name
    // that did not follow.
    ASSERT_TRUE(w.menu_Zavrit->isEnabled());
    w.menu_Zavrit->trigger();
    // Read again after the text has changed: the name must follow the label, not keep what it was
    // at the start.
    EXPECT_EQ(AccessibleName(w.StatusBarPanel1).toStdString(), "No project opened.");

    // The menus are reached from the keyboard by their access keys.
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(w.menuBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->childCount(), 4);
    for (int i = 0; i < bar->childCount(); ++i)
        EXPECT_FALSE(bar->child(i)->text(QAccessible::Accelerator).isEmpty()) << i;
}

TEST_F(Shell, TheProgramRegistersAndUnregistersFromItsCommandLineWithoutAWindow)
{
    std::string program = std::string(FRAMOTIX_BIN_DIR) + "/framotix";
    // Run with the environment of the test's own home, so the program writes the same settings
    // file that `RegistryText` reads here, and not the user's.
    ProcessResult registered = RunProgram(program, {"/register"}, home.Environment());
    EXPECT_EQ(registered.exitCode, 0) << registered.err;
    EXPECT_NE(RegistryText(home, "HKEY_CLASSES_ROOT").find("Framotix.project_files"), std::string::npos);
    // The arguments after the command must not disturb it.
    ProcessResult unregistered = RunProgram(program, {"/unregister", "more", "arguments"}, home.Environment());
    EXPECT_EQ(unregistered.exitCode, 0) << unregistered.err;
    EXPECT_EQ(RegistryText(home, "HKEY_CLASSES_ROOT").find("Framotix.project_files"), std::string::npos);
}
