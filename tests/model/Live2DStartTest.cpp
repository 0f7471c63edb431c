// The Live2D start and stop: the core library by name, its entry points, the
// shader blobs, the Live2D model handle kind.
#include "../graphics/GraphicsTestSupport.h"

#include "Source/Library/Main/DxArchive_Writer.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxLive2DCubism4State.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/DxUseCLibLive2DCubism4.h"
#include "Source/Platform/Module.h"
#include "tools/shadergen/Base64WithLength.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace ModelTest {
namespace {

using namespace VoDov;

// The fake library is registered, looked up and removed under this one name, which has to be the
// name the start asks for.
constexpr const char* CoreName = "Live2DCubismCore.dll";
// Without the line end; a test that needs the whole line adds "\r\n".
const std::string SuccessLine = "Live2DCubismCore.dll の読み込みに成功しました";

// One function answers for every export. That is enough because the tests only compare the
// resolved entry points with null.
void FakeEntry() {}

// Puts each test between two Live2D shutdowns on top of the graphics fixture. A test without
// RegisterCore sees no core library; the others choose which exports it has and set
// GraphicsApiType to pick the back end before they start Live2D.
class Live2DStart : public GraphicsTest::GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsTest::GraphicsFixture::SetUp();
        // Shut down before the count is taken, so anything a previous start left behind is not
        // part of the baseline.
        ShutdownLive2D();
        before_ = GetAllocationCount();
    }
    void TearDown() override {
        // Live2D lets go of the library before it is unregistered. The count is compared before
        // the base fixture is torn down, because the baseline was taken after that fixture was set
        // up.
        ShutdownLive2D();
        Platform::UnregisterTestLibrary(CoreName);
        GraphicsApiType = 0;
        EXPECT_EQ(GetAllocationCount(), before_);
        GraphicsTest::GraphicsFixture::TearDown();
    }
    // A fake core exporting every name but the given ones.
    void RegisterCore(const std::set<std::string>& missing = {}) {
        // A test may register several times, so the entries of the last round are dropped first.
        entries_.clear();
        for (const Live2DCoreEntryName& e : Live2DCoreEntryNames)
            if (missing.count(e.name) == 0) entries_.push_back({e.name, &FakeEntry});
        // A failing ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(Platform::RegisterTestLibrary(CoreName, entries_.data(), entries_.size()));
    }
    // A member, so the array given to RegisterTestLibrary outlives the call to RegisterCore.
    std::vector<Platform::LibraryEntryPoint> entries_;
    int32_t before_ = 0;
};

// With no library to load, the start returns -1 before it builds anything: no log line, no handle
// kind, no string table, no JSON values.
TEST_F(Live2DStart, WithoutTheCoreTheStartFailsSilently) {
    GraphicsTest::LogMark mark;
    EXPECT_EQ(InitializeLive2DHandles(), -1);
    EXPECT_EQ(mark.Since().find("Live2D"), std::string::npos);
    EXPECT_EQ(HandleKindTable[HANDLEKIND_LIVE2D_MODEL].registered, 0);
    EXPECT_EQ(Live2D.started, 0);
    EXPECT_EQ(Live2D.stringTable, nullptr);
    EXPECT_EQ(L2D_JsonTrue, nullptr);
    // Deleting the handles reports -1 while the kind is unregistered, whereas the shutdown returns
    // 0 even when nothing was started, and may be repeated.
    EXPECT_EQ(DeleteAllLive2DModelHandles(), -1);
    EXPECT_EQ(ShutdownLive2D(), 0);
    EXPECT_EQ(ShutdownLive2D(), 0);
}

