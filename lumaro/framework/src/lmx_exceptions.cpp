/*
 * Exception types that log their message while being constructed, so the log has an entry even if
 * a handler later swallows the exception.
 */
#include "lmr/lmx_exceptions.hpp"

#include <fmt/format.h>

#include "tsk/log.hpp"

namespace lmr {

namespace {
constexpr std::int32_t inverted_style = 1;
}

// The message is an argument, never a format string.
runtime_error::runtime_error(const std::string& message) : std::runtime_error(message) {
    tsk::log_error(fmt::format("!RUNTIME ERROR! {}", message), inverted_style);
}

// The pointer must not be null: the standard base class builds its string from it before the log
// line is written.
runtime_error::runtime_error(const char* message) : std::runtime_error(message) {
    tsk::log_error(fmt::format("!RUNTIME ERROR! {}", message), inverted_style);
}

logic_error::logic_error(const std::string& message) : std::logic_error(message) {
    tsk::log_error(fmt::format("!LOGIC ERROR! {}", message), inverted_style);
}

logic_error::logic_error(const char* message) : std::logic_error(message) {
    tsk::log_error(fmt::format("!LOGIC ERROR! {}", message), inverted_style);
}

} // namespace lmr
