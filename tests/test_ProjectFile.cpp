#include "TestSupport.h"

#include "platform/files/Files.h"
#include "project/ProjectFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>

namespace {

TEST(ProjectFile, RecordCountFollowsTheFileSize)
{
    TempDir dir;
    const std::pair<std::size_t, int> cases[] = {
        {0, -1}, {68, -1}, {69, 0}, {359, 0}, {360, 0}, {651, 0}, {652, 1}, {360 + 292 * 3 + 100, 3},
    };
    for (auto [size, count] : cases) {
        WriteBytes(dir / "p.AVIprj", Bytes(size, 0));
        EXPECT_EQ(FrameRecordCount(dir / "p.AVIprj"), count) << size;
    }
    EXPECT_EQ(FrameRecordCount(dir / "missing.AVIprj"), -1);
}

TEST(ProjectFile, ReadsOnlyWholeRecords)
{
    TempDir dir;
    std::string name = dir / "p.AVIprj";
    WriteBytes(name, Bytes(360 + 292 * 3 + 100, 7));
    ProjectHeader header;
    FrameRecord record;
    EXPECT_TRUE(ReadProjectHeader(name, header));
    EXPECT_EQ(header.ColorDepth, 7);
    EXPECT_TRUE(ReadFrameRecord(name, 2, record));
    EXPECT_FALSE(ReadFrameRecord(name, 3, record));
    EXPECT_FALSE(ReadFrameRecord(name, -1, record));

    WriteBytes(name, Bytes(360, 0));
    EXPECT_FALSE(ReadFrameRecord(name, 0, record));
    WriteBytes(name, Bytes(359, 0));
    EXPECT_FALSE(ReadProjectHeader(name, header));
    EXPECT_FALSE(ReadProjectHeader(dir / "missing", header));
}

TEST(ProjectFile, HeaderWriteKeepsTheRecordsAndCreatesMissingFiles)
{
    TempDir dir;
    std::string name = dir / "p.AVIprj";
    ProjectHeader header = NewProjectHeader();
    ASSERT_TRUE(WriteProjectHeader(name, header));  // created
    FrameRecord first = NewFrameRecord();
    ASSERT_TRUE(SetTextField(first.PictureFileName, "/pictures/one.bmp"));
    ASSERT_TRUE(WriteFrameRecord(name, 0, first));   // appends at the count
    ASSERT_TRUE(WriteFrameRecord(name, 1, first));
    EXPECT_EQ(FrameRecordCount(name), 2);

    header.Width = 640;
    ASSERT_TRUE(WriteProjectHeader(name, header));
    EXPECT_EQ(FrameRecordCount(name), 2);
    FrameRecord back;
    ASSERT_TRUE(ReadFrameRecord(name, 1, back));
    EXPECT_EQ(TextField(back.PictureFileName), "/pictures/one.bmp");
    EXPECT_EQ(back.Stretch, 1);
    ProjectHeader readBack;
    ASSERT_TRUE(ReadProjectHeader(name, readBack));
    EXPECT_EQ(readBack.Width, 640);
    EXPECT_EQ(std::memcmp(&readBack, &header, sizeof header), 0);
}

TEST(ProjectFile, RecordWriteNeverCreatesAFile)
{
    TempDir dir;
    EXPECT_FALSE(WriteFrameRecord(dir / "missing.AVIprj", 0, NewFrameRecord()));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.AVIprj"));
}

TEST(ProjectFile, LayoutOfNewRecords)
{
    ProjectHeader header = NewProjectHeader();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&header);
    EXPECT_EQ(bytes[269], 3);   // 24 bits
    EXPECT_EQ(bytes[270], 8);   // 8 frames per second, little-endian at an unaligned offset
    EXPECT_EQ(bytes[338], 1);   // play after generation
    EXPECT_EQ(std::count(bytes, bytes + 360, 0), 357);

    FrameRecord record = NewFrameRecord();
    const auto* r = reinterpret_cast<const std::uint8_t*>(&record);
    EXPECT_EQ(r[266], 1);
    EXPECT_EQ(std::count(r, r + 292, 0), 291);
}

