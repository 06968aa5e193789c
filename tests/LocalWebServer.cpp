/*
 * Runs a minimal HTTP/1.1 server as a poll loop in the calling thread. Serve takes new connections
 * and moves each one through two states told apart by its answer string: while that is empty, Read
 * gathers the request; once the handler's response has been formatted into it, Write sends it
 * piece by piece. Read and Write return false when a connection is finished or broken, and Serve
 * is the one that then closes and forgets it. The sockets do not block, so a slow client costs a
 * later round of the loop and not a wait, but the handler runs inside the loop and holds up
 * everything until it returns.
 */
#include "LocalWebServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// 64 MiB. Read applies it both to a head that has not ended yet and to the body length that a
// request announces.
constexpr std::size_t MaxRequestBytes = 64u << 20;

std::string Lower(std::string text)
{
    // The characters go through unsigned char because tolower is undefined for negative values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The value of a header in the request's head, or empty.
std::string HeaderValue(const std::string& head, const std::string& name)
{
    const std::string lowerHead = Lower(head);
    // The search starts with the line break so that a name matches only at the start of a header
    // line, never inside another header's name or value. The request line comes first, so even the
    // first header has a line break before it.
    const std::size_t at = lowerHead.find("\r\n" + Lower(name) + ":");
    if (at == std::string::npos)
        return {};
    // Lowering keeps the length, so a position in lowerHead also holds in head, whose value keeps
    // its case. The 3 covers the line break and the colon. For the last header find gives npos,
    // and substr then stops at the end of head.
    const std::size_t start = head.find_first_not_of(' ', at + name.size() + 3);
    return head.substr(start, head.find("\r\n", start) - start);
}

// The first and last byte a "bytes=FIRST-[LAST]" range asks for out of size, clipped to it; none
// for no range or one that does not parse or starts past the end (the whole body is sent).
std::optional<std::pair<std::size_t, std::size_t>> ByteRange(const std::string& range, std::size_t size)
{
    if (range.rfind("bytes=", 0) != 0 || range.find(',') != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    const char* text = range.c_str() + 6;
    // strtoull would accept spaces or a sign, so a digit is demanded first. This also turns away
    // the suffix form "bytes=-500", which gets the whole body.
    if (!std::isdigit(static_cast<unsigned char>(*text)))
        return std::nullopt;
    const std::size_t first = std::strtoull(text, &end, 10);
    // An empty body always ends here, since first >= 0 holds, which keeps size - 1 below from
    // wrapping around.
    if (*end != '-' || first >= size)
        return std::nullopt;
    // For a size of 1000, "bytes=200-" gives 200 to 999, "bytes=200-299" gives 200 to 299, and
    // "bytes=900-5000" is clipped to 900 to 999.
    std::size_t last = size - 1;
    if (std::isdigit(static_cast<unsigned char>(end[1])))
        last = std::min<std::size_t>(last, std::strtoull(end + 1, nullptr, 10));
    if (last < first)
        return std::nullopt;
    return std::pair{first, last};
}

// Builds the complete response, head and body, as one string. Its status line makes it non-empty
// even for an empty body, which Serve relies on to see that a connection has moved on to sending.
std::string Answer(const WebResponse& response, const std::string& range, bool withBody)
{
    std::size_t first = 0, count = response.body.size();
    std::string status = response.status == 200 ? "200 OK" : "404 Not Found";
    std::string extra;
    if (response.status == 200)
        if (const auto asked = ByteRange(range, response.body.size())) {
            first = asked->first;
            // Both ends are inclusive: bytes 200 to 299 of 1000 make a count of 100 and the header
            // "bytes 200-299/1000".
            count = asked->second - asked->first + 1;
            status = "206 Partial Content";
            extra = "Content-Range: bytes " + std::to_string(asked->first) + "-" + std::to_string(asked->second) + "/" +
                    std::to_string(response.body.size()) + "\r\n";
        }
    std::string text = "HTTP/1.1 " + status + "\r\nContent-Type: " +
                       (response.contentType.empty() ? "text/plain" : response.contentType) + "\r\nContent-Length: " +
                       std::to_string(count) + "\r\nAccept-Ranges: bytes\r\nCache-Control: no-store\r\nConnection: close\r\n" +
                       extra + "\r\n";
    // Without the body the head still announces its length, as a HEAD request expects.
    if (withBody)
        text.append(reinterpret_cast<const char*>(response.body.data()) + first, count);
    return text;
}

} // namespace

LocalWebServer::LocalWebServer()
{
    // Not blocking, so that Accept can take connections until none is left; close-on-exec, so that
    // programs the test starts do not inherit the socket and keep the port open.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0, which lets the kernel choose a free one; getsockname then
    // writes the chosen port back into address.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener_ >= 0)
            ::close(listener_);
        listener_ = -1;
        return;
    }
    port_ = ntohs(address.sin_port);
}

