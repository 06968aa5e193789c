/*
 * Runs the dialog in which a project's video settings are edited and its AVI file is generated.
 * Construction builds the controls and fills them from the project's header; later edits mark the
 * settings as changed and refresh the size estimate. Generating reads the fields back into a
 * header and runs the engine inside the button's click handler. The window stays alive meanwhile
 * because the progress callback processes events, so a cancel or a termination request only sets a
 * flag that the callback hands to the engine. While a run lasts, closing this window or its owner
 * is refused.
 */
#include "aviwindow/uAVICreateWindow.h"

#include "avi/VideoRun.h"
#include "aviwindow/CodecChooser.h"
#include "aviwindow/RememberedAudioFile.h"
#include "aviwindow/TabOrder.h"
#include "platform/qt/FileDialog.h"
#include "platform/qt/LocalFileName.h"
#include "platform/qt/MessageBox.h"
#include "platform/qt/ScreenPlacement.h"
#include "platform/qt/TerminationSignals.h"
#include "registry/uRegisterKonst.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QShowEvent>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <charconv>
#include <optional>
#include <stdexcept>

namespace {

// Used for a coordinate missing from the stored window settings. The client size below is a lower
// bound, not the final size.
constexpr QPoint DesignedPosition{178, 106};
constexpr QSize DesignedClientSize{414, 203};
constexpr const char* ErrorCaption = "AVI create error";

// The up and down arrows beside a number field. They are attached to nothing and stay disabled:
// the fields are edited by typing.
class TUpDown : public QWidget {
public:
    TUpDown(QWidget* parent, const char* name, const QString& accessibleName) : QWidget(parent)
    {
        setObjectName(name);
        setAccessibleName(accessibleName);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (Qt::ArrowType arrow : {Qt::UpArrow, Qt::DownArrow}) {
            auto* button = new QToolButton(this);
            button->setArrowType(arrow);
            button->setFixedSize(16, 11);
            button->setFocusPolicy(Qt::NoFocus);
            layout->addWidget(button);
        }
        // Disabling the parent disables both arrow buttons with it.
        setEnabled(false);
    }
};

// The whole text must be the number: "12a" stops at the a and gives nothing, and so do an empty
// text and "3000000000", which overflows 32 bits. A minus sign is read, so callers that need a
// positive number check for it themselves.
std::optional<std::int32_t> ReadWholeNumber(const std::string& digits)
{
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// A whole number in the text, or an exception that names the text.
std::int32_t WholeNumber(const QString& text)
{
    const std::string digits = text.toStdString();
    if (const std::optional<std::int32_t> value = ReadWholeNumber(digits))
        return *value;
    throw std::runtime_error("'" + digits + "' is not a valid whole number");
}

constexpr const char* FrameRateField = "Frames per seconds";

// The frame rate in the text, or an exception that names the field, the range and the text.
TFrameRate FrameRate(const QString& text)
{
    const TFrameRateReading reading = ReadFrameRate(text.toStdString(), FrameRateField);
    if (!reading.rate)
        throw std::runtime_error(reading.error);
    return *reading.rate;
}

// What may stand in the frame rate besides digits: a decimal point, or the stroke of a fraction.
bool IsFrameRateSign(QChar c)
{
    return c == '.' || c == ',' || c == '/';
}

QLabel* FieldLabel(QWidget* parent, const QString& text, QWidget* field)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(field);
    // A screen reader names the field by the text beside it, without the colon.
    field->setAccessibleName(QString(text).remove(':'));
    return label;
}

// Qt counts a minimized window as visible, so the isVisible test leaves out only the hidden ones.
// One minimized window is enough for true.
bool ApplicationMinimized()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->isMinimized())
            return true;
    return false;
}

// Only the minimized bit is changed, so a window that was maximized comes back maximized.
void SetApplicationMinimized(bool minimized)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->setWindowState(minimized ? window->windowState() | Qt::WindowMinimized
                                             : window->windowState() & ~Qt::WindowMinimized);
}