std::uint32_t U32At(const ProjectHeader& header, std::size_t offset)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&header);
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 | std::uint32_t(bytes[offset + 2]) << 16
        | std::uint32_t(bytes[offset + 3]) << 24;
}

// The rate's numerator stays where whole rates always were and its denominator takes the first
// reserved bytes; a whole rate leaves them zero, as every older project has them.
TEST(ProjectFile, FrameRateDenominatorTakesTheFirstReservedBytes)
{
    TempDir dir;
    const std::string name = dir / "p.AVIprj";
    const struct {
        TFrameRate set, stored;
    } cases[] = {{{30000, 1001}, {30000, 1001}}, {{25, 2}, {25, 2}}, {{60, 2}, {30, 1}}, {{25, 1}, {25, 1}}};
    for (const auto& c : cases) {
        ProjectHeader header = NewProjectHeader();
        SetHeaderFrameRate(header, c.set);
        ASSERT_TRUE(WriteProjectHeader(name, header));
        ProjectHeader back;
        ASSERT_TRUE(ReadProjectHeader(name, back));
        EXPECT_EQ(HeaderFrameRate(back), c.stored);
        EXPECT_EQ(U32At(back, 270), std::uint32_t(c.stored.numerator));
        EXPECT_EQ(U32At(back, 339), c.stored.denominator == 1 ? 0u : std::uint32_t(c.stored.denominator));
        EXPECT_EQ(std::count(back.Reserved + 4, back.Reserved + 21, 0), 17);
        EXPECT_EQ(ForeignFrameRateNote(back), "");
    }
    ProjectHeader whole = NewProjectHeader();
    SetHeaderFrameRate(whole, {8, 1});
    const ProjectHeader asNewWrites = NewProjectHeader();
    EXPECT_EQ(std::memcmp(&whole, &asNewWrites, sizeof whole), 0);
}

// A reader that knows only whole rates reads the header and the records as before: the numerator
// is its rate, the frames are stretched pictures, and its own header writes carry the denominator
// through. Its rate changed beside a denominator left in place makes no rate with it; that reads
// as the whole rate it typed, and is said.
TEST(ProjectFile, WholeRateReadersSeeTheNumeratorAndCarryTheDenominator)
{
    TempDir dir;
    const std::string name = dir / "p.AVIprj";
    ProjectHeader header = NewProjectHeader();
    SetHeaderFrameRate(header, {30000, 1001});
    ASSERT_TRUE(WriteProjectHeader(name, header));
    FrameRecord record = NewFrameRecord();
    ASSERT_TRUE(SetTextField(record.PictureFileName, "/pictures/one.bmp"));
    ASSERT_TRUE(WriteFrameRecord(name, 0, record));

    ProjectHeader seen;
    ASSERT_TRUE(ReadProjectHeader(name, seen));
    EXPECT_EQ(std::int32_t(seen.FramesPerSecond), 30000);
    EXPECT_EQ(int(seen.ColorDepth), 3);
    FrameRecord frame;
    ASSERT_TRUE(ReadFrameRecord(name, 0, frame));
    EXPECT_EQ(frame.Stretch, 1);
    EXPECT_EQ(TextField(frame.PictureFileName), "/pictures/one.bmp");
    EXPECT_FALSE(ReadFrameRecord(name, 1, frame));

    seen.Width = 640;  // a read, change and write of the whole header
    ASSERT_TRUE(WriteProjectHeader(name, seen));
    ProjectHeader after;
    ASSERT_TRUE(ReadProjectHeader(name, after));
    EXPECT_EQ(HeaderFrameRate(after), (TFrameRate{30000, 1001}));

    after.FramesPerSecond = 24;
    ASSERT_TRUE(WriteProjectHeader(name, after));
    ASSERT_TRUE(ReadProjectHeader(name, after));
    EXPECT_EQ(HeaderFrameRate(after), (TFrameRate{24, 1}));
    EXPECT_EQ(ForeignFrameRateNote(after),
              "The frame rate's denominator in the project's header (1001) makes no rate of 1 to 1000 frames per second; "
              "this program did not write it. The rate is read as 24 frames per second.");
}

