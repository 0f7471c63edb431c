// The Direct3D 9 model tests' fixture: the graphics system started on the
// stand-in's Direct3D 9, the model system with the Direct3D 9 model side,
// every device state call recorded, and a device seam that can watch or
// refuse the model code's buffer calls.
#pragma once

#include "../d3d9/D3D9Fixture.h"
#include "ModelScene.h"

#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxModelRecords.h"
#include "Source/Library/Main/Windows/DxModelD3D9.h"

#include <string>
#include <vector>

namespace d3d9model {

using namespace d3d9test;
using namespace ModelScene;

// Every state call the device saw while recording.
extern std::vector<std::string> Calls;
int CountCalls(const std::string& prefix);

// One buffer call the model code made through the seam.
struct BufferCall {
    std::string what;  // "vertex", "index", "lock", "unlock", "release"
    uint32_t length, usage, fvf;
    uint32_t flags;
};

class D3D9Model : public D3D9Back {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs before the graphics system starts (caps hooks and the like).
    virtual void BeforeStart() {}
    void Record(bool on);

    // The seam: every buffer call is logged in `bufferCalls`; the call with
    // number `failAt` (counting from 1, all kinds together) fails.
    void WatchBufferCalls(int failAt = 0);

public:
    static std::vector<BufferCall> bufferCalls;
    static int failAt_;
    static int callNumber_;

protected:

    // A buffer's bytes as the device holds them.
    static std::vector<uint8_t> Bytes(void* word);

    int savedType_ = 0;
};

// The float at byte `offset` of a vertex.
float FloatAt(const uint8_t* vertex, int offset);

}  // namespace d3d9model
