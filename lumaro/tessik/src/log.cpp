#include "tsk/log.hpp"

#include <cstdio>
#include <unistd.h>

#include <fmt/format.h>

namespace tsk {

std::uint16_t console_attribute(std::int32_t colour, std::int32_t style) {
    // Columns: inverted (style 1) and plain text on black (any other style).
    static constexpr std::uint16_t inverted[] = {0xCF, 0xE0, 0xF0, 0x80, 0xA0, 0x20, 0xDF};
    static constexpr std::uint16_t plain[] = {0x0C, 0x0E, 0x0F, 0x08, 0x0A, 0x02, 0x0D};
    const auto index = (colour >= 0 && colour <= 6) ? colour : log_colour_white;
    return style == 1 ? inverted[index] : plain[index];
}

std::string ansi_sequence(std::uint16_t attribute) {
    // Console bits are blue 1, green 2, red 4; ANSI colour numbers are red 1, green 2, blue 4.
    const auto ansi_index = [](unsigned bits) { return ((bits & 4u) >> 2) | (bits & 2u) | ((bits & 1u) << 2); };
    const unsigned fg = attribute & 0x0Fu;
    const unsigned bg = (attribute >> 4) & 0x0Fu;
    const unsigned fg_code = ((fg & 8u) ? 90u : 30u) + ansi_index(fg);
    const unsigned bg_code = ((bg & 8u) ? 100u : 40u) + ansi_index(bg);
    return fmt::format("\x1b[{};{}m", fg_code, bg_code);
}

namespace {
bool stdout_is_terminal() {
    // Asked for every line, not once: standard output may be redirected while
    // the process runs (a test capturing it, a child given a terminal), and the
    // check is cheaper than the write it guards.
    return ::isatty(STDOUT_FILENO) == 1;
}
} // namespace

std::string render_log_line(const log_record& record, bool to_terminal) {
    if (!to_terminal) {
        return record.mText;
    }
    // Colour first, then the text, then back to the terminal's default (the
    // counterpart of bright white on black). The reset goes before the line's
    // own break: a terminal that scrolls on that break fills the new line with
    // the background in force, which would paint the next line.
    std::string text = record.mText;
    const bool ends_line = !text.empty() && text.back() == '\n';
    if (ends_line) {
        text.pop_back();
    }
    return ansi_sequence(console_attribute(record.mColour, record.mStyle)) + text + "\x1b[0m" + (ends_line ? "\n" : "");
}

void log_line(log_record record) {
    const auto out = render_log_line(record, stdout_is_terminal());
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

std::string format_log_line(const char* prefix, const std::string& message, const std::string& location) {
    return fmt::format("{}{}{}\n", prefix, message, location);
}

std::string clean_up_path(std::string_view path) {
    const auto first = path.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {}; // empty, or nothing but blanks
    }
    const auto last = path.find_last_not_of(' ');
    std::string result(path.substr(first, last - first + 1));

    std::size_t separators = 0;
    std::size_t i = 0;
    while (i < result.size()) {
        if (result[i] == '\\') {
            result[i] = '/';
        }
        if (result[i] == '/') {
            ++separators;
        } else {
            separators = 0;
        }
        if (separators > 1) {
            result.erase(i, 1);
            --separators;
            continue;
        }
        ++i;
    }
    return result;
}

std::string extract_file_name(std::string_view path) {
    auto cleaned = clean_up_path(path);
    const auto slash = cleaned.rfind('/');
    if (slash == std::string::npos) {
        return cleaned;
    }
    return cleaned.substr(slash + 1);
}

std::string location_suffix(std::string_view file, std::uint32_t line) {
    return fmt::format(" | file[{}] line[{}]", extract_file_name(file), line);
}

std::string location_suffix(const std::source_location& where) {
    return location_suffix(where.file_name(), where.line());
}

void log_error(const std::string& message, std::int32_t style, std::source_location where) {
    log_line({format_log_line(error_prefix, message, location_suffix(where)), log_colour_red, style, {}});
}

void log_warning(const std::string& message, std::int32_t style, std::source_location where) {
    log_line({format_log_line(warning_prefix, message, location_suffix(where)), log_colour_yellow, style, {}});
}

void log_info(const std::string& message, std::source_location where) {
    log_line({format_log_line(info_prefix, message, location_suffix(where)), log_colour_white, 0, {}});
}

} // namespace tsk
