// Map events: page conditions and selection, triggers, touching steps,
// self-movement, the seam wrap and parallel pages.
#include "game/map/Game_Event.h"

#include <algorithm>
#include <cstdlib>

#include "game/base/Random.h"
#include "game/base/ShellState.h"
#include "game/data/CommonEvent.h"
#include "game/interpreter/CommandBranch.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/map/StepMath.h"
#include "game/screen/ScreenState.h"

namespace {

using map_math::Delta;
using map_math::Narrow;


// A this-event form rewritten for event e (v mod 10 keeps the sign of v).
int32_t EventForm(int64_t base, int32_t e, int32_t v) { return Narrow(base + 10LL * e + v % 10); }

// Ids below 1000000 stand for themselves, so a condition can compare with a plain number: 25 gives
// 25. Higher ids are read from the variable store, with its map context set to the current map
// first. Without a store they read as 0.
int32_t ValueOf(int32_t id) {
    if (id < 1000000 || !GameVariables) return id < 1000000 ? id : 0;
    GameVariables->mapContext = CurrentMap.mapId;
    return GameVariables->GetVariable(id);
}

int32_t MovementUnit() { return CharacterSetting(8) == 1 ? 1 : 0; }

// Shortest difference on a looping axis of n half tiles.
int64_t Wrapped(int64_t d0, int64_t n, bool loop) {
    // With n = 40, a difference of 38 becomes -2, the way across the seam. The comparisons are
    // strict, so on a tie such as 20 against -20 the direct difference stays.
    if (!loop) return d0;
    const int64_t a = d0 - n;
    const int64_t c = std::llabs(a) < std::llabs(d0) ? a : d0;
    const int64_t b = d0 + n;
    return std::llabs(b) < std::llabs(c) ? b : c;
}

}  // namespace

bool MainInterpreterIdle() { return GameScreenState.systemInterpreter.commands == nullptr; }

std::unique_ptr<Game_Interpreter> MakeParallelInterpreter() {
    auto in = std::make_unique<Game_Interpreter>();
    in->isMain = false;
    in->callDepth = 0;
    in->textInputHandle = 0;
    in->Reset();
    return in;
}

// The first line whose lowest op bit is clear ends the test as true, and the lines after it are
// not read. A page with an unused first line therefore holds unconditionally. The upper four bits
// of the op are the comparison code.
bool TestPageCondition(const EventPage& page, int32_t e) {
    for (size_t i = 0; i < 4; ++i) {
        const uint8_t op = page.conditionOps[i];
        if ((op & 1) == 0) return true;
        int32_t l = page.conditionLeft[i], r = page.conditionRight[i];
        // A page always tests its own event's self variables and information.
        if (l >= 1000000 && l <= 1199999) l = EventForm(1000000, e, l);
        // For event 7, 1100003 becomes 1000000 + 70 + 3 = 1000073. The left side is rewritten from
        // 1000000 up, the right side only from 1100000 up, so a lower id on the right keeps the
        // event it names.
        if (r >= 1100000 && r <= 1199999) r = EventForm(1000000, e, r);
        if (l >= 9190000 && l <= 9199999) l = EventForm(9100000, e, l);
        if (r >= 9190000 && r <= 9199999) r = EventForm(9100000, e, r);
        if (!CompareByCode(op >> 4, ValueOf(l), ValueOf(r))) return false;
    }
    return true;
}

// Start kind 3 holds without a test, kind 2 compares a variable, and other kinds or an index
// outside the table do not hold. The interpreter exists exactly while the condition holds. One
// that is already there is kept, so a running list isn't restarted by a repeated test.
void TestCommonEventCondition(ParallelCommonEvent& entry) {
    bool holds = false;
    if (entry.index >= 0 && static_cast<size_t>(entry.index) < CommonEventTable.size()) {
        const CommonEvent& c = CommonEventTable[static_cast<size_t>(entry.index)];
        const int32_t kind = c.startByte & 0x0F;
        if (kind == 3) {
            holds = true;
        } else if (kind == 2) {
            int32_t v = c.conditionVariable;
            // A self variable form is pointed at this common event's own block of 100: for index
            // 3, 1600012 becomes 15000000 + 300 + 12 = 15000312.
            if (v >= 1600000 && v <= 1699999) v = Narrow(15000000 + 100LL * entry.index + v % 100);
            holds = CompareByCode(c.startByte >> 4, ValueOf(v), c.conditionValue);
        }
    }
    if (holds && !entry.interpreter) entry.interpreter = MakeParallelInterpreter();
    if (!holds && entry.interpreter) entry.interpreter.reset();
}

