// The frame list: Add pictures and its order, Remove, Move up and down, the list's keys, the
// enabling that follows the selection, and files dropped from a file manager.
#include "test_MainWindowSupport.h"

#include <QAction>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

namespace {

// Drives the frame list through its commands, its keys and dropped files, with message boxes and
// file dialogs answered by a script. Most tests open a project through WithProject, change the
// list and then compare two things that must stay in step: the lines on show and the records in
// the working copy on disk. The project file itself changes only on saving, so tests that care
// about it read it separately. Answers must be queued before the command that asks for them, since
// the command runs to its end before the test goes on.
class Frames : public MainWindowTest {
protected:
    // A window with a new project holding the pictures (added without questions).
    TMainWindow& WithProject(const std::vector<std::string>& names)
    {
        std::vector<std::string> pictures;
        for (const std::string& name : names)
            pictures.push_back(Picture(name));
        // Kept in the member so that a test can later compare the window's file name with it or
        // read the saved file.
        project = Project("film.AVIprj", pictures);
        return Start({project});
    }
    // Reads the working copy, not the project file, so it shows changes that have not been saved.
    std::vector<std::string> WorkingRecords() const { return RecordNames(window->WorkingCopyFileName()); }

    std::string project;
};

const char* const startQuestion = "Detected number at the begin of filename\r\nShall added files be sorted by this number?";
const char* const endQuestion = "Detected number at the end of filename\r\nShall added files be sorted by this number?";

}  // namespace

TEST_F(Frames, AddPicturesAsksAboutTheFirstNameAndAppendsInTheChosenOrder)
{
    struct Case {
        std::vector<std::string> added;
        std::vector<std::string> questions;  // in the order asked
        std::vector<int> answers;
        std::vector<std::string> order;
    };
    // Yes to the end number gives 9, 10, 11; No and Cancel both add in plain name order, where
    // "shot10" comes before "shot9". If both questions get Yes, the end number decides: 2b1 comes
    // before 1a2. Only the first name as given counts for asking: x.bmp has no number, so nothing
    // is asked although 3.bmp and 12.bmp follow. Capitals sort before small letters, and a single
    // picture is never asked about.
    const Case cases[] = {
        {{"shot10.bmp", "shot9.bmp", "shot11.bmp"}, {endQuestion}, {IDYES}, {"shot9.bmp", "shot10.bmp", "shot11.bmp"}},
        {{"shot10.bmp", "shot9.bmp", "shot11.bmp"}, {endQuestion}, {IDNO}, {"shot10.bmp", "shot11.bmp", "shot9.bmp"}},
        {{"shot10.bmp", "shot9.bmp", "shot11.bmp"}, {endQuestion}, {IDCANCEL}, {"shot10.bmp", "shot11.bmp", "shot9.bmp"}},
        {{"1a2.bmp", "2b1.bmp"}, {startQuestion, endQuestion}, {IDYES, IDYES}, {"2b1.bmp", "1a2.bmp"}},
        {{"1a2.bmp", "2b1.bmp"}, {startQuestion, endQuestion}, {IDYES, IDNO}, {"1a2.bmp", "2b1.bmp"}},
        {{"a1.bmp", "b.bmp", "c.bmp"}, {endQuestion}, {IDYES}, {"a1.bmp", "c.bmp", "b.bmp"}},
        // The number before the last full stop, not the first.
        {{"img.10.bmp", "img.2.bmp"}, {endQuestion}, {IDYES}, {"img.2.bmp", "img.10.bmp"}},
        {{"x.bmp", "3.bmp", "12.bmp"}, {}, {}, {"12.bmp", "3.bmp", "x.bmp"}},
        {{"b.bmp", "B.pcx"}, {}, {}, {"B.pcx", "b.bmp"}},
        {{"only7.bmp"}, {}, {}, {"only7.bmp"}},
    };
    for (const Case& c : cases) {
        // A new window and project for each case, so that the expected list always starts with
        // first.bmp alone.
        TMainWindow& w = WithProject({"first.bmp"});
        std::vector<std::string> paths;
        for (const std::string& name : c.added)
            paths.push_back(Picture(name));
        // Queued before AddPictures, which shows its questions while it runs.
        for (int answer : c.answers)
            script.Answer(answer);
        w.AddPictures(paths);

        std::vector<std::string> asked;
        for (const MessageBoxCall& box : script.boxes) {
            asked.push_back(box.text);
            EXPECT_EQ(box.caption, "Question");
            EXPECT_EQ(box.flags, MB_YESNOCANCEL | MB_ICONQUESTION);
        }
        EXPECT_EQ(asked, c.questions) << c.added[0];
        std::vector<std::string> expected{"first.bmp"};
        expected.insert(expected.end(), c.order.begin(), c.order.end());
        EXPECT_EQ(Lines(), expected) << c.added[0];
        EXPECT_EQ(WorkingRecords(), expected) << c.added[0];
        EXPECT_TRUE(w.ProjectChanged());
        // After adding, only the last line is selected, whichever picture the sorting put there.
        ASSERT_EQ(w.Snimky->selectedItems().size(), 1);
        EXPECT_EQ(w.Snimky->row(w.Snimky->selectedItems()[0]), w.Snimky->count() - 1);
        // The script lives as long as the test, so the boxes of this case would otherwise be
        // counted in the next one.
        script.boxes.clear();
    }
}

