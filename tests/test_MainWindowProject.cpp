// The project commands of the main window: New, Open, Save, Save as, Close, Exit, the last project
// and the project on the command line, with every question answered by a script.
#include "test_MainWindowSupport.h"

#include "platform/qt/TerminationSignals.h"
#include "registry/uRegisterKonst.h"

#include <QLabel>
#include <QMenu>
#include <QTest>

#include <csignal>

#include <sys/stat.h>

namespace {

std::string StatusText(const TMainWindow& window)
{
    return window.StatusBarPanel1->text().toStdString();
}

ProjectHeader HeaderOf(const std::string& file)
{
    ProjectHeader header;
    EXPECT_TRUE(ReadProjectHeader(file, header));
    return header;
}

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
    EXPECT_EQ(script.dialogs[0].Options & ofFileMustExist, 0u);
    EXPECT_EQ(std::filesystem::file_size(file), 360u);
    ProjectHeader header = HeaderOf(file);
    EXPECT_EQ(int(header.ColorDepth), 3);
    EXPECT_EQ(int(header.FramesPerSecond), 8);
    EXPECT_EQ(int(header.PlayAfterGeneration), 1);
    EXPECT_EQ(w.ProjectFileName(), file);
    EXPECT_EQ(StatusText(w), "Project: " + file);
    EXPECT_FALSE(w.Panel1->isHidden());
    EXPECT_FALSE(w.ProjectChanged());
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{w.WorkingCopyFileName()});
}

TEST_F(ProjectCommands, NewOverAnExistingProjectReplacesItOnlyWhenAnsweredYes)
{
    struct Case {
        int answer;
        bool replaced;
    };
    for (Case c : {Case{IDYES, true}, Case{IDNO, false}, Case{IDCANCEL, false}}) {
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
            EXPECT_EQ(std::filesystem::file_size(old), 360u);
            EXPECT_EQ(w.ProjectFileName(), old);
            EXPECT_TRUE(Lines().empty());
        } else {
            EXPECT_EQ(RecordNames(old), (std::vector<std::string>{"a.bmp", "b.bmp"}));
            EXPECT_EQ(w.ProjectFileName(), other);
            EXPECT_EQ(Lines(), std::vector<std::string>{"c.bmp"});
            EXPECT_FALSE(w.ProjectChanged());
        }
        EXPECT_EQ(TemporaryFiles().size(), 1u);
        script.boxes.clear();
        script.dialogs.clear();
    }
}

TEST_F(ProjectCommands, NewOrOpenAskToSaveTheChangedProjectFirst)
{
    std::string first = Project("first.AVIprj");
    std::string second = Project("second.AVIprj", {Picture("x.bmp")});
    TMainWindow& w = Start({first});
    w.AddPictures({Picture("p.bmp")});
    script.Choose({second}).Answer(IDYES);
    w.menu_OtevritClick();

    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].text, "Save changes to project?");
    EXPECT_EQ(script.boxes[0].caption, "Project changed");
    EXPECT_EQ(script.boxes[0].flags, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(script.dialogs[0].Title, "Select project...");
    EXPECT_NE(script.dialogs[0].Options & ofFileMustExist, 0u);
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
        EXPECT_TRUE(w.menu_ZavritClick());

        EXPECT_EQ(script.boxes.size(), 1u);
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
        EXPECT_EQ(script.boxes[0].flags, MB_YESNOCANCEL | MB_ICONQUESTION);
        EXPECT_EQ(w.isVisible(), !c.closes);
        EXPECT_EQ(RecordNames(file), c.saved);
        if (c.closes) {
            EXPECT_TRUE(TemporaryFiles().empty());
        } else {
            EXPECT_TRUE(w.ProjectChanged());
            EXPECT_EQ(w.ProjectFileName(), file);
        }
        window.reset();
        script.boxes.clear();
    }
    EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(ProjectCommands, ClosingIsRefusedWhileAnEditIsPending)
{
    TMainWindow& w = Start({Project("film.AVIprj", {Picture("a.bmp")})});
    Select({0});
    w.SetEditing(true);
    script.Answer(IDOK);
    EXPECT_FALSE(w.close());
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].text,
              "You are changing some items.\r\nPlease, confirm(cancel) your changes and than close this program");
    EXPECT_EQ(script.boxes[0].caption, "Warning");
    EXPECT_EQ(script.boxes[0].flags, MB_OK | MB_ICONERROR);
    EXPECT_TRUE(w.isVisible());
    w.SetEditing(false);
}

TEST_F(ProjectCommands, AFailedSaveSaysSoAndKeepsTheChanges)
{
    std::string file = Project("gone/film.AVIprj", {Picture("a.bmp")});
    TMainWindow& w = Start({file});
    w.AddPictures({Picture("b.bmp")});
    std::filesystem::remove_all(Path("gone"));

    script.Answer(IDOK);
    w.menu_UlozitClick();
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].caption, "Error");
    EXPECT_EQ(script.boxes[0].flags, MB_OK | MB_ICONERROR);
    EXPECT_NE(script.boxes[0].text.find(file), std::string::npos) << script.boxes[0].text;
    EXPECT_NE(script.boxes[0].text.find("No such file or directory"), std::string::npos) << script.boxes[0].text;
    EXPECT_TRUE(w.ProjectChanged());

    // Leaving with Yes to saving must not drop the edits when the save fails: the window stays.
    script.Answer(IDYES).Answer(IDOK);
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.ProjectChanged());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a.bmp", "b.bmp"}));
    // Close with Yes keeps it open as well.
    script.Answer(IDYES).Answer(IDOK);
    EXPECT_FALSE(w.menu_ZavritClick());
    EXPECT_EQ(w.ProjectFileName(), file);

    std::filesystem::create_directories(Path("gone"));
    script.Answer(IDYES);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(RecordNames(file), (std::vector<std::string>{"a.bmp", "b.bmp"}));
}