// The codec choice is asked in the window while it generates, and wherever it was asked before
// once the run is over.
class TWindowChooserInstalled {
public:
    TWindowChooserInstalled() : previous_(SetCompressorChooser(ChooseCompressorInWindow)) {}
    // Runs also when the generation throws, so the window's chooser doesn't stay installed after
    // the run.
    ~TWindowChooserInstalled() { SetCompressorChooser(previous_); }
    // A copy would put the previous chooser back as soon as the first of the two was destroyed,
    // while the other still counted on the window's.
    TWindowChooserInstalled(const TWindowChooserInstalled&) = delete;
    TWindowChooserInstalled& operator=(const TWindowChooserInstalled&) = delete;

private:
    TCompressorChooser previous_;
};

}  // namespace

TAVICreateWindow::TAVICreateWindow(QWidget* owner, TProjectSession& project, AviFileNameDialog askAviFileName,
                                   OwnerCommandsEnabler ownerCommands)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      project_(project),
      videoFrames_(VideoFrameCount(project.WorkingCopyFileName())),
      askAviFileName_(std::move(askAviFileName)),
      ownerCommands_(std::move(ownerCommands))
{
    setObjectName("AVICreateWindow");
    setWindowTitle("Setting and generating AVI file");
    setModal(true);
    // The controls must exist before FormCreate fills them. Their signals are connected by then
    // too, so the filling already runs the change slots.
    CreateControls();
    FormCreate();
}

TAVICreateWindow::~TAVICreateWindow()
{
    FormDestroy();
}