TEST_F(Frames, AnAddedRecordHoldsTheFullPathWithStretchSet)
{
    TMainWindow& w = WithProject({});
    // A backslash and a colon are ordinary characters in a file name here. Only the slash
    // separates folders, so the line shows everything after "sub/".
    std::string picture = Picture("sub/with space\\and:colon.bmp");
    script.Choose({picture});
    w.menu_Snimek_PridatClick();
    ASSERT_EQ(script.dialogs.size(), 1u);
    EXPECT_EQ(script.dialogs[0].Title, "Select pictures...");
    // The fifth pair of the picture filter, "Graphics files".
    EXPECT_EQ(script.dialogs[0].FilterIndex, 5);
    EXPECT_EQ(script.dialogs[0].Options, ofAllowMultiSelect | ofFileMustExist);
    FrameRecord record;
    // The project started empty, so the added picture is record 0.
    ASSERT_TRUE(ReadFrameRecord(w.WorkingCopyFileName(), 0, record));
    EXPECT_EQ(TextField(record.PictureFileName), picture);
    EXPECT_EQ(record.Stretch, 1);
    EXPECT_EQ(Lines(), std::vector<std::string>{"with space\\and:colon.bmp"});
}

TEST_F(Frames, ANameTooLongForARecordIsRefusedWithAMessageAndNothingIsAdded)
{
    TMainWindow& w = WithProject({"a.bmp"});
    // 1 + 260 + 4 = 265 characters, too long for the name field of a record.
    std::string tooLong = "/" + std::string(260, 'n') + ".bmp";
    script.Answer(IDOK);
    // The good name comes first on purpose: one name that does not fit refuses the whole batch, so
    // b.bmp must not be added either.
    w.AddPictures({Picture("b.bmp"), tooLong});
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].caption, "Error");
    EXPECT_NE(script.boxes[0].text.find("260"), std::string::npos) << script.boxes[0].text;
    EXPECT_EQ(Lines(), std::vector<std::string>{"a.bmp"});
    EXPECT_EQ(WorkingRecords(), std::vector<std::string>{"a.bmp"});
}

