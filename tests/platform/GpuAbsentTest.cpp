// Under the dummy video driver there is no GL: the Direct3D 11 stand-in
// refuses as a machine without the feature would, so software drawing runs.
#include "Source/Platform/D3D11.h"
#include "Source/Platform/Module.h"

#include <gtest/gtest.h>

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

TEST(GpuAbsent, LibrariesAreHiddenFromTheGame) {
    EXPECT_EQ(LoadLibraryA("d3d11.dll"), nullptr);
    EXPECT_EQ(LoadLibraryA("DXGI.DLL"), nullptr);
    SetLibraryHidden("d3d11.dll", false);
    HMODULE module = LoadLibraryA("d3d11.dll");
    EXPECT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "D3D11CreateDevice"), nullptr);
    FreeLibrary(module);
    SetLibraryHidden("d3d11.dll", true);
}

}  // namespace
