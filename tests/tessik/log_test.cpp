// Console log lines: their text and their colours.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "terminal_output.hpp"
#include "tsk/log.hpp"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The output is compared whole, so a colour sequence, a second line break or a full path in place
// of the bare file name would fail a row.
TEST(log_line_text, levels_have_their_prefix_message_and_location) {
    struct row {
        // Lambdas that capture nothing convert to this plain pointer, so one loop can run every
        // level.
        void (*log)(const std::string&);
        const char* prefix;
        int line; // the line of the logging call: each row is on one line
    };
    const row rows[] = {
        {[](const std::string& m) { tsk::log_error(m); }, "ERR:  ", __LINE__},
        {[](const std::string& m) { tsk::log_warning(m); }, "WARN: ", __LINE__},
        {[](const std::string& m) { tsk::log_info(m); }, "INFO: ", __LINE__},
    };
    for (const auto& r : rows) {
        // Capturing starts afresh for each row because GetCapturedStdout ends it; each comparison
        // then sees one line of output only.
        CaptureStdout();
        r.log("the message");
        const auto out = GetCapturedStdout();
        EXPECT_EQ(out, fmt::format("{}the message | file[log_test.cpp] line[{}]\n", r.prefix, r.line));
    }
}

// The line break comes from format_log_line, while the " | " separator belongs to the suffix that
// location_suffix builds.
TEST(log_line_text, format_joins_prefix_message_and_location_with_one_line_break) {
    EXPECT_EQ(tsk::format_log_line("INFO: ", "m", " | file[a.cpp] line[3]"), "INFO: m | file[a.cpp] line[3]\n");
    // Both kinds of slash end a directory name: "/x/y\z.cpp" is cut after the backslash and leaves
    // "z.cpp".
    EXPECT_EQ(tsk::location_suffix("/x/y\\z.cpp", 42), " | file[z.cpp] line[42]");
}

// Captured output goes to a file, not a terminal, so the record's colour, its style and its fourth
// field must leave no trace.
TEST(log_line_text, redirected_output_is_the_plain_text) {
    CaptureStdout();
    tsk::log_line({"plain line\n", tsk::log_colour_red, 1, "never printed"});
    EXPECT_EQ(GetCapturedStdout(), "plain line\n");
}

// Cleaning turns backslashes into slashes, merges runs of them and trims outer spaces. A leading
// tab and the parts "." and ".." stay as they are.
TEST(paths, clean_up_and_file_name_by_table) {
    struct row {
        std::string path, cleaned, file;
    };
    const row rows[] = {
        {" C:\\a\\\\b//c\\/d.txt ", "C:/a/b/c/d.txt", "d.txt"},
        {"name.cpp", "name.cpp", "name.cpp"},
        {"dir/", "dir/", ""},
        {"", "", ""},
        {"   ", "", ""},
        {"\ta/./../b", "\ta/./../b", "b"},
        {"//", "/", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(tsk::clean_up_path(r.path), r.cleaned) << "'" << r.path << "'";
        // The name is taken from the raw path, so extraction has to cope with backslashes and the
        // trailing space itself. A path that ends in a slash has an empty name.
        EXPECT_EQ(tsk::extract_file_name(r.path), r.file) << "'" << r.path << "'";
    }
}

// The low hex digit is the text colour and the high one the background. Colours outside the table,
// here 7 and -1, act like colour 2, and style 2 acts like style 0.
TEST(console_colours, attribute_by_colour_and_style) {
    struct row {
        int colour, style;
        std::uint16_t attribute;
    };
    const row rows[] = {
        {0, 0, 0x0C}, {0, 1, 0xCF}, {1, 0, 0x0E}, {1, 1, 0xE0},  {2, 0, 0x0F},  {2, 1, 0xF0},
        {3, 0, 0x08}, {3, 1, 0x80}, {4, 0, 0x0A}, {4, 1, 0xA0},  {5, 0, 0x02},  {5, 1, 0x20},
        {6, 0, 0x0D}, {6, 1, 0xDF}, {7, 0, 0x0F}, {-1, 0, 0x0F}, {-1, 1, 0xF0}, {1, 2, 0x0E},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(tsk::console_attribute(r.colour, r.style), r.attribute) << r.colour << "/" << r.style;
    }
}

// Red and blue swap bits between the two schemes: red is 4 in the attribute but 1 in ANSI. So 0x0C
// gives 91, and 0xCF gives text 97 on background 101.
TEST(console_colours, ansi_sequences_of_the_level_attributes) {
    struct row {
        std::uint16_t attribute;
        const char* sequence;
    };
    const row rows[] = {
        {0x0C, "\x1b[91;40m"},  // bright red on black: errors
        {0x0E, "\x1b[93;40m"},  // bright yellow: warnings
        {0x0F, "\x1b[97;40m"},  // bright white: information
        {0xCF, "\x1b[97;101m"}, // bright white on bright red: framework errors
        {0xE0, "\x1b[30;103m"}, // black on bright yellow
        {0x02, "\x1b[32;40m"},  // green
    };
    for (const auto& r : rows) {
        EXPECT_EQ(tsk::ansi_sequence(r.attribute), r.sequence);
    }
}

// The reset stands before the line break, so the colour ends with its own line.
TEST(console_colours, a_line_rendered_for_a_terminal_is_coloured_then_reset) {
    const tsk::log_record warning{"WARN: w\n", tsk::log_colour_yellow, 0, {}};
    EXPECT_EQ(tsk::render_log_line(warning, true), "\x1b[93;40mWARN: w\x1b[0m\n");
    EXPECT_EQ(tsk::render_log_line(warning, false), "WARN: w\n");
}

std::string log_to_terminal(const tsk::log_record& record) {
    return kav_test::output_on_terminal([&] { tsk::log_line(record); });
}

TEST(console_colours, log_line_colours_only_a_terminal) {
    // The terminal turns "\n" into "\r\n".
    EXPECT_EQ(log_to_terminal({"ERR:  e\n", tsk::log_colour_red, 0, {}}), "\x1b[91;40mERR:  e\x1b[0m\r\n");
    // Colour 9 is no known colour and falls back to bright white on black.
    EXPECT_EQ(log_to_terminal({"INFO: i\n", 9, 0, {}}), "\x1b[97;40mINFO: i\x1b[0m\r\n");
}

// The location suffix lies inside the coloured part, and the reset follows it.
TEST(console_colours, each_level_in_its_colour_on_a_terminal) {
    struct row {
        void (*log)();
        const char* line_start; // the colour sequence and the level prefix
        int line;
    };
    const row rows[] = {
        {[] { tsk::log_error("m"); }, "\x1b[91;40mERR:  ", __LINE__},
        {[] { tsk::log_warning("m"); }, "\x1b[93;40mWARN: ", __LINE__},
        {[] { tsk::log_info("m"); }, "\x1b[97;40mINFO: ", __LINE__},
        {[] { tsk::log_error("m", 1); }, "\x1b[97;101mERR:  ", __LINE__},   // inverted red
        {[] { tsk::log_warning("m", 1); }, "\x1b[30;103mWARN: ", __LINE__}, // inverted yellow
    };
    for (const auto& r : rows) {
        EXPECT_EQ(kav_test::output_on_terminal(r.log),
                  fmt::format("{}m | file[log_test.cpp] line[{}]\x1b[0m\r\n", r.line_start, r.line));
    }
}

} // namespace
