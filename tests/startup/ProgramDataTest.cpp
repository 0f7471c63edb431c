// What the player program itself carries: the two Live2D shader texts that
// the Live2D start decodes, so that it reaches the core library instead of
// stopping at a missing text.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace VoDov {
extern char Live2DShaderBlobD3D9[];
extern char Live2DShaderBlobD3D11[];
}  // namespace VoDov

namespace {

TEST(ProgramData, ThePlayerHoldsBothLive2DShaderTexts) {
    std::ifstream in(GAME_BINARY, std::ios::binary);
    ASSERT_TRUE(in) << GAME_BINARY;
    const std::string program((std::istreambuf_iterator<char>(in)), {});
    const struct {
        const char* name;
        const char* text;
    } blobs[] = {{"Direct3D 9", VoDov::Live2DShaderBlobD3D9}, {"Direct3D 11", VoDov::Live2DShaderBlobD3D11}};
    for (const auto& blob : blobs) {
        // This test links the texts as they are packed; the player must hold
        // the same bytes.
        const size_t length = std::min<size_t>(std::strlen(blob.text), 256);
        ASSERT_GE(length, 64u) << blob.name;
        EXPECT_NE(program.find(std::string(blob.text, length)), std::string::npos) << blob.name;
    }
}

}  // namespace
