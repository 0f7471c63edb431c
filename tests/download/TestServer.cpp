/*
 * Runs a loopback server on one background thread that takes clients strictly one after another.
 * For each connection it reads the request head, records it, asks the handler for a reply and
 * sends that raw, with an optional slow drip or stall, before closing. Plain and TLS connections
 * share this path through two small send and receive lambdas. A pipe carries the stop signal from
 * the destructor to the thread, and a mutex guards the recorded heads, which the test reads from
 * its own thread.
 */
#include "TestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <cerrno>
#include <csignal>
#include <cstring>

TestServer::TestServer(Handler handler, SSL_CTX* tls) : handler_(std::move(handler)), tls_(tls) {
    // A client that leaves early must not end the test through SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, read back below with getsockname, so parallel tests
    // do not collide.
    address.sin_port = 0;
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listenFd_, 8);
    socklen_t size = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) stopPipe_[0] = stopPipe_[1] = -1;
    // Started last: Serve uses the socket, the pipe and members declared after thread_, such as
    // lock_.
    thread_ = std::thread([this] { Serve(); });
}

// The byte is never read, so the pipe stays readable and ends a drip or stall as well as the main
// wait. The descriptors are closed only after the join, as the thread still polls them until then.
TestServer::~TestServer() {
    char byte = 1;
    if (::write(stopPipe_[1], &byte, 1) != 1) {
    }
    thread_.join();
    ::close(listenFd_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

std::string TestServer::Url(const std::string& path) const {
    return (tls_ != nullptr ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

std::vector<std::string> TestServer::Heads() {
    std::lock_guard<std::mutex> hold(lock_);
    return heads_;
}

void TestServer::KeepNoHeads() {
    std::lock_guard<std::mutex> hold(lock_);
    keepHeads_ = false;
    heads_.clear();
}

void TestServer::Serve() {
    for (;;) {
        // Serves until it is stopped, however long no client comes (a fuzz
        // run can pause for longer than any wait here).
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        // The stop is tested before accepting, so a client still in the queue does not delay the
        // end.
        if (ready <= 0 || (fds[1].revents & POLLIN) != 0) return;
        int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        SSL* ssl = nullptr;
        if (tls_ != nullptr) {
            ssl = SSL_new(tls_);
            SSL_set_fd(ssl, client);
            // A client that refuses the certificate ends the handshake here.
            if (SSL_accept(ssl) != 1) {
                SSL_free(ssl);
                ::close(client);
                continue;
            }
        }
        auto receive = [&](char* to, size_t room) -> ssize_t {
            return ssl != nullptr ? SSL_read(ssl, to, static_cast<int>(room)) : ::recv(client, to, room, 0);
        };
        auto sendSome = [&](const char* from, size_t count) -> ssize_t {
            return ssl != nullptr ? SSL_write(ssl, from, static_cast<int>(count))
                                  : ::send(client, from, count, MSG_NOSIGNAL);
        };
        std::string head;
        char buffer[4096];
        // The whole head is searched each time because the blank line may be split between two
        // reads. After 5 s of silence or a closed connection the handler gets whatever arrived,
        // possibly an empty string.
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd c = {client, POLLIN, 0};
            // Bytes OpenSSL has already decrypted no longer show on the socket, so polling while
            // some are pending could wait in vain.
            if ((ssl == nullptr || SSL_pending(ssl) == 0) && ::poll(&c, 1, 5000) <= 0) break;
            ssize_t got = receive(buffer, sizeof buffer);
            if (got <= 0) break;
            head.append(buffer, static_cast<size_t>(got));
        }
        {
            // The latest requests only: a server that answers a whole fuzz
            // run would otherwise grow with every request.
            std::lock_guard<std::mutex> hold(lock_);
            if (keepHeads_) {
                if (heads_.size() == KeptHeads) heads_.erase(heads_.begin());
                heads_.push_back(head);
            }
        }
        // Called on the server thread with lock_ released, so a handler may itself call Heads().
        ServerReply reply = handler_(head);
        size_t sent = 0;
        while (sent < reply.bytes.size()) {
            ssize_t n = sendSome(reply.bytes.data() + sent, reply.bytes.size() - sent);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        // The poll is also the delay: 0 means the time passed with no event, so a byte is due.
        // With dripBytes 3 and dripMilliseconds 100, bytes go out after about 100, 200 and 300 ms.
        for (int i = 0; i < reply.dripBytes; ++i) {
            pollfd w[2] = {{client, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            // The client left (it reads nothing more) or the server stops.
            if (::poll(w, 2, reply.dripMilliseconds) != 0 || sendSome("d", 1) != 1) break;
        }
        if (reply.stall) {
            // Until the client leaves or the server stops, at most 10 s.
            pollfd w[2] = {{client, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            ::poll(w, 2, 10000);
        }
        if (ssl != nullptr) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
    }
}

// Each line in extraHeaders must end in CRLF, since the blank line is appended directly.
// HttpReply(200, "hi") gives the status line, Connection: close, Content-Length: 2, a blank line
// and "hi". A length passed in extraHeaders is kept even if it differs from the body's.
std::string HttpReply(int status, const std::string& body, const std::string& extraHeaders) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " X\r\nConnection: close\r\n";
    if (extraHeaders.find("Content-Length") == std::string::npos &&
        extraHeaders.find("Transfer-Encoding") == std::string::npos)
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + extraHeaders + "\r\n" + body;
}
