#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

// The open and save dialogs as the program's code sees them: one description of a dialog (the
// platform's filter string, selected filter, default extension, options, title, file name) shown by
// one function. The dialog is Qt's own, on every desktop, so that a pattern such as "*.BMP" also
// matches "x.bmp" and the dialog behaves the same everywhere.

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
};

// Shows the dialog modally over owner. On confirmation fills FileName and Files and answers true;
// a cancelled dialog changes nothing and answers false.
bool ExecuteFileDialog(QWidget* owner, TFileDialog& dialog);

// The Qt name filters of a platform filter string: "BMP files (*.BMP)|*.BMP" gives
// "BMP files (*.BMP)", a description without its patterns gets them in brackets, and the
// Windows wildcard "*.*" (every file) becomes "*".
std::vector<std::string> QtNameFilters(const std::string& filter);

// Tests answer the dialogs themselves: while a hook is set, ExecuteFileDialog hands it the dialog
// and takes its answer (the chosen paths; nothing or an empty list for Cancel) without showing
// anything. An empty hook brings the real dialog back.
using FileDialogHook = std::function<std::optional<std::vector<std::string>>(const TFileDialog&)>;
void SetFileDialogHook(FileDialogHook hook);
