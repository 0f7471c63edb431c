// The top-level windows of an X display as a player's desktop sees them:
// which were mapped (put on the screen) and which went away again. Kept apart
// from the tests' sources, so that the X headers' macros reach no other file.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TopLevelWindows {
public:
    // Connects to the display and watches its root window from now on.
    explicit TopLevelWindows(const std::string& display);
    ~TopLevelWindows();
    bool Connected() const;
    // Reads every event the server has sent so far.
    void Poll();
    // Windows mapped, in the order they were; a window mapped again counts again.
    const std::vector<unsigned long>& Mapped() const { return mapped_; }
    // Windows unmapped or destroyed, in the order they were.
    const std::vector<unsigned long>& Removed() const { return removed_; }

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::vector<unsigned long> mapped_, removed_;
};
