/*
 * Drives the AVI window, its codec chooser and the main window's Generate AVI command through
 * their Qt controls, and checks what the user reads, what the project's working copy stores and
 * what the finished video holds. A test writes a header and frame records, sets its answers, opens
 * a window and clicks; that click returns when the run is over. Message boxes and file dialogs go
 * to hooks and modal windows to polling timers, which work inside the blocked click and leave what
 * they saw in the fixture. So answers have to be set before the click, and results are read after
 * it.
 */
#include "AviTestSupport.h"
#include "CurrentFolder.h"
#include "TempHome.h"
#include "avi/VideoSizeEstimate.h"
#include "avi/uAVICreating.h"
#include "aviwindow/CodecChooser.h"
#include "aviwindow/uAVICreateWindow.h"
#include "mainwindow/uMainWindow.h"
#include "mainwindow/uSdilenePrvky.h"
#include "platform/qt/FileDialog.h"
#include "platform/qt/MessageBox.h"
#include "platform/qt/TerminationSignals.h"
#include "platform/registry/Registry.h"
#include "registry/uRegisterKonst.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {

// QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
// members declared before app: built earlier, destroyed later. The name sits in a writable array
// because argv takes plain char pointers, and the list ends with a null as in main.
struct Application {
    int argc = 1;
    char name[16] = "test";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
};

// Stands in for the desktop's player: remembers what it was asked to open.
class Player : public QObject {
    Q_OBJECT
public:
    // In the order of the requests, so that comparing the whole list also shows a file opened
    // twice.
    QList<QUrl> opened;
public slots:
    // setUrlHandler is given this slot's name as the text "Open", so the compiler does not notice
    // a rename here; the strings in the tests have to follow it.
    void Open(const QUrl& url) { opened.append(url); }
};

// Searches the whole tree below parent for an object of this class and name. A missing control, or
// one of another class, throws instead of giving back null, so a renamed control fails its test
// with the name in the message.
template <class Widget>
Widget& Child(QWidget& parent, const char* name)
{
    auto* child = parent.findChild<Widget*>(name);
    if (!child)
        throw std::runtime_error(std::string("no control ") + name);
    return *child;
}

// Answers the codec chooser whenever one is shown: how is up to the test.
using ChooserAnswer = std::function<void(QDialog& chooser)>;

// The fixture's default answer: whatever codec the chooser has selected when it appears is taken.
void ConfirmPreselected(QDialog& chooser)
{
    Child<QPushButton>(chooser, "bt_OK").click();
}

// Gives back an answer that owns its copy of name, since it runs long after this call has
// returned. The name has to match one list entry exactly, in its letter case too.
std::function<void(QDialog&)> ChooseCodec(const std::string& name)
{
    return [name](QDialog& chooser) {
        auto& list = Child<QListWidget>(chooser, "lb_Codecs");
        const auto found = list.findItems(QString::fromStdString(name), Qt::MatchExactly);
        // Usable here because the lambda returns nothing; a failure leaves the lambda before the
        // list or the OK button is touched.
        ASSERT_EQ(found.size(), 1) << name;
        list.setCurrentItem(found[0]);
        Child<QPushButton>(chooser, "bt_OK").click();
    };
}

// One AVI window on a project in a temporary home, with every box and dialog answered by the test.
class AviWindowTest : public ::testing::Test {
public:
    // Gives each test an open titled project, with its header filled but no frames yet, and starts
    // both ways of answering the program: the box hook and the chooser timer. A failed ASSERT here
    // keeps the test body from running.
    void SetUp() override
    {
        // The project, the pictures and the video all belong in this folder, so it has to exist
        // before New is asked for a project there.
        std::filesystem::create_directories(home / "films");
        ASSERT_TRUE(project.New(projectFileName, header));
        workingCopy = project.WorkingCopyFileName();
        // The box is recorded before it is answered. answerBox is looked up at each call, so a
        // test may replace it at any time after SetUp, even between two runs.
        SetMessageBoxHook([this](const MessageBoxCall& call) {
            boxes.push_back(call);
            return answerBox(call);
        });
        // The chooser is modal and holds the Generate click until it closes, so the answer has to
        // come from an event of its own. The timer goes on ticking in the chooser's event loop and
        // finds it as the active modal widget; the object name keeps other modal windows from
        // being answered as choosers.
        chooserWatch.callOnTimeout([this] {
            auto* chooser = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (chooser && chooser->objectName() == "CodecChooser" && chooser->isVisible()) {
                // Counted and described before answering, because the answer usually closes the
                // chooser.
                ++choosersShown;
                chooserOwner = chooser->parentWidget();
                chooserTitle = chooser->windowTitle();
                answerChooser(*chooser);
            }
        });
        chooserWatch.start(5);
    }
    // The hook holds a pointer to this fixture, so it has to go before the fixture does.
    void TearDown() override { SetMessageBoxHook({}); }

    // The header as a project made by New has it, sized and named so that the window fills in
    // nothing.
    static ProjectHeader FilledHeader(const std::string& avi)
    {
        ProjectHeader header = NewProjectHeader();
        header.Width = 32;
        header.Height = 24;
        SetTextField(header.AviFileName, avi);
        return header;
    }

    // Keeps the member header equal to what is stored, so a later copy of it starts from the last
    // header written. Tests call this before Open, because the window fills its fields from the
    // stored header as it opens.
    void WriteHeader(const ProjectHeader& written)
    {
        header = written;
        WriteProjectHeader(workingCopy, header);
    }

    // Reads the file anew at each call, so it shows what the window has written and not what its
    // fields hold. EXPECT is used since ASSERT cannot stand in a function that returns a value.
    ProjectHeader StoredHeader() const
    {
        ProjectHeader stored;
        EXPECT_TRUE(ReadProjectHeader(workingCopy, stored));
        return stored;
    }

    // The record number names the file and also picks the pattern, so the pictures of one test
    // differ. After one AddPicture and one AddRecord, for example, the next call makes
    // picture2.bmp as record 2.
    void AddPicture(int width, int height, bool stretch = true)
    {
        const std::string name = home / ("films/picture" + std::to_string(records) + ".bmp");
        WriteBmpFile(name, PatternBitmap(width, height, records));
        AddRecord(name, stretch);
    }

    // Does not look whether the file exists: tests for missing pictures add a name with nothing
    // behind it. The record goes to the next free index, and records moves on by one.
    void AddRecord(const std::string& pictureFileName, bool stretch = true)
    {
        FrameRecord record = NewFrameRecord();
        SetTextField(record.PictureFileName, pictureFileName);
        record.Stretch = stretch ? 1 : 0;
        WriteFrameRecord(workingCopy, records++, record);
    }

    // May be called again in one test. The new window is then built before the old one is
    // destroyed, and references got from Control for the old window are no longer valid.
    TAVICreateWindow& Open()
    {
        window = std::make_unique<TAVICreateWindow>(
            nullptr, project,
            [this](QWidget* owner, const std::string& current) {
                // Runs when Browse is clicked, by which time window has been assigned and can be
                // compared with the owner handed in.
                browsedFrom.push_back(current);
                EXPECT_EQ(owner, window.get());
                return browseAnswer;
            },
            [this](bool enabled) { ownerEnabled.push_back(enabled); });
        // Shown without exec, so the test goes on at once and the AVI window itself is not the
        // active modal widget that the chooser timer looks for.
        window->show();
        return *window;
    }

