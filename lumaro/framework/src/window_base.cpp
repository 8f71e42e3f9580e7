/*
 * Holds a window's GLFW handle with its title, size, monitor and cursor state, and passes changes
 * on to GLFW. The GLFW calls of the setters and updates run as tasks dispatched to the main
 * thread, and these check again that the window is open, since it may have closed in between. They
 * use this, so the object must stay alive and in place until they have run. While the window is
 * closed, title, size and monitor are just remembered for opening.
 */
#include "lmr/window_base.hpp"

#include <algorithm>
#include <atomic>

#include <GLFW/glfw3.h>
#include <fmt/format.h>

#include "lmr/context_vulkan.hpp"
#include "tsk/log.hpp"

namespace lmr {

namespace {
// Atomic, so windows constructed on different threads get different ids.
std::atomic<std::uint32_t> window_id_counter{0};
}

window_base::window_base() : mId(window_id_counter.fetch_add(1)) {}

// Goes through the assignment, so it takes over the source's id and does not draw a new one from
// the counter.
window_base::window_base(window_base&& other) noexcept {
    *this = std::move(other);
}

window_base& window_base::operator=(window_base&& other) noexcept {
    if (this == &other) {
        return *this;
    }
    mInUse = other.mInUse;
    mId = other.mId;
    mHandle = other.mHandle;
    mTitle = std::move(other.mTitle);
    mMonitor = other.mMonitor;
    mInputEnabled = other.mInputEnabled;
    mRequestedSize = other.mRequestedSize;
    mCursorPosition = other.mCursorPosition;
    mResolution = other.mResolution;
    mCursorMode = other.mCursorMode;
    mResizable = other.mResizable;

    // The source releases nothing when destroyed.
    other.mInUse = false;
    // The first window constructed has id 0 as well, so a zero id does not identify a moved-from
    // window.
    other.mId = 0;
    // Without this both objects would hold the same GLFW window and both would destroy it.
    other.mHandle.reset();
    other.mTitle = "moved from";
    other.mMonitor.reset();
    other.mInputEnabled = false;
    other.mCursorPosition = {0.0, 0.0};
    other.mResolution = {0, 0};
    return *this;
}

// lmr::window closes itself through the context before this runs; what is left
// is a base that was never part of one, and a destructor never throws.
window_base::~window_base() {
    if (is_open()) {
        glfwDestroyWindow(handle());
        mHandle.reset();
    }
}

void window_base::set_handle(GLFWwindow* handle) noexcept {
    mHandle = handle;
}

void window_base::set_title(std::string title) {
    mTitle = std::move(title);
    if (is_open()) {
        // The task carries its own copy of the title, so a later set_title cannot change the text
        // while it is being used.
        context().dispatch_to_main_thread([this, copy = mTitle] {
            if (is_open()) {
                glfwSetWindowTitle(handle(), copy.c_str());
            }
        });
    }
}

void window_base::set_resolution(window_size size) {
    if (!is_open()) {
        mRequestedSize = size;
        return;
    }
    context().dispatch_to_main_thread([this, size] {
        if (is_open()) {
            glfwSetWindowSize(handle(), static_cast<int>(size.mWidth), static_cast<int>(size.mHeight));
        }
    });
}

void window_base::switch_to_fullscreen_mode(monitor_handle monitor) {
    mMonitor = monitor;
    if (!is_open()) {
        // Kept: the window opens full screen on this monitor.
        return;
    }
    context().dispatch_to_main_thread([this, monitor] {
        if (is_open()) {
            // With a monitor given, GLFW ignores the position and takes the size as the wanted
            // video mode.
            glfwSetWindowMonitor(handle(), monitor.mHandle, 0, 0, static_cast<int>(mRequestedSize.mWidth),
                                 static_cast<int>(mRequestedSize.mHeight), GLFW_DONT_CARE);
        }
    });
}

void window_base::switch_to_windowed_mode() {
    // Cleared even while closed, so that the window later opens windowed.
    mMonitor.reset();
    if (!is_open()) {
        return;
    }
    context().dispatch_to_main_thread([this] {
        if (is_open()) {
            glfwSetWindowMonitor(handle(), nullptr, 0, 0, static_cast<int>(mRequestedSize.mWidth),
                                 static_cast<int>(mRequestedSize.mHeight), GLFW_DONT_CARE);
        }
    });
}

void window_base::update_resolution() {
    context().dispatch_to_main_thread([this] {
        if (is_open()) {
            int width = 0;
            int height = 0;
            glfwGetFramebufferSize(handle(), &width, &height);
            // The framebuffer size is in pixels and can differ from the window size: 800 units at
            // a content scale of 2 may be 1600 pixels. Clamping comes before the cast, as -1 would
            // turn into 4294967295.
            mResolution = {static_cast<std::uint32_t>(std::max(width, 0)),
                           static_cast<std::uint32_t>(std::max(height, 0))};
        }
    });
}

void window_base::update_cursor_position() {
    context().dispatch_to_main_thread([this] {
        if (is_open()) {
            glfwGetCursorPos(handle(), &mCursorPosition.first, &mCursorPosition.second);
        }
    });
}

void window_base::set_cursor_pos(std::pair<double, double> position) {
    context().dispatch_to_main_thread([this, position] {
        if (is_open()) {
            glfwSetCursorPos(handle(), position.first, position.second);
        }
        // Recorded even when the window is closed.
        mCursorPosition = position;
    });
}

void window_base::set_cursor_mode(cursor mode) {
    context().dispatch_to_main_thread([this, mode] {
        context().apply_cursor_mode(*this, mode);
        mCursorMode = mode;
        if (is_open()) {
            // Entering or leaving the disabled mode can change the position GLFW reports, so it is
            // read again.
            glfwGetCursorPos(handle(), &mCursorPosition.first, &mCursorPosition.second);
        }
    });
}

} // namespace lmr
