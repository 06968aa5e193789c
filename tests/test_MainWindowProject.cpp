// The project commands of the main window: New, Open, Save, Save as, Close, Exit, the last project
// and the project on the command line, with every question answered by a script.
#include "test_MainWindowSupport.h"

#include "EndedProcess.h"
#include "platform/qt/TerminationSignals.h"
#include "project/WorkingCopyOwner.h"
#include "registry/uRegisterKonst.h"

#include <QLabel>
#include <QMenu>
#include <QTest>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads the label that names the open project, so one string comparison tells both states apart:
// "Project: " and the file name, or "No project opened."
std::string StatusText(const TMainWindow& window)
{
    return window.StatusBarPanel1->text().toStdString();
}

// EXPECT is used here because a fatal ASSERT needs a function that returns void. If the read fails
// the test is marked failed but goes on with whatever the header holds, so later mismatches may
// only be the echo of that first failure.
ProjectHeader HeaderOf(const std::string& file)
{
    ProjectHeader header;
    EXPECT_TRUE(ReadProjectHeader(file, header));
    return header;
}

// Adds nothing to its base and serves to group the tests. The pattern they share: answers and file
// choices go into the script before the command that asks, because boxes and dialogs are answered
// while the command runs. What was shown stays in script.boxes and script.dialogs until it is
// cleared, so a test that loops has to empty them between passes.
class ProjectCommands : public MainWindowTest {};

}  // namespace

TEST_F(ProjectCommands, NewWritesTheDefaultHeaderAndOpensTheProject)
{
    TMainWindow& w = Start();
    std::string file = Path("film.AVIprj");
    script.Choose({file});
    w.menu_NovyClick();

    ASSERT_EQ(script.dialogs.size(), 1u);
    EXPECT_EQ(script.dialogs[0].Title, "Creating new project...Please,select name of new project");
    // New has to accept a name that no file has yet, so the dialog must not insist on an existing
    // file; Open, further down, expects the opposite.
    EXPECT_EQ(script.dialogs[0].Options & ofFileMustExist, 0u);
    // 360 bytes is the size of a project without pictures, the same number that the Save as tests
    // expect of a project made with an empty list.
    EXPECT_EQ(std::filesystem::file_size(file), 360u);
    ProjectHeader header = HeaderOf(file);
    EXPECT_EQ(int(header.ColorDepth), 3);
    EXPECT_EQ(int(header.FramesPerSecond), 8);
    EXPECT_EQ(int(header.PlayAfterGeneration), 1);
    EXPECT_EQ(w.ProjectFileName(), file);
    EXPECT_EQ(StatusText(w), "Project: " + file);
    EXPECT_FALSE(w.Panel1->isHidden());
    EXPECT_FALSE(w.ProjectChanged());
    // Comparing the whole list, not just looking for the name, also shows that making the project
    // left no second temporary file behind.
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{w.WorkingCopyFileName()});
}

TEST_F(ProjectCommands, NewOverAnExistingProjectReplacesItOnlyWhenAnsweredYes)
{
    struct Case {
        int answer;
        bool replaced;
    };
    for (Case c : {Case{IDYES, true}, Case{IDNO, false}, Case{IDCANCEL, false}}) {
        // Both files are written afresh in each pass because the Yes pass empties old.AVIprj. The
        // other project is opened first so that a refusal has something to fall back to: its name,
        // its list and its unchanged state can be checked.
        std::string old = Project("old.AVIprj", {Picture("a.bmp"), Picture("b.bmp")});
        std::string other = Project("other.AVIprj", {Picture("c.bmp")});
        TMainWindow& w = Start({other});
        script.Choose({old}).Answer(c.answer);
        w.menu_NovyClick();

        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_EQ(script.boxes[0].text, "Project file exists!\r\nOverwrite it?");
        EXPECT_EQ(script.boxes[0].caption, "Error");
        EXPECT_EQ(script.boxes[0].flags, MB_YESNOCANCEL | MB_ICONERROR);
        if (c.replaced) {
            // The two old records are gone: the file is back to the size of an empty project, not
            // merely renamed in the window.
            EXPECT_EQ(std::filesystem::file_size(old), 360u);
            EXPECT_EQ(w.ProjectFileName(), old);
            EXPECT_TRUE(Lines().empty());
        } else {
            // No and Cancel have the same effect here: the existing file keeps its records and the
            // open project stays. The extra parentheses are needed because the preprocessor splits
            // macro arguments at commas inside braces; a list of one name does without them.
            EXPECT_EQ(RecordNames(old), (std::vector<std::string>{"a.bmp", "b.bmp"}));
            EXPECT_EQ(w.ProjectFileName(), other);
            EXPECT_EQ(Lines(), std::vector<std::string>{"c.bmp"});
            EXPECT_FALSE(w.ProjectChanged());
        }
        // One file in every pass means that neither the replaced project of this pass nor the
        // window of the pass before has left its working copy.
        EXPECT_EQ(TemporaryFiles().size(), 1u);
        // Without this the second pass would count two boxes and stop at the assertion on the
        // size.
        script.boxes.clear();
        script.dialogs.clear();
    }
}

