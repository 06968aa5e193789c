#include "platform/vfw/AviOutput.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// A frame goes to the file in calls of at most this many bytes. The kernel gives a larger write
// its page cache in larger blocks, and fresh large blocks at times cost it several times as long to
// prepare: 240 frames of 1920x1080 (1.4 GB) took 1.8 to 2.9 s of system time in 6 MB calls, 0.5 to
// 0.8 s in calls of 2 MB; 632 MB of 720p frames 0.24-0.62 s of wall time against 0.24-0.27 s.
constexpr std::size_t LargestWrite = 2 * 1024 * 1024;

} // namespace

bool TAviOutput::Create(const std::string& path)
{
    Close();
    // A file size limit must show as a failed write the caller can handle, not as a signal that
    // ends the program with the file's headers unwritten.
    std::signal(SIGXFSZ, SIG_IGN);
    // Without O_NONBLOCK a FIFO would wait forever for a reader; with one it fails at once, and
    // one that has a reader is refused below: a video's headers are written last, at its start.
    do {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd_ < 0 && errno == EINTR);
    end_ = 0;
    if (fd_ < 0)
        return false;
    struct stat status;
    if (::fstat(fd_, &status) != 0 || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
        Close();
        errno = ESPIPE;
        return false;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return true;
}

void TAviOutput::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool TAviOutput::Append(std::initializer_list<TAviPiece> pieces)
{
    if (fd_ < 0)
        return false;
    std::vector<iovec> parts;
    for (const TAviPiece& piece : pieces)
        if (piece.size > 0)
            parts.push_back({const_cast<void*>(piece.data), piece.size});
    std::uint64_t at = end_;
    std::size_t first = 0;
    std::vector<iovec> call;
    while (first < parts.size()) {
        call.clear();
        std::size_t room = LargestWrite;
        for (std::size_t i = first; i < parts.size() && room > 0 && call.size() < IOV_MAX; ++i) {
            call.push_back({parts[i].iov_base, std::min(parts[i].iov_len, room)});
            room -= call.back().iov_len;
        }
        ssize_t n = ::pwritev(fd_, call.data(), int(call.size()), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += std::uint64_t(n);
        auto done = std::size_t(n);
        while (first < parts.size() && done >= parts[first].iov_len)
            done -= parts[first++].iov_len;
        if (first < parts.size()) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + done;
            parts[first].iov_len -= done;
        }
    }
    end_ = at;
    return true;
}

bool TAviOutput::Patch(std::uint64_t offset, const std::vector<std::uint8_t>& bytes)
{
    if (fd_ < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

bool TAviOutput::Patch(std::uint64_t offset, std::uint32_t value)
{
    TRiffBytes block;
    block.U32(value);
    return Patch(offset, block.bytes);
}

bool TAviOutput::CutAt(std::uint64_t offset)
{
    if (fd_ < 0 || ::ftruncate(fd_, off_t(offset)) != 0)
        return false;
    end_ = offset;
    return true;
}

void TRiffBytes::U16(std::uint16_t value)
{
    bytes.push_back(std::uint8_t(value));
    bytes.push_back(std::uint8_t(value >> 8));
}

void TRiffBytes::U32(std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(std::uint8_t(value >> (8 * i)));
}

void TRiffBytes::U64(std::uint64_t value)
{
    U32(std::uint32_t(value));
    U32(std::uint32_t(value >> 32));
}

void TRiffBytes::Block(const void* data, std::size_t size)
{
    auto* from = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), from, from + size);
}

void TRiffBytes::U32At(std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = std::uint8_t(value >> (8 * i));
}
