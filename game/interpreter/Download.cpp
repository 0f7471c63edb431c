#include "game/interpreter/Download.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "Source/Platform/File.h"
#include "Source/Platform/Net.h"
#include "Source/Platform/Time.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameIni.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/interpreter/Game_Variables.h"
#include "game/interpreter/ZipExtract.h"
#include "game/texts/MessageTable.h"

DownloadStatus CurrentDownload;

namespace {

constexpr int TemporaryFileAttempts = 100;
constexpr int32_t LengthUnknown = 100000000;

int32_t NowMs() { return static_cast<int32_t>(Platform::timeGetTime() & 0x7FFFFFFF); }

// One download: the main thread fills the request half before the worker
// starts and reads the result half only after the worker has ended; the
// progress values are atomics that the frame copies.
struct Job final : Platform::HttpSink {
    // Request.
    std::string url;
    std::string fileName;
    std::string gameFolder;
    std::string destination;  // relative to the game folder
    std::string unpackFolder;  // relative, for variable -5
    std::string locale;
    std::string proxy, proxyPort;
    std::string postBody;
    int32_t variableId = 0;
    bool noFile = false, post = false, convert = false;
    int32_t startMs = 0;

    // Progress.
    std::atomic<int32_t> status{0};
    std::atomic<int32_t> received{0};
    std::atomic<int32_t> announced{0};
    std::atomic<int32_t> rate{0};
    std::atomic<int32_t> elapsed{0};
    std::atomic<int32_t> remaining{0};
    std::atomic<int32_t> httpStatus{-1};
    std::atomic<bool> cancel{false};
    std::atomic<bool> ended{false};
    bool transferred = false;  // the worker's own: whether HttpTransfer ran

    // Result.
    std::string temporary;  // relative name of the temporary file
    std::string reply;
    std::string replyText;
    std::string error1, error2, error3;

    bool Begin(int64_t length) override {
        // A length the reply buffer could never hold counts as none.
        int32_t known = length >= 0 && length <= DownloadReplyCap ? static_cast<int32_t>(length) : LengthUnknown;
        announced.store(known);
        httpStatus.store(200);  // only a 200 reply begins
        received.store(0);
        status.store(0);
        return true;
    }

    bool Data(const char* bytes, size_t count) override {
        const int32_t limit = announced.load() == LengthUnknown ? DownloadReplyCap : announced.load();
        if (count > static_cast<size_t>(limit) - reply.size()) return false;
        reply.append(bytes, count);
        const int32_t got = static_cast<int32_t>(reply.size());
        received.store(got);
        const int32_t seconds = (NowMs() - startMs) / 1000;
        elapsed.store(seconds);
        const int32_t perSecond = got / std::max(seconds, 1);
        rate.store(perSecond);
        if (announced.load() != LengthUnknown) remaining.store((announced.load() - got) / std::max(perSecond, 1));
        return true;
    }

    bool Cancelled() override { return cancel.load(); }

    void Fail(std::string line1 = {}, std::string line2 = {}, std::string line3 = {}) {
        error1 = std::move(line1);
        error2 = std::move(line2);
        error3 = std::move(line3);
        status.store(-1);
    }

    void DeleteTemporary() {
        if (!temporary.empty()) Platform::DeleteFileBeneathA(gameFolder.c_str(), temporary.c_str());
    }

