/*
 * Reads, replaces or sets aside a whole settings file by name. Reading sorts every outcome into
 * text, missing or unreadable, and fills in the text only when the whole file was read. Replacing
 * hands the bytes to an atomic write, while setting aside claims a fresh name next to the link's
 * target.
 */
#include "platform/registry/SettingsFile.h"

#include "platform/files/Files.h"
#include "platform/registry/FileDescriptor.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// No settings file of ours comes near this; reading a larger one whole would only waste memory.
constexpr std::int64_t MaxSettingsSize = 64 << 20;

}  // namespace

SettingsText ReadSettingsFile(const std::string& name)
{
    // Non-blocking, so that a FIFO without a writer or a device opens at once and is then refused.
    int fd;
    do {
        fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // ENOTDIR means a parent in the path is no folder, so the file cannot exist either.
        bool missing = errno == ENOENT || errno == ENOTDIR;
        return {missing ? SettingsReadStatus::Missing : SettingsReadStatus::Unreadable, {}};
    }
    FileDescriptor file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxSettingsSize)
        return {SettingsReadStatus::Unreadable, {}};
    std::string text(std::size_t(st.st_size), '\0');
    std::size_t done = 0;
    for (;;) {
        // At the size fstat gave, the buffer grows by 4096 so that the next read can return 0, the
        // only way out with success.
        if (done == text.size())
            text.resize(done + 4096);  // the file may have grown since fstat
        ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // The limit is checked again because the file can grow past it while being read.
        if (n < 0 || std::int64_t(done) + n > MaxSettingsSize)
            return {SettingsReadStatus::Unreadable, {}};
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    text.resize(done);
    return {SettingsReadStatus::Read, std::move(text)};
}

bool ReplaceSettingsFile(const std::string& name, const std::string& text)
{
    return WriteFileAtomically(name, text.data(), text.size());
}

bool KeepBesideSettingsFile(const std::string& name, const std::string& text)
{
    std::string target = FollowLinks(name);
    if (target.empty())
        return false;
    for (int n = 1; n < 1000; ++n) {
        std::string aside = target + (n == 1 ? ".damaged" : ".damaged-" + std::to_string(n));
        // O_EXCL makes creation fail on a taken name, even a dangling link, so an earlier copy is
        // never overwritten.
        int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return false;
        ::close(fd);
        TFile out(aside, OpenMode::WriteExisting);
        bool ok = out.Write(text.data(), text.size()) == text.size() && out.Sync();
        if (!ok)
            ::unlink(aside.c_str());
        return ok;
    }
    return false;
}
