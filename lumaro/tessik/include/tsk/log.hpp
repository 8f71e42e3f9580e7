// Console log lines shared by every layer: "<level><message> | file[<name>] line[<n>]".
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace tsk {

// Colour codes of the console printer; the three levels use 0 to 2.
enum log_colour : std::int32_t {
    log_colour_red = 0,
    log_colour_yellow = 1,
    log_colour_white = 2,
    log_colour_grey = 3,
    log_colour_bright_green = 4,
    log_colour_green = 5,
    log_colour_magenta = 6,
};

// One line to print. The text already ends with its line break.
struct log_record {
    std::string mText;
    std::int32_t mColour = log_colour_white;
    std::int32_t mStyle = 0; // 1 = inverted (coloured background)
    std::string mSecondText; // never printed
};

inline constexpr const char* error_prefix = "ERR:  ";
inline constexpr const char* warning_prefix = "WARN: ";
inline constexpr const char* info_prefix = "INFO: ";

// The console text attribute (Windows console bits: 1 blue, 2 green, 4 red,
// 8 intensity; the same shifted by four for the background) of a colour and style.
std::uint16_t console_attribute(std::int32_t colour, std::int32_t style);
inline constexpr std::uint16_t console_reset_attribute = 0x0F;

// The ANSI escape sequence that renders a console attribute on a terminal.
std::string ansi_sequence(std::uint16_t attribute);

// The bytes log_line writes for a record: on a terminal, the colour sequence of
// its attribute, the text and the reset (before the text's final line break);
// otherwise the text alone.
std::string render_log_line(const log_record& record, bool to_terminal);

// Prints a record to standard output. Colour sequences are written only when
// standard output is a terminal, so redirected output stays plain text.
void log_line(log_record record);

std::string format_log_line(const char* prefix, const std::string& message, const std::string& location);
std::string clean_up_path(std::string_view path);
std::string extract_file_name(std::string_view path);
std::string location_suffix(std::string_view file, std::uint32_t line);
std::string location_suffix(const std::source_location& where);

// Logging sites: each forms its line from the caller's own source location.
void log_error(const std::string& message, std::int32_t style = 0,
               std::source_location where = std::source_location::current());
void log_warning(const std::string& message, std::int32_t style = 0,
                 std::source_location where = std::source_location::current());
void log_info(const std::string& message, std::source_location where = std::source_location::current());

} // namespace tsk