// Creates the controls, names them, lays them out, sets the tab order, connects the signals and
// last fixes the window's size, which depends on everything laid out before.
void TAVICreateWindow::CreateControls()
{
    QFont windowFont("MS Sans Serif");
    windowFont.setPixelSize(11);
    setFont(windowFont);

    ed_SirkaAVI = new QLineEdit("0", this);
    ud_SirkaAVI = new TUpDown(this, "ud_SirkaAVI", "Width up-down");
    ed_VyskaAVI = new QLineEdit("0", this);
    ud_VyskaAVI = new TUpDown(this, "ud_VyskaAVI", "Height up-down");
    cb_HloubkaBarevAVI = new QComboBox(this);
    // The position in this list is the value kept in the header's ColorDepth: "8 bits" is at index
    // 2 and is stored as 2. Inserting or reordering items would change the meaning of stored
    // projects.
    cb_HloubkaBarevAVI->addItems({"1 bit - MONOCHROME(B/W)", "4 bits - 16 colors", "8 bits - 256 colors",
                                  "24 bits - true colors"});
    cb_SnimkuZaSekundu = new QComboBox(this);
    cb_SnimkuZaSekundu->setEditable(true);
    // Without this, pressing Enter in the field would add the typed rate to the list.
    cb_SnimkuZaSekundu->setInsertPolicy(QComboBox::NoInsert);
    cb_SnimkuZaSekundu->addItems({"1", "4", "8", "12", "16", "20", "24", "30", "32", "23.976", "29.97", "59.94"});
    ed_FileNameAVI = new QLineEdit(this);
    lb_SizeEstimate = new QLabel(this);
    Button1 = new QPushButton("&Browse...", this);
    ed_AudioFile = new QLineEdit(this);
    bt_AudioFile = new QPushButton("B&rowse...", this);
    bt_Generuj = new QPushButton("Generate AVI", this);
    bt_Generuj->setDefault(true);
    QFont generateFont = windowFont;
    generateFont.setBold(true);
    generateFont.setPixelSize(13);
    bt_Generuj->setFont(generateFont);
    ProgressBar_Generace = new QProgressBar(this);
    ProgressBar_Generace->setRange(0, 100);
    ProgressBar_Generace->setTextVisible(false);
    ProgressBar_Generace->setAccessibleName("Progress");
    Prubeh = new QLabel("0%", this);
    Prubeh->setAlignment(Qt::AlignCenter);
    Button3 = new QPushButton(this);
    Button2 = new QPushButton("&Minimalize", this);
    ch_playAVIafter = new QCheckBox("&Play AVI after generation", this);

    const std::pair<QWidget*, const char*> names[] = {
        {ed_SirkaAVI, "ed_SirkaAVI"}, {ed_VyskaAVI, "ed_VyskaAVI"},
        {cb_HloubkaBarevAVI, "cb_HloubkaBarevAVI"}, {cb_SnimkuZaSekundu, "cb_SnimkuZaSekundu"},
        {ed_FileNameAVI, "ed_FileNameAVI"}, {lb_SizeEstimate, "lb_SizeEstimate"}, {Button1, "Button1"},
        {ed_AudioFile, "ed_AudioFile"}, {bt_AudioFile, "bt_AudioFile"}, {bt_Generuj, "bt_Generuj"},
        {ProgressBar_Generace, "ProgressBar_Generace"}, {Prubeh, "Prubeh"}, {Button3, "Button3"},
        {Button2, "Button2"}, {ch_playAVIafter, "ch_playAVIafter"}};
    for (auto [widget, name] : names)
        widget->setObjectName(name);

    // Created without a parent; it gets its owner when addLayout puts it into the dialog's layout
    // further down.
    auto* settings = new QGridLayout;
    settings->setHorizontalSpacing(6);
    settings->setVerticalSpacing(6);
    auto numberField = [&](QLineEdit* edit, QWidget* upDown) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        edit->setFixedWidth(64);
        row->addWidget(edit);
        row->addWidget(upDown);
        row->addStretch();
        return row;
    };
    settings->addWidget(FieldLabel(this, "Width:", ed_SirkaAVI), 0, 0);
    settings->addLayout(numberField(ed_SirkaAVI, ud_SirkaAVI), 0, 1);
    settings->addWidget(FieldLabel(this, "Height:", ed_VyskaAVI), 0, 2);
    settings->addLayout(numberField(ed_VyskaAVI, ud_VyskaAVI), 0, 3);
    settings->addWidget(FieldLabel(this, "Depth of colors:", cb_HloubkaBarevAVI), 1, 0);
    settings->addWidget(cb_HloubkaBarevAVI, 1, 1);
    settings->addWidget(FieldLabel(this, "Frames per seconds:", cb_SnimkuZaSekundu), 1, 2);
    settings->addWidget(cb_SnimkuZaSekundu, 1, 3);
    settings->addWidget(FieldLabel(this, "Destination AVI file:", ed_FileNameAVI), 2, 0);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(ed_FileNameAVI, 1);
    fileRow->addWidget(Button1);
    settings->addLayout(fileRow, 2, 1, 1, 3);
    settings->addWidget(lb_SizeEstimate, 3, 1, 1, 3);
    settings->addWidget(FieldLabel(this, "Audio file:", ed_AudioFile), 4, 0);
    auto* audioRow = new QHBoxLayout;
    audioRow->addWidget(ed_AudioFile, 1);
    audioRow->addWidget(bt_AudioFile);
    settings->addLayout(audioRow, 4, 1, 1, 3);
    auto* generateRow = new QHBoxLayout;
    generateRow->addWidget(ch_playAVIafter);
    generateRow->addStretch();
    generateRow->addWidget(bt_Generuj);
    settings->addLayout(generateRow, 5, 0, 1, 4);
    settings->setColumnStretch(1, 1);
    settings->setColumnStretch(3, 1);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(settings);
    layout->addStretch();
    layout->addWidget(line);
    layout->addWidget(ProgressBar_Generace);
    layout->addWidget(Prubeh);
    layout->addLayout(buttons);

    // The order differs from the layout on purpose of this list alone: Button3 comes before
    // Button2, and the check box beside the generate button comes last.
    SetTabChain({ed_SirkaAVI, ud_SirkaAVI, ed_VyskaAVI, ud_VyskaAVI, cb_HloubkaBarevAVI, cb_SnimkuZaSekundu,
                 ed_FileNameAVI, Button1, ed_AudioFile, bt_AudioFile, bt_Generuj, ProgressBar_Generace, Button3, Button2, ch_playAVIafter});

    // The combo box takes the keys for its edit and hands them on.
    for (QWidget* field : {static_cast<QWidget*>(ed_SirkaAVI), static_cast<QWidget*>(ed_VyskaAVI),
                           static_cast<QWidget*>(cb_SnimkuZaSekundu)})
        field->installEventFilter(this);

    // The estimate follows the size, the depth and the destination's disk.
    connect(ed_SirkaAVI, &QLineEdit::textChanged, this, &TAVICreateWindow::ShowSizeEstimate);
    connect(ed_VyskaAVI, &QLineEdit::textChanged, this, &TAVICreateWindow::ShowSizeEstimate);
    connect(cb_HloubkaBarevAVI, &QComboBox::currentIndexChanged, this, &TAVICreateWindow::ShowSizeEstimate);
    connect(ed_FileNameAVI, &QLineEdit::textChanged, this, &TAVICreateWindow::ShowSizeEstimate);
    connect(cb_SnimkuZaSekundu, &QComboBox::currentTextChanged, this, &TAVICreateWindow::ShowSizeEstimate);
    // The audio field has a slot of its own because the soundtrack's format must be renewed before
    // the estimate is made. It isn't connected to a slot that marks the settings as changed.
    connect(ed_AudioFile, &QLineEdit::textChanged, this, &TAVICreateWindow::ed_AudioFileChange);
    // From here on the slots mark the project's settings as changed. The width's slot also serves
    // the height, the depth and the check box.
    connect(ed_SirkaAVI, &QLineEdit::textChanged, this, &TAVICreateWindow::ed_SirkaAVIChange);
    connect(ed_VyskaAVI, &QLineEdit::textChanged, this, &TAVICreateWindow::ed_SirkaAVIChange);
    connect(cb_HloubkaBarevAVI, &QComboBox::currentIndexChanged, this, &TAVICreateWindow::ed_SirkaAVIChange);
    connect(ch_playAVIafter, &QCheckBox::toggled, this, &TAVICreateWindow::ed_SirkaAVIChange);
    connect(ed_FileNameAVI, &QLineEdit::textChanged, this, &TAVICreateWindow::ed_FileNameAVIChange);
    connect(cb_SnimkuZaSekundu, &QComboBox::currentTextChanged, this, &TAVICreateWindow::cb_SnimkuZaSekunduChange);
    connect(Button1, &QPushButton::clicked, this, &TAVICreateWindow::Button1Click);
    connect(bt_AudioFile, &QPushButton::clicked, this, &TAVICreateWindow::bt_AudioFileClick);
    connect(bt_Generuj, &QPushButton::clicked, this, &TAVICreateWindow::bt_GenerujClick);
    connect(Button3, &QPushButton::clicked, this, &TAVICreateWindow::Button3Click);
    connect(Button2, &QPushButton::clicked, this, &TAVICreateWindow::Button2Click);

    // Room for the longest estimate, so that none is cut off in the window of fixed size.
    lb_SizeEstimate->setText("Up to 9999.9 GB for 9999999 frames; more than the 999.9 MB free there");
    // Each dimension takes the larger value: a hint of 400 by 260 gives 414 by 260. The hint has
    // to be taken while the sample text is still in the label.
    setFixedSize(sizeHint().expandedTo(DesignedClientSize));
    lb_SizeEstimate->clear();
}

