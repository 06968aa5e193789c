#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

// The open and save dialogs as the program's code sees them: one description of a dialog (the
// platform's filter string, selected filter, default extension, options, title, file name, initial
// folder) shown by one function. The dialog is the desktop's own where the platform offers one (Qt's
// own on the offscreen platform); either way a pattern such as "*.BMP" also matches "x.bmp".

constexpr unsigned ofHideReadOnly = 0x1;
constexpr unsigned ofAllowMultiSelect = 0x2;
constexpr unsigned ofFileMustExist = 0x4;

struct TFileDialog {
    bool Save = false;             // a save dialog (TSaveDialog) rather than an open one
    std::string Filter;            // "description|pattern|description|pattern", patterns joined by ";"
    int FilterIndex = 1;           // 1-based; 0 selects the first filter
    std::string DefaultExt;        // added to a typed name without extension; a leading "." is allowed
    unsigned Options = 0;
    std::string Title;
    std::string FileName;          // preset before, the (first) chosen file after a confirmed dialog
    std::vector<std::string> Files;  // every chosen file after a confirmed dialog
    // The folder shown when FileName names none; after a confirmed dialog, the chosen file's folder,
    // which FolderChosen (when set) is also told, so that a use can keep it for the next run.
    std::string InitialDir;
    std::function<void(const std::string& folder)> FolderChosen;
};

// Shows the dialog modally over owner. On confirmation fills FileName and Files and answers true;
// a cancelled dialog changes nothing and answers false.
bool ExecuteFileDialog(QWidget* owner, TFileDialog& dialog);

// The Qt name filters of a platform filter string: the description as written (one without its
// patterns gets them in brackets), then the patterns the dialog matches, in brackets that the
// dialogs do not show: each letter in both cases, and the Windows wildcard "*.*" (every file) as
// "*". "BMP files (*.BMP)|*.BMP" gives "BMP files (*.BMP) (*.[Bb][Mm][Pp])".
std::vector<std::string> QtNameFilters(const std::string& filter);

// Tests answer the dialogs themselves: while a hook is set, ExecuteFileDialog hands it the dialog
// and takes its answer (the chosen paths; nothing or an empty list for Cancel) without showing
// anything. An empty hook brings the real dialog back.
using FileDialogHook = std::function<std::optional<std::vector<std::string>>(const TFileDialog&)>;
void SetFileDialogHook(FileDialogHook hook);