// Construction -------------------------------------------------------------------

Game_Event::Game_Event(const MapEventData& data, int32_t map) : name(data.name), mapId(map), pages(data.pages) {
    // The id must be set before the Refresh at the end, because the page conditions are rewritten
    // for it.
    id = data.id;
    for (const EventPage& p : pages) pageCommands.push_back(std::make_shared<const EventCommandList>(p.commands));
    erased = 0;
    startFlag = 0;
    passThrough = 1;
    // If no page holds, Refresh finds -1 equal to this value and returns at once, so the
    // pass-through and trigger values of a pageless event have to be set here.
    activePage = -1;
    triggerType = 0;
    eraseCountdown = eraseDuration = -1;
    MoveTo(data.x, data.y, 0);
    // An event without pages has no options byte: it keeps its whole-tile place.
    if (!pages.empty()) {
        const int64_t t = GameTileSize;
        const uint8_t options = pages[0].route.optionBits;
        // Moves the event up half a tile: data.y = 5 gives y = 9 instead of 10. Half a tile is
        // tile size * 2 quarter pixels, so with 16-pixel tiles realY becomes 288. The bits come
        // from page 0, whichever page becomes active.
        if (options & 0x40) {
            y = Narrow(2LL * data.y - 1);
            realY = Narrow(int64_t{y} * t * 2);
        }
        if (options & 0x80) {
            x = Narrow(2LL * data.x - 1);
            realX = Narrow(int64_t{x} * t * 2);
        }
    }
    // Has to come last: taking a page may test the player's position against this event's x and y.
    Refresh();
}

// Pages ---------------------------------------------------------------------------

void Game_Event::Refresh() {
    // Only the counts are compared. Code that replaces pages by the same number of others must
    // clear pageCommands, or the old lists stay in use.
    if (pageCommands.size() != pages.size()) {
        pageCommands.clear();
        for (const EventPage& p : pages) pageCommands.push_back(std::make_shared<const EventCommandList>(p.commands));
    }
    int32_t p = -1;
    if (!erased)
        for (size_t i = pages.size(); i-- > 0;)
            if (TestPageCondition(pages[i], id)) {
                p = static_cast<int32_t>(i);
                break;
            }
    // A refresh that finds the same page changes nothing, so the route position, the start flag
    // and a running parallel interpreter survive it.
    if (p == activePage) return;
    if (p < 0) {
        activePage = -1;
        startFlag = 0;
        graphicNumber = -1;
        SetGraphic(std::string());
        SetOverlayGraphics(std::string(), 1);
        passThrough = 1;
        moveType = 0;
        triggerType = 0;
        activeCommands.reset();
        interpreter.reset();
        return;
    }
    ApplyPage(p);
}