// Bytes of an older project in the denominator's place read as this program's values where they
// make no allowed rate; where they do, nothing tells them from a rate written here.
TEST(ProjectFile, ForeignDenominatorsReadAsOne)
{
    const struct {
        std::int32_t numerator;
        std::uint32_t stored;
        TFrameRate read;
        bool noted;
    } cases[] = {
        {8, 0, {8, 1}, false},           {8, 1, {8, 1}, false},          {30000, 1001, {30000, 1001}, false},
        {8, 3, {8, 3}, false},           {24, 1001, {24, 1}, true},      {8, 0xFFFFFFFFu, {8, 1}, true},
        {0, 7, {0, 1}, true},            {1000, 1001, {1000, 1}, true},  {8, 0x41414141u, {8, 1}, true},
    };
    for (const auto& c : cases) {
        ProjectHeader header = NewProjectHeader();
        header.FramesPerSecond = c.numerator;
        for (int i = 0; i < 4; ++i)
            header.Reserved[i] = std::uint8_t(c.stored >> (8 * i));
        EXPECT_EQ(HeaderFrameRate(header), c.read) << c.numerator << "/" << c.stored;
        EXPECT_EQ(!ForeignFrameRateNote(header).empty(), c.noted) << c.numerator << "/" << c.stored;
    }
}

TEST(TextFields, TakeBytesUpToTheFirstZeroAndRefuseTooLongText)
{
    FrameRecord record;
    std::memset(record.PictureFileName, 'a', TextFieldSize);
    EXPECT_EQ(TextField(record.PictureFileName), std::string(261, 'a'));

    EXPECT_TRUE(SetTextField(record.PictureFileName, "short"));
    EXPECT_EQ(TextField(record.PictureFileName), "short");
    EXPECT_EQ(record.PictureFileName[6], 'a');  // bytes after the terminator keep their value

    EXPECT_TRUE(SetTextField(record.PictureFileName, std::string(260, 'b')));
    EXPECT_EQ(TextField(record.PictureFileName), std::string(260, 'b'));
    EXPECT_FALSE(SetTextField(record.PictureFileName, std::string(261, 'c')));
    EXPECT_FALSE(SetTextField(record.PictureFileName, std::string("a\0b", 3)));
    EXPECT_EQ(TextField(record.PictureFileName), std::string(260, 'b'));
    EXPECT_EQ(record.Stretch, 0);  // nothing spilled into the next field
}

// The folder is resolved through links and "..", the file name is kept even when it is a link,
// and a folder that does not exist is left in the name as given.
TEST(SmallOperations, AbsoluteProjectPathResolvesOnlyTheFolder)
{
    TempDir dir;
    const std::string real = std::filesystem::canonical(dir.Path()).string();
    std::filesystem::create_directory(dir / "films");
    std::filesystem::create_directory_symlink(dir / "films", dir / "link");
    std::filesystem::create_symlink(dir / "elsewhere.AVIprj", dir / "films/named.AVIprj");
    EXPECT_EQ(AbsoluteProjectPath(dir / "link/../films/named.AVIprj"), real + "/films/named.AVIprj");
    EXPECT_EQ(AbsoluteProjectPath(dir / "link/new.AVIprj"), real + "/films/new.AVIprj");
    EXPECT_EQ(AbsoluteProjectPath(dir / "missing/new.AVIprj"), real + "/missing/new.AVIprj");
}