TEST_F(ProjectCommands, NewOrOpenAskToSaveTheChangedProjectFirst)
{
    std::string first = Project("first.AVIprj");
    std::string second = Project("second.AVIprj", {Picture("x.bmp")});
    TMainWindow& w = Start({first});
    // The added picture is what makes the project changed; without it Open would have nothing to
    // ask and the queued Yes would stay unused.
    w.AddPictures({Picture("p.bmp")});
    script.Choose({second}).Answer(IDYES);
    w.menu_OtevritClick();

    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].text, "Save changes to project?");
    EXPECT_EQ(script.boxes[0].caption, "Project changed");
    EXPECT_EQ(script.boxes[0].flags, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(script.dialogs[0].Title, "Select project...");
    EXPECT_NE(script.dialogs[0].Options & ofFileMustExist, 0u);
    // The picture went into the first project, not into the one being opened: saving is finished
    // before the second project takes its place.
    EXPECT_EQ(RecordNames(first), std::vector<std::string>{"p.bmp"});
    EXPECT_EQ(w.ProjectFileName(), second);
    EXPECT_EQ(Lines(), std::vector<std::string>{"x.bmp"});
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{w.WorkingCopyFileName()});
}

TEST_F(ProjectCommands, CloseOfAChangedProjectSavesOnYesAndDiscardsOnNo)
{
    for (int answer : {IDYES, IDNO}) {
        std::string file = Project("film.AVIprj", {Picture("a.bmp")});
        TMainWindow& w = Start({file});
        w.AddPictures({Picture("b.bmp")});
        script.Answer(answer);
        // The result tells whether the project was really closed. It is true for Yes and for No
        // alike, and false when a wanted save did not succeed, as the tests of failing saves show.
        EXPECT_TRUE(w.menu_ZavritClick());

        EXPECT_EQ(script.boxes.size(), 1u);
        // The picture was added to the working copy only, so after No the project file still has
        // its single original record.
        EXPECT_EQ(RecordNames(file), answer == IDYES ? (std::vector<std::string>{"a.bmp", "b.bmp"})
                                                      : std::vector<std::string>{"a.bmp"});
        EXPECT_TRUE(TemporaryFiles().empty());
        EXPECT_EQ(StatusText(w), "No project opened.");
        EXPECT_TRUE(w.Panel1->isHidden());
        EXPECT_TRUE(Lines().empty());
        EXPECT_FALSE(w.ProjectChanged());
        script.boxes.clear();
    }
}

TEST_F(ProjectCommands, CloseOfAnUnchangedProjectAsksNothing)
{
    TMainWindow& w = Start({Project("film.AVIprj", {Picture("a.bmp")})});
    EXPECT_TRUE(w.menu_ZavritClick());
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(ProjectCommands, ExitOfAChangedProjectFollowsTheAnswer)
{
    // The field saved holds the names the project file must have on disk afterwards, whatever the
    // window shows. Cancel and No therefore expect the same file and differ only in whether the
    // window closes.
    struct Case {
        int answer;
        bool closes;
        std::vector<std::string> saved;
    };
    for (const Case& c : {Case{IDCANCEL, false, {"a.bmp"}}, Case{IDNO, true, {"a.bmp"}}, Case{IDYES, true, {"a.bmp", "b.bmp"}}}) {
        std::string file = Project("film.AVIprj", {Picture("a.bmp")});
        TMainWindow& w = Start({file});
        w.AddPictures({Picture("b.bmp")});
        script.Answer(c.answer);
        w.menu_KonecClick();

        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_EQ(script.boxes[0].text, "Save changes to project?");
        EXPECT_EQ(script.boxes[0].caption, "Project changed");
        // Exit offers Cancel, whereas the same question asked by Open has only Yes and No.
        EXPECT_EQ(script.boxes[0].flags, MB_YESNOCANCEL | MB_ICONQUESTION);
        // A closed window is hidden but not destroyed: the fixture's window member still owns it,
        // so w may be used until the reset below.
        EXPECT_EQ(w.isVisible(), !c.closes);
        EXPECT_EQ(RecordNames(file), c.saved);
        if (c.closes) {
            EXPECT_TRUE(TemporaryFiles().empty());
        } else {
            EXPECT_TRUE(w.ProjectChanged());
            EXPECT_EQ(w.ProjectFileName(), file);
        }
        // Ends the life of w in this pass. After Cancel the window is still open with a changed
        // project, and its working copy has to go before the next pass writes film.AVIprj again.
        window.reset();
        script.boxes.clear();
    }
    EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(ProjectCommands, ClosingIsRefusedWhileAnEditIsPending)
{
    TMainWindow& w = Start({Project("film.AVIprj", {Picture("a.bmp")})});
    // An edit applies to selected items, so a row is selected before the editing state is switched
    // on.
    Select({0});
    w.SetEditing(true);
    script.Answer(IDOK);
    // The project itself has no changes here, so the pending edit alone is what refuses the close,
    // and the box offers nothing but OK.
    EXPECT_FALSE(w.close());
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].text,
              "You are changing some items.\r\nPlease, confirm(cancel) your changes and than close this program");
    EXPECT_EQ(script.boxes[0].caption, "Warning");
    EXPECT_EQ(script.boxes[0].flags, MB_OK | MB_ICONERROR);
    EXPECT_TRUE(w.isVisible());
    // Takes back the state that refuses closing, so that the window is not torn down in the middle
    // of an edit.
    w.SetEditing(false);
}

