// Minimal stand-in until the download worker lands.
#include "game/interpreter/Download.h"

DownloadStatus CurrentDownload;

void AbortDownload() {
    if (!CurrentDownload.running) return;
    CurrentDownload.running = false;
    CurrentDownload.state = -1;
}

bool IsDownloadRunning(int32_t token) { return token != 0 && CurrentDownload.running; }
