// Console output as a terminal sees it, for tests of coloured log lines.
#pragma once

#include <functional>
#include <string>

namespace kav_test {

// Runs `write` in a child process whose standard output is a pseudo-terminal
// and returns everything the terminal received.
std::string output_on_terminal(const std::function<void()>& write);

} // namespace kav_test
