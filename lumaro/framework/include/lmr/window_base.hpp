// The GLFW side of a window: handle, title, sizes, cursor and full-screen state.
// Operations that touch GLFW run on the main thread (through the context's
// dispatch); on a window that is not open they only change stored values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "lmr/window_types.hpp"

namespace lmr {

class window_base {
public:
    window_base();
    window_base(window_base&& other) noexcept;
    window_base& operator=(window_base&& other) noexcept;
    window_base(const window_base&) = delete;
    window_base& operator=(const window_base&) = delete;
    // Closes the GLFW window when it is still open; never throws.
    ~window_base();

    bool is_open() const noexcept { return mHandle.has_value(); }
    bool is_in_use() const noexcept { return mInUse; }
    void set_is_in_use(bool in_use) noexcept { mInUse = in_use; }
    std::uint32_t id() const noexcept { return mId; }
    GLFWwindow* handle() const noexcept { return mHandle.value_or(nullptr); }
    const std::string& title() const noexcept { return mTitle; }
    const std::optional<monitor_handle>& monitor() const noexcept { return mMonitor; }
    bool is_input_enabled() const noexcept { return mInputEnabled; }
    void set_is_input_enabled(bool enabled) noexcept { mInputEnabled = enabled; }
    window_size requested_size() const noexcept { return mRequestedSize; }
    std::pair<double, double> cursor_position() const noexcept { return mCursorPosition; }
    window_size resolution() const noexcept { return mResolution; }
    cursor cursor_mode() const noexcept { return mCursorMode; }
    bool is_resizable() const noexcept { return mResizable; }
    void set_resizable(bool resizable) noexcept { mResizable = resizable; }

    void set_title(std::string title);
    // Open: resizes the GLFW window (requested_size is kept). Not open: the size used at opening.
    void set_resolution(window_size size);
    // Open: switches to full screen on the monitor at requested_size. Not open: the
    // window opens full screen on that monitor.
    void switch_to_fullscreen_mode(monitor_handle monitor);
    // Back to a window of requested_size at (0, 0).
    void switch_to_windowed_mode();
    void update_resolution();
    void update_cursor_position();
    void set_cursor_pos(std::pair<double, double> position);
    void set_cursor_mode(cursor mode);

    // --- for the context and the frame loop ---
    void set_handle(GLFWwindow* handle) noexcept;
    void clear_handle() noexcept { mHandle.reset(); }
    void set_stored_resolution(window_size size) noexcept { mResolution = size; }
    void set_stored_cursor_position(std::pair<double, double> position) noexcept { mCursorPosition = position; }
    void set_stored_cursor_mode(cursor mode) noexcept { mCursorMode = mode; }

protected:
    bool mInUse = false;
    std::uint32_t mId = 0;
    std::optional<GLFWwindow*> mHandle;
    std::string mTitle;
    std::optional<monitor_handle> mMonitor;
    bool mInputEnabled = true;
    window_size mRequestedSize{512, 512};
    std::pair<double, double> mCursorPosition{0.0, 0.0};
    window_size mResolution{0, 0};
    cursor mCursorMode = cursor::arrow_cursor;
    bool mResizable = false;
};

} // namespace lmr