void Game_Event::ApplyPage(int32_t p) {
    const EventPage& page = pages[static_cast<size_t>(p)];
    const uint8_t options = page.route.optionBits;
    activePage = p;
    startFlag = 0;
    graphicNumber = page.graphicNumber;
    // The test-play reload keeps what the events show.
    if (!MapUpdateDuringReload) {
        SetGraphic(page.graphicName);
        walkAnimation = (options >> 1) & 1;
        opacity = page.opacity;
        blendMode = page.blend;
        steppingAnimation = options & 1;
        moveType = page.route.moveType;
        moveSpeed = page.route.speed;
        frequency = page.route.frequency;
        animationSpeed = page.route.animationSpeed;
    }
    // Facing follows the page only when the page's direction differs from the last one taken. An
    // event turned to 6 keeps facing 6 when both pages say 2. The pattern below works the same
    // way.
    if (page.direction != pageDirection) facing = pageDirection = page.direction;
    if (page.pattern != standPattern) pattern = standPattern = page.pattern;
    // A forced route keeps running across the page change; the new page's route is put aside in
    // savedRoute, to begin at its first command.
    if (forcedRoute) {
        savedRoute = page.route;
        savedRouteIndex = 0;
    } else {
        route = page.route;
        routeIndex = 0;
        forcedRoute = 0;
    }
    // Taking a new page ends a running erase fade.
    eraseCountdown = eraseDuration = -1;
    tallCollision = (options >> 5) & 1;
    directionFix = (options >> 2) & 1;
    passThrough = (options >> 3) & 1;
    alwaysOnTop = (options >> 4) & 1;
    triggerType = page.triggerType;
    activeCommands = pageCommands[static_cast<size_t>(p)];
    heightByte = page.pageBytes;
    stepSize = MovementUnit() == 1 ? 2 : 1;
    interpreter.reset();
    if (triggerType == 2) interpreter = MakeParallelInterpreter();
    // Both checks need the commands, and CheckAutoTriggers also reads the flags and touch range,
    // so this must stay below their assignments.
    if (triggerType == 4) {
        CheckAutoTriggers();
    } else if (triggerType == 1 && HasCommands()) {
        startFlag = 1;
    }
}

const EventCommandList& Game_Event::ActiveList() const {
    static const EventCommandList empty;
    return activeCommands ? *activeCommands : empty;
}

// Triggers ------------------------------------------------------------------------

bool Game_Event::IsOverlappable() const {
    // This splits the event touch trigger in two: CheckAutoTriggers starts overlappable events,
    // CheckTouchAt the others.
    return (!HasGraphic() || passThrough) && CurrentMap.IsPassable(x, y, 0, MovementUnit() + 1);
}

void Game_Event::CheckTouchAt(int32_t tx, int32_t ty) {
    if (!MainInterpreterIdle()) return;
    // The flag is raised on the current map's event with this id, so a call on a copy still
    // reaches the real one. If the map has no such event, nothing happens.
    Game_Event* e = CurrentMap.EventById(id);
    if (e == nullptr) return;
    const int64_t rx = e->RangeX(), ry = e->RangeY(), pt = GamePlayer.tallCollision ? 1 : 0;
    const int64_t px = GamePlayer.x, py = GamePlayer.y;
    // With no touch range, a target of (10, 8) takes a player at x 9 to 11 and y 8. A player with
    // tall collision is taken at y 7 to 9.
    if (ty - ry - pt <= py && py - pt <= ty + ry && e->triggerType == 4 && tx - rx - 1 <= px && px <= tx + rx + 1 &&
        e->jumpCounter <= 0 && !e->IsOverlappable() && e->HasCommands() && !e->BeingErased())
        e->startFlag = 1;
}

void Game_Event::CheckAutoTriggers() {
    if (triggerType == 4 && MainInterpreterIdle()) {
        const int64_t rx = RangeX(), ry = RangeY(), pt = GamePlayer.tallCollision ? 1 : 0;
        // A tall event drops the extra half tile below itself: at y = 8 without range, a tall
        // player counts at y 7 and 8, but at 7 to 9 if the event isn't tall.
        const int64_t ptEvent = tallCollision ? 0 : pt;
        const int64_t px = GamePlayer.x, py = GamePlayer.y;
        if (y - ry - pt <= py && py - ptEvent <= ry + y && x - rx - 1 <= px && px <= x + rx + 1 && jumpCounter <= 0 &&
            IsOverlappable() && HasCommands() && !BeingErased())
            startFlag = 1;
    }
    // Unlike the touch trigger, this doesn't wait for the main interpreter to be idle. Update
    // comes here per frame, so the flag rises again while the page stays active.
    if (triggerType == 1 && HasCommands() && !BeingErased()) startFlag = 1;
}

// Touching steps ----------------------------------------------------------------------