TEST_F(Frames, RemoveTakesTheSelectedLinesAndRecordsAfterConfirmation)
{
    struct Case {
        std::vector<int> selected;
        int answer;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {{1, 3}, IDYES, {"a.bmp", "c.bmp"}},
        {{0, 1, 2, 3}, IDYES, {}},
        {{1}, IDNO, {"a.bmp", "b.bmp", "c.bmp", "d.bmp"}},
        {{1}, IDCANCEL, {"a.bmp", "b.bmp", "c.bmp", "d.bmp"}},
    };
    for (const Case& c : cases) {
        TMainWindow& w = WithProject({"a.bmp", "b.bmp", "c.bmp", "d.bmp"});
        Select(c.selected);
        script.Answer(c.answer);
        w.tl_Polozka_Remove->trigger();
        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_EQ(script.boxes[0].text, "Do you really want to remove selected items from project?");
        EXPECT_EQ(script.boxes[0].caption, "Confirm");
        EXPECT_EQ(script.boxes[0].flags, MB_YESNOCANCEL);
        EXPECT_EQ(Lines(), c.left);
        EXPECT_EQ(WorkingRecords(), c.left);
        // Only a confirmed removal marks the project as changed.
        EXPECT_EQ(w.ProjectChanged(), c.answer == IDYES);
        // One temporary file is the working copy of the open project; removing uses a second one,
        // which must not stay behind.
        EXPECT_EQ(TemporaryFiles().size(), 1u) << "the second temporary file is gone";
        if (c.left.empty()) {
            // With every record gone the working copy is still 360 bytes long, not empty.
            EXPECT_EQ(std::filesystem::file_size(w.WorkingCopyFileName()), 360u);
        }
        script.boxes.clear();
    }
}

// Every line taken away changes the selection; a panel refresh for each of them read all the
// selected records again, and ten thousand lines froze the window for minutes.
TEST_F(Frames, RemovingManyLinesRefreshesThePanelOnceAtTheEnd)
{
    // The lines to go all show one picture, so that the panel shows its name until it is refreshed.
    std::vector<std::string> names, left;
    std::vector<int> lines;
    // Every third line from 1 on, so 1, 4, 7 up to 298, shows same.bmp: 100 lines go and 200 stay.
    for (int i = 0; i < 300; ++i) {
        names.push_back(i % 3 == 1 ? "same.bmp" : "p" + std::to_string(i) + ".bmp");
        if (i % 3 == 1)
            lines.push_back(i);
        else
            left.push_back(names.back());
    }
    TMainWindow& w = WithProject(names);
    Select(lines);
    // The selected records agree on the picture, so the panel shows its name instead of staying
    // empty.
    ASSERT_EQ(w.ed_PictFileName->text().toStdString(), Path("pictures/same.bmp"));
    // Created after Select, so that it counts only the changes made by the removal.
    QSignalSpy selectionChanges(w.Snimky, &QListWidget::itemSelectionChanged);
    script.Answer(IDYES);
    w.menu_Snimek_OdebratClick();

    EXPECT_LE(selectionChanges.count(), 1);
    EXPECT_EQ(Lines(), left);
    EXPECT_EQ(WorkingRecords(), left);
    EXPECT_TRUE(w.Snimky->selectedItems().isEmpty());
    // The panel shows the empty selection that is left.
    EXPECT_EQ(w.ed_PictFileName->text().toStdString(), "");
    EXPECT_FALSE(w.tl_Polozka_Remove->isEnabled());
    EXPECT_FALSE(w.tl_PosunNahoru->isEnabled());
    // This row is current without being selected, which is why the commands above are off.
    EXPECT_EQ(w.Snimky->currentRow(), 1);  // where the first removed line was
    // Selecting a line must fill the panel again, which shows that the refresh was only held back
    // during the removal and not switched off for good.
    Select({0});
    EXPECT_EQ(w.ed_PictFileName->text().toStdString(), Path("pictures/p0.bmp"));
}

