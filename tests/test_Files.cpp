/*
 * Exercises the file layer on a real file system, each test in a temporary folder of its own.
 * TFile is checked for its open modes, positioned reads, size, lock and identity; the functions
 * that replace a file are checked for leaving either the old content or the whole new one. Two
 * techniques recur: counting the folder's entries exposes leftover temporary files, and setting
 * errno to EINVAL before a call proves that a 0 seen afterwards was put there by the call.
 */
#include "TestSupport.h"

#include "platform/files/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cerrno>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::size_t FilesIn(const std::string& folder)
{
    // Counts every direct entry, including folders, links and FIFOs, without descending. A
    // default-constructed iterator is the end.
    return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(TFile, OpenModes)
{
    TempDir dir;
    std::string name = dir / "f";
    EXPECT_FALSE(TFile(name, OpenMode::ReadExisting).IsOpen());
    EXPECT_FALSE(TFile(name, OpenMode::WriteExisting).IsOpen());
    // Neither of the failed opens may have created the file.
    EXPECT_FALSE(fs::exists(name));

    WriteBytes(name, {1, 2, 3, 4});
    {
        TFile always(name, OpenMode::WriteAlways);  // never truncates
        // Writing one byte at offset 1 turns 1 2 3 4 into 1 9 3 4. Had the open emptied the file,
        // the bytes after it would be gone.
        always.Seek(1);
        EXPECT_EQ(always.Write("\x09", 1), 1u);
    }
    EXPECT_EQ(ReadBytes(name), (Bytes{1, 9, 3, 4}));
    { TFile fresh(name, OpenMode::WriteNew); }
    // WriteNew empties a file that already exists, even when nothing is written.
    EXPECT_EQ(fs::file_size(name), 0u);
    EXPECT_FALSE(TFile(dir.Path(), OpenMode::ReadExisting).IsOpen());  // a folder is no file
}

// A FIFO or a device would block the program or never end: only a regular file opens, at once,
// in every mode, and errno 0 leaves the wording to the caller.
TEST(TFile, OpensRegularFilesOnly)
{
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    alarm(20);  // a regression blocks in open(): the alarm ends the test instead of hanging it
    for (const std::string& name : {fifo, std::string("/dev/zero"), std::string("/dev/null"), dir.Path()}) {
        for (OpenMode mode : {OpenMode::ReadExisting, OpenMode::WriteExisting, OpenMode::WriteAlways, OpenMode::WriteNew}) {
            // Set anew for each open, so a 0 left by the previous one cannot pass for this one's.
            errno = EINVAL;
            TFile file(name, mode);
            EXPECT_FALSE(file.IsOpen()) << name << " mode " << int(mode);
            if (mode == OpenMode::ReadExisting) {
                EXPECT_EQ(errno, 0) << name;
            }
        }
        EXPECT_FALSE(CopyFileTo(name, dir / "copy")) << name;
    }
    // A pending alarm would otherwise go off in a later test and end the whole program.
    alarm(0);
    EXPECT_FALSE(fs::exists(dir / "copy"));
}

TEST(Files, SameFileThroughLinks)
{
    TempDir dir;
    WriteBytes(dir / "a", {1});
    WriteBytes(dir / "b", {1});
    fs::create_hard_link(dir / "a", dir / "hard");
    fs::create_symlink(dir / "a", dir / "soft");
    struct Case {
        std::string first, second;
        bool same;
    };
    // Sameness means the same file on disk, reached by whatever path or link. A missing file is
    // not even the same as itself, as there is nothing to compare.
    const Case cases[] = {
        {dir / "a", dir / "a", true},
        {dir / "a", dir / "hard", true},
        {dir / "soft", dir / "a", true},
        {dir / "a", dir.Path() + "/./a", true},
        {dir / "a", dir / "b", false},  // equal bytes, another file
        {dir / "a", dir / "missing", false},
        {dir / "missing", dir / "missing", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSameFile(c.first, c.second), c.same) << c.first << " " << c.second;
}

TEST(TFile, PositionedReadsStopAtTheEnd)
{
    TempDir dir;
    WriteBytes(dir / "f", {1, 2, 3, 4, 5});
    TFile file(dir / "f", OpenMode::ReadExisting);
    EXPECT_EQ(file.Size(), 5);
    std::uint8_t buffer[4];
    file.Seek(3);
    // Four bytes are asked for, but only two lie between offset 3 and the end. The short count is
    // the result, not an error.
    EXPECT_EQ(file.Read(buffer, 4), 2u);
    EXPECT_EQ(buffer[0], 4);
    file.Seek(2);
    // Offset 2 plus 3 bytes ends exactly at the size of 5, which still succeeds; the next single
    // byte does not.
    EXPECT_TRUE(file.ReadExact(buffer, 3));
    EXPECT_FALSE(file.ReadExact(buffer, 1));
    file.Seek(-1);
    // A negative position reads nothing.
    EXPECT_EQ(file.Read(buffer, 1), 0u);
    // -1 tells a file that is not open from an empty one.
    EXPECT_EQ(TFile().Size(), -1);
}

// A reader takes the file as it was when opened; a writer sees what it wrote.
TEST(TFile, ReadersKeepTheSizeAtOpenWritersSeeTheirOwn)
{
    TempDir dir;
    const std::string name = dir / "f";
    WriteBytes(name, {1, 2, 3});
    // The reader has to be opened before the writer extends the file, or it would see 5 bytes from
    // the start.
    TFile reader(name, OpenMode::ReadExisting);
    TFile writer(name, OpenMode::WriteExisting);
    writer.Seek(3);
    ASSERT_EQ(writer.Write("\x04\x05", 2), 2u);
    EXPECT_EQ(writer.Size(), 5);
    EXPECT_EQ(reader.Size(), 3);
    // The size remembered at opening moves along with the file, while a fresh open of the same
    // name sees 5.
    TFile moved = std::move(reader);
    EXPECT_EQ(moved.Size(), 3);
    EXPECT_EQ(TFile(name, OpenMode::ReadExisting).Size(), 5);
    moved.Close();
    EXPECT_EQ(moved.Size(), -1);
}

TEST(CopyFileTo, ReplacesTheTargetWholeAndKeepsItsMode)
{
    TempDir dir;
    WriteBytes(dir / "from", Bytes(200000, 5));
    WriteBytes(dir / "to", {1});
    ::chmod((dir / "to").c_str(), 0640);
    ASSERT_TRUE(CopyFileTo(dir / "from", dir / "to"));
    EXPECT_EQ(ReadBytes(dir / "to"), Bytes(200000, 5));
    // 0640 differs from the 0644 that a newly written file gets below, so this mode can only have
    // come from the old target.
    EXPECT_EQ(fs::status(dir / "to").permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(FilesIn(dir.Path()), 2u);  // no temporary file left behind

    EXPECT_FALSE(CopyFileTo(dir / "missing", dir / "to"));
    // A copy that fails for want of a source must leave the existing target untouched.
    EXPECT_EQ(ReadBytes(dir / "to"), Bytes(200000, 5));
    EXPECT_FALSE(CopyFileTo(dir / "from", dir / "no/folder/to"));
}

TEST(WriteFileAtomically, WritesNewAndExistingFiles)
{
    TempDir dir;
    ASSERT_TRUE(WriteFileAtomically(dir / "new", "abc", 3));
    EXPECT_EQ(ReadBytes(dir / "new"), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(fs::status(dir / "new").permissions() & fs::perms::all, fs::perms(0644));
    // Shorter than the content before it, so leftover bytes of "abc" would show.
    ASSERT_TRUE(WriteFileAtomically(dir / "new", "z", 1));
    EXPECT_EQ(ReadBytes(dir / "new"), (Bytes{'z'}));
    EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

// Replacing goes to the file a symbolic link leads to, so the link stays; a name that is not a
// regular file (a FIFO, a folder) is never replaced by one, and errno 0 leaves the wording to the
// caller.
TEST(WriteFileAtomically, ReplacesOnlyRegularFilesThroughTheirLinks)
{
    TempDir dir;
    WriteBytes(dir / "file", {1});
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    // A relative target counts from the link's own folder, not from the current directory, and has
    // to be resolved that way.
    fs::create_symlink("file", dir / "link");
    fs::create_symlink("link", dir / "link-to-link");
    fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
    // A link to itself, which can never be resolved to a file.
    fs::create_symlink("loop", dir / "loop");
    struct Case {
        std::string name;
        bool written;
    };
    const Case cases[] = {{"link", true}, {"link-to-link", true}, {"fifo", false}, {"link-to-fifo", false}, {"folder", false}, {"loop", false}};
    for (const Case& c : cases) {
        errno = EINVAL;
        const bool written = WriteFileAtomically(dir / c.name, "new", 3);
        EXPECT_EQ(written, c.written) << c.name;
        // The loop is exempt because resolving it fails with a system error, not because the name
        // leads to something other than a regular file.
        if (!written && c.name != "loop") {
            EXPECT_EQ(errno, 0) << c.name;
        }
        // The same rule holds for copying. For the two links that lead to the source itself, the
        // copy must succeed and keep the content, which the check after the loop confirms.
        EXPECT_EQ(CopyFileTo(dir / "file", dir / c.name), c.written) << c.name;
    }
    EXPECT_EQ(ReadBytes(dir / "file"), (Bytes{'n', 'e', 'w'}));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::is_symlink(dir / "link-to-link"));
    // symlink_status does not follow links, so this looks at the entry itself.
    EXPECT_EQ(fs::symlink_status(dir / "fifo").type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_EQ(FilesIn(dir.Path()), 7u);  // no temporary file left behind
}

// Until Commit the old file stays as it was; dropped, the replacement leaves nothing behind.
TEST(TFileReplacement, TakesThePlaceOnlyOnCommit)
{
    TempDir dir;
    WriteBytes(dir / "video", {'o', 'l', 'd'});
    {
        // The inner scope ends the replacement without Commit, and its destructor has to remove
        // the temporary file before the folder is counted.
        TFileReplacement dropped;
        ASSERT_TRUE(dropped.Begin(dir / "video"));
        WriteBytes(dropped.TemporaryName(), {'n', 'e', 'w'});
    }
    EXPECT_EQ(ReadBytes(dir / "video"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(FilesIn(dir.Path()), 1u);

    TFileReplacement kept;
    ASSERT_TRUE(kept.Begin(dir / "video"));
    WriteBytes(kept.TemporaryName(), {'n', 'e', 'w'});
    ASSERT_TRUE(kept.Commit());
    EXPECT_EQ(ReadBytes(dir / "video"), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(FilesIn(dir.Path()), 1u);
    // A replacement can be committed once; after that there is nothing left to put in place.
    EXPECT_FALSE(kept.Commit());
}

// A lock held by one open file keeps every other open of the same file out, in this process too,
// until the holder is closed.
TEST(TFile, ALockLastsUntilItsFileIsClosed)
{
    TempDir dir;
    const std::string name = dir / "owner";
    WriteBytes(name, {'0'});
    // Two separate opens within one process. A POSIX record lock belongs to the process and would
    // not keep the second out, so the lock has to belong to the open file.
    TFile holder(name, OpenMode::WriteExisting), other(name, OpenMode::ReadExisting);
    ASSERT_TRUE(holder.Lock(false));
    EXPECT_FALSE(other.Lock(false));
    holder.Close();
    EXPECT_TRUE(other.Lock(false));
    EXPECT_FALSE(TFile().Lock(false));
}

TEST(Files, IdentityTellsOneStateOfAFileFromAnother)
{
    TempDir dir;
    const std::string name = dir / "f", link = dir / "link", other = dir / "other";
    WriteBytes(name, {1, 2});
    fs::create_symlink("f", link);
    // The same file identified in three ways: by name, through a symbolic link, and from an open
    // file.
    TFileIdentity first, through, open;
    ASSERT_TRUE(FileIdentityOf(name, first));
    ASSERT_TRUE(FileIdentityOf(link, through));
    ASSERT_TRUE(TFile(name, OpenMode::ReadExisting).Identity(open));
    EXPECT_EQ(through, first);
    EXPECT_EQ(open, first);
    EXPECT_FALSE(TFile().Identity(open));
    EXPECT_FALSE(FileIdentityOf(dir / "missing", open));

    // Same bytes and size as the first file, so a difference in identity cannot come from the
    // content.
    WriteBytes(other, {1, 2});
    TFileIdentity moved;
    ASSERT_TRUE(RenameFile(other, name));
    ASSERT_TRUE(FileIdentityOf(name, moved));
    EXPECT_NE(moved, first);  // another file in its place
    EXPECT_FALSE(fs::exists(other));

    EXPECT_TRUE(IsOwnRegularFile(name));
    EXPECT_FALSE(IsOwnRegularFile(link));  // a link, even to an own file
    EXPECT_FALSE(IsOwnRegularFile(dir.Path()));
    EXPECT_FALSE(IsOwnRegularFile(dir / "missing"));

    std::vector<std::string> entries = FolderEntries(dir.Path());
    // Compared as sets because a folder is listed in no particular order. The equality also shows
    // that "." and ".." are left out.
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), (std::set<std::string>{"f", "link"}));
    // A missing folder gives the same empty list as an empty folder, so callers cannot tell the
    // two apart by it.
    EXPECT_TRUE(FolderEntries(dir / "missing").empty());
}

TEST(Files, ExistenceAndDeletion)
{
    TempDir dir;
    WriteBytes(dir / "f", {});
    EXPECT_TRUE(FileExists(dir / "f"));
    EXPECT_FALSE(FileExists(dir.Path()));
    EXPECT_TRUE(DeleteFileNamed(dir / "f"));
    EXPECT_FALSE(FileExists(dir / "f"));
    // Deleting a name that no longer exists reports failure.
    EXPECT_FALSE(DeleteFileNamed(dir / "f"));
}

TEST(TemporaryNames, FollowTmpdirAndAreUnique)
{
    TempDir dir;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    // The slash is appended, so a file name can be added directly to the result.
    EXPECT_EQ(TempFolder(), dir.Path() + "/");
    unsetenv("TMPDIR");
    EXPECT_EQ(TempFolder(), "/tmp/");

    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
        std::string name = MakeTempFileName(dir.Path(), "AVI");
        ASSERT_FALSE(name.empty());
        EXPECT_TRUE(names.insert(name).second);
        // The file already exists when its name is returned, which reserves the name, and only its
        // owner can read or write it.
        EXPECT_EQ(fs::status(name).permissions() & fs::perms::all, fs::perms(0600));
    }
    // An empty name is how failure is reported.
    EXPECT_EQ(MakeTempFileName(dir / "missing", "AVI"), "");
}

} // namespace
