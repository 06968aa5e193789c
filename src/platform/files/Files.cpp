#include "platform/files/Files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

TFile& TFile::operator=(TFile&& other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        pos_ = other.pos_;
        sizeWhenOpened_ = other.sizeWhenOpened_;
        owned_ = other.owned_;
        other.fd_ = -1;
    }
    return *this;
}

bool TFile::Open(const std::string& name, OpenMode mode)
{
    Close();
    // Without blocking, so that a FIFO with nobody at its other end answers at once instead of
    // holding the program forever. The flag stays: it has no effect on a regular file on Linux,
    // and a regular file is all this opens.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    switch (mode) {
    case OpenMode::ReadExisting: flags |= O_RDONLY; break;
    case OpenMode::WriteExisting: flags |= O_WRONLY; break;
    case OpenMode::WriteAlways: flags |= O_WRONLY | O_CREAT; break;
    case OpenMode::WriteNew: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    }
    do {
        fd_ = ::open(name.c_str(), flags, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ >= 0) {
        // A folder opens fine for reading on POSIX, and a FIFO or a device reads without end or
        // never: only a regular file is a file to the program.
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            Close();
            errno = 0;
        } else if (mode == OpenMode::ReadExisting) {
            sizeWhenOpened_ = st.st_size;
        }
    }
    pos_ = 0;
    return fd_ >= 0;
}

void TFile::Close()
{
    if (fd_ >= 0 && owned_)
        ::close(fd_);
    fd_ = -1;
    sizeWhenOpened_ = -1;
    owned_ = true;
}

TFile TFile::Borrow() const
{
    TFile borrowed;
    borrowed.fd_ = fd_;
    borrowed.sizeWhenOpened_ = sizeWhenOpened_;
    borrowed.owned_ = false;
    return borrowed;
}

std::int64_t TFile::Size() const
{
    if (fd_ >= 0 && sizeWhenOpened_ >= 0)
        return sizeWhenOpened_;
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return -1;
    return st.st_size;
}

namespace {

// Moves count bytes through pread or pwrite from position on, going on after a signal or a short
// transfer; stops at the end of the file or an error. Returns the number of bytes moved.
template <typename Byte, typename Transfer>
std::size_t TransferAt(int fd, Byte* bytes, std::size_t count, std::int64_t& position, Transfer transfer)
{
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = transfer(fd, bytes + done, count - done, off_t(position));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
        position += n;
    }
    return done;
}

}  // namespace

std::size_t TFile::Read(void* buffer, std::size_t count)
{
    if (fd_ < 0 || pos_ < 0)
        return 0;
    return TransferAt(fd_, static_cast<char*>(buffer), count, pos_, ::pread);
}

std::size_t TFile::Write(const void* buffer, std::size_t count)
{
    if (fd_ < 0 || pos_ < 0)
        return 0;
    return TransferAt(fd_, static_cast<const char*>(buffer), count, pos_, ::pwrite);
}

bool TFile::Sync()
{
    return fd_ >= 0 && ::fsync(fd_) == 0;
}

bool TFile::Lock(bool wait)
{
    int result;
    do {
        result = ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (result != 0 && errno == EINTR);
    return fd_ >= 0 && result == 0;
}

namespace {

TFileIdentity IdentityOfStatus(const struct stat& st)
{
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size), std::int64_t(st.st_mtim.tv_sec),
            std::int64_t(st.st_mtim.tv_nsec)};
}

}  // namespace

bool TFile::Identity(TFileIdentity& identity) const
{
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return false;
    identity = IdentityOfStatus(st);
    return true;
}

bool FileIdentityOf(const std::string& name, TFileIdentity& identity)
{
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        return false;
    identity = IdentityOfStatus(st);
    return true;
}

bool IsOwnRegularFile(const std::string& name)
{
    struct stat st {};
    return ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

bool RenameFile(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool FileExists(const std::string& name)
{
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsFolder(const std::string& name)
{
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSameFile(const std::string& first, const std::string& second)
{
    TFileIdentity a, b;
    return FileIdentityOf(first, a) && FileIdentityOf(second, b) && a.SameFileAs(b);
}

bool DeleteFileNamed(const std::string& name)
{
    return ::unlink(name.c_str()) == 0;
}

namespace {

// The links of one name followed, as the kernel follows them (it gives up after 40).
constexpr int MaxLinkHops = 40;

std::string FolderOf(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Fills a new file through write() and puts it in place of target.
template <typename Fill>
bool ReplaceAtomically(const std::string& target, Fill fill)
{
    TFileReplacement replacement;
    if (!replacement.Begin(target))
        return false;
    bool ok;
    {
        TFile out(replacement.TemporaryName(), OpenMode::WriteExisting);
        // On disk before the rename, so that a crash leaves the old file or the whole new one.
        ok = out.IsOpen() && fill(out) && out.Sync();
    }
    return ok && replacement.Commit();
}

}  // namespace

std::string FollowLinks(const std::string& name)
{
    std::string path = name;
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        char target[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n <= 0 || std::size_t(n) >= sizeof target)
            return {};
        std::string link(target, std::size_t(n));
        auto slash = path.rfind('/');
        path = link[0] == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
    }
    errno = ELOOP;
    return {};
}

bool TFileReplacement::Begin(const std::string& target)
{
    Discard();
    std::string resolved = FollowLinks(target);
    if (resolved.empty())
        return false;
    // A rename would put a plain file in place of a FIFO, a device or a folder's name.
    struct stat st {};
    if (::stat(resolved.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            errno = 0;
            return false;
        }
        // The rename needs only the folder's permission; a file its owner made read-only stays
        // as it is, as it would for a write in place.
        if (::faccessat(AT_FDCWD, resolved.c_str(), W_OK, AT_EACCESS) != 0)
            return false;
    }
    temporary_ = MakeTempFileName(FolderOf(resolved), ".framotix-");
    if (temporary_.empty())
        return false;
    target_ = std::move(resolved);
    return true;
}

bool TFileReplacement::Commit()
{
    if (temporary_.empty())
        return false;
    // Keep the mode of the file being replaced, as an in-place copy would; temporary files are
    // made private, a new file gets the usual mode.
    struct stat st {};
    ::chmod(temporary_.c_str(), ::stat(target_.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        Discard();
        errno = error;
        return false;
    }
    temporary_.clear();
    return true;
}

void TFileReplacement::Discard()
{
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool WriteFileAtomically(const std::string& name, const void* data, std::size_t size)
{
    return ReplaceAtomically(name, [&](TFile& out) { return out.Write(data, size) == size; });
}

bool CopyFileTo(const std::string& from, const std::string& to)
{
    TFile in(from, OpenMode::ReadExisting);
    if (!in.IsOpen())
        return false;
    return ReplaceAtomically(to, [&](TFile& out) {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            std::size_t n = in.Read(buffer.data(), buffer.size());
            if (n == 0)
                return true;
            if (out.Write(buffer.data(), n) != n)
                return false;
        }
    });
}

std::string TempFolder()
{
    const char* dir = std::getenv("TMPDIR");
    std::string folder = (dir && *dir) ? dir : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

std::string MakeTempFileName(const std::string& folder, const std::string& prefix)
{
    std::string base = folder;
    if (!base.empty() && base.back() != '/')
        base += '/';
    static std::mt19937 random{std::random_device{}()};
    char number[16];
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::snprintf(number, sizeof number, "%X", unsigned(random() & 0xFFFF'FFFF));
        std::string name = base + prefix + number + ".TMP";
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}
