#include "platform/qt/FileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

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

QString FromLocal(const std::string& text) { return QFile::decodeName(QByteArray::fromStdString(text)); }
std::string ToLocal(const QString& text) { return QFile::encodeName(text).toStdString(); }

QStringList NameFiltersOf(const std::string& filter)
{
    QStringList filters;
    for (const std::string& name : QtNameFilters(filter))
        filters << QString::fromLocal8Bit(name);
    return filters;
}

void Confirm(TFileDialog& dialog, const std::vector<std::string>& files)
{
    dialog.Files = files;
    dialog.FileName = files.front();
}

}  // namespace

std::vector<std::string> QtNameFilters(const std::string& filter)
{
    std::vector<std::string> parts = Split(filter, '|');
    std::vector<std::string> filters;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string description = Trimmed(parts[i]);
        std::string patterns;
        for (const std::string& pattern : Split(parts[i + 1], ';'))
            patterns += (patterns.empty() ? "" : " ") + (pattern == "*.*" ? std::string("*") : pattern);
        std::string windowsForm = "(" + parts[i + 1] + ")";
        if (description.size() >= windowsForm.size() &&
            description.compare(description.size() - windowsForm.size(), windowsForm.size(), windowsForm) == 0)
            description.erase(description.size() - windowsForm.size());
        filters.push_back(Trimmed(description) + " (" + patterns + ")");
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
    box.setOption(QFileDialog::DontUseNativeDialog);
    box.setOption(QFileDialog::DontConfirmOverwrite);  // the callers ask their own question
    box.setAcceptMode(dialog.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (dialog.Save)
        box.setFileMode(QFileDialog::AnyFile);
    else if (dialog.Options & ofAllowMultiSelect)
        box.setFileMode(QFileDialog::ExistingFiles);
    else
        box.setFileMode(dialog.Options & ofFileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Patterns match whatever the letter case, as they do on the desktop the filters were made for.
    box.setFilter(box.filter() & ~QDir::CaseSensitive);
    QStringList filters = NameFiltersOf(dialog.Filter);
    box.setNameFilters(filters);
    if (!filters.isEmpty())
        box.selectNameFilter(filters.value(std::max(dialog.FilterIndex, 1) - 1, filters.front()));
    QString suffix = FromLocal(dialog.DefaultExt);
    if (suffix.startsWith('.'))
        suffix.remove(0, 1);
    box.setDefaultSuffix(suffix);
    if (!dialog.FileName.empty()) {
        QFileInfo last(FromLocal(dialog.FileName));
        box.setDirectory(last.absolutePath());
        box.selectFile(last.fileName());
    }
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
