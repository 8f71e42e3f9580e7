/*
 * Connects GLFW to the framework: it owns the windows and cursors, passes work to the main thread,
 * and runs handlers that wait for a context state. Other threads queue actions under the dispatch
 * mutex, and the main thread works them off between frames. A window starts as an object without a
 * native handle, and handlers registered in prepare_window() connect its callbacks once it is open
 * and close it when destruction is pending. The GLFW callbacks find their window by its handle and
 * store the reported values in it.
 */
#include "lmr/context_generic_glfw.hpp"

#include <algorithm>
#include <exception>

#include <GLFW/glfw3.h>
#include <fmt/format.h>

#include "lmr/context_vulkan.hpp"
#include "lmr/input_snapshot.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "lmr/window.hpp"
#include "tsk/log.hpp"

namespace lmr {

namespace {
// Static initialisation runs on the main thread, before the program entry.
const std::thread::id the_main_thread_id = std::this_thread::get_id();
std::mutex the_dispatch_mutex;
std::mutex the_input_mutex;
std::mutex the_element_list_mutex;
std::mutex the_window_mutex;
std::mutex the_command_pool_mutex;
std::atomic<window*> the_focused_window{nullptr};

void on_glfw_error(int code, const char* description) {
    tsk::log_error(
        fmt::format("GLFW-Error: hex[0x{0:x}] int[{0}] description[{1}]", code, description ? description : ""));
}

void on_focus(GLFWwindow* handle, int focused) {
    // Loss of focus is ignored, so the window focused last stays the focused one until another
    // gains focus or it is destroyed.
    if (focused == GLFW_TRUE) {
        set_focused_window(context().find_window(handle));
    }
}

void on_framebuffer_size(GLFWwindow* handle, int width, int height) {
    if (window* w = context().find_window(handle)) {
        // Negative sizes are clamped to 0 because the conversion to unsigned would turn them into
        // huge values.
        w->set_stored_resolution(
            {static_cast<std::uint32_t>(std::max(width, 0)), static_cast<std::uint32_t>(std::max(height, 0))});
    }
}

void on_cursor_position(GLFWwindow* handle, double x, double y) {
    if (window* w = context().find_window(handle)) {
        w->set_stored_cursor_position({x, y});
    }
}
} // namespace

std::thread::id main_thread_id() {
    return the_main_thread_id;
}
bool is_main_thread() {
    return std::this_thread::get_id() == the_main_thread_id;
}
std::mutex& dispatch_mutex() {
    return the_dispatch_mutex;
}
std::mutex& input_mutex() {
    return the_input_mutex;
}
std::mutex& element_list_mutex() {
    return the_element_list_mutex;
}
std::mutex& window_mutex() {
    return the_window_mutex;
}
std::mutex& command_pool_mutex() {
    return the_command_pool_mutex;
}
window* focused_window() {
    return the_focused_window.load();
}
void set_focused_window(window* w) {
    the_focused_window.store(w);
}

context_generic_glfw::context_generic_glfw() {
    // Set before glfwInit(), which GLFW allows, so that errors during initialisation are logged as
    // well.
    glfwSetErrorCallback(&on_glfw_error);
    if (glfwInit() == GLFW_TRUE) {
        mGlfwInitialized = true;
    } else {
        tsk::log_error("glfwInit failed");
    }
    mKeyTable = make_key_table();
    if (mGlfwInitialized) {
        // The order matters: apply_cursor_mode() picks cursors by their position in this array,
        // with the arrow at 0.
        const int shapes[] = {GLFW_ARROW_CURSOR, GLFW_IBEAM_CURSOR,   GLFW_CROSSHAIR_CURSOR,
                              GLFW_HAND_CURSOR,  GLFW_HRESIZE_CURSOR, GLFW_VRESIZE_CURSOR};
        for (std::size_t i = 0; i < mCursors.size(); ++i) {
            mCursors[i] = glfwCreateStandardCursor(shapes[i]);
        }
    }
}

context_generic_glfw::~context_generic_glfw() {
    if (mGlfwInitialized) {
        // Cursors and windows must be gone before glfwTerminate(), after which no other GLFW call
        // that needs the library may be made. Creating a cursor can fail and leave a null entry,
        // which is skipped.
        for (auto it = mCursors.rbegin(); it != mCursors.rend(); ++it) {
            if (*it != nullptr) {
                glfwDestroyCursor(*it);
            }
        }
        set_focused_window(nullptr);
        close_all_windows();
        glfwTerminate();
        mGlfwInitialized = false;
    }
    mHandlers.clear();
    mAddedHandlers.clear();
    mDispatchQueue.clear();
    mWindows.clear();
}

void context_generic_glfw::dispatch_to_main_thread(main_thread_action action) {
    // On the main thread the action runs at once, before this call returns. From any other thread
    // it is only queued and the caller doesn't wait, so whatever the action captures by reference
    // must still exist when it runs.
    if (is_main_thread()) {
        action();
        return;
    }
    {
        std::lock_guard lock(dispatch_mutex());
        mDispatchQueue.push_back(std::move(action));
    }
    // Wakes a main thread that is blocked in wait_events().
    post_empty_event();
}

void context_generic_glfw::work_off_dispatched_actions() {
    std::vector<main_thread_action> actions;
    {
        std::lock_guard lock(dispatch_mutex());
        // Swapping the queue out lets the actions run without the lock, so other threads can go on
        // queueing meanwhile. Those later actions wait for the next call.
        actions.swap(mDispatchQueue);
    }
    for (auto& action : actions) {
        action();
    }
}

std::size_t context_generic_glfw::number_of_dispatched_actions() const {
    std::lock_guard lock(dispatch_mutex());
    return mDispatchQueue.size();
}

void context_generic_glfw::add_event_handler(std::int32_t state_mask, event_handler handler) {
    dispatch_to_main_thread([this, state_mask, h = std::move(handler)]() mutable {
        // Runs on the main thread, as the handler lists have no lock of their own. During a pass
        // the new handler goes to a side list, because the pass is walking the main one.
        if (mInHandlerPass) {
            mAddedHandlers.push_back({state_mask, std::move(h)});
        } else {
            mHandlers.push_back({state_mask, std::move(h)});
        }
        // Gives the new handler its first chance right away if the state already fits. Within a
        // pass this only requests another round.
        run_state_handlers();
    });
}

void context_generic_glfw::set_state_and_run_handlers(std::int32_t state) {
    mState = state;
    run_state_handlers();
}

// Calls the handlers that match the current state, and repeats until a round changes nothing. A
// handler returning true is finished and leaves the list, while false keeps it for later runs.
// Below state 1 nothing is called.
void context_generic_glfw::run_state_handlers() {
    if (mState < 1) {
        return;
    }
    if (mInHandlerPass) {
        // Deferred: a nested run would walk (and change) the list the pass is walking.
        mHandlerRunRequested = true;
        return;
    }
    mInHandlerPass = true;
    std::list<handler_entry> removed;
    struct end_pass {
        context_generic_glfw& c;
        std::list<handler_entry>& removed;
        ~end_pass() {
            // Also reached when a handler throws, so handlers added during the pass are not lost
            // and later passes are not blocked by the flag.
            for (auto& added : c.mAddedHandlers) {
                c.mHandlers.push_back(std::move(added));
            }
            c.mAddedHandlers.clear();
            c.mInHandlerPass = false;
            // Handlers that finished are destroyed only once no handler runs.
            removed.clear();
        }
    } guard{*this, removed};

    bool again = true;
    while (again) {
        mHandlerRunRequested = false;
        bool changed = false;
        for (auto it = mHandlers.begin(); it != mHandlers.end();) {
            // Advanced before the call, since splicing moves the current node into another list
            // and the iterator would then continue there.
            auto current = it++;
            // The mask must contain every bit of the state. With state 4, a mask of 6 matches (6 &
            // 4 = 4) while a mask of 3 does not (3 & 4 = 0).
            if ((current->mMask & mState) != mState) {
                continue;
            }
            if (current->mHandler()) {
                // Moves the node without copying or destroying the handler, so its captured data
                // outlives the pass.
                removed.splice(removed.end(), mHandlers, current);
                changed = true;
            }
        }
        if (!mAddedHandlers.empty()) {
            for (auto& added : mAddedHandlers) {
                mHandlers.push_back(std::move(added));
            }
            mAddedHandlers.clear();
            changed = true;
        }
        // A finished or added handler, or a nested request such as a state change, may let others
        // proceed, so the list is walked again.
        again = changed || mHandlerRunRequested;
    }
}

window* context_generic_glfw::main_window() const {
    return mMainWindowIndex < mWindows.size() ? mWindows[mMainWindowIndex].get() : nullptr;
}

window* context_generic_glfw::find_window(GLFWwindow* handle) const {
    for (const auto& w : mWindows) {
        // Closed windows are passed over, so a null handle can't match one that has no native
        // window.
        if (w->is_open() && w->handle() == handle) {
            return w.get();
        }
    }
    return nullptr;
}

window* context_generic_glfw::window_by_id(std::uint32_t id) const {
    for (const auto& w : mWindows) {
        if (w->id() == id) {
            return w.get();
        }
    }
    return nullptr;
}

std::vector<window*> context_generic_glfw::windows() const {
    std::vector<window*> result;
    result.reserve(mWindows.size());
    for (const auto& w : mWindows) {
        result.push_back(w.get());
    }
    return result;
}

window* context_generic_glfw::prepare_window() {
    mWindows.push_back(std::make_unique<window>());
    window* w = mWindows.back().get();
    const auto id = w->id();
    // Looked up by id: the window may be closed (and gone) before a handler runs.
    auto find_by_id = [this, id]() { return window_by_id(id); };
    add_event_handler(all_context_states, [find_by_id]() {
        window* prepared = find_by_id();
        if (prepared == nullptr) {
            return true;
        }
        if (!prepared->is_open()) {
            // Not open yet: the handler stays registered and is tried again on later runs.
            return false;
        }
        glfwSetWindowFocusCallback(prepared->handle(), &on_focus);
        // The framebuffer size, in pixels, is what the swap chain is sized after.
        glfwSetFramebufferSizeCallback(prepared->handle(), &on_framebuffer_size);
        // The cursor position follows the cursor events, so nothing has to ask for it each frame.
        glfwSetCursorPosCallback(prepared->handle(), &on_cursor_position);
        // The callbacks report only changes, so cursor position and framebuffer size are read once
        // here as starting values.
        prepared->update_cursor_position();
        if (focused_window() == nullptr) {
            set_focused_window(prepared);
        }
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(prepared->handle(), &width, &height);
        prepared->set_stored_resolution(
            {static_cast<std::uint32_t>(std::max(width, 0)), static_cast<std::uint32_t>(std::max(height, 0))});
        return true;
    });
    add_event_handler(destruction_pending, [this, find_by_id]() {
        if (window* prepared = find_by_id(); prepared != nullptr && prepared->is_open()) {
            // Cleared first, because close_window() throws for a window in use.
            prepared->set_is_in_use(false);
            close_window(*prepared);
        }
        return true;
    });
    return w;
}

// Refuses a window in use, and only logs a warning if it is already closed. On the main thread the
// window object is destroyed before this returns, so the reference passed in must not be used
// afterwards.
void context_generic_glfw::close_window(window& w) {
    if (!w.is_open()) {
        tsk::log_warning("The passed window has no valid handle. Has it already been destroyed?");
        return;
    }
    if (w.is_in_use()) {
        throw logic_error("This window is in use and can not be closed at the moment.");
    }
    if (is_main_thread()) {
        destroy_window_now(w);
        return;
    }
    // Later, on the main thread: by then the window may be gone already.
    dispatch_to_main_thread([this, id = w.id()] {
        if (window* target = window_by_id(id); target != nullptr && target->is_open()) {
            destroy_window_now(*target);
        }
    });
}

void context_generic_glfw::destroy_window_now(window& w) noexcept {
    // Read before clear_handle(), as the native window is still needed for the steps below.
    GLFWwindow* handle = w.handle();
    if (focused_window() == &w) {
        set_focused_window(nullptr);
    }
    // Takes ownership out of the list, so lookups no longer find the window while it is being
    // dismantled. The object itself lives until the reset at the end, which keeps w valid for the
    // steps between.
    std::unique_ptr<window> owned;
    const auto it = std::find_if(mWindows.begin(), mWindows.end(), [&](const auto& p) { return p.get() == &w; });
    if (it != mWindows.end()) {
        owned = std::move(*it);
        mWindows.erase(it);
    }
    w.clear_handle();
    if (handle != nullptr) {
        glfwSetWindowFocusCallback(handle, nullptr);
        glfwSetFramebufferSizeCallback(handle, nullptr);
        glfwSetCursorPosCallback(handle, nullptr);
        remove_input_callbacks(handle);
    }
    // Swap chain and surface go before the native window they were made for.
    before_window_destroyed(w);
    if (handle != nullptr) {
        glfwDestroyWindow(handle);
    }
    owned.reset();
}

void context_generic_glfw::before_window_destroyed(window& w) noexcept {
    w.release_vulkan_resources();
}

void context_generic_glfw::close_all_windows() noexcept {
    // Each round removes the last window, so the loop ends with an empty list. Windows without a
    // native handle still release their Vulkan resources.
    while (!mWindows.empty()) {
        window& w = *mWindows.back();
        if (w.is_open()) {
            destroy_window_now(w);
        } else {
            before_window_destroyed(w);
            mWindows.pop_back();
        }
    }
}

void context_generic_glfw::apply_cursor_mode(window_base& w, cursor mode) {
    if (!w.is_open()) {
        return;
    }
    GLFWwindow* handle = w.handle();
    const auto value = static_cast<std::int32_t>(mode);
    auto normal_with = [&](std::size_t shape) {
        glfwSetCursor(handle, mCursors[shape]);
        glfwSetInputMode(handle, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    };
    switch (value) {
    case 0:
        // Raw motion is optional in GLFW and takes effect only while the cursor is disabled, so
        // the other modes needn't switch it off.
        if (glfwRawMouseMotionSupported() == GLFW_TRUE) {
            glfwSetInputMode(handle, GLFW_RAW_MOUSE_MOTION, GLFW_TRUE);
        }
        glfwSetInputMode(handle, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
        break;
    case 1:
        glfwSetInputMode(handle, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
        break;
    case 2:
    case 8:
    case 9:
        normal_with(0);
        break;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        // Values 3 to 7 map to cursors 1 to 5: value 5 gives index 3, the hand. The values 2, 8
        // and 9 share the arrow, and unknown values change nothing.
        normal_with(static_cast<std::size_t>(value - 2));
        break;
    default:
        break;
    }
}

void context_generic_glfw::poll_events() {
    if (mGlfwInitialized) {
        glfwPollEvents();
    }
}

// Blocks until an event arrives, and returns at once if GLFW was not initialised.
void context_generic_glfw::wait_events() {
    if (mGlfwInitialized) {
        glfwWaitEvents();
    }
}

// GLFW allows this call from any thread, which dispatch_to_main_thread() relies on.
void context_generic_glfw::post_empty_event() {
    if (mGlfwInitialized) {
        glfwPostEmptyEvent();
    }
}

} // namespace lmr
