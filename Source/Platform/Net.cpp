/*
 * Runs one HTTP request through libcurl and passes the body of a 200 reply to the caller's sink
 * piece by piece. HttpTransfer sets the options and drives a multi handle in a loop on the calling
 * thread; from inside that loop libcurl calls WriteBody and Progress, which note what happened in
 * a Transfer record. After the loop the record and libcurl's result code together decide the
 * outcome. The stall time and the extra CA file are shared by all transfers and read when one is
 * set up.
 */
#include "Source/Platform/Net.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace Platform {
namespace {

// Guards ExtraCaFile. HttpTransfer copies the path under it, so the lock is not held during a
// transfer.
std::mutex ExtraCaLock;
std::string ExtraCaFile;
constexpr long DefaultStallSeconds = 60;
std::atomic<long> StallSeconds{DefaultStallSeconds};
// The least average a transfer keeps once its first stall window has passed:
// a sender that trickles just enough never to stall still ends, after that
// window and a second per KiB at most.
constexpr int64_t LeastBytesPerSecond = 1024;

// Concurrent first transfers wait here until one of them has set libcurl up.
void InitialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the callbacks and HttpTransfer share about one transfer. All of them run on the same
// thread, so plain fields do.
struct Transfer {
    CURL* easy = nullptr;
    HttpSink* sink = nullptr;
    uint64_t received = 0;  // body bytes
    // Set once a 200 reply has been offered to the sink, even if the sink then refuses it.
    bool begun = false;
    bool refused = false;
    bool cancelled = false;
    long status = -1;
};

// The body of the final reply; a reply other than 200 stops the transfer at
// its first byte, so its body never reaches the sink.
size_t WriteBody(char* bytes, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t total = size * count;
    if (!t.begun) {
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.status);
        // Makes libcurl end the transfer with an error; begun stays false and status keeps the
        // code, which is how a 404 becomes StatusNotOk.
        if (t.status != 200) return CURL_WRITEFUNC_ERROR;
        curl_off_t length = -1;
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // Set before the call, so the handling of empty bodies after the loop cannot offer the
        // reply a second time.
        t.begun = true;
        if (!t.sink->Begin(length)) {
            t.refused = true;
            return CURL_WRITEFUNC_ERROR;
        }
    }
    t.received += total;
    if (total != 0 && !t.sink->Data(bytes, total)) {
        t.refused = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // libcurl takes any other number than the one it passed in as a failed write.
    return total;
}

// Lets the sink cancel while libcurl is busy inside curl_multi_perform; a result other than 0
// aborts the transfer.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.sink->Cancelled()) {
        t.cancelled = true;
        return 1;
    }
    return 0;
}

}  // namespace

// Zero and negative values restore the default.
void SetHttpStallSeconds(long seconds) {
    StallSeconds.store(seconds > 0 ? seconds : DefaultStallSeconds, std::memory_order_relaxed);
}

void SetHttpExtraCaFile(const char* path) {
    std::lock_guard<std::mutex> hold(ExtraCaLock);
    ExtraCaFile = path != nullptr ? path : "";
}