    // Keys go where the focus is, in the active window.
    void Activate()
    {
        QApplication::setActiveWindow(window.get());
        // Activation arrives as an event. Without the wait there might be no focus widget yet, and
        // the keys would have nowhere to go.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Looks in the window opened last, so Open has to come first.
    template <class Widget>
    Widget& Control(const char* name)
    {
        return Child<Widget>(*window, name);
    }

    // Runs action once during the run, after the progress display shows percentage.
    void WhenProgressShows(int percentage, std::function<void()> action)
    {
        // The action runs inside the progress bar's signal, in the middle of the run. percentage
        // has to be a value the run really shows: 25 or 50 with four pictures, 20 with ten. With
        // window as the context object the connection ends with the window.
        QObject::connect(&Control<QProgressBar>("ProgressBar_Generace"), &QProgressBar::valueChanged, window.get(),
                         [percentage, action, done = false](int value) mutable {
                             if (!done && value == percentage) {
                                 // Set before the action, so an action that lets events run cannot
                                 // start itself again. The flag also outlasts the run: a second
                                 // run in the same window passes the percentage without repeating
                                 // the action.
                                 done = true;
                                 action();
                             }
                         });
    }

    // A click as the user gives it during a run: an event waiting for the window to look at.
    static void ClickLater(QPushButton& button)
    {
        // Queued, so the click is handled when the run next processes events and not inside the
        // progress signal that asked for it.
        QMetaObject::invokeMethod(&button, &QPushButton::click, Qt::QueuedConnection);
    }

    // The click is synchronous: it covers the checks, the chooser, the writing and the final box,
    // so tests can look at the results on the next line. A disabled button ignores it.
    void Generate() { Control<QPushButton>("bt_Generuj").click(); }

    // In the order shown, so one comparison covers which boxes came, how many, and their sequence.
    std::vector<std::string> Captions() const
    {
        std::vector<std::string> captions;
        for (const MessageBoxCall& box : boxes)
            captions.push_back(box.caption);
        return captions;
    }

    // Members are built in this order and destroyed in reverse. The application comes first
    // because the timer and the widgets need one for their whole life.
    Application application;
    TempHome home;
    const std::string projectFileName = home / "films/clip.AVIprj";
    TProjectSession project;
    std::string workingCopy;
    const std::string avi = home / "films/clip.avi";
    // Built from avi, which therefore has to be declared above it.
    ProjectHeader header = FilledHeader(avi);
    // The index the next frame record gets, and so also the number of records written by this
    // fixture.
    std::int32_t records = 0;

    std::vector<MessageBoxCall> boxes;
    // Until a test sets its own, every box is answered with OK.
    std::function<int(const MessageBoxCall&)> answerBox = [](const MessageBoxCall&) { return IDOK; };
    ChooserAnswer answerChooser = ConfirmPreselected;
    QTimer chooserWatch;
    // Counts over the whole test; tests that loop over cases set it back to 0 where an earlier
    // round may have shown a chooser.
    int choosersShown = 0;
    // Owner and title of the chooser seen last.
    QWidget* chooserOwner = nullptr;
    QString chooserTitle;
    std::vector<std::string> browsedFrom;
    // What the next Browse gives back; no value stands for a dialog the user cancelled.
    std::optional<std::string> browseAnswer;
    // One entry for each call the window makes to its owner's callback: false as a run begins,
    // true as it ends.
    std::vector<bool> ownerEnabled;
    // Declared last and so destroyed first, while the project, the lists its callbacks write to
    // and the application still exist.
    std::unique_ptr<TAVICreateWindow> window;
};

// ---------------------------------------------------------------------------------------------
// Opening the window

// What the project holds before the window opens: the header as the case changes it, and as frame
// records none, pictures of 40 x 30 and 64 x 48, or a file that is not there.
enum class FirstFrame { None, Picture, Missing };

// One row of the opening table: how the header and the first frame are prepared, then what the
// window must show. Sizes and rate are texts because they are compared with the fields and with
// the stored numbers turned into text.
struct OpeningCase {
    const char* name;
    // Works on a copy of the filled header, so a row names only what differs from it.
    std::function<void(ProjectHeader&)> changeHeader;
    FirstFrame first;
    const char* width;
    const char* height;
    const char* frameRate;
    // The row of the depth list, counted from 0; -1 means that nothing is selected.
    int depthIndex;
    bool play;
    // Also decides how strictly the stored header is checked: when false, not one byte of it may
    // have changed.
    bool settingsChanged;
};

// A case shows in the test's name and output by its own name, not as the bytes of its pointers.
void PrintTo(const OpeningCase& c, std::ostream* out)
{
    *out << c.name;
}

// The window fixture, run once for each row of openingCases.
class OpeningTest : public AviWindowTest, public ::testing::WithParamInterface<OpeningCase> {};

// Prepares the header and frames, opens the window without touching it, and compares fields and
// stored header with the row.
TEST_P(OpeningTest, FillsInWhatTheHeaderLacksAndWritesItBack)
{
    const OpeningCase& c = GetParam();
    ProjectHeader changed = header;
    c.changeHeader(changed);
    WriteHeader(changed);
    if (c.first == FirstFrame::Picture) {
        // Two different sizes, so that taking the size from a picture other than the first would
        // show: 40 x 30 is expected, not 64 x 48.
        AddPicture(40, 30);
        AddPicture(64, 48);
    } else if (c.first == FirstFrame::Missing) {
        AddRecord(home / "films/missing.bmp");
    }
    // Read after the frame records are written, so that opening the window is all that lies
    // between before and after.
    const ProjectHeader before = StoredHeader();
    Open();
    EXPECT_EQ(Control<QLineEdit>("ed_SirkaAVI").text(), c.width);
    EXPECT_EQ(Control<QLineEdit>("ed_VyskaAVI").text(), c.height);
    // The same name in every row, also where the header had none: clip.AVIprj gets clip.avi in its
    // own folder.
    EXPECT_EQ(Control<QLineEdit>("ed_FileNameAVI").text().toStdString(), avi);
    EXPECT_EQ(Control<QComboBox>("cb_SnimkuZaSekundu").currentText(), c.frameRate);
    EXPECT_EQ(Control<QComboBox>("cb_HloubkaBarevAVI").currentIndex(), c.depthIndex);
    EXPECT_EQ(Control<QCheckBox>("ch_playAVIafter").isChecked(), c.play);
    EXPECT_EQ(window->SettingsChanged(), c.settingsChanged);
    EXPECT_TRUE(boxes.empty());

    // What is shown is what the working copy holds, written back only when something was filled in.
    const ProjectHeader after = StoredHeader();
    EXPECT_EQ(std::to_string(after.Width), c.width);
    EXPECT_EQ(std::to_string(after.Height), c.height);
    EXPECT_EQ(TextField(after.AviFileName), avi);
    EXPECT_EQ(std::to_string(after.FramesPerSecond), c.frameRate);
    if (!c.settingsChanged) {
        // Compares the whole header, so a change to a field that has no check of its own above is
        // found too.
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    }
}

// A size with either side at 0 counts as missing as a whole: with width 0 and height 24 the window
// takes both numbers of the 40 x 30 picture. Where no picture can be read, the stored numbers
// stay, as 32 x 0 does, and nothing is marked as changed. The header of zeros gets size, name and
// rate, but keeps depth 0 and play off.
const OpeningCase openingCases[] = {
    OpeningCase{"AllSettingsFilled", [](ProjectHeader&) {}, FirstFrame::Picture, "32", "24", "8", 3, true, false},
    OpeningCase{"WidthZeroTakesTheFirstPicturesSize", [](ProjectHeader& h) { h.Width = 0; }, FirstFrame::Picture,
                "40", "30", "8", 3, true, true},
    OpeningCase{"HeightZeroWithoutFramesStaysZero", [](ProjectHeader& h) { h.Height = 0; }, FirstFrame::None,
                "32", "0", "8", 3, true, false},
    OpeningCase{"UnreadableFirstPictureLeavesTheSizeAtZero", [](ProjectHeader& h) { h.Width = h.Height = 0; },
                FirstFrame::Missing, "0", "0", "8", 3, true, false},
    OpeningCase{"EmptyAviNameGoesBesideTheProject", [](ProjectHeader& h) { SetTextField(h.AviFileName, ""); },
                FirstFrame::None, "32", "24", "8", 3, true, true},
    OpeningCase{"HeaderOfZerosGetsAFrameRate", [](ProjectHeader& h) { h = ProjectHeader{}; }, FirstFrame::Picture,
                "40", "30", "8", 0, false, true},
    OpeningCase{"OutOfRangeDepthSelectsNothing", [](ProjectHeader& h) { h.ColorDepth = 7; }, FirstFrame::None,
                "32", "24", "8", -1, true, false}};

// GoogleTest takes letters, digits and underscores in these names, and each must be unique in the
// suite.
INSTANTIATE_TEST_SUITE_P(AviWindow, OpeningTest, ::testing::ValuesIn(openingCases),
                         [](const ::testing::TestParamInfo<OpeningCase>& info) { return info.param.name; });

// The names that ctest lists and the failure output stay the same from build to build.
TEST(AviWindowTestNames, OpeningCasesPrintAsTheirNames)
{
    // PrintToString finds PrintTo through the namespace of OpeningCase, so the two have to stay
    // together.
    for (const OpeningCase& c : openingCases)
        EXPECT_EQ(::testing::PrintToString(c), c.name);
}

// The counterpart of the table's empty-name row: without a project file there is no folder or name
// to derive a video name from, so the field stays empty and nothing counts as changed.
TEST_F(AviWindowTest, UntitledProjectIsProposedNoFileName)
{
    ProjectHeader h = header;
    SetTextField(h.AviFileName, "");
    ASSERT_TRUE(project.NewUntitled(h));
    Open();
    EXPECT_EQ(Control<QLineEdit>("ed_FileNameAVI").text(), "");
    EXPECT_FALSE(window->SettingsChanged());
}

// Texts are compared with their mnemonic marks, so a moved or lost keyboard shortcut fails here
// too.
TEST_F(AviWindowTest, ControlsCarryTheirTextsAndItems)
{
    Open();
    EXPECT_EQ(window->windowTitle(), "Setting and generating AVI file");
    auto items = [](QComboBox& box) {
        QStringList texts;
        for (int i = 0; i < box.count(); ++i)
            texts << box.itemText(i);
        return texts;
    };
    EXPECT_EQ(items(Control<QComboBox>("cb_HloubkaBarevAVI")),
              (QStringList{"1 bit - MONOCHROME(B/W)", "4 bits - 16 colors", "8 bits - 256 colors", "24 bits - true colors"}));
    EXPECT_FALSE(Control<QComboBox>("cb_HloubkaBarevAVI").isEditable());
    // The players' rates after the whole ones.
    EXPECT_EQ(items(Control<QComboBox>("cb_SnimkuZaSekundu")),
              (QStringList{"1", "4", "8", "12", "16", "20", "24", "30", "32", "23.976", "29.97", "59.94"}));
    EXPECT_TRUE(Control<QComboBox>("cb_SnimkuZaSekundu").isEditable());
    EXPECT_EQ(Control<QPushButton>("Button1").text(), "&Browse...");
    EXPECT_EQ(Control<QPushButton>("bt_AudioFile").text(), "B&rowse...");
    EXPECT_EQ(Control<QPushButton>("bt_Generuj").text(), "Generate AVI");
    EXPECT_TRUE(Control<QPushButton>("bt_Generuj").isDefault());
    EXPECT_TRUE(Control<QPushButton>("bt_Generuj").font().bold());
    EXPECT_EQ(Control<QPushButton>("Button3").text(), "&Close");
    EXPECT_EQ(Control<QPushButton>("Button2").text(), "&Minimalize");
    EXPECT_EQ(Control<QCheckBox>("ch_playAVIafter").text(), "&Play AVI after generation");
    EXPECT_EQ(Control<QLabel>("Prubeh").text(), "0%");
    EXPECT_EQ(Control<QProgressBar>("ProgressBar_Generace").maximum(), 100);
    EXPECT_FALSE(Control<QWidget>("ud_SirkaAVI").isEnabled());
    EXPECT_FALSE(Control<QWidget>("ud_VyskaAVI").isEnabled());
    QStringList labels;
    // A label with a buddy is one that names a control; the others, such as the progress text, are
    // left out.
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->buddy())
            labels << label->text();
    // findChildren follows the order in which the labels were made, which is of no interest here.
    labels.sort();
    EXPECT_EQ(labels, (QStringList{"Audio file:", "Depth of colors:", "Destination AVI file:", "Frames per seconds:", "Height:", "Width:"}));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the window is not resizable";
}

// Starts at the width field, presses Tab step by step and notes where the focus lands, checking on
// the way that each stop has an accessible name.
TEST_F(AviWindowTest, TabWalksTheControlsInOrderAndEachIsNamedForAScreenReader)
{
    Open();
    Activate();
    Control<QLineEdit>("ed_SirkaAVI").setFocus();
    QStringList walked;
    // Thirteen steps for twelve controls: the last one shows that Tab comes round to the width
    // field again. A control added to the tab order needs its name in the list and one more step.
    for (int i = 0; i < 13; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        walked << focus->objectName();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focus);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << focus->objectName().toStdString();
        // Sent to the widget that has the focus at this step; the next round asks again, since the
        // key has moved it.
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    EXPECT_EQ(walked, (QStringList{"ed_SirkaAVI", "ed_VyskaAVI", "cb_HloubkaBarevAVI", "cb_SnimkuZaSekundu", "ed_FileNameAVI",
                                   "Button1", "ed_AudioFile", "bt_AudioFile", "bt_Generuj", "Button3", "Button2",
                                   "ch_playAVIafter", "ed_SirkaAVI"}));
    // Edits are named by their labels; on Linux a combo box names its value and is labelled
    // through the relation to its label.
    auto name = [](QWidget& widget) { return QAccessible::queryAccessibleInterface(&widget)->text(QAccessible::Name); };
    // Collects the names of all labels that point at the widget, so a combo box with no label, or
    // with two, fails the comparison.
    auto labelledBy = [](QWidget& widget) {
        QStringList labels;
        for (const auto& [label, relation] : QAccessible::queryAccessibleInterface(&widget)->relations(QAccessible::Label))
            labels << label->text(QAccessible::Name);
        return labels;
    };
    EXPECT_EQ(name(Control<QLineEdit>("ed_SirkaAVI")), "Width");
    EXPECT_EQ(name(Control<QLineEdit>("ed_VyskaAVI")), "Height");
    EXPECT_EQ(name(Control<QLineEdit>("ed_FileNameAVI")), "Destination AVI file");
    EXPECT_EQ(labelledBy(Control<QComboBox>("cb_HloubkaBarevAVI")), QStringList{"Depth of colors:"});
    EXPECT_EQ(labelledBy(Control<QComboBox>("cb_SnimkuZaSekundu")), QStringList{"Frames per seconds:"});
}

// ---------------------------------------------------------------------------------------------
// Editing the settings

// The frame rate also keeps a decimal point and the stroke of a fraction (29.97, 30000/1001).
TEST_F(AviWindowTest, NumberFieldsTakeDigitsAndControlKeysOnly)
{
    // The window shows the stored 32, 24 and 8; what is typed is added behind them.
    Open();
    Activate();
    // '/' and ':' are the characters on either side of the digits.
    const std::pair<const char*, const char*> fields[] = {
        {"ed_SirkaAVI", "320913"}, {"ed_VyskaAVI", "240913"}, {"cb_SnimkuZaSekundu", "8/0913.,"}};
    for (auto [name, typedText] : fields) {
        auto& field = Control<QWidget>(name);
        // Reads either kind of field as text; what is neither a combo box nor empty of text is a
        // line edit in this list.
        auto text = [&] {
            auto* combo = qobject_cast<QComboBox*>(&field);
            return combo ? combo->currentText() : static_cast<QLineEdit&>(field).text();
        };
        field.setFocus();
        QWidget* typedInto = QApplication::focusWidget();
        // Puts the caret behind the stored text and drops any selection, so that typing appends
        // and does not replace.
        QTest::keyClick(typedInto, Qt::Key_End);
        // For the width, 0, 9, 1, 3 and 4 get through and Backspace takes the 4 away again: 32
        // becomes 320913. The rate also lets through the stroke, the point and the comma, so 8
        // becomes 8/0913., with the comma as its last character.
        QTest::keyClicks(typedInto, "/0:9a-1 x3.,4");
        QTest::keyClick(typedInto, Qt::Key_Backspace);
        EXPECT_EQ(text().toStdString(), typedText) << name;
    }
}

// The button goes by whether the text reads as zero, not by whether it is a good rate: 00, 0.0 and
// 0/7 disable it, while 0/0 and 12a leave it enabled so that a click can explain the refusal.
TEST_F(AviWindowTest, GenerateIsEnabledOnlyForAFrameRateAboveZero)
{
    Open();
    // Nothing or a rate of 0 leaves nothing to generate; any other text is Generate's to take or to
    // refuse with the reason (a rate below 1 or above 1000, a denominator of 0, pasted text).
    const std::pair<const char*, bool> cases[] = {
        {"", false},     {"0", false},      {"12", true},   {"00", false},  {"3", true},      {"29.97", true},
        {"0.5", true},   {"0.0", false},    {"0/7", false}, {" 0 ", false}, {"30000/1001", true}, {"0/0", true},
        {"5/0", true},   {".", true},       {"1.2.3", true}, {"12a", true}, {"-5", true}};
    auto& rate = Control<QComboBox>("cb_SnimkuZaSekundu");
    for (auto [text, enabled] : cases) {
        rate.setEditText(text);
        EXPECT_EQ(Control<QPushButton>("bt_Generuj").isEnabled(), enabled) << "'" << text << "'";
    }
    // Picking a rate from the list has to reach the same check as typing one; the last text above,
    // -5, had left the button enabled as well.
    rate.setCurrentIndex(rate.findText("24"));
    EXPECT_TRUE(Control<QPushButton>("bt_Generuj").isEnabled());
    EXPECT_TRUE(window->SettingsChanged());
}