TEST_F(ProjectCommands, AFailedSaveSaysSoAndKeepsTheChanges)
{
    // The project gets a folder of its own so that the folder can be removed under the open
    // window. The working copy lies elsewhere and survives, which leaves the list intact while a
    // save has nowhere to go.
    std::string file = Project("gone/film.AVIprj", {Picture("a.bmp")});
    TMainWindow& w = Start({file});
    w.AddPictures({Picture("b.bmp")});
    std::filesystem::remove_all(Path("gone"));

    script.Answer(IDOK);
    w.menu_UlozitClick();
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].caption, "Error");
    EXPECT_EQ(script.boxes[0].flags, MB_OK | MB_ICONERROR);
    // The message must name the file as well as the system's reason; the streamed text shows the
    // whole message when one of the two is not found.
    EXPECT_NE(script.boxes[0].text.find(file), std::string::npos) << script.boxes[0].text;
    EXPECT_NE(script.boxes[0].text.find("No such file or directory"), std::string::npos) << script.boxes[0].text;
    EXPECT_TRUE(w.ProjectChanged());

    // Leaving with Yes to saving must not drop the edits when the save fails: the window stays.
    script.Answer(IDYES).Answer(IDOK);
    // Two answers are used up here: Yes to saving, then OK to the error of the failed save. The
    // refused close is what protects the only copy of the edits.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.ProjectChanged());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a.bmp", "b.bmp"}));
    // Close with Yes keeps it open as well.
    script.Answer(IDYES).Answer(IDOK);
    EXPECT_FALSE(w.menu_ZavritClick());
    EXPECT_EQ(w.ProjectFileName(), file);

    // With the folder back, the same window can still save everything. A single Yes is queued: the
    // project file vanished with its folder, and writing it anew raises neither an error nor a
    // question about replacing it.
    std::filesystem::create_directories(Path("gone"));
    script.Answer(IDYES);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(RecordNames(file), (std::vector<std::string>{"a.bmp", "b.bmp"}));
}

TEST_F(ProjectCommands, SaveAsOntoAnExistingFileFollowsTheAnswer)
{
    for (int answer : {IDYES, IDNO, IDCANCEL}) {
        std::string file = Project("film.AVIprj", {Picture("a.bmp")});
        // The target is an empty project, so its size of 360 bytes later tells an untouched file
        // from one that received the two records.
        std::string target = Project("copy.AVIprj");
        TMainWindow& w = Start({file});
        w.AddPictures({Picture("b.bmp")});
        script.Choose({target}).Answer(answer);
        w.menu_UlozitJakoClick();

        ASSERT_EQ(script.dialogs.size(), 1u);
        EXPECT_TRUE(script.dialogs[0].Save);
        EXPECT_EQ(script.dialogs[0].DefaultExt, "AVIprj");
        // The literal is cut in two because a hexadecimal escape takes in every hexadecimal digit
        // after it: joined, the e and c of "echny" would be read as part of \xA1. The two bytes C5
        // A1 are one letter in UTF-8.
        EXPECT_EQ(script.dialogs[0].Filter, "AVI projekt (*.AVIprj)|*.AVIprj|V\xC5\xA1" "echny soubory (*.*)|*.*");
        EXPECT_EQ(script.dialogs[0].FilterIndex, 1);
        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_EQ(script.boxes[0].text, "File exists.\r\nOverwrite it?");
        EXPECT_EQ(script.boxes[0].caption, "Question");
        EXPECT_EQ(script.boxes[0].flags, MB_YESNOCANCEL);
        if (answer == IDYES) {
            // After Yes the window works on the target from now on, with no changes left to save.
            EXPECT_EQ(w.ProjectFileName(), target);
            EXPECT_EQ(StatusText(w), "Project: " + target);
            EXPECT_EQ(RecordNames(target), (std::vector<std::string>{"a.bmp", "b.bmp"}));
            EXPECT_FALSE(w.ProjectChanged());
        } else {
            EXPECT_EQ(w.ProjectFileName(), file);
            EXPECT_EQ(std::filesystem::file_size(target), 360u);
            EXPECT_TRUE(w.ProjectChanged());
        }
        // Holds for every answer, Yes included: Save as writes the edits to the target and leaves
        // the file the project came from as it was.
        EXPECT_EQ(RecordNames(file), std::vector<std::string>{"a.bmp"});
        window.reset();
        script.boxes.clear();
        script.dialogs.clear();
    }
}

TEST_F(ProjectCommands, SaveAsToANewNameAsksNothing)
{
    TMainWindow& w = Start({Project("film.AVIprj")});
    std::string target = Path("new.AVIprj");
    // No answer is queued, since the name is free and there is nothing to overwrite.
    script.Choose({target});
    w.menu_UlozitJakoClick();
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_EQ(w.ProjectFileName(), target);
    EXPECT_EQ(std::filesystem::file_size(target), 360u);
}

TEST_F(ProjectCommands, CancelledDialogsChangeNothing)
{
    std::string file = Project("film.AVIprj", {Picture("a.bmp")});
    TMainWindow& w = Start({file});
    w.AddPictures({Picture("b.bmp")});
    // One cancelled dialog for each of the three commands below. Although the project has unsaved
    // changes, no box may appear: the question about saving comes only after a file has been
    // chosen.
    script.CancelDialog().CancelDialog().CancelDialog();
    w.menu_NovyClick();
    w.menu_OtevritClick();
    w.menu_UlozitJakoClick();
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_EQ(w.ProjectFileName(), file);
    EXPECT_TRUE(w.ProjectChanged());
}

