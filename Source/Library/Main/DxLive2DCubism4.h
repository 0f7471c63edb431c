// Live2D support: the Live2D model handle kind, the Live2D core library
// loaded by name with its entry points, and the shader archive of the
// hardware back end. Without the core library the start undoes itself and
// the media library runs as before. The state lives in DxLive2DCubism4State.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VoDov {

struct HandleRecordHeader;

int InitializeLive2DHandles();
int ShutdownLive2D();
int DeleteAllLive2DModelHandles();
int L2D_InitPlatform();
int L2D_LoadCoreDll();
int L2D_TermPlatform();
int L2D_UnloadCoreDll();
// The decoded bytes are read within capacity, the bytes the text's array holds.
int UnpackLive2DShaders(int32_t* decodedFlag, char* text, size_t capacity);
void InitLive2DModelHandle(HandleRecordHeader* entry);
int TermLive2DModelHandle(HandleRecordHeader* entry);

}  // namespace VoDov