// Guards against a window that marks the project as changed merely by filling its fields.
TEST_F(AviWindowTest, OpeningAndClosingWithoutChangesChangesNothing)
{
    Open();
    Control<QPushButton>("Button3").click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->SettingsChanged());
}

TEST_F(AviWindowTest, EveryEditCountsAsAChange)
{
    // Each entry makes one change through the control itself; the text names it when the check
    // fails.
    const std::vector<std::pair<const char*, std::function<void(AviWindowTest&)>>> edits = {
        {"width", [](AviWindowTest& t) { t.Control<QLineEdit>("ed_SirkaAVI").setText("33"); }},
        {"height", [](AviWindowTest& t) { t.Control<QLineEdit>("ed_VyskaAVI").setText("25"); }},
        {"depth", [](AviWindowTest& t) { t.Control<QComboBox>("cb_HloubkaBarevAVI").setCurrentIndex(1); }},
        {"rate", [](AviWindowTest& t) { t.Control<QComboBox>("cb_SnimkuZaSekundu").setEditText("9"); }},
        {"file name", [](AviWindowTest& t) { t.Control<QLineEdit>("ed_FileNameAVI").setText("/x.avi"); }},
        {"play", [](AviWindowTest& t) { t.Control<QCheckBox>("ch_playAVIafter").click(); }},
    };
    for (const auto& [what, edit] : edits) {
        // A fresh window for each edit. The edit before was not stored, since nothing was
        // generated, so the new window starts unchanged again, which the next line makes sure of.
        Open();
        ASSERT_FALSE(window->SettingsChanged());
        edit(*this);
        EXPECT_TRUE(window->SettingsChanged()) << what;
    }
}

// The first answer is a cancelled dialog and must leave the field alone. The second Browse
// therefore starts from the same name, which is why avi is expected twice.
TEST_F(AviWindowTest, BrowseStartsFromTheShownNameAndTakesTheChosenOne)
{
    Open();
    browseAnswer = std::nullopt;
    Control<QPushButton>("Button1").click();
    EXPECT_EQ(Control<QLineEdit>("ed_FileNameAVI").text().toStdString(), avi);
    browseAnswer = home / "films/other.avi";
    Control<QPushButton>("Button1").click();
    EXPECT_EQ(browsedFrom, (std::vector<std::string>{avi, avi}));
    EXPECT_EQ(Control<QLineEdit>("ed_FileNameAVI").text().toStdString(), *browseAnswer);
    EXPECT_TRUE(window->SettingsChanged());
}

// The audio file chosen for a project: browsed for, played beside the frames, and shown again the
// next time the window opens for that project, but for no other and never for an untitled one.
TEST_F(AviWindowTest, AudioFileIsRememberedPerProjectAndPlaysBesideTheFrames)
{
    for (int i = 0; i < 4; ++i)
        AddPicture(32, 24);
    const std::string sound = home / "films/music.wav";
    // Makes a real five-second tone. ASSERT is used since nothing below means anything without the
    // file.
    ASSERT_EQ(RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                             "sine=frequency=440:sample_rate=44100:duration=5", sound})
                  .exitCode,
              0);
    std::vector<TFileDialog> dialogs;
    // This hook captures locals by reference, so it is removed as soon as the one dialog has been
    // answered.
    SetFileDialogHook([&](const TFileDialog& dialog) -> std::optional<std::vector<std::string>> {
        dialogs.push_back(dialog);
        return std::vector<std::string>{sound};
    });
    Open();
    EXPECT_EQ(Control<QLineEdit>("ed_AudioFile").text(), "");
    // Typed first to see that the dialog starts from the name in the field, and that the chosen
    // file then replaces it.
    Control<QLineEdit>("ed_AudioFile").setText("earlier.wav");
    Control<QPushButton>("bt_AudioFile").click();
    SetFileDialogHook({});
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Title, "Select audio file...");
    EXPECT_EQ(dialogs[0].FileName, "earlier.wav");
    EXPECT_NE(dialogs[0].Options & ofFileMustExist, 0u);
    EXPECT_EQ(Control<QLineEdit>("ed_AudioFile").text().toStdString(), sound);
    EXPECT_FALSE(window->SettingsChanged()) << "the audio file is none of the project's settings";
    Generate();
    EXPECT_FALSE(window->isVisible()) << "a finished run closes the window";
    // ffprobe prints one line per stream, so the comparison also proves that there is just one of
    // each and that the video comes first.
    const ProcessResult probe = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "stream=codec_type", "-of",
                                                                "csv=p=0", avi});
    EXPECT_EQ(probe.out, "video\naudio\n");

    HKEY key = nullptr;
    // The choice lies in the user's registry, not in the project, under a value named after the
    // project file.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Dravelin\\Framotix\\AudioFiles", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegReadString(key, projectFileName, ""), sound);
    RegCloseKey(key);
    // A new window for the same project has to find the sound again through that value.
    Open();
    EXPECT_EQ(Control<QLineEdit>("ed_AudioFile").text().toStdString(), sound);

    // Another project, and an untitled one, start without it; the untitled one stores nothing.
    TProjectSession other;
    // Given the same header as the first project, so the different file name is what keeps the
    // sound from appearing.
    ASSERT_TRUE(other.New(home / "films/other.AVIprj", header));
    TAVICreateWindow otherWindow(nullptr, other, {});
    EXPECT_EQ(Child<QLineEdit>(otherWindow, "ed_AudioFile").text(), "");
    TProjectSession untitled;
    ASSERT_TRUE(untitled.NewUntitled(header));
    // Uses picture0.bmp from the first project: this run needs at least one readable frame.
    WriteFrameRecord(untitled.WorkingCopyFileName(), 0, [&] {
        FrameRecord record = NewFrameRecord();
        SetTextField(record.PictureFileName, home / "films/picture0.bmp");
        return record;
    }());
    {
        // In a block of its own, so that the window is gone before the registry is read. The
        // fixture's timer and box hook answer for this window as well.
        TAVICreateWindow untitledWindow(nullptr, untitled, {});
        EXPECT_EQ(Child<QLineEdit>(untitledWindow, "ed_AudioFile").text(), "");
        Child<QLineEdit>(untitledWindow, "ed_AudioFile").setText(QString::fromStdString(sound));
        // An untitled project is proposed no video name, so the test has to give one.
        Child<QLineEdit>(untitledWindow, "ed_FileNameAVI").setText(QString::fromStdString(home / "films/untitled.avi"));
        Child<QPushButton>(untitledWindow, "bt_Generuj").click();
    }
    EXPECT_TRUE(std::filesystem::exists(home / "films/untitled.avi"));
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Dravelin\\Framotix\\AudioFiles", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegReadString(key, "", "none"), "none");
    RegCloseKey(key);
}

// A sound file that cannot be read is said with its reason before anything is written.
TEST_F(AviWindowTest, UnreadableAudioFileIsWordedAndNothingIsWritten)
{
    AddPicture(32, 24);
    const std::string notes = home / "films/notes.txt";
    // An existing, readable file that is no sound, so the refusal comes from reading its content
    // and not from a missing file.
    WriteBytes(notes, Bytes{'n', 'o', 't', 'e', 's', '\n'});
    Open();
    Control<QLineEdit>("ed_AudioFile").setText(QString::fromStdString(notes));
    Generate();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can't read the audio file " + notes + ": Invalid data found when processing input.");
    EXPECT_EQ(boxes[0].caption, "AVI create error");
    // The audio file is checked ahead of the codec choice: the user is not asked for a codec for a
    // video that cannot be made.
    EXPECT_EQ(choosersShown, 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(std::filesystem::exists(avi));
}

// A file name's bytes reach the header as they came, also when they are not valid text.
TEST_F(AviWindowTest, FileNameBytesSurviveTheWindow)
{
    AddPicture(32, 24);
    // The byte E9 followed by a point is not valid UTF-8, so a plain conversion to a Qt string and
    // back would lose it. The point also ends the hexadecimal escape.
    const std::string oddName = home / "films/caf\xe9.avi";
    ProjectHeader h = header;
    SetTextField(h.AviFileName, oddName);
    WriteHeader(h);
    Open();
    Control<QLineEdit>("ed_SirkaAVI").setText("32");  // a change, so that the header is written
    Generate();
    EXPECT_EQ(TextField(StoredHeader().AviFileName), oddName);
    EXPECT_TRUE(std::filesystem::exists(oddName));
}

// ---------------------------------------------------------------------------------------------
// Generating

TEST_F(AviWindowTest, GenerateWithAChosenCodecWritesTheVideoAndStoresTheChoice)
{
    // The pictures are 48 x 32 and the video is set to 64 x 48, so the probed size shows that the
    // fields decide and not the pictures.
    for (int i = 0; i < 4; ++i)
        AddPicture(48, 32);
    Open();
    Control<QLineEdit>("ed_SirkaAVI").setText("64");
    Control<QLineEdit>("ed_VyskaAVI").setText("48");
    Control<QComboBox>("cb_SnimkuZaSekundu").setEditText("12");
    Control<QCheckBox>("ch_playAVIafter").setChecked(false);
    answerChooser = ChooseCodec("Motion JPEG");
    Generate();

    EXPECT_EQ(choosersShown, 1);
    EXPECT_EQ(chooserOwner, window.get());
    EXPECT_EQ(chooserTitle, "Select compression type...");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "AVI generation done.");
    EXPECT_EQ(boxes[0].caption, "Information");
    EXPECT_EQ(boxes[0].flags, MB_OK | MB_ICONINFORMATION);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->SettingsChanged());
    // The last argument goes with nb_read_frames, which ffprobe reports only when it is told to
    // count the frames by reading the stream.
    EXPECT_EQ(ProbeStream(avi, "codec_name,width,height,nb_read_frames", true),
              "codec_name=mjpeg\nwidth=64\nheight=48\nnb_read_frames=4\n");
    EXPECT_EQ(ProbeStream(avi, "r_frame_rate"), "r_frame_rate=12/1\n");

    const ProjectHeader stored = StoredHeader();
    EXPECT_EQ(std::int32_t(stored.Width), 64);
    EXPECT_EQ(std::int32_t(stored.FramesPerSecond), 12);
    EXPECT_EQ(stored.PlayAfterGeneration, 0);
    COMPVARS choice;
    // The header holds the choice as raw bytes; copying them into a COMPVARS avoids reading them
    // through a pointer of another type.
    std::memcpy(&choice, stored.CompressorState, sizeof choice);
    EXPECT_EQ(std::uint32_t(choice.fccHandler), FindCodecById("mjpeg")->fourcc);
    // The owner is switched off once and on once, with nothing in between.
    EXPECT_EQ(ownerEnabled, (std::vector<bool>{false, true}));
}

TEST_F(AviWindowTest, DuringARunOnlyPlayMinimalizeAndCancelStayLive)
{
    for (int i = 0; i < 4; ++i)
        AddPicture(32, 24);
    Open();
    // Filled in the middle of the run and compared afterwards, when the window has already changed
    // its controls back.
    std::map<std::string, bool> enabled;
    bool generating = false;
    WhenProgressShows(25, [&] {
        generating = window->Generating();
        // Skips unnamed widgets and those Qt makes inside its own controls, whose names begin with
        // qt_. Every other widget is collected, so a control added to the window has to be entered
        // in the expected map below.
        for (QWidget* control : window->findChildren<QWidget*>())
            if (!control->objectName().isEmpty() && !control->objectName().startsWith("qt_"))
                enabled[control->objectName().toStdString()] = control->isEnabled();
        EXPECT_EQ(Control<QPushButton>("Button3").text(), "&Cancel");
        EXPECT_EQ(Control<QLabel>("Prubeh").text(), "25 %");
    });
    Generate();
    EXPECT_TRUE(generating);
    EXPECT_EQ(enabled, (std::map<std::string, bool>{{"ed_SirkaAVI", false}, {"ud_SirkaAVI", false}, {"ed_VyskaAVI", false},
                                                    {"ud_VyskaAVI", false}, {"cb_HloubkaBarevAVI", false},
                                                    {"cb_SnimkuZaSekundu", false}, {"ed_FileNameAVI", false},
                                                    {"Button1", false}, {"ed_AudioFile", false}, {"bt_AudioFile", false},
                                                    {"bt_Generuj", false}, {"lb_SizeEstimate", true},
                                                    {"ProgressBar_Generace", true}, {"Prubeh", true}, {"Button3", true},
                                                    {"Button2", true}, {"ch_playAVIafter", true}}));
    EXPECT_FALSE(window->Generating());
}

