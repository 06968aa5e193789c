/*
 * Shows a modal dialog in which the user picks a codec and its settings for a compression request.
 * ChooseCompressorInWindow builds the dialog from the request, runs it, and has the choice written
 * back only when it is accepted. Inside, a change of the current row in the codec list drives the
 * rest: it enables OK, the settings that codec honours and its speed presets. List rows and
 * request.codecs share one order, so a row number is also an index into the codecs.
 */
#include "aviwindow/CodecChooser.h"

#include "aviwindow/TabOrder.h"

#include "project/ProjectFile.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int DefaultQuality = -1;  // the spin box's lowest value, shown as the codec's default

// The lowest text replaces the number at the box's minimum. That is 0 unless the caller lowers it,
// so 0 key frames reads as the codec's choice and 0 KB/s as no target.
QSpinBox* SettingBox(QWidget* parent, const char* name, int maximum, const QString& lowest,
                     const QString& suffix)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setMaximum(maximum);
    box->setSpecialValueText(lowest);
    box->setSuffix(suffix);
    return box;
}

// Works on the caller's request by reference, so the request must outlive the dialog. The choice
// in it stays as it was until StoreChoice, and a cancelled dialog changes nothing.
class TCodecChooser : public QDialog {
public:
    // The owner arrives as void*, so it must have been stored as a QWidget pointer for this cast
    // to be valid; null gives a dialog without a parent.
    explicit TCodecChooser(TCompressorChoice& request)
        : QDialog(static_cast<QWidget*>(request.owner)), request_(request)
    {
        setObjectName("CodecChooser");
        setWindowTitle(QString::fromStdString(request.title));
        setModal(true);
        setMinimumWidth(360);

        const BITMAPINFOHEADER& input = *request.input;
        auto* format = new QLabel(QString("Frames: %1, %2 bits")
                                      .arg(QString::fromStdString(SizeText(input.biWidth, input.biHeight)))
                                      .arg(input.biBitCount),
                                  this);
        format->setObjectName("lb_FrameFormat");

        codecs_ = new QListWidget(this);
        codecs_->setObjectName("lb_Codecs");
        codecs_->setAccessibleName("Compressor");
        // Added in the order of request.codecs, without sorting: every later lookup uses the row
        // as the index.
        for (const TCodecInfo* codec : request.codecs)
            codecs_->addItem(QString::fromStdString(codec->name));
        auto* codecsLabel = new QLabel("&Compressor:", this);
        codecsLabel->setBuddy(codecs_);

        quality_ = SettingBox(this, "ed_Quality", 100, "Codec's default", "");
        // 0 is a real quality, so the codec's default needs a value of its own below it.
        quality_->setMinimum(DefaultQuality);
        quality_->setAccessibleName("Quality");
        keyFrames_ = SettingBox(this, "ed_KeyFrameEvery", MaxKeyFrameEvery, "Codec's choice", " frames");
        keyFrames_->setAccessibleName("Key frame every");
        dataRate_ = SettingBox(this, "ed_DataRate", MaxDataRate, "No target", " KB/s");
        dataRate_->setAccessibleName("Data rate");
        speed_ = new QComboBox(this);
        speed_->setObjectName("cb_Speed");
        speed_->setAccessibleName("Speed");

        auto* settings = new QGroupBox("Settings", this);
        auto* form = new QFormLayout(settings);
        form->addRow("&Quality (0 to 100):", quality_);
        form->addRow("&Key frame every:", keyFrames_);
        form->addRow("&Data rate:", dataRate_);
        form->addRow("&Speed:", speed_);

        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setObjectName("bt_OK");
        buttons->button(QDialogButtonBox::Cancel)->setObjectName("bt_Cancel");

        auto* layout = new QVBoxLayout(this);
        layout->addWidget(format);
        layout->addWidget(codecsLabel);
        layout->addWidget(codecs_, 1);
        layout->addWidget(settings);
        layout->addWidget(buttons);

        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(codecs_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
        // OK is off while no row is current, because StoreChoice indexes the codecs with the
        // current row.
        connect(codecs_, &QListWidget::currentRowChanged, this, [this, buttons](int row) {
            buttons->button(QDialogButtonBox::Ok)->setEnabled(row >= 0);
            ShowHonouredSettings(row);
        });

        // Has to follow the connection above: selecting the stored codec's row sends the signal
        // that first fills the speed list and enables the settings.
        ShowStoredChoice();
        SetTabChain({codecs_, quality_, keyFrames_, dataRate_, speed_, buttons->button(QDialogButtonBox::Ok),
                     buttons->button(QDialogButtonBox::Cancel)});
        codecs_->setFocus();
    }

    // The choice as the dialog holds it, into the request.
    void StoreChoice() const
    {
        // Call after the dialog was accepted, with a row selected. Values of disabled boxes are
        // stored too, so a setting this codec ignores is not lost from the choice.
        COMPVARS& choice = *request_.choice;
        const TCodecInfo& codec = *request_.codecs[std::size_t(codecs_->currentRow())];
        choice.fccHandler = codec.fourcc;
        // A disabled speed box shows a placeholder, not a preset name, so an empty name is passed
        // instead of its text.
        SetChosenPreset(choice, codec, speed_->isEnabled() ? speed_->currentText().toStdString() : "");
        // The choice holds quality in hundredths of the box's units: 75 is stored as 7500.
        choice.lQ = quality_->value() == DefaultQuality ? ICQUALITY_DEFAULT : quality_->value() * 100;
        choice.lKey = keyFrames_->value();
        choice.lDataRate = dataRate_->value();
    }

private:
    void ShowStoredChoice()
    {
        const COMPVARS& stored = *request_.choice;
        // The stored codec and preset must be set before setCurrentRow below, since its signal
        // runs ShowPresets, which reads both.
        storedCodec_ = request_.defaultCodec;
        storedPreset_ = storedCodec_ ? ChosenPreset(stored, *storedCodec_) : "";
        // Rounds to the nearest whole step and caps at 100: 7549 shows as 75, 7550 as 76. A
        // negative value means the codec's default.
        quality_->setValue(stored.lQ < 0 ? DefaultQuality : std::min((stored.lQ + 50) / 100, 100));
        keyFrames_->setValue(std::max(stored.lKey, 0));
        dataRate_->setValue(std::max(stored.lDataRate, 0));
        auto preselected = std::find(request_.codecs.begin(), request_.codecs.end(), request_.defaultCodec);
        // A default codec that is not among those offered, or no default, selects the first row.
        codecs_->setCurrentRow(preselected == request_.codecs.end() ? 0 : int(preselected - request_.codecs.begin()));
    }

    // The settings the codec leaves alone are shown but cannot be edited.
    void ShowHonouredSettings(int row)
    {
        const THonouredSettings honoured =
            row >= 0 ? request_.codecs[std::size_t(row)]->honours : THonouredSettings{};
        // Disabling keeps a box's value, so it is still there when the user moves on to a codec
        // that honours it.
        quality_->setEnabled(honoured.quality);
        keyFrames_->setEnabled(honoured.keyFrames);
        dataRate_->setEnabled(honoured.dataRate);
        ShowPresets(row);
    }

    // The speed presets of the codec in the row, the stored one selected when the stored choice
    // names this codec, else the codec's default; a codec without presets shows its default.
    void ShowPresets(int row)
    {
        // The list is rebuilt for each newly selected row, so a speed picked for one codec is not
        // remembered when the user goes to another and back.
        speed_->clear();
        const TCodecInfo* codec = row >= 0 ? request_.codecs[std::size_t(row)] : nullptr;
        const TEncoderPresets* presets = codec ? &codec->encoder.presets : nullptr;
        if (!presets || presets->names.empty()) {
            speed_->addItem("Codec's default");
            speed_->setEnabled(false);
            return;
        }
        for (const std::string& name : presets->names)
            speed_->addItem(QString::fromStdString(name));
        // A stored preset name belongs to its own codec; for another one it is ignored, even if
        // that codec has a preset of the same name.
        const std::string stored = codec == storedCodec_ ? storedPreset_ : "";
        speed_->setCurrentIndex(presets->IndexOf(stored.empty() ? presets->defaultName : stored));
        speed_->setEnabled(true);
    }

    TCompressorChoice& request_;
    QListWidget* codecs_;
    QSpinBox* quality_;
    QSpinBox* keyFrames_;
    QSpinBox* dataRate_;
    QComboBox* speed_;
    // Null when the request has no default codec; every codec with presets then starts at its own
    // default.
    const TCodecInfo* storedCodec_ = nullptr;
    std::string storedPreset_;  // the stored codec's preset, empty for its default
};

}  // namespace

// Blocks until the dialog closes. The chooser is still alive after exec, so StoreChoice can read
// its widgets; it is destroyed on return, which also detaches it from the owner.
bool ChooseCompressorInWindow(TCompressorChoice& request)
{
    TCodecChooser chooser(request);
    if (chooser.exec() != QDialog::Accepted)
        return false;
    chooser.StoreChoice();
    return true;
}
