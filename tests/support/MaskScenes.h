// Masked draws on the software renderer and on a hardware renderer, compared
// pixel by pixel. Which pixels a mask lets through is never approximate:
// plain draws must match exactly; blended draws may differ by one step of
// rounding on the same pixel set.
#pragma once

#include "BackEndFixture.h"

#include <initializer_list>

namespace RenderTest {

class MaskCompareFixture : public RendererFixture {
protected:
    // Draws every masked scene on each renderer, the software renderer first,
    // and compares the others' images with its own.
    void RunScenes(std::initializer_list<Renderer> renderers);
    // A drawable graph larger than the mask: nothing beyond the mask's size
    // is drawn, on the software renderer or on `hardware`.
    void RunLargerGraph(Renderer hardware);
};

}  // namespace RenderTest
