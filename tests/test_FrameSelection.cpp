/*
 * Checks how several selected frames are edited as one. MergeFrameRecord folds records together
 * and puts a Mixed marker where they differ, MergeSelectedFrames does so for rows of a session,
 * and SaveFrameEdit writes an edit back, where a marker or an absent value keeps each frame's own.
 * The first two tests use bare records. The fixture tests use a project of three frames and
 * compare all of them after a save, so a write to an unselected frame shows too.
 */
#include "TempHome.h"
#include "project/FrameSelection.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Sets only the name and the stretch byte; the other fields keep what a new FrameRecord holds, so
// records built here differ in these two alone.
FrameRecord Frame(const std::string& name, std::uint8_t stretch)
{
    FrameRecord record;
    SetTextField(record.PictureFileName, name);
    record.Stretch = stretch;
    return record;
}

struct MergeCase {
    const char* name;
    std::vector<FrameRecord> frames;  // the selected frames, in list order
    std::string fileName;
    std::uint8_t stretch;
};

TEST(MergeFrameRecord, SelectedFramesFoldIntoOneRecord)
{
    // Names are compared byte by byte, so a change of letter case makes another file, in UTF-8
    // letters as well. The literals are split after a hex escape because the escape would
    // otherwise take in the following "b", "a" or "A" as more hex digits. In MarkersStayOnceSet
    // the third frame equals the first, yet the markers from the second remain.
    const MergeCase cases[] = {
        {"SameNameAndFlag", {Frame("/p/a.bmp", 1), Frame("/p/a.bmp", 1)}, "/p/a.bmp", 1},
        {"OtherLetterCaseIsAnotherFile", {Frame("/p/Cat.BMP", 0), Frame("/p/cAT.bmp", 0)}, MixedFileNames, 0},
        {"OtherLetterCaseBeyondAscii", {Frame("/fotky/\xC5\xBD\xC3\xA1" "ba.bmp", 1), Frame("/fotky/\xC5\xBE\xC3\xA1" "ba.bmp", 1)},
         MixedFileNames, 1},
        {"BytesThatAreNotText", {Frame("/p/\xFF" "A.bmp", 1), Frame("/p/\xFF" "A.bmp", 1)}, "/p/\xFF" "A.bmp", 1},
        {"DifferentNames", {Frame("/p/a.bmp", 1), Frame("/p/b.bmp", 1)}, MixedFileNames, 1},
        {"DifferentFlags", {Frame("/p/a.bmp", 1), Frame("/p/a.bmp", 0)}, "/p/a.bmp", MixedStretch},
        {"AnyStoredByteCountsAsAFlagOfItsOwn", {Frame("/p/a.bmp", 1), Frame("/p/a.bmp", 2)}, "/p/a.bmp", MixedStretch},
        {"MarkersStayOnceSet", {Frame("/p/a.bmp", 0), Frame("/p/b.bmp", 1), Frame("/p/a.bmp", 0)}, MixedFileNames, MixedStretch},
        {"LaterFrameDiffers", {Frame("/p/a.bmp", 1), Frame("/p/a.bmp", 1), Frame("/p/c.bmp", 1)}, MixedFileNames, 1},
        {"ANameThatIsAPrefixDiffers", {Frame("/p/a.bmp", 1), Frame("/p/a.bmp2", 1)}, MixedFileNames, 1},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The first frame is the starting value and the rest are folded into it in list order, so
        // a case needs at least one frame.
        FrameRecord merged = c.frames.front();
        for (std::size_t i = 1; i < c.frames.size(); ++i)
            MergeFrameRecord(merged, c.frames[i]);
        EXPECT_EQ(TextField(merged.PictureFileName), c.fileName);
        EXPECT_EQ(merged.Stretch, c.stretch);
    }
}

// The fit byte and the hold merge by what they mean: values this version did not write count as 0.
TEST(MergeFrameRecord, PlacementAndHoldOfSelectedFrames)
{
    // Name and stretch are the same in each record, so only the fit byte and the hold can bring up
    // a marker.
    auto frame = [](std::uint8_t fitByte, std::uint32_t hold) {
        FrameRecord record = Frame("/p/a.bmp", 1);
        SetFitByte(record, fitByte);
        SetStoredHold(record, hold);
        return record;
    };
    struct Case {
        const char* name;
        std::vector<FrameRecord> frames;
        std::uint8_t fitByte;
        std::uint32_t hold;
    };
    // Holds of 0 and 1 both mean one frame and merge to 0 without a marker. A fit byte of 7 and a
    // hold of 0xFFFFFF00 aren't known values, so they match a stored 0 instead of counting as
    // different.
    const Case cases[] = {
        {"Same", {frame(1, 5), frame(1, 5)}, 1, 5},
        {"DifferentFit", {frame(1, 5), frame(0, 5)}, MixedFit, 5},
        {"DifferentHold", {frame(0, 5), frame(0, 6)}, 0, MixedHold},
        {"OneFrameStoredAsZeroOrOne", {frame(0, 0), frame(0, 1)}, 0, 0},
        {"UnknownValuesCountAsZero", {frame(0, 0), frame(7, 0xFFFFFF00)}, 0, 0},
        {"MarkersStay", {frame(1, 2), frame(0, 3), frame(1, 2)}, MixedFit, MixedHold},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRecord merged = c.frames.front();
        for (std::size_t i = 1; i < c.frames.size(); ++i)
            MergeFrameRecord(merged, c.frames[i]);
        EXPECT_EQ(FitByte(merged), c.fitByte);
        EXPECT_EQ(StoredHold(merged), c.hold);
    }
}

