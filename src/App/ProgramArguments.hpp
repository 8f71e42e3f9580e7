// The program's command line: full-screen flag, window width, window height.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kav {

struct ProgramArguments {
    static constexpr std::int32_t default_width = 1920;
    static constexpr std::int32_t default_height = 1080;

    bool full_screen = true;
    std::int32_t width = default_width;
    std::int32_t height = default_height;
    // One line per argument that was not used as given.
    std::vector<std::string> warnings;
};

// argv[1]: full screen unless it reads as the number 0 (a text that is no number
// reads as 0, i.e. windowed); argv[2] and argv[3]: width and height, each a
// positive decimal number that fits 32 bits, else the default with a warning.
// Further arguments are ignored.
ProgramArguments parse_program_arguments(int argc, const char* const* argv);

} // namespace kav
