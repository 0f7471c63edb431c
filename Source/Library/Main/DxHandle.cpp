/*
 * Keeps the table of handle kinds and the life of every entry in it. RegisterHandleType opens a
 * kind with its slot array and lock; CreateHandle then picks a slot, allocates a zeroed entry and
 * packs kind, check counter and slot into the value it returns. Later calls turn that value back
 * into an entry by finding the kind's record and comparing the counter. Asynchronous jobs raise a
 * use count on the entry, and DestroyHandle cancels the job or waits for that count before it
 * frees the memory. The kind's lock guards its slots, list and counts, and is entered again by
 * nested calls.
 */
#include "Source/Library/Main/DxHandle.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"

namespace VoDov {

// Indexed by the kind bits of a handle. Static storage starts at zero, so a kind counts as
// unregistered until RegisterHandleType has run for it.
HandleTypeRecord HandleKindTable[HANDLE_KIND_COUNT];

namespace {

// Holds a kind's lock for a scope, so the early returns of the functions below release it too.
// Copying is disabled because a second destructor would leave the lock twice.
struct KindLock {
    TracedCriticalSection* lock;
    explicit KindLock(HandleTypeRecord* record, int line) : lock(&record->lock) { EnterLock(lock, __FILE__, line); }
    ~KindLock() { LeaveLock(lock); }
    KindLock(const KindLock&) = delete;
    KindLock& operator=(const KindLock&) = delete;
};

HandleTypeRecord* RegisteredKindOf(int handle) {
    if (handle < 0) return nullptr;
    // The mask yields 0 to 31 and the table has 32 entries, so the index stays in range whatever
    // the value holds.
    HandleTypeRecord* record = &HandleKindTable[(handle >> HANDLE_KIND_SHIFT) & HANDLE_KIND_MASK];
    return record->registered ? record : nullptr;
}

// The entry a handle names, or null when the handle is not valid.
HandleRecordHeader* Validate(HandleTypeRecord* record, int handle) {
    if (record == nullptr || handle < 0) return nullptr;
    int slot = handle & HANDLE_SLOT_MASK;
    // The slot field can hold up to 262143, but the array has only as many places as the kind
    // registered, so the bound comes before the read.
    if (slot >= record->maximum) return nullptr;
    HandleRecordHeader* entry = record->slots[slot];
    // A slot may have been reused since the handle was issued. If slot 5 was issued with counter 3
    // and now holds an entry with counter 4, the old value is refused.
    if (entry == nullptr || entry->checkCounter != ((handle >> HANDLE_CHECK_SHIFT) & HANDLE_CHECK_MASK))
        return nullptr;
    return entry;
}

// Clears everything but the counter, which must carry on across registrations.
void ClearRecord(HandleTypeRecord* record) {
    // The lock is left alone as well; registering and unregistering create and delete it
    // themselves.
    record->registered = 0;
    record->slots = nullptr;
    record->listHead = {};
    record->listTail = {};
    record->kindBits = 0;
    record->entrySize = 0;
    record->maximum = 0;
    record->liveCount = 0;
    record->lowestUsed = 0;
    record->highestUsed = 0;
    record->initRoutine = nullptr;
    record->deleteRoutine = nullptr;
    record->nameSource = nullptr;
    for (char16_t& c : record->name) c = 0;
}

// Waits, with the kind lock released, until the handle's asynchronous use has
// ended or the handle is gone. Each check looks the handle up again under the
// lock: another thread may delete the entry meanwhile.
void WaitWithoutLock(HandleTypeRecord* record, int handle) {
    for (;;) {
        {
            // The inner scope ends before the sleep, so the thread that finishes the job can take
            // the lock and lower the count.
            KindLock lock(record, __LINE__);
            HandleRecordHeader* entry = Validate(record, handle);
            if (entry == nullptr || entry->asyncUseCount == 0) return;
        }
        // Queued main-thread calls are run between the checks, so a job that depends on one of
        // them can still finish while this loop waits.
        RunQueuedMainThreadCalls();
        SleepThread(0);
    }
}

}  // namespace

int RegisterHandleType(int kind, int entrySize, int maximum, HandleInitRoutine initRoutine,
                       HandleDeleteRoutine deleteRoutine, const char16_t* name) {
    if (kind < 0 || kind >= HANDLE_KIND_COUNT) return -1;
    HandleTypeRecord* record = &HandleKindTable[kind];
    if (record->registered) return -1;
    // A slot index must fit its 18 bits and every entry must hold the head.
    if (maximum <= 0 || maximum > HANDLE_SLOT_LIMIT || entrySize < static_cast<int>(sizeof(HandleRecordHeader)))
        return -1;
    ClearRecord(record);
    // The kind is shifted into place once, so CreateHandle only has to OR it in.
    record->kindBits = kind << HANDLE_KIND_SHIFT;
    record->entrySize = entrySize;
    record->maximum = maximum;
    record->initRoutine = initRoutine;
    record->deleteRoutine = deleteRoutine;
    record->nameSource = name;
    if (name != nullptr)
        ConvertString(name, -1, GetWideCharCodeFormat(), record->name, sizeof record->name, CharFormatUtf16Le);
    record->slots = static_cast<HandleRecordHeader**>(
        AllocTaggedZeroed(sizeof(HandleRecordHeader*) * static_cast<size_t>(maximum), __FILE__, __LINE__));
    if (record->slots == nullptr) return -1;
    InitHandleListHead(&record->listHead, &record->listTail);
    InitLock(&record->lock);
    // Raised last: the other functions test this flag before they touch the lock or the slots, and
    // a failed allocation above leaves the kind unregistered.
    record->registered = 1;
    return 0;
}

int UnregisterHandleType(int kind) {
    if (kind < 0 || kind >= HANDLE_KIND_COUNT) return -1;
    HandleTypeRecord* record = &HandleKindTable[kind];
    if (!record->registered) return -1;
    // The entries go first, because deleting them still needs the slot array and the lock released
    // below.
    DeleteHandlesOfType(kind, nullptr);
    FreeTagged(record->slots);
    DeleteLock(&record->lock);
    ClearRecord(record);
    return 0;
}

int CreateHandle(int kind, int asynchronous, int requestedHandle) {
    if (kind < 0 || kind >= HANDLE_KIND_COUNT) return -1;
    HandleTypeRecord* record = &HandleKindTable[kind];
    if (!record->registered) return -1;
    // A request must name a slot the kind has.
    if (requestedHandle != -1 && (requestedHandle < 0 || (requestedHandle & HANDLE_SLOT_MASK) >= record->maximum))
        return -1;

    EnterLock(&record->lock, __FILE__, __LINE__);
    // Past this check at least one slot is empty, which is what ends the search loop below.
    if (record->liveCount == record->maximum) {
        LeaveLock(&record->lock);
        LogFormatWide(u"%sハンドルの数が限界数( %d )に達していて新たなハンドルを作成できません", record->name,
                      record->maximum);
        return -1;
    }

    int slot;
    // A requested slot is used only if it is empty; otherwise the request falls through to the
    // ordinary choice, so the caller may get another handle than it asked for.
    if (requestedHandle != -1 && record->slots[requestedHandle & HANDLE_SLOT_MASK] == nullptr) {
        slot = requestedHandle & HANDLE_SLOT_MASK;
    } else if (record->liveCount == 0) {
        slot = 0;
    } else if (record->highestUsed + 1 < record->maximum) {
        // Growing past the highest used slot, then below the lowest, avoids a search. With 4
        // slots, 0 to 3 used and slot 1 freed, neither end has room and the scan from 0 finds slot
        // 1.
        slot = record->highestUsed + 1;
    } else if (record->lowestUsed - 1 > 0) {
        slot = record->lowestUsed - 1;
    } else {
        slot = 0;
        while (record->slots[slot] != nullptr) ++slot;
    }

    auto* entry = static_cast<HandleRecordHeader*>(
        AllocTaggedZeroed(static_cast<size_t>(record->entrySize), __FILE__, __LINE__));
    if (entry == nullptr) {
        LeaveLock(&record->lock);
        LogFormatWide(u"%sハンドルのデータを格納するメモリ領域の確保に失敗しました", record->name);
        return -1;
    }

    int counter;
    if (requestedHandle == -1) {
        // One counter serves the whole kind and runs 0 to 254 before it starts again at 0, so
        // successive handles differ even when they share a slot.
        counter = record->counter + 1;
        if (counter >= 255) counter = 0;
        record->counter = counter;
    } else {
        // Taking the counter from the request lets a handle of this kind come back with the same
        // value when its slot was free.
        counter = (requestedHandle >> HANDLE_CHECK_SHIFT) & HANDLE_CHECK_MASK;
    }

    entry->checkCounter = counter;
    entry->entrySize = record->entrySize;
    entry->deleteRequested = 0;
    entry->endOfUseRoutine = nullptr;
    entry->endOfUseArgument = 0;
    entry->asyncRecordIndex = -1;
    // The entry is born with one pending use, which a matching EndHandleASyncUse has to end.
    if (asynchronous) entry->asyncUseCount = 1;
    // Kind 1, counter 3 and slot 5 give 67108864 + 786432 + 5 = 67895301.
    int handle = counter << HANDLE_CHECK_SHIFT | record->kindBits | slot;
    entry->handle = handle;
    record->slots[slot] = entry;

    ++record->liveCount;
    if (record->liveCount == 1) {
        record->lowestUsed = record->highestUsed = slot;
    } else if (slot > record->highestUsed) {
        record->highestUsed = slot;
    } else if (slot < record->lowestUsed) {
        record->lowestUsed = slot;
    }

    // Inserted right behind the head, so the list runs from the newest entry to the oldest.
    AddHandleListNode(&record->listHead, &entry->node, handle, entry);
    // Called under the lock with the head filled in and the entry already in its slot and list, so
    // the routine can read its own handle.
    if (record->initRoutine != nullptr) record->initRoutine(entry);
    LeaveLock(&record->lock);
    return handle;
}

int DestroyHandle(int handle) {
    HandleTypeRecord* record = RegisteredKindOf(handle);
    if (record == nullptr) return -1;
    EnterLock(&record->lock, __FILE__, __LINE__);
    HandleRecordHeader* entry = Validate(record, handle);
    if (entry == nullptr) {
        LeaveLock(&record->lock);
        return -1;
    }

    if (entry->asyncUseCount != 0) {
        // An index of -1 means the job may not be dropped, and a result of -2 from the loader also
        // counts as not cancelled; both lead to the wait below.
        bool cancelled = entry->asyncRecordIndex >= 0 && DeleteASyncLoadRecord(entry->asyncRecordIndex, 1) != -2;
        if (!cancelled) {
            // The job's end needs this lock to lower the use count, so waiting while holding it
            // would block both sides.
            LeaveLock(&record->lock);
            WaitWithoutLock(record, handle);
            EnterLock(&record->lock, __FILE__, __LINE__);
            // While the lock was released another thread may have deleted the
            // entry and even reused its slot: only a still valid handle goes on.
            entry = Validate(record, handle);
            if (entry == nullptr) {
                LeaveLock(&record->lock);
                return -1;
            }
        }
    }

    // A result of 1 keeps the entry in its slot, and the call still reports 0.
    if (record->deleteRoutine != nullptr && record->deleteRoutine(entry) == 1) {
        LeaveLock(&record->lock);
        return 0;
    }

    // Tells the owner of the variable that its handle is gone; the variable must therefore live at
    // least as long as the entry or its registration here.
    if (entry->lostFlag != nullptr) *entry->lostFlag = -1;
    RemoveHandleListNode(&entry->node);
    int slot = handle & HANDLE_SLOT_MASK;
    record->slots[slot] = nullptr;
    FreeTagged(entry);
    --record->liveCount;
    // The bounds are tightened so that scans stay short. With slots 2, 5 and 9 live, deleting 9
    // walks down to 5 and deleting 2 walks up to 5; another live entry is there to stop either
    // walk.
    if (record->liveCount == 0) {
        record->lowestUsed = record->highestUsed = 0;
    } else if (slot == record->highestUsed) {
        int s = slot - 1;
        while (s > 0 && record->slots[s] == nullptr) --s;
        record->highestUsed = s;
    } else if (slot == record->lowestUsed) {
        int s = slot + 1;
        while (s < record->maximum - 1 && record->slots[s] == nullptr) ++s;
        record->lowestUsed = s;
    }
    LeaveLock(&record->lock);
    return 0;
}

int DeleteHandlesOfType(int kind, HandleKeepTest keepTest) {
    if (kind < 0 || kind >= HANDLE_KIND_COUNT) return -1;
    HandleTypeRecord* record = &HandleKindTable[kind];
    if (!record->registered) return -1;
    for (;;) {
        int victim = -1;
        {
            KindLock lock(record, __LINE__);
            if (record->liveCount > 0) {
                // The search starts afresh on each round, because the lock is released between
                // rounds and other threads may have changed the slots and bounds.
                for (int s = record->lowestUsed; s <= record->highestUsed; ++s) {
                    HandleRecordHeader* entry = record->slots[s];
                    if (entry != nullptr && (keepTest == nullptr || keepTest(entry) == 0)) {
                        victim = entry->handle;
                        break;
                    }
                }
            }
        }
        if (victim == -1) return 0;
        // Called outside the lock's scope, since DestroyHandle may have to let go of the lock and
        // wait for a job.
        DestroyHandle(victim);
    }
}

int DeleteHandle(int handle) { return DestroyHandle(handle); }

// Takes no lock itself: the pointer holds only as long as nobody deletes or moves the entry, so a
// caller racing with other threads must hold the kind's lock, as FinishHandleASyncJob does.
HandleRecordHeader* LookupHandle(int handle) { return Validate(RegisteredKindOf(handle), handle); }

int SetHandleLostFlagAddress(int handle, int* variable) {
    HandleRecordHeader* entry = LookupHandle(handle);
    if (entry == nullptr) return -1;
    entry->lostFlag = variable;
    return 0;
}

int ResizeHandleEntry(int handle, int newSize) {
    HandleTypeRecord* record = RegisteredKindOf(handle);
    // The entry must still hold its head, which the kind and the lists read.
    if (record == nullptr || newSize < static_cast<int>(sizeof(HandleRecordHeader))) return -1;
    KindLock lock(record, __LINE__);
    HandleRecordHeader* entry = Validate(record, handle);
    if (entry == nullptr) return -1;
    if (newSize == entry->entrySize) return 0;
    auto* moved = static_cast<HandleRecordHeader*>(
        ReallocTaggedDefault(entry, static_cast<size_t>(newSize), __FILE__, __LINE__));
    if (moved == nullptr) return -1;
    // The list node lies inside the entry, so a moved block leaves the slot, the owner and both
    // neighbours pointing at the old address. The head and tail nodes guarantee that both
    // neighbours exist.
    if (moved != entry) {
        record->slots[handle & HANDLE_SLOT_MASK] = moved;
        moved->node.owner = moved;
        moved->node.previous->next = &moved->node;
        moved->node.next->previous = &moved->node;
    }
    return 0;
}

int BeginHandleASyncUse(int handle, int recordIndex) {
    HandleTypeRecord* record = RegisteredKindOf(handle);
    if (record == nullptr) return -1;
    KindLock lock(record, __LINE__);
    HandleRecordHeader* entry = Validate(record, handle);
    if (entry == nullptr) return -1;
    // Uses add up, but only the index of the latest job is kept for cancelling.
    ++entry->asyncUseCount;
    entry->asyncRecordIndex = recordIndex;
    return 0;
}

int EndHandleASyncUse(int handle) {
    HandleTypeRecord* record = RegisteredKindOf(handle);
    if (record == nullptr) return -1;
    KindLock lock(record, __LINE__);
    HandleRecordHeader* entry = Validate(record, handle);
    if (entry == nullptr) return -1;
    // Only the last use to end acts: going from 2 to 1 does nothing more. A requested deletion
    // takes precedence, and the end-of-use routine is then not called.
    if (--entry->asyncUseCount == 0) {
        if (entry->deleteRequested) {
            DestroyHandle(handle);  // the kind lock is re-entrant
        } else if (entry->endOfUseRoutine != nullptr) {
            entry->endOfUseRoutine(handle, entry->endOfUseArgument);
        }
    }
    return 0;
}

int QueueHandleASyncJob(ASyncLoadRecord* record, const int* handles, int count, int cancelable) {
    // The first handle decides which kind's lock is held; an empty list or an unregistered kind
    // fails, and the record is freed as on any failure here.
    HandleTypeRecord* kind = count > 0 ? RegisteredKindOf(handles[0]) : nullptr;
    if (kind == nullptr) {
        FreeASyncLoadData(record);
        return -1;
    }
    KindLock lock(kind, __LINE__);
    if (QueueASyncLoadJob(record) != 0) {
        FreeASyncLoadData(record);
        return -1;
    }
    // With -1 stored, DestroyHandle cannot drop the job and waits for it instead.
    for (int i = 0; i < count; ++i) BeginHandleASyncUse(handles[i], cancelable ? record->Index : -1);
    return 0;
}

void FinishHandleASyncJob(int kind, int handle, int result, int deleteOnFailure) {
    // Only a handle of the kind named, and a kind of the table, has a job to end.
    if (kind < 0 || kind >= HANDLE_KIND_COUNT || handle < 0 || ((handle >> HANDLE_KIND_SHIFT) & HANDLE_KIND_MASK) != kind)
        return;
    TracedCriticalSection* lock = &HandleKindTable[kind].lock;
    // Held across the lookup and the end of the use, so no other thread can delete the entry
    // between storing the result and lowering the count.
    EnterLock(lock, __FILE__, __LINE__);
    if (HandleRecordHeader* head = LookupHandle(handle)) {
        // Stored before the use ends, because EndHandleASyncUse may free the entry.
        head->reserved = result;
        if (result != 0 && deleteOnFailure) head->deleteRequested = 1;
    }
    EndHandleASyncUse(handle);
    LeaveLock(lock);
}

int IsHandleASyncLoading(int handle) {
    HandleTypeRecord* record = RegisteredKindOf(handle);
    if (record == nullptr) return -1;
    KindLock lock(record, __LINE__);
    HandleRecordHeader* entry = Validate(record, handle);
    if (entry == nullptr) return -1;
    return entry->asyncUseCount != 0 ? 1 : 0;
}

int WaitHandleASyncDone(int handle) {
    HandleTypeRecord* record = RegisteredKindOf(handle);
    if (record == nullptr) return -1;
    {
        // A handle that is invalid from the start gives -1, whereas one deleted during the wait
        // still gives 0.
        KindLock lock(record, __LINE__);
        if (Validate(record, handle) == nullptr) return -1;
    }
    WaitWithoutLock(record, handle);
    return 0;
}

void InitHandleListHead(HandleListNode* head, HandleListNode* tail) {
    // Head and tail are markers without an owner and with handle -1; real nodes sit between them,
    // so an empty list is just the two linked together.
    head->handle = -1;
    head->owner = nullptr;
    head->previous = nullptr;
    head->next = tail;
    tail->handle = -1;
    tail->owner = nullptr;
    tail->previous = head;
    tail->next = nullptr;
}

void AddHandleListNode(HandleListNode* after, HandleListNode* node, int handle, void* owner) {
    node->handle = handle;
    node->owner = owner;
    node->previous = after;
    // The new node takes over the old successor before that link is overwritten, which would
    // otherwise lose the rest of the list.
    node->next = after->next;
    if (after->next != nullptr) after->next->previous = node;
    after->next = node;
}

void RemoveHandleListNode(HandleListNode* node) {
    if (node->previous != nullptr) node->previous->next = node->next;
    if (node->next != nullptr) node->next->previous = node->previous;
    // With the links cleared, removing the same node a second time changes nothing.
    node->previous = node->next = nullptr;
}

// The same two-marker layout for nodes that carry no handle value.
void InitPlainListHead(PlainListNode* head, PlainListNode* tail) {
    head->owner = nullptr;
    head->previous = nullptr;
    head->next = tail;
    tail->owner = nullptr;
    tail->previous = head;
    tail->next = nullptr;
}

void AddPlainListNode(PlainListNode* after, PlainListNode* node, void* owner) {
    node->owner = owner;
    node->previous = after;
    node->next = after->next;
    if (after->next != nullptr) after->next->previous = node;
    after->next = node;
}

// Unlinks only: the node's memory and its owner field are left to the caller.
void RemoveListNode(PlainListNode* node) {
    if (node->previous != nullptr) node->previous->next = node->next;
    if (node->next != nullptr) node->next->previous = node->previous;
    node->previous = node->next = nullptr;
}

}  // namespace VoDov