TEST_F(Frames, AFailedRemoveSaysSoAndLeavesTheListAsItWas)
{
    TMainWindow& w = WithProject({"a.bmp", "b.bmp"});
    Select({0});
    // Changed only after the project is open: the working copy already exists, and it is the
    // second temporary file, needed for removing, that cannot be made.
    home.Set("TMPDIR", Path("no-such-folder"));
    // The first answer confirms the removal, the second closes the error message.
    script.Answer(IDYES).Answer(IDOK);
    w.menu_Snimek_OdebratClick();
    ASSERT_EQ(script.boxes.size(), 2u);
    EXPECT_EQ(script.boxes[1].text, "There is some error, when removing items.\r\nOperation was storned.");
    EXPECT_EQ(script.boxes[1].flags, MB_OK);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a.bmp", "b.bmp"}));
    EXPECT_EQ(WorkingRecords(), (std::vector<std::string>{"a.bmp", "b.bmp"}));
    EXPECT_TRUE(w.ProjectChanged());
}

TEST_F(Frames, MoveUpAndDownSwapTheRecordAndKeepItSelected)
{
    struct Case {
        int line;
        // A pointer to member, so that the table can name an action before the window of the case
        // exists.
        QAction* TMainWindow::*button;
        std::vector<std::string> order;
        int selectedAfter;
        bool changed;
    };
    // The last two cases push a line against the end of the list. The order stays, the line
    // remains selected and the project does not count as changed.
    const Case cases[] = {
        {1, &TMainWindow::tl_PosunNahoru, {"b.bmp", "a.bmp", "c.bmp"}, 0, true},
        {1, &TMainWindow::tl_PosunDolu, {"a.bmp", "c.bmp", "b.bmp"}, 2, true},
        {0, &TMainWindow::tl_PosunNahoru, {"a.bmp", "b.bmp", "c.bmp"}, 0, false},
        {2, &TMainWindow::tl_PosunDolu, {"a.bmp", "b.bmp", "c.bmp"}, 2, false},
    };
    for (const Case& c : cases) {
        TMainWindow& w = WithProject({"a.bmp", "b.bmp", "c.bmp"});
        Select({c.line});
        (w.*c.button)->trigger();
        EXPECT_EQ(Lines(), c.order) << c.line;
        EXPECT_EQ(WorkingRecords(), c.order) << c.line;
        ASSERT_EQ(w.Snimky->selectedItems().size(), 1);
        EXPECT_EQ(w.Snimky->row(w.Snimky->selectedItems()[0]), c.selectedAfter);
        EXPECT_EQ(w.ProjectChanged(), c.changed);
    }
}

TEST_F(Frames, MoveDoesNothingUnlessExactlyOneLineIsSelected)
{
    TMainWindow& w = WithProject({"a.bmp", "b.bmp", "c.bmp"});
    Select({1, 2});
    // The handlers are called directly, because with two lines selected the actions are disabled
    // and triggering them would never reach the check inside.
    w.tl_PosunNahoruClick();
    w.tl_PosunDoluClick();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
    EXPECT_FALSE(w.ProjectChanged());
}

TEST_F(Frames, TheMoveAndRemoveCommandsFollowTheSelection)
{
    struct Case {
        std::vector<int> selected;
        bool move;
        bool remove;
    };
    TMainWindow& w = WithProject({"a.bmp", "b.bmp", "c.bmp"});
    for (const Case& c : {Case{{}, false, false}, Case{{0}, true, true}, Case{{2}, true, true}, Case{{0, 2}, false, true}}) {
        Select(c.selected);
        EXPECT_EQ(w.tl_PosunNahoru->isEnabled(), c.move) << c.selected.size();
        EXPECT_EQ(w.tl_PosunDolu->isEnabled(), c.move) << c.selected.size();
        EXPECT_EQ(w.tl_Polozka_Remove->isEnabled(), c.remove) << c.selected.size();
        EXPECT_EQ(w.menu_Snimek_Odebrat->isEnabled(), c.remove) << c.selected.size();
    }
}