TEST(SmallOperations, BaseNameDepthAndSize)
{
    const std::pair<const char*, const char*> names[] = {
        {"/pics/shot.01.bmp", "shot.01"}, {"/pics.old/shot", "shot"}, {"/pics/name.", "name"},
        {"plain", "plain"}, {"C:\\pics\\shot.bmp", "C:\\pics\\shot"}, {"/dir/", ""},
    };
    for (auto [path, base] : names)
        EXPECT_EQ(FileBaseName(path), base) << path;
    EXPECT_EQ(FileNamePart("/pics.old/shot.01.bmp"), "shot.01.bmp");
    EXPECT_EQ(FileNamePart("C:\\pics\\shot.bmp"), "C:\\pics\\shot.bmp");
    EXPECT_EQ(FolderPart("/pics.old/shot.01.bmp"), "/pics.old/");
    EXPECT_EQ(FolderPart("C:\\pics\\shot.bmp"), "");
    EXPECT_TRUE(IsProjectFileName("/work.v2/film.AVIprj"));
    EXPECT_FALSE(IsProjectFileName("/work/film.aviprj"));
    EXPECT_FALSE(IsProjectFileName("/work/film.AVIprj.bak"));

    EXPECT_EQ(ReplaceChar("a b c", ' ', '_'), "a_b_c");

    ProjectHeader header;
    const std::pair<std::uint8_t, int> depths[] = {{0, 1}, {1, 4}, {2, 8}, {3, 24}, {7, 24}, {255, 24}};
    for (auto [index, bits] : depths) {
        header.ColorDepth = index;
        EXPECT_EQ(ColorDepthBits(header), bits) << int(index);
    }
    const std::pair<int, std::uint8_t> indices[] = {{1, 0}, {4, 1}, {8, 2}, {24, 3}, {16, 3}, {0, 3}};
    for (auto [bits, index] : indices)
        EXPECT_EQ(ColorDepthIndex(bits), index) << bits;
    EXPECT_EQ(SizeText(640, 480), "640 x 480");
}

TEST(WorkingCopy, NamesAreNewEmptyFilesInTheTemporaryFolder)
{
    TempDir dir;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    std::string first = MakeWorkingCopyName();
    std::string second = MakeWorkingCopyName();
    unsetenv("TMPDIR");
    EXPECT_NE(first, second);
    for (const std::string& name : {first, second}) {
        std::filesystem::path path(name);
        EXPECT_EQ(path.parent_path(), std::filesystem::path(dir.Path()));
        EXPECT_EQ(path.filename().string().substr(0, 3), "AVI");
        EXPECT_EQ(path.extension(), ".TMP");
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(std::filesystem::file_size(path), 0u);
    }
}

// The placement and the hold live in FrameRecord.Reserved2: the fit byte at 267 of the record and
// the hold at 268..271, little-endian, one frame stored as 0.
TEST(FrameSettings, PlacementAndHoldLiveInTheReservedBytes)
{
    struct Case {
        Placement placement;
        std::int32_t hold;
        std::uint8_t stretchByte, fitByte;
        Bytes holdBytes;
    };
    const Case cases[] = {
        {Placement::Stretch, 1, 1, 0, {0, 0, 0, 0}},
        {Placement::TopLeft, 2, 0, 0, {2, 0, 0, 0}},
        {Placement::Fit, 5, 1, 1, {5, 0, 0, 0}},
        {Placement::Fit, MaxHoldFrames, 1, 1, {0xA0, 0x86, 0x01, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.placement) * 1000000 + c.hold);
        FrameRecord record = NewFrameRecord();
        SetPlacement(record, c.placement);
        ASSERT_TRUE(SetHoldFrames(record, c.hold));
        Bytes bytes(sizeof record);
        std::memcpy(bytes.data(), &record, sizeof record);
        EXPECT_EQ(bytes[266], c.stretchByte);
        EXPECT_EQ(bytes[267], c.fitByte);
        EXPECT_EQ(Bytes(bytes.begin() + 268, bytes.begin() + 272), c.holdBytes);
        EXPECT_EQ(std::count(bytes.begin() + 272, bytes.end(), 0), 292 - 272);
        EXPECT_EQ(PlacementOf(record), c.placement);
        EXPECT_EQ(IsFitPlacement(record), c.placement == Placement::Fit);
        EXPECT_EQ(HoldFrames(record), c.hold);
    }
    FrameRecord record = NewFrameRecord();
    for (std::int32_t refused : {0, -1, MaxHoldFrames + 1, INT32_MIN}) {
        EXPECT_FALSE(SetHoldFrames(record, refused)) << refused;
        EXPECT_EQ(StoredHold(record), 0u);
    }
    // A reader that does not know fit may clear the stretch flag: the picture is then top-left.
    SetPlacement(record, Placement::Fit);
    record.Stretch = 0;
    EXPECT_EQ(PlacementOf(record), Placement::TopLeft);
}

