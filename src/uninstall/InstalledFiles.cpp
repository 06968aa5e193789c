#include "uninstall/InstalledFiles.h"

#include "uninstall/Sha256.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A manifest is a few kilobytes; a larger file under its name is no manifest of ours.
constexpr off_t MaxManifestSize = 1 << 20;

std::vector<std::string> Parts(const std::string& path)
{
    std::vector<std::string> parts;
    for (std::size_t start = 0; start < path.size();) {
        std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool HasControlCharacter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Opens the folder below at (the first count parts of a path) one part at a time, refusing links.
// Only as a place to work in (O_PATH), so that a folder on the way needs no read permission.
FileDescriptor OpenFolderBelow(int at, const std::vector<std::string>& parts, std::size_t count)
{
    constexpr int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    FileDescriptor folder(::openat(at, ".", flags));
    for (std::size_t i = 0; i < count && folder.IsOpen(); ++i)
        folder = FileDescriptor(::openat(folder.Get(), parts[i].c_str(), flags));
    return folder;
}

// A regular file below folder, opened without following a link and without blocking.
FileDescriptor OpenRegularFile(int folder, const std::string& name, struct stat& st)
{
    FileDescriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.IsOpen() && (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)))
        return FileDescriptor();
    return file;
}

std::optional<std::string> ReadWhole(int fd, off_t size)
{
    std::string text(std::size_t(size), '\0');
    if (::pread(fd, text.data(), text.size(), 0) != ssize_t(text.size()))
        return std::nullopt;
    return text;
}

std::optional<std::string> Sha256Of(int fd)
{
    Sha256 digest;
    char buffer[1 << 16];
    for (off_t offset = 0;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return digest.FinishHex();
        digest.Update(buffer, std::size_t(n));
        offset += n;
    }
}

enum class Removal { Deleted, NotOurs, Failed };

Removal RemoveIfUnchanged(const Installation& installation, const ManifestEntry& entry)
{
    std::vector<std::string> parts = Parts(entry.path);
    FileDescriptor folder = OpenFolderBelow(installation.folderFd.Get(), parts, parts.size() - 1);
    if (!folder.IsOpen())
        return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? Removal::NotOurs : Removal::Failed;
    const std::string& name = parts.back();
    struct stat st {};
    FileDescriptor file = OpenRegularFile(folder.Get(), name, st);
    if (!file.IsOpen()) {
        struct stat there {};
        bool present = ::fstatat(folder.Get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
        // A link or another kind of file in its place is not the installation's; a regular file
        // that could not be read cannot be checked, and stays as one that could not go.
        return present && S_ISREG(there.st_mode) ? Removal::Failed : Removal::NotOurs;
    }
    if (std::uint64_t(st.st_size) != entry.size || Sha256Of(file.Get()) != entry.sha256)
        return Removal::NotOurs;
    // Still the file that was checked, not one put in its place meanwhile.
    struct stat now {};
    if (::fstatat(folder.Get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != st.st_ino ||
        now.st_dev != st.st_dev)
        return Removal::NotOurs;
    return ::unlinkat(folder.Get(), name.c_str(), 0) == 0 ? Removal::Deleted : Removal::Failed;
}

// The folder of an installation as the installation records it: an absolute path ending in "/",
// without "." or ".." parts, control characters or symbolic links.
FileDescriptor OpenInstallationFolder(const std::string& folder)
{
    if (folder.empty() || folder[0] != '/' || folder.back() != '/' || HasControlCharacter(folder))
        return FileDescriptor();
    std::vector<std::string> parts = Parts(folder);
    if (std::any_of(parts.begin(), parts.end(), [](const std::string& part) { return part == "." || part == ".."; }))
        return FileDescriptor();
    FileDescriptor root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    return root.IsOpen() ? OpenFolderBelow(root.Get(), parts, parts.size()) : FileDescriptor();
}

}  // namespace

bool HoldsManifest(const std::string& folder)
{
    FileDescriptor opened = OpenInstallationFolder(folder);
    struct stat st {};
    return opened.IsOpen() && ::fstatat(opened.Get(), ManifestName, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<Installation> OpenInstallation(const std::string& folder)
{
    Installation installation{folder, OpenInstallationFolder(folder), {}};
    if (!installation.folderFd.IsOpen())
        return std::nullopt;
    struct stat st {};
    FileDescriptor manifest = OpenRegularFile(installation.folderFd.Get(), ManifestName, st);
    if (!manifest.IsOpen() || st.st_size > MaxManifestSize)
        return std::nullopt;
    std::optional<std::string> text = ReadWhole(manifest.Get(), st.st_size);
    auto entries = text ? ParseManifest(*text) : std::nullopt;
    if (!entries)
        return std::nullopt;
    installation.entries = std::move(*entries);
    return installation;
}

std::vector<std::string> RemoveInstalledFiles(const Installation& installation)
{
    std::vector<std::string> remaining;
    std::set<std::string, std::greater<>> folders;  // deepest first
    for (const ManifestEntry& entry : installation.entries) {
        if (RemoveIfUnchanged(installation, entry) == Removal::Failed)
            remaining.push_back(installation.folder + entry.path);
        for (std::string folder = entry.path; folder.find('/') != std::string::npos;) {
            folder.resize(folder.rfind('/'));
            folders.insert(folder);
        }
    }
    // The manifest stays while some of its files do, so that Uninstall can finish the job later.
    if (remaining.empty() && ::unlinkat(installation.folderFd.Get(), ManifestName, 0) != 0 && errno != ENOENT)
        remaining.push_back(installation.folder + ManifestName);
    // Folders that still hold something (a file of the user's) stay, without a word.
    for (const std::string& folder : folders)
        ::unlinkat(installation.folderFd.Get(), folder.c_str(), AT_REMOVEDIR);
    ::rmdir(installation.folder.c_str());
    return remaining;
}