// A project of three frames in a temporary home: /p/a.bmp (stretch 1), /p/b.bmp (0), /p/c.bmp (1).
class SelectedFrames : public testing::Test {
protected:
    // Writes only the second frame's stretch, so the tests rely on AddPictures giving new frames a
    // stretch of 1. Table tests call this again before each case, which relies on New starting an
    // empty project at the same path.
    void SetUp() override
    {
        ASSERT_TRUE(session.New(home / "project.AVIprj"));
        ASSERT_TRUE(session.AddPictures({"/p/a.bmp", "/p/b.bmp", "/p/c.bmp"}));
        FrameRecord b;
        ASSERT_TRUE(session.ReadFrame(1, b));
        b.Stretch = 0;
        ASSERT_TRUE(session.WriteFrame(1, b));
    }
    // Each frame as "name:stretch".
    std::vector<std::string> Frames() const
    {
        std::vector<std::string> frames;
        for (std::int32_t i = 0; i < session.FrameCount(); ++i) {
            FrameRecord record;
            // EXPECT is used because a failing ASSERT returns without a value, which a function
            // with a result can't do.
            EXPECT_TRUE(session.ReadFrame(i, record));
            frames.push_back(TextField(record.PictureFileName) + ":" + std::to_string(record.Stretch));
        }
        return frames;
    }
    // Declared before the session so that it is destroyed after it: members are destroyed in
    // reverse order, and the session's project lies in this home.
    TempHome home;
    TProjectSession session;
};

TEST_F(SelectedFrames, MergedRecordOfTheSelectedLines)
{
    // Rows count from 0. Rows 0 and 2 differ in name but share stretch 1, so only the name is
    // marked; a single row, as in the last check, comes back with its own values.
    FrameRecord ac = MergeSelectedFrames(session, {0, 2});
    EXPECT_EQ(TextField(ac.PictureFileName), MixedFileNames);
    EXPECT_EQ(ac.Stretch, 1);
    FrameRecord ab = MergeSelectedFrames(session, {0, 1});
    EXPECT_EQ(ab.Stretch, MixedStretch);
    FrameRecord one = MergeSelectedFrames(session, {1});
    EXPECT_EQ(TextField(one.PictureFileName), "/p/b.bmp");
    EXPECT_EQ(one.Stretch, 0);
}