void TAVICreateWindow::FormCreate()
{
    ExchangeWindowPosition(false);

    ProjectHeader header;
    project_.ReadHeader(header);
    // Values filled in here are written back at once, and the result is kept so that the settings
    // also count as changed below.
    const bool filled = project_.FillMissingAviSettings(header);
    if (filled)
        project_.WriteHeader(header);

    ExchangeSettings(header, false);
    // Not one of the project's settings: changing it changes no project.
    ed_AudioFile->setText(FromLocal(RememberedAudioFile(project_.ProjectFileName())));
    // Called directly because the signals come only when a text really changes: a stored rate
    // equal to the one already in the box would leave the button's state undecided. The estimate
    // below is refreshed for the same reason.
    cb_SnimkuZaSekunduChange();
    ShowSizeEstimate();
    // Must follow the filling of the fields, whose signals have set the flag to true although the
    // user changed nothing.
    settingsChanged_ = filled;
    ProgressBar_Generace->setValue(0);
    Button3->setText("&Close");
}

// Answers whether a close may go ahead, and tells the user when it may not. It serves this
// window's own close and the owner's, which eventFilter catches.
bool TAVICreateWindow::FormCloseQuery()
{
    if (!generating_)
        return true;
    MessageBoxA(this, "Generating now, please cancel before close!", "Error", MB_OK | MB_ICONERROR);
    return false;
}

