// Shared set-up of the event and player tests: a 20 x 15 map of passable
// chips held in memory, events built from page descriptions, a fresh
// variable store, player and input record.
#pragma once

#include <cstring>
#include <vector>

#include "game/base/InputState.h"
#include "game/base/Random.h"
#include "game/interpreter/Game_Variables.h"
#include "game/screen/MessageWindow.h"
#include "tests/map/MapSupport.h"

class EventTest : public MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        GameVariables = std::make_unique<Game_Variables>(nullptr);
        GameVariables->variableSets[0].assign(100, 0);
        GamePlayer = Game_Player();
        // The party and view settings of the screen state.
        GameScreenState.scrollValue = 0;
        GameScreenState.followersVisible = 1;
        GameScreenState.stopFlag = 0;
        GameScreenState.partyMembers.assign(5, -1);
        CharactersHalted = false;
        GameMessageWindow.Reset();
        GameSystemState.messages = MessageExchange{};
        std::memset(&CurrentInput, 0, sizeof CurrentInput);
        CurrentInput.AllowConfirm = CurrentInput.AllowUp = CurrentInput.AllowDown = CurrentInput.AllowLeft =
            CurrentInput.AllowRight = 1;
        CurrentInput.ActConfirm = CurrentInput.ActUp = CurrentInput.ActDown = CurrentInput.ActLeft =
            CurrentInput.ActRight = 1;
        SetSetting(2, 4);  // four movement directions
        Random(2, 12345);
        map = FilledMap(20, 15);
    }
    void TearDown() override {
        GamePlayer = Game_Player();
        GameVariables.reset();
        MapTest::TearDown();
    }
    static void SetSetting(size_t i, uint8_t v) {
        if (GameBasicData.settingBytes.size() <= i) GameBasicData.settingBytes.resize(i + 1);
        GameBasicData.settingBytes[i] = v;
    }
    // An event with one page at tile (tx, ty).
    EventPage& AddEvent(int32_t id, int32_t tx, int32_t ty) {
        MapEventData e;
        e.id = id;
        e.name = "ev" + std::to_string(id);
        e.x = tx;
        e.y = ty;
        e.pages[0].graphicName = "a.png";
        e.pages[0].commands = {EventCommand{{101}, 0, {}, {}, {}, {}, {}}, EventCommand{}};
        map.events.push_back(e);
        return map.events.back().pages[0];
    }
    MapEventData& Event(size_t i) { return map.events[i]; }
    // The map with its events into the current map.
    void Build(bool loopX = false, bool loopY = false) {
        UseMap(map);
        CurrentMap.loopHorizontal = loopX;
        CurrentMap.loopVertical = loopY;
        CurrentMap.events.clear();
        for (const MapEventData& d : CurrentMap.data.events) CurrentMap.events.emplace_back(d, CurrentMap.mapId);
    }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            CurrentMap.Update();
            GamePlayer.Update(true, true);
        }
    }
    static Game_Event& Ev(size_t i) { return CurrentMap.events[i]; }

    MapData map;
};
