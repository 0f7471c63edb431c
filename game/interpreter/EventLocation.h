// The location text that every error of a running event carries.
#pragma once

#include <string>

// "処理地点:【" with the map event, common event and line of the running
// interpreter and its caller chain, or of the last event location when no
// interpreter is running.
std::string FormatCurrentEventLocation();
