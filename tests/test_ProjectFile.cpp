#include "TestSupport.h"

#include "platform/files/Files.h"
#include "project/ProjectFile.h"

#include <gtest/gtest.h>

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

} // namespace