// The load succeeds and is logged, then the first entry point that cannot be found is logged and
// ends the start, which gives the library back.
TEST_F(Live2DStart, AMissingEntryPointIsNamedAndTheLibraryUnloaded) {
    struct Case {
        std::set<std::string> missing;
        std::string line;
        // A second missing name that must not be logged, because the search ends at the first. An
        // empty string skips the check.
        std::string absent;
    };
    const Case cases[] = {
        {{"csmResetDrawableDynamicFlags"}, "Error : Live2D API _csmResetDrawableDynamicFlags@4\tを取得できませんでした", ""},
        {{"csmGetVersion", "csmUpdateModel"}, "Error : Live2D API _csmGetVersion@0\t\t\t\t\tを取得できませんでした",
         "_csmUpdateModel"},
        {{"csmInitializeModelInPlace"}, "Error : Live2D API _csmInitializeModelInPlace@12\t\tを取得できませんでした", ""},
    };
    // A back end with a shader archive, so that the missing export is what makes the start fail.
    GraphicsApiType = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RegisterCore(c.missing);
        GraphicsTest::LogMark mark;
        EXPECT_EQ(InitializeLive2DHandles(), -1);
        const std::string log = mark.Since();
        const size_t success = log.find(SuccessLine + "\r\n");
        const size_t error = log.find(c.line + "\r\n");
        EXPECT_NE(success, std::string::npos) << log;
        EXPECT_NE(error, std::string::npos) << log;
        EXPECT_LT(success, error);
        // Searching from one past the start of the found line skips its own "Error", so any hit
        // would be a second error.
        EXPECT_EQ(log.find("Error", error + 1), std::string::npos);
        if (!c.absent.empty()) {
            EXPECT_EQ(log.find(c.absent), std::string::npos);
        }
        EXPECT_EQ(Platform::GetLibraryReferenceCount(CoreName), 0);
        EXPECT_EQ(Live2D.coreModule, nullptr);
        EXPECT_EQ(HandleKindTable[HANDLEKIND_LIVE2D_MODEL].registered, 0);
        // Each round needs its own set of exports, so the library is removed before the next one
        // registers.
        Platform::UnregisterTestLibrary(CoreName);
    }
}

// The core loads, with its success line, and the start then fails without an error line. The
// library must still be released.
TEST_F(Live2DStart, TheSoftwareRendererLoadsTheCoreAndStillFails) {
    RegisterCore();
    GraphicsTest::LogMark mark;
    EXPECT_EQ(InitializeLive2DHandles(), -1);
    EXPECT_NE(mark.Since().find(SuccessLine), std::string::npos);
    EXPECT_EQ(mark.Since().find("Error"), std::string::npos);
    EXPECT_EQ(Platform::GetLibraryReferenceCount(CoreName), 0);
}

TEST_F(Live2DStart, HardwareBackEndsOpenTheirShaderArchive) {
    RegisterCore();
    // Type 1 uses blob 0 and type 2 uses blob 1.
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        GraphicsApiType = type;
        // The second cycle starts again after a full shutdown and must reach the same state as the
        // first.
        for (int cycle = 0; cycle < 2; ++cycle) {
            ASSERT_EQ(InitializeLive2DHandles(), 0);
            EXPECT_EQ(Live2D.started, 1);
            EXPECT_EQ(Live2DShaderBlobs[type - 1].decoded, 1);
            EXPECT_NE(Live2D.shaderImage, nullptr);
            EXPECT_EQ(Live2D.shaderArchive.image, Live2D.shaderImage);
            EXPECT_NE(Live2D.shaderArchive.directoryBlock, nullptr);
            EXPECT_EQ(HandleKindTable[HANDLEKIND_LIVE2D_MODEL].registered, 1);
            EXPECT_NE(L2D_JsonNull, nullptr);
            EXPECT_NE(Live2D.stringTable, nullptr);
            EXPECT_EQ(Platform::GetLibraryReferenceCount(CoreName), 1);
            for (Platform::FARPROC entry : Live2D.Live2DCoreEntryPoints) EXPECT_NE(entry, nullptr);
            // A second start changes nothing.
            const int32_t counter = HandleKindTable[HANDLEKIND_LIVE2D_MODEL].counter;
            EXPECT_EQ(InitializeLive2DHandles(), 0);
            // An unchanged counter shows that the handle kind was not set up a second time, and
            // the reference count of 1 that the library was not loaded again.
            EXPECT_EQ(HandleKindTable[HANDLEKIND_LIVE2D_MODEL].counter, counter);
            EXPECT_EQ(Platform::GetLibraryReferenceCount(CoreName), 1);
            EXPECT_EQ(ShutdownLive2D(), 0);
            EXPECT_EQ(Live2D.shaderImage, nullptr);
            EXPECT_EQ(Platform::GetLibraryReferenceCount(CoreName), 0);
            EXPECT_EQ(L2D_JsonNull, nullptr);
        }
    }
}

