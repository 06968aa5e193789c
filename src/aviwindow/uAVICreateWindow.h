#pragma once
#include "avi/VideoSizeEstimate.h"
#include "project/ProjectSession.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// Asks for the AVI file's name, starting from the name given; nothing when the user cancels.
using AviFileNameDialog = std::function<std::optional<std::string>(QWidget* owner, const std::string& current)>;
// Enables (true) or disables the owner's frame list and its project and item commands.
using OwnerCommandsEnabler = std::function<void(bool enabled)>;

// The modal window that edits the video settings in the open project's header (in its working
// copy) and generates the AVI file, with progress, Cancel and Minimalize during the run. The run
// stays on this thread: the window answers between frames. Show it with exec(); read
// SettingsChanged once it has closed.
class TAVICreateWindow : public QDialog {
    Q_OBJECT
public:
    TAVICreateWindow(QWidget* owner, TProjectSession& project, AviFileNameDialog askAviFileName,
                     OwnerCommandsEnabler ownerCommands = {});
    ~TAVICreateWindow() override;

    // The header in the working copy has been, or must be, changed.
    bool SettingsChanged() const { return settingsChanged_; }
    bool Generating() const { return generating_; }

    // Closing is refused while a run is in progress (the close box, Escape and the buttons alike).
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void FormCreate();
    bool FormCloseQuery();
    void FormDestroy();

    void ed_SirkaAVIChange();
    void ed_FileNameAVIChange();
    void cb_SnimkuZaSekunduChange();
    void Button1Click();
    void bt_AudioFileClick();
    void bt_GenerujClick();
    void Button2Click();
    void Button3Click();

    void RunGeneration();
    // Shows the video's estimated size under its file name, and whether its disk has the room.
    void ShowSizeEstimate();
    void ed_AudioFileChange();
    // The estimate of the video the settings shown make; Unknown while width or height is no number.
    TVideoSizeEstimate SizeEstimate(const ProjectHeader& header) const;
    bool ShowProgress(int percentage);
    void SetGenerating(bool generating);
    void FinishGenerating();
    void ExchangeSettings(ProjectHeader& header, bool toHeader);
    void PlayAvi();
    void ExchangeWindowPosition(bool write);

    // The destination's name as bytes: those of the header or the dialog as long as the text shown
    // for them stands unedited, so that a name that is not valid text survives the round trip.
    void ShowAviFileName(const std::string& name);
    std::string AviFileName() const;

    TProjectSession& project_;
    // The video's frames with every picture's hold; the list cannot change while this window is open.
    const TVideoFrameCount videoFrames_;
    const AviFileNameDialog askAviFileName_;
    const OwnerCommandsEnabler ownerCommands_;

    bool generating_ = false;
    bool stopRequested_ = false;
    bool closeWhenStopped_ = false;
    bool settingsChanged_ = false;
    std::string aviFileNameBytes_;
    // Where the last run put its video: the destination's name, resolved.
    std::string videoFileName_;
    QString aviFileNameShown_;
    // The soundtrack the audio file field names, opened once per name for the estimate.
    std::string estimatedAudioFile_;
    std::optional<TAudioFormat> estimatedSoundtrack_;

    QLineEdit* ed_SirkaAVI = nullptr;
    QWidget* ud_SirkaAVI = nullptr;
    QLineEdit* ed_VyskaAVI = nullptr;
    QWidget* ud_VyskaAVI = nullptr;
    QComboBox* cb_HloubkaBarevAVI = nullptr;
    QComboBox* cb_SnimkuZaSekundu = nullptr;
    QLineEdit* ed_FileNameAVI = nullptr;
    QLabel* lb_SizeEstimate = nullptr;
    QPushButton* Button1 = nullptr;
    QLineEdit* ed_AudioFile = nullptr;
    QPushButton* bt_AudioFile = nullptr;
    QPushButton* bt_Generuj = nullptr;
    QProgressBar* ProgressBar_Generace = nullptr;
    QLabel* Prubeh = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button2 = nullptr;
    QCheckBox* ch_playAVIafter = nullptr;
};
