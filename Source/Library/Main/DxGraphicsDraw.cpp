#include "Source/Library/Main/DxGraphicsDraw.h"

#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMask.h"

#include <initializer_list>

namespace VoDov {

// Minimal stand-in until the full 2-D draws land.

SoftwareScreenSet SoftwareScreens;

int CreateSoftwareScreens() {
    int32_t width, height;
    GetMainScreenSize(&width, &height);
    const int type = GetScreenColorBitDepth() == 16 ? 0 : 1;
    FreeSoftwareScreens();
    if (CreateMemImgOfSize(&SoftwareScreens.main, width, height, type) != 0 ||
        CreateMemImgOfSize(&SoftwareScreens.secondary, width, height, type) != 0 ||
        CreateMemImgOfSize(&SoftwareScreens.plain, width, height, type) != 0) {
        FreeSoftwareScreens();
        return -1;
    }
    SoftwareScreens.withAlpha = MEMIMG{};
    if (SetUpSoftImage(&SoftwareScreens.withAlpha, width, height, -1, 0, type, 0, 1, 0, nullptr) != 0) {
        FreeSoftwareScreens();
        return -1;
    }
    ClearSoftImage(&SoftwareScreens.main, nullptr, 0);
    return 0;
}

int FreeSoftwareScreens() {
    for (MEMIMG* image : {&SoftwareScreens.main, &SoftwareScreens.secondary, &SoftwareScreens.plain,
                          &SoftwareScreens.withAlpha}) {
        FreeSoftImage(image);
        *image = MEMIMG{};
    }
    return 0;
}

MEMIMG* GetSoftDrawDestination() {
    if (MaskScreen.inEffect && IsMemImgValid(&MaskScreen.drawImage)) return &MaskScreen.drawImage;
    if (GraphHandleData* graph = GetGraphEntry(GraphicsDrawState.target)) return &graph->softView;
    return &SoftwareScreens.main;
}

}  // namespace VoDov
