/*
 * Checks how pictures are ordered by name or number, and how an open project lives on disk: edits
 * go to a working copy in the temporary folder, while the project's own file changes when it is
 * created or saved. The tests compare file bytes and folder contents as well as the session's
 * answers, so a leftover or half-written file is caught. SessionTest gives each test a fresh home,
 * project folder and session. LeftWorkingCopyTest adds a saved project and a process that ends
 * with it open, then searches the temporary folder for what remained. Several tests save first,
 * because the changed flag must be clear before the step whose effect on it is checked.
 */
#include "EndedProcess.h"
#include "EngineTestSupport.h"
#include "TempHome.h"
#include "project/PictureOrder.h"
#include "project/ProjectSession.h"
#include "project/UnknownFrameValues.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Names = std::vector<std::string>;

// Plain joining with a slash: the files need not exist, and an empty name gives the folder with a
// trailing slash.
Names Paths(const std::string& folder, const Names& names)
{
    Names paths;
    for (const std::string& name : names)
        paths.push_back(folder + "/" + name);
    return paths;
}

// The files in a folder, by name (folders left out: the test's own folder sits in the temporary one).
Names FolderContents(const std::string& folder)
{
    Names names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_directory())
            names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives its entries in no defined order, so without the sort the exact
    // comparisons in the tests would depend on the file system.
    std::sort(names.begin(), names.end());
    return names;
}

// The working copies (and the remover's second file) in the temporary folder, by name; the owner
// files beside them are left out.
Names WorkingCopies(const TempHome& home)
{
    // The order is the sorted one of FolderContents, so the result can be compared directly with a
    // list of names.
    Names names;
    for (const std::string& name : FolderContents(home.Temp()))
        if (name.starts_with("AVI") && name.ends_with(".TMP"))
            names.push_back(name);
    return names;
}

// A number key is the run of digits at the chosen end of the name, padded with zeros to nine
// characters so that text comparison orders it as a number: shot7 gives 000000007. A name without
// digits at that end gets 999999999, which puts it behind smaller numbers. Name mode takes the
// name without its extension and keeps its case.
TEST(PictureOrder, SortKeys)
{
    struct Case {
        const char* path;
        SortMode mode;
        const char* key;
    };
    const Case cases[] = {
        {"/p/shot7.bmp", SortMode::NumberAtEnd, "000000007"},
        {"/p/shot7.bmp", SortMode::NumberAtStart, "999999999"},
        {"/p/42shot7.bmp", SortMode::NumberAtStart, "000000042"},
        {"/p/123456789x.bmp", SortMode::NumberAtStart, "123456789"},
        {"/p/x12345678901.bmp", SortMode::NumberAtEnd, "12345678901"},  // kept whole, not cut
        {"/p/12.5.bmp", SortMode::NumberAtEnd, "000000005"},            // the extension goes first
        {"/p/plain", SortMode::NumberAtEnd, "999999999"},
        {"/p.7/plain", SortMode::NumberAtEnd, "999999999"},              // folders do not count
        {"/p/Shot.BMP", SortMode::Name, "Shot"},
        {"/p/C:\\old\\9", SortMode::NumberAtStart, "999999999"},         // a backslash is part of the name
    };
    for (const Case& c : cases)
        EXPECT_EQ(SortKey(c.path, c.mode), c.key) << c.path << " mode " << int(c.mode);
}

