// The windowing half of the process-wide context: owns GLFW, the windows, the
// standard cursors and the key table, and the two mechanisms that tie the
// framework together: actions dispatched to the main thread, and handlers that
// run when the context reaches a state of their mask.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lmr/context_state.hpp"
#include "lmr/key_code.hpp"
#include "lmr/window_types.hpp"
#include "tsk/unique_function.hpp"

struct GLFWcursor;

namespace lmr {

class window;
class window_base;

using main_thread_action = tsk::unique_function<void()>;
using event_handler = tsk::unique_function<bool()>;

// --- process-wide values, created before the program entry runs ---
std::thread::id main_thread_id();
bool is_main_thread();
std::mutex& dispatch_mutex();
std::mutex& input_mutex();
std::mutex& element_list_mutex();
std::mutex& window_mutex();
std::mutex& command_pool_mutex();
// The window that last gained the input focus, or none.
window* focused_window();
void set_focused_window(window* w);

class context_generic_glfw {
public:
    context_generic_glfw();
    context_generic_glfw(const context_generic_glfw&) = delete;
    context_generic_glfw& operator=(const context_generic_glfw&) = delete;
    virtual ~context_generic_glfw();

    bool is_glfw_initialized() const noexcept { return mGlfwInitialized; }

    // On the main thread the action runs before this returns; from another thread
    // it is queued and runs at the start of the next loop turn.
    void dispatch_to_main_thread(main_thread_action action);
    // Runs the queued actions in order. The queue is taken out under the dispatch
    // mutex and run without it, so an action may dispatch again.
    void work_off_dispatched_actions();
    std::size_t number_of_dispatched_actions() const;

    // Registers a handler for every state in the mask; it runs whenever the
    // context is in such a state until it returns true.
    void add_event_handler(std::int32_t state_mask, event_handler handler);
    // Calls every handler whose mask holds the current state, pass after pass
    // while a pass removed or added handlers. A run asked for while a pass is in
    // progress happens after that pass.
    void run_state_handlers();
    std::int32_t state() const noexcept { return mState; }
    // Sets the state and runs the handlers.
    void set_state_and_run_handlers(std::int32_t state);
    std::size_t number_of_event_handlers() const noexcept { return mHandlers.size() + mAddedHandlers.size(); }

    // --- windows ---
    window* main_window() const;
    window* find_window(GLFWwindow* handle) const;
    // The window with this id while the context has it, else none.
    window* window_by_id(std::uint32_t id) const;
    std::vector<window*> windows() const;
    std::size_t number_of_windows() const noexcept { return mWindows.size(); }
    // Appends a window with default settings and registers its preparation handlers.
    window* prepare_window();
    // Refused (lmr::logic_error) while a composition uses the window.
    void close_window(window& w);
    void apply_cursor_mode(window_base& w, cursor mode);

    // --- events ---
    void poll_events();
    void wait_events();
    // Wakes a main thread blocked in wait_events; any thread.
    void post_empty_event();

    const key_table& keys() const noexcept { return mKeyTable; }

protected:
    // Closes every window still in the list (used by the destruction), never throwing.
    void close_all_windows() noexcept;
    // Hook for the Vulkan half: drops a window's device objects before its GLFW window goes.
    virtual void before_window_destroyed(window& w) noexcept;

    std::deque<std::unique_ptr<window>> mWindows;
    std::size_t mMainWindowIndex = 0;
    bool mGlfwInitialized = false;
    std::vector<main_thread_action> mDispatchQueue;

private:
    struct handler_entry {
        std::int32_t mMask;
        event_handler mHandler;
    };
    void destroy_window_now(window& w) noexcept;

    std::list<handler_entry> mHandlers;
    // Added while a pass runs; joined to the list when the pass ends.
    std::vector<handler_entry> mAddedHandlers;
    bool mInHandlerPass = false;
    bool mHandlerRunRequested = false;
    std::int32_t mState = context_state_none;
    std::array<GLFWcursor*, 6> mCursors{};
    key_table mKeyTable{};
};

} // namespace lmr
