// An X server of the test's own: Xvfb started with a display number it picks
// itself among the free ones, and DISPLAY pointed at it for the test process
// and the programs it starts, until the server is ended with this object. A
// test that starts the program in a child process and looks at its window
// through this server shares no screen with tests running beside it, so it
// needs no lock on the shared one (tests/CMakeLists.txt leaves it out of the
// lock by the name of this class).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace kav_test {

class virtual_display {
public:
    // Starts the server with one screen of `width` x `height` at 24 bits and
    // waits up to `limit` for it to report its display number. A server that does
    // not start is a test failure; ready() then says false.
    virtual_display(int width, int height, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Ends the server and restores DISPLAY as it was.
    ~virtual_display();
    virtual_display(const virtual_display&) = delete;
    virtual_display& operator=(const virtual_display&) = delete;

    bool ready() const { return !mName.empty(); }
    // ":<number>", as DISPLAY now holds it.
    const std::string& name() const { return mName; }

private:
    pid_t mPid = -1;
    std::string mName;
    std::optional<std::string> mPreviousDisplay;
};

} // namespace kav_test