// A project of this version read by the record functions alone, as a reader that knows nothing
// of the reserved bytes reads it: every picture stretched, one record (one frame) per picture.
TEST(FrameSettings, ARecordReaderThatKnowsNoSettingsSeesStretchedPicturesOneFrameEach)
{
    TempDir dir;
    const std::string project = dir / "p.AVIprj";
    ASSERT_TRUE(WriteProjectHeader(project, NewProjectHeader()));
    const std::pair<Placement, std::int32_t> frames[] = {{Placement::Fit, 5}, {Placement::Stretch, 3}, {Placement::Fit, 1}};
    for (std::int32_t i = 0; i < 3; ++i) {
        FrameRecord record = NewFrameRecord();
        SetTextField(record.PictureFileName, "/p/" + std::to_string(i) + ".bmp");
        SetPlacement(record, frames[i].first);
        SetHoldFrames(record, frames[i].second);
        ASSERT_TRUE(WriteFrameRecord(project, i, record));
    }
    EXPECT_EQ(FrameRecordCount(project), 3);
    for (std::int32_t i = 0; i < 3; ++i) {
        FrameRecord record;
        ASSERT_TRUE(ReadFrameRecord(project, i, record));
        EXPECT_EQ(TextField(record.PictureFileName), "/p/" + std::to_string(i) + ".bmp");
        EXPECT_NE(record.Stretch, 0) << i;
        EXPECT_EQ(record.Reserved0, 0);
        EXPECT_EQ(std::count(std::begin(record.Reserved1), std::end(record.Reserved1), 0), 4);
    }
    EXPECT_EQ(TotalFrameCount(project), 9);
    EXPECT_EQ(TotalFrameCount(dir / "missing.AVIprj"), 0);
}

// Bytes this version never writes there (another program's, or garbage) read as 0: no fit, one
// frame; SanitizeFrameRecord puts the 0 in and says so, and leaves every value of its own alone.
TEST(FrameSettings, ValuesThisVersionDidNotWriteReadAsZero)
{
    struct Case {
        std::uint8_t fitByte;
        std::uint32_t hold;
        bool changed;
        Placement placement;
        std::int32_t frames;
    };
    const Case cases[] = {
        {0, 0, false, Placement::Stretch, 1},
        {1, 1, false, Placement::Fit, 1},
        {1, std::uint32_t(MaxHoldFrames), false, Placement::Fit, MaxHoldFrames},
        {2, 7, true, Placement::Stretch, 7},
        {255, 0, true, Placement::Stretch, 1},
        {0, std::uint32_t(MaxHoldFrames) + 1, true, Placement::Stretch, 1},
        {1, 0xFFFFFFFF, true, Placement::Fit, 1},
        {0x37, 0x41424344, true, Placement::Stretch, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fitByte) + " " + std::to_string(c.hold));
        FrameRecord record = NewFrameRecord();
        SetFitByte(record, c.fitByte);
        SetStoredHold(record, c.hold);
        EXPECT_EQ(PlacementOf(record), c.placement);
        EXPECT_EQ(HoldFrames(record), c.frames);
        EXPECT_EQ(SanitizeFrameRecord(record), c.changed);
        EXPECT_EQ(PlacementOf(record), c.placement);
        EXPECT_EQ(HoldFrames(record), c.frames);
        EXPECT_FALSE(SanitizeFrameRecord(record));
    }
}

} // namespace
