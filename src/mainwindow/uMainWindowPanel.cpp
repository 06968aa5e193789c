// The frame detail panel on the right of the main window: the selected frames' file name, their
// placement (stretched, keeping the aspect or not) and the frames each is held for, Save and
// Cancel changes, the picture's size and its preview.
#include "mainwindow/uMainWindow.h"

#include "mainwindow/FrameCountBox.h"
#include "mainwindow/PlacementChoice.h"
#include "mainwindow/uSdilenePrvky.h"
#include "platform/files/Files.h"
#include "platform/qt/LocalFileName.h"
#include "platform/qt/MessageBox.h"
#include "project/FramePreview.h"
#include "project/FrameSelection.h"
#include "project/UnknownFrameValues.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QStyle>
#include <QVBoxLayout>

void TMainWindow::CreatePanel()
{
    Panel1 = new QWidget(PanelMain);
    Panel1->setObjectName("Panel1");
    Panel2 = new QWidget(Panel1);
    Panel2->setObjectName("Panel2");

    auto* fileNameLabel = new QLabel("Picture &filename:", Panel2);
    ed_PictFileName = new QLineEdit(Panel2);
    ed_PictFileName->setObjectName("ed_PictFileName");
    ed_PictFileName->setAccessibleName("Picture filename");
    // Files dropped on the edit go to the window, which adds them to the project.
    ed_PictFileName->setAcceptDrops(false);
    fileNameLabel->setBuddy(ed_PictFileName);
    Button2 = new QPushButton("&Browse...", Panel2);
    Button2->setObjectName("Button2");
    ch_StretchPicture = new QCheckBox("St&retch, when size is other than AVI?", Panel2);
    ch_StretchPicture->setObjectName("ch_StretchPicture");
    ch_KeepAspectRatio = new QCheckBox("&Keep aspect ratio", Panel2);
    ch_KeepAspectRatio->setObjectName("ch_KeepAspectRatio");
    ch_KeepAspectRatio->setEnabled(false);
    auto* framesLabel = new QLabel("Fra&mes:", Panel2);
    ud_Frames = new TFrameCountBox(Panel2);
    ud_Frames->setObjectName("ud_Frames");
    ud_Frames->setAccessibleName("Frames");
    ud_Frames->setRange(1, MaxHoldFrames);
    framesLabel->setBuddy(ud_Frames);
    bt_ZrusitZmeny = new QPushButton("&Cancel changes", Panel2);
    bt_ZrusitZmeny->setObjectName("bt_ZrusitZmeny");
    bt_UlozitZmeny = new QPushButton("&Save changes", Panel2);
    bt_UlozitZmeny->setObjectName("bt_UlozitZmeny");
    auto* dimensionLabel = new QLabel("Dimension of picture:", Panel2);
    lb_RozmerySnimku = new QLabel("none", Panel2);
    lb_RozmerySnimku->setObjectName("lb_RozmerySnimku");
    lb_RozmerySnimku->setAccessibleDescription("Dimension of picture");  // its name is the size it shows
    dimensionLabel->setBuddy(lb_RozmerySnimku);

    // Rows that fit the panel's designed width: the name and Browse, the flag, the two buttons,
    // then the size just above the preview it describes.
    auto* top = new QGridLayout(Panel2);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(fileNameLabel, 0, 0, 1, 2);
    top->addWidget(ed_PictFileName, 1, 0);
    top->addWidget(Button2, 1, 1);
    top->addWidget(ch_StretchPicture, 2, 0, 1, 2);
    // Indented under the stretch box, whose choice it refines.
    auto* aspect = new QHBoxLayout;
    aspect->addSpacing(ch_StretchPicture->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6);
    aspect->addWidget(ch_KeepAspectRatio, 1);
    top->addLayout(aspect, 3, 0, 1, 2);
    auto* frames = new QHBoxLayout;
    frames->addWidget(framesLabel);
    frames->addWidget(ud_Frames);
    frames->addStretch(1);
    top->addLayout(frames, 4, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bt_ZrusitZmeny);
    buttons->addWidget(bt_UlozitZmeny);
    top->addLayout(buttons, 5, 0, 1, 2);
    auto* dimension = new QHBoxLayout;
    dimension->addWidget(dimensionLabel);
    dimension->addWidget(lb_RozmerySnimku);
    dimension->addStretch(1);
    top->addLayout(dimension, 6, 0, 1, 2);
    top->setColumnStretch(0, 1);

    ScrollBox_Picture = new QScrollArea(Panel1);
    ScrollBox_Picture->setObjectName("ScrollBox_Picture");
    ScrollBox_Picture->setAlignment(Qt::AlignCenter);
    ScrollBox_Picture->setBackgroundRole(QPalette::Dark);
    ScrollBox_Picture->setAccessibleName("Preview");
    Image_Preview = new TImage;
    Image_Preview->setObjectName("Image_Preview");
    Image_Preview->setAccessibleName("Preview of the picture");
    ScrollBox_Picture->setWidget(Image_Preview);

    auto* panel = new QVBoxLayout(Panel1);
    panel->setContentsMargins(6, 6, 6, 0);
    panel->addWidget(Panel2);
    panel->addWidget(ScrollBox_Picture, 1);
    auto* main = new QVBoxLayout(PanelMain);
    main->setContentsMargins(0, 0, 0, 0);
    main->addWidget(Panel1);

    connect(ed_PictFileName, &QLineEdit::textChanged, this, &TMainWindow::ed_PictFileNameChange);
    connect(ch_StretchPicture, &QCheckBox::clicked, this, &TMainWindow::ch_StretchPictureClick);
    connect(ch_StretchPicture, &QCheckBox::stateChanged, this, &TMainWindow::UpdateKeepAspectRatioEnabled);
    connect(ch_KeepAspectRatio, &QCheckBox::clicked, this, &TMainWindow::ch_KeepAspectRatioClick);
    connect(ud_Frames, &QSpinBox::textChanged, this, &TMainWindow::ud_FramesChange);
    connect(ud_Frames, &TFrameCountBox::Edited, this, &TMainWindow::ud_FramesChange);
    connect(Button2, &QPushButton::clicked, this, &TMainWindow::Button2Click);
    connect(bt_UlozitZmeny, &QPushButton::clicked, this, &TMainWindow::bt_UlozitZmenyClick);
    connect(bt_ZrusitZmeny, &QPushButton::clicked, this, &TMainWindow::bt_ZrusitZmenyClick);
}