TEST_F(AviWindowTest, CancelAfterTheThirdOfTenPicturesStopsThereQuietly)
{
    // With ten pictures each step is 10 percent.
    for (int i = 0; i < 10; ++i)
        AddPicture(32, 24);
    Open();
    // The click waits as an event while the run goes on, and the run ends with three frames in the
    // file, not two.
    WhenProgressShows(20, [this] { ClickLater(Control<QPushButton>("Button3")); });
    Generate();
    // The user asked for the stop, so no box reports it, neither as an error nor as done.
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Control<QPushButton>("Button3").text(), "&Close");
    EXPECT_EQ(Control<QProgressBar>("ProgressBar_Generace").value(), 0);
    // With a space, as a run writes it; a window that has not generated yet shows 0% without one.
    EXPECT_EQ(Control<QLabel>("Prubeh").text(), "0 %");
    EXPECT_TRUE(Control<QPushButton>("bt_Generuj").isEnabled());
    // The file is finished properly on cancelling, so the frames written so far can be read.
    EXPECT_EQ(ProbeStream(avi, "nb_read_frames", true), "nb_read_frames=3\n");

    // The window is idle again: Close closes it.
    Control<QPushButton>("Button3").click();
    EXPECT_FALSE(window->isVisible());
}

// The stop asked for in the first run is no stop of the next.
TEST_F(AviWindowTest, GenerateAgainAfterACancelledRunWritesEveryFrame)
{
    for (int i = 0; i < 10; ++i)
        AddPicture(32, 24);
    Open();
    Control<QCheckBox>("ch_playAVIafter").setChecked(false);
    // Still connected during the second run, which passes 20 percent too; acting only once is what
    // lets that run finish.
    WhenProgressShows(20, [this] { ClickLater(Control<QPushButton>("Button3")); });
    Generate();
    ASSERT_EQ(ProbeStream(avi, "nb_read_frames", true), "nb_read_frames=3\n");
    ASSERT_TRUE(window->isVisible());
    Generate();
    EXPECT_EQ(Captions(), std::vector<std::string>{"Information"});
    // Ten and not thirteen: the second run writes the video anew and does not append to the
    // cancelled one.
    EXPECT_EQ(ProbeStream(avi, "nb_read_frames", true), "nb_read_frames=10\n");
    EXPECT_FALSE(window->isVisible());
}

TEST_F(AviWindowTest, MissingSecondPictureAnsweredYesIsSkipped)
{
    AddPicture(32, 24);
    AddRecord(home / "films/missing.bmp");
    AddPicture(32, 24);
    AddPicture(32, 24);
    // Told apart by caption, because Yes is for the missing picture and the final box offers only
    // OK.
    answerBox = [](const MessageBoxCall& call) { return call.caption == PictureErrorCaption ? IDYES : IDOK; };
    Open();
    Control<QCheckBox>("ch_playAVIafter").setChecked(false);
    Generate();
    ASSERT_EQ(Captions(), (std::vector<std::string>{"File reading error(skiping it)", "Information"}));
    EXPECT_EQ(boxes[0].text, "Can't open file " + home / "films/missing.bmp" + "\r\nDo you want continue?");
    EXPECT_EQ(boxes[0].flags, MB_YESNOCANCEL | MB_ICONERROR);
    EXPECT_EQ(boxes[1].text, "AVI generation done.");
    EXPECT_FALSE(window->isVisible());
    // The skipped picture leaves its time empty: frames 0, 2 and 3 keep their places, so the
    // pictures after a gap do not move forward.
    EXPECT_EQ(PacketTimes(avi), "0 2 3");
}

TEST_F(AviWindowTest, MissingPictureAnsweredNoCancelsAndKeepsTheWindowOpen)
{
    AddPicture(32, 24);
    AddRecord(home / "films/missing.bmp");
    // No ends the run at the missing picture, so the box that announces a finished video does not
    // follow.
    answerBox = [](const MessageBoxCall& call) { return call.caption == PictureErrorCaption ? IDNO : IDOK; };
    Open();
    Generate();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"File reading error(skiping it)"}));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Control<QPushButton>("Button3").text(), "&Close");
}

TEST_F(AviWindowTest, EmptiedWidthIsReportedAndTheWindowGoesBackToIdle)
{
    AddPicture(32, 24);
    Open();
    Control<QLineEdit>("ed_SirkaAVI").clear();
    Generate();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "AVI create error");
    // The message quotes the field's text, which here is empty, hence the two quotation marks with
    // nothing between them.
    EXPECT_EQ(boxes[0].text, "'' is not a valid whole number");
    EXPECT_EQ(boxes[0].flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(choosersShown, 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Control<QPushButton>("Button3").text(), "&Close");
    for (const char* name : {"ed_SirkaAVI", "ed_VyskaAVI", "cb_HloubkaBarevAVI", "cb_SnimkuZaSekundu", "ed_FileNameAVI",
                             "Button1", "bt_Generuj"})
        EXPECT_TRUE(Control<QWidget>(name).isEnabled()) << name;
    // The owner gets its controls back after a failed run as well, not just after a finished one.
    EXPECT_EQ(ownerEnabled, (std::vector<bool>{false, true}));
}

TEST_F(AviWindowTest, TooLongFileNameIsRefusedNotCut)
{
    AddPicture(32, 24);
    Open();
    // The stroke and the ending make the name five characters longer than MaxTextLength.
    const std::string longName = "/" + std::string(MaxTextLength, 'a') + ".avi";
    Control<QLineEdit>("ed_FileNameAVI").setText(QString::fromStdString(longName));
    Generate();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "AVI create error");
    EXPECT_NE(boxes[0].text.find("longer than 260"), std::string::npos) << boxes[0].text;
    // The name is refused before the header is written, so the stored one is still the old name
    // and not a shortened new one.
    EXPECT_EQ(TextField(StoredHeader().AviFileName), avi);
}