    void Run();
};

void Job::Run() {
    Platform::HttpRequest request;
    request.url = url.c_str();
    request.userAgent = "YELT RPG EDITOR";
    std::string proxyAddress;
    if (proxy == "NO") {
        request.proxy = Platform::HttpProxy::Direct;
    } else if (!proxy.empty()) {
        proxyAddress = proxy + ":" + proxyPort;
        request.proxy = Platform::HttpProxy::Named;
        request.proxyAddress = proxyAddress.c_str();
    }
    if (post) {
        request.post = true;
        request.body = postBody.data();
        request.bodyBytes = postBody.size();
        request.contentType = "application/x-www-form-urlencoded";
    }

    // The temporary file is made exclusively, so that nothing already there
    // (a file of the game, a link) is ever written through.
    Platform::HANDLE file = Platform::INVALID_HANDLE_VALUE;
    const std::string first = fileName + "_tmp";
    std::string name = first;
    for (int attempt = 0; attempt < TemporaryFileAttempts; ++attempt) {
        name = attempt == 0 ? first : first + std::to_string(attempt);
        file = Platform::CreateFileBeneathA(gameFolder.c_str(), name.c_str(), Platform::GENERIC_WRITE,
                                            Platform::CREATE_NEW);
        if (file != Platform::INVALID_HANDLE_VALUE) break;
    }
    if (file == Platform::INVALID_HANDLE_VALUE) {
        Fail(GetMessageText("ネット接続エラー：一時ファイルが作成できませんでした"),
             GetMessageText("アクセス制限などの設定をご確認ください"), gameFolder + name);
        return;
    }
    temporary = name;

    httpStatus.store(-1);
    const Platform::HttpOutcome outcome = Platform::HttpTransfer(request, *this);
    transferred = true;
    httpStatus.store(static_cast<int32_t>(outcome.status));
    switch (outcome.result) {
        case Platform::HttpResult::Done: break;
        case Platform::HttpResult::Interrupted:
        case Platform::HttpResult::Refused:
            Platform::CloseHandle(file);
            DeleteTemporary();
            Fail(FormatMessageText("ファイル %s のダウンロードが途中中断されてしまいました", fileName.c_str()));
            return;
        default:
            // Network failures leave only the status for the system values.
            Platform::CloseHandle(file);
            DeleteTemporary();
            Fail();
            return;
    }

    if (variableId > 0) {
        replyText = std::string(reply.c_str());  // cut at the first zero byte
        if (convert) replyText = CodePageToUtf8(replyText, locale.c_str());
    }
    bool written = true;
    if (!noFile) {
        Platform::DWORD count = 0;
        written = Platform::WriteFile(file, reply.data(), static_cast<Platform::DWORD>(reply.size()), &count) &&
                  count == reply.size();
    }
    Platform::CloseHandle(file);

    if (variableId == -5) {
        std::string entry;
        const bool unpacked =
            ExtractZipToFolder(reply.data(), reply.size(), gameFolder, unpackFolder, entry,
                               ZipLimits{ZipEntryCap, ZipInflatedCap});
        std::string().swap(reply);
        DeleteTemporary();
        if (!unpacked) {
            Fail(FormatMessageText("ファイル %s のダウンロードに失敗しました", fileName.c_str()), entry);
            return;
        }
        status.store(1);
        return;
    }
    std::string().swap(reply);
    if (noFile) {
        DeleteTemporary();
        status.store(1);
        return;
    }
    // The destination is replaced only by the complete file, by a rename.
    if (!written ||
        !Platform::MoveFileBeneathA(gameFolder.c_str(), temporary.c_str(), destination.c_str(), Platform::TRUE)) {
        DeleteTemporary();
        Fail("[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。",
             gameFolder + destination);
        return;
    }
    status.store(1);
}

std::unique_ptr<Job> Current;
int32_t NextWaitToken = 0;

// The worker thread starts with the first download and then waits for the
// next one: starting and ending a thread for every download cost more than a
// small transfer itself. It holds a job from its start until it has marked it
// ended; only then may the main thread finish or drop the job.
void StopWorkerAtExit();

class Worker {
public:
    void Run(Job& job) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!thread_.joinable()) thread_ = std::thread([this] { Serve(); });
            job_ = &job;
        }
        wake_.notify_all();
    }

    // Until the worker has let go of its job (at once when it holds none).
    void WaitIdle() {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [this] { return job_ == nullptr; });
    }
    void WaitIdleFor(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait_for(hold, limit, [this] { return job_ == nullptr; });
    }

    // Cancels what runs and ends the thread (for good: only at exit).
    void Stop() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (job_ != nullptr) job_->cancel.store(true);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // A program that ends without the shut-down's abort still stops the
    // worker before its record goes away.
    ~Worker() { Stop(); }

private:
    void Serve() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [this] { return job_ != nullptr || stop_; });
            if (job_ == nullptr) return;
            Job& job = *job_;
            hold.unlock();
            job.Run();
            // The HTTP and TLS libraries keep state for each thread that
            // they free only as the thread ends, and they end themselves at
            // exit by a handler set up at their first transfer: a handler
            // set up after theirs runs before it and ends this thread first.
            if (job.transferred) std::call_once(stopAtExitSet_, [] { std::atexit(StopWorkerAtExit); });
            hold.lock();
            job_ = nullptr;
            job.ended.store(true);
            wake_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    Job* job_ = nullptr;
    bool stop_ = false;
    std::thread thread_;
    std::once_flag stopAtExitSet_;
} TheWorker;

void StopWorkerAtExit() { TheWorker.Stop(); }

void Publish() {
    if (!Current) return;
    CurrentDownload.bytesReceived = Current->received.load();
    const int32_t length = Current->announced.load();
    CurrentDownload.expectedSize = length == LengthUnknown ? -1 : length;
    CurrentDownload.speed = Current->rate.load();
    CurrentDownload.secondsConnected = Current->elapsed.load();
    CurrentDownload.secondsLeft = Current->remaining.load();
    CurrentDownload.state = Current->status.load();
    CurrentDownload.httpStatus = Current->httpStatus.load();
}

// Back to idle: the record's values -1, nobody waits.
void ResetRecord() {
    Current.reset();
    CurrentDownload.bytesReceived = -1;
    CurrentDownload.expectedSize = -1;
    CurrentDownload.state = -1;
    CurrentDownload.running = false;
    CurrentDownload.waitToken = 0;
}

void ReportDownloadError(const std::string& line1, const std::string& line2, const std::string& line3) {
    if (!line1.empty() || !line2.empty() || !line3.empty()) ShowErrorMessage(line1, line2, line3);
    if (Current) Current->DeleteTemporary();
    ResetRecord();
}

// A file name that can name a file of its own in the game folder, with room
// for "_tmp" and an attempt number.
bool PlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() + 4 + 3 > 255) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '\\' || c == ':' || c == '/') return false;
    return true;
}