// Two ways for a blob to be bad: it unpacks properly but holds no archive, or it does not unpack
// at all. Both must end in -1 with nothing registered.
TEST_F(Live2DStart, ABlobThatIsNoArchiveFailsTheStart) {
    RegisterCore();
    const std::string plain = "this is not an archive of any kind, only text";
    const std::vector<uint8_t> packed = EncodeArchiveLZ(plain.data(), plain.size());
    std::string text = Base64WithLength(packed);
    // The blob takes a pointer to writable characters, so the text is copied into a buffer and
    // closed with a zero.
    std::vector<char> writable(text.begin(), text.end());
    writable.push_back(0);
    // The blob table is global, so the entry is put back at the end. The checks in between are
    // EXPECTs, which do not leave the test before that happens.
    const Live2DShaderBlob saved = Live2DShaderBlobs[1];
    Live2DShaderBlobs[1] = {writable.data(), 0, 0};
    GraphicsApiType = 2;
    EXPECT_EQ(InitializeLive2DHandles(), -1);
    // The text was decoded although the start failed, so the failure came at a later step.
    EXPECT_EQ(Live2DShaderBlobs[1].decoded, 1);
    EXPECT_EQ(Live2D.shaderImage, nullptr);
    EXPECT_EQ(HandleKindTable[HANDLEKIND_LIVE2D_MODEL].registered, 0);
    // A blob that is no LZ block at all.
    Live2DShaderBlobs[1] = {writable.data(), 1, writable.size()};
    std::memset(writable.data(), 'A', writable.size() - 1);
    EXPECT_EQ(InitializeLive2DHandles(), -1);
    Live2DShaderBlobs[1] = saved;
}

// Counts destructor calls, so a model deleted twice would show as well as one never deleted.
struct CountingModel : D_FrameworkObject {
    static int deleted;
    ~CountingModel() override { ++deleted; }
};
int CountingModel::deleted = 0;

// Model objects must go in three situations: an explicit delete of all handles, the end of the
// graphics system and a change of screen mode. The running total rises by exactly the number of
// new handles each time: 2, then 3, then 4.
TEST_F(Live2DStart, ModelHandlesLoseTheirObjectOnce) {
    RegisterCore();
    GraphicsApiType = 2;
    ASSERT_EQ(InitializeLive2DHandles(), 0);
    // Checks the starting values of a fresh handle, then attaches a model that the handle from
    // then on owns.
    auto make = [] {
        const int handle = CreateHandle(HANDLEKIND_LIVE2D_MODEL, 0, -1);
        auto* data = reinterpret_cast<Live2DModelHandleData*>(LookupHandle(handle));
        EXPECT_EQ(data->firstValue, 0);
        EXPECT_EQ(data->secondValue, 0);
        EXPECT_EQ(data->thirdValue, 1.0f);
        EXPECT_EQ(data->fourthValue, 1.0f);
        EXPECT_EQ(data->fifthValue, 0);
        EXPECT_EQ(data->modelObject, nullptr);
        data->modelObject = L2D_New<CountingModel>();
        return handle;
    };
    CountingModel::deleted = 0;
    make();
    make();
    EXPECT_EQ(DeleteAllLive2DModelHandles(), 0);
    EXPECT_EQ(CountingModel::deleted, 2);

    Start();
    make();
    GraphicsApiType = 0;
    EndGraphicsSystem();
    EXPECT_EQ(CountingModel::deleted, 3);

    make();
    Start();
    // Set only around the screen mode change and cleared at once, so the flag does not reach the
    // rest of the test.
    LibraryStarted = 1;
    ChangeScreenModeCore(800, 600, -1, 1, -1);
    LibraryStarted = 0;
    EXPECT_EQ(CountingModel::deleted, 4);
    EXPECT_EQ(HandleKindTable[HANDLEKIND_LIVE2D_MODEL].liveCount, 0);
    EndGraphicsSystem();
}

}  // namespace
}  // namespace ModelTest
