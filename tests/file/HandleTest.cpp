/*
 * Drives the handle manager through its public calls and checks the returned handles, the lookups
 * and the bookkeeping in HandleKindTable. A handle packs a slot number, a check counter and a kind
 * into one int, so tests take handles apart with Slot and Counter or build them by hand. The table
 * is global and a kind's counter outlives its registration, which is why the fixture unregisters
 * its kind after a test while counters carry on. Later cases let a second thread end an
 * asynchronous use while a delete is waiting, and the last one checks the plain list helpers
 * without any handles.
 */
#include "Source/Library/Main/DxHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace VoDov;

namespace {

// The head has to stay the first member: the manager hands out HandleRecordHeader pointers, and
// the casts below turn them back into entries.
struct TestEntry {
    HandleRecordHeader head;
    int value;
};

int Slot(int handle) { return handle & HANDLE_SLOT_MASK; }
// For the handle 67371008 the shift by 18 gives 257, and the mask drops the kind bit, leaving
// counter 1.
int Counter(int handle) { return (handle >> HANDLE_CHECK_SHIFT) & HANDLE_CHECK_MASK; }

// Keep tests for DeleteHandlesOfType: a non-zero result spares the entry.
int keepAll(HandleRecordHeader*) { return 1; }
int keepOdd(HandleRecordHeader* e) { return reinterpret_cast<TestEntry*>(e)->value % 2; }

int refusals = 0;
// Delete routine that returns non-zero, which keeps the entry, the first time it sees value 7. A
// test has to reset refusals before relying on it.
int refuseOnce(HandleRecordHeader* e) {
    auto* t = reinterpret_cast<TestEntry*>(e);
    if (t->value == 7 && refusals == 0) {
        ++refusals;
        return 1;
    }
    return 0;
}

int inits = 0;
void countInit(HandleRecordHeader* e) {
    ++inits;
    reinterpret_cast<TestEntry*>(e)->value = 100;
}

// Registers one kind for a test and removes it afterwards.
class HandleKindTest : public ::testing::Test {
protected:
    static constexpr int kKind = 12;
    // Takes the delete routine before the init routine, the reverse of RegisterHandleType, so the
    // two are swapped in the call.
    void Register(int maximum, HandleDeleteRoutine del = nullptr, HandleInitRoutine init = nullptr) {
        ASSERT_EQ(RegisterHandleType(kKind, sizeof(TestEntry), maximum, init, del, u"Test"), 0);
    }
    // Runs after failed assertions too; a kind left registered would make the next test's Register
    // fail with -1.
    void TearDown() override { UnregisterHandleType(kKind); }
    int Create() { return CreateHandle(kKind, 0, -1); }
    // The pointer holds until the entry is resized or deleted, so fetch it again after either. A
    // stale handle gives null.
    TestEntry* Entry(int handle) { return reinterpret_cast<TestEntry*>(LookupHandle(handle)); }
};

}  // namespace

TEST(HandleValues, FirstHandleOfAFreshKindAndCounterContinuity) {
    ASSERT_EQ(RegisterHandleType(HANDLEKIND_GRAPH, sizeof(TestEntry), 262144, nullptr, nullptr, u"Graph"), 0);
    int first = CreateHandle(HANDLEKIND_GRAPH, 0, -1);
    // Needs counter 1, so no earlier test in the process may create a handle of this kind.
    EXPECT_EQ(first, 67371008);
    EXPECT_EQ(first, 1 << 18 | 1 << 26 | 0);
    ASSERT_EQ(UnregisterHandleType(HANDLEKIND_GRAPH), 0);
    // The handle was still live when its kind was unregistered; unregistering took it along.
    EXPECT_EQ(LookupHandle(first), nullptr);
    // The counter carries on where it stood.
    ASSERT_EQ(RegisterHandleType(HANDLEKIND_GRAPH, sizeof(TestEntry), 16, nullptr, nullptr, u"Graph"), 0);
    EXPECT_EQ(Counter(CreateHandle(HANDLEKIND_GRAPH, 0, -1)), 2);
    EXPECT_EQ(UnregisterHandleType(HANDLEKIND_GRAPH), 0);
    EXPECT_EQ(UnregisterHandleType(HANDLEKIND_GRAPH), -1);
}

