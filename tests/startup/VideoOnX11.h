// The tests' video system moved onto an X server for a while.
#pragma once

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

// The video system, and with it windows and the clipboard, on an X server
// while the object lives, then on the tests' dummy driver again. SDL is
// reached through the loaded library: the test program is not linked with it.
class VideoOnX11 {
public:
    // `alive`: whether the server still runs.
    VideoOnX11(const std::string& display, const std::function<bool()>& alive) {
        const char* old = std::getenv("SDL_VIDEODRIVER");
        driver_ = old != nullptr ? old : "";
        quit_ = reinterpret_cast<decltype(&SDL_QuitSubSystem)>(dlsym(RTLD_DEFAULT, "SDL_QuitSubSystem"));
        wasInit_ = reinterpret_cast<decltype(&SDL_WasInit)>(dlsym(RTLD_DEFAULT, "SDL_WasInit"));
        auto init = reinterpret_cast<decltype(&SDL_InitSubSystem)>(dlsym(RTLD_DEFAULT, "SDL_InitSubSystem"));
        if (quit_ == nullptr || wasInit_ == nullptr || init == nullptr) return;
        StopVideo();
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // A server that has just started may not take connections yet; one
        // that found its display taken has ended.
        for (int i = 0; i < 100 && alive() && init(SDL_INIT_VIDEO) != 0; ++i) usleep(100000);
    }
    ~VideoOnX11() {
        if (quit_ != nullptr && wasInit_ != nullptr) StopVideo();
        unsetenv("DISPLAY");
        if (driver_.empty()) unsetenv("SDL_VIDEODRIVER");
        else setenv("SDL_VIDEODRIVER", driver_.c_str(), 1);
    }
    bool Ready() const { return quit_ != nullptr && wasInit_ != nullptr && wasInit_(SDL_INIT_VIDEO) != 0; }

private:
    // Each start of the video system counts: it stops at the last stop.
    void StopVideo() {
        for (int i = 0; i < 100 && wasInit_(SDL_INIT_VIDEO) != 0; ++i) quit_(SDL_INIT_VIDEO);
    }
    decltype(&SDL_QuitSubSystem) quit_ = nullptr;
    decltype(&SDL_WasInit) wasInit_ = nullptr;
    std::string driver_;
};
