#pragma once
// A small web server on 127.0.0.1 for a browser that a test starts: it serves what the test hands
// it (a page, videos, in the byte ranges a video element asks for) and takes what the page posts
// back. It answers on the test's own thread, one request a connection, only while the test waits
// in Serve; a client that stops reading holds up only its own connection.
#include "TestSupport.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>

struct WebRequest {
    std::string method;  // "GET", "POST"
    std::string path;    // without the query
    Bytes body;
};

struct WebResponse {
    int status = 200;  // 200 or 404
    std::string contentType;
    Bytes body;
};

class LocalWebServer {
public:
    LocalWebServer();  // listens on a free port of 127.0.0.1
    ~LocalWebServer();
    LocalWebServer(const LocalWebServer&) = delete;
    LocalWebServer& operator=(const LocalWebServer&) = delete;

    bool Listening() const { return listener_ >= 0; }
    std::string Origin() const;  // "http://127.0.0.1:PORT"

    using Handler = std::function<WebResponse(const WebRequest&)>;
    // Answers requests through handler until done() says so (true) or the deadline passes (false).
    bool Serve(const Handler& handler, const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);

private:
    struct Connection {
        std::string received;
        std::string answer;  // the response, once the whole request is in
        std::size_t sent = 0;
    };
    void Accept();
    // What the connection sent, and once the whole request is in, the answer to it. False when
    // the connection is done with.
    bool Read(int fd, Connection& connection, const Handler& handler);
    bool Write(int fd, Connection& connection);

    int listener_ = -1;
    int port_ = 0;
    std::map<int, Connection> connections_;
};