TEST_F(ProjectCommands, SaveAsOntoAnExistingFileFollowsTheAnswer)
{
    for (int answer : {IDYES, IDNO, IDCANCEL}) {
        std::string file = Project("film.AVIprj", {Picture("a.bmp")});
        std::string target = Project("copy.AVIprj");
        TMainWindow& w = Start({file});
        w.AddPictures({Picture("b.bmp")});
        script.Choose({target}).Answer(answer);
        w.menu_UlozitJakoClick();

        ASSERT_EQ(script.dialogs.size(), 1u);
        EXPECT_TRUE(script.dialogs[0].Save);
        EXPECT_EQ(script.dialogs[0].DefaultExt, "AVIprj");
        EXPECT_EQ(script.dialogs[0].Filter, "AVI projekt (*.AVIprj)|*.AVIprj|V\xC5\xA1" "echny soubory (*.*)|*.*");
        EXPECT_EQ(script.dialogs[0].FilterIndex, 1);
        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_EQ(script.boxes[0].text, "File exists.\r\nOverwrite it?");
        EXPECT_EQ(script.boxes[0].caption, "Question");
        EXPECT_EQ(script.boxes[0].flags, MB_YESNOCANCEL);
        if (answer == IDYES) {
            EXPECT_EQ(w.ProjectFileName(), target);
            EXPECT_EQ(StatusText(w), "Project: " + target);
            EXPECT_EQ(RecordNames(target), (std::vector<std::string>{"a.bmp", "b.bmp"}));
            EXPECT_FALSE(w.ProjectChanged());
        } else {
            EXPECT_EQ(w.ProjectFileName(), file);
            EXPECT_EQ(std::filesystem::file_size(target), 360u);
            EXPECT_TRUE(w.ProjectChanged());
        }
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
    script.CancelDialog().CancelDialog().CancelDialog();
    w.menu_NovyClick();
    w.menu_OtevritClick();
    w.menu_UlozitJakoClick();
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_EQ(w.ProjectFileName(), file);
    EXPECT_TRUE(w.ProjectChanged());
}

TEST_F(ProjectCommands, AProjectThatCannotBeReadIsReportedAndNothingOpens)
{
    TMainWindow& w = Start();
    script.Choose({Path("missing.AVIprj")}).Answer(IDOK);
    w.menu_OtevritClick();
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].caption, "Error");
    EXPECT_EQ(StatusText(w), "No project opened.");
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_FALSE(w.menu_Ulozit->isEnabled());
}

TEST_F(ProjectCommands, TheProjectMenuShowsSaveInBoldOnlyWhileThereAreUnsavedChanges)
{
    TMainWindow& w = Start({Project("film.AVIprj")});
    w.menu_m_projektClick();
    EXPECT_FALSE(w.menu_Ulozit->font().bold());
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

TEST_F(ProjectCommands, AMissingCommandLineProjectIsCreatedWithAHeaderOfZerosOnYes)
{
    std::string file = Path("made.AVIprj");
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
    script.Answer(IDYES).Answer(IDOK);
    TMainWindow& w = Start({file});
    ASSERT_EQ(script.boxes.size(), 2u);
    EXPECT_EQ(script.boxes[1].caption, "Error");
    EXPECT_NE(script.boxes[1].text.find(Path("nowhere/")), std::string::npos) << script.boxes[1].text;
    EXPECT_EQ(StatusText(w), "No project opened.");
    EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));
    EXPECT_FALSE(FileExists(std::filesystem::current_path() / "made.AVIprj"));
}

TEST_F(ProjectCommands, ARelativeCommandLineProjectGetsItsAbsoluteName)
{
    std::string file = Project("film.AVIprj");
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(home / "");
    TMainWindow& w = Start({"./film.AVIprj"});
    std::filesystem::current_path(before);
    EXPECT_EQ(w.ProjectFileName(), std::filesystem::weakly_canonical(file).string());
}

TEST_F(ProjectCommands, TwoArgumentsTakeNoProjectFromTheCommandLine)
{
    TMainWindow& w = Start({Project("a.AVIprj"), Project("b.AVIprj")});
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_EQ(StatusText(w), "No project opened.");
}

TEST_F(ProjectCommands, TheProjectOpenAtExitIsReopenedAtTheNextStart)
{
    std::string file = Project("film.AVIprj", {Picture("a.bmp")});
    Start({file});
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
    std::raise(SIGTERM);
    for (int i = 0; i < 100 && w.isVisible(); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(TemporaryFiles().empty());
}
