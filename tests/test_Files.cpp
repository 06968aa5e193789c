#include "TestSupport.h"

#include "platform/files/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

std::size_t FilesIn(const std::string& folder)
{
    return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(TFile, OpenModes)
{
    TempDir dir;
    std::string name = dir / "f";
    EXPECT_FALSE(TFile(name, OpenMode::ReadExisting).IsOpen());
    EXPECT_FALSE(TFile(name, OpenMode::WriteExisting).IsOpen());
    EXPECT_FALSE(fs::exists(name));

    WriteBytes(name, {1, 2, 3, 4});
    {
        TFile always(name, OpenMode::WriteAlways);  // never truncates
        always.Seek(1);
        EXPECT_EQ(always.Write("\x09", 1), 1u);
    }
    EXPECT_EQ(ReadBytes(name), (Bytes{1, 9, 3, 4}));
    { TFile fresh(name, OpenMode::WriteNew); }
    EXPECT_EQ(fs::file_size(name), 0u);
    EXPECT_FALSE(TFile(dir.Path(), OpenMode::ReadExisting).IsOpen());  // a folder is no file
}

TEST(TFile, PositionedReadsStopAtTheEnd)
{
    TempDir dir;
    WriteBytes(dir / "f", {1, 2, 3, 4, 5});
    TFile file(dir / "f", OpenMode::ReadExisting);
    EXPECT_EQ(file.Size(), 5);
    std::uint8_t buffer[4];
    file.Seek(3);
    EXPECT_EQ(file.Read(buffer, 4), 2u);
    EXPECT_EQ(buffer[0], 4);
    file.Seek(2);
    EXPECT_TRUE(file.ReadExact(buffer, 3));
    EXPECT_FALSE(file.ReadExact(buffer, 1));
    file.Seek(-1);
    EXPECT_EQ(file.Read(buffer, 1), 0u);
    EXPECT_EQ(TFile().Size(), -1);
}

TEST(CopyFileTo, ReplacesTheTargetWholeAndKeepsItsMode)
{
    TempDir dir;
    WriteBytes(dir / "from", Bytes(200000, 5));
    WriteBytes(dir / "to", {1});
    ::chmod((dir / "to").c_str(), 0640);
    ASSERT_TRUE(CopyFileTo(dir / "from", dir / "to"));
    EXPECT_EQ(ReadBytes(dir / "to"), Bytes(200000, 5));
    EXPECT_EQ(fs::status(dir / "to").permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(FilesIn(dir.Path()), 2u);  // no temporary file left behind

    EXPECT_FALSE(CopyFileTo(dir / "missing", dir / "to"));
    EXPECT_EQ(ReadBytes(dir / "to"), Bytes(200000, 5));
    EXPECT_FALSE(CopyFileTo(dir / "from", dir / "no/folder/to"));
}

TEST(WriteFileAtomically, WritesNewAndExistingFiles)
{
    TempDir dir;
    ASSERT_TRUE(WriteFileAtomically(dir / "new", "abc", 3));
    EXPECT_EQ(ReadBytes(dir / "new"), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(fs::status(dir / "new").permissions() & fs::perms::all, fs::perms(0644));
    ASSERT_TRUE(WriteFileAtomically(dir / "new", "z", 1));
    EXPECT_EQ(ReadBytes(dir / "new"), (Bytes{'z'}));
    EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

TEST(Files, ExistenceAndDeletion)
{
    TempDir dir;
    WriteBytes(dir / "f", {});
    EXPECT_TRUE(FileExists(dir / "f"));
    EXPECT_FALSE(FileExists(dir.Path()));
    EXPECT_TRUE(DeleteFileNamed(dir / "f"));
    EXPECT_FALSE(FileExists(dir / "f"));
    EXPECT_FALSE(DeleteFileNamed(dir / "f"));
}

TEST(TemporaryNames, FollowTmpdirAndAreUnique)
{
    TempDir dir;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    EXPECT_EQ(TempFolder(), dir.Path() + "/");
    unsetenv("TMPDIR");
    EXPECT_EQ(TempFolder(), "/tmp/");

    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
        std::string name = MakeTempFileName(dir.Path(), "AVI");
        ASSERT_FALSE(name.empty());
        EXPECT_TRUE(names.insert(name).second);
        EXPECT_EQ(fs::status(name).permissions() & fs::perms::all, fs::perms(0600));
    }
    EXPECT_EQ(MakeTempFileName(dir / "missing", "AVI"), "");
}

} // namespace
