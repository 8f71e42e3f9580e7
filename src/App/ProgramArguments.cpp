/*
 * Turns the command line into one ProgramArguments value, keeping the struct's default for an
 * argument left out and swapping an unusable size for its default plus a warning returned in the
 * same value.
 */
#include "App/ProgramArguments.hpp"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>

#include <fmt/format.h>

namespace kav {

namespace {

// The whole text as a positive number that fits an int32, or nothing.
std::optional<std::int32_t> positive_number(const char* text) {
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    // strtol sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // A text without digits leaves end at its start, so "abc" and "12px" both fail the end test.
    if (errno != 0 || *end != '\0' || value <= 0 || value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

void read_size(const char* text, const char* what, std::int32_t fallback, std::int32_t& into,
               std::vector<std::string>& warnings) {
    if (const auto value = positive_number(text)) {
        into = *value;
        return;
    }
    into = fallback;
    warnings.push_back(
        fmt::format("The window {} '{}' is not a positive number; using {} instead.", what, text, fallback));
}

} // namespace

ProgramArguments parse_program_arguments(int argc, const char* const* argv) {
    ProgramArguments arguments;
    if (argc > 1) {
        arguments.full_screen = std::atoi(argv[1]) != 0;
    }
    if (argc > 2) {
        read_size(argv[2], "width", ProgramArguments::default_width, arguments.width, arguments.warnings);
    }
    if (argc > 3) {
        read_size(argv[3], "height", ProgramArguments::default_height, arguments.height, arguments.warnings);
    }
    return arguments;
}

} // namespace kav