HttpOutcome HttpTransfer(const HttpRequest& request, HttpSink& sink) {
    InitialiseCurlOnce();
    HttpOutcome outcome;
    Transfer t;
    t.sink = &sink;
    t.easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (t.easy == nullptr || multi == nullptr) {
        if (t.easy != nullptr) curl_easy_cleanup(t.easy);
        if (multi != nullptr) curl_multi_cleanup(multi);
        // The outcome still has its defaults here: NotConnected and status -1.
        return outcome;
    }
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, request.url);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, request.userAgent);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L);
    // With the next option: a transfer averaging under one byte a second for the stall time ends
    // with a timeout.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, StallSeconds.load(std::memory_order_relaxed));
    // Certificates and host names are checked (libcurl's defaults, kept on
    // here so that no later default can turn them off).
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    std::string caFile;
    {
        std::lock_guard<std::mutex> hold(ExtraCaLock);
        caFile = ExtraCaFile;
    }
    if (!caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
    switch (request.proxy) {
        // The asterisk matches every host and so overrides proxies from the environment. System
        // sets nothing, because libcurl reads the environment by itself.
        case HttpProxy::Direct: curl_easy_setopt(e, CURLOPT_NOPROXY, "*"); break;
        case HttpProxy::Named: curl_easy_setopt(e, CURLOPT_PROXY, request.proxyAddress); break;
        case HttpProxy::System: break;
    }
    curl_slist* headers = nullptr;
    std::string contentType;
    if (request.post) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        // libcurl does not copy the body, so it must stay in place until the transfer ends. An
        // empty string replaces null because with null libcurl would ask a read callback for the
        // data.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body != nullptr ? request.body : "");
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodyBytes));
        if (request.contentType != nullptr) {
            contentType = std::string("Content-Type: ") + request.contentType;
            headers = curl_slist_append(headers, contentType.c_str());
        }
    } else {
        headers = curl_slist_append(headers, "Accept: */*");
    }
    // Every request asks past caches, as a reload does.
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    // Progress is called only when this is off; libcurl has it on by default.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    curl_multi_add_handle(multi, e);
    CURLcode code = CURLE_OK;
    bool finished = false;
    const long grace = StallSeconds.load(std::memory_order_relaxed);
    const auto started = std::chrono::steady_clock::now();
    // Each round moves data, collects the result if there is one, then checks for a cancel and for
    // a transfer that is too slow, and waits briefly.
    while (!finished) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                code = message->data.result;
                finished = true;
            }
        }
        if (finished) break;
        if (sink.Cancelled()) {
            t.cancelled = true;
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        const int64_t late = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - started).count() - int64_t{grace} * 1000;
        // Milliseconds on both sides avoid a division. With a grace of 60 s, 70 s after the start
        // late is 10000, so at least 10240 bytes must have arrived; 10000 bytes give 10000000
        // against 10240000 and end the transfer. Testing late first keeps a negative value from
        // becoming a huge unsigned one.
        if (late > 0 && t.received * 1000 < static_cast<uint64_t>(late) * LeastBytesPerSecond) {
            code = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        // A short poll keeps a cancel prompt even while the server is silent.
        curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }

    if (code == CURLE_OK && !t.begun) {
        // An empty body never reached WriteBody.
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &t.status);
        // An empty 200 reply still reaches the sink: Begin is called, Data never.
        if (t.status == 200) {
            curl_off_t length = -1;
            curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            t.begun = true;
            if (!sink.Begin(length)) t.refused = true;
        }
    } else if (!t.begun && t.status < 0) {
        // The transfer failed before a body byte came. libcurl reports 0 when no reply arrived,
        // and status then stays -1.
        long status = 0;
        if (curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status != 0) t.status = status;
    }
    outcome.status = t.status;
    // The order counts: a cancel or a refusal also leaves an error code and often begun set, so
    // both are tested before Interrupted. A final 404 gives StatusNotOk, while a 3xx left over, as
    // after too many redirects, counts as NotConnected.
    if (t.cancelled)
        outcome.result = HttpResult::Cancelled;
    else if (t.refused)
        outcome.result = HttpResult::Refused;
    else if (code == CURLE_OK && t.begun)
        outcome.result = HttpResult::Done;
    else if (t.begun)
        outcome.result = HttpResult::Interrupted;
    else if (t.status > 0 && t.status != 200 && (t.status < 300 || t.status >= 400))
        outcome.result = HttpResult::StatusNotOk;
    else
        outcome.result = HttpResult::NotConnected;

    // The easy handle leaves the multi handle before either is destroyed, and the header list goes
    // last because the easy handle refers to it.
    curl_multi_remove_handle(multi, e);
    curl_easy_cleanup(e);
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    return outcome;
}

}  // namespace Platform
