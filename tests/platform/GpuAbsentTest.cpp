// The hardware libraries are present by default; under the dummy video driver
// there is no GL, so the Direct3D 11 stand-in refuses as a machine without the
// feature would, and software drawing runs. VODOV_GPU=0 hides the libraries.
#include "Source/Platform/D3D11.h"
#include "Source/Platform/Module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

using namespace Platform;

TEST(GpuAbsent, DeviceCreationFailsUnsupported) {
    ID3D11Device* device = reinterpret_cast<ID3D11Device*>(1);
    ID3D11DeviceContext* context = reinterpret_cast<ID3D11DeviceContext*>(1);
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                                nullptr, &context),
              DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(context, nullptr);
}

// The exit code of a fresh process that reads the setting and asks for the
// three libraries: bit 0 d3d11.dll, bit 1 dxgi.dll, bit 2 d3d9.dll, set when
// the library was found.
[[noreturn]] void ExitWithLibrariesFound(const char* setting) {
    if (setting != nullptr)
        setenv("VODOV_GPU", setting, 1);
    else
        unsetenv("VODOV_GPU");
    int found = 0;
    const char* names[] = {"d3d11.dll", "DXGI.DLL", "d3d9.dll"};
    for (int i = 0; i < 3; ++i) {
        HMODULE module = LoadLibraryA(names[i]);
        if (module == nullptr) continue;
        if (GetProcAddress(module, i == 0 ? "D3D11CreateDevice" : i == 1 ? "CreateDXGIFactory1" : "Direct3DCreate9"))
            found |= 1 << i;
        FreeLibrary(module);
    }
    _exit(found);
}

TEST(GpuAbsent, LibrariesArePresentUnlessTheSettingIsZero) {
    // Each case reads the setting in a process of its own: it is read once.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* setting;
        int found;
    };
    const Case cases[] = {{nullptr, 7}, {"1", 7}, {"", 7}, {"00", 7}, {"0 ", 7}, {"off", 7}, {"0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting != nullptr ? "VODOV_GPU=\"" + std::string(c.setting) + "\"" : "VODOV_GPU unset");
        EXPECT_EXIT(ExitWithLibrariesFound(c.setting), testing::ExitedWithCode(c.found), "");
    }
}

// The seam still works once the setting is read, whatever it was.
TEST(GpuAbsent, ATestMayStillHideAndShowTheLibraries) {
    for (const char* name : {"d3d11.dll", "dxgi.dll", "d3d9.dll"}) SetLibraryHidden(name, false);
    HMODULE module = LoadLibraryA("d3d11.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "D3D11CreateDevice"), nullptr);
    FreeLibrary(module);
    SetLibraryHidden("d3d11.dll", true);
    EXPECT_EQ(LoadLibraryA("d3d11.dll"), nullptr);
    HMODULE other = LoadLibraryA("d3d9.dll");
    EXPECT_NE(other, nullptr);
    FreeLibrary(other);
    SetLibraryHidden("d3d11.dll", false);
    module = LoadLibraryA("d3d11.dll");
    EXPECT_NE(module, nullptr);
    FreeLibrary(module);
}

}  // namespace