// The settings are stored before the codec is asked for: the rate of 16 stays although the choice
// was cancelled.
TEST_F(AviWindowTest, CancelledCodecChoiceShowsNothingAndStoresTheSettings)
{
    AddPicture(32, 24);
    Open();
    Control<QComboBox>("cb_SnimkuZaSekundu").setEditText("16");
    answerChooser = [](QDialog& chooser) { Child<QPushButton>(chooser, "bt_Cancel").click(); };
    Generate();
    EXPECT_EQ(choosersShown, 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(std::int32_t(StoredHeader().FramesPerSecond), 16);
    EXPECT_EQ(StoredHeader().CompressorState[3 * 4], 0) << "no codec stored";
}

// The box says why, after the words the user knows.
TEST_F(AviWindowTest, FileThatCannotBeOpenedIsWordedWithTheReason)
{
    AddPicture(32, 24);
    const std::string folder = home / "films/folder.avi", fifo = home / "films/fifo.avi";
    std::filesystem::create_directory(folder);
    // Opening a pipe for writing waits until somebody reads from it, so this case would hang if
    // the destination were opened before its kind was checked.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        {home / "no/such/folder/clip.avi", "the folder does not exist"},
        {folder, "it is a folder"},
        {fifo, "it is not a regular file"},
        {"/dev/null", "it is not a regular file"},
    };
    for (const auto& [name, reason] : cases) {
        boxes.clear();
        Open();
        Control<QLineEdit>("ed_FileNameAVI").setText(QString::fromStdString(name));
        Generate();
        ASSERT_EQ(boxes.size(), 1u) << name;
        EXPECT_EQ(boxes[0].text, "Can't open AVI file.\r\nIt's probably in use.\r\n" + name + ": " + reason);
        EXPECT_EQ(boxes[0].caption, "AVI create error");
        EXPECT_EQ(boxes[0].flags, MB_OK | MB_ICONERROR);
        EXPECT_EQ(choosersShown, 0) << name;
        EXPECT_TRUE(window->isVisible());
        // The name is stored although the run failed, so the user finds it again to correct it.
        EXPECT_EQ(TextField(StoredHeader().AviFileName), name);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    // The refused destinations are still what they were, neither deleted nor replaced by a video.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

// Four pictures p00.bmp to p03.bmp beside the project, a destination that is one of them or the
// project itself: refused before anything is written, and every file keeps its bytes.
TEST_F(AviWindowTest, DestinationThatIsTheProjectOrAPictureIsRefused)
{
    for (int i = 0; i < 4; ++i) {
        const std::string name = home / ("films/p0" + std::to_string(i) + ".bmp");
        WriteBmpFile(name, PatternBitmap(32, 24, i));
        AddRecord(name);
    }
    const std::string picture = home / "films/p03.bmp";
    const std::string refusal = "Can't write the video to ";
    const std::pair<std::string, std::string> cases[] = {
        {picture, refusal + picture + ": that file is the picture " + picture},
        {"p03.bmp", refusal + picture + ": that file is the picture " + picture},
        {projectFileName, refusal + projectFileName + ": that file is the project " + projectFileName},
    };
    // Taken before the first attempt; each round compares the files with these bytes.
    const Bytes pictureBytes = ReadBytes(picture), projectBytes = ReadBytes(projectFileName);
    for (const auto& [name, message] : cases) {
        boxes.clear();
        Open();
        Control<QLineEdit>("ed_FileNameAVI").setText(QString::fromStdString(name));
        Generate();
        EXPECT_EQ(choosersShown, 0) << name;
        ASSERT_EQ(Captions(), std::vector<std::string>{"AVI create error"}) << name;
        EXPECT_EQ(boxes[0].text, message);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(ReadBytes(picture), pictureBytes) << name;
        EXPECT_EQ(ReadBytes(projectFileName), projectBytes) << name;
    }
}

// An older video keeps its bytes while the codec is chosen, and after a run that wrote nothing:
// the codec choice cancelled, a size missing, a frame too large for memory.
TEST_F(AviWindowTest, OlderVideoStaysAsItWasUntilANewOneIsWritten)
{
    AddPicture(32, 24);
    WriteBytes(avi, Bytes{'o', 'l', 'd'});
    std::vector<Bytes> whileChoosing;
    // Looks at the old video at the moment the chooser is open, then cancels.
    answerChooser = [&](QDialog& chooser) {
        whileChoosing.push_back(ReadBytes(avi));
        Child<QPushButton>(chooser, "bt_Cancel").click();
    };
    // The first size reaches the chooser, the second is refused as missing, and the third asks for
    // 100000 x 100000 x 3 = 30 000 000 000 bytes a frame.
    const std::pair<const char*, const char*> sizes[] = {{"32", "24"}, {"0", "24"}, {"100000", "100000"}};
    for (auto [width, height] : sizes) {
        Open();
        Control<QLineEdit>("ed_SirkaAVI").setText(width);
        Control<QLineEdit>("ed_VyskaAVI").setText(height);
        Generate();
        EXPECT_EQ(ReadBytes(avi), (Bytes{'o', 'l', 'd'})) << width << " x " << height;
    }
    // One entry, because only the first size got as far as the chooser.
    EXPECT_EQ(whileChoosing, std::vector<Bytes>{(Bytes{'o', 'l', 'd'})});
    // Two boxes for three rounds: the cancelled chooser says nothing. The boxes are not cleared
    // between rounds, so the last one belongs to the third size.
    EXPECT_EQ(Captions(), (std::vector<std::string>{"AVI create error", "AVI create error"}));
    EXPECT_EQ(boxes.back().text, "Picture too large");
    // Also catches a temporary file left behind by a run that gave up.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / "films"), std::filesystem::directory_iterator()), 3)
        << "the project, its picture and the older video, nothing beside";
}

// A size of 0 is said to be missing, whether the header held no size or a field was set to 0, and
// no file is written.
TEST_F(AviWindowTest, SizeOfZeroIsSaidToBeMissing)
{
    AddRecord(home / "films/missing.bmp");  // no size to take from the first picture
    const struct {
        const char* width;
        const char* height;
        std::function<void(ProjectHeader&)> changeHeader;
    } cases[] = {
        {"0", "0", [](ProjectHeader& h) { h = ProjectHeader{}; }},
        {"0", "24", [](ProjectHeader&) {}},
        {"32", "0", [](ProjectHeader&) {}},
    };
    for (const auto& c : cases) {
        ProjectHeader h = header;
        c.changeHeader(h);
        WriteHeader(h);
        boxes.clear();
        Open();
        // Set after opening, so that each case ends with these numbers in the fields, whatever the
        // header made the window show.
        Control<QLineEdit>("ed_SirkaAVI").setText(c.width);
        Control<QLineEdit>("ed_VyskaAVI").setText(c.height);
        Generate();
        ASSERT_EQ(Captions(), std::vector<std::string>{"AVI create error"});
        EXPECT_EQ(boxes[0].text, std::string("The video's width and height are missing (") + c.width + " x " + c.height
                                     + "): give the size of its frames in pixels, both above 0.");
        EXPECT_EQ(choosersShown, 0);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(Control<QPushButton>("Button3").text(), "&Close");
        // The name is taken from the stored header, because the first case starts without one and
        // the window fills it in.
        EXPECT_FALSE(std::filesystem::exists(TextField(StoredHeader().AviFileName)));
    }
}

// Typed or pasted, a rate is a whole number, a decimal or a fraction from 1 to 1000 frames per
// second, which the video keeps exactly; anything else is refused with the field's message, and no
// file is written.
TEST_F(AviWindowTest, FrameRateTakesDecimalsAndFractionsFrom1To1000)
{
    AddPicture(32, 24);
    struct RateCase {
        const char* text;
        // Typed keys pass the field's key filter, pasted text does not; so letters and a minus
        // sign can reach Generate only by pasting.
        bool typed;          // else pasted
        // 29.97 is taken for the exact broadcast rate 30000/1001 and not for 2997/100, with a
        // point or a comma; 12.5 becomes 25/2.
        const char* probed;  // r_frame_rate of the video, or nothing: refused
        const char* reason;  // after the refusal's text
    };
    const RateCase cases[] = {
        {"29.97", true, "30000/1001", ""},          {"29,97", false, "30000/1001", ""},
        {"12.5", true, "25/2", ""},                 {"30000/1001", true, "30000/1001", ""},
        {"1000", true, "1000/1", ""},               {"1", false, "1/1", ""},
        {"1001", true, nullptr, ""},                {"1000000", false, nullptr, ""},
        {"0.5", true, nullptr, ""},                 {"0/0", true, nullptr, ": a denominator of 0 makes no rate"},
        {"25/0", true, nullptr, ": a denominator of 0 makes no rate"},
        {"twelve", false, nullptr, ""},             {"-5", false, nullptr, ""},
    };
    for (const RateCase& c : cases) {
        boxes.clear();
        choosersShown = 0;
        // A rate that was accepted leaves a video and a shown chooser behind, which would spoil
        // the checks of a refused one after it.
        std::filesystem::remove(avi);
        Open();
        auto& field = Control<QComboBox>("cb_SnimkuZaSekundu");
        if (c.typed) {
            Activate();
            field.setEditText("");
            field.setFocus();
            QTest::keyClicks(QApplication::focusWidget(), c.text);
        } else {
            field.setEditText(c.text);  // as a paste gives it
        }
        // Makes sure that the key filter let the whole text through; otherwise another rate than
        // the one in the table would be tested.
        EXPECT_EQ(field.currentText(), c.text);
        Control<QCheckBox>("ch_playAVIafter").setChecked(false);
        Generate();
        if (c.probed) {
            EXPECT_EQ(Captions(), std::vector<std::string>{"Information"}) << c.text;
            EXPECT_EQ(ProbeStream(avi, "r_frame_rate"), std::string("r_frame_rate=") + c.probed + "\n") << c.text;
            continue;
        }
        ASSERT_EQ(Captions(), std::vector<std::string>{"AVI create error"}) << c.text;
        // The text is quoted as the user gave it, and a denominator of 0 adds its own reason at
        // the end.
        EXPECT_EQ(boxes[0].text, std::string("Frames per seconds takes a rate from 1 to 1000 frames per second (such as 25, "
                                             "29.97, 12.5 or 30000/1001), not '")
                                     + c.text + "'" + c.reason);
        EXPECT_EQ(choosersShown, 0);
        EXPECT_FALSE(std::filesystem::exists(avi)) << c.text;
    }
}

// A fractional rate stored in the project shows as it is typed, and one that is no short decimal
// as its fraction; opening and closing the window leaves it exactly as it was.
TEST_F(AviWindowTest, StoredFractionalRatesShowAsTyped)
{
    // 24000/1001 is 23.976023..., shown as the short 23.976; 1000/3 is 333.333... without end, so
    // it shows as its fraction. A denominator of 1 is left out.
    const std::pair<TFrameRate, const char*> stored[] = {
        {{24000, 1001}, "23.976"}, {{60000, 1001}, "59.94"}, {{25, 2}, "12.5"}, {{1000, 3}, "1000/3"}, {{25, 1}, "25"}};
    for (auto [fraction, shown] : stored) {
        ProjectHeader changed = header;
        SetHeaderFrameRate(changed, fraction);
        WriteHeader(changed);
        Open();
        EXPECT_EQ(Control<QComboBox>("cb_SnimkuZaSekundu").currentText(), shown);
        EXPECT_FALSE(window->SettingsChanged()) << shown;
        window->close();
        // Compares the exact fraction. If the window stored what its text says, 23.976 would come
        // back as 2997/125 and not as 24000/1001.
        EXPECT_TRUE(HeaderFrameRate(StoredHeader()) == fraction) << shown;
    }
}

// The line under the file name estimates the video the settings make, as the size, the depth and
// the destination change, and says when the destination's disk lacks the room; the size it says
// is the size of the video made.
TEST_F(AviWindowTest, SizeEstimateFollowsTheSettings)
{
    for (int i = 0; i < 3; ++i)
        AddPicture(32, 24);
    Open();
    // Reads the label anew at each use, since every edit rewrites it.
    auto line = [&] { return Control<QLabel>("lb_SizeEstimate").text().toStdString(); };
    const std::string first = line();
    EXPECT_EQ(first.rfind("About ", 0), 0u) << first;
    // The ending is 13 characters long; the size in front of it is left open here and checked
    // against the real file below.
    EXPECT_EQ(first.substr(first.size() - 13), " for 3 frames") << first;

    Control<QLineEdit>("ed_SirkaAVI").setText("640");
    Control<QLineEdit>("ed_VyskaAVI").setText("480");
    // 640 x 480 x 3 bytes, times 3 frames, is 2 764 800 bytes: 2.8 MB when counted in thousands.
    EXPECT_EQ(line(), "About 2.8 MB for 3 frames");   // 921 600 bytes a frame
    Control<QComboBox>("cb_HloubkaBarevAVI").setCurrentIndex(0);
    // At 1 bit a row takes 80 bytes, so the frames come to 115 200 bytes; the rest up to 120.0 KB
    // is what the AVI file needs around them.
    EXPECT_EQ(line(), "About 120.0 KB for 3 frames");  // 38 400 bytes a frame
    // Without a height there is nothing to calculate, and the line goes empty instead of keeping
    // the old estimate.
    Control<QLineEdit>("ed_VyskaAVI").setText("");
    EXPECT_EQ(line(), "");
    Control<QLineEdit>("ed_VyskaAVI").setText("480");
    // Stands in for the free space of the disk. It is looked up while the new file name is being
    // handled, so it can be removed again before the line is read.
    setenv("FRAMOTIX_FREE_SPACE", "100000", 1);
    Control<QLineEdit>("ed_FileNameAVI").setText(QString::fromStdString(home / "films/other.avi"));
    unsetenv("FRAMOTIX_FREE_SPACE");
    EXPECT_EQ(line(), "About 120.0 KB for 3 frames; more than the 100.0 KB free there");

    // The line's size is the file's, to the unit it shows.
    Control<QLineEdit>("ed_SirkaAVI").setText("32");
    Control<QLineEdit>("ed_VyskaAVI").setText("24");
    Control<QComboBox>("cb_HloubkaBarevAVI").setCurrentIndex(3);
    Control<QLineEdit>("ed_FileNameAVI").setText(QString::fromStdString(avi));
    // Back at the first settings the line is back at its first text: it follows the present
    // settings, not the way that led to them.
    EXPECT_EQ(line(), first);
    Control<QCheckBox>("ch_playAVIafter").setChecked(false);
    Generate();
    ASSERT_EQ(Captions(), std::vector<std::string>{"Information"});
    // Both sizes pass through the same rounding, so they are compared as far as the line shows
    // them.
    EXPECT_EQ("About " + ByteSizeText(std::filesystem::file_size(avi)) + " for 3 frames", first);

    // A codec whose size depends on the pictures says no size.
    boxes.clear();
    answerChooser = ChooseCodec("Motion JPEG");
    Open();
    Control<QCheckBox>("ch_playAVIafter").setChecked(false);
    Generate();
    ASSERT_EQ(Captions(), std::vector<std::string>{"Information"});
    // Opened a third time: this window learns from the stored header that Motion JPEG was chosen.
    Open();
    EXPECT_EQ(line(), "3 frames; the codec decides the size");
}

// A soundtrack goes into an AVI file as it is: the line counts it as soon as the audio file is
// named, for the rate typed, and says the size of the video made with it.
TEST_F(AviWindowTest, SizeEstimateCountsTheSoundtrack)
{
    for (int i = 0; i < 3; ++i)
        AddPicture(32, 24);
    const std::string sound = home / "films/music.wav";
    // 48 000 samples a second in two channels of two bytes make 192 000 bytes a second. The tone
    // is longer than any video made here, so the length of the video decides how much of it
    // counts.
    ASSERT_EQ(RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                             "sine=frequency=440:sample_rate=48000:duration=5", "-ac", "2", sound})
                  .exitCode,
              0);
    Open();
    auto line = [&] { return Control<QLabel>("lb_SizeEstimate").text().toStdString(); };
    Control<QComboBox>("cb_SnimkuZaSekundu").setEditText("2");
    const std::string silent = line();
    Control<QLineEdit>("ed_AudioFile").setText(QString::fromStdString(sound));
    // Three frames at 2 a second last 1.5 s, which is 288 000 bytes of sound; the frames
    // themselves are 3 x 2304 bytes.
    EXPECT_EQ(line(), "About 304.0 KB for 3 frames");  // 1.5 s of 192 000 bytes a second beside the frames
    Control<QComboBox>("cb_SnimkuZaSekundu").setEditText("3");
    // At 3 a second it is 1 s, half a second less, and the line falls by just the 96 000 bytes of
    // that half second.
    EXPECT_EQ(line(), "About 208.0 KB for 3 frames");  // 1 s
    Control<QLineEdit>("ed_AudioFile").setText(QString::fromStdString(home / "films/missing.wav"));
    // A file that cannot be read adds nothing. The silent line was read at the other rate, but the
    // size of uncompressed frames does not depend on the rate.
    EXPECT_EQ(line(), silent);
    Control<QLineEdit>("ed_AudioFile").setText(QString::fromStdString(sound));
    const std::string withSound = line();
    Control<QCheckBox>("ch_playAVIafter").setChecked(false);
    Generate();
    ASSERT_EQ(Captions(), std::vector<std::string>{"Information"});
    EXPECT_EQ("About " + ByteSizeText(std::filesystem::file_size(avi)) + " for 3 frames", withSound);
}