LocalWebServer::~LocalWebServer()
{
    for (const auto& [fd, connection] : connections_)
        ::close(fd);
    if (listener_ >= 0)
        ::close(listener_);
}

std::string LocalWebServer::Origin() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

bool LocalWebServer::Serve(const Handler& handler, const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline)
{
    // done is asked before the deadline is looked at, so work that is already finished counts as
    // success even when time has run out.
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || listener_ < 0)
            return false;
        // The listener stays at index 0 and the connections follow from 1. The list is built anew
        // each round because a connection's state decides whether it waits for reading or for
        // writing.
        std::vector<pollfd> watched{{listener_, POLLIN, 0}};
        for (const auto& [fd, connection] : connections_)
            watched.push_back({fd, short(connection.answer.empty() ? POLLIN : POLLOUT), 0});
        // The wait is capped at 100 ms so that done is asked again even when no client stirs.
        // After an interrupted poll the revents are still 0, so the round does nothing.
        if (::poll(watched.data(), watched.size(), int(std::min<long long>(left.count(), 100))) < 0 && errno != EINTR)
            return false;
        // Connections accepted here are not in watched yet and get their turn in the next round.
        // Accepting before the loop below closes anything also keeps a new connection from reusing
        // a descriptor number that watched still lists.
        if (watched[0].revents & POLLIN)
            Accept();
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (watched[i].revents == 0)
                continue;
            const int fd = watched[i].fd;
            Connection& connection = connections_[fd];
            const bool open = connection.answer.empty() ? Read(fd, connection, handler) : Write(fd, connection);
            if (!open) {
                ::close(fd);
                connections_.erase(fd);
            }
        }
    }
    return true;
}

void LocalWebServer::Accept()
{
    // Takes all waiting connections; the loop ends when accept4 fails, normally because the queue
    // is empty.
    for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;)
        connections_[fd] = {};
}

bool LocalWebServer::Read(int fd, Connection& connection, const Handler& handler)
{
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero means that the client closed its side. When there is merely nothing to read yet, the
    // code goes on with what was received earlier.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
        return false;
    if (n > 0)
        connection.received.append(buffer, std::size_t(n));
    const std::size_t headEnd = connection.received.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return connection.received.size() < MaxRequestBytes;
    const std::string head = connection.received.substr(0, headEnd);
    // A request without the header gives an empty string, which parses as 0, so a GET is complete
    // at its blank line.
    const std::size_t bodyLength = std::strtoull(HeaderValue(head, "Content-Length").c_str(), nullptr, 10);
    if (bodyLength > MaxRequestBytes)
        return false;
    if (connection.received.size() < headEnd + 4 + bodyLength)
        return true;

    WebRequest request;
    const std::size_t methodEnd = head.find(' ');
    const std::size_t targetEnd = head.find(' ', methodEnd + 1);
    if (methodEnd == std::string::npos || targetEnd == std::string::npos)
        return false;
    request.method = head.substr(0, methodEnd);
    const std::string target = head.substr(methodEnd + 1, targetEnd - methodEnd - 1);
    // For "GET /clip?x=1 HTTP/1.1" the path is "/clip"; without a question mark, find gives npos
    // and the whole target is kept.
    request.path = target.substr(0, target.find('?'));
    request.body.assign(connection.received.begin() + std::ptrdiff_t(headEnd + 4),
                        connection.received.begin() + std::ptrdiff_t(headEnd + 4 + bodyLength));
    connection.answer = Answer(handler(request), HeaderValue(head, "Range"), request.method != "HEAD");
    // Sending starts at once instead of waiting for the next poll, so a short answer is often done
    // in this call.
    return Write(fd, connection);
}

bool LocalWebServer::Write(int fd, Connection& connection)
{
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
    // the test process.
    const ssize_t n = ::send(fd, connection.answer.data() + connection.sent, connection.answer.size() - connection.sent, MSG_NOSIGNAL);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR;
    connection.sent += std::size_t(n);
    // False once the last byte is out, which makes Serve close the connection, as the "Connection:
    // close" header promised.
    return connection.sent < connection.answer.size();
}
