// A thousand frames of walking, jumping, sliding and route-running
// characters, wandering events and the player with its followers allocate
// nothing after the first frame. Every allocation of this test binary goes
// through the counting operator new below.
#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/events/EventSupport.h"

namespace {
std::atomic<bool> Counting{false};
std::atomic<long> Allocations{0};
}  // namespace

void* operator new(std::size_t n) {
    if (Counting.load(std::memory_order_relaxed)) Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
// The pair of the counting operator new: its blocks come from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using Frames1000 = EventTest;

TEST_F(Frames1000, CharactersAllocateNothingAfterTheFirstFrame) {
    for (int i = 0; i < 3; ++i) {
        EventPage& p = AddEvent(i + 1, 3 + 4 * i, 3);
        p.route.moveType = static_cast<uint8_t>(i == 0 ? 1 : i == 1 ? 2 : 3);
        p.route.frequency = 1;
        p.route.extraSetting = 0x03;  // repeat, skip what cannot be done
        p.route.commands = {gamegen::Step(0), gamegen::Step(21, {1, 0}), gamegen::Step(47, {3}), gamegen::Step(3),
                            gamegen::Step(16), gamegen::Step(1)};
    }
    Build();
    GamePlayer.MoveTo(10, 20, 1);
    GamePlayer.PlaceFollowers();
    Game_Character walker;
    walker.SetGraphic("w.png");
    walker.MoveTo(15, 10, 0);
    walker.route.extraSetting = 0x03;
    walker.route.commands = {gamegen::Step(2), gamegen::Step(21, {0, 0}), gamegen::Step(0), gamegen::Step(1),
                             gamegen::Step(3), gamegen::Step(17), gamegen::Step(22), gamegen::Step(47, {2})};
    walker.forcedRoute = 1;
    static constexpr int32_t kKeys[4] = {6, 2, 4, 8};
    auto frame = [&](int i) {
        CurrentInput.Direction4 = kKeys[(i / 40) % 4];
        if (i % 7 == 0) GamePlayer.SlideByPixels(i % 14 ? 5 : -5, 0);
        if (i % 11 == 0) walker.SlideByPixels(0, 3);
        CurrentMap.Update();
        GamePlayer.Update(true, true);
        walker.Update();
    };
    frame(0);
    Allocations = 0;
    Counting = true;
    for (int i = 1; i < 1000; ++i) frame(i);
    Counting = false;
    EXPECT_EQ(Allocations.load(), 0);
    EXPECT_NE(GamePlayer.x, 20) << "the player walked";
}

}  // namespace
