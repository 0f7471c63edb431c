// The packed shader stores the program carries (written at build time by
// tools/shadergen): Base64 text whose first 6 characters give the decoded
// length, then an archive-LZ image of a table of 16-bit sizes and the codes,
// or of a "DX" archive for the filter store.
#pragma once

namespace VoDov {

enum class D3D11ShaderStore : int { Standard, ChannelMix, Filter, ThreeD, Model };

// The store's text, or null when this program was linked without the stores.
const char* GetD3D11ShaderStoreText(D3D11ShaderStore store);

}  // namespace VoDov
