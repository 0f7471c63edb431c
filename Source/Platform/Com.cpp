#include "Source/Platform/Com.h"

#include <vector>

#include "Source/Platform/Gdi.h"
#include "Source/Platform/Media.h"
#include "Source/Platform/Thread.h"
#include "Source/Platform/Time.h"

#include <new>

namespace Platform {
namespace {

int64_t Now100ns() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// The vertical blank is taken to fall on every multiple of the refresh period
// of the monotonic clock: no display reports its real blank here.
class DirectDraw7 final : public IDirectDraw7 {
public:
    HRESULT Initialize(GUID*) override { return S_OK; }
    HRESULT SetCooperativeLevel(HWND__* window, DWORD) override {
        window_ = window;
        return S_OK;
    }
    HRESULT WaitForVerticalBlank(DWORD, HANDLE) override {
        const int64_t period = PerformanceCounterFrequency / RefreshRate();
        const int64_t next = (Now100ns() / period + 1) * period;
        // One timed sleep to the blank itself: a loaded machine wakes a
        // sleeper on time far more reliably than it hands a yielding thread
        // back the processor, and the wait then costs no processor time.
        if (SleepUntil100ns(next)) return S_OK;
        // Whole milliseconds asleep, then yields up to the blank itself.
        for (int64_t now = Now100ns(); now + 10000 <= next; now = Now100ns())
            Sleep(static_cast<DWORD>((next - now) / 10000));
        while (Now100ns() < next) Sleep(0);
        return S_OK;
    }
    DWORD Release() override {
        delete this;
        return 0;
    }

private:
    int RefreshRate() const {
        HDC context = GetDC(window_);
        int rate = context != nullptr ? GetDeviceCaps(context, VREFRESH) : 0;
        if (context != nullptr) ReleaseDC(window_, context);
        return rate > 0 ? rate : 60;
    }

    HWND__* window_ = nullptr;
};

}  // namespace

namespace {
struct TestClass {
    CLSID classId;
    TestClassCreator create;
};
std::vector<TestClass> testClasses;
}  // namespace

void RegisterTestClass(const CLSID& classId, TestClassCreator create) {
    std::erase_if(testClasses, [&](const TestClass& c) { return c.classId == classId; });
    if (create != nullptr) testClasses.push_back({classId, create});
}

HRESULT CoCreateInstance(const CLSID& classId, void*, DWORD, const IID& interfaceId, void** result) {
    if (result == nullptr) return E_FAIL;
    *result = nullptr;
    for (const TestClass& c : testClasses)
        if (c.classId == classId) return c.create(interfaceId, result);
    if (classId == CLSID_FilterGraph) return CreateFilterGraph(interfaceId, result);
    if (!(classId == CLSID_DirectDraw7)) return REGDB_E_CLASSNOTREG;
    if (!(interfaceId == IID_IDirectDraw7)) return E_NOINTERFACE;
    auto* object = new (std::nothrow) DirectDraw7;
    if (object == nullptr) return E_FAIL;
    *result = static_cast<IDirectDraw7*>(object);
    return S_OK;
}

}  // namespace Platform

namespace Platform {

static int comStarts = 0;

HRESULT CoInitializeEx(void*, DWORD) {
    ++comStarts;
    return 0;
}

void CoUninitialize() {
    if (comStarts > 0) --comStarts;
}

}  // namespace Platform