TEST_F(HandleKindTest, RegistrationAndUnregisteredKinds) {
    Register(8);
    EXPECT_EQ(RegisterHandleType(kKind, sizeof(TestEntry), 8, nullptr, nullptr, u"Again"), -1);
    // The refused second registration must leave the first one's name, "Test", in place.
    EXPECT_EQ(HandleKindTable[kKind].name[0], u'T');
    EXPECT_EQ(CreateHandle(13, 0, -1), -1);
    EXPECT_EQ(DeleteHandlesOfType(13, nullptr), -1);
    EXPECT_EQ(DestroyHandle(13 << HANDLE_KIND_SHIFT | 1 << HANDLE_CHECK_SHIFT), -1);
    EXPECT_EQ(IsHandleASyncLoading(13 << HANDLE_KIND_SHIFT), -1);
    // Slot numbers must fit their bits; entries must hold the head.
    EXPECT_EQ(RegisterHandleType(13, sizeof(TestEntry), HANDLE_SLOT_LIMIT + 1, nullptr, nullptr, u"Big"), -1);
    EXPECT_EQ(RegisterHandleType(13, 4, 8, nullptr, nullptr, u"Small"), -1);
}

TEST_F(HandleKindTest, CountersWrapAfter255Creations) {
    Register(4);
    // Earlier tests have already advanced this kind's counter, so the expected values are worked
    // out from where it stands.
    int start = HandleKindTable[kKind].counter;
    std::vector<int> seen;
    for (int i = 0; i < 300; ++i) {
        int h = Create();
        ASSERT_NE(h, -1);
        seen.push_back(Counter(h));
        ASSERT_EQ(DestroyHandle(h), 0);
    }
    // Counters run from 0 to 254. With a start of 250, the creation at i = 4 gets 255 % 255 = 0.
    for (int i = 0; i < 300; ++i) EXPECT_EQ(seen[i], (start + 1 + i) % 255) << i;
}

TEST_F(HandleKindTest, SlotChoicePrefersTheEndsOfTheUsedRange) {
    Register(16);
    std::vector<int> h;
    for (int i = 0; i < 10; ++i) h.push_back(Create());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Slot(h[i]), i);
    DestroyHandle(h[3]);
    // Slot 3 is free, but the slot above the highest used one, 10, is taken first.
    EXPECT_EQ(Slot(Create()), 10);
}

TEST_F(HandleKindTest, SlotChoiceAtAFullTopEnd) {
    Register(8);
    std::vector<int> h;
    for (int i = 0; i < 8; ++i) h.push_back(Create());
    DestroyHandle(h[0]);
    DestroyHandle(h[1]);
    DestroyHandle(h[4]);
    EXPECT_EQ(HandleKindTable[kKind].lowestUsed, 2);
    EXPECT_EQ(HandleKindTable[kKind].highestUsed, 7);
    // Slot 8 does not exist with a maximum of 8, so the slot just below the lowest used one is
    // next: 2 - 1 = 1.
    EXPECT_EQ(Slot(Create()), 1);
    EXPECT_EQ(Slot(Create()), 0);  // lowest - 1 is 0 now: found by the scan
    EXPECT_EQ(Slot(Create()), 4);  // the first free slot from 0 upward
    EXPECT_EQ(Create(), -1);       // full
    EXPECT_EQ(HandleKindTable[kKind].liveCount, 8);
}

TEST_F(HandleKindTest, DeletingTheHighestSlotSkipsFreeSlotsBelow) {
    Register(16);
    std::vector<int> h;
    for (int i = 0; i < 10; ++i) h.push_back(Create());
    // Freeing slots 5 to 8 leaves the top at 9. Freeing 9 must then move it down past all of them
    // to 4.
    for (int i = 5; i < 9; ++i) DestroyHandle(h[i]);
    EXPECT_EQ(HandleKindTable[kKind].highestUsed, 9);
    DestroyHandle(h[9]);
    EXPECT_EQ(HandleKindTable[kKind].highestUsed, 4);
    EXPECT_EQ(Slot(Create()), 5);
    for (int i = 0; i < 5; ++i) DestroyHandle(h[i]);
    // The entry just created in slot 5 is the one left, so the lower bound climbs to it.
    EXPECT_EQ(HandleKindTable[kKind].lowestUsed, 5);
}

