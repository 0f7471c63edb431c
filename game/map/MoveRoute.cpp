// Move routes: the loop over a character's route commands, shared by forced
// routes and events' own routes through a step policy.
#include <algorithm>
#include <array>

#include "game/base/ErrorReport.h"
#include "game/base/Random.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/data/Database.h"
#include "game/interpreter/Game_Variables.h"
#include "game/interpreter/SystemValues.h"
#include "game/map/Game_Character.h"
#include "game/map/Game_Map.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SoundManager.h"
#include "game/texts/MessageTable.h"

namespace {

constexpr size_t kRouteArgs = 4;  // no command reads more than two

// Without GameVariables the number stands for itself.
int32_t ValueOf(int32_t v) { return GameVariables ? GameVariables->GetVariable(v) : v; }

bool IsStepCode(int32_t code) {
    return (code >= 0 && code <= 7) || (code >= 16 && code <= 21) || code == 53 || code == 54;
}
bool IsTurnCode(int32_t code) { return (code >= 8 && code <= 15) || (code >= 22 && code <= 27); }

void ShowRouteError(const char* text) {
    ShowErrorMessage(text, std::string(), FormatCurrentEventLocation());
}

// "This character's information" (9190000-9199999) names field v mod 10 of the
// character that runs the route. It is taken on the character itself, not
// through the ID form 9100000 + 10 x ID, which names someone else (or nothing)
// for an ID outside the map events' range and for the party. A forced route
// reads and writes it wherever an argument names a place; an event's own
// route only where a command reads a value, so the literal arguments of its
// commands stay as written.
int32_t ReadValue(const Game_Character& c, int32_t v) {
    return IsThisFieldForm(v) ? ReadOwnCharacterField(c, v % 10) : ValueOf(v);
}

// Turns the self-variable form into the ID of the running event's own variable: 1100003 on event
// 12 becomes 1000123. A refused form is reported and becomes 0, and the command still runs with
// that 0.
int32_t Translate(const Game_Character& c, int32_t v, bool ownRoute) {
    if (v >= 1100000 && v <= 1199999) {
        // The target ID is built from c.id, which a forced route may run with on the player, a
        // follower or a negative ID; those are refused.
        if (!ownRoute && (c.isPlayer || c.isFollower || c.id < 0)) {
            ShowRouteError(GetMessageText("[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。"));
            return 0;
        }
        return static_cast<int32_t>(1000000 + 10LL * c.id + v % 10);
    }
    if (v >= 1600000 && v <= 1699999) {
        ShowRouteError(GetMessageText("[動作指定]ではコモンセルフ変数を利用できません。"));
        return 0;
    }
    return v;
}

void SetStandPattern(Game_Character& c, int32_t p) {
    c.standPattern = static_cast<int16_t>(p);
    // The shown pattern follows at once only when setting 15 exists and is at least 306; otherwise
    // just the standing pattern changes.
    if (GameBasicData.numberSettings.size() > 15 && GameBasicData.numberSettings[15] >= 306) c.pattern = c.standPattern;
}

}  // namespace

// The value is looked up at the moment of the call, not when the arguments are translated. An
// index past the given arguments reads as 0.
int32_t RouteValue::operator()(size_t i) const { return i < count ? ReadValue(*self, args[i]) : 0; }

void RouteStepPolicy::Step(Game_Character& c, int32_t code, const RouteValue& value) const {
    // Codes 0 to 7 index this table, straight directions first: code 1 moves in direction 4, code
    // 5 in direction 3.
    static constexpr int8_t kDirs[8] = {2, 4, 6, 8, 1, 3, 7, 9};
    if (code >= 0 && code <= 7) return c.MoveInDirection(kDirs[code], true);
    switch (code) {
    case 16: c.MoveRandom(); break;
    case 17: c.MoveTowardPlayer(); break;
    case 18: c.MoveAwayFromPlayer(); break;
    case 19: c.MoveInDirection(c.facing, false); break;
    case 20: c.MoveBackward(); break;
    case 21: {
        // Read into a local first, because C++ leaves the order in which call arguments are
        // evaluated open; this way argument 0 is read before argument 1.
        const int32_t dx = value(0);
        c.Jump(dx, value(1));
        break;
    }
    case 53: c.MoveTowardTarget(true, value(0), 0); break;
    case 54: {
        const int32_t a = value(0);
        c.MoveTowardTarget(false, a, value(1));
        break;
    }
    default: break;
    }
}