TEST_F(Frames, TheListKeysRunTheirCommands)
{
    TMainWindow& w = WithProject({"a.bmp", "b.bmp", "c.bmp"});
    w.activateWindow();
    w.Snimky->setFocus();
    Select({1});
    // The moved line stays selected, so the next key acts on the same picture and brings it back
    // to its place. Shift held along with Alt makes no difference.
    QTest::keyClick(w.Snimky, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"b.bmp", "a.bmp", "c.bmp"}));
    QTest::keyClick(w.Snimky, Qt::Key_Down, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
    // Moving back restores the order but not the unchanged state.
    EXPECT_TRUE(w.ProjectChanged());

    // Up and Down without Alt only move the selection.
    w.Snimky->setCurrentRow(1);
    QTest::keyClick(w.Snimky, Qt::Key_Down);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
    EXPECT_EQ(w.Snimky->currentRow(), 2);

    script.Answer(IDYES);
    // Acts on c.bmp, which the Down key above has just selected. Ctrl held along with Delete makes
    // no difference.
    QTest::keyClick(w.Snimky, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a.bmp", "b.bmp"}));

    script.Choose({Picture("d.bmp")});
    // Insert opens the dialog for adding pictures. A single picture raises no question about
    // sorting, so no answer is queued.
    QTest::keyClick(w.Snimky, Qt::Key_Insert);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a.bmp", "b.bmp", "d.bmp"}));

    // Delete with nothing selected asks nothing.
    w.Snimky->clearSelection();
    QTest::keyClick(w.Snimky, Qt::Key_Delete);
    // The one box is the confirmation for c.bmp.
    EXPECT_EQ(script.boxes.size(), 1u);
}

TEST_F(Frames, InsertWithNoProjectOpenDoesNothing)
{
    TMainWindow& w = Start();
    w.Snimky->setFocus();
    QTest::keyClick(w.Snimky, Qt::Key_Insert);
    // The script records every dialog that comes up, so an empty list means that Insert did not
    // even ask for pictures.
    EXPECT_TRUE(script.dialogs.empty());
}

TEST_F(Frames, DroppedFilesOpenAProjectOrAddPictures)
{
    struct Case {
        std::vector<std::string> dropped;
        std::vector<std::string> lines;
        bool opensDropped;
    };
    std::string other = Project("other.AVIprj", {Picture("x.bmp")});
    std::string second = Project("second.AVIprj");
    // Only a single dropped file ending in exactly .AVIprj is opened as a project. With other
    // letter case in the extension, or with two projects at once, the files are added to the open
    // project like pictures.
    const Case cases[] = {
        {{other}, {"x.bmp"}, true},
        {{Picture("pic.avIPRJ")}, {"a.bmp", "pic.avIPRJ"}, false},
        {{other, second}, {"a.bmp", "other.AVIprj", "second.AVIprj"}, false},
        {{Picture("b.bmp"), Picture("c.bmp")}, {"a.bmp", "b.bmp", "c.bmp"}, false},
    };
    for (const Case& c : cases) {
        TMainWindow& w = WithProject({"a.bmp"});
        w.HandleDropFiles(c.dropped);
        EXPECT_EQ(Lines(), c.lines) << c.dropped[0];
        EXPECT_EQ(w.ProjectFileName(), c.opensDropped ? other : project);
        EXPECT_EQ(w.ProjectChanged(), !c.opensDropped);
        // When the dropped project is opened, the working copy of the one before it must go, so a
        // single temporary file is left in every case.
        EXPECT_EQ(TemporaryFiles().size(), 1u);
    }
}

TEST_F(Frames, ADroppedProjectAsksToSaveTheChangedOne)
{
    TMainWindow& w = WithProject({"a.bmp"});
    // Makes the project differ from its file, so that opening another one has to ask first.
    w.AddPictures({Picture("b.bmp")});
    std::string other = Project("other.AVIprj");
    script.Answer(IDNO);
    w.HandleDropFiles({other});
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].text, "Save changes to project?");
    EXPECT_EQ(w.ProjectFileName(), other);
    // After No, the file on disk still holds only the picture it was created with; b.bmp existed
    // in the working copy alone.
    EXPECT_EQ(RecordNames(project), std::vector<std::string>{"a.bmp"});
}