// A denominator in the header that no rate is made of (bytes an older program left there) is read
// as 1 and said once as the project opens, by Open as by the command line; a fraction this
// program wrote opens without a word.
TEST_F(ProjectCommands, AForeignFrameRateDenominatorIsSaidOnceAsTheProjectOpens)
{
    const std::string note = "The frame rate's denominator in the project's header (1001) makes no rate of 1 to 1000 "
                             "frames per second; this program did not write it. The rate is read as 24 frames per second.";
    for (bool foreign : {true, false}) {
        std::string file = Project("film.AVIprj", {Picture("a.bmp")});
        ProjectHeader header = HeaderOf(file);
        // 30000/1001 is about 29.97 and lies within 1 to 1000, so the header as set here opens
        // silently. In the foreign pass only FramesPerSecond is then overwritten with 24 while the
        // denominator stays 1001; 24/1001 is about 0.024, below 1, so the denominator is read as 1
        // and the rate as 24.
        SetHeaderFrameRate(header, {30000, 1001});
        if (foreign)
            header.FramesPerSecond = 24;
        WriteProjectHeader(file, header);

        TMainWindow& w = Start();
        script.Choose({file});
        if (foreign)
            script.Answer(IDOK);
        w.menu_OtevritClick();
        EXPECT_EQ(w.ProjectFileName(), file);
        if (foreign) {
            ASSERT_EQ(script.boxes.size(), 1u);
            EXPECT_EQ(script.boxes[0].text, note);
            EXPECT_EQ(script.boxes[0].caption, "Warning");
            EXPECT_EQ(script.boxes[0].flags, MB_OK | MB_ICONWARNING);
        } else {
            EXPECT_TRUE(script.boxes.empty());
        }
        // The project is closed and the boxes are cleared so that the same file can be opened a
        // second way, with its own count of warnings.
        w.menu_ZavritClick();
        script.boxes.clear();

        if (foreign)
            script.Answer(IDOK);
        // The command line is the second way in. The warning comes up inside Start, so its OK had
        // to be queued before.
        Start({file});
        EXPECT_EQ(script.boxes.size(), foreign ? 1u : 0u);
        script.boxes.clear();
    }
}

TEST_F(ProjectCommands, AProjectThatCannotBeReadIsReportedAndNothingOpens)
{
    TMainWindow& w = Start();
    // The scripted dialog hands over the name although no such file exists, so the command itself
    // has to cope with a file that cannot be read.
    script.Choose({Path("missing.AVIprj")}).Answer(IDOK);
    w.menu_OtevritClick();
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].caption, "Error");
    EXPECT_EQ(StatusText(w), "No project opened.");
    EXPECT_TRUE(TemporaryFiles().empty());
    // Without an open project there is nothing to save, so the failed Open must leave Save
    // disabled.
    EXPECT_FALSE(w.menu_Ulozit->isEnabled());
}

TEST_F(ProjectCommands, TheProjectMenuShowsSaveInBoldOnlyWhileThereAreUnsavedChanges)
{
    TMainWindow& w = Start({Project("film.AVIprj")});
    // The look of the menu is brought up to date by this call, made as the menu opens, and not by
    // the change itself. It is therefore repeated after adding the picture and after saving.
    w.menu_m_projektClick();
    EXPECT_FALSE(w.menu_Ulozit->font().bold());
    // Bold type comes with being the default action of the menu, so both are checked: none is set
    // while there are no changes, and Save is set while there are.
    EXPECT_EQ(w.menu_m_projekt->defaultAction(), nullptr);
    w.AddPictures({Picture("a.bmp")});
    w.menu_m_projektClick();
    EXPECT_TRUE(w.menu_Ulozit->font().bold());
    EXPECT_EQ(w.menu_m_projekt->defaultAction(), w.menu_Ulozit);
    w.menu_UlozitClick();
    w.menu_m_projektClick();
    EXPECT_FALSE(w.menu_Ulozit->font().bold());
}

TEST_F(ProjectCommands, ACommandLineProjectThatExistsIsOpened)
{
    std::string file = Project("film.AVIprj", {Picture("a.bmp"), Picture("b.bmp")});
    TMainWindow& w = Start({file});
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_EQ(w.ProjectFileName(), file);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a.bmp", "b.bmp"}));
}

// A project made this way differs from one made by New: its depth, rate and play setting are all
// 0, where New writes 3, 8 and 1. The file size is the same.
TEST_F(ProjectCommands, AMissingCommandLineProjectIsCreatedWithAHeaderOfZerosOnYes)
{
    std::string file = Path("made.AVIprj");
    // Queued before the window exists, because the question is asked while Start is still running.
    script.Answer(IDYES);
    TMainWindow& w = Start({file});
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].text, "Project doesn't exists.\r\nDo you want to create it?");
    EXPECT_EQ(script.boxes[0].caption, "Question");
    EXPECT_EQ(script.boxes[0].flags, MB_YESNOCANCEL | MB_ICONQUESTION);
    EXPECT_EQ(w.ProjectFileName(), file);
    ProjectHeader header = HeaderOf(file);
    EXPECT_EQ(int(header.FramesPerSecond), 0);
    EXPECT_EQ(int(header.ColorDepth), 0);
    EXPECT_EQ(int(header.PlayAfterGeneration), 0);
    EXPECT_EQ(std::filesystem::file_size(file), 360u);
}

