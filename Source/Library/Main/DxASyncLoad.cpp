// Minimal stand-in until the full asynchronous-load area lands: there is no
// pool, so no record can be made or queued and there is nothing to run.
#include "Source/Library/Main/DxASyncLoad.h"

#include <cstring>

namespace VoDov {

ASyncLoadRecord* AllocASyncLoadData(size_t) { return nullptr; }
void FreeASyncLoadData(ASyncLoadRecord*) {}
int QueueASyncLoadJob(ASyncLoadRecord*) { return -1; }
int DeleteASyncLoadRecord(int, int) { return -1; }
int WaitASyncLoadOnMainThread(int) { return -1; }
int RunQueuedMainThreadCalls() { return -1; }

void PutLoaderParamInt(uint8_t* block, size_t* offset, int32_t value) {
    if (block != nullptr) std::memcpy(block + *offset, &value, 4);
    *offset += 4;
}
void PutLoaderParamInt64(uint8_t* block, size_t* offset, int64_t value) {
    if (block != nullptr) std::memcpy(block + *offset, &value, 8);
    *offset += 8;
}
void PutLoaderParamText(uint8_t* block, size_t* offset, const char16_t* text) {
    size_t bytes = 0;
    if (text != nullptr)
        while (text[bytes / 2] != 0) bytes += 2;
    if (text != nullptr) bytes += 2;
    uint16_t prefix = static_cast<uint16_t>(bytes + 2);
    if (block != nullptr) {
        std::memcpy(block + *offset, &prefix, 2);
        if (bytes > 0) std::memcpy(block + *offset + 2, text, bytes);
    }
    *offset += 2 + bytes;
}
int32_t TakeLoaderParamInt(const uint8_t* block, size_t* offset) {
    int32_t value;
    std::memcpy(&value, block + *offset, 4);
    *offset += 4;
    return value;
}
int64_t TakeLoaderParamInt64(const uint8_t* block, size_t* offset) {
    int64_t value;
    std::memcpy(&value, block + *offset, 8);
    *offset += 8;
    return value;
}
const char16_t* TakeLoaderParamText(const uint8_t* block, size_t* offset) {
    uint16_t prefix;
    std::memcpy(&prefix, block + *offset, 2);
    *offset += 2;
    if (prefix <= 2) return nullptr;
    const auto* text = reinterpret_cast<const char16_t*>(block + *offset);
    *offset += prefix - 2u;
    return text;
}

}  // namespace VoDov