// When the disk may lack the room, Generate asks, No being the default and Escape's answer; only
// Yes makes the video.
TEST_F(AviWindowTest, GenerateAsksWhenTheDiskMayLackTheRoom)
{
    for (int i = 0; i < 3; ++i)
        AddPicture(32, 24);
    // Yes comes last because it makes the video, whose absence the other two answers are checked
    // by.
    for (int answer : {IDNO, IDCANCEL, IDYES}) {
        boxes.clear();
        choosersShown = 0;
        answerBox = [answer](const MessageBoxCall& call) { return call.caption == "Question" ? answer : IDOK; };
        // Stays set until Generate is through, because the room is looked at again when the button
        // is clicked.
        setenv("FRAMOTIX_FREE_SPACE", "1000", 1);
        Open();
        Control<QCheckBox>("ch_playAVIafter").setChecked(false);
        Generate();
        unsetenv("FRAMOTIX_FREE_SPACE");
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0].caption, "Question");
        EXPECT_EQ(boxes[0].flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        // The pattern has to match the whole text. The estimate is left open, while 1000 bytes of
        // room must read as 1.0 KB.
        EXPECT_THAT(boxes[0].text, ::testing::MatchesRegex("About [0-9.]+ KB for 3 frames; more than the 1.0 KB free "
                                                           "there\\.\r\nGenerate the video anyway\\?"));
        if (answer == IDYES) {
            EXPECT_EQ(Captions(), (std::vector<std::string>{"Question", "Information"}));
            EXPECT_TRUE(std::filesystem::exists(avi));
            continue;
        }
        EXPECT_EQ(Captions(), std::vector<std::string>{"Question"});
        // The question comes before the chooser, so refusing costs the user no further dialog.
        EXPECT_EQ(choosersShown, 0);
        EXPECT_FALSE(std::filesystem::exists(avi));
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->Generating());
        EXPECT_EQ(Control<QPushButton>("Button3").text(), "&Close");
        EXPECT_TRUE(Control<QPushButton>("bt_Generuj").isEnabled());
    }
}

// A relative destination is the project's neighbour, wherever the program was started, and it is
// that file that is played; the header keeps the name as it was typed.
TEST_F(AviWindowTest, RelativeNameGoesBesideTheProject)
{
    AddPicture(32, 24);
    std::filesystem::create_directory(home / "elsewhere");
    // The test now stands in a folder that is not the project's; a name resolved against the
    // current folder would put the video there.
    CurrentFolder startedIn(home / "elsewhere");
    Player player;
    // Qt hands local files to this object instead of the desktop. It keeps only a pointer, so the
    // handler is taken away again before player goes out of scope.
    QDesktopServices::setUrlHandler("file", &player, "Open");
    Open();
    Control<QLineEdit>("ed_FileNameAVI").setText("rel.avi");
    Generate();
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ProbeStream(home / "films/rel.avi", "nb_read_frames", true), "nb_read_frames=1\n");
    EXPECT_FALSE(std::filesystem::exists(home / "elsewhere/rel.avi"));
    EXPECT_EQ(player.opened, (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(home / "films/rel.avi"))}));
    EXPECT_EQ(TextField(StoredHeader().AviFileName), "rel.avi");
}

// Needs no window: the texts are compared whole, line breaks included.
TEST(AviWindowResults, EveryFailureIsWordedAsTheUserReadsIt)
{
    const std::pair<GenerateResult, const char*> results[] = {
        {OldVideoForWindows, "Your version of Video for Windows is old. You should have version 1.1 of VfW."},
        {CannotOpenFile, "Can't open AVI file.\r\nIt's probably in use."},
        {CannotCreateStream, "Internal error 1: Please contact me with description."},
        {CannotMakeCompressedStream, "Internal error 2: Please contact me with description."},
        {FormatRejected, "Selected video codec can't use selected format of AVI"},
        {WriteFailed, "Can't write to drive. Please check free space.\r\nand try it again."},
    };
    for (auto [result, text] : results)
        EXPECT_EQ(GenerateResultText(result), text) << int(result);
}

TEST_F(AviWindowTest, CloseDuringARunIsRefusedAndTheRunGoesOn)
{
    for (int i = 0; i < 4; ++i)
        AddPicture(32, 24);
    Open();
    Control<QCheckBox>("ch_playAVIafter").setChecked(false);
    // The close request arrives as an event during the run, as one from the window manager would.
    WhenProgressShows(25, [this] { QMetaObject::invokeMethod(window.get(), &QWidget::close, Qt::QueuedConnection); });
    Generate();
    ASSERT_EQ(Captions(), (std::vector<std::string>{"Error", "Information"}));
    EXPECT_EQ(boxes[0].text, "Generating now, please cancel before close!");
    EXPECT_EQ(boxes[0].flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(ProbeStream(avi, "nb_read_frames", true), "nb_read_frames=4\n");
    // Closed by the finished run, not by the request that was refused.
    EXPECT_FALSE(window->isVisible());
}

TEST_F(AviWindowTest, MinimalizeDuringARunIsUndoneBeforeTheFinalMessage)
{
    for (int i = 0; i < 4; ++i)
        AddPicture(32, 24);
    Open();
    Control<QCheckBox>("ch_playAVIafter").setChecked(false);
    bool minimizedDuringRun = false;
    // Starts as true, so the test also fails if the final box does not appear at all; the flag
    // above starts as false for the same reason.
    bool minimizedAtTheMessage = true;
    WhenProgressShows(25, [this] { ClickLater(Control<QPushButton>("Button2")); });
    // By 50 percent the click that was queued at 25 has to have been handled.
    WhenProgressShows(50, [&] { minimizedDuringRun = window->isMinimized(); });
    answerBox = [&](const MessageBoxCall&) {
        minimizedAtTheMessage = window->isMinimized();
        return IDOK;
    };
    Generate();
    EXPECT_TRUE(minimizedDuringRun);
    EXPECT_FALSE(minimizedAtTheMessage);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Information"}));
    EXPECT_EQ(ProbeStream(avi, "nb_read_frames", true), "nb_read_frames=4\n");
}

TEST_F(AviWindowTest, FinishedVideoIsPlayedWhenAsked)
{
    AddPicture(32, 24);
    Player player;
    QDesktopServices::setUrlHandler("file", &player, "Open");
    Open();
    Generate();
    QDesktopServices::unsetUrlHandler("file");
    // Played once, under its full path. With playing switched on and successful, the player takes
    // the place of the final box, so no box is expected.
    EXPECT_EQ(player.opened, (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(avi))}));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(window->isVisible());
}

// No handler is set here, so opening the file fails. The video itself is finished, which is why
// the window closes all the same.
TEST_F(AviWindowTest, VideoThatCannotBePlayedIsReportedAndTheWindowStillCloses)
{
    AddPicture(32, 24);
    Open();  // the offscreen platform opens nothing with the desktop
    Generate();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can't play AVI file. There is some error.\r\nHave you associate AVI file?");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].flags, MB_OK | MB_ICONERROR);
    EXPECT_FALSE(window->isVisible());
}

// ---------------------------------------------------------------------------------------------
// The window's place

TEST_F(AviWindowTest, WindowOpensWhereItWasClosed)
{
    Open();
    // The place a window takes when the fresh home holds no stored one.
    EXPECT_EQ(window->pos(), QPoint(178, 106));
    window->move(120, 90);
    // The old window has to be destroyed before Open builds the next; a plain second Open would
    // build the new one first, before the old one's end.
    window.reset();
    Open();
    EXPECT_EQ(window->pos(), QPoint(120, 90));
}

TEST_F(AviWindowTest, StoredPositionOffEveryScreenIsBroughtBack)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, ProgramKey, &key), ERROR_SUCCESS);
    // Too far to the right and too far up, so both directions have to be corrected.
    RegWriteInteger(key, "ax", 5000);
    RegWriteInteger(key, "ay", -4000);
    RegCloseKey(key);
    Open();
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    const QRect client = window->geometry();
    // The whole client area must lie on the screen, not just its corner.
    EXPECT_TRUE(screen.contains(client)) << client.x() << "," << client.y() << " " << client.width() << "x"
                                         << client.height() << " on " << screen.width() << "x" << screen.height();
}

// ---------------------------------------------------------------------------------------------
// The codec chooser

// A codec choice as a confirmed chooser stored it.
COMPVARS StoredChoice(const char* codecId, std::int32_t quality, std::int32_t dataRate)
{
    COMPVARS choice;
    choice.dwFlags = ICMF_COMPVARS_VALID;
    choice.fccType = ICTYPE_VIDEO;
    // Gives null for a codec that the installed FFmpeg lacks, so callers have to pass one that is
    // there.
    choice.fccHandler = FindCodecById(codecId)->fourcc;
    choice.lQ = quality;
    choice.lDataRate = dataRate;
    return choice;
}

// Asks the codec choice for a frame format with the window's chooser, as the engine does.
struct ChooserRun {
    // Puts the window's chooser in place as the one the codec choice asks, and remembers the one
    // before it, which the destructor puts back. The timer is a member, so an application has to
    // exist before a ChooserRun is made.
    explicit ChooserRun(ChooserAnswer answer) : previous(SetCompressorChooser(ChooseCompressorInWindow))
    {
        watch.callOnTimeout([this, answer] {
            if (auto* chooser = qobject_cast<QDialog*>(QApplication::activeModalWidget()); chooser && chooser->isVisible()) {
                // One question gets one answer: with the timer stopped, an answer that lets events
                // run is not called a second time.
                watch.stop();
                answer(*chooser);
            }
        });
    }
    ~ChooserRun() { SetCompressorChooser(previous); }

    // Returns once the chooser is closed: 0 when it was cancelled, anything else when it was
    // confirmed. choice goes in as the stored record and comes out with what was set.
    int Ask(int width, int height, int depth, COMPVARS& choice)
    {
        const BITMAPINFOHEADER format = TTestFrameFormat{width, height, depth}.Header(0);
        watch.start(5);
        return ICCompressorChoose(nullptr, 0, &format, nullptr, &choice, "Select compression type...");
    }

    TCompressorChooser previous;
    QTimer watch;
};

QStringList ListedCodecs(QDialog& chooser)
{
    // As a screen reader finds them: the list's accessible children.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&Child<QListWidget>(chooser, "lb_Codecs"));
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i)
        names << list->child(i)->text(QAccessible::Name);
    return names;
}

// What the codec table itself offers for the format. It shows that the chooser adds, drops and
// reorders nothing; fixed lists in the tests guard the table.
QStringList NamesOfCodecsTaking(int width, int height, int depth)
{
    QStringList names;
    for (const TCodecInfo* codec : CodecsAccepting(TTestFrameFormat{width, height, depth}.Header(0)))
        names << QString::fromStdString(codec->name);
    return names;
}

// The chooser offers what the container the file name asks for takes, whatever the letter case;
// AVI's list is the one it always was.
TEST_F(AviWindowTest, ChooserListsTheCodecsOfTheContainerTheNameAsksFor)
{
    // Codec ids in the order the chooser must show them. The mixed letter case of some endings is
    // part of the test.
    const struct {
        const char* name;
        std::vector<std::string> codecs;
    } cases[] = {
        {"clip.avi", {"uncompressed", "mjpeg", "mpeg4", "ffv1", "huffyuv", "h264"}},
        {"clip.mp4", {"mjpeg", "mpeg4", "h264", "h265", "av1"}},
        {"clip.MOV", {"mjpeg", "mpeg4", "h264", "h265"}},
        {"clip.mkv", {"uncompressed", "mjpeg", "mpeg4", "ffv1", "huffyuv", "h264", "h265", "av1", "vp9"}},
        {"clip.WebM", {"av1", "vp9"}},
    };
    for (int i = 0; i < 2; ++i)
        AddPicture(64, 64);
    Open();
    // An even size, which all of these containers take, so that each name gets as far as the
    // chooser.
    Control<QLineEdit>("ed_SirkaAVI").setText("64");
    Control<QLineEdit>("ed_VyskaAVI").setText("64");
    for (const auto& c : cases) {
        // Empty again for each name, so a round in which no chooser appears fails instead of
        // passing with the last list.
        QStringList listed;
        answerChooser = [&](QDialog& chooser) {
            listed = ListedCodecs(chooser);
            Child<QPushButton>(chooser, "bt_Cancel").click();
        };
        Control<QLineEdit>("ed_FileNameAVI").setText(QString::fromStdString(home / ("films/" + std::string(c.name))));
        Generate();
        QStringList expected;
        for (const std::string& id : c.codecs)
            if (const TCodecInfo* codec = FindCodecById(id))  // FFmpeg's encoders where it has them
                expected << QString::fromStdString(codec->name);
        EXPECT_EQ(listed, expected) << c.name;
        EXPECT_TRUE(window->isVisible()) << c.name;
    }
    EXPECT_EQ(boxes.size(), 0u);
}

