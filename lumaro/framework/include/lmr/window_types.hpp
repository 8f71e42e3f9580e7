// Small value types of windows: sizes, monitors, cursor modes and presentation modes.
#pragma once

#include <cstdint>

struct GLFWmonitor;
struct GLFWwindow;

namespace lmr {

struct window_size {
    std::uint32_t mWidth = 0;
    std::uint32_t mHeight = 0;
    bool operator==(const window_size&) const = default;
};

struct monitor_handle {
    GLFWmonitor* mHandle = nullptr;
};

// 0 disabled (captured, raw motion when available), 1 hidden, 2 normal arrow,
// further values pick a standard cursor shape with the normal mode.
enum class cursor : std::int32_t {
    disabled = 0,
    hidden = 1,
    arrow_cursor = 2,
    ibeam_cursor = 3,
    crosshair_cursor = 4,
    hand_cursor = 5,
    horizontal_resize_cursor = 6,
    vertical_resize_cursor = 7,
    arrow_cursor_8 = 8,
    arrow_cursor_9 = 9,
};

enum class presentation_mode : std::int32_t {
    immediate = 0,
    relaxed_fifo = 1,
    fifo = 2,
    mailbox = 3,
};

} // namespace lmr
