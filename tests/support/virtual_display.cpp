#include "virtual_display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace kav_test {

using steady = std::chrono::steady_clock;

namespace {

// Reads what the server writes to its display-number pipe up to the newline, or
// until the limit passes or the pipe closes (the server ended).
std::string read_line(int fd, std::chrono::milliseconds limit) {
    std::string text;
    const auto until = steady::now() + limit;
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - steady::now()).count();
        if (left <= 0) {
            return {};
        }
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buffer[32];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return {};
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text.substr(0, text.find('\n'));
}

} // namespace

virtual_display::virtual_display(int width, int height, std::chrono::milliseconds limit) {
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "virtual_display: no pipe for the display number";
        return;
    }
    // Xvfb writes the number it picked to the inherited write end, then goes on serving.
    const std::string write_fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // No screen saver: a picture taken minutes into a run shows the window, not a blank screen.
    std::vector<std::string> args{"Xvfb", "-displayfd", write_fd, "-screen", "0",
                                  screen, "-nolisten",  "tcp",    "-s",      "0"};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The server's own messages (font paths, keyboard maps) stay out of the test's output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&mPid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        mPid = -1;
        ::close(fds[0]);
        ADD_FAILURE() << "virtual_display: could not start Xvfb";
        return;
    }

    const std::string number = read_line(fds[0], limit);
    ::close(fds[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        ADD_FAILURE() << "virtual_display: Xvfb reported no display number within " << limit.count() << " ms";
        return;
    }
    mName = ":" + number;
    if (const char* previous = std::getenv("DISPLAY"); previous != nullptr) {
        mPreviousDisplay = previous;
    }
    ::setenv("DISPLAY", mName.c_str(), 1);
}

virtual_display::~virtual_display() {
    if (!mName.empty()) {
        if (mPreviousDisplay) {
            ::setenv("DISPLAY", mPreviousDisplay->c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
    }
    if (mPid > 0) {
        ::kill(mPid, SIGTERM);
        // A server that does not end on request within a few seconds is killed.
        int status = 0;
        const auto until = steady::now() + std::chrono::seconds(5);
        while (::waitpid(mPid, &status, WNOHANG) == 0) {
            if (steady::now() >= until) {
                ::kill(mPid, SIGKILL);
                ::waitpid(mPid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

} // namespace kav_test
