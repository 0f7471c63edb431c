// The Direct3D 9 areas draw one scene on the software renderer, Direct3D 11
// and Direct3D 9 (with its built-in shaders, or through the fixed-function
// stages) in one process.
#pragma once

#include "BackEndFixture.h"
#include "DrawFixture.h"

namespace D3D9DrawTest {

using RenderTest::NameOf;
using RenderTest::Renderer;
using RenderTest::RendererFixture;

}  // namespace D3D9DrawTest