// Number keys compare as text. For a1, b and c by the number at the end they are 000000001,
// 999999999 and 999999999, so a1 leads and c, the later of the equal pair, comes before b. In the
// same way 7 and 007 share the key 000000007 and change places. Name keys are ordered without
// regard to case: a, B, C.
TEST(PictureOrder, SortPicturesAscendingWithTheLaterOfEqualKeysFirst)
{
    struct Case {
        Names input;
        SortMode mode;
        Names sorted;
    };
    const Case cases[] = {
        {{"shot10.bmp", "shot9.bmp", "shot11.bmp"}, SortMode::NumberAtEnd, {"shot9.bmp", "shot10.bmp", "shot11.bmp"}},
        {{"shot10.bmp", "shot9.bmp", "shot11.bmp"}, SortMode::Name, {"shot10.bmp", "shot11.bmp", "shot9.bmp"}},
        {{"1a2.bmp", "2b1.bmp"}, SortMode::NumberAtEnd, {"2b1.bmp", "1a2.bmp"}},
        {{"1a2.bmp", "2b1.bmp"}, SortMode::NumberAtStart, {"1a2.bmp", "2b1.bmp"}},
        {{"a1.bmp", "b.bmp", "c.bmp"}, SortMode::NumberAtEnd, {"a1.bmp", "c.bmp", "b.bmp"}},
        {{"x.bmp", "3.bmp", "12.bmp"}, SortMode::Name, {"12.bmp", "3.bmp", "x.bmp"}},
        // A 9-digit number against an 8-digit one: the padding puts the smaller number first.
        {{"a123456789.bmp", "a23456789.bmp"}, SortMode::NumberAtEnd, {"a23456789.bmp", "a123456789.bmp"}},
        // Ten digits compare as text against the 9-character keys.
        {{"200000000x.bmp", "1000000000x.bmp"}, SortMode::NumberAtStart, {"1000000000x.bmp", "200000000x.bmp"}},
        {{"7.bmp", "007.bmp", "8.bmp"}, SortMode::NumberAtStart, {"007.bmp", "7.bmp", "8.bmp"}},
        {{"b.bmp", "B.pcx"}, SortMode::Name, {"B.pcx", "b.bmp"}},
        {{"B.bmp", "a.bmp", "C.bmp"}, SortMode::Name, {"a.bmp", "B.bmp", "C.bmp"}},
        {{"only.bmp"}, SortMode::Name, {"only.bmp"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SortPictures(Paths("/p", c.input), c.mode), Paths("/p", c.sorted)) << c.input.front() << " mode " << int(c.mode);
}

// The first picture's name decides which questions come: the start question needs a digit at its
// beginning, the end question a digit before its extension. Both are asked when both fit, and a
// yes to the end question wins over a yes to the start: 1a2 answered twice with yes sorts by the
// 2. With no yes, or no question at all, the order is by name.
TEST(PictureOrder, QuestionsAskAboutTheFirstNameOnly)
{
    struct Case {
        Names input;
        std::deque<bool> answers;  // in the order the questions come
        Names asked;
        SortMode mode;
    };
    const Case cases[] = {
        {{"1a2.bmp", "2b1.bmp"}, {true, true}, {StartNumberQuestion, EndNumberQuestion}, SortMode::NumberAtEnd},
        {{"1a2.bmp", "2b1.bmp"}, {true, false}, {StartNumberQuestion, EndNumberQuestion}, SortMode::NumberAtStart},
        {{"1a2.bmp", "2b1.bmp"}, {false, false}, {StartNumberQuestion, EndNumberQuestion}, SortMode::Name},
        {{"shot10.bmp", "shot9.bmp"}, {true}, {EndNumberQuestion}, SortMode::NumberAtEnd},
        {{"shot10.", "shot9.bmp"}, {true}, {EndNumberQuestion}, SortMode::NumberAtEnd},
        // The extension is what follows the last full stop, not the first.
        {{"img.2.bmp", "img.10.bmp"}, {true}, {EndNumberQuestion}, SortMode::NumberAtEnd},
        {{"img2.x.bmp", "img10.x.bmp"}, {}, {}, SortMode::Name},
        {{"10shot.bmp", "shot9.bmp"}, {true}, {StartNumberQuestion}, SortMode::NumberAtStart},
        {{"x.bmp", "3.bmp", "12.bmp"}, {}, {}, SortMode::Name},
        {{"7.bmp"}, {}, {}, SortMode::Name},  // a single picture asks nothing
        {{".5", "x.bmp"}, {}, {}, SortMode::Name},
        {{"/", "x.bmp"}, {}, {}, SortMode::Name},
    };
    // Taken by value, because the callback below removes answers from the case as it uses them and
    // the table is const.
    for (Case c : cases) {
        Names asked;
        const SortQuestion ask = [&](const std::string& text, const std::string& caption) {
            EXPECT_EQ(caption, "Question");
            asked.push_back(text);
            // front() on an empty deque is undefined, so a question beyond the expected ones is
            // answered with no; it has already been recorded and makes the comparison of the asked
            // texts fail.
            if (c.answers.empty())
                return false;
            bool answer = c.answers.front();
            c.answers.pop_front();
            return answer;
        };
        // The folder has a full stop and a digit of its own, so a search for the extension or the
        // number that strayed outside the file name would change the outcome, above all for names
        // such as ".5" and "/".
        EXPECT_EQ(AskSortMode(Paths("/p.1", c.input), ask), c.mode) << c.input.front();
        EXPECT_EQ(asked, c.asked) << c.input.front();
    }
}

// A session in a temporary home, so that its working copies land in a folder of the test's own.
struct SessionTest : ::testing::Test {
    // The order of these members matters. The home is set up before the session exists, and
    // destruction runs backwards: the session closes and removes its working copy while both
    // folders are still there.
    TempHome home;
    TempDir dir;
    TProjectSession session;

    std::string Project(const std::string& name = "trip.AVIprj") const { return dir / name; }

    // Walks the records until ReadFrame refuses an index, which is the one past the last. A record
    // that failed to read would also end the list, so a damaged file shows up as a list that is
    // too short.
    Names FramePaths() const
    {
        Names paths;
        FrameRecord record;
        for (std::int32_t i = 0; session.ReadFrame(i, record); ++i)
            paths.push_back(TextField(record.PictureFileName));
        return paths;
    }
};

TEST_F(SessionTest, OpenSaveAndCloseLeaveNoWorkingCopyBehind)
{
    ASSERT_TRUE(session.New(Project()));
    // New writes the header to the project's file at once, without waiting for a Save.
    EXPECT_EQ(ReadBytes(Project()).size(), sizeof(ProjectHeader));
    ASSERT_EQ(WorkingCopies(home).size(), 1u);
    EXPECT_EQ(std::filesystem::path(session.WorkingCopyFileName()).parent_path(), std::filesystem::path(home.Temp()));
    EXPECT_FALSE(session.Changed());

    // The second name holds a backslash and a colon. Only a slash separates folders, so the
    // display names further down must show it unchanged.
    ASSERT_TRUE(session.AddPictures(Paths("/pics", {"a.bmp", "dir\\b:c.pcx"})));
    EXPECT_TRUE(session.Changed());
    EXPECT_EQ(ReadBytes(Project()).size(), sizeof(ProjectHeader));  // edits stay in the working copy
    ASSERT_TRUE(session.Save());
    EXPECT_FALSE(session.Changed());
    EXPECT_EQ(ReadBytes(Project()), ReadBytes(session.WorkingCopyFileName()));
    // Saving must leave nothing beside the project, such as a helper file used on the way.
    EXPECT_THAT(FolderContents(dir.Path()), ElementsAre("trip.AVIprj"));

    session.Close();
    EXPECT_FALSE(session.IsOpen());
    EXPECT_EQ(session.ProjectFileName(), "");
    EXPECT_THAT(FolderContents(home.Temp()), ElementsAre());

    {
        // The inner block ends this second session without a call to Close, so the check after it
        // covers the destructor. The first session is already closed, which makes the single
        // working copy counted here this one's.
        TProjectSession other;
        ASSERT_TRUE(other.Open(Project()));
        EXPECT_EQ(other.FrameCount(), 2);
        EXPECT_THAT(other.FrameDisplayNames(), ElementsAre("a.bmp", "dir\\b:c.pcx"));
        EXPECT_EQ(other.FrameDisplayName(1), "dir\\b:c.pcx");
        EXPECT_EQ(other.FrameDisplayName(2), "");
        EXPECT_EQ(WorkingCopies(home).size(), 1u);
    }
    EXPECT_THAT(FolderContents(home.Temp()), ElementsAre());  // the session's end closes it
}

TEST_F(SessionTest, NewReplacesAnExistingProjectWithTheHeaderOnly)
{
    ASSERT_TRUE(session.New(Project()));
    ASSERT_TRUE(session.AddPictures({"/pics/a.bmp"}));
    ASSERT_TRUE(session.Save());
    // Kept before the next New, since the session then names a different working copy and the old
    // one could no longer be checked for removal.
    const std::string firstCopy = session.WorkingCopyFileName();

    ProjectHeader zero;  // as a project made from the command line
    ASSERT_TRUE(session.New(Project(), zero));
    // The header passed in reaches the file as it is, zeros included; the later New without a
    // header writes the values of NewProjectHeader instead.
    EXPECT_EQ(ReadBytes(Project()), Bytes(sizeof(ProjectHeader), 0));
    EXPECT_EQ(session.FrameCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(firstCopy));
    EXPECT_EQ(WorkingCopies(home).size(), 1u);

    ASSERT_TRUE(session.New(Project()));
    ProjectHeader header;
    ASSERT_TRUE(session.ReadHeader(header));
    const ProjectHeader expected = NewProjectHeader();
    EXPECT_EQ(std::memcmp(&header, &expected, sizeof header), 0);
}

// A project that cannot be read or written says why, and the project open before stays open.
TEST_F(SessionTest, FailedOpenOrNewKeepsTheOpenProject)
{
    ASSERT_TRUE(session.New(Project()));
    // Left unsaved on purpose: the changed flag is then set, and a failed Open or New that reset
    // the session would show by clearing it.
    ASSERT_TRUE(session.AddPictures({"/pics/a.bmp"}));
    const std::string workingCopy = session.WorkingCopyFileName();

    struct Case {
        const char* what;
        std::function<ProjectResult()> run;
        std::string error;
    };
    // The slash operator binds tighter than the plus, so each path is built before it joins the
    // message. For the folder the expected text stops at the colon, which is why the comparison
    // below looks for a part of the message and not the whole.
    const Case cases[] = {
        {"open a missing file", [&] { return session.Open(dir / "missing.AVIprj"); },
         "Can't read project " + dir / "missing.AVIprj" + ": No such file or directory"},
        {"open a folder", [&] { return session.Open(dir.Path()); }, "Can't read project " + dir.Path() + ":"},
        {"new in a missing folder", [&] { return session.New(dir / "no/new.AVIprj"); },
         "Can't write project " + dir / "no/new.AVIprj" + ": No such file or directory"},
    };
    // The cases run one after another on the same session, so each failure must leave the name,
    // the working copy and the changed flag as it found them for the next case to hold.
    for (const Case& c : cases) {
        ProjectResult result = c.run();
        EXPECT_FALSE(result) << c.what;
        EXPECT_THAT(result.error, HasSubstr(c.error)) << c.what;
        EXPECT_EQ(session.ProjectFileName(), Project()) << c.what;
        EXPECT_EQ(session.WorkingCopyFileName(), workingCopy) << c.what;
        EXPECT_TRUE(session.Changed()) << c.what;
        EXPECT_EQ(WorkingCopies(home).size(), 1u) << c.what;
    }
}

TEST_F(SessionTest, WorkingCopyThatCannotBeMadeIsReported)
{
    // The folder does not exist, so the temporary file cannot be created. The session must stay
    // closed instead of being open without a working copy behind it.
    home.Set("TMPDIR", dir / "gone");
    ProjectResult result = session.NewUntitled();
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error, "Can't create a working copy in " + dir / "gone/" + ": No such file or directory");
    EXPECT_FALSE(session.IsOpen());
}

// The file-size limit stands in for a full disk: the copy over the project fails half-way.
class FileSizeLimit {
public:
    // Lowers the limit for the whole process, so an object of this class should live only around
    // the call under test; any other file written meanwhile is held to the same size.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Ignored before the limit drops: the default action of SIGXFSZ ends the process, while
        // with the signal ignored the write fails with EFBIG, which the caller can report.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit is lowered. The hard one stays, because a process without privileges
        // can raise its soft limit again up to the hard limit but could not win back a lowered
        // hard limit.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit goes back before the signal handler, so there is no moment when a write could
        // pass the low limit with the default action in force.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(SessionTest, FailedSaveGivesTheSystemsReasonAndLeavesTheProjectWhole)
{
    ASSERT_TRUE(session.New(Project()));
    ASSERT_TRUE(session.AddPictures(Paths("/pics", {"a.bmp", "b.bmp"})));
    ASSERT_TRUE(session.Save());
    // One record more than the saved file holds. The project has 360 + 2 * 292 = 944 bytes and the
    // working copy now 1236, so under a limit of 944 the first bytes fit and the rest fail.
    ASSERT_TRUE(session.AddPictures({"/pics/c.bmp"}));
    const Bytes saved = ReadBytes(Project());

    ProjectResult result;
    {
        // The block ends the limit right after the Save, before the checks read files or print
        // anything.
        FileSizeLimit limit(saved.size());
        result = session.Save();
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error, "Can't save project " + Project() + ": " + std::strerror(EFBIG));
    EXPECT_TRUE(session.Changed());
    // Byte for byte the old project: a save that truncated the file before writing would fail
    // here, and the folder check that follows catches a partial copy left beside it.
    EXPECT_EQ(ReadBytes(Project()), saved);
    EXPECT_THAT(FolderContents(dir.Path()), ElementsAre("trip.AVIprj"));

    result = session.SaveAs(dir / "no/other.AVIprj");
    EXPECT_EQ(result.error, "Can't save project " + dir / "no/other.AVIprj" + ": No such file or directory");
    // A failed SaveAs must not take over the new name, or the next Save would go to a path that
    // cannot be written. The successful one below does take it over, and leaves the old project
    // with its two records.
    EXPECT_EQ(session.ProjectFileName(), Project());
    EXPECT_TRUE(session.Changed());

    ASSERT_TRUE(session.SaveAs(Project("other.AVIprj")));
    EXPECT_EQ(session.ProjectFileName(), Project("other.AVIprj"));
    EXPECT_FALSE(session.Changed());
    EXPECT_EQ(ReadBytes(Project("other.AVIprj")).size(), sizeof(ProjectHeader) + 3 * sizeof(FrameRecord));
    EXPECT_EQ(ReadBytes(Project()), saved);
}

// Saving through a symbolic link updates the file it leads to and keeps the link; a FIFO or a
// folder in the project's place is refused and stays.
TEST_F(SessionTest, SaveWritesThroughLinksAndOnlyToRegularFiles)
{
    ASSERT_TRUE(session.New(Project()));
    // A relative target is resolved from the folder of the link, so this leads to the project just
    // made, wherever the test's folder is.
    std::filesystem::create_symlink("trip.AVIprj", Project("link.AVIprj"));
    ASSERT_TRUE(session.Open(Project("link.AVIprj")));
    ASSERT_TRUE(session.AddPictures({"/pics/a.bmp"}));
    ASSERT_TRUE(session.Save());
    EXPECT_TRUE(std::filesystem::is_symlink(Project("link.AVIprj")));
    EXPECT_EQ(ReadBytes(Project()).size(), sizeof(ProjectHeader) + sizeof(FrameRecord));

    // A blocking open of a FIFO for writing waits for a reader. There is none here, so code that
    // opened the path that way before looking at its type would hang the test.
    ASSERT_EQ(mkfifo(Project("fifo.AVIprj").c_str(), 0600), 0);
    std::filesystem::create_directory(Project("folder.AVIprj"));
    for (const std::string& name : {Project("fifo.AVIprj"), Project("folder.AVIprj")}) {
        ProjectResult result = session.SaveAs(name);
        EXPECT_EQ(result.error, "Can't save project " + name + ": it is not a regular file");
        result = session.New(name);
        EXPECT_EQ(result.error, "Can't write project " + name + ": it is not a regular file");
        // The session keeps the name of the link it was opened by, not the file the link leads to,
        // and neither refusal replaces it.
        EXPECT_EQ(session.ProjectFileName(), Project("link.AVIprj"));
    }
    EXPECT_EQ(std::filesystem::symlink_status(Project("fifo.AVIprj")).type(), std::filesystem::file_type::fifo);
    EXPECT_TRUE(std::filesystem::is_empty(Project("folder.AVIprj")));
}

TEST_F(SessionTest, RemoveKeepsTheHeaderAndTheOtherRecordsInOrder)
{
    ASSERT_TRUE(session.New(Project()));
    ProjectHeader header = NewProjectHeader();
    header.Width = 77;
    ASSERT_TRUE(session.WriteHeader(header));
    EXPECT_FALSE(session.Changed());  // the AVI window decides whether settings count as a change
    ASSERT_TRUE(session.AddPictures(Paths("/p", {"a", "b", "c", "d", "e"})));
    FrameRecord kept;
    ASSERT_TRUE(session.ReadFrame(2, kept));
    kept.Stretch = 0;
    // The first reserved byte holds the fit setting, where 9 is not a value this version writes.
    // The record must come through the removal with all its bytes, so removing may not tidy the
    // records it keeps.
    kept.Reserved2[0] = 9;
    ASSERT_TRUE(session.WriteFrame(2, kept));
    ASSERT_TRUE(session.Save());

    // The list is unordered, names 3 twice and holds two indices outside the project. It counts as
    // the set of 1 and 3, so b and d go and a, c and e stay. Removing one by one without care for
    // the shift or the repeat would take the wrong records; the changed record moves from index 2
    // to 1.
    ASSERT_TRUE(session.RemoveFrames({3, 1, 3, 99, -1}));
    EXPECT_TRUE(session.Changed());
    EXPECT_EQ(FramePaths(), Paths("/p", {"a", "c", "e"}));
    FrameRecord record;
    ASSERT_TRUE(session.ReadFrame(1, record));
    EXPECT_EQ(std::memcmp(&record, &kept, sizeof record), 0);
    ProjectHeader after;
    ASSERT_TRUE(session.ReadHeader(after));
    EXPECT_EQ(after.Width, 77);
    EXPECT_EQ(WorkingCopies(home).size(), 1u);  // the second temporary file is gone

    ASSERT_TRUE(session.RemoveFrames({0, 1, 2}));
    EXPECT_EQ(session.FrameCount(), 0);
    EXPECT_EQ(ReadBytes(session.WorkingCopyFileName()).size(), sizeof(ProjectHeader));
}

// A move that has no neighbour to swap with succeeds, changes nothing and leaves the changed flag
// clear. Indices just outside the list are covered too: 3 upwards and -1 downwards both point at a
// frame that exists, so checking only the target of the move would not be enough.
TEST_F(SessionTest, MoveSwapsNeighboursAndNothingAtTheEnds)
{
    struct Case {
        std::int32_t index;
        MoveDirection direction;
        Names order;  // after the move, from a, b, c
    };
    const Case cases[] = {
        {1, MoveDirection::Up, {"b", "a", "c"}},
        {2, MoveDirection::Up, {"a", "c", "b"}},
        {0, MoveDirection::Down, {"b", "a", "c"}},
        {1, MoveDirection::Down, {"a", "c", "b"}},
        {0, MoveDirection::Up, {"a", "b", "c"}},
        {2, MoveDirection::Down, {"a", "b", "c"}},
        {3, MoveDirection::Up, {"a", "b", "c"}},
        {-1, MoveDirection::Down, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        // Each case starts again from a, b, c, and the Save clears the flag that AddPictures set,
        // so a set flag afterwards comes from the move.
        ASSERT_TRUE(session.New(Project()));
        ASSERT_TRUE(session.AddPictures(Paths("/p", {"a", "b", "c"})));
        ASSERT_TRUE(session.Save());
        // The expected order tells whether the case moves anything, and CanMoveFrame and the
        // changed flag must both agree with it.
        const bool moves = c.order != Names{"a", "b", "c"};
        EXPECT_EQ(session.CanMoveFrame(c.index, c.direction), moves) << c.index;
        EXPECT_TRUE(session.MoveFrame(c.index, c.direction)) << c.index;
        EXPECT_EQ(session.Changed(), moves) << c.index;
        EXPECT_EQ(FramePaths(), Paths("/p", c.order)) << c.index;
    }
}

TEST_F(SessionTest, NamesThatDoNotFitARecordAreRefusedWhole)
{
    ASSERT_TRUE(session.New(Project()));
    ASSERT_TRUE(session.Save());
    // One slash and 259 letters make 260 bytes, the most a field of 261 bytes takes with its
    // closing zero. One more letter is refused instead of cut.
    const std::string longest = "/" + std::string(259, 'n');
    const std::string tooLong = longest + "x";
    // The length is given because a string built from the literal alone would stop at the zero: 4
    // bytes before it, the zero, and 5 after it make 10.
    const std::string withZero("/p/a\0b.bmp", 10);

    // The first path is valid, yet it is not added either: one bad path refuses the whole call and
    // leaves the frame count at 0.
    ProjectResult result = session.AddPictures({"/p/a.bmp", tooLong});
    EXPECT_EQ(result.error, "Path longer than 260 bytes: " + tooLong);
    result = session.AddPictures({withZero});
    EXPECT_EQ(result.error, "Path holding a zero byte: /p/a?b.bmp");
    EXPECT_EQ(session.FrameCount(), 0);
    EXPECT_FALSE(session.Changed());

    ASSERT_TRUE(session.AddPictures({longest}));
    EXPECT_EQ(FramePaths(), Names{longest});
}

// Without a placement argument pictures are stretched. The placement applies to all the pictures
// of its call and not to those added earlier or later, and each starts with a hold of one frame.
TEST_F(SessionTest, AddedPicturesTakeThePlacementGiven)
{
    ASSERT_TRUE(session.NewUntitled());
    ASSERT_TRUE(session.AddPictures({"/p/a.bmp"}));
    ASSERT_TRUE(session.AddPictures({"/p/b.bmp", "/p/c.bmp"}, Placement::Fit));
    ASSERT_TRUE(session.AddPictures({"/p/d.bmp"}, Placement::TopLeft));
    std::vector<Placement> placements;
    FrameRecord record;
    for (std::int32_t i = 0; session.ReadFrame(i, record); ++i) {
        placements.push_back(PlacementOf(record));
        EXPECT_EQ(HoldFrames(record), 1);
    }
    EXPECT_EQ(placements, (std::vector<Placement>{Placement::Stretch, Placement::Fit, Placement::Fit, Placement::TopLeft}));
}

// Said once for the whole project, with how many frames and where the first is; nothing for a
// project whose frames hold only values this version writes.
TEST_F(SessionTest, FrameValuesThisVersionDidNotWriteAreNoticedOnce)
{
    const std::string project = Project();
    // Written with the record functions, since the session's AddPictures gives new frames only
    // settings that are known.
    ASSERT_TRUE(WriteProjectHeader(project, NewProjectHeader()));
    // Two of the five are foreign: the fit byte 9 at index 2 and the hold 0x7F7F7F7F at index 3,
    // far above the largest hold. A hold of 5 and a fit byte of 1 are ordinary. The notice counts
    // from one, so index 2 is frame 3.
    const std::pair<std::uint8_t, std::uint32_t> frames[] = {{0, 0}, {1, 5}, {9, 0}, {0, 0x7F7F7F7F}, {1, 0}};
    for (std::int32_t i = 0; i < 5; ++i) {
        FrameRecord record = NewFrameRecord();
        SetFitByte(record, frames[i].first);
        SetStoredHold(record, frames[i].second);
        ASSERT_TRUE(WriteFrameRecord(project, i, record));
    }
    ASSERT_TRUE(session.Open(project));
    EXPECT_EQ(UnknownFrameValuesNotice(session),
              "2 frames of this project (the first is frame 3) hold placement or hold values this version did not write; they are "
              "read as 0: shown for one frame, and stretched or not as the stretch flag says.");
    ASSERT_TRUE(session.NewUntitled());
    ASSERT_TRUE(session.AddPictures({"/p/a.bmp"}, Placement::Fit));
    EXPECT_EQ(UnknownFrameValuesNotice(session), "");
}

TEST_F(SessionTest, StretchOfAllFrames)
{
    ASSERT_TRUE(session.NewUntitled());
    ASSERT_TRUE(session.AddPictures(Paths("/p", {"a", "b"})));
    ASSERT_TRUE(session.ChangeEveryFrame([](FrameRecord& record) {
        record.Stretch = 0;
        return true;
    }));
    FrameRecord record;
    for (std::int32_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(session.ReadFrame(i, record));
        EXPECT_EQ(record.Stretch, 0) << i;
    }
    // Saving an untitled project counts as success although it writes no file, so a caller has to
    // look at the project's name to know whether the work is stored.
    EXPECT_TRUE(session.Save());  // nothing to save to, and nothing written
    EXPECT_THAT(FolderContents(dir.Path()), ElementsAre());
}

TEST_F(SessionTest, FirstPictureSizeWithAndWithoutSkipping)
{
    const std::string bad = dir / "bad.bmp", good = dir / "good.bmp";
    WriteBytes(bad, Bytes{'n', 'o', 'p', 'e'});
    WriteBmpFile(good, SolidBitmap(30, 20, 1, 2, 3));
    ASSERT_TRUE(session.NewUntitled());
    PictureSize size;
    EXPECT_EQ(session.FirstPictureSize(size).error, "No pictures to take the video size from");

    // A bad picture stands on both sides of the good one. Without skipping, the first one ends the
    // search with its error; with skipping, the second gives 30 x 20.
    ASSERT_TRUE(session.AddPictures({bad, good, bad}));
    EXPECT_EQ(session.FirstPictureSize(size).error, "Unknown file format " + bad);
    ASSERT_TRUE(session.FirstPictureSize(size, true));
    EXPECT_EQ(size.width, 30);
    EXPECT_EQ(size.height, 20);

    // Two unreadable pictures remain. When skipping runs out of pictures the result is the reading
    // error, not the message for a project without pictures.
    ASSERT_TRUE(session.RemoveFrames({1}));
    EXPECT_EQ(session.FirstPictureSize(size, true).error, "Unknown file format " + bad);
}

TEST_F(SessionTest, DefaultAviFileNameBesideTheProject)
{
    // Only the part after the last full stop is replaced: two.dots.AVIprj becomes two.dots.avi,
    // and a name without an extension gains one.
    const std::pair<const char*, const char*> names[] = {
        {"Trip.AVIprj", "Trip.avi"}, {"two.dots.AVIprj", "two.dots.avi"}, {"plain", "plain.avi"},
    };
    for (auto [project, avi] : names) {
        ASSERT_TRUE(session.New(Project(project)));
        EXPECT_EQ(session.DefaultAviFileName(), dir / avi) << project;
    }
    ASSERT_TRUE(session.NewUntitled());
    EXPECT_EQ(session.DefaultAviFileName(), "");
}

// Another window on the same project saved it, or another program wrote it: a Save would throw
// that away, so the session tells.
TEST_F(SessionTest, TellsWhenTheProjectFileWasWrittenElsewhere)
{
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        bool changed;
    };
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"another session saved it",
         [&] {
             TProjectSession other;
             ASSERT_TRUE(other.Open(Project()));
             ASSERT_TRUE(other.AddPictures({"/pics/other.bmp"}));
             ASSERT_TRUE(other.Save());
         },
         true},
        {"written in place, same size, new time",
         [&] {
             Bytes bytes = ReadBytes(Project());
             // One flipped bit keeps the size, so a comparison of sizes alone would miss this
             // write.
             bytes[0] ^= 1;
             WriteBytes(Project(), bytes);
             // The time is moved five seconds ahead because two writes close together can get the
             // same time stamp on a coarse clock. UTIME_OMIT leaves the access time as it is.
             const timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 5, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, Project().c_str(), later, 0), 0);
         },
         true},
        {"another file of the same bytes and time put in its place",
         [&] {
             struct stat st {};
             // Size, bytes and modification time of the copy are made equal to the original's, so
             // what still tells them apart is the file's identity. A check on size and time alone
             // would fail here.
             ASSERT_EQ(::stat(Project().c_str(), &st), 0);
             WriteBytes(Project("copy"), ReadBytes(Project()));
             const timespec same[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, Project("copy").c_str(), same, 0), 0);
             // The rename puts the other file under the project's name, replacing the one the
             // session knew.
             std::filesystem::rename(Project("copy"), Project());
         },
         true},
        {"deleted", [&] { std::filesystem::remove(Project()); }, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(session.New(Project()));
        ASSERT_TRUE(session.AddPictures({"/pics/a.bmp"}));
        ASSERT_TRUE(session.Save());
        // Opened again so that this case measures against the state noted by Open; the end of the
        // loop covers the state noted by Save.
        ASSERT_TRUE(session.Open(Project()));
        EXPECT_FALSE(session.ProjectFileChangedElsewhere()) << c.what;
        c.meanwhile();
        EXPECT_EQ(session.ProjectFileChangedElsewhere(), c.changed) << c.what;
        // Saving here makes the file the session's own again.
        ASSERT_TRUE(session.Save());
        EXPECT_FALSE(session.ProjectFileChangedElsewhere()) << c.what;
    }
    // After SaveAs the question is about the new file. An untitled project has no file, so the
    // answer is no.
    ASSERT_TRUE(session.SaveAs(Project("other.AVIprj")));
    EXPECT_FALSE(session.ProjectFileChangedElsewhere());
    ASSERT_TRUE(session.NewUntitled());
    EXPECT_FALSE(session.ProjectFileChangedElsewhere());
}

