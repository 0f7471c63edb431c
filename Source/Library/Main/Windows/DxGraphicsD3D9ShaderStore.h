// The Direct3D 9 shader store's packed texts (written at build time by
// tools/shadergen): text A the archive of 2-D and mask shaders, text B the
// RGBA-mix store, text C the filter archive.
#pragma once

namespace VoDov {

// The text (0 A, 1 B, 2 C), or null when this program was linked without
// the stores.
const char* GetD3D9ShaderStoreText(int text);

}  // namespace VoDov
