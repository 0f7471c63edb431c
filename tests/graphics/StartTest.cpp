// The graphics layer's start and end, and the settings made before the library starts.
#include "GraphicsTestSupport.h"

#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Platform/Module.h"

#include <string>
#include <vector>

namespace GraphicsTest {
namespace {

using namespace VoDov;

// At namespace scope because the observer is a plain function and cannot reach the fixture. SetUp
// empties it, so names do not carry over between tests.
std::vector<std::string> requested;
// A null name is stored as an empty string, since building a std::string from null is undefined.
void RecordRequest(const char* name) { requested.emplace_back(name != nullptr ? name : ""); }

// Watches which modules the library asks for. The observer goes in after the base set-up and comes
// out before the base tear-down, so only requests made in the test body are listed.
class GraphicsStart : public GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        requested.clear();
        Platform::SetLibraryRequestObserver(&RecordRequest);
    }
    void TearDown() override {
        Platform::SetLibraryRequestObserver(nullptr);
        GraphicsFixture::TearDown();
    }
    // Compares the whole name exactly, case included, as the library passed it.
    bool Asked(const char* name) const {
        for (const std::string& r : requested)
            if (r == name) return true;
        return false;
    }
};

// Under the dummy video driver there is no OpenGL: with the libraries present
// (the default) both devices fail to come up; with them hidden (VODOV_GPU=0)
// neither library loads. Either way the software renderer runs.
TEST_F(GraphicsStart, FallsBackToSoftwareAndLogsBothModules) {
    struct Case {
        bool hidden;
        const char* d3d11Line;
        const char* d3d9Line;
    };
    // Present libraries get as far as asking for a device, so the expected lines report that
    // failure; hidden ones already fail at loading the DLL.
    const Case cases[] = {
        {false, "ID3D11Device オブジェクトを取得します.... 失敗", "IDirect3D9 オブジェクトの取得に失敗しました"},
        {true, "d3d11.dll の読み込み.... 失敗", "d3d9.dll の読み込みに失敗しました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hidden ? "libraries hidden" : "libraries present");
        for (const char* name : {"d3d11.dll", "dxgi.dll", "d3d9.dll"}) Platform::SetLibraryHidden(name, c.hidden);
        requested.clear();
        SetLogEnabled(1);
        // Taken just before the start, so that Since holds the lines of this case and not those of
        // the previous one.
        LogMark mark;
        Start();
        EXPECT_EQ(GraphicsApiType, 0);
        EXPECT_EQ(GraphicsSystem.hardwareActive, 0);
        EXPECT_EQ(GraphicsSystem.started, 1);
        EXPECT_TRUE(Asked("d3d11.dll"));
        EXPECT_TRUE(Asked("d3d9.dll"));
        const std::string log = mark.Since();
        const size_t d3d11 = log.find(c.d3d11Line);
        const size_t d3d9 = log.find(c.d3d9Line);
        EXPECT_NE(d3d11, std::string::npos) << log;
        EXPECT_NE(d3d9, std::string::npos) << log;
        // npos is the largest size_t, so comparing positions means something only when both lines
        // were found. Direct3D 11 is tried first, hence its line comes earlier.
        if (d3d11 != std::string::npos && d3d9 != std::string::npos) {
            EXPECT_LT(d3d11, d3d9);
        }
        // The success line must be there exactly when the libraries are present.
        EXPECT_EQ(c.hidden, log.find("d3d11.dll の読み込み.... 成功") == std::string::npos) << log;
        // Runs a full end and a new set-up between the cases, since a second start on a running
        // layer does nothing. The base versions are named so that the request observer stays
        // installed.
        GraphicsFixture::TearDown();
        GraphicsFixture::SetUp();
    }
    // The hidden flags are not part of the fixture and the last case leaves them set, so they are
    // cleared here for the tests that follow.
    for (const char* name : {"d3d11.dll", "dxgi.dll", "d3d9.dll"}) Platform::SetLibraryHidden(name, false);
}

TEST_F(GraphicsStart, SoftwareRequestAsksForNoModule) {
    // Must come before the start. No module may even be asked for, which is stricter than trying
    // the devices and falling back.
    ASSERT_EQ(SetUseHardwareRendering(0), 0);
    Start();
    EXPECT_EQ(GraphicsApiType, 0);
    EXPECT_FALSE(Asked("d3d11.dll"));
    EXPECT_FALSE(Asked("dxgi.dll"));
    EXPECT_FALSE(Asked("d3d9.dll"));
}

TEST_F(GraphicsStart, ForbiddenDirect3D11IsNotAskedFor) {
    // Forbidding one device must not end the search: Direct3D 9 is still tried.
    ASSERT_EQ(AllowDirect3D11(0), 0);
    Start();
    EXPECT_FALSE(Asked("d3d11.dll"));
    EXPECT_TRUE(Asked("d3d9.dll"));
}

TEST_F(GraphicsStart, RegistersItsKindsAndEndUnregistersThem) {
    struct Kind {
        int kind;
        const char16_t* name;
        int maximum;
    };
    // Kind number, name and largest handle count. The number is the index into HandleKindTable, so
    // a renumbered kind shows up here.
    const Kind kinds[] = {{1, u"Graph", 262144},       {12, u"Shader", 4096},      {19, u"ShaderConstantBuffer", 32768},
                          {15, u"VertexBuffer", 16384}, {16, u"IndexBuffer", 16384}, {18, u"ShadowMap", 8192},
                          {7, u"Mask", 32768}};
    Start();
    for (const Kind& k : kinds) {
        const HandleTypeRecord& record = HandleKindTable[k.kind];
        EXPECT_EQ(record.registered, 1) << k.kind;
        EXPECT_EQ(std::u16string(record.name), std::u16string(k.name)) << k.kind;
        EXPECT_EQ(record.maximum, k.maximum) << k.kind;
    }
    ASSERT_EQ(EndGraphicsSystem(), 0);
    // The end must clear each entry again and drop the default light, whose handle returns to -1.
    for (const Kind& k : kinds) EXPECT_EQ(HandleKindTable[k.kind].registered, 0) << k.kind;
    EXPECT_EQ(GraphicsSystem.started, 0);
    EXPECT_EQ(DefaultLightHandle, -1);
}

TEST_F(GraphicsStart, SecondStartChangesNothing) {
    Start();
    const int graph = CreateGraphOfSize(8, 8, 0);
    ASSERT_NE(graph, -1);
    // A repeated start reports success but must leave the handle tables alone: the graph made
    // earlier stays valid and is still the only one.
    EXPECT_EQ(StartGraphicsSystem(), 0);
    EXPECT_EQ(IsGraphHandleValid(graph), 1);
    EXPECT_EQ(GetGraphHandleCount(), 1);
}

TEST_F(GraphicsStart, ZeroScreenTakesDefaults) {
    // No size or depth is set beforehand, so the start has to fill in 640 x 480 at 16 bits itself.
    Start();
    EXPECT_EQ(GraphicsSystem.screenWidth, 640);
    EXPECT_EQ(GraphicsSystem.screenHeight, 480);
    EXPECT_EQ(GraphicsSystem.mainScreenWidth, 640);
    EXPECT_EQ(GraphicsSystem.mainScreenHeight, 480);
    EXPECT_EQ(GraphicsSystem.colourDepth, 16);
    EXPECT_EQ(MemImgScreenColorType, 0);
}

TEST_F(GraphicsStart, EndGivesBackEveryBlock) {
    // Counted before the start, so blocks the start itself allocates must be returned as well.
    const int32_t before = GetAllocationCount();
    Start();
    GraphCreateParams keep;
    InitGraphCreateParams(&keep);
    // A graph marked to survive a delete-all must still be freed by the end.
    keep.keepOnDeleteAll = 1;
    ASSERT_NE(MakeGraphWithParams(&keep, 16, 16, 0, 0, 0, 0, nullptr), -1);
    // The parent's handle is not kept, so the end alone has to free both the 32 x 32 graph and the
    // part cut from it.
    ASSERT_NE(CreateSubGraph(2, 2, 4, 4, CreateGraphOfSize(32, 32, 0)), -1);
    ASSERT_EQ(EndGraphicsSystem(), 0);
    EXPECT_EQ(GetAllocationCount(), before);
}

TEST_F(GraphicsStart, BeforeStartSettersRefusedOnceStarted) {
    Start();
    // Raised by hand: Start brings up just the graphics layer, while the setters refuse on the
    // library's own flag.
    LibraryStarted = 1;
    const GraphicsSystemState before = GraphicsSystem;
    EXPECT_EQ(SetUseHardwareRendering(0), -1);
    EXPECT_EQ(AllowDirect3D11(0), -1);
    EXPECT_EQ(SetGraphicsBackendFlag(0), -1);
    EXPECT_EQ(SetUseDirect3D9Ex(1), -1);
    // Types 0 to 3 are all accepted before the start, so the -1 here comes from the started state
    // and not from a bad type.
    for (int type = 0; type <= 3; ++type) EXPECT_EQ(SelectGraphicsBackend(type), -1) << type;
    EXPECT_EQ(GraphicsSystem.softwareRequested, before.softwareRequested);
    EXPECT_EQ(GraphicsSystem.direct3D11Forbidden, before.direct3D11Forbidden);
    // Still the 0 from SetUp.
    EXPECT_EQ(D3D9.NoEx, 0);
    // After the start the hardware question is answered by the device.
    EXPECT_EQ(IsHardwareRendering(), 0);
}

TEST_F(GraphicsStart, BackendSelectionBeforeStart) {
    struct Case {
        int type;
        int result;
        int softwareRequested;
        int forbidden;
        int noEx;
    };
    // Each row lists the type, the result and the three flags afterwards. With all flags at 1
    // beforehand, type 2 clears softwareRequested and NoEx but leaves Direct3D 11 forbidden, while
    // type 3 lifts that ban and leaves NoEx. Types 4 and -1 are refused and change nothing.
    const Case cases[] = {
        {1, 0, 0, 1, 1}, {2, 0, 0, 1, 0}, {3, 0, 0, 0, 1}, {0, 0, 0, 1, 1}, {4, -1, 1, 1, 1}, {-1, -1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        // Set again for each row, because an accepted type clears some of them.
        GraphicsSystem.softwareRequested = 1;
        GraphicsSystem.direct3D11Forbidden = 1;
        D3D9.NoEx = 1;
        EXPECT_EQ(SelectGraphicsBackend(c.type), c.result) << c.type;
        EXPECT_EQ(GraphicsSystem.softwareRequested, c.softwareRequested) << c.type;
        EXPECT_EQ(GraphicsSystem.direct3D11Forbidden, c.forbidden) << c.type;
        EXPECT_EQ(D3D9.NoEx, c.noEx) << c.type;
    }
    // Before the start the query simply gives back the last request.
    EXPECT_EQ(SetUseHardwareRendering(0), 0);
    EXPECT_EQ(IsHardwareRendering(), 0);
    EXPECT_EQ(SetUseHardwareRendering(1), 0);
    EXPECT_EQ(IsHardwareRendering(), 1);
}

}  // namespace
}  // namespace GraphicsTest
