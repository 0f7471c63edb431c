#include "Source/Library/Main/DxMask.h"

#include "Source/Library/Main/DxHandle.h"

namespace VoDov {

// Minimal stand-in until the full mask screen lands: the mask kind is
// registered and the switches are kept; no mask screen is ever made.

MaskScreenRecord MaskScreen;

int StartMaskSystem() {
    if (MaskScreen.systemStarted) return -1;
    if (RegisterHandleType(HANDLEKIND_MASK, sizeof(HandleRecordHeader), 32768, nullptr, nullptr, u"Mask") != 0)
        return -1;
    MaskScreen.systemStarted = 1;
    return 0;
}

int EndMaskSystem() {
    if (!MaskScreen.systemStarted) return -1;
    UnregisterHandleType(HANDLEKIND_MASK);
    MaskScreen = MaskScreenRecord{};
    return 0;
}

int SetMaskScreenEnabled(int flag) {
    MaskScreen.inEffect = flag != 0 && MaskScreen.exists ? 1 : 0;
    return 0;
}

int IsMaskScreenEnabled() { return MaskScreen.inEffect; }

void FinishPendingMaskedDraw() {}

int CreateMaskScreenBuffers(int, int, int) { return -1; }

}  // namespace VoDov