void TAVICreateWindow::FormDestroy()
{
    ExchangeWindowPosition(true);
}

// Escape, the close button and close() all reach this method through QDialog, so one check covers
// them. Returning without calling QDialog::done leaves the dialog open.
void TAVICreateWindow::done(int result)
{
    // The program is asked to end: the run stops after the frame at hand, its video finished to
    // that frame, and the window closes once it has.
    if (generating_ && TerminationRequested()) {
        // The first flag ends the run at the next progress call; the second makes bt_GenerujClick
        // close the window after the engine has returned. Closing right here would end the dialog
        // while the run is still on the stack.
        stopRequested_ = true;
        closeWhenStopped_ = true;
        return;
    }
    if (FormCloseQuery())
        QDialog::done(result);
}

void TAVICreateWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A stored position may be on a screen no longer attached; the frame's size is known now.
    if (!event->spontaneous()) {
        // A spontaneous show, such as a restore from minimized, comes from the window system and
        // leaves the position alone. The frame's corner is compared because move() on a window
        // also places the frame.
        const QRect frame = frameGeometry();
        const QPoint placed = KeepReachableOnScreens(frame).topLeft();
        if (placed != frame.topLeft())
            move(placed);
    }
}

// Watches the three number fields for the window's whole life, and the owner only while a run
// lasts. Returning true swallows the event.
bool TAVICreateWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The owner closing during a run (a termination signal closes it without the user) would close
    // the project under the engine, and the run would end as if done: it is refused as this
    // window's own close is.
    if (event->type() == QEvent::Close && watched == parentWidget()) {
        if (FormCloseQuery())
            return false;
        // A close event starts out accepted, so swallowing it isn't enough: unless it is ignored,
        // the owner would still be closed.
        event->ignore();
        return true;
    }
    // Only digits and control characters (backspace, the clipboard keys) are typed into the number
    // fields; what is pasted is taken as it is. The frame rate also takes a decimal point and the
    // stroke of a fraction (29.97, 30000/1001).
    if (event->type() == QEvent::KeyPress && watched != parentWidget()) {
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        // A letter or a minus sign is swallowed and a digit passes. Arrow keys carry no text, and
        // Ctrl+V carries a control character that isn't printable, so both pass. A point passes
        // only in the frame rate.
        if (!typed.isEmpty() && typed[0].isPrint() && !(typed[0] >= '0' && typed[0] <= '9')
            && !(watched == cb_SnimkuZaSekundu && IsFrameRateSign(typed[0])))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TAVICreateWindow::ed_SirkaAVIChange()
{
    // The flag decides whether RunGeneration writes the header to the project, and it is handed on
    // to the engine.
    settingsChanged_ = true;
}

void TAVICreateWindow::ed_FileNameAVIChange()
{
    settingsChanged_ = true;
}

void TAVICreateWindow::cb_SnimkuZaSekunduChange()
{
    settingsChanged_ = true;
    // Nothing or a rate of 0 leaves nothing to generate; any other text is Generate's to take or
    // to refuse with the reason.
    bt_Generuj->setEnabled(!ReadFrameRate(cb_SnimkuZaSekundu->currentText().toStdString(), FrameRateField).zero);
}

void TAVICreateWindow::Button1Click()
{
    // No value means that no name was chosen, and the field keeps what it has. A chosen name goes
    // through ShowAviFileName so that its exact bytes are kept.
    if (const std::optional<std::string> chosen = askAviFileName_(this, AviFileName()))
        ShowAviFileName(*chosen);
}

void TAVICreateWindow::bt_AudioFileClick()
{
    TFileDialog dialog;
    // The filter is made of pairs separated by strokes: a description, then its patterns.
    dialog.Filter = "Sound files (*.wav;*.flac;*.mp3;*.ogg;*.opus;*.m4a;*.aac)|*.wav;*.flac;*.mp3;*.ogg;*.opus;*.m4a;*.aac"
                    "|All files (*.*)|*.*";
    dialog.Options = ofHideReadOnly | ofFileMustExist;
    dialog.Title = "Select audio file...";
    dialog.FileName = ToLocal(ed_AudioFile->text());
    // Setting the text fires ed_AudioFileChange, which renews the soundtrack's format and the
    // estimate.
    if (ExecuteFileDialog(this, dialog))
        ed_AudioFile->setText(FromLocal(dialog.FileName));
}

void TAVICreateWindow::Button2Click()
{
    // Minimizes all visible windows of the program, not just this one; bt_GenerujClick restores
    // them when a run ends.
    SetApplicationMinimized(true);
}

void TAVICreateWindow::Button3Click()
{
    // One button for two jobs. During a run it only sets the flag, which takes effect when
    // ShowProgress returns; the window stays open.
    if (generating_)
        stopRequested_ = true;
    else
        close();
}

// Wraps one run from locking the controls to reporting the outcome. An exception from
// RunGeneration is shown here and then treated like a stop, so the window stays open for another
// try.
void TAVICreateWindow::bt_GenerujClick()
{
    SetGenerating(true);
    Button3->setText("&Cancel");
    try {
        RunGeneration();
    } catch (const std::exception& e) {
        MessageBoxA(this, e.what(), ErrorCaption, MB_OK | MB_ICONERROR);
        stopRequested_ = true;
    }
    // Has to come before any close below, since done() refuses to close while generating_ is set.
    FinishGenerating();
    if (ApplicationMinimized())
        SetApplicationMinimized(false);
    if (closeWhenStopped_) {
        // Calls the base class directly, past this class's own done(). Neither playback nor the
        // message of success follows.
        QDialog::done(QDialog::Rejected);
        return;
    }
    if (!stopRequested_) {
        if (ch_playAVIafter->isChecked())
            PlayAvi();
        else
            MessageBoxA(this, "AVI generation done.", "Information", MB_OK | MB_ICONINFORMATION);
        close();
    }
    // Cleared for the next run; a flag left set would stop that one at its first progress call.
    stopRequested_ = false;
    Button3->setText("&Close");
}

// Checks the input first, then the disk space, and only then starts the run. Failures leave as
// exceptions, except for an engine result other than Done or Cancelled, which is reported here.
void TAVICreateWindow::RunGeneration()
{
    ProjectHeader header;
    if (const ProjectResult read = project_.ReadHeader(header); !read)
        throw std::runtime_error(read.error);
    // Starts from the stored header so that values without a field here are kept. An invalid field
    // throws before anything is written to the project.
    ExchangeSettings(header, true);
    if (settingsChanged_)
        project_.WriteHeader(header);

    if (const TVideoSizeEstimate estimate = SizeEstimate(header); estimate.ShortOfSpace()
        && MessageBoxA(this, VideoSizeEstimateText(estimate) + ".\r\nGenerate the video anyway?", "Question",
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
        // Declining counts as a stop, so the caller neither reports success nor closes the window.
        stopRequested_ = true;
        return;
    }
    TVideoRun run(project_);
    const std::string audioFileName = ToLocal(ed_AudioFile->text());
    // Remembered before the run begins, so the choice is kept even when the run fails or is
    // cancelled.
    RememberAudioFile(project_.ProjectFileName(), audioFileName);
    run.SetAudioFileName(audioFileName);
    if (const ProjectResult begun = run.Begin(header); !begun)
        throw std::runtime_error(begun.error);
    const PictureErrorQuestion askPictureError = [this](const std::string& text, const std::string& caption) {
        // No and Cancel both give false.
        return MessageBoxA(this, text, caption, MB_YESNOCANCEL | MB_ICONERROR) == IDYES;
    };
    GenerateResult result = Done;
    ProjectResult placed;
    {
        // The braces end the chooser's installation as soon as the engine returns, before the
        // results are handled.
        TWindowChooserInstalled chooser;
        const ProgressCallback progress = [this](int percentage) { return ShowProgress(percentage); };
        placed = run.Generate(header, settingsChanged_, progress, result, askPictureError, static_cast<QWidget*>(this));
    }
    // A cancelled run stores the header just as a finished one does; any other result is reported
    // and skips this write.
    if (result == Done || result == Cancelled) {
        if (settingsChanged_)
            project_.WriteHeader(header);
    } else {
        MessageBoxA(this, GenerateResultText(result), ErrorCaption, MB_OK | MB_ICONERROR);
    }
    // The codec chosen may be another, and the disk has less room.
    ShowSizeEstimate();
    // Checked only now, so that a failure to put the file in place doesn't prevent the header's
    // write and the new estimate above.
    if (!placed)
        throw std::runtime_error(placed.error);
    videoFileName_ = run.AviFileName();
    // The engine's result overrides the flag: a Cancel clicked too late to stop the run still
    // counts as done, while any other result keeps the window open.
    stopRequested_ = result != Done;
}

// The header comes from the caller, either with the values being typed or with those about to be
// generated. The frame count was taken at construction and the soundtrack's format when its name
// last changed, so neither is worked out again here.
TVideoSizeEstimate TAVICreateWindow::SizeEstimate(const ProjectHeader& header) const
{
    return EstimateVideoSize(header, videoFrames_, ExpectedCodec(header),
                             ResolvedAviFileName(TextField(header.AviFileName), project_), estimatedSoundtrack_);
}

void TAVICreateWindow::ed_AudioFileChange()
{
    const std::string name = ToLocal(ed_AudioFile->text());
    if (name != estimatedAudioFile_) {
        // The format is kept together with the name it belongs to. Changes in the other fields
        // call ShowSizeEstimate directly and reuse it.
        estimatedAudioFile_ = name;
        estimatedSoundtrack_ = SoundtrackFormat(name);
    }
    ShowSizeEstimate();
}

// Lays the typed values over a local copy of the stored header; nothing is written to the project.
void TAVICreateWindow::ShowSizeEstimate()
{
    ProjectHeader header;
    project_.ReadHeader(header);
    const std::optional<std::int32_t> width = ReadWholeNumber(ed_SirkaAVI->text().toStdString());
    const std::optional<std::int32_t> height = ReadWholeNumber(ed_VyskaAVI->text().toStdString());
    // A half-typed value is normal here, so the label is cleared instead of an error being shown.
    // The last condition also does work: it puts the file name into the header, and is reached
    // only when both numbers are positive.
    if (!width || !height || *width <= 0 || *height <= 0 || !SetRecordText(header.AviFileName, AviFileName())) {
        lb_SizeEstimate->clear();
        return;
    }
    header.Width = *width;
    header.Height = *height;
    header.ColorDepth = std::uint8_t(cb_HloubkaBarevAVI->currentIndex());
    // A soundtrack's share follows the rate typed; a rate being typed counts as the stored one.
    if (const TFrameRateReading rate = ReadFrameRate(cb_SnimkuZaSekundu->currentText().toStdString(), FrameRateField); rate.rate)
        SetHeaderFrameRate(header, *rate.rate);
    lb_SizeEstimate->setText(QString::fromStdString(VideoSizeEstimateText(SizeEstimate(header))));
}

// The engine calls this during a run, and false asks it to stop. Events are processed before the
// flag is read, so a Cancel click waiting in the queue counts for this very call.
bool TAVICreateWindow::ShowProgress(int percentage)
{
    Prubeh->setText(QString::number(percentage) + " %");
    ProgressBar_Generace->setValue(percentage);
    QApplication::processEvents();
    return !stopRequested_;
}

void TAVICreateWindow::SetGenerating(bool generating)
{
    generating_ = generating;
    // Minimalize, the cancel button and the check box are left enabled. The check box is read
    // after the run, so ticking it during the run still has its effect. The generate button can be
    // enabled again without looking at the rate, whose field was locked since the click.
    for (QWidget* control : {static_cast<QWidget*>(bt_Generuj), static_cast<QWidget*>(ed_SirkaAVI),
                             static_cast<QWidget*>(ed_VyskaAVI), static_cast<QWidget*>(cb_HloubkaBarevAVI),
                             static_cast<QWidget*>(ed_FileNameAVI), static_cast<QWidget*>(cb_SnimkuZaSekundu),
                             static_cast<QWidget*>(Button1), static_cast<QWidget*>(ed_AudioFile),
                             static_cast<QWidget*>(bt_AudioFile)})
        control->setEnabled(!generating);
    // The callback is optional; calling an empty std::function would throw.
    if (ownerCommands_)
        ownerCommands_(!generating);
    if (QWidget* owner = parentWidget()) {
        // The filter is taken off again after the run, so the owner's close and keys are watched
        // only while generating.
        if (generating)
            owner->installEventFilter(this);
        else
            owner->removeEventFilter(this);
    }
}

// Runs after success, cancel and failure alike, unlocking the controls and setting the progress
// back to 0.
void TAVICreateWindow::FinishGenerating()
{
    SetGenerating(false);
    ShowProgress(0);
    QApplication::processEvents();
}

// Moves the settings between fields and header, in the direction given by toHeader. Towards the
// header, the first invalid field throws and leaves the header partly filled, so the caller must
// not store it then.
void TAVICreateWindow::ExchangeSettings(ProjectHeader& header, bool toHeader)
{
    if (toHeader) {
        header.Width = WholeNumber(ed_SirkaAVI->text());
        header.Height = WholeNumber(ed_VyskaAVI->text());
        if (const ProjectResult named = SetRecordText(header.AviFileName, AviFileName()); !named)
            throw std::runtime_error(named.error);
        SetHeaderFrameRate(header, FrameRate(cb_SnimkuZaSekundu->currentText()));
        header.ColorDepth = std::uint8_t(cb_HloubkaBarevAVI->currentIndex());
        header.PlayAfterGeneration = ch_playAVIafter->isChecked() ? 1 : 0;
    } else {
        // These calls fire the change slots and so set settingsChanged_; FormCreate puts the flag
        // right afterwards.
        ed_SirkaAVI->setText(QString::number(header.Width));
        ed_VyskaAVI->setText(QString::number(header.Height));
        ShowAviFileName(TextField(header.AviFileName));
        // Set as text and not picked from the list, so a stored rate that isn't among the items is
        // shown as well.
        cb_SnimkuZaSekundu->setEditText(QString::fromStdString(FrameRateText(HeaderFrameRate(header))));
        cb_HloubkaBarevAVI->setCurrentIndex(header.ColorDepth);
        ch_playAVIafter->setChecked(header.PlayAfterGeneration != 0);
    }
}

void TAVICreateWindow::PlayAvi()
{
    // Made absolute because a relative path would give a relative URL, which names no file for the
    // program that opens it.
    const QString path = QFileInfo(FromLocal(videoFileName_)).absoluteFilePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        MessageBoxA(this, "Can't play AVI file. There is some error.\r\nHave you associate AVI file?", "Error",
                    MB_OK | MB_ICONERROR);
}

void TAVICreateWindow::ExchangeWindowPosition(bool write)
{
    HKEY key = nullptr;
    if (!OpenWindowSettings(write, &key))
        return;
    if (write) {
        // pos() includes the window frame, and so does move(), so saving and restoring doesn't
        // shift the window each time.
        RegWriteInteger(key, "ax", pos().x());
        RegWriteInteger(key, "ay", pos().y());
    } else {
        // Kept on the screens when shown (showEvent).
        move(RegReadInteger(key, "ax", DesignedPosition.x()), RegReadInteger(key, "ay", DesignedPosition.y()));
    }
    RegCloseKey(key);
}

void TAVICreateWindow::ShowAviFileName(const std::string& name)
{
    // Both members are set before the field, because setText fires ShowSizeEstimate, which calls
    // AviFileName and must find the new pair.
    aviFileNameBytes_ = name;
    aviFileNameShown_ = FromLocal(name);
    ed_FileNameAVI->setText(aviFileNameShown_);
}

std::string TAVICreateWindow::AviFileName() const
{
    // While the field shows the text it was given, the original bytes are returned, so a name that
    // doesn't survive conversion to text and back is still kept exactly. An edited name is
    // converted.
    if (ed_FileNameAVI->text() == aviFileNameShown_)
        return aviFileNameBytes_;
    return ToLocal(ed_FileNameAVI->text());
}
