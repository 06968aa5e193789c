#pragma once
#include "platform/qt/FileDialog.h"

class QWidget;

// The data module: the one open-file dialog that every open-file use of the program shares. Each
// use configures it anew with PrepareOpenDialog. The file name is kept for the same use again;
// another use starts without it (Enter would take a project for a picture), in the folder that use
// was last confirmed in, kept in the settings from one run to the next, or else in the folder
// the dialog was last in.
class TSdilenePrvky {
public:
    enum Use { ProjectFile = 0, PictureFiles = 1, AviFile = 2 };

    TSdilenePrvky();
    ~TSdilenePrvky();
    TSdilenePrvky(const TSdilenePrvky&) = delete;
    TSdilenePrvky& operator=(const TSdilenePrvky&) = delete;

    // Sets the filter, the selected filter, the default extension, the options (all earlier
    // options replaced) and the title for a use; the file name stays when the use does.
    void PrepareOpenDialog(int use);

    // Shows the dialog as it stands; true when the user confirmed a choice.
    bool Execute(QWidget* owner) { return ExecuteFileDialog(owner, OpenDialog); }

    TFileDialog OpenDialog;

private:
    int use_ = -1;
};

// The application's one data module, while it exists (it is made after the main window).
extern TSdilenePrvky* SdilenePrvky;

// Makes a dialog open in the folder it was last confirmed in, in this or an earlier run, and keep
// each confirmed folder: the settings value folderValue under the program's key. A remembered
// folder that is gone leaves the dialog's own.
void RememberDialogFolder(TFileDialog& dialog, const char* folderValue);
