#include "platform/qt/FileDialog.h"

#include "platform/qt/LocalFileName.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>

#include <algorithm>
#include <cctype>

namespace {

FileDialogHook& Hook()
{
    static FileDialogHook hook;
    return hook;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::string Trimmed(const std::string& text)
{
    std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

QStringList NameFiltersOf(const std::string& filter)
{
    QStringList filters;
    for (const std::string& name : QtNameFilters(filter))
        filters << QString::fromLocal8Bit(name);
    return filters;
}

// A pattern that matches whatever the letter case, as patterns do on the desktop the filters were
// made for ("*.BMP" takes "x.bmp"), in the glob form every file dialog takes: "*.[Bb][Mm][Pp]".
// Qt's case-insensitive option would reach only its own dialog, not the desktop's.
std::string AnyLetterCase(const std::string& pattern)
{
    std::string out;
    for (char c : pattern) {
        const unsigned char letter = static_cast<unsigned char>(c);
        if (std::isalpha(letter) && letter < 0x80)
            out += {'[', char(std::toupper(letter)), char(std::tolower(letter)), ']'};
        else
            out += c;
    }
    return out;
}

void Confirm(TFileDialog& dialog, const std::vector<std::string>& files)
{
    dialog.Files = files;
    dialog.FileName = files.front();
    dialog.InitialDir = ToLocal(QFileInfo(FromLocal(dialog.FileName)).absolutePath());
    if (dialog.FolderChosen)
        dialog.FolderChosen(dialog.InitialDir);
}

// The folder a dialog opens in: the preset file name's, else the initial folder, else Qt's choice.
QString StartFolder(const TFileDialog& dialog)
{
    if (dialog.FileName.find('/') != std::string::npos)
        return QFileInfo(FromLocal(dialog.FileName)).absolutePath();
    return FromLocal(dialog.InitialDir);
}

}  // namespace

std::vector<std::string> QtNameFilters(const std::string& filter)
{
    std::vector<std::string> parts = Split(filter, '|');
    std::vector<std::string> filters;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string description = Trimmed(parts[i]);
        std::string shown, matched;
        for (const std::string& pattern : Split(parts[i + 1], ';')) {
            shown += (shown.empty() ? "" : " ") + pattern;
            matched += (matched.empty() ? "" : " ") + (pattern == "*.*" ? std::string("*") : AnyLetterCase(pattern));
        }
        if (description.find('(') == std::string::npos)
            description += " (" + shown + ")";
        filters.push_back(description + " (" + matched + ")");
    }
    return filters;
}

bool ExecuteFileDialog(QWidget* owner, TFileDialog& dialog)
{
    if (Hook()) {
        std::optional<std::vector<std::string>> answer = Hook()(dialog);
        if (!answer || answer->empty())
            return false;
        Confirm(dialog, *answer);
        return true;
    }
    QFileDialog box(owner, FromLocal(dialog.Title));
    // The desktop's own dialog (the portal's or GTK's, where the platform has one), except on the
    // offscreen platform, where only Qt's own can be driven.
    if (QGuiApplication::platformName() == "offscreen")
        box.setOption(QFileDialog::DontUseNativeDialog);
    box.setOption(QFileDialog::DontConfirmOverwrite);  // the callers ask their own question
    box.setOption(QFileDialog::HideNameFilterDetails);  // the descriptions show the patterns as written
    box.setAcceptMode(dialog.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (dialog.Save)
        box.setFileMode(QFileDialog::AnyFile);
    else if (dialog.Options & ofAllowMultiSelect)
        box.setFileMode(QFileDialog::ExistingFiles);
    else
        box.setFileMode(dialog.Options & ofFileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QStringList filters = NameFiltersOf(dialog.Filter);
    box.setNameFilters(filters);
    if (!filters.isEmpty())
        box.selectNameFilter(filters.value(std::max(dialog.FilterIndex, 1) - 1, filters.front()));
    QString suffix = FromLocal(dialog.DefaultExt);
    if (suffix.startsWith('.'))
        suffix.remove(0, 1);
    box.setDefaultSuffix(suffix);
    if (QString folder = StartFolder(dialog); !folder.isEmpty())
        box.setDirectory(folder);
    if (!dialog.FileName.empty())
        box.selectFile(QFileInfo(FromLocal(dialog.FileName)).fileName());
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return false;
    std::vector<std::string> files;
    for (const QString& file : box.selectedFiles())
        files.push_back(ToLocal(file));
    Confirm(dialog, files);
    return true;
}

void SetFileDialogHook(FileDialogHook hook)
{
    Hook() = std::move(hook);
}