std::string CollapseSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    size_t at;
    while ((at = path.find("//")) != std::string::npos) path.erase(at, 1);
    return path;
}

}  // namespace

std::string UrlForDisplay(const std::string& url) {
    std::string shown = url.substr(0, url.find_first_of("?#"));
    const size_t scheme = shown.find("://");
    const size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t hostEnd = std::min(shown.find('/', hostStart), shown.size());
    const size_t at = shown.rfind('@', hostEnd == 0 ? 0 : hostEnd - 1);
    if (at != std::string::npos && at >= hostStart && at < hostEnd) shown.erase(hostStart, at + 1 - hostStart);
    return shown;
}

bool StartDownload(const DownloadRequest& request, int32_t* waitToken) {
    if (CurrentDownload.running) return false;
    auto job = std::make_unique<Job>();
    CurrentDownload.running = true;
    CurrentDownload.waitToken = 0;
    if (waitToken != nullptr) {
        if (++NextWaitToken <= 0) NextWaitToken = 1;
        *waitToken = NextWaitToken;
        CurrentDownload.waitToken = NextWaitToken;
    }
    Current = std::move(job);
    Job& j = *Current;
    j.url = request.url;
    j.noFile = request.noFile;
    j.post = request.post;
    j.postBody = request.postBody;
    j.convert = request.convert;
    const std::string cut = request.url.substr(0, request.url.find('?'));
    const std::string shownUrl = UrlForDisplay(request.url);

    // The target must stay inside the game folder.
    std::string target = CollapseSlashes(request.target);
    std::string folderPart = target;
    while (!folderPart.empty() && folderPart.back() == '/') folderPart.pop_back();
    const bool targetSafe = request.target.find(':') == std::string::npos &&
                            request.target.find("..") == std::string::npos &&
                            (folderPart.empty() || IsSafeGamePath(folderPart.c_str()));
    if (!targetSafe) {
        if (TestPlayFlag) {
            ReportDownloadError(GetMessageText("[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                                GetMessageText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                                FormatCurrentEventLocation());
        } else {
            ReportDownloadError({}, {}, {});
        }
        return true;
    }

    // The file name: what follows the last "/" after the first character.
    size_t slash = cut.size() > 1 ? cut.rfind('/') : std::string::npos;
    if (slash == 0) slash = std::string::npos;
    std::string fileName;
    if (slash != std::string::npos) fileName = slash + 1 == cut.size() ? "index.htm" : cut.substr(slash + 1);
    if (slash == std::string::npos || !PlainFileName(fileName)) {
        ReportDownloadError(GetMessageText("URLにファイル名が指定されていません"),
                            "URL : " + shownUrl, {});
        return true;
    }
    j.fileName = fileName;

    // Destination: the target, or the URL's file name inside it when the
    // target names a folder.
    std::string destination = target;
    if (destination.empty() || destination.back() == '/') destination += fileName;
    destination = CollapseSlashes(destination);
    if (request.variableId != -5 && !request.noFile && !IsSafeGamePath(destination.c_str())) {
        ReportDownloadError(GetMessageText("URLにファイル名が指定されていません"),
                            "URL : " + shownUrl, {});
        return true;
    }
    j.destination = destination;
    j.unpackFolder = folderPart;
    j.gameFolder = GameFolder.empty() ? std::string("./") : GameFolder;
    j.variableId = request.variableId;
    j.locale = DataLocaleName();
    j.proxy = ProxyText;
    j.proxyPort = ProxyPortText;

    // The destination's folders exist before the worker starts (an archive's
    // folder is made only once it unpacked whole).
    const size_t last = destination.rfind('/');
    if (request.variableId != -5 && !request.noFile && last != std::string::npos)
        Platform::CreateFolderBeneathA(j.gameFolder.c_str(), destination.substr(0, last).c_str());

    j.startMs = NowMs();
    j.status.store(0);
    Publish();
    TheWorker.Run(j);
    return true;
}

void PollDownload() {
    Publish();
    if (!CurrentDownload.running || !Current) return;
    if (!Current->ended.load()) return;
    Job& j = *Current;
    const int32_t status = j.status.load();
    if (status == -1) {
        ReportDownloadError(j.error1, j.error2, j.error3);
        CurrentDownload.state = -1;
        return;
    }
    if (j.variableId > 0 && GameVariables) GameVariables->SetStringVariable(j.variableId, j.replyText);
    CurrentDownload.running = false;
    CurrentDownload.waitToken = 0;
    Current.reset();
}

void AbortDownload() {
    if (Current) {
        Current->cancel.store(true);
        TheWorker.WaitIdle();
        Current->DeleteTemporary();
    }
    if (CurrentDownload.running || Current) ResetRecord();
}

void WaitForDownloadWorker(int32_t milliseconds) {
    if (Current) TheWorker.WaitIdleFor(std::chrono::milliseconds(std::max(milliseconds, 0)));
}

bool IsDownloadRunning(int32_t token) {
    return token != 0 && CurrentDownload.running && token == CurrentDownload.waitToken;
}
