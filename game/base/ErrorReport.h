// Error reporting for every floor of the runtime: the entry that shows an
// error to the player, the error log, and the location text of the running
// event. The screen that shows an error and the event location belong to
// higher floors, which reach down to here through the hooks below.
#pragma once

#include <string>

#include "Source/Platform/Base.h"

// Line 1, LF, line 2, LF, line 3 of the latest shown error.
extern std::string LastErrorText;

// Shows up to three lines to the player in a band across the screen, logs
// them and waits until the player acknowledges (confirm or left click, a
// held one after 11 polls, F11 or F12; a key down when the band comes up
// counts only once let go and pressed again). Nothing happens while the game returns
// to the title or ends; a close request ends the game after this frame. The
// lines also go to stderr (the band's text needs fonts), and before the
// library has started nothing is drawn or waited for.
void ShowErrorMessage(const std::string& line1, const std::string& line2, const std::string& line3);

// Shows one of the platform's message boxes to the player and gives its
// answer. The key or button that answers it is the box's: what is down when
// it closes is held back from the game until let go (HoldBackHeldInput), so
// that the Enter that closes a box does not also choose in the game.
int ShowPlayerBox(Platform::HANDLE owner, const char16_t* text, const char16_t* caption, Platform::UINT type);

// Appends the text and CR LF to "Game_ErrorLog.txt" in the game folder (never
// through a symbolic link).
// True when the first open succeeded; a failed open is retried once, and when
// that fails too the entry is skipped. The log is never deleted.
bool AppendErrorLog(const std::string& text);

// "処理地点:【" with the map event, common event and line of the running
// interpreter and its caller chain, or of the last event location when no
// interpreter is running. Empty while no interpreter has set its hook.
std::string FormatCurrentEventLocation();

// Hooks that the higher floors set at start-up (game/shell/RuntimeHooks.cpp).
// Whether errors are dropped now (the game returns to the title or ends).
extern bool (*ErrorsSuppressedHook)();
// The screen that shows a logged error, notes it and waits for the player;
// it also sets LastErrorText. Without it only LastErrorText is set.
extern void (*ErrorScreenHook)(const std::string& line1, const std::string& line2, const std::string& line3);
// The running event's location text behind FormatCurrentEventLocation.
extern std::string (*CurrentEventLocationHook)();
