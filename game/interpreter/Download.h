// The download command's worker: one HTTP or HTTPS transfer at a time runs on
// a thread of its own while the game goes on; the frame polls it, publishes
// its progress for the system values and finishes it on the main thread.
#pragma once

#include <cstdint>
#include <string>

// The worker's progress as the frame last published it (PollDownload).
struct DownloadStatus {
    int32_t bytesReceived = 0;
    int32_t expectedSize = -1;  // -1 when not known
    int32_t speed = 0;
    int32_t secondsConnected = 0;
    int32_t secondsLeft = 0;
    int32_t state = -1;       // -1 idle or failed, 0 running, 1 finished
    int32_t httpStatus = -1;  // -1 until a reply's status arrives
    bool running = false;     // from the accepted start until the frame finished it
    int32_t waitToken = 0;    // the waiting caller's token, 0 when none waits
};

extern DownloadStatus CurrentDownload;

struct DownloadRequest {
    std::string url;
    // Below the game folder: a file, a folder ending in "/" (the URL's file
    // name is added), empty for the game folder itself; the folder to unpack
    // into for variableId -5.
    std::string target;
    bool noFile = false;
    // Above 0: a string variable receives the reply text; -5: the reply is a
    // zip archive to unpack into target.
    int32_t variableId = 0;
    bool post = false;
    std::string postBody;
    // The reply text is converted from the data character set to UTF-8.
    bool convert = false;
};

// Starts the download. false only while another one runs. A refused request
// (unsafe target, no file name) is reported and still returns true. When
// waitToken is given it receives a non-zero token that IsDownloadRunning
// answers for until the download has ended.
bool StartDownload(const DownloadRequest& request, int32_t* waitToken);

// Once a frame: publishes the progress and finishes an ended worker (stores
// the variable or reports the error).
void PollDownload();

// Stops a running download at once; nothing of it stays behind.
void AbortDownload();

// Blocks until the worker has ended the running download's transfer (at once
// when none runs) or the time has passed; PollDownload still finishes it.
// For callers with nothing else to do while they wait (tests, tools).
void WaitForDownloadWorker(int32_t milliseconds);

// Whether the download that handed out token (non-zero) still runs. An
// interpreter keeps only the token, never an address the worker could write.
bool IsDownloadRunning(int32_t token);

// The URL as error lines show it: without user, password, query and fragment.
std::string UrlForDisplay(const std::string& url);

// Limits of the reply and of an archive's contents.
inline constexpr int32_t DownloadReplyCap = 100000000;
inline constexpr int32_t ZipEntryCap = 10000;
inline constexpr int64_t ZipInflatedCap = int64_t{1} << 30;
