// The error types of both layers: each logs one line when constructed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "lmr/lmx_exceptions.hpp"
#include "terminal_output.hpp"
#include "tsk/errors.hpp"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// This overload and the one below differ in the constructor they reach, from a C string or from a
// std::string. The error is built while standard output is captured, and the text it logged is
// returned.
template <typename E> std::string line_of(const char* message) {
    CaptureStdout();
    E error(message);
    // Ends the capture before the check, so that a failure message of the test framework is
    // printed and not swallowed.
    const auto out = GetCapturedStdout();
    EXPECT_STREQ(error.what(), message) << "what() is the message without prefix";
    return out;
}

template <typename E> std::string line_of(const std::string& message) {
    CaptureStdout();
    E error(message);
    const auto out = GetCapturedStdout();
    EXPECT_EQ(error.what(), message);
    return out;
}

// The line without its location suffix, and the suffix's file name.
std::pair<std::string, std::string> split_line(const std::string& line) {
    // The marker has to be in the line, as the offsets below build on its position. It is 8
    // characters long: in "m | file[tsk.cpp]" it starts at 1 and the bracket closes at 16, so the
    // name has 16 - 1 - 8 = 7 characters.
    const auto bar = line.find(" | file[");
    const auto close = line.find(']', bar);
    return {line.substr(0, bar), line.substr(bar + 8, close - bar - 8)};
}

TEST(error_types, each_logs_one_line_with_its_prefix_when_constructed) {
    struct row {
        std::string (*make_from_c)(const char*);
        std::string (*make_from_string)(const std::string&);
        const char* prefix;
        const char* file;
    };
    // The same name stands twice in a row; the type of the member it initialises picks the
    // overload.
    const row rows[] = {
        {&line_of<tsk::runtime_error>, &line_of<tsk::runtime_error>, "ERR:  !RUNTIME ERROR! ", "tsk.cpp"},
        {&line_of<tsk::logic_error>, &line_of<tsk::logic_error>, "ERR:  !LOGIC ERROR! ", "tsk.cpp"},
        {&line_of<lmr::runtime_error>, &line_of<lmr::runtime_error>, "ERR:  !RUNTIME ERROR! ", "lmx_exceptions.cpp"},
        {&line_of<lmr::logic_error>, &line_of<lmr::logic_error>, "ERR:  !LOGIC ERROR! ", "lmx_exceptions.cpp"},
    };
    for (const auto& r : rows) {
        for (const auto& line : {r.make_from_c("x {}"), r.make_from_string("x {}")}) {
            const auto [text, file] = split_line(line);
            EXPECT_EQ(text, std::string(r.prefix) + "x {}") << "braces in the message are not a format string";
            EXPECT_EQ(file, r.file);
            // The first newline is also the last character, so the message takes up exactly one
            // line.
            EXPECT_EQ(line.find('\n'), line.size() - 1);
        }
    }
}

TEST(error_types, location_is_the_constructors_and_copies_do_not_log_again) {
    const auto first = line_of<tsk::logic_error>("a");
    const auto second = line_of<tsk::logic_error>("b");
    // The errors come from two different calls, yet the suffixes are equal: the location does not
    // follow the caller.
    EXPECT_EQ(first.substr(first.find(" | ")), second.substr(second.find(" | ")));

    // The capture spans the throw, the catch and the explicit copy, so a second line from any of
    // them would raise the count.
    CaptureStdout();
    try {
        throw tsk::runtime_error("thrown");
    } catch (const tsk::runtime_error& caught) {
        const tsk::runtime_error copy = caught;
        EXPECT_STREQ(copy.what(), "thrown");
    }
    const auto out = GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

// What a terminal receives when an error is constructed in a child process
// whose standard output is that terminal.
template <typename E> std::string terminal_output_of(const char* message) {
    // The capture used above does not stand in for a terminal, and colours are expected on one,
    // hence the child process.
    return kav_test::output_on_terminal([message] { E error(message); });
}

TEST(error_types, framework_errors_are_inverted_red_and_layer_errors_red_on_a_terminal) {
    struct row {
        std::string (*output)(const char*);
        const char* line_start;
    };
    const row rows[] = {
        {&terminal_output_of<tsk::runtime_error>, "\x1b[91;40mERR:  !RUNTIME ERROR! m | file[tsk.cpp]"},
        {&terminal_output_of<tsk::logic_error>, "\x1b[91;40mERR:  !LOGIC ERROR! m | file[tsk.cpp]"},
        {&terminal_output_of<lmr::runtime_error>, "\x1b[97;101mERR:  !RUNTIME ERROR! m | file[lmx_exceptions.cpp]"},
        {&terminal_output_of<lmr::logic_error>, "\x1b[97;101mERR:  !LOGIC ERROR! m | file[lmx_exceptions.cpp]"},
    };
    for (const auto& r : rows) {
        const auto out = r.output("m");
        // A search from the end limited to position 0 is a test for the start of the text.
        EXPECT_EQ(out.rfind(r.line_start, 0), 0u) << out;
        // The colour reset and the line end are 6 characters together, and their first occurrence
        // has to be the end of the output. The terminal turns the newline into "\r\n".
        EXPECT_EQ(out.find("\x1b[0m\r\n"), out.size() - 6) << out;
    }
}

TEST(error_types, derive_from_the_standard_errors) {
    EXPECT_THROW(throw tsk::runtime_error("r"), std::runtime_error);
    EXPECT_THROW(throw tsk::logic_error("l"), std::logic_error);
    EXPECT_THROW(throw lmr::runtime_error("r"), std::runtime_error);
    EXPECT_THROW(throw lmr::logic_error("l"), std::logic_error);
}

} // namespace