TEST_F(Frames, PicturesDroppedWithNoProjectOpenAreRefused)
{
    TMainWindow& w = Start();
    script.Answer(IDOK);
    w.HandleDropFiles({Picture("a.bmp")});
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].text, "You haven't opened project!\r\nYou can't use DRAG&DROP for pictures in this stage.");
    EXPECT_EQ(script.boxes[0].caption, "Error");
    EXPECT_EQ(script.boxes[0].flags, MB_OK | MB_ICONERROR);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(Frames, FileUrlsDroppedOnTheWindowReachTheDropHandler)
{
    TMainWindow& w = WithProject({});
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(Picture("b.bmp"))),
                  QUrl::fromLocalFile(QString::fromStdString(Picture("c.bmp")))});
    // The events go to the window, so the middle of the list is converted to the window's
    // coordinates.
    QPoint inside = w.Snimky->mapTo(&w, w.Snimky->rect().center());
    // Qt delivers a drop only where the drag was accepted on entering. As the events are sent by
    // hand here, both have to be checked.
    QDragEnterEvent enter(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(inside), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // Lets anything that the drop has queued run before the lines are read.
    QApplication::processEvents();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"b.bmp", "c.bmp"}));
}

TEST_F(Frames, AUsersRoadFromNewToReopeningTheLastProject)
{
    TMainWindow& w = Start();
    std::string file = Path("holiday.AVIprj");
    script.Choose({file});
    w.tl_Projekt_Novy->trigger();

    // The first name ends in a number, so one question comes up, and Yes puts shot2 before shot9
    // and shot10.
    script.Choose({Picture("shot10.bmp"), Picture("shot9.bmp"), Picture("shot11.bmp"), Picture("shot2.bmp")}).Answer(IDYES);
    w.tl_Polozka_Add->trigger();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"shot2.bmp", "shot9.bmp", "shot10.bmp", "shot11.bmp"}));

    Select({3});
    w.tl_PosunNahoru->trigger();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"shot2.bmp", "shot9.bmp", "shot11.bmp", "shot10.bmp"}));

    Select({0});
    script.Answer(IDYES);
    w.tl_Polozka_Remove->trigger();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"shot9.bmp", "shot11.bmp", "shot10.bmp"}));

    w.tl_Project_Save->trigger();
    EXPECT_FALSE(w.ProjectChanged());
    // Read from the project file, since the working copy had this order before saving too.
    EXPECT_EQ(RecordNames(file), (std::vector<std::string>{"shot9.bmp", "shot11.bmp", "shot10.bmp"}));

    // The project has just been saved, so closing asks nothing, and its working copy is deleted.
    ASSERT_TRUE(CloseAndDestroy());
    EXPECT_TRUE(TemporaryFiles().empty());

    // Started without a file, the window opens the project that was open last.
    TMainWindow& again = Start();
    EXPECT_EQ(again.ProjectFileName(), file);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"shot9.bmp", "shot11.bmp", "shot10.bmp"}));
    // The two boxes are the sorting question and the confirmation for removing; saving, closing
    // and reopening added none.
    EXPECT_TRUE(script.boxes.size() == 2u);
}

TEST_F(Frames, TheOpenDialogStartsInTheFolderLeftByAddPicturesWithoutItsName)
{
    TMainWindow& w = WithProject({});
    std::string picture = Picture("a.bmp");
    script.Choose({picture}).CancelDialog();
    w.menu_Snimek_PridatClick();
    w.menu_OtevritClick();
    ASSERT_EQ(script.dialogs.size(), 2u);
    EXPECT_EQ(script.dialogs[1].Title, "Select project...");
    EXPECT_EQ(script.dialogs[1].FileName, "");
    // The project was given at the start and not chosen in a dialog, so no project folder is
    // remembered, and the folder of the last picture is used.
    EXPECT_EQ(script.dialogs[1].InitialDir, Path("pictures"));
}
