// The renderer fixture of tests that read the frames the game presents:
// the windows are made for GL, so that Direct3D 9's presents reach them, and
// the capture of the last present is let go after each test.
#pragma once

#include <SDL.h>

#include "RendererFixture.h"
#include "Source/Platform/D3D9.h"

class PresentedFrames : public D3D9DrawTest::RendererFixture {
protected:
    void SetUp() override {
        // The video subsystem stays up for the whole program.
        static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        (void)video;
        RendererFixture::SetUp();
    }
    void TearDown() override {
        Platform::SetD3D9PresentCapture(false);
        Platform::ClearLastD3D9Present();
        RendererFixture::TearDown();
    }
};
