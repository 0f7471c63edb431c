// State of the HTTP download worker as the game thread sees it.
// Minimal stand-in until the download worker lands.
#pragma once

#include <cstdint>

struct DownloadStatus {
    int32_t bytesReceived = 0;
    int32_t expectedSize = -1;  // -1 when not known
    int32_t speed = 0;
    int32_t secondsConnected = 0;
    int32_t secondsLeft = 0;
    int32_t state = 0;        // -1 failed, 0 running, 1 finished
    int32_t httpStatus = -1;  // -1 until a response arrives
    bool running = false;
};

extern DownloadStatus CurrentDownload;

// Stops a running download.
void AbortDownload();

// Whether the download that handed out token (non-zero) still runs. An
// interpreter keeps only the token, never an address the worker could write.
bool IsDownloadRunning(int32_t token);
