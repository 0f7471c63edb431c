// Typed handles: every object the library hands out is named by a signed
// 32-bit value packing its kind, its slot and a check counter, so that a stale
// or forged value is refused instead of reaching freed memory.
#pragma once

#include <cstdint>

#include "Source/Library/Main/DxThread.h"

namespace VoDov {

struct ASyncLoadRecord;

// Bits 0-17 slot, 18-25 check counter, 26-30 kind; the sign bit is clear.
inline constexpr int HANDLE_SLOT_MASK = 0x3FFFF;
inline constexpr int HANDLE_CHECK_SHIFT = 18;
inline constexpr int HANDLE_CHECK_MASK = 0xFF;
inline constexpr int HANDLE_KIND_SHIFT = 26;
inline constexpr int HANDLE_KIND_MASK = 0x1F;
inline constexpr int HANDLE_KIND_COUNT = 32;
inline constexpr int HANDLE_SLOT_LIMIT = HANDLE_SLOT_MASK + 1;

enum HandleKind : int {
    HANDLEKIND_GRAPH = 1,
    HANDLEKIND_SOFTIMAGE = 2,
    HANDLEKIND_SOUND = 3,
    HANDLEKIND_SOFTSOUND = 4,
    HANDLEKIND_MUSIC = 5,
    HANDLEKIND_MOVIE = 6,
    HANDLEKIND_MASK = 7,
    HANDLEKIND_FONT = 8,
    HANDLEKIND_KEYINPUT = 9,
    HANDLEKIND_NETWORK = 10,
    HANDLEKIND_LIGHT = 11,
    HANDLEKIND_SHADER = 12,
    HANDLEKIND_MODELBASE = 13,
    HANDLEKIND_MODEL = 14,
    HANDLEKIND_VERTEX_BUFFER = 15,
    HANDLEKIND_INDEX_BUFFER = 16,
    HANDLEKIND_FILE = 17,
    HANDLEKIND_SHADOWMAP = 18,
    HANDLEKIND_SHADER_CONSTANT_BUFFER = 19,
    HANDLEKIND_LIVE2D_MODEL = 20,
};

// A list node that carries a handle value; the kinds chain their entries with it.
struct HandleListNode {
    int handle;
    void* owner;
    HandleListNode* previous;
    HandleListNode* next;
};

struct PlainListNode {
    void* owner;
    PlainListNode* previous;
    PlainListNode* next;
};

using HandleEndOfUseRoutine = void (*)(int handle, int argument);

// The common head of every handle's data block; the kind's own fields follow.
struct HandleRecordHeader {
    int checkCounter;
    int handle;
    int entrySize;
    int* lostFlag;           // set to -1 when the entry is deleted
    int asyncUseCount;       // pending asynchronous uses (loads)
    int reserved;            // the kinds keep the result of an asynchronous job here
    int asyncRecordIndex;    // load record of the asynchronous loader, -1 none
    int deleteRequested;     // 1: delete when the asynchronous use ends
    HandleEndOfUseRoutine endOfUseRoutine;
    int endOfUseArgument;
    HandleListNode node;     // owner = the entry
};

using HandleInitRoutine = void (*)(HandleRecordHeader* entry);
// Returns 1 to keep the entry.
using HandleDeleteRoutine = int (*)(HandleRecordHeader* entry);
// Returns non-zero for an entry that is to stay.
using HandleKeepTest = int (*)(HandleRecordHeader* entry);

struct HandleTypeRecord {
    int registered;
    HandleRecordHeader** slots;
    HandleListNode listHead;
    HandleListNode listTail;
    int kindBits;
    int entrySize;
    int maximum;
    int liveCount;
    int lowestUsed;
    int highestUsed;
    int counter;  // last check counter issued; survives unregistering
    TracedCriticalSection lock;
    HandleInitRoutine initRoutine;
    HandleDeleteRoutine deleteRoutine;
    const char16_t* nameSource;
    char16_t name[64];
};

extern HandleTypeRecord HandleKindTable[HANDLE_KIND_COUNT];

int RegisterHandleType(int kind, int entrySize, int maximum, HandleInitRoutine initRoutine,
                       HandleDeleteRoutine deleteRoutine, const char16_t* name);
int UnregisterHandleType(int kind);
int CreateHandle(int kind, int asynchronous, int requestedHandle);
int DestroyHandle(int handle);
int DeleteHandlesOfType(int kind, HandleKeepTest keepTest);
HandleRecordHeader* LookupHandle(int handle);
int SetHandleLostFlagAddress(int handle, int* variable);
int ResizeHandleEntry(int handle, int newSize);
int BeginHandleASyncUse(int handle, int recordIndex);
int EndHandleASyncUse(int handle);
// Queues a loader job that sets up `count` handles of one kind and begins
// their asynchronous use by it, under the kind lock, so that the job cannot
// end a use before it began. With `cancelable` (a job for one handle)
// deleting the handle before the job has started drops the job; otherwise the
// deletion waits for the job, which the other handles still need. 0, or -1
// with the record freed (the handles are the caller's to delete).
int QueueHandleASyncJob(ASyncLoadRecord* record, const int* handles, int count, int cancelable);
// The end of a loader job that set a handle of `kind` up: its result is kept
// on the handle, a failed job's handle is deleted (unless `deleteOnFailure`
// is 0: a handle the caller owned keeps its previous contents), and the job's
// use of the handle ends. A kind outside the table, or a handle of another
// kind, has no job of that kind to end: nothing is done.
void FinishHandleASyncJob(int kind, int handle, int result, int deleteOnFailure = 1);
int IsHandleASyncLoading(int handle);
int WaitHandleASyncDone(int handle);
// The shared delete by handle value, for handles of any kind (the game closes
// its File handles with it): the result of DestroyHandle.
int DeleteHandle(int handle);

void InitHandleListHead(HandleListNode* head, HandleListNode* tail);
void AddHandleListNode(HandleListNode* after, HandleListNode* node, int handle, void* owner);
void RemoveHandleListNode(HandleListNode* node);
void InitPlainListHead(PlainListNode* head, PlainListNode* tail);
void AddPlainListNode(PlainListNode* after, PlainListNode* node, void* owner);
void RemoveListNode(PlainListNode* node);

}  // namespace VoDov
