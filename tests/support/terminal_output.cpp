/*
 * Forks a child on a new pseudo-terminal, runs the callback there and gathers in the parent what
 * arrives at the master end.
 */
#include "terminal_output.hpp"

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace kav_test {

std::string output_on_terminal(const std::function<void()>& write) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        throw std::runtime_error("forkpty failed: no pseudo-terminal for the child");
    }
    if (pid == 0) {
        // The child must never return into the test program, whatever `write` does.
        try {
            write();
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    std::string received;
    char buffer[256];
    for (;;) {
        const auto n = read(master, buffer, sizeof(buffer));
        // On Linux the read fails with EIO once the child's end is closed, so an error also ends
        // the output.
        if (n <= 0) {
            break;
        }
        received.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    // Waiting comes after reading, since a child with much output would block on a full terminal
    // buffer.
    waitpid(pid, &status, 0);
    close(master);
    return received;
}

} // namespace kav_test