TEST_F(HandleKindTest, StaleAndForgedHandlesAreRefused) {
    Register(8);
    int h = Create();
    ASSERT_NE(LookupHandle(h), nullptr);
    ASSERT_EQ(DestroyHandle(h), 0);
    EXPECT_EQ(LookupHandle(h), nullptr);
    EXPECT_EQ(DestroyHandle(h), -1);
    int reuse = Create();  // same slot, next counter
    EXPECT_EQ(Slot(reuse), Slot(h));
    EXPECT_NE(reuse, h);
    EXPECT_EQ(LookupHandle(h), nullptr);
    EXPECT_EQ(SetHandleLostFlagAddress(h, nullptr), -1);
    EXPECT_EQ(ResizeHandleEntry(h, 64), -1);
    // In order: no handle at all, the sign bit set, an unregistered kind, a slot past the maximum
    // of 8, and a slot in range that holds no entry.
    const int forged[] = {-1, reuse | 1 << 31, (reuse & ~(HANDLE_KIND_MASK << HANDLE_KIND_SHIFT)) | 13 << 26,
                          (reuse & ~HANDLE_SLOT_MASK) | 9, (reuse & ~HANDLE_SLOT_MASK) | 5};
    for (int f : forged) EXPECT_EQ(LookupHandle(f), nullptr) << f;
    EXPECT_NE(LookupHandle(reuse), nullptr);
}

TEST_F(HandleKindTest, RequestedHandles) {
    Register(8);
    int h = Create();
    // Counter 77, kind 12 and slot 5 are joined into one handle; as slot 5 is free, exactly this
    // value must come back.
    int requested = 77 << HANDLE_CHECK_SHIFT | kKind << HANDLE_KIND_SHIFT | 5;
    EXPECT_EQ(CreateHandle(kKind, 0, requested), requested);
    // Slot taken: another slot, the requested counter.
    int again = CreateHandle(kKind, 0, requested);
    EXPECT_NE(Slot(again), 5);
    EXPECT_EQ(Counter(again), 77);
    // A slot the kind does not have.
    EXPECT_EQ(CreateHandle(kKind, 0, kKind << HANDLE_KIND_SHIFT | 8), -1);
    EXPECT_NE(LookupHandle(h), nullptr);
}

TEST_F(HandleKindTest, DeleteAllAndKeepTests) {
    Register(32, nullptr, countInit);
    inits = 0;
    std::vector<int> h;
    for (int i = 0; i < 10; ++i) {
        h.push_back(Create());
        // Overwrites the 100 set by countInit, so that keepOdd can tell entries apart by index.
        Entry(h.back())->value = i;
    }
    EXPECT_EQ(inits, 10);
    EXPECT_EQ(DeleteHandlesOfType(kKind, keepAll), 0);
    EXPECT_EQ(HandleKindTable[kKind].liveCount, 10);
    EXPECT_EQ(DeleteHandlesOfType(kKind, keepOdd), 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(LookupHandle(h[i]) != nullptr, i % 2 == 1) << i;
    EXPECT_EQ(DeleteHandlesOfType(kKind, nullptr), 0);
    EXPECT_EQ(HandleKindTable[kKind].liveCount, 0);
    // An empty list has its two end nodes linked directly to each other.
    EXPECT_EQ(HandleKindTable[kKind].listHead.next, &HandleKindTable[kKind].listTail);
}

TEST_F(HandleKindTest, DeleteRoutineMayKeepAnEntry) {
    Register(8, refuseOnce);
    refusals = 0;
    int h = Create();
    Entry(h)->value = 7;
    int lost = 0;
    ASSERT_EQ(SetHandleLostFlagAddress(h, &lost), 0);
    // Returns 0 although the delete routine kept the entry, so success here does not mean the
    // handle is gone. The lost flag stays 0 until the entry is really deleted, then becomes -1.
    EXPECT_EQ(DestroyHandle(h), 0);
    EXPECT_NE(LookupHandle(h), nullptr);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(DestroyHandle(h), 0);
    EXPECT_EQ(LookupHandle(h), nullptr);
    EXPECT_EQ(lost, -1);
}

TEST_F(HandleKindTest, ResizeRelinksTheEntry) {
    Register(8);
    int a = Create();
    int b = Create();
    int c = Create();
    Entry(b)->value = 42;
    // Growing the entry may move it in memory, so its contents must be carried over, and its owner
    // pointer and both neighbours' links must point to the new place.
    ASSERT_EQ(ResizeHandleEntry(b, 4096), 0);
    TestEntry* moved = Entry(b);
    EXPECT_EQ(moved->value, 42);
    EXPECT_EQ(moved->head.node.owner, moved);
    // Newest first: c, b, a.
    HandleListNode* n = HandleKindTable[kKind].listHead.next;
    EXPECT_EQ(n->handle, c);
    EXPECT_EQ(n->next, &moved->head.node);
    EXPECT_EQ(n->next->next->handle, a);
    EXPECT_EQ(n->next->next->previous, &moved->head.node);
}

TEST_F(HandleKindTest, AsynchronousUse) {
    Register(8);
    // The second argument 1 creates the handle with one asynchronous use already open, which the
    // next End call closes.
    int h = CreateHandle(kKind, 1, -1);
    EXPECT_EQ(IsHandleASyncLoading(h), 1);
    EXPECT_EQ(EndHandleASyncUse(h), 0);
    EXPECT_EQ(IsHandleASyncLoading(h), 0);
    EXPECT_EQ(WaitHandleASyncDone(h), 0);

    // Static because a lambda without captures, as needed for a plain function pointer, can't
    // reach ordinary locals.
    static int endedHandle;
    static int endedArgument;
    endedHandle = endedArgument = 0;
    ASSERT_EQ(BeginHandleASyncUse(h, -1), 0);
    Entry(h)->head.endOfUseRoutine = [](int handle, int argument) {
        endedHandle = handle;
        endedArgument = argument;
    };
    Entry(h)->head.endOfUseArgument = 9;
    EXPECT_EQ(EndHandleASyncUse(h), 0);
    EXPECT_EQ(endedHandle, h);
    EXPECT_EQ(endedArgument, 9);

    ASSERT_EQ(BeginHandleASyncUse(h, -1), 0);
    // With a delete requested during the use, ending that use deletes the entry.
    Entry(h)->head.deleteRequested = 1;
    EXPECT_EQ(EndHandleASyncUse(h), 0);
    EXPECT_EQ(LookupHandle(h), nullptr);
}

TEST_F(HandleKindTest, DeleteWaitsForAsynchronousUse) {
    Register(8);
    int h = CreateHandle(kKind, 1, -1);
    // The delay lets DestroyHandle start waiting first; it can finish once this thread ends the
    // use.
    std::thread loader([h] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EndHandleASyncUse(h);
    });
    EXPECT_EQ(DestroyHandle(h), 0);
    loader.join();
    EXPECT_EQ(LookupHandle(h), nullptr);
    EXPECT_EQ(HandleKindTable[kKind].liveCount, 0);
}