TEST_F(ProjectCommands, AMissingCommandLineProjectIsNotCreatedOnNoOrCancel)
{
    // The passes need no clean-up of the file: if the first answer leaves it uncreated, as
    // checked, the second pass finds it missing again.
    for (int answer : {IDNO, IDCANCEL}) {
        script.Answer(answer);
        TMainWindow& w = Start({Path("made.AVIprj")});
        EXPECT_FALSE(FileExists(Path("made.AVIprj")));
        EXPECT_EQ(StatusText(w), "No project opened.");
    }
}

TEST_F(ProjectCommands, ACommandLineProjectInAFolderThatDoesNotExistIsReportedNotCreatedElsewhere)
{
    std::string file = Path("nowhere/made.AVIprj");
    // Yes to creating the project, then OK to the error, since its folder is missing and is not to
    // be made.
    script.Answer(IDYES).Answer(IDOK);
    TMainWindow& w = Start({file});
    ASSERT_EQ(script.boxes.size(), 2u);
    EXPECT_EQ(script.boxes[1].caption, "Error");
    EXPECT_NE(script.boxes[1].text.find(Path("nowhere/")), std::string::npos) << script.boxes[1].text;
    EXPECT_EQ(StatusText(w), "No project opened.");
    EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));
    // Guards against a program that loses the folder part of the name and writes the bare file
    // name into the current directory.
    EXPECT_FALSE(FileExists(std::filesystem::current_path() / "made.AVIprj"));
}

TEST_F(ProjectCommands, ARelativeCommandLineProjectGetsItsAbsoluteName)
{
    std::string file = Project("film.AVIprj");
    std::filesystem::path before = std::filesystem::current_path();
    // The relative name is resolved against the current directory, which belongs to the whole
    // process. It is changed only around Start and restored before the check, so that later tests
    // do not run in a folder that goes away.
    std::filesystem::current_path(home / "");
    TMainWindow& w = Start({"./film.AVIprj"});
    std::filesystem::current_path(before);
    // The current directory may come back with symbolic links resolved, for example when the
    // temporary folder is itself a link, so the expected name is brought to the same form before
    // comparing.
    EXPECT_EQ(w.ProjectFileName(), std::filesystem::weakly_canonical(file).string());
}

TEST_F(ProjectCommands, TwoArgumentsTakeNoProjectFromTheCommandLine)
{
    // Both files exist and could be opened, so it is their number and not a failure that leaves
    // the window without a project.
    TMainWindow& w = Start({Project("a.AVIprj"), Project("b.AVIprj")});
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_EQ(StatusText(w), "No project opened.");
}

TEST_F(ProjectCommands, TheProjectOpenAtExitIsReopenedAtTheNextStart)
{
    std::string file = Project("film.AVIprj", {Picture("a.bmp")});
    Start({file});
    // The window has to close before the next Start, because the project open at that moment is
    // the one remembered.
    ASSERT_TRUE(CloseAndDestroy());
    EXPECT_TRUE(TemporaryFiles().empty());

    TMainWindow& second = Start();
    EXPECT_EQ(second.ProjectFileName(), file);
    EXPECT_EQ(Lines(), std::vector<std::string>{"a.bmp"});

    // Exit without a project: the next start opens none.
    EXPECT_TRUE(second.menu_ZavritClick());
    ASSERT_TRUE(CloseAndDestroy());
    EXPECT_EQ(StatusText(Start()), "No project opened.");
}

TEST_F(ProjectCommands, ALastProjectThatNoLongerExistsOpensNothingAndSaysNothing)
{
    std::string file = Project("film.AVIprj");
    Start({file});
    ASSERT_TRUE(CloseAndDestroy());
    // Removed only after the exit, so the remembered name is valid when stored and stale when
    // read. Unlike a missing project named on the command line, this one raises no question.
    std::filesystem::remove(file);
    TMainWindow& w = Start();
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_EQ(StatusText(w), "No project opened.");
}

TEST_F(ProjectCommands, ACommandLineProjectWinsOverTheLastProject)
{
    std::string last = Project("last.AVIprj");
    std::string named = Project("named.AVIprj");
    Start({last});
    ASSERT_TRUE(CloseAndDestroy());
    EXPECT_EQ(Start({named}).ProjectFileName(), named);
}

TEST_F(ProjectCommands, ASwitchInOtherLetterCaseIsTakenForAProjectName)
{
    // "/REGISTER" is also an absolute file name, so answering No keeps the test from creating a
    // file in the root directory.
    script.Answer(IDNO);
    Start({"/REGISTER"});
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].text, "Project doesn't exists.\r\nDo you want to create it?");
}

