// The player program as tests run it: the same start-up, game and orderly end
// as the real program, with an input record played from the first frame and
// every frame drawn however late it comes (so that the picture of a frame
// does not depend on the machine's speed). At each given frame the game's own
// screenshot routine writes the screen; after the last the game ends.
//
//   ReplayPlayer <frame>[,<frame>...] <seed> <input>:<frames>... [-- <command line>]
//
// Each <input>:<frames> holds the input byte (up 1, down 2, left 4, right 8,
// confirm 16, cancel 32) for that many frames. The program prints
// "Screenshot: <file>" for each shot, then
// "Back end: <0 software, 1 Direct3D 9, 2 Direct3D 11>".
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "Source/Library/Main/DxGraphics.h"
#include "game/base/Random.h"
#include "game/screen/SystemState.h"
#include "game/shell/FrameUpdate.h"
#include "game/shell/GameScene.h"
#include "game/shell/GameStart.h"
#include "game/shell/MainLoop.h"
#include "game/shell/SystemKeys.h"

namespace {

std::vector<long> shotFrames;  // ascending
size_t nextShot = 0;
long frames = 0;

void Frame(GameScene& scene) {
    scene.drawMark = 1;
    if (scene.drawAccumulator < 1.0f) scene.drawAccumulator = 1.0f;
    UpdateAndDrawFrame(scene);
    if (nextShot >= shotFrames.size() || ++frames != shotFrames[nextShot]) return;
    const std::string name = TakeScreenShot();
    std::printf("Screenshot: %s\n", name.c_str());
    if (++nextShot == shotFrames.size()) {
        std::printf("Back end: %d\n", static_cast<int>(VoDov::GraphicsApiType));
        GameSystemState.sceneState = -1;
    }
    std::fflush(stdout);
}

bool ReadRecord(int argc, char** argv, int& next) {
    if (argc < 3) return false;
    for (const char* at = argv[1]; *at != 0;) {
        char* end = nullptr;
        const long frame = std::strtol(at, &end, 10);
        if (end == at || frame <= 0 || (!shotFrames.empty() && frame <= shotFrames.back())) return false;
        shotFrames.push_back(frame);
        at = *end == ',' ? end + 1 : end;
        if (*end != ',' && *end != 0) return false;
    }
    if (shotFrames.empty()) return false;
    CurrentReplay = ReplayState();
    CurrentReplay.Codes = {ReplaySeedMarker};
    CurrentReplay.Values = {static_cast<int32_t>(std::strtoul(argv[2], nullptr, 10))};
    long recorded = 0;
    for (next = 3; next < argc && std::string(argv[next]) != "--"; ++next) {
        char* end = nullptr;
        const long input = std::strtol(argv[next], &end, 0);
        if (end == nullptr || *end != ':' || input < 0 || input > 255) return false;
        long count = std::strtol(end + 1, nullptr, 10);
        if (count <= 0) return false;
        recorded += count;
        for (; count > 0; count -= ReplayLongestRun)
            CurrentReplay.Append(static_cast<uint8_t>(count < ReplayLongestRun ? count : ReplayLongestRun),
                                 static_cast<int32_t>(input));
    }
    // The record outlasts the shot: its end would stop the game first.
    return recorded > shotFrames.back();
}

}  // namespace

int main(int argc, char** argv) {
    int next = 0;
    if (!ReadRecord(argc, argv, next)) {
        std::fprintf(stderr, "usage: ReplayPlayer <frame> <seed> <input>:<frames>... [-- <command line>]\n");
        return 2;
    }
    std::string commandLine;
    for (int i = next + 1; i < argc; ++i) {
        if (!commandLine.empty()) commandLine += ' ';
        commandLine += argv[i];
    }
    // Mesa's drivers stay mapped to the end, so that the leak check still sees
    // their own blocks referenced from their globals (as the GL tests do).
    dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    ReplayPlayback = true;
    ReplayPlaybackStopped = false;
    MainLoopCalls calls;
    calls.frame = Frame;
    SetMainLoopCalls(calls);
    StartGame(commandLine);
    ShutDownGame();
}