// Beside AVI the frames are true colour, and the web's containers take an even size only: refused
// with the size said, before anything is written.
TEST_F(AviWindowTest, FramesAContainerCannotTakeAreRefusedBeforeTheChooser)
{
    AddPicture(64, 64);
    Open();
    // Height stays at the header's 24. An empty message means that the frames are taken and the
    // chooser opens: MKV accepts the odd width that MP4 refuses, but not the 8-bit depth.
    const struct {
        const char* name;
        const char* width;
        int depthIndex;
        std::string message;
    } cases[] = {
        {"clip.mp4", "65", 3, "MP4 videos need an even width and height, not 65 x 24."},
        {"clip.webm", "64", 3, ""},
        {"clip.mkv", "64", 2, "MKV videos take 24-bit frames, not 8-bit ones."},
        {"clip.mkv", "65", 3, ""},
    };
    for (const auto& c : cases) {
        boxes.clear();
        choosersShown = 0;
        answerChooser = [](QDialog& chooser) { Child<QPushButton>(chooser, "bt_Cancel").click(); };
        Control<QLineEdit>("ed_FileNameAVI").setText(QString::fromStdString(home / ("films/" + std::string(c.name))));
        Control<QLineEdit>("ed_SirkaAVI").setText(c.width);
        Control<QComboBox>("cb_HloubkaBarevAVI").setCurrentIndex(c.depthIndex);
        Generate();
        if (c.message.empty()) {
            EXPECT_EQ(choosersShown, 1) << c.name << " " << c.width;
            EXPECT_EQ(boxes.size(), 0u) << c.name;
        } else {
            EXPECT_EQ(choosersShown, 0) << c.name;
            ASSERT_EQ(boxes.size(), 1u) << c.name;
            // Only a part of the box's text is compared, the sentence that gives the reason.
            EXPECT_NE(boxes[0].text.find(c.message), std::string::npos) << boxes[0].text;
        }
        EXPECT_FALSE(std::filesystem::exists(home / ("films/" + std::string(c.name)))) << c.name;
    }
}

TEST(CodecChooser, ListsOnlyTheCodecsThatTakeTheFrameFormat)
{
    Application application;
    // The last row differs from the one before by a single pixel of width, which is enough to rule
    // out H.264.
    const struct {
        int width, height, depth;
        QStringList mustList;
        QStringList mustNotList;
    } cases[] = {
        {32, 24, 1, {"Full frames (uncompressed)"}, {"Microsoft RLE", "Motion JPEG"}},
        {32, 24, 4, {"Full frames (uncompressed)", "Microsoft RLE"}, {"Motion JPEG"}},
        {32, 24, 8, {"Full frames (uncompressed)", "Microsoft RLE"}, {"Motion JPEG", "HuffYUV lossless"}},
        {32, 24, 24, {"Full frames (uncompressed)", "Motion JPEG", "HuffYUV lossless"}, {"Microsoft RLE"}},
        {33, 24, 24, {"Full frames (uncompressed)", "Motion JPEG"}, {"H.264 (x264)"}},
    };
    for (const auto& c : cases) {
        QStringList listed;
        QString format;
        ChooserRun run([&](QDialog& chooser) {
            listed = ListedCodecs(chooser);
            format = Child<QLabel>(chooser, "lb_FrameFormat").text();
            Child<QPushButton>(chooser, "bt_Cancel").click();
        });
        COMPVARS choice;
        EXPECT_EQ(run.Ask(c.width, c.height, c.depth, choice), 0);
        EXPECT_EQ(listed, NamesOfCodecsTaking(c.width, c.height, c.depth));
        for (const QString& name : c.mustList)
            EXPECT_TRUE(listed.contains(name)) << name.toStdString() << " at " << c.depth;
        for (const QString& name : c.mustNotList)
            EXPECT_FALSE(listed.contains(name)) << name.toStdString() << " at " << c.depth;
        EXPECT_EQ(format, QString("Frames: %1 x %2, %3 bits").arg(c.width).arg(c.height).arg(c.depth));
    }
}

TEST(CodecChooser, OffersTheStoredChoiceAndReturnsWhatIsSet)
{
    Application application;
    // The record keeps quality in hundredths: 8000 shows as 80 in the field, and 55 set there
    // comes back as 5500.
    COMPVARS choice = StoredChoice("mjpeg", 8000, 300);
    QString preselected, title;
    // The answer only collects; the checks follow after Ask, when the chooser is gone.
    std::map<std::string, bool> enabled, enabledUncompressed;
    int shownQuality = 0, shownRate = 0;
    ChooserRun run([&](QDialog& chooser) {
        title = chooser.windowTitle();
        auto& list = Child<QListWidget>(chooser, "lb_Codecs");
        preselected = list.currentItem()->text();
        auto& quality = Child<QSpinBox>(chooser, "ed_Quality");
        shownQuality = quality.value();
        shownRate = Child<QSpinBox>(chooser, "ed_DataRate").value();
        for (const char* name : {"ed_Quality", "ed_KeyFrameEvery", "ed_DataRate"})
            enabled[name] = Child<QSpinBox>(chooser, name).isEnabled();
        // Full frames take no settings; going back to Motion JPEG offers its own again.
        list.setCurrentRow(0);
        for (const char* name : {"ed_Quality", "ed_KeyFrameEvery", "ed_DataRate"})
            enabledUncompressed[name] = Child<QSpinBox>(chooser, name).isEnabled();
        // Goes back through the list, so that the fields switched off for full frames have to come
        // alive again before they are set.
        list.setCurrentItem(list.findItems("Motion JPEG", Qt::MatchExactly).value(0));
        quality.setValue(55);
        Child<QSpinBox>(chooser, "ed_DataRate").setValue(0);
        Child<QPushButton>(chooser, "bt_OK").click();
    });
    ASSERT_NE(run.Ask(64, 48, 24, choice), 0);
    EXPECT_EQ(title, "Select compression type...");
    EXPECT_EQ(preselected, "Motion JPEG");
    EXPECT_EQ(shownQuality, 80);
    EXPECT_EQ(shownRate, 300);
    // Motion JPEG codes every frame on its own, so a distance between key frames means nothing to
    // it.
    EXPECT_EQ(enabled, (std::map<std::string, bool>{{"ed_Quality", true}, {"ed_KeyFrameEvery", false}, {"ed_DataRate", true}}));
    EXPECT_EQ(enabledUncompressed,
              (std::map<std::string, bool>{{"ed_Quality", false}, {"ed_KeyFrameEvery", false}, {"ed_DataRate", false}}));
    EXPECT_EQ(std::uint32_t(choice.fccHandler), FindCodecById("mjpeg")->fourcc);
    EXPECT_EQ(std::int32_t(choice.lQ), 5500);
    EXPECT_EQ(std::int32_t(choice.lDataRate), 0);
}

// The Speed choice lists the presets of a codec that has them with the stored one selected (the
// codec's default for a record stored before presets), shows the default for one without, and the
// preset set goes into the record.
TEST(CodecChooser, OffersTheSpeedPresetsOfTheCodec)
{
    // Looked up first, because the encoder depends on the FFmpeg that is installed; without it the
    // test is skipped and not failed.
    const TCodecInfo* h264 = FindCodecById("h264");
    if (!h264)
        GTEST_SKIP() << "h264 is not in the installed FFmpeg";
    Application application;
    struct Case {
        const char* stored;  // empty: a record stored before presets
        const char* shown;
        const char* set;
        const char* kept;  // the default is kept as none, so that a record stored before presets stays as it was
    };
    // The three rows are: no preset stored and another one set, one stored and changed, and the
    // default set explicitly, which must leave the record as if none had been chosen.
    for (const Case& c : {Case{"", "medium", "veryslow", "veryslow"}, Case{"fast", "fast", "ultrafast", "ultrafast"},
                          Case{"", "medium", "medium", ""}}) {
        SCOPED_TRACE(c.stored);
        COMPVARS choice = StoredChoice("h264", ICQUALITY_DEFAULT, 0);
        SetChosenPreset(choice, *h264, c.stored);
        QString shown, shownMjpeg;
        QStringList offered;
        // Both start with the wrong value, so an answer that never ran cannot pass.
        bool enabled = false, enabledMjpeg = true;
        ChooserRun run([&](QDialog& chooser) {
            auto& speed = Child<QComboBox>(chooser, "cb_Speed");
            shown = speed.currentText();
            enabled = speed.isEnabled();
            for (int i = 0; i < speed.count(); ++i)
                offered << speed.itemText(i);
            auto& list = Child<QListWidget>(chooser, "lb_Codecs");
            // To a codec without presets and back: the Speed box has to be emptied, switched off
            // and then filled again.
            list.setCurrentItem(list.findItems("Motion JPEG", Qt::MatchExactly).value(0));
            shownMjpeg = speed.currentText();
            enabledMjpeg = speed.isEnabled();
            list.setCurrentItem(list.findItems(QString::fromStdString(h264->name), Qt::MatchExactly).value(0));
            speed.setCurrentText(c.set);
            Child<QPushButton>(chooser, "bt_OK").click();
        });
        ASSERT_NE(run.Ask(64, 48, 24, choice), 0);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(enabled);
        EXPECT_EQ(offered.join(" "), "ultrafast superfast veryfast faster fast medium slow slower veryslow");
        EXPECT_EQ(shownMjpeg, "Codec's default");
        EXPECT_FALSE(enabledMjpeg);
        EXPECT_EQ(ChosenPreset(choice, *h264), c.kept);
        // The preset is kept in lKeyCount, and 0 there stands for none.
        EXPECT_EQ(choice.lKeyCount == 0, std::string(c.kept).empty());
    }
}

TEST(CodecChooser, NeverChosenRecordOffersTheFirstCodecAtItsOwnQuality)
{
    Application application;
    COMPVARS choice;  // a header of zeros
    QString preselected, qualityText;
    ChooserRun run([&](QDialog& chooser) {
        preselected = Child<QListWidget>(chooser, "lb_Codecs").currentItem()->text();
        // Read as text and not as a number, since the field shows words in place of the value that
        // means the default.
        qualityText = Child<QSpinBox>(chooser, "ed_Quality").text();
        Child<QPushButton>(chooser, "bt_OK").click();
    });
    ASSERT_NE(run.Ask(32, 24, 24, choice), 0);
    EXPECT_EQ(preselected, "Full frames (uncompressed)");
    EXPECT_EQ(qualityText, "Codec's default");
    // Confirming turns the record's 0 into the explicit default; left as it was, it would read as
    // the lowest quality.
    EXPECT_EQ(std::int32_t(choice.lQ), ICQUALITY_DEFAULT);
}

TEST(CodecChooser, CancelLeavesTheChoiceAsItWas)
{
    Application application;
    COMPVARS choice = StoredChoice("uncompressed", 1234, 0);
    const COMPVARS before = choice;
    ChooserRun run([](QDialog& chooser) {
        // A change that has to be lost: Escape closes the chooser, and the record must stay the
        // same byte for byte.
        Child<QSpinBox>(chooser, "ed_Quality").setValue(99);
        QTest::keyClick(&chooser, Qt::Key_Escape);
    });
    EXPECT_EQ(run.Ask(32, 24, 24, choice), 0);
    EXPECT_EQ(std::memcmp(&before, &choice, sizeof choice), 0);
}

// ---------------------------------------------------------------------------------------------
// From the main window's Generate AVI command

// The main window beside three 40 x 30 pictures and a project of them whose header has no size yet
// (OpenProject opens it), with the AVI window, the chooser, the boxes and the file dialogs answered
// by the test.
class FromTheMainWindow : public ::testing::Test {
public:
    // Writes the project file straight to disk, header first and then one record per picture,
    // before any window has it open. The test decides whether to open it or to start a new
    // project.
    void SetUp() override
    {
        std::filesystem::create_directories(home / "films");
        WriteProjectHeader(projectFile, NewProjectHeader());
        for (int i = 0; i < 3; ++i) {
            pictures.push_back(home / ("films/p" + std::to_string(i) + ".bmp"));
            WriteBmpFile(pictures.back(), PatternBitmap(40, 30, i));
            FrameRecord record = NewFrameRecord();
            SetTextField(record.PictureFileName, pictures.back());
            WriteFrameRecord(projectFile, i, record);
        }
        SetMessageBoxHook([this](const MessageBoxCall& call) {
            boxes.push_back(call);
            return IDOK;
        });
        SetFileDialogHook([this](const TFileDialog& dialog) -> std::optional<std::vector<std::string>> {
            dialogs.push_back(dialog);
            // Answers are used up in order; when none is left the dialog gives chosen.avi, which
            // suits a test that only browses for the video.
            if (dialogAnswers.empty())
                return std::vector<std::string>{home / "films/chosen.avi"};
            std::vector<std::string> answer = dialogAnswers.front();
            dialogAnswers.pop_front();
            return answer;
        });
        aviWindowWatch.callOnTimeout([this] {
            auto* modal = QApplication::activeModalWidget();
            if (modal && modal->objectName() == "AVICreateWindow" && modal->isVisible()) {
                // Stopped before the window is used, because useAviWindow may start a whole run,
                // and the timer would find the same window again while that run handles events.
                aviWindowWatch.stop();
                aviWindowOwner = modal->parentWidget();
                useAviWindow(static_cast<TAVICreateWindow&>(*modal));
            }
        });
        chooserWatch.callOnTimeout([this] {
            auto* modal = QApplication::activeModalWidget();
            // Goes on ticking through the test and takes Motion JPEG each time a chooser appears.
            if (modal && modal->objectName() == "CodecChooser" && modal->isVisible())
                ChooseCodec("Motion JPEG")(static_cast<QDialog&>(*modal));
        });
        main.show();
    }
    void TearDown() override
    {
        SetMessageBoxHook({});
        SetFileDialogHook({});
    }