TEST_F(SessionTest, PicturesAndVideosDoNotLookLikeProjects)
{
    const std::string project = Project();
    ASSERT_TRUE(session.New(project));
    ASSERT_TRUE(session.AddPictures({"/pics/a.bmp"}));
    ASSERT_TRUE(session.Save());
    ProjectHeader narrow = NewProjectHeader();
    narrow.Width = 10;  // a first byte of 10 starts a PCX file
    WriteBytes(Project("narrow.AVIprj"), Bytes(reinterpret_cast<const std::uint8_t*>(&narrow),
                                               reinterpret_cast<const std::uint8_t*>(&narrow) + sizeof narrow));
    WriteBmpFile(dir / "picture.AVIprj", SolidBitmap(4, 4, 1, 2, 3));
    WriteBytes(dir / "video.AVIprj", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '});
    WriteBytes(dir / "empty.AVIprj", {});
    // Opening a FIFO for reading normally waits for a writer, so the function must answer for this
    // path without such an open.
    ASSERT_EQ(mkfifo((dir / "fifo.AVIprj").c_str(), 0600), 0);
    // The same bytes as the project, which is not taken for another format under its own name. TGA
    // has no signature at its start, so here the file name makes the difference.
    std::filesystem::copy_file(project, dir / "named.tga");

    // An empty, missing or unreadable path answers false: without evidence of another format the
    // file is not called one.
    const std::pair<std::string, bool> cases[] = {
        {project, false},
        {Project("narrow.AVIprj"), false},
        {dir / "empty.AVIprj", false},
        {dir / "missing.AVIprj", false},
        {dir / "fifo.AVIprj", false},
        {dir.Path(), false},
        {dir / "picture.AVIprj", true},
        {Fixture("pcx/ffmpeg_rgb24.pcx"), true},
        {Fixture("gif/magick_2colours.gif"), true},
        {dir / "named.tga", true},
        {dir / "video.AVIprj", true},
        {Fixture("jpeg/baseline_420.jpg"), true},
        {Fixture("png/rgba_16.png"), true},
        {Fixture("tiff/lzw_rgb.tif"), true},
        {Fixture("heif/lossy.heic"), true},
    };
    for (const auto& [file, other] : cases)
        EXPECT_EQ(LooksLikeAnotherFormat(file), other) << file;
}

// What a program that ended without closing its project leaves, and what the next start makes of it.
struct LeftWorkingCopyTest : SessionTest {
    // The edit runs in the process that ends, not on the fixture's session, so what it changes in
    // memory is lost and only the files it leaves can be checked here.
    void EditAndEnd(Ending ending, const std::function<void(TProjectSession&)>& edit)
    {
        EndWithTheProjectOpen(ending, Project(), edit);
    }

    void SetUp() override
    {
        // Closed at the end, so the temporary folder is empty before each test and whatever is
        // found later comes from the ended process. The saved picture lets tests tell saved frames
        // from unsaved ones.
        ASSERT_TRUE(session.New(Project()));
        ASSERT_TRUE(session.AddPictures({"/pics/saved.bmp"}));
        ASSERT_TRUE(session.Save());
        session.Close();
    }
};

TEST_F(LeftWorkingCopyTest, UnsavedChangesAreFoundAndRestoredAsTheirProject)
{
    for (Ending ending : {Ending::Crash, Ending::Exit}) {
        EditAndEnd(ending, [](TProjectSession& crashing) { crashing.AddPictures({"/pics/unsaved.bmp"}); });
        ASSERT_EQ(WorkingCopies(home).size(), 1u);

        // The result must stay alive for the next search: the entries it holds are what keeps that
        // search from offering the same copy again.
        std::vector<TLeftWorkingCopy> left = FindLeftWorkingCopies(home.Temp());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].projectFileName, Project());
        // Another start at the same time does not offer the same changes.
        EXPECT_TRUE(FindLeftWorkingCopies(home.Temp()).empty());

        ASSERT_TRUE(session.Restore(left[0]));
        EXPECT_EQ(session.ProjectFileName(), Project());
        EXPECT_TRUE(session.Changed());
        EXPECT_EQ(FramePaths(), Paths("/pics", {"saved.bmp", "unsaved.bmp"}));
        // One copy remains and it is the session's; the path found earlier is gone, so the changes
        // do not exist twice.
        EXPECT_EQ(WorkingCopies(home), Names{FileNamePart(session.WorkingCopyFileName())});
        EXPECT_FALSE(std::filesystem::exists(left[0].workingCopy));
        // Lets go of the found entries first. Otherwise the empty result below could be due to
        // them and would not show that the session holds the copy itself.
        left.clear();
        // The restored copy is this session's now, held as any other.
        EXPECT_TRUE(FindLeftWorkingCopies(home.Temp()).empty());
        // Closed without saving, so the project still has only saved.bmp when the loop repeats
        // with the other ending.
        session.Close();
        EXPECT_THAT(FolderContents(home.Temp()), ElementsAre());
    }
}