void TMainWindow::SetEditing(bool on)
{
    if (UpdatingPanel || (on && Snimky->selectedItems().isEmpty()))
        return;
    Editing = on;
    UpdateCommands();
    QFont font = bt_UlozitZmeny->font();
    font.setBold(Editing);
    bt_UlozitZmeny->setFont(font);
}

void TMainWindow::SnimkyClick()
{
    UpdateItemCommands();
    const std::vector<std::int32_t> lines = SelectedLines();
    if (lines.empty()) {
        // The check box keeps whatever it showed.
        ShowPictureFileName({});
    } else if (lines.size() == 1) {
        ch_StretchPicture->setTristate(false);
        ch_KeepAspectRatio->setTristate(false);
        FrameRecord record;
        Session.ReadFrame(lines[0], record);  // a record that cannot be read shows as an empty one
        ShowFrameRecord(record);
    } else {
        ShowMixedSelection();
    }
    UpdatePreview();
}

void TMainWindow::ShowFrameRecord(const FrameRecord& record)
{
    QScopedValueRollback<bool> filling(UpdatingPanel, true);
    ShowPictureFileName(TextField(record.PictureFileName));
    ch_StretchPicture->setChecked(record.Stretch != 0);
    ch_KeepAspectRatio->setChecked(FitByte(record) == 1);
    ShowHoldFrames(record);
}

void TMainWindow::ShowMixedSelection()
{
    const FrameRecord merged = MergeSelectedFrames(Session, SelectedLines());
    ch_StretchPicture->setTristate(true);
    ch_KeepAspectRatio->setTristate(true);
    QScopedValueRollback<bool> filling(UpdatingPanel, true);
    ShowPictureFileName(TextField(merged.PictureFileName));
    if (merged.Stretch == MixedStretch)
        ch_StretchPicture->setCheckState(Qt::PartiallyChecked);
    else
        ch_StretchPicture->setChecked(merged.Stretch != 0);
    if (FitByte(merged) == MixedFit)
        ch_KeepAspectRatio->setCheckState(Qt::PartiallyChecked);
    else
        ch_KeepAspectRatio->setChecked(FitByte(merged) == 1);
    ShowHoldFrames(merged);
}

void TMainWindow::ShowHoldFrames(const FrameRecord& record)
{
    QScopedValueRollback<bool> filling(UpdatingPanel, true);
    // The marker of mixed holds, shown as "mixed", is the box's minimum only then.
    const bool mixed = StoredHold(record) == MixedHold;
    ud_Frames->setMinimum(mixed ? 0 : 1);
    ud_Frames->setSpecialValueText(mixed ? "mixed" : "");
    ud_Frames->setValue(mixed ? 0 : HoldFrames(record));
    ud_Frames->ForgetRefusedText();
}

void TMainWindow::UpdateKeepAspectRatioEnabled()
{
    ch_KeepAspectRatio->setEnabled(ch_StretchPicture->checkState() == Qt::Checked);
}