    // Also checks that opening alone marks nothing, so a change seen later must come from the AVI
    // window.
    void OpenProject()
    {
        ASSERT_TRUE(main.OpenWorkingCopy(projectFile));
        ASSERT_FALSE(main.ProjectChanged());
    }

    // The command shows the AVI window modally, so trigger returns when that window has closed.
    // useAviWindow must be set beforehand and has to lead to the window closing, by a finished run
    // or by close.
    void GenerateAviCommand()
    {
        aviWindowWatch.start(5);
        chooserWatch.start(5);
        main.menu_GenerovatAVI->trigger();
    }

    Application application;
    TempHome home;
    const std::string projectFile = home / "films/trip.AVIprj";
    std::vector<MessageBoxCall> boxes;
    std::vector<std::string> pictures;
    std::vector<TFileDialog> dialogs;
    std::deque<std::vector<std::string>> dialogAnswers;  // then the name chosen.avi
    // Called once per command with the AVI window, as soon as it is visible.
    std::function<void(TAVICreateWindow&)> useAviWindow;
    QWidget* aviWindowOwner = nullptr;
    QTimer aviWindowWatch;
    QTimer chooserWatch;
    // Declared before main, so that it is there when the main window is built and still there when
    // it is destroyed.
    TSdilenePrvky sharedDialog;
    TMainWindow main{{}};
};

// New, Add pictures, a look at the first picture, Generate AVI with a chosen codec.
TEST_F(FromTheMainWindow, TheWholeRoadFromANewProjectToTheVideo)
{
    const std::string roadProject = home / "films/road.AVIprj";
    // New asks for the project's name first, then adding pictures asks for the files; the answers
    // stand in that order.
    dialogAnswers = {{roadProject}, pictures};
    main.menu_Novy->trigger();
    ASSERT_EQ(main.ProjectFileName(), roadProject);
    main.menu_Snimek_Pridat->trigger();
    ASSERT_EQ(main.Snimky->count(), 3);
    main.Snimky->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    // Called directly, because selecting a row by code is not a click.
    main.SnimkyClick();
    EXPECT_EQ(main.lb_RozmerySnimku->text(), "40 x 30");

    useAviWindow = [](TAVICreateWindow& window) {
        Child<QCheckBox>(window, "ch_playAVIafter").setChecked(false);
        Child<QComboBox>(window, "cb_SnimkuZaSekundu").setEditText("4");
        Child<QPushButton>(window, "bt_Generuj").click();
    };
    GenerateAviCommand();
    EXPECT_EQ(boxes.empty() ? "" : boxes.back().text, "AVI generation done.");
    // The name was proposed by the window: road.AVIprj gives road.avi beside it. The size comes
    // from the first picture in the same way.
    const std::string avi = home / "films/road.avi";
    EXPECT_EQ(ProbeStream(avi, "codec_name,width,height,r_frame_rate,nb_read_frames", true),
              "codec_name=mjpeg\nwidth=40\nheight=30\nr_frame_rate=4/1\nnb_read_frames=3\n");
    EXPECT_TRUE(main.ProjectChanged());
}

TEST_F(FromTheMainWindow, GenerateAviWritesTheVideoWithTheListAndProjectCommandsOffMeanwhile)
{
    OpenProject();
    std::map<std::string, bool> enabledDuringRun;
    useAviWindow = [&](TAVICreateWindow& window) {
        Child<QCheckBox>(window, "ch_playAVIafter").setChecked(false);
        auto& progress = Child<QProgressBar>(window, "ProgressBar_Generace");
        QObject::connect(&progress, &QProgressBar::valueChanged, &window, [&](int value) {
            // The first step of a run over three pictures, 100 / 3 without its fraction.
            if (value != 33)
                return;
            enabledDuringRun = {{"Snimky", main.Snimky->isEnabled()},
                                {"menu_m_projekt", main.menu_m_projekt->menuAction()->isEnabled()},
                                {"menu_m_polozka", main.menu_m_polozka->menuAction()->isEnabled()}};
        });
        Child<QPushButton>(window, "bt_Generuj").click();
    };
    GenerateAviCommand();
    EXPECT_EQ(aviWindowOwner, &main);
    EXPECT_EQ(enabledDuringRun, (std::map<std::string, bool>{{"Snimky", false}, {"menu_m_projekt", false}, {"menu_m_polozka", false}}));
    // The state during the run was caught above; here the list and both menus have to be usable
    // again.
    EXPECT_TRUE(main.Snimky->isEnabled());
    EXPECT_TRUE(main.menu_m_projekt->menuAction()->isEnabled());
    EXPECT_TRUE(main.menu_m_polozka->menuAction()->isEnabled());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "AVI generation done.");
    const std::string avi = home / "films/trip.avi";
    EXPECT_EQ(ProbeStream(avi, "codec_name,width,height,nb_read_frames", true),
              "codec_name=mjpeg\nwidth=40\nheight=30\nnb_read_frames=3\n");
    EXPECT_TRUE(main.ProjectChanged()) << "the size and the name were filled in, the codec chosen";
}

TEST_F(FromTheMainWindow, ClosingTheMainWindowDuringARunIsRefused)
{
    OpenProject();
    // Starts as true, so the test fails if the close was never tried.
    bool closed = true;
    useAviWindow = [&](TAVICreateWindow& window) {
        Child<QCheckBox>(window, "ch_playAVIafter").setChecked(false);
        auto& progress = Child<QProgressBar>(window, "ProgressBar_Generace");
        QObject::connect(&progress, &QProgressBar::valueChanged, &window, [&](int value) {
            if (value == 33)
                closed = main.close();  // as a termination signal closes it
        });
        Child<QPushButton>(window, "bt_Generuj").click();
    };
    GenerateAviCommand();
    EXPECT_FALSE(closed);
    // The refusal comes first, the finished video second: the run went on behind the refusal.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Generating now, please cancel before close!");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[1].text, "AVI generation done.");
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(main.Session.IsOpen());
    EXPECT_EQ(ProbeStream(home / "films/trip.avi", "nb_read_frames", true), "nb_read_frames=3\n");
}

// A logout or `kill` during a run: the run stops after the frame at hand and keeps what it wrote,
// the AVI window closes without a word, and the main window closes through its close query.
TEST_F(FromTheMainWindow, ATerminationSignalDuringARunStopsItAndClosesTheWindows)
{
    OpenProject();
    CloseOnTerminationSignals(main);
    // Replaces the fixture's hook. No to the question about the changed project lets the main
    // window close without saving.
    SetMessageBoxHook([this](const MessageBoxCall& call) {
        boxes.push_back(call);
        return IDNO;
    });
    useAviWindow = [&](TAVICreateWindow& window) {
        Child<QCheckBox>(window, "ch_playAVIafter").setChecked(false);
        auto& progress = Child<QProgressBar>(window, "ProgressBar_Generace");
        QObject::connect(&progress, &QProgressBar::valueChanged, &window, [](int value) {
            // Sent to the test's own process. The handler was installed above; without it the
            // signal would end the whole program.
            if (value == 33)
                std::raise(SIGTERM);
        });
        Child<QPushButton>(window, "bt_Generuj").click();
    };
    GenerateAviCommand();
    // The main window closes through events after the command has returned, so they are given up
    // to 200 x 10 ms to arrive.
    for (int i = 0; i < 200 && main.isVisible(); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(main.isVisible());
    EXPECT_FALSE(main.Session.IsOpen());
    ASSERT_EQ(boxes.size(), 1u) << boxes.front().text;
    EXPECT_EQ(boxes[0].caption, "Project changed") << "only the close query asks";
    // The signal is seen at the next look at the events, after the first frame or the second.
    EXPECT_THAT(ProbeStream(home / "films/trip.avi", "nb_read_frames", true),
                testing::AnyOf("nb_read_frames=1\n", "nb_read_frames=2\n"));
}

TEST_F(FromTheMainWindow, BrowseAsksTheSharedDialogAndClosingAfterAChangeMarksTheProject)
{
    OpenProject();
    // A header with everything filled, so that opening the window changes nothing.
    ProjectHeader header = NewProjectHeader();
    header.Width = 40;
    header.Height = 30;
    SetTextField(header.AviFileName, home / "films/trip.avi");
    ASSERT_TRUE(main.Session.WriteHeader(header));
    // The first visit only opens and closes the window, to show that this alone does not mark the
    // project; the second then changes the name.
    useAviWindow = [](TAVICreateWindow& window) { window.close(); };
    GenerateAviCommand();
    EXPECT_FALSE(main.ProjectChanged());

    QString shown;
    useAviWindow = [&](TAVICreateWindow& window) {
        Child<QPushButton>(window, "Button1").click();
        shown = Child<QLineEdit>(window, "ed_FileNameAVI").text();
        window.close();
    };
    GenerateAviCommand();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Title, "Select AVI filename...");
    EXPECT_EQ(dialogs[0].Filter, "AVI files (*.AVI)|*.AVI|MP4 files (*.MP4)|*.MP4|MOV files (*.MOV)|*.MOV|MKV files (*.MKV)|*.MKV|"
                                  "WebM files (*.WEBM)|*.WEBM|All files (*.*)|*.*");
    EXPECT_EQ(dialogs[0].DefaultExt, "avi");
    EXPECT_EQ(dialogs[0].FileName, home / "films/trip.avi");
    // No answer was queued, so the dialog hook gave its standing name.
    EXPECT_EQ(shown.toStdString(), home / "films/chosen.avi");
    // The change counts although no video was made: closing the window is enough to hand it on.
    EXPECT_TRUE(main.ProjectChanged());
}

// ---------------------------------------------------------------------------------------------
// Screenshots to look at: FRAMOTIX_SCREENSHOTS names the folder (run under Xvfb, at any
// QT_SCALE_FACTOR).

TEST_F(AviWindowTest, Screenshots)
{
    const char* folder = std::getenv("FRAMOTIX_SCREENSHOTS");
    if (!folder)
        GTEST_SKIP() << "FRAMOTIX_SCREENSHOTS is not set";
    const std::string prefix = std::string(folder) + "/";
    ProjectHeader h = header;
    // Without a width the window takes the size of the first picture, so the screenshots show 640
    // x 480.
    h.Width = 0;
    WriteHeader(h);
    for (int i = 0; i < 6; ++i)
        AddPicture(640, 480);
    Open();
    // Gives the window time to be painted before it is grabbed.
    QTest::qWait(200);
    window->grab().save(QString::fromStdString(prefix + "avi-window-idle.png"));
    // Half of six pictures. The short wait inside lets the new progress be drawn while the run
    // stands still.
    WhenProgressShows(50, [&] {
        QTest::qWait(100);
        window->grab().save(QString::fromStdString(prefix + "avi-window-running.png"));
    });
    answerChooser = [&](QDialog& chooser) {
        auto& list = Child<QListWidget>(chooser, "lb_Codecs");
        // Selected before the screenshot, so that the picture shows the settings of a codec that
        // has some; ChooseCodec then confirms it.
        list.setCurrentItem(list.findItems("Motion JPEG", Qt::MatchExactly).value(0));
        QTest::qWait(100);
        chooser.grab().save(QString::fromStdString(prefix + "codec-chooser.png"));
        ChooseCodec("Motion JPEG")(chooser);
    };
    Control<QCheckBox>("ch_playAVIafter").setChecked(false);
    Generate();
}

}  // namespace

#include "test_AVICreateWindow.moc"
