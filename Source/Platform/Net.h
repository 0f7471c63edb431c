// HTTP transfers for the game's download worker, over libcurl. Only http and
// https are spoken, redirects included (at most 10); certificates are always
// checked against the system's trust store (a test may add one more CA).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform {

enum class HttpProxy {
    System,  // the environment's proxy settings
    Direct,  // no proxy, whatever the environment says
    Named,   // the proxy given as host:port
};

struct HttpRequest {
    const char* url = "";
    const char* userAgent = "";
    HttpProxy proxy = HttpProxy::System;
    const char* proxyAddress = "";  // host:port for HttpProxy::Named
    bool post = false;
    const char* body = nullptr;  // POST body, bodyBytes long
    size_t bodyBytes = 0;
    const char* contentType = nullptr;  // header value for a POST body
};

// Receives the reply of a transfer on the transferring thread.
class HttpSink {
public:
    // Once, when the reply's status is 200: the announced length, or -1 when
    // the server named none. false stops the transfer (Refused).
    virtual bool Begin(int64_t announcedLength) = 0;
    // Each piece of the body in order. false stops the transfer (Refused).
    virtual bool Data(const char* bytes, size_t count) = 0;
    // Polled often while the transfer waits; true stops it (Cancelled).
    virtual bool Cancelled() = 0;

protected:
    ~HttpSink() = default;
};

enum class HttpResult {
    Done,           // a 200 reply arrived whole
    NotConnected,   // bad URL or scheme, no connection, refused certificate, no reply
    StatusNotOk,    // the final reply's status was not 200 (see status)
    Interrupted,    // the body broke off after the reply began
    Refused,        // the sink refused the reply
    Cancelled,      // the sink asked to stop
};

struct HttpOutcome {
    HttpResult result = HttpResult::NotConnected;
    long status = -1;  // the final reply's status code, -1 when none arrived
};

// Runs one transfer to its end on the calling thread. A transfer that moves
// less than one byte a second for a minute, or that after its first minute
// has received less than 1 KiB for each second past that minute, ends as a
// failure: a server that accepts and says nothing, or trickles, cannot hold
// the transfer (and the one download slot) for ever.
HttpOutcome HttpTransfer(const HttpRequest& request, HttpSink& sink);

// Test seam: the seconds of that minute (0: 60 again).
void SetHttpStallSeconds(long seconds);

// Test seam: a PEM file of one more certificate authority to trust (nullptr:
// the system's store alone).
void SetHttpExtraCaFile(const char* path);

}  // namespace Platform