void TMainWindow::ShowPictureFileName(const std::string& name)
{
    QScopedValueRollback<bool> filling(UpdatingPanel, true);
    panelFileName_ = name;
    ed_PictFileName->setText(FromLocal(name));
    ed_PictFileName->setCursorPosition(0);  // a long path shows from its start, as a stored value does
}

std::string TMainWindow::PictureFileNameOfEdit() const
{
    // A record's name that is not text in the locale's encoding cannot pass through the edit
    // unchanged, so while the edit shows it as it was filled in, the record's own bytes stand.
    const QString text = ed_PictFileName->text();
    if (text == FromLocal(panelFileName_))
        return panelFileName_;
    return ToLocal(text);
}

void TMainWindow::ed_PictFileNameChange()
{
    SetEditing(true);
    if (!UpdatingPanel && FileExists(PictureFileNameOfEdit()))
        UpdatePreview();
}

void TMainWindow::ch_StretchPictureClick()
{
    SetEditing(true);
}

void TMainWindow::ch_KeepAspectRatioClick()
{
    SetEditing(true);
}

void TMainWindow::ud_FramesChange()
{
    SetEditing(true);
}

void TMainWindow::ReportUnknownFrameValues()
{
    if (const std::string notice = UnknownFrameValuesNotice(Session); !notice.empty())
        MessageBoxA(this, notice, "Warning", MB_OK | MB_ICONWARNING);
}

void TMainWindow::Button2Click()
{
    if (SelectedLines().empty())
        return;
    SdilenePrvky->PrepareOpenDialog(TSdilenePrvky::PictureFiles);
    SdilenePrvky->OpenDialog.Options &= ~ofAllowMultiSelect;
    SdilenePrvky->OpenDialog.FileName = PictureFileNameOfEdit();
    if (SdilenePrvky->Execute(this))
        ed_PictFileName->setText(FromLocal(SdilenePrvky->OpenDialog.FileName));
}

void TMainWindow::bt_UlozitZmenyClick()
{
    const std::vector<std::int32_t> lines = SelectedLines();
    if (lines.empty())
        return;
    // A count the box could not take is refused before anything is written; the edit stays.
    if (const std::optional<QString> refused = ud_Frames->RefusedText()) {
        MessageBoxA(this, "Frames: takes " + HoldRangeText() + ", not '" + ToLocal(*refused) + "'", "Error", MB_OK | MB_ICONERROR);
        ud_Frames->setFocus();
        return;
    }
    FrameEdit edit;
    // A name the user left as the panel showed it is not written, so each frame keeps its own.
    if (std::string name = PictureFileNameOfEdit(); name != panelFileName_)
        edit.PictureFileName = name;
    switch (ch_StretchPicture->checkState()) {
    case Qt::PartiallyChecked: edit.Stretch = MixedStretch; break;
    case Qt::Checked: edit.Stretch = 1; break;
    case Qt::Unchecked: edit.Stretch = 0; break;
    }
    // The box, disabled unless the pictures are stretched, says nothing then; a picture no
    // longer stretched keeps no aspect either.
    if (edit.Stretch == 0)
        edit.Fit = false;
    else if (ch_KeepAspectRatio->isEnabled() && ch_KeepAspectRatio->checkState() != Qt::PartiallyChecked)
        edit.Fit = ch_KeepAspectRatio->isChecked();
    // The marker of a mixed selection keeps each frame's hold.
    if (ud_Frames->value() != 0)
        edit.HoldFrames = ud_Frames->value();
    const ProjectResult saved = SaveFrameEdit(Session, lines, edit);
    for (std::int32_t line : lines)
        Snimky->item(line)->setText(FromLocal(Session.FrameDisplayName(line)));
    // An edit that could not be written stays pending, so the user can correct it or cancel it.
    if (!Report(saved))
        return;
    if (edit.Stretch == 0)
        RememberPlacementChoice(Placement::TopLeft);
    else if (edit.Stretch == 1 && edit.Fit)
        RememberPlacementChoice(*edit.Fit ? Placement::Fit : Placement::Stretch);
    SetEditing(false);  // every record written has marked the project changed
    UpdatePreview();
}

void TMainWindow::bt_ZrusitZmenyClick()
{
    if (SelectedLines().empty())
        return;
    SetEditing(false);
    SnimkyClick();
}

void TMainWindow::UpdatePreview()
{
    const FramePreview preview = PreviewFramePicture(PictureFileNameOfEdit(), Image_Preview->Bitmap());
    const TBitmap& bitmap = Image_Preview->Bitmap();
    lb_RozmerySnimku->setText(preview.Decoded ? QString::fromStdString(SizeText(bitmap.Width(), bitmap.Height())) : "none");
    Image_Preview->setVisible(preview.Visible);
    Image_Preview->PictureChanged();
    if (!preview.Error.empty())
        MessageBoxA(this, PreviewErrorText(preview.Error), "Error", MB_OK | MB_ICONERROR);
}
