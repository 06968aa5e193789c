#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Win32-style file access on POSIX: a handle owned by an object, positioned whole-block reads and
// writes, and the few folder services the program needs. File names are byte strings.

enum class OpenMode {
    ReadExisting,   // GENERIC_READ, OPEN_EXISTING
    WriteExisting,  // GENERIC_WRITE, OPEN_EXISTING
    WriteAlways,    // GENERIC_WRITE, OPEN_ALWAYS: created when missing, never truncated
    WriteNew,       // GENERIC_WRITE, CREATE_ALWAYS: created or emptied
};

// What tells one state of a file from another without reading it: the file itself (device and
// inode: a rename in its place is another file) and its size and modification time.
struct TFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const TFileIdentity&) const = default;
    // The same file, whatever its state.
    bool SameFileAs(const TFileIdentity& other) const { return device == other.device && inode == other.inode; }
};

class TFile {
public:
    TFile() = default;
    TFile(const std::string& name, OpenMode mode) { Open(name, mode); }
    ~TFile() { Close(); }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    TFile(TFile&& other) noexcept
        : fd_(other.fd_), pos_(other.pos_), sizeWhenOpened_(other.sizeWhenOpened_), owned_(other.owned_)
    {
        other.fd_ = -1;
    }
    TFile& operator=(TFile&& other) noexcept;

    // Opens a regular file only. Anything else (a folder, a FIFO, a device) is refused at once,
    // without waiting for it, and with errno 0: the caller words that failure its own way.
    bool Open(const std::string& name, OpenMode mode);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();
    // Another handle, with a position of its own, on the open file, which stays this object's to
    // close: the borrowed handle must not outlive it.
    TFile Borrow() const;

    // Size in bytes, or -1 when the file is not open. A file opened for reading answers the size it
    // had when it was opened: its readers take it as it was then, without asking again.
    std::int64_t Size() const;

    // Moves the position for the next Read or Write (SetFilePointer from the start).
    void Seek(std::int64_t offset) { pos_ = offset; }
    std::int64_t Position() const { return pos_; }

    // Reads or writes up to count bytes at the position and advances it; returns the number of
    // bytes transferred (fewer at the end of the file or on an error).
    std::size_t Read(void* buffer, std::size_t count);
    std::size_t Write(const void* buffer, std::size_t count);

    // Forces the written bytes to the disk (fsync).
    bool Sync();

    // Takes the exclusive advisory lock of the open file (flock), waiting for another holder to
    // let it go or, without wait, failing at once. The lock lasts until the file is closed, by
    // this object or by the end of the process, however it ends.
    bool Lock(bool wait);

    // The identity of the open file; false when it is not open.
    bool Identity(TFileIdentity& identity) const;

    // Reads exactly count bytes, or returns false.
    bool ReadExact(void* buffer, std::size_t count) { return Read(buffer, count) == count; }

private:
    int fd_ = -1;
    std::int64_t pos_ = 0;
    std::int64_t sizeWhenOpened_ = -1;  // of a file opened for reading; -1 for the others
    bool owned_ = true;                 // closed by this object
};

bool FileExists(const std::string& name);
// name leads to a folder (through symbolic links too).
bool IsFolder(const std::string& name);
// Both names lead to one existing file (the same device and inode), through hard or symbolic
// links too.
bool IsSameFile(const std::string& first, const std::string& second);
bool CopyFileTo(const std::string& from, const std::string& to);  // CopyFileA, overwriting, as WriteFileAtomically does
bool DeleteFileNamed(const std::string& name);                    // DeleteFileA
// Gives a file another name in the same file system, replacing whatever had it (MoveFileExA
// with MOVEFILE_REPLACE_EXISTING).
bool RenameFile(const std::string& from, const std::string& to);
// The identity of the file a name leads to (links followed); false when there is none.
bool FileIdentityOf(const std::string& name, TFileIdentity& identity);
// The name is itself a regular file (not a link to one) that belongs to the user running the
// program.
bool IsOwnRegularFile(const std::string& name);
// The names (without the folder) of what a folder holds; empty when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder);

// Where name leads once every symbolic link on the way is followed, or an empty string for links
// that go round in a loop. A name that is no link is its own answer, whether or not it exists.
std::string FollowLinks(const std::string& name);

// A file that takes the place of another only once it is whole: it is written under a temporary
// name beside the file the target's name leads to (a symbolic link stays and leads to the new
// file), and Commit renames it over that file with the old file's mode. Dropped without Commit,
// it is deleted and the old file stays as it was. Only a regular file that may be written or a
// missing one is ever replaced: anything else (a folder, a FIFO, a device) fails Begin with
// errno 0.
class TFileReplacement {
public:
    TFileReplacement() = default;
    ~TFileReplacement() { Discard(); }
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    bool Begin(const std::string& target);
    // The empty file to write, until Commit or Discard.
    const std::string& TemporaryName() const { return temporary_; }
    bool Commit();
    void Discard();

private:
    std::string target_, temporary_;
};

// Writes data in place of name through a TFileReplacement, so that a crash never leaves a
// half-written file behind.
bool WriteFileAtomically(const std::string& name, const void* data, std::size_t size);

// $TMPDIR or /tmp, ending in "/" (GetTempPathA).
std::string TempFolder();

// Creates a new empty file named prefix + unique hex number + ".TMP" in folder and returns its
// full path, or an empty string on failure (GetTempFileNameA with unique number 0).
std::string MakeTempFileName(const std::string& folder, const std::string& prefix);

// Deletes a temporary file on every way out unless it was kept.
class TTemporaryFile {
public:
    explicit TTemporaryFile(std::string name) : name_(std::move(name)) {}
    ~TTemporaryFile()
    {
        if (!name_.empty())
            DeleteFileNamed(name_);
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;
    const std::string& Name() const { return name_; }
    std::string Keep() { return std::exchange(name_, {}); }

private:
    std::string name_;
};
