// Reply handling of the download worker: the input is the raw reply of a
// server on 127.0.0.1 (also the proxy of every request, redirects included),
// stored into a variable and a file.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

#include "Support.h"
#include "TestServer.h"
#include "game/base/ErrorLogHook.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/GameIni.h"
#include "game/base/ShellState.h"
#include "game/interpreter/Download.h"
#include "game/interpreter/Game_Variables.h"

namespace {
std::mutex ReplyLock;
std::string Reply;

// One download of the reply to its end (or 5 s), then the record back to idle.
void Fetch(const std::string& reply, bool convert) {
    static TestServer server([](const std::string&) {
        std::lock_guard<std::mutex> hold(ReplyLock);
        return ServerReply{Reply};
    });
    static const bool ready = [] {
        GameFolder = MakeScratchFolder("fuzz_http_");
        static std::string removeAtExit = GameFolder;
        std::atexit([] { RemoveTree(removeAtExit); });
        SetGameFolderRoot(GameFolder);
        GameVariables = std::make_unique<Game_Variables>();
        GameVariables->stringVariables.assign(2, "");
        // Every request goes to the local server as its proxy: a reply that
        // redirects to any host is answered there too, with no name look-up
        // and no connection that waits for the network.
        ProxyText = "127.0.0.1";
        ProxyPortText = std::to_string(server.Port());
        server.KeepNoHeads();
        // A failed download is reported as the game reports it, but its
        // lines go neither to the error log file (four opens and appends a
        // report) and stderr nor to the error screen, whose debug text keeps
        // every report of the run.
        ErrorLogHook = [](const std::string&) {};
        ErrorScreenHook = [](const std::string&, const std::string&, const std::string&) {};
        return true;
    }();
    (void)ready;
    {
        std::lock_guard<std::mutex> hold(ReplyLock);
        Reply = reply;
    }
    DownloadRequest request;
    request.url = server.Url("/reply.bin");
    request.target = "out/";
    request.variableId = 3000001;
    request.convert = convert;
    StartDownload(request, nullptr);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The frame's poll once the worker has ended (no frames to show here).
    while (CurrentDownload.running && std::chrono::steady_clock::now() < limit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
        WaitForDownloadWorker(static_cast<int32_t>(left.count()) + 1);
        PollDownload();
    }
    AbortDownload();
    // The one file a download to out/ can leave (the folder itself stays,
    // as it would in a game that downloads there again).
    ::unlink((GameFolder + "out/reply.bin").c_str());
}

}  // namespace

// Before the first input, where no input time limit runs yet: one download
// sets up the HTTP and TLS libraries' process-wide state, once per process as
// in the player.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fetch("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok", true);
    Fetch("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fetch(std::string(reinterpret_cast<const char*>(data), size), size > 0 && (data[0] & 1) != 0);
    return 0;
}