TEST_F(ProjectCommands, ASignalToEndTheProgramClosesTheWindowAndItsWorkingCopy)
{
    TMainWindow& w = Start({Project("film.AVIprj", {Picture("a.bmp")})});
    CloseOnTerminationSignals(w);
    ASSERT_EQ(TemporaryFiles().size(), 1u);
    // raise comes back once the signal has been handled, but the window may still be open then.
    // The loop below runs the event loop in steps of 10 ms, at most 100 times, about a second, and
    // stops as soon as the window is hidden.
    std::raise(SIGTERM);
    for (int i = 0; i < 100 && w.isVisible(); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(TemporaryFiles().empty());
}

// Two windows on one project: the second Save must not silently undo the first.
TEST_F(ProjectCommands, SaveAsksBeforeReplacingAProjectThatWasWrittenElsewhere)
{
    for (int answer : {IDNO, IDYES}) {
        std::string file = Project("film.AVIprj", {Picture("a.bmp")});
        TMainWindow& w = Start({file});
        {
            // A bare session stands in for the second window. Its scope ends before the first
            // window saves, so what remains of it is the changed file on disk.
            TProjectSession otherWindow;
            ASSERT_TRUE(otherWindow.Open(file));
            ASSERT_TRUE(otherWindow.AddPictures({Picture("other.bmp")}));
            ASSERT_TRUE(otherWindow.Save());
        }
        w.AddPictures({Picture("mine.bmp")});
        script.Answer(answer);
        w.menu_UlozitClick();

        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_EQ(script.boxes[0].text,
                  file + " was changed by another program since it was opened or last saved.\r\nReplace it with this project?");
        EXPECT_EQ(script.boxes[0].caption, "Warning");
        // The second button, No, is the default, so pressing Enter without reading does not
        // replace the other program's work.
        EXPECT_EQ(script.boxes[0].flags, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        script.boxes.clear();
        if (answer == IDNO) {
            EXPECT_EQ(RecordNames(file), (std::vector<std::string>{"a.bmp", "other.bmp"}));
            EXPECT_TRUE(w.ProjectChanged());
            // Yes to saving and No to replacing: neither Exit nor Close goes on and drops the edits.
            script.Answer(IDYES).Answer(IDNO).Answer(IDYES).Answer(IDNO);
            // The close uses the first Yes and No, and the Close command below uses the second
            // pair. Both refuse, because a save that was wanted did not take place.
            EXPECT_FALSE(w.close());
            EXPECT_FALSE(w.menu_ZavritClick());
            EXPECT_EQ(Lines(), (std::vector<std::string>{"a.bmp", "mine.bmp"}));
            EXPECT_EQ(RecordNames(file), (std::vector<std::string>{"a.bmp", "other.bmp"}));
        } else {
            // Replacing means the whole file: other.bmp is gone and the two sets of changes are
            // not merged.
            EXPECT_EQ(RecordNames(file), (std::vector<std::string>{"a.bmp", "mine.bmp"}));
            EXPECT_FALSE(w.ProjectChanged());
            // What this window saved is its own: the next Save asks nothing.
            w.AddPictures({Picture("more.bmp")});
            w.menu_UlozitClick();
            EXPECT_TRUE(script.boxes.empty());
            EXPECT_EQ(RecordNames(file), (std::vector<std::string>{"a.bmp", "mine.bmp", "more.bmp"}));
        }
        window.reset();
        script.boxes.clear();
    }
}

// Any file opens as a project and the next Save writes over it: a picture or a video is opened
// only when the user says so, asked before the changed project is offered for saving.
TEST_F(ProjectCommands, AFileThatLooksLikeAPictureOrAVideoOpensOnlyOnYes)
{
    // Both names carry the extension of a project, so the question can only come from what the
    // files contain.
    const std::string picture = Path("shot.AVIprj"), video = Path("clip.AVIprj");
    const Bytes pictureBytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes videoBytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '};
    WriteBytes(picture, pictureBytes);
    WriteBytes(video, videoBytes);
    // The field what names the way in failure messages, since the same checks run for each way and
    // each file. The script is passed to both, but only Open needs it to choose a file; a drop
    // brings its name along.
    struct Way {
        const char* what;
        std::function<void(TMainWindow&, Script&, const std::string&)> open;
    };
    const Way ways[] = {
        {"Open", [](TMainWindow& w, Script& s, const std::string& file) { s.Choose({file}); w.menu_OtevritClick(); }},
        {"drop", [](TMainWindow& w, Script&, const std::string& file) { w.HandleDropFiles({file}); }},
    };
    for (const Way& way : ways) {
        for (const std::string& file : {picture, video}) {
            for (int answer : {IDNO, IDYES}) {
                const std::string current = Project("film.AVIprj", {Picture("a.bmp")});
                TMainWindow& w = Start({current});
                w.AddPictures({Picture("b.bmp")});
                script.Answer(answer);
                if (answer == IDYES)
                    script.Answer(IDNO);  // the changes of the open project are not saved
                way.open(w, script, file);

                // On Yes there are two boxes, first this question and then the one about saving.
                // On No it ends after the first, so the user is not asked to save for the sake of
                // a file that will not be opened.
                ASSERT_EQ(script.boxes.size(), answer == IDYES ? 2u : 1u) << way.what;
                EXPECT_EQ(script.boxes[0].text, file + " does not look like a project. Open it anyway?") << way.what;
                EXPECT_EQ(script.boxes[0].caption, "Question");
                EXPECT_EQ(script.boxes[0].flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
                if (answer == IDYES) {
                    EXPECT_EQ(script.boxes[1].text, "Save changes to project?");
                    EXPECT_EQ(w.ProjectFileName(), file) << way.what;
                } else {
                    EXPECT_EQ(w.ProjectFileName(), current) << way.what;
                    EXPECT_TRUE(w.ProjectChanged()) << way.what;
                    EXPECT_EQ(Lines(), (std::vector<std::string>{"a.bmp", "b.bmp"})) << way.what;
                }
                window.reset();
                script.boxes.clear();
                script.dialogs.clear();
            }
        }
    }
    // Opening alone must not alter the file: after the passes answered with Yes both still hold
    // exactly the bytes written at the start.
    EXPECT_EQ(ReadBytes(picture), pictureBytes);
    EXPECT_EQ(ReadBytes(video), videoBytes);

    // The project named on the command line as well.
    for (int answer : {IDNO, IDYES}) {
        script.Answer(answer);
        TMainWindow& w = Start({picture});
        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_EQ(script.boxes[0].text, picture + " does not look like a project. Open it anyway?");
        // After No the window starts with no project at all, and its project name is empty.
        EXPECT_EQ(w.ProjectFileName(), answer == IDYES ? picture : "");
        window.reset();
        script.boxes.clear();
    }
}

// A dropped or chosen file that cannot be read as a project leaves the open project open, with
// its changes, its list and its working copy.
TEST_F(ProjectCommands, AProjectThatCannotBeOpenedLeavesTheOpenOneAsItWas)
{
    const std::string fifo = Path("fifo.AVIprj"), folder = Path("folder.AVIprj");
    // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does so
    // here, so a program that treats it like an ordinary file would hang instead of reporting an
    // error.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
    struct Case {
        const char* what;
        std::string target;
        // In the order in which the boxes appear. Their number is also the number of boxes
        // expected, and the error has to be the last.
        std::vector<int> answers;  // "Save changes to project?", the error, and any question before
        std::function<void(TMainWindow&, Script&, const std::string&)> open;
    };
    auto chosen = [](TMainWindow& w, Script& s, const std::string& file) { s.Choose({file}); w.menu_OtevritClick(); };
    auto dropped = [](TMainWindow& w, Script&, const std::string& file) { w.HandleDropFiles({file}); };
    auto made = [](TMainWindow& w, Script& s, const std::string& file) { s.Choose({file}); w.menu_NovyClick(); };
    // New over the FIFO takes one answer more than the others: Yes to overwriting what exists, No
    // to saving the changes, then OK to the error.
    const Case cases[] = {
        {"Open of a FIFO", fifo, {IDNO, IDOK}, chosen},
        {"Open of a folder", folder, {IDNO, IDOK}, chosen},
        {"drop of a FIFO", fifo, {IDNO, IDOK}, dropped},
        {"drop of a folder", folder, {IDNO, IDOK}, dropped},
        {"New over a FIFO", fifo, {IDYES, IDNO, IDOK}, made},
    };
    for (const Case& c : cases) {
        const std::string file = Project("film.AVIprj", {Picture("a.bmp")});
        TMainWindow& w = Start({file});
        w.AddPictures({Picture("b.bmp")});
        // Remembered before the attempt, so the check afterwards can tell that the same working
        // copy is still in use and not a new one made from the project file, which would lack
        // b.bmp.
        const std::string workingCopy = w.WorkingCopyFileName();
        for (int answer : c.answers)
            script.Answer(answer);
        c.open(w, script, c.target);

        ASSERT_EQ(script.boxes.size(), c.answers.size()) << c.what;
        EXPECT_EQ(script.boxes.back().caption, "Error") << c.what;
        EXPECT_NE(script.boxes.back().text.find(c.target), std::string::npos) << c.what << ": " << script.boxes.back().text;
        EXPECT_EQ(w.ProjectFileName(), file) << c.what;
        EXPECT_EQ(StatusText(w), "Project: " + file) << c.what;
        EXPECT_EQ(w.WorkingCopyFileName(), workingCopy) << c.what;
        EXPECT_TRUE(w.ProjectChanged()) << c.what;
        EXPECT_EQ(Lines(), (std::vector<std::string>{"a.bmp", "b.bmp"})) << c.what;
        EXPECT_EQ(RecordNames(workingCopy), (std::vector<std::string>{"a.bmp", "b.bmp"})) << c.what;
        window.reset();
        script.boxes.clear();
        script.dialogs.clear();
    }
    // New was told to overwrite the FIFO, and even so it must not have been swapped for an
    // ordinary file.
    EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
}

// A program that ended without closing its project (a crash, a lost display, a power cut) left
// its working copy: the next start offers the unsaved changes in place of the project it would
// have opened, and deletes them on No; a copy without changes goes without a word.
TEST_F(ProjectCommands, UnsavedChangesLeftBehindAreOfferedAtTheNextStart)
{
    // An empty list of answers means that no box may appear. The field kept is for Cancel, which
    // neither restores the changes nor deletes them; it defaults to false so that the other rows
    // can leave it out.
    struct Case {
        const char* what;
        Ending ending;
        bool edited;
        std::vector<int> answers;
        bool restored;
        bool kept = false;  // for the start after
    };
    const Case cases[] = {
        {"crash, restored", Ending::Crash, true, {IDYES}, true},
        {"lost display, restored", Ending::Exit, true, {IDYES}, true},
        {"crash, declined", Ending::Crash, true, {IDNO}, false},
        {"crash, left for later", Ending::Crash, true, {IDCANCEL}, false, true},
        {"crash without changes", Ending::Crash, false, {}, false},
    };
    for (const Case& c : cases) {
        const std::string file = Project("film.AVIprj", {Picture("a.bmp")});
        const std::string other = Project("other.AVIprj", {Picture("x.bmp")});
        const std::string added = Picture("b.bmp");
        EndWithTheProjectOpen(c.ending, file, [&](TProjectSession& session) {
            if (c.edited)
                session.AddPictures({added});
        });
        for (int answer : c.answers)
            script.Answer(answer);
        // Another project is named on the command line on purpose: a restored project must take
        // precedence over it, and in the other cases it must open as if nothing had been found.
        TMainWindow& w = Start({other});

        ASSERT_EQ(script.boxes.size(), c.answers.size()) << c.what;
        if (!c.answers.empty()) {
            EXPECT_EQ(script.boxes[0].text, "Unsaved changes of " + file + " were found. Restore them?");
            EXPECT_EQ(script.boxes[0].caption, "Question");
            EXPECT_EQ(script.boxes[0].flags, MB_YESNOCANCEL | MB_ICONQUESTION);
        }
        // Holds even when the changes are restored: they come back as unsaved changes, and the
        // project file receives them only with the Save further down.
        EXPECT_EQ(RecordNames(file), std::vector<std::string>{"a.bmp"}) << c.what;
        // The open project accounts for one file. Only after Cancel is there a second, the copy
        // left behind for a later start.
        EXPECT_EQ(TemporaryFiles().size(), c.kept ? 2u : 1u) << c.what;
        if (c.restored) {
            EXPECT_EQ(w.ProjectFileName(), file) << c.what;
            EXPECT_TRUE(w.ProjectChanged()) << c.what;
            EXPECT_EQ(Lines(), (std::vector<std::string>{"a.bmp", "b.bmp"})) << c.what;
            w.menu_UlozitClick();
            EXPECT_EQ(RecordNames(file), (std::vector<std::string>{"a.bmp", "b.bmp"})) << c.what;
        } else {
            EXPECT_EQ(w.ProjectFileName(), other) << c.what;
            EXPECT_EQ(Lines(), std::vector<std::string>{"x.bmp"}) << c.what;
        }
        window.reset();
        script.boxes.clear();
        // With the window gone its own working copy is gone too, so just the copy kept by Cancel
        // may remain.
        EXPECT_EQ(TemporaryFiles().size(), c.kept ? 1u : 0u) << c.what;
        // Clears away what Cancel kept; otherwise the next pass would be offered these changes too
        // and its count of boxes and files would be wrong.
        for (TLeftWorkingCopy& left : FindLeftWorkingCopies(home.Temp()))
            DeleteLeftWorkingCopy(left);
    }
}

// When the X server goes away, Qt ends the program through exit() and no window closes: the
// working copy of a project without changes must not stay behind in the temporary folder.
TEST(ProgramOnX, AWorkingCopyWithoutChangesGoesWhenTheDisplayGoes)
{
    if (::access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    TempHome home;
    const std::string project = home / "film.AVIprj";
    WriteProjectHeader(project, NewProjectHeader());

    // Xvfb writes the number of its display to the pipe it is given, once it takes clients.
    int ready[2];
    // The server inherits the writing end under the same number, which is why that number can be
    // passed as an argument. The reading end is marked to close on exec, so it stays with the
    // test.
    ASSERT_EQ(::pipe(ready), 0);
    ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    BackgroundProgram server("/usr/bin/Xvfb",
                             {"-displayfd", std::to_string(ready[1]), "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    ::close(ready[1]);
    ASSERT_TRUE(server.Started());
    std::string display;
    char c;
    // The test has closed its own writing end, so if the server dies the read reports the end of
    // the pipe instead of waiting forever. Digits are collected up to the line end: "99" and a
    // newline give the display ":99".
    while (::read(ready[0], &c, 1) == 1 && c != '\n')
        display += c;
    ::close(ready[0]);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";

    // The platform is fixed to xcb so that the program really depends on this server. The
    // sanitizer option matters only in a build with AddressSanitizer, where leaks reported at such
    // an exit would disturb the result.
    BackgroundProgram program(std::string(FRAMOTIX_BIN_DIR) + "/framotix", {project},
                              {"DISPLAY=:" + display, "QT_QPA_PLATFORM=xcb", "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_TRUE(program.Started());
    auto workingCopies = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(home.Temp()))
            if (entry.path().filename().string().starts_with("AVI"))
                names.push_back(entry.path().filename());
        return names;
    };
    // Waits up to 2000 times 10 ms, about 20 seconds, for the working copy, the sign that the
    // project is open. Stopping the server earlier would let the final check pass without having
    // tested anything.
    for (int i = 0; i < 2000 && workingCopies().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(workingCopies().empty()) << "the project did not open";

    // The signal goes to the server and not to the program, which would otherwise take the path of
    // an orderly close.
    server.Signal(SIGTERM);
    ASSERT_TRUE(server.Wait(std::chrono::seconds(20)));
    ASSERT_TRUE(program.Wait(std::chrono::seconds(20))) << program.Err();
    EXPECT_EQ(workingCopies(), std::vector<std::string>{});
}
