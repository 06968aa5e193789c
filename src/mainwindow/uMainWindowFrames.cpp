// The frame list: Add pictures, Remove, Move up and Move down, the list's keys and files dropped
// from a file manager. Every change goes to the working copy through the project session and to
// the list together, so line i always stands for frame record i.
#include "mainwindow/uMainWindow.h"

#include "mainwindow/PlacementChoice.h"
#include "mainwindow/uSdilenePrvky.h"
#include "platform/qt/LocalFileName.h"
#include "platform/qt/MessageBox.h"
#include "project/PictureOrder.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QListWidget>

#include <algorithm>

namespace {

QString Line(const std::string& path)
{
    return FromLocal(FileNamePart(path));
}

}  // namespace

std::vector<std::int32_t> TMainWindow::SelectedLines() const
{
    // From the selection's ranges: asking each line whether it is selected looks through all of
    // them, for every line.
    std::vector<std::int32_t> lines;
    for (const QModelIndex& index : Snimky->selectionModel()->selectedIndexes())
        lines.push_back(index.row());
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

void TMainWindow::SelectOnly(int line)
{
    Snimky->setCurrentRow(line, QItemSelectionModel::ClearAndSelect);
}

void TMainWindow::menu_Snimek_PridatClick()
{
    SdilenePrvky->PrepareOpenDialog(TSdilenePrvky::PictureFiles);
    if (SdilenePrvky->Execute(this))
        AddPictures(SdilenePrvky->OpenDialog.Files);
}

void TMainWindow::AddPictures(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return;
    SortMode mode = AskSortMode(paths, [this](const std::string& text, const std::string& caption) {
        return MessageBoxA(this, text, caption, MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES;
    });
    std::vector<std::string> sorted = SortPictures(paths, mode);
    const int before = Snimky->count();
    ProjectResult added = Session.AddPictures(sorted, LastPlacementChoice());
    // Whatever reached the working copy gets its line, also when a later write failed.
    QStringList lines;
    for (int i = before; i < Session.FrameCount() && std::size_t(i - before) < sorted.size(); ++i)
        lines << Line(sorted[std::size_t(i - before)]);
    Snimky->setUpdatesEnabled(false);
    Snimky->addItems(lines);
    Snimky->setUpdatesEnabled(true);
    Report(added);
    if (!lines.isEmpty())
        SelectOnly(Snimky->count() - 1);
    SnimkyClick();
}

void TMainWindow::menu_Snimek_OdebratClick()
{
    if (MessageBoxA(this, "Do you really want to remove selected items from project?", "Confirm", MB_YESNOCANCEL) != IDYES)
        return;
    std::vector<std::int32_t> selected = SelectedLines();
    if (Session.RemoveFrames(selected)) {
        // The lines that stay are put back in one go, and the panel is refreshed once, below. Taken
        // away one by one, every line would change the selection (and a refresh for each would
        // read all the selected records again), and the list would move every line after it.
        QStringList kept;
        for (int i = 0, next = 0; i < Snimky->count(); ++i) {
            if (next < int(selected.size()) && selected[std::size_t(next)] == i)
                ++next;
            else
                kept << Snimky->item(i)->text();
        }
        const QSignalBlocker quiet(Snimky);
        Snimky->clear();
        Snimky->addItems(kept);
        // The keys go on from where the first removed line was, with nothing selected.
        if (!selected.empty() && !kept.isEmpty())
            Snimky->setCurrentRow(std::min(int(selected.front()), int(kept.size()) - 1), QItemSelectionModel::NoUpdate);
    } else {
        MessageBoxA(this, "There is some error, when removing items.\r\nOperation was storned.", "Framotix", MB_OK);
    }
    SnimkyClick();
}

void TMainWindow::MoveSelectedLine(MoveDirection direction)
{
    std::vector<std::int32_t> selected = SelectedLines();
    if (selected.size() != 1 || !Session.CanMoveFrame(selected[0], direction))
        return;
    int line = selected[0];
    if (!Report(Session.MoveFrame(line, direction)))
        return;
    int target = direction == MoveDirection::Up ? line - 1 : line + 1;
    // The panel already shows this record: the line moves without a selection change.
    const QSignalBlocker quiet(Snimky);
    Snimky->insertItem(target, Snimky->takeItem(line));
    SelectOnly(target);
}

void TMainWindow::tl_PosunNahoruClick()
{
    MoveSelectedLine(MoveDirection::Up);
}

void TMainWindow::tl_PosunDoluClick()
{
    MoveSelectedLine(MoveDirection::Down);
}

bool TMainWindow::SnimkyKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_Up && (modifiers & Qt::AltModifier))
        tl_PosunNahoru->trigger();
    else if (key == Qt::Key_Down && (modifiers & Qt::AltModifier))
        tl_PosunDolu->trigger();
    else if (key == Qt::Key_Insert) {
        if (tl_Polozka_Add->isEnabled())
            menu_Snimek_PridatClick();
    } else if (key == Qt::Key_Delete) {
        if (tl_Polozka_Remove->isEnabled())
            menu_Snimek_OdebratClick();
    } else
        return false;
    return true;
}

void TMainWindow::UpdateItemCommands()
{
    UpdateCommands();
}

void TMainWindow::HandleDropFiles(const std::vector<std::string>& paths)
{
    if (paths.size() == 1 && IsProjectFileName(paths[0])) {
        if (ConfirmProjectFile(paths[0]) && OfferToSave() && OpenWorkingCopy(paths[0]))
            SetEditing(false);
        return;
    }
    if (!Session.IsOpen()) {
        MessageBoxA(this, "You haven't opened project!\r\nYou can't use DRAG&DROP for pictures in this stage.", "Error",
                    MB_OK | MB_ICONERROR);
        return;
    }
    AddPictures(paths);
}
