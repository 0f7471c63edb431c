/*
 * Tests the counting layer over Direct3D 11 object creation: that creations and releases move the
 * per-kind counters, that the log dump reports them, that refusals leave them alone, and that a
 * loader thread can have a texture made by the main thread. The D3D11_ functions take no device,
 * so the fixture puts its own into the global GD3D11 for the length of a test. Counters are global
 * too, and the fixture compares them with a snapshot taken in SetUp. The dump is checked through
 * Log.txt in the working directory, which each dump test deletes first.
 */
#include "GpuTestSupport.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace GpuTest {
namespace {

using namespace VoDov;

// Lends the base fixture's device and context to the global GD3D11 and remembers the counters, so
// that tests can ask how many objects they added themselves.
class ObjectLayer : public GpuFixture {
protected:
    void SetUp() override {
        GpuFixture::SetUp();
        // The base SetUp's ASSERT returns only from the base function; without this check the
        // lines below would go on with a device that was not made.
        if (HasFatalFailure()) return;
        GD3D11.Device = device;
        GD3D11.Context = context;
        // Taken last, so that objects made before the test body do not show up in Added.
        for (int k = 0; k < D3D11Object_KindCount; ++k) before[k] = GetD3D11ObjectCount(D3D11ObjectKind(k));
    }
    void TearDown() override {
        // The global is emptied before the base class releases the device, so it does not keep
        // pointers to released objects. The refusal is lifted as well, or it would carry over into
        // the next test.
        GD3D11 = D3D11DeviceObjects{};
        SetD3D11RefusedCreation(nullptr);
        GpuFixture::TearDown();
    }
    int32_t Added(D3D11ObjectKind kind) const { return GetD3D11ObjectCount(kind) - before[kind]; }
    int32_t before[D3D11Object_KindCount] = {};
};

// Ends the log before reading, so that the text is complete on disk. If the file is missing the
// result is empty, and the tests that look for a heading or a count then fail.
std::string ReadLog() {
    EndLogFile();
    std::ifstream in("Log.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes at least one object of each kind listed below through the layer, checks the counters,
// releases them all and expects the dump to find nothing.
TEST_F(ObjectLayer, EveryKindCountsUpAndBackAndTheDumpTotalsZero) {
    ID3D11Texture2D* texture = nullptr;
    D3D11_TEXTURE2D_DESC t = {4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
    // Both bind flags are needed, as this one texture carries the shader resource view and the
    // render target view made below.
    ASSERT_EQ(D3D11_CreateTexture2D(&t, nullptr, &texture), S_OK);
    D3D11_TEXTURE2D_DESC dt = {4, 4, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, {1, 0}, D3D11_USAGE_DEFAULT,
                               D3D11_BIND_DEPTH_STENCIL, 0, 0};
    ID3D11Texture2D* depth = nullptr;
    ASSERT_EQ(D3D11_CreateTexture2D(&dt, nullptr, &depth), S_OK);
    D3D11_TEXTURE3D_DESC t3 = {4, 4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
                               0, 0};
    ID3D11Texture3D* volume = nullptr;
    ASSERT_EQ(D3D11_CreateTexture3D(&t3, nullptr, &volume, nullptr), S_OK);
    ID3D11Buffer* buffer = nullptr;
    D3D11_BUFFER_DESC b = {64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ASSERT_EQ(D3D11_CreateBuffer(&b, nullptr, &buffer), S_OK);
    ID3D11ShaderResourceView* srv = nullptr;
    ID3D11RenderTargetView* rtv = nullptr;
    ID3D11DepthStencilView* dsv = nullptr;
    ASSERT_EQ(D3D11_CreateShaderResourceView(texture, nullptr, &srv), S_OK);
    ASSERT_EQ(D3D11_CreateRenderTargetView(texture, nullptr, &rtv), S_OK);
    ASSERT_EQ(D3D11_CreateDepthStencilView(depth, nullptr, &dsv), S_OK);
    std::vector<uint8_t> vs = Container(ShaderStage::Vertex, "layout(location = 0) in vec4 p;\nvoid main() { gl_Position = p; }",
                                        {{"POSITION", 0, 0}});
    std::vector<uint8_t> ps = Container(ShaderStage::Pixel, "layout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0); }");
    std::vector<uint8_t> gs = Container(ShaderStage::Geometry,
                                        "layout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                                        "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }");
    ID3D11VertexShader* vertex = nullptr;
    ID3D11PixelShader* pixel = nullptr;
    ID3D11GeometryShader* geometry = nullptr;
    ASSERT_EQ(D3D11_CreateVertexShader(vs.data(), vs.size(), nullptr, &vertex), S_OK);
    ASSERT_EQ(D3D11_CreatePixelShader(ps.data(), ps.size(), nullptr, &pixel), S_OK);
    ASSERT_EQ(D3D11_CreateGeometryShader(gs.data(), gs.size(), nullptr, &geometry), S_OK);
    const D3D11_INPUT_ELEMENT_DESC element = {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0,
                                              D3D11_INPUT_PER_VERTEX_DATA, 0};
    ID3D11InputLayout* layout = nullptr;
    // The layout is checked against the vertex shader's bytes, so its POSITION 0 must match the
    // attribute packed into vs.
    ASSERT_EQ(D3D11_CreateInputLayout(&element, 1, vs.data(), vs.size(), &layout), S_OK);
    D3D11_BLEND_DESC bd = {};
    bd.RenderTarget[0].RenderTargetWriteMask = 0xF;
    D3D11_DEPTH_STENCIL_DESC dd = {};
    D3D11_RASTERIZER_DESC rd = {D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
    D3D11_SAMPLER_DESC sd = {};
    ID3D11BlendState* blend = nullptr;
    ID3D11DepthStencilState* depthState = nullptr;
    ID3D11RasterizerState* raster = nullptr;
    ID3D11SamplerState* sampler = nullptr;
    ASSERT_EQ(D3D11_CreateBlendState(&bd, &blend), S_OK);
    ASSERT_EQ(D3D11_CreateDepthStencilState(&dd, &depthState), S_OK);
    ASSERT_EQ(D3D11_CreateRasterizerState(&rd, &raster), S_OK);
    ASSERT_EQ(D3D11_CreateSamplerState(&sd, &sampler), S_OK);

    // Texture2D is 2 because the colour texture and the depth texture are the same kind; the views
    // on them count under their own kinds.
    const std::pair<D3D11ObjectKind, int> expected[] = {
        {D3D11Object_Texture2D, 2},          {D3D11Object_Texture3D, 1},        {D3D11Object_Buffer, 1},
        {D3D11Object_ShaderResourceView, 1}, {D3D11Object_RenderTargetView, 1}, {D3D11Object_DepthStencilView, 1},
        {D3D11Object_VertexShader, 1},       {D3D11Object_PixelShader, 1},      {D3D11Object_GeometryShader, 1},
        {D3D11Object_InputLayout, 1},        {D3D11Object_BlendState, 1},       {D3D11Object_DepthStencilState, 1},
        {D3D11Object_RasterizerState, 1},    {D3D11Object_SamplerState, 1},
    };
    for (const auto& [kind, count] : expected) EXPECT_EQ(Added(kind), count) << kind;

    D3D11_ReleaseSamplerState(sampler);
    D3D11_ReleaseRasterizerState(raster);
    D3D11_ReleaseDepthStencilState(depthState);
    D3D11_ReleaseBlendState(blend);
    D3D11_ReleaseInputLayout(layout);
    D3D11_ReleaseGeometryShader(geometry);
    D3D11_ReleasePixelShader(pixel);
    D3D11_ReleaseVertexShader(vertex);
    D3D11_ReleaseDepthStencilView(dsv);
    D3D11_ReleaseRenderTargetView(rtv);
    // Release returns the references left. The views go before their textures, since a view holds
    // its texture, and only then can the texture's own release return 0.
    EXPECT_EQ(D3D11_ReleaseShaderResourceView(srv), 0u);
    D3D11_ReleaseBuffer(buffer);
    D3D11_ReleaseTexture3D(volume);
    D3D11_ReleaseTexture2D(depth);
    EXPECT_EQ(D3D11_ReleaseTexture2D(texture), 0u);
    // Compares the raw counters with 0, not with the snapshot, so objects left over from an
    // earlier test in the same process fail here too.
    for (int k = 0; k < D3D11Object_KindCount; ++k) EXPECT_EQ(GetD3D11ObjectCount(D3D11ObjectKind(k)), 0) << k;

    SetLogEnabled(1);
    // The log is ended before the file is removed, so the dump starts a new file and the searches
    // below cannot match older text.
    EndLogFile();
    std::remove("Log.txt");
    DumpD3D11ObjectCounts();
    const std::string log = ReadLog();
    EXPECT_NE(log.find("Direct3D11 のオブジェクト数を出力"), std::string::npos) << log;
    EXPECT_NE(log.find("Direct3D11 のオブジェクト合計数 : 0"), std::string::npos) << log;
    // Kinds with a count of zero get no line. The heading does not spoil this search, because
    // "Direct3D11" does not contain "ID3D11".
    EXPECT_EQ(log.find("ID3D11"), std::string::npos) << log;
}

// Three objects are alive, two buffers and one geometry shader, but the dump must total 2:
// geometry shaders are counted by the layer yet left out of both the lines and the sum.
TEST_F(ObjectLayer, DumpListsLiveKindsButNotGeometryShaders) {
    ID3D11Buffer* buffers[2] = {};
    D3D11_BUFFER_DESC b = {16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ASSERT_EQ(D3D11_CreateBuffer(&b, nullptr, &buffers[0]), S_OK);
    ASSERT_EQ(D3D11_CreateBuffer(&b, nullptr, &buffers[1]), S_OK);
    std::vector<uint8_t> gs = Container(ShaderStage::Geometry, "layout(points) in;\nlayout(points, max_vertices = 1) out;\nvoid main() {}");
    ID3D11GeometryShader* geometry = nullptr;
    ASSERT_EQ(D3D11_CreateGeometryShader(gs.data(), gs.size(), nullptr, &geometry), S_OK);
    SetLogEnabled(1);
    EndLogFile();
    std::remove("Log.txt");
    DumpD3D11ObjectCounts();
    const std::string log = ReadLog();
    EXPECT_NE(log.find("ID3D11Buffer : 2"), std::string::npos) << log;
    EXPECT_NE(log.find("合計数 : 2"), std::string::npos) << log;
    EXPECT_EQ(log.find("Geometry"), std::string::npos) << log;
    D3D11_ReleaseGeometryShader(geometry);
    D3D11_ReleaseBuffer(buffers[0]);
    D3D11_ReleaseBuffer(buffers[1]);
}

// A counter may move only when a creation succeeds, whether the refusal is forced by name or comes
// from bad input.
TEST_F(ObjectLayer, RefusedCreationLeavesItsCounter) {
    SetD3D11RefusedCreation("Texture2D");
    D3D11_TEXTURE2D_DESC t = {4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ID3D11Texture2D* texture = nullptr;
    EXPECT_EQ(D3D11_CreateTexture2D(&t, nullptr, &texture), E_OUTOFMEMORY);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(Added(D3D11Object_Texture2D), 0);
    // Bad shader code is refused and not counted either.
    ID3D11PixelShader* shader = nullptr;
    // Four bytes with the tag of compiled Direct3D bytecode, which is not the container that
    // Container writes. The different error code shows that this refusal is not the forced one
    // above.
    const uint8_t dxbc[] = {'D', 'X', 'B', 'C'};
    EXPECT_EQ(D3D11_CreatePixelShader(dxbc, sizeof dxbc, nullptr, &shader), E_INVALIDARG);
    EXPECT_EQ(Added(D3D11Object_PixelShader), 0);
}

// ---- From a loader thread.
struct LoaderJob {
    // Set last by the loader and polled by the test. Being atomic, it also publishes the plain
    // fields: once it reads true, the results written before it are visible.
    std::atomic<bool> done{false};
    HRESULT result = 0;
    HRESULT nullResult = 0;
    ID3D11Texture2D* texture = nullptr;
};
// The routine receives nothing but its record, so the test reaches it through this pointer, which
// must be set before the job is queued.
LoaderJob* job = nullptr;

// Runs on a loader thread. The second creation needs the main thread to serve it, so the test has
// to keep calling RunQueuedMainThreadCalls until done is set.
void CreateTextureFromLoader(ASyncLoadRecord* record) {
    static const D3D11_TEXTURE2D_DESC t = {8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                           D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // No out-pointer: refused before it reaches the main thread.
    job->nullResult = QueueOrCreateTexture2D(&t, nullptr, nullptr, record);
    job->result = QueueOrCreateTexture2D(&t, nullptr, &job->texture, record);
    job->done = true;
}

// Start order matters: the loader is told which thread is the main one, then gets its threads, and
// only then a job.
TEST_F(ObjectLayer, LoaderThreadCreationRunsOnTheMainThread) {
    LoaderJob local;
    job = &local;
    ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartASyncLoadThreads(2), 0);
    ASyncLoadRecord* record = AllocASyncLoadData(0);
    ASSERT_NE(record, nullptr);
    record->Routine = CreateTextureFromLoader;
    ASSERT_EQ(QueueASyncLoadJob(record), 0);
    // The GL context is current on this thread only: the creation can only
    // succeed here, while this thread serves its requests.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls instead of blocking, because a main thread that merely waited would never run the
    // request the loader depends on. The deadline turns a hang into a failure.
    while (!local.done && std::chrono::steady_clock::now() < deadline) {
        RunQueuedMainThreadCalls();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(local.done);
    // The routine sets done before it returns, so the record can still be counted at this point.
    // Requests are served until it is gone, within the same deadline, and only then are the
    // threads stopped.
    while (GetASyncLoadRecordCount() != 0 && std::chrono::steady_clock::now() < deadline) {
        RunQueuedMainThreadCalls();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(StopASyncLoadThreads(), 0);
    EXPECT_EQ(StopASyncLoad(), 0);
    LimitLoaderThreads(0);
    // The field starts at 0, so -1 proves that the call ran and was refused. The other result
    // starts at 0 as well, which equals S_OK, so the texture pointer is the real evidence of
    // success.
    EXPECT_EQ(local.nullResult, -1);
    EXPECT_EQ(local.result, S_OK);
    ASSERT_NE(local.texture, nullptr);
    // One, not two: the call without an out-pointer must not have counted anything.
    EXPECT_EQ(Added(D3D11Object_Texture2D), 1);
    // Made with the GL context current, the texture is a real one.
    ID3D11ShaderResourceView* view = nullptr;
    EXPECT_EQ(device->CreateShaderResourceView(local.texture, nullptr, &view), S_OK);
    if (view != nullptr) view->Release();
    // The view is released first, so the texture's count can drop to 0 here and the device check
    // in TearDown holds.
    EXPECT_EQ(D3D11_ReleaseTexture2D(local.texture), 0u);
    job = nullptr;
}

}  // namespace
}  // namespace GpuTest