TEST_F(SelectedFrames, SaveWritesTheEditIntoEverySelectedFrame)
{
    struct Case {
        const char* name;
        std::vector<std::int32_t> rows;
        FrameEdit edit;
        std::vector<std::string> frames;
    };
    // The longest name a record takes; one byte more is refused, as
    // NameTooLongForARecordIsRefusedNotCut checks.
    const std::string longest(MaxTextLength, 'n');
    // Name and stretch are kept or replaced independently: a typed name with MixedStretch renames
    // frames 0 and 1 but leaves their flags at 1 and 0. A missing name acts like the
    // MixedFileNames marker.
    const Case cases[] = {
        {"MarkersKeepEachFramesOwnValues", {0, 1, 2}, {MixedFileNames, MixedStretch}, {"/p/a.bmp:1", "/p/b.bmp:0", "/p/c.bmp:1"}},
        {"NoNameKeepsEachFramesOwnName", {0, 1, 2}, {std::nullopt, 0}, {"/p/a.bmp:0", "/p/b.bmp:0", "/p/c.bmp:0"}},
        {"TypedNameGoesToAllGreyedBoxKeepsFlags", {0, 1}, {"/q/new.bmp", MixedStretch}, {"/q/new.bmp:1", "/q/new.bmp:0", "/p/c.bmp:1"}},
        {"CheckingTheGreyedBoxSetsAll", {0, 1, 2}, {MixedFileNames, 1}, {"/p/a.bmp:1", "/p/b.bmp:1", "/p/c.bmp:1"}},
        {"ClearedBoxAndNameOnOneFrame", {2}, {"/p/z.gif", 0}, {"/p/a.bmp:1", "/p/b.bmp:0", "/p/z.gif:0"}},
        {"ANameOfTheFullFieldFits", {1}, {longest, 0}, {"/p/a.bmp:1", longest + ":0", "/p/c.bmp:1"}},
        {"NoSelectionWritesNothing", {}, {"/q/x.bmp", 0}, {"/p/a.bmp:1", "/p/b.bmp:0", "/p/c.bmp:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the project afresh, as the previous case's edits would otherwise carry over into
        // this one's expected frames.
        SetUp();
        // An empty selection counts as success too, although nothing is written.
        EXPECT_TRUE(SaveFrameEdit(session, c.rows, c.edit));
        EXPECT_EQ(Frames(), c.frames);
    }
}

TEST_F(SelectedFrames, SaveWritesPlacementAndHoldOrKeepsEachFramesOwn)
{
    struct Case {
        const char* name;
        FrameEdit edit;
        std::vector<std::string> frames;  // name:placement:hold
    };
    // Placement reads 0 without stretch, 1 with stretch and 2 with stretch and fit. Giving fit
    // alone therefore moves a and c from 1 to 2, while b, which isn't stretched, stays at 0.
    const Case cases[] = {
        {"NeitherGivenKeepsEach", {MixedFileNames, MixedStretch}, {"a:1:1", "b:0:1", "c:1:3"}},
        {"FitGivenToStretchedFrames", {MixedFileNames, MixedStretch, true}, {"a:2:1", "b:0:1", "c:2:3"}},
        {"HoldGivenToAll", {MixedFileNames, MixedStretch, std::nullopt, 7}, {"a:1:7", "b:0:7", "c:1:7"}},
        {"StretchAndFitTogether", {MixedFileNames, 1, true, 1}, {"a:2:1", "b:2:1", "c:2:1"}},
        {"NoStretchNoFit", {MixedFileNames, 0, false}, {"a:0:1", "b:0:1", "c:0:3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        FrameRecord record;
        ASSERT_TRUE(session.ReadFrame(2, record));
        // Gives the third frame a hold unlike the 1 of the others, so a hold that was kept can be
        // told from one that was overwritten.
        SetHoldFrames(record, 3);
        ASSERT_TRUE(session.WriteFrame(2, record));
        ASSERT_TRUE(SaveFrameEdit(session, {0, 1, 2}, c.edit));
        std::vector<std::string> frames;
        for (std::int32_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(session.ReadFrame(i, record));
            frames.push_back(FileBaseName(TextField(record.PictureFileName)) + ":" + std::to_string(int(PlacementOf(record))) + ":"
                             + std::to_string(HoldFrames(record)));
        }
        EXPECT_EQ(frames, c.frames);
    }
}

TEST_F(SelectedFrames, HoldOutOfRangeIsRefusedBeforeAnythingIsWritten)
{
    // Takes the values just outside both ends of the range, and a negative one. The name and
    // stretch in the edit are valid, so unchanged frames show that the hold is checked before the
    // first row is written.
    for (std::int32_t hold : {0, -1, MaxHoldFrames + 1}) {
        ProjectResult saved = SaveFrameEdit(session, {0, 2}, {"/q/x.bmp", 0, std::nullopt, hold});
        EXPECT_FALSE(saved);
        EXPECT_EQ(saved.error, "Frames: takes a whole number from 1 to 100000, not " + std::to_string(hold));
        EXPECT_EQ(Frames(), (std::vector<std::string>{"/p/a.bmp:1", "/p/b.bmp:0", "/p/c.bmp:1"}));
    }
}

TEST_F(SelectedFrames, NameTooLongForARecordIsRefusedNotCut)
{
    // One byte over the limit. The refusal covers the whole edit: the stretch of 0 that comes with
    // the name isn't written to either selected frame.
    ProjectResult saved = SaveFrameEdit(session, {0, 2}, {std::string(MaxTextLength + 1, 'n'), 0});
    EXPECT_FALSE(saved);
    EXPECT_NE(saved.error.find("longer than 260 bytes"), std::string::npos) << saved.error;
    EXPECT_EQ(Frames(), (std::vector<std::string>{"/p/a.bmp:1", "/p/b.bmp:0", "/p/c.bmp:1"}));
}

TEST_F(SelectedFrames, FrameThatCannotBeReadStopsTheEdit)
{
    // Rows are saved in the order given and there is no row 7. Row 0 is already written by then
    // and keeps the edit, as nothing is rolled back, while row 2 is never reached.
    ProjectResult saved = SaveFrameEdit(session, {0, 7, 2}, {"/q/x.bmp", 0});
    EXPECT_FALSE(saved);
    EXPECT_FALSE(saved.error.empty());
    EXPECT_EQ(Frames(), (std::vector<std::string>{"/q/x.bmp:0", "/p/b.bmp:0", "/p/c.bmp:1"}));
}

} // namespace