TEST_F(LeftWorkingCopyTest, CopiesWithoutChangesAreDeletedWithoutAsking)
{
    struct Case {
        const char* what;
        Ending ending;
        std::function<void(TProjectSession&)> edit;
        std::size_t staying;  // working copies left as they are
    };
    const Case cases[] = {
        {"opened only, crashed", Ending::Crash, [](TProjectSession&) {}, 0},
        {"changed and saved, crashed", Ending::Crash,
         [](TProjectSession& s) {
             s.AddPictures({"/pics/b.bmp"});
             s.Save();
         },
         0},
        {"opened only, ended by exit()", Ending::Exit, [](TProjectSession&) {}, 0},
        // No project to give its changes back to: nothing marks it, as a run of framotix-cli.
        {"untitled, crashed", Ending::Crash, [](TProjectSession& s) { s.NewUntitled(); }, 1},
        {"untitled, ended by exit()", Ending::Exit, [](TProjectSession& s) { s.NewUntitled(); }, 0},
    };
    for (const Case& c : cases) {
        EditAndEnd(c.ending, c.edit);
        // This search is also what deletes the copies without changes, so it has to run before the
        // files are counted.
        EXPECT_TRUE(FindLeftWorkingCopies(home.Temp()).empty()) << c.what;
        // Counts every file and not just working copies, so a 0 also means that no owner file
        // stayed behind.
        EXPECT_EQ(FolderContents(home.Temp()).size(), c.staying) << c.what;
        // Clears the folder for the next case. The loop runs over a finished list of names, so
        // removing files does not disturb it.
        for (const std::string& name : FolderContents(home.Temp()))
            std::filesystem::remove(home.Temp() + "/" + name);
    }
}