void Game_Event::BeforeDirectedStep(int32_t d) {
    // A free step of an event without touch range needs no test. Otherwise the cell the step aims
    // at is tested, even if the step itself is then blocked.
    if (!CanMove(x, y, d) || RangeX() != 0 || RangeY() != 0) {
        int32_t dx, dy;
        Delta(d, stepSize, dx, dy);
        CheckTouchAt(Narrow(int64_t{x} + dx), Narrow(int64_t{y} + dy));
    }
}

void Game_Event::TouchingStep(int32_t d, bool turn) {
    BeforeDirectedStep(d);
    const uint8_t kept = touchingSteps;
    // The test was just made by hand, so the flag is lowered during the move to keep the base
    // class from making it a second time.
    touchingSteps = 0;
    MoveInDirection(d, turn);
    touchingSteps = kept;
}

void Game_Event::MoveRandomTouching() {
    // The direction is chosen inside MoveRandom, so the test can't be made beforehand. The raised
    // flag has the base class call BeforeDirectedStep once the direction is known.
    touchingSteps = 1;
    MoveRandom();
    touchingSteps = 0;
}

void Game_Event::MoveTowardPlayerTouching() {
    touchingSteps = 1;
    MoveTowardPlayer();
    touchingSteps = 0;
}

void Game_Event::MoveForwardTouching() {
    if (facing >= 1 && facing <= 9) TouchingStep(facing, false);
}

namespace {
// An event's own route takes the touching steps.
struct TouchingSteps : RouteStepPolicy {
    TouchingSteps() { ownRoute = true; }
    void Step(Game_Character& c, int32_t code, const RouteValue& value) const override {
        // The cast is valid because this policy is local to the file and only
        // Game_Event::RunMoveRoute passes it on.
        Game_Event& e = static_cast<Game_Event&>(c);
        switch (code) {
        case 0: e.MoveDownTouching(true); break;
        case 1: e.MoveLeftTouching(true); break;
        case 2: e.MoveRightTouching(true); break;
        case 3: e.MoveUpTouching(true); break;
        case 4: e.MoveDownLeftTouching(true); break;
        case 5: e.MoveDownRightTouching(true); break;
        case 6: e.MoveUpLeftTouching(true); break;
        case 7: e.MoveUpRightTouching(true); break;
        case 16: e.MoveRandomTouching(); break;
        case 17: e.MoveTowardPlayerTouching(); break;
        case 19: e.MoveForwardTouching(); break;
        default: RouteStepPolicy::Step(c, code, value); break;
        }
    }
};
}  // namespace

void Game_Event::RunMoveRoute() {
    static const TouchingSteps touching;
    RunRoute(touching);
}

// Frame update --------------------------------------------------------------------------

void Game_Event::SelfMove() {
    switch (moveType) {
    case 1: RunMoveRoute(); break;
    case 2: {
        // Remainders 0 to 3 step at random, 4 steps forward, and 5 stays put; clearing the stop
        // counter then makes the event wait a full interval again.
        const uint32_t r = Random(0, 0) % 6;
        if (r <= 3) MoveRandomTouching();
        else if (r == 4) MoveForwardTouching();
        else stopCounter = 0;
        break;
    }
    case 3: {
        const int64_t dx = Wrapped(int64_t{x} - GamePlayer.x, 2LL * CurrentMap.Width(), CurrentMap.loopHorizontal);
        const int64_t dy = Wrapped(int64_t{y} - GamePlayer.y, 2LL * CurrentMap.Height(), CurrentMap.loopVertical);
        // Near means less than 20 half tiles, both axes added: 12 and -7 make 19 and count as
        // near. Farther away the event only wanders.
        if (std::llabs(dx) + std::llabs(dy) < 20) {
            const uint32_t r = Random(0, 0) % 6;
            if (r <= 3) MoveTowardPlayerTouching();
            else if (r == 4) MoveRandomTouching();
            else MoveForwardTouching();
        } else {
            MoveRandomTouching();
        }
        break;
    }
    default: break;
    }
}

