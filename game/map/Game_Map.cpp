// Minimal stand-in until the full map and characters land.
#include "game/map/Game_Map.h"

#include <algorithm>
#include <cstdlib>

#include "game/interpreter/CommandBranch.h"
#include "game/interpreter/CommandCall.h"
#include "game/interpreter/EventStart.h"
#include "game/interpreter/Game_Variables.h"
#include "game/base/ShellState.h"

Game_Map CurrentMap;
Game_Player GamePlayer;
bool CharactersHalted = false;

// Characters ------------------------------------------------------------------

void Game_Character::TurnTowardPlayer() {
    int32_t dx = GamePlayer.x - x, dy = GamePlayer.y - y;
    if (dx == 0 && dy == 0) return;
    if (std::abs(dx) > std::abs(dy))
        direction = dx < 0 ? 4 : 6;
    else
        direction = dy < 0 ? 8 : 2;
}

void Game_Character::RunMoveRoute() {
    while (static_cast<size_t>(routeIndex) < route.commands.size()) {
        const MoveCommand& step = route.commands[static_cast<size_t>(routeIndex)];
        ++routeIndex;
        if (step.code == 28 || step.code == 55) {
            if (step.args.size() >= 2 && GameVariables) {
                int32_t target = TranslateSelfVariableId(step.args[0], id, -1);
                int64_t value = step.args[1];
                if (step.code == 55) value += GameVariables->GetVariable(target);
                GameVariables->SetVariable(target, static_cast<int32_t>(std::clamp<int64_t>(value, -2000000000, 2000000000)));
            }
            continue;
        }
        return;  // any other step takes this frame
    }
    if (route.optionBits & 0x01) {
        routeIndex = 0;
    } else if (forcedRoute) {
        forcedRoute = 0;
        route = savedRoute;
        routeIndex = savedRouteIndex;
        savedRoute.commands.clear();
    }
}

void Game_Character::Update() {
    if (forcedRoute && !CharactersHalted) RunMoveRoute();
}

Game_Player::Game_Player() {
    id = -2;
    for (size_t i = 0; i < followers.size(); ++i) followers[i].id = -3 - static_cast<int32_t>(i);
}

// Events ----------------------------------------------------------------------

Game_Event::Game_Event(const MapEventData& data) : name(data.name), pages(data.pages) {
    id = data.id;
    x = data.x;
    y = data.y;
    for (const EventPage& p : pages) pageCommands.push_back(std::make_shared<const EventCommandList>(p.commands));
}

void Game_Event::Refresh() {
    if (pageCommands.size() != pages.size()) {
        pageCommands.clear();
        for (const EventPage& p : pages) pageCommands.push_back(std::make_shared<const EventCommandList>(p.commands));
    }
    int32_t chosen = -1;
    if (!erased)
        for (size_t i = 0; i < pages.size(); ++i)
            if (pages[i].pageBytes.empty() || pages[i].pageBytes[0] != 0xFF) chosen = static_cast<int32_t>(i);
    if (chosen == activePage) return;
    activePage = chosen;
    if (chosen < 0) {
        triggerType = 0;
        activeCommands.reset();
        startFlag = 0;
        interpreter.reset();
        return;
    }
    const EventPage& page = pages[static_cast<size_t>(chosen)];
    triggerType = page.triggerType;
    direction = page.direction;
    opacity = page.opacity;
    activeCommands = pageCommands[static_cast<size_t>(chosen)];
    startFlag = triggerType == 1 ? 1 : 0;
    if (triggerType == 2) {
        interpreter = std::make_unique<Game_Interpreter>();
    } else {
        interpreter.reset();
    }
}

const EventCommandList& Game_Event::ActiveList() const {
    static const EventCommandList empty;
    return activeCommands ? *activeCommands : empty;
}

void Game_Event::Update() {
    if (eraseDuration != -1 && !erased) {
        if (eraseCountdown <= 0) {
            erased = 1;
            Refresh();
        }
        eraseCountdown -= FrameStep;
        int32_t duration = eraseDuration == 0 ? 1 : eraseDuration;
        opacity = static_cast<int16_t>(int64_t{eraseStartOpacity} * std::max(eraseCountdown, 0) / duration);
    }
    Game_Character::Update();
}

// Map -------------------------------------------------------------------------

void Game_Map::Setup(int32_t id, MapData mapData) {
    mapId = id;
    data = std::move(mapData);
    events.clear();
    events.reserve(data.events.size());
    for (const MapEventData& e : data.events) events.emplace_back(e);
    for (Game_Event& e : events) e.Refresh();
    refreshFlag = false;
}

void Game_Map::RefreshEvents() {
    for (Game_Event& e : events) e.Refresh();
    // Parallel common events: start type 2 whose condition holds.
    std::vector<ParallelCommonEvent> kept;
    for (size_t i = 0; i < CommonEventTable.size(); ++i) {
        const CommonEvent& c = CommonEventTable[i];
        if ((c.startByte & 0x0F) != 2) continue;
        int32_t a = GameVariables ? GameVariables->GetVariable(c.conditionVariable) : 0;
        if (!CompareByCode(c.startByte >> 4, a, c.conditionValue)) continue;
        ParallelCommonEvent entry;
        entry.index = static_cast<int32_t>(i);
        for (ParallelCommonEvent& old : parallelCommonEvents)
            if (old.index == entry.index) entry.interpreter = std::move(old.interpreter);
        kept.push_back(std::move(entry));
    }
    parallelCommonEvents = std::move(kept);
    refreshFlag = false;
}

void Game_Map::Update() {
    EventStepCounter = 0;
    if (refreshFlag) RefreshEvents();
    for (Game_Event& e : events) e.Update();
    GamePlayer.Update();
    for (Game_Character& f : GamePlayer.followers) f.Update();
}

void Game_Map::UpdateParallelInterpreters() {
    for (size_t i = 0; i < events.size(); ++i) {
        Game_Event& e = events[i];
        if (!e.interpreter || e.triggerType != 2) continue;
        if (e.interpreter->commands == nullptr) e.interpreter->StartSharedList(e.activeCommands, e.id, -1);
        e.interpreter->Update();
    }
    for (size_t i = 0; i < parallelCommonEvents.size(); ++i) {
        ParallelCommonEvent& p = parallelCommonEvents[i];
        if (p.interpreter.commands == nullptr)
            p.interpreter.StartSharedList(SharedCommonEventList(p.index), -1, p.index);
        p.interpreter.Update();
    }
}

Game_Event* Game_Map::EventById(int32_t id) {
    int32_t index = FindEventIndexById(data, id);
    if (index < 0 || static_cast<size_t>(index) >= events.size()) return nullptr;
    return &events[static_cast<size_t>(index)];
}

// Minimal stand-in until the full map and characters land.
uint8_t GraphicsReloadFlag = 0;

void Game_Character::SlideByPixels(int32_t dx, int32_t dy) {
    pixelOffsetX += dx;
    pixelOffsetY += dy;
}

void Game_Character::SetGraphic(const std::string& name) { graphicName = name; }