TEST_F(LeftWorkingCopyTest, ARunningSessionsCopyIsNotOffered)
{
    ASSERT_TRUE(session.Open(Project()));
    ASSERT_TRUE(session.AddPictures({"/pics/b.bmp"}));
    // The search runs in the same process as the session, so a hold that only other processes
    // could notice would not pass.
    EXPECT_TRUE(FindLeftWorkingCopies(home.Temp()).empty());
    EXPECT_EQ(WorkingCopies(home).size(), 1u);
    ASSERT_TRUE(session.SaveAs(Project("renamed.AVIprj")));
    // SaveAs cleared the changed flag, and a copy without changes would not be offered anyway;
    // this edit makes the second search meaningful.
    ASSERT_TRUE(session.AddPictures({"/pics/c.bmp"}));
    EXPECT_TRUE(FindLeftWorkingCopies(home.Temp()).empty());
    EXPECT_EQ(FramePaths(), Paths("/pics", {"saved.bmp", "b.bmp", "c.bmp"}));
}

TEST_F(LeftWorkingCopyTest, TheOwnerFileFollowsSaveAs)
{
    EditAndEnd(Ending::Crash, [&](TProjectSession& crashing) {
        crashing.AddPictures({"/pics/b.bmp"});
        crashing.SaveAs(Project("renamed.AVIprj"));
        // Without a change after the SaveAs the copy would match its project and be deleted
        // unasked, leaving no entry whose project name could be checked.
        crashing.AddPictures({"/pics/c.bmp"});
    });
    std::vector<TLeftWorkingCopy> left = FindLeftWorkingCopies(home.Temp());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].projectFileName, Project("renamed.AVIprj"));
    // The folder must be empty afterwards, so deleting takes the owner file along with the copy.
    DeleteLeftWorkingCopy(left[0]);
    EXPECT_THAT(FolderContents(home.Temp()), ElementsAre());
}