void Game_Event::WrapAtSeam() {
    const int64_t t = GameTileSize;
    if (CurrentMap.loopHorizontal && CurrentMap.Width() > 0) {
        const int64_t w2 = 2LL * CurrentMap.Width();
        const int64_t at = int64_t{x} * t * 2;
        // A horizontal step wraps as soon as it begins, while realX is still on its way. With a
        // width of 20 tiles, x = -1 gives k = 1 and x = 39. realX shifts by the same distance, so
        // the rest of the step runs on unchanged.
        if ((x < 0 && realX >= at) || (x >= w2 && realX <= at)) {
            const int64_t k = x < 0 ? (-int64_t{x} + w2 - 1) / w2 : -(int64_t{x} / w2);
            x = Narrow(x + k * w2);
            realX = Narrow(realX + k * w2 * t * 2);
        }
    }
    if (CurrentMap.loopVertical && CurrentMap.Height() > 0) {
        const int64_t h2 = 2LL * CurrentMap.Height();
        const int64_t at = int64_t{y} * t * 2;
        // The other way round: a vertical step is wrapped once it has arrived.
        if ((y < 0 && realY <= at) || (y >= h2 && realY >= at)) {
            const int64_t k = y < 0 ? (-int64_t{y} + h2 - 1) / h2 : -(int64_t{y} / h2);
            y = Narrow(y + k * h2);
            realY = Narrow(realY + k * h2 * t * 2);
        }
    }
}

void Game_Event::Update() {
    if (BeingErased() && !erased) {
        // Tested before the countdown is lowered, so the event is erased on the update after the
        // fade reached 0. Refresh then finds no page and clears the graphic, commands and
        // interpreter.
        if (eraseCountdown < 1) {
            erased = 1;
            Refresh();
        }
        eraseCountdown = Narrow(int64_t{eraseCountdown} - FrameStep);
        // A duration of 0 would divide by zero below. With start opacity 255, duration 30 and 15
        // frames left, the opacity is 255 * 15 / 30 = 127.
        const int64_t duration = eraseDuration == 0 ? 1 : eraseDuration;
        opacity = static_cast<int16_t>(
            std::clamp<int64_t>(int64_t{eraseStartOpacity} * std::max(eraseCountdown, 0) / duration, 0, 255));
    }
    // Update isn't virtual: a call through a Game_Character pointer would run only this part.
    Game_Character::Update();
    const int64_t f = frequency;
    // Frequency 3 gives 3 * 3 * 20 = 180, so the event moves by itself once its stop counter is
    // above 180.
    if ((EventsMoveWhileBusy() || MainInterpreterIdle()) && f * f * 20 < stopCounter &&
        !CharactersHalted)
        SelfMove();
    if (slideRequestX != 0 && slideRequestY != 0) {
        // A leftward slide with a positive pixel offset tests x itself rather than x - 1.
        const int32_t tx = slideRequestX > 0 ? x + 1 : x - 1 + (pixelOffsetX >= 1 ? 1 : 0);
        const int32_t ty = slideRequestY > 0 ? y + 1 : y - 1 + (pixelOffsetY >= 1 ? 1 : 0);
        CheckTouchAt(tx, ty);
    }
    // Wrapping comes before the trigger test, which compares x and y with the player's directly.
    WrapAtSeam();
    CheckAutoTriggers();
    if (interpreter && !BeingErased()) {
        // A finished list leaves commands null, so the page's list starts over here and a parallel
        // page loops.
        if (interpreter->commands == nullptr) interpreter->StartSharedList(activeCommands, id, -1);
        // The page may set up another map or load a game, and replace this
        // event with the list: then nothing of it is touched any more.
        const uint64_t list = CurrentMap.eventListNumber;
        interpreter->Update();
        if (CurrentMap.eventListNumber != list) return;
    }
    // The slides of this frame end after the page ran, so that a slide the
    // page gave this event counts in this frame only.
    pixelMoving = tileChangedBySlide = 0;
    slideRequestX = slideRequestY = slideDoneX = slideDoneY = 0;
}