void Game_Character::RunMoveRoute() {
    static const RouteStepPolicy plain;
    RunRoute(plain);
}

// Runs commands from routeIndex on. A step or a turn ends the call, while settings, sounds and
// variable commands run on in the same call until a step, a turn, a wait or the end of the route.
void Game_Character::RunRoute(const RouteStepPolicy& policy) {
    // An event's own route waits for the current move or jump to finish; a forced route does so
    // only while system value 50 is 0.
    if (jumpCounter > 0 || IsMoving()) {
        if (policy.ownRoute || ReadSystemValue(&GameScreenState, 50) == 0) return;
    }
    std::array<int32_t, kRouteArgs> args{};
    const int64_t t = GameTileSize;
    // An index equal to the command count is let in, since the end of the route is handled inside
    // the loop. An empty route gets there at once.
    while (routeIndex >= 0 && static_cast<size_t>(routeIndex) <= route.commands.size()) {
        // Tested on each round, so command 47 halts the route right after itself, and a wait of 0
        // or less lets it run on.
        if (routeWait > 0) return;
        const size_t n = route.commands.size();
        if (static_cast<size_t>(routeIndex) == n) {
            // A repeating route starts over on the next call, not in this one; without the return,
            // a route with no step, turn or wait would loop forever.
            if (route.extraSetting & 0x01) {
                routeIndex = 0;
            } else {
                // The end of a forced route puts back the route and index saved beside it, so the
                // earlier route resumes where it stood.
                if (forcedRoute) {
                    forcedRoute = 0;
                    route = savedRoute;
                    routeIndex = savedRouteIndex;
                    savedRoute.commands.clear();
                }
                stopCounter = 0;
            }
            return;
        }
        const MoveCommand& command = route.commands[static_cast<size_t>(routeIndex)];
        const int32_t code = command.code;
        const size_t count = std::min(command.args.size(), kRouteArgs);
        // Every argument is translated, so that one no route may use is
        // reported wherever it stands; only the first ones are kept.
        for (size_t i = 0; i < command.args.size(); ++i) {
            const int32_t translated = Translate(*this, command.args[i], policy.ownRoute);
            if (i < count) args[i] = translated;
        }
        // Points into the local args array, so it is valid only while this command runs.
        const RouteValue value{this, args.data(), count};
        // Gives the translated argument itself, as for a variable's ID or a plain setting, where
        // value() would look up what it refers to.
        auto literal = [&](size_t i) { return i < count ? args[i] : 0; };
        // A variable argument: a forced route writes this character's field on the character.
        auto store = [&](int32_t id, int32_t v) {
            if (!policy.ownRoute && IsThisFieldForm(id)) WriteOwnCharacterField(*this, id % 10, v);
            else if (GameVariables) GameVariables->SetVariable(id, v);
        };
        const uint8_t flags = route.extraSetting;
        if (IsStepCode(code)) {
            policy.Step(*this, code, value);
            if (!(flags & 0x02)) {
                // A cell is half a tile, or 2 x t in the quarter-pixel units of realX. With
                // 16-pixel tiles and no pixel offset, x 10 matches realX 320. A match on both axes
                // means the step did not take the character off its cell.
                const bool standing =
                    realX - 4LL * pixelOffsetX == x * t * 2 && realY - 4LL * pixelOffsetY == y * t * 2;
                if (policy.ownRoute) {
                    if (standing) {
                        moving = 0;
                        // A jump on the spot counts as done. A blocked step leaves the index
                        // alone, so the same command is tried again on the next call.
                        if (jumpCounter > 0) ++routeIndex;
                        return;
                    }
                    moving = 1;
                } else if (standing) {
                    moving = 0;
                    // The same retry for a forced route; a jump on the spot falls through to the
                    // increment below.
                    if (jumpCounter <= 0) return;
                } else {
                    moving = 1;
                }
            }
            ++routeIndex;
            return;
        }
        if (IsTurnCode(code)) {
            switch (code) {
            case 8: Face(2); break;
            case 9: Face(4); break;
            case 10: Face(6); break;
            case 11: Face(8); break;
            case 12: Face(DiagonalFacing(1)); break;
            case 13: Face(DiagonalFacing(3)); break;
            case 14: Face(DiagonalFacing(7)); break;
            case 15: Face(DiagonalFacing(9)); break;
            case 22: TurnRight90(); break;
            case 23: TurnLeft90(); break;
            case 24:
                if ((Random(0, 0) & 1) == 0) TurnRight90();
                else TurnLeft90();
                break;
            case 25: {
                // The four straight directions come first, so masking with 3 picks among them and
                // masking with 7 among all eight. Odd numbers are the diagonals and go through
                // DiagonalFacing.
                static constexpr int8_t k8[8] = {8, 6, 4, 2, 1, 3, 7, 9};
                // With a setting other than 4 or 8 the character does not turn, but the command is
                // still used up.
                const int32_t md = CharacterSetting(2);
                if (md == 8) {
                    const int32_t d = k8[Random(0, 0) & 7];
                    Face(d % 2 == 1 ? DiagonalFacing(d) : d);
                } else if (md == 4) {
                    Face(k8[Random(0, 0) & 3]);
                }
                break;
            }
            case 26: TurnTowardPlayer(); break;
            case 27: TurnAwayFromPlayer(); break;
            default: break;
            }
            ++routeIndex;
            return;
        }
        switch (code) {
        case 28:
            // Argument 0 is the target's ID and is taken as written; argument 1 is read as a
            // value.
            store(literal(0), value(1));
            CurrentMap.refreshFlag = true;
            break;
        case 29: moveSpeed = static_cast<int16_t>(literal(0)); break;
        case 30: frequency = static_cast<int16_t>(literal(0)); break;
        case 31: animationSpeed = static_cast<int16_t>(literal(0)); break;
        case 32: steppingAnimation = 1; break;
        case 33: steppingAnimation = 0; break;
        case 34: walkAnimation = 1; break;
        case 35: walkAnimation = 0; break;
        case 36: directionFix = 1; break;
        case 37: directionFix = 0; break;
        case 38: passThrough = 1; break;
        case 39: passThrough = 0; break;
        case 40: alwaysOnTop = 1; break;
        case 41: alwaysOnTop = 0; break;
        case 44: SetGraphic(GetDatabaseString(SystemDatabase, 8, value(0), 0)); break;
        case 45: opacity = static_cast<int16_t>(std::clamp(value(0), 0, 255)); break;
        case 46: GameSoundManager.Play(2, value(0), 1, 0, -1); break;
        case 47: routeWait = value(0); break;
        case 48: stepSize = 1; break;
        case 49: stepSize = 2; break;
        case 50: SetStandPattern(*this, 0); break;
        case 51: SetStandPattern(*this, 1); break;
        case 52: SetStandPattern(*this, 2); break;
        case 56: SetStandPattern(*this, 3); break;
        case 57: SetStandPattern(*this, 4); break;
        case 55: {
            // The sum is held at the ends of the 32-bit range: wrapped, two
            // large positive values would store a negative one.
            const int64_t sum = int64_t{value(0)} + value(1);
            store(literal(0), static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX)));
            CurrentMap.refreshFlag = true;
            break;
        }
        case 58: lift = value(0); break;
        // An unknown code does nothing, and the index still moves on, so it cannot hold up the
        // route.
        default: break;
        }
        ++routeIndex;
    }
}
