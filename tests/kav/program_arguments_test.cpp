// The program's command line: full-screen flag, width and height, by table.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/ProgramArguments.hpp"

namespace {

// One row of the table: the arguments given and the result expected from them. A row that omits a
// size still states its default, 1920 or 1080.
struct ArgumentCase {
    std::string name;
    std::vector<const char*> arguments; // after the program name
    bool full_screen;
    std::int32_t width;
    std::int32_t height;
    // Counts rejected sizes only: a missing height expects 0, an empty one 1, and two negative
    // sizes 2. The flag adds none, even for a text.
    std::size_t warnings;
};

TEST(program_arguments, read_the_flag_and_sizes_and_fall_back_to_the_defaults_with_a_warning) {
    // 4294967297 is 2^32 + 1, so cutting it to 32 bits would give a valid width of 1; expecting
    // 1920 catches that.
    const std::vector<ArgumentCase> cases{
        {"none: full screen at 1920 x 1080", {}, true, 1920, 1080, 0},
        {"0: windowed", {"0"}, false, 1920, 1080, 0},
        {"any other number: full screen", {"7"}, true, 1920, 1080, 0},
        {"a negative number is not 0", {"-1"}, true, 1920, 1080, 0},
        {"a text reads as 0: windowed", {"window"}, false, 1920, 1080, 0},
        {"all three", {"0", "1280", "720"}, false, 1280, 720, 0},
        {"the width alone", {"1", "800"}, true, 800, 1080, 0},
        {"further arguments are ignored", {"0", "640", "360", "12", "x"}, false, 640, 360, 0},
        {"a width that is no number", {"0", "wide", "720"}, false, 1920, 720, 1},
        {"a zero height", {"0", "1280", "0"}, false, 1280, 1080, 1},
        {"negative sizes", {"0", "-640", "-360"}, false, 1920, 1080, 2},
        {"a number followed by text", {"0", "1280px", "720"}, false, 1920, 720, 1},
        {"an empty height", {"0", "1280", ""}, false, 1280, 1080, 1},
        {"a width beyond 32 bits", {"0", "4294967297", "720"}, false, 1920, 720, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The program name takes index 0, so a row's first argument lands at index 1. No null
        // pointer follows the last argument, so the parser must stop at the count.
        std::vector<const char*> argv{"kav"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const auto parsed = kav::parse_program_arguments(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(parsed.full_screen, c.full_screen);
        EXPECT_EQ(parsed.width, c.width);
        EXPECT_EQ(parsed.height, c.height);
        EXPECT_EQ(parsed.warnings.size(), c.warnings);
    }
}

TEST(program_arguments, a_warning_names_the_argument_and_the_size_used_instead) {
    const char* argv[] = {"kav", "0", "wide", "720"};
    const auto parsed = kav::parse_program_arguments(4, argv);
    // Stops the test here if the count differs, since warnings[0] must not be read from an empty
    // list.
    ASSERT_EQ(parsed.warnings.size(), 1u);
    EXPECT_EQ(parsed.warnings[0], "The window width 'wide' is not a positive number; using 1920 instead.");
}

} // namespace
