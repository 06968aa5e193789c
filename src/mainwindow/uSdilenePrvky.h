#pragma once
#include "platform/qt/FileDialog.h"

class QWidget;

// The data module: the one open-file dialog that every open-file use of the program shares. Each
// use configures it anew with PrepareOpenDialog; the file name is kept from one use to the next, so
// the dialog opens with the name chosen last, in whichever use.
class TSdilenePrvky {
public:
    enum Use { ProjectFile = 0, PictureFiles = 1, AviFile = 2 };

    TSdilenePrvky();
    ~TSdilenePrvky();
    TSdilenePrvky(const TSdilenePrvky&) = delete;
    TSdilenePrvky& operator=(const TSdilenePrvky&) = delete;

    // Sets the filter, the selected filter, the default extension, the options (all earlier
    // options replaced) and the title for a use; the file name stays.
    void PrepareOpenDialog(int use);

    // Shows the dialog as it stands; true when the user confirmed a choice.
    bool Execute(QWidget* owner) { return ExecuteFileDialog(owner, OpenDialog); }

    TFileDialog OpenDialog;
};

// The application's one data module, while it exists (it is made after the main window).
extern TSdilenePrvky* SdilenePrvky;