// While a delete waits with the kind lock released, another thread deletes the
// entry and a new handle takes its slot: the waiting delete must leave the new
// handle alone.
TEST_F(HandleKindTest, DeleteRechecksTheHandleAfterWaiting) {
    Register(8);
    int h = CreateHandle(kKind, 1, -1);
    std::atomic<int> reused{-1};
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // The use is still open here, so the entry can't have been deleted by the waiting thread
        // yet.
        reinterpret_cast<TestEntry*>(LookupHandle(h))->head.deleteRequested = 1;
        EndHandleASyncUse(h);  // deletes h
        reused = CreateHandle(kKind, 0, -1);
    });
    // By the time the wait ends h is stale, so the delete reports -1 instead of removing whatever
    // now sits in the slot.
    EXPECT_EQ(DestroyHandle(h), -1);
    other.join();
    ASSERT_NE(reused.load(), -1);
    EXPECT_EQ(Slot(reused.load()), Slot(h));
    EXPECT_NE(LookupHandle(reused.load()), nullptr);
    EXPECT_EQ(HandleKindTable[kKind].liveCount, 1);
}

TEST(HandleLists, PlainListHelpers) {
    PlainListNode head, tail, a, b;
    InitPlainListHead(&head, &tail);
    EXPECT_EQ(head.next, &tail);
    EXPECT_EQ(tail.previous, &head);
    // Nodes go in directly behind the head, so after a and then b the order is b, a, tail.
    AddPlainListNode(&head, &a, &a);
    AddPlainListNode(&head, &b, &b);
    EXPECT_EQ(head.next, &b);
    EXPECT_EQ(b.next, &a);
    EXPECT_EQ(a.next, &tail);
    RemoveListNode(&b);
    EXPECT_EQ(head.next, &a);
    EXPECT_EQ(a.previous, &head);
    // The end nodes keep null outward links, which lets RemoveListNode work from the node alone.
    EXPECT_EQ(head.previous, nullptr);
    EXPECT_EQ(tail.next, nullptr);
}
