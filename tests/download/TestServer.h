// A small HTTP server on 127.0.0.1 for the download tests: each connection
// gets the raw reply the handler makes for its request, then is closed.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

struct ServerReply {
    std::string bytes;       // sent as they are
    bool stall = false;      // after the bytes, keep the connection open until the server stops
    // After the bytes, one more byte every dripMilliseconds, dripBytes of
    // them, until the client leaves or the server stops.
    int dripBytes = 0;
    int dripMilliseconds = 0;
};

class TestServer {
public:
    // The handler gets the request's head (request line and headers).
    using Handler = std::function<ServerReply(const std::string& head)>;
    // With a TLS context the server speaks HTTPS.
    explicit TestServer(Handler handler, SSL_CTX* tls = nullptr);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path) const;
    // The heads of the latest requests (up to KeptHeads), oldest first.
    std::vector<std::string> Heads();
    static constexpr size_t KeptHeads = 64;
    // Keeps no heads from now on: a caller that never asks for them then
    // leaves nothing behind per request.
    void KeepNoHeads();

private:
    void Serve();

    Handler handler_;
    SSL_CTX* tls_ = nullptr;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    std::mutex lock_;
    std::vector<std::string> heads_;
    bool keepHeads_ = true;
};

// "HTTP/1.1 <status>" with Content-Length (unless length is given as text)
// and Connection: close.
std::string HttpReply(int status, const std::string& body, const std::string& extraHeaders = {});