TEST_F(SessionTest, FillMissingAviSettingsLeavesWhatIsSet)
{
    const std::string good = dir / "good.bmp";
    WriteBmpFile(good, SolidBitmap(30, 20, 1, 2, 3));
    ASSERT_TRUE(session.New(Project("Trip.AVIprj"), ProjectHeader{}));
    ASSERT_TRUE(session.AddPictures({good}));
    ProjectHeader header;
    ASSERT_TRUE(session.FillMissingAviSettings(header));
    EXPECT_EQ(int(header.Width), 30);
    EXPECT_EQ(int(header.Height), 20);
    EXPECT_EQ(TextField(header.AviFileName), dir / "Trip.avi");
    EXPECT_EQ(int(header.FramesPerSecond), int(NewProjectHeader().FramesPerSecond));
    // The result tells whether anything was filled in. The first call completed the header, so the
    // second finds nothing missing and says no.
    EXPECT_FALSE(session.FillMissingAviSettings(header));

    ProjectHeader set;
    set.Width = 64;
    set.Height = 0;
    set.FramesPerSecond = 25;
    ASSERT_TRUE(SetRecordText(set.AviFileName, "/videos/own.avi"));
    // Only the size is missing here, which is enough for a yes, while the file name and the rate
    // of 25 stay as they were set.
    ASSERT_TRUE(session.FillMissingAviSettings(set));
    EXPECT_EQ(int(set.Width), 30) << "a side of 0 takes the whole size of the first picture";
    EXPECT_EQ(TextField(set.AviFileName), "/videos/own.avi");
    EXPECT_EQ(int(set.FramesPerSecond), 25);
}

} // namespace
