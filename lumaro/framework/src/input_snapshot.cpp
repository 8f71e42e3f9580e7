/*
 * Gathers GLFW mouse, key, scroll and character events into the current composition's gathering
 * snapshot and turns them into per-frame input. The GLFW callbacks go through one helper that
 * holds the input mutex while a record function changes the snapshot. At the frame change,
 * begin_input_frame completes the gathered snapshot with cursor data, carries out the cursor
 * requests left in the consumer's snapshot and empties that one for the next events. Pressed and
 * released bits are not carried over; held bits are.
 */
#include "lmr/input_snapshot.hpp"

#include <algorithm>
#include <mutex>

#include <GLFW/glfw3.h>

#include "lmr/composition_interface.hpp"
#include "lmr/context_vulkan.hpp"
#include "lmr/window.hpp"

namespace lmr {

namespace {

// GLFW numbers mouse buttons 0 to 7; clamping keeps the index in that range, so a 9 would land in
// slot 7.
std::size_t button_index(int button) {
    return static_cast<std::size_t>(std::clamp(button, 0, 7));
}

// The composition is looked up and its snapshot changed under one lock. With no current
// composition the event is dropped.
template <typename F> void with_gathering_input(F&& f) {
    std::lock_guard lock(input_mutex());
    if (auto* composition = current_composition()) {
        f(composition->gathering_input());
    }
}

void on_mouse_button(GLFWwindow*, int button, int action, int) {
    with_gathering_input([&](input_snapshot& s) { record_mouse_button(s, button, action); });
}

void on_scroll(GLFWwindow*, double x, double y) {
    with_gathering_input([&](input_snapshot& s) { record_scroll(s, x, y); });
}

void on_key(GLFWwindow*, int key, int, int action, int) {
    with_gathering_input([&](input_snapshot& s) { record_key(s, key, action); });
}

void on_character(GLFWwindow*, unsigned int code_point) {
    with_gathering_input([&](input_snapshot& s) { record_character(s, code_point); });
}

} // namespace

// A click that starts and ends between two frame changes leaves pressed and released set and held
// clear, so it is not lost.
void record_mouse_button(input_snapshot& snapshot, int button, int action) {
    auto& state = snapshot.mouse_button_states[button_index(button)];
    if (action == GLFW_PRESS) {
        state |= input_pressed | input_held;
    } else if (action == GLFW_RELEASE) {
        state &= ~input_held;
        state |= input_released;
    }
}

// Offsets add up over the frame: events of 1.0 and 0.5 give 1.5.
void record_scroll(input_snapshot& snapshot, double x_offset, double y_offset) {
    snapshot.scroll_delta.first += x_offset;
    snapshot.scroll_delta.second += y_offset;
}

// GLFW_REPEAT matches neither branch, so a key kept down sets pressed only once. A key GLFW cannot
// name (-1) is recorded under key_unknown.
void record_key(input_snapshot& snapshot, int glfw_key, int action) {
    auto& state = snapshot.key_states[static_cast<std::size_t>(translate_glfw_key(context().keys(), glfw_key))];
    if (action == GLFW_PRESS) {
        state |= input_pressed;
        state |= input_held;
    } else if (action == GLFW_RELEASE) {
        state |= input_released;
        state &= ~input_held;
    }
}

void record_character(input_snapshot& snapshot, std::uint32_t code_point) {
    snapshot.typed_characters.push_back(code_point);
}

// GLFW keeps one callback per event type and window, so these replace earlier ones without calling
// them in turn.
void install_input_callbacks(GLFWwindow* handle) {
    if (handle == nullptr) {
        return;
    }
    glfwSetMouseButtonCallback(handle, &on_mouse_button);
    glfwSetScrollCallback(handle, &on_scroll);
    glfwSetKeyCallback(handle, &on_key);
    glfwSetCharCallback(handle, &on_character);
}

void remove_input_callbacks(GLFWwindow* handle) {
    if (handle == nullptr) {
        return;
    }
    glfwSetMouseButtonCallback(handle, nullptr);
    glfwSetScrollCallback(handle, nullptr);
    glfwSetKeyCallback(handle, nullptr);
    glfwSetCharCallback(handle, nullptr);
}

void begin_input_frame(input_snapshot& gathered, input_snapshot& consumer, window* focused) {
    auto& ctx = context();
    // The focused window's cursor position is the one its cursor events last reported
    // (GLFW's, in screen coordinates; the virtual position while the cursor is disabled).
    // Querying it here would wait, every frame, for a reply from the X server, which
    // answers only after it has taken in the image presented before.

    // The consumer snapshot is filled next and starts with the keys still held.
    for (std::size_t i = 0; i < gathered.key_states.size(); ++i) {
        consumer.key_states[i] = gathered.key_states[i] & input_held;
    }
    for (std::size_t i = 0; i < gathered.mouse_button_states.size(); ++i) {
        consumer.mouse_button_states[i] = gathered.mouse_button_states[i] & input_held;
    }

    if (focused != nullptr) {
        gathered.window = focused;
        gathered.cursor_disabled = focused->cursor_mode() == cursor::disabled;
        gathered.cursor_position = focused->cursor_position();
        // A delta needs two positions from the same window and cursor mode, as virtual and screen
        // positions do not compare. It is previous minus current: moving from x 100 to 110 gives
        // -10.
        if (consumer.window == focused && consumer.cursor_disabled == gathered.cursor_disabled) {
            gathered.cursor_delta = {consumer.cursor_position.first - gathered.cursor_position.first,
                                     consumer.cursor_position.second - gathered.cursor_position.second};
        } else {
            gathered.cursor_delta = {0.0, 0.0};
        }

        std::optional<std::pair<double, double>> target;
        // Centring wins if both requests are set; a resolution of 1920 by 1080 gives the target
        // 960, 540.
        if (consumer.center_cursor_requested) {
            const auto size = focused->resolution();
            target = std::pair{size.mWidth / 2.0, size.mHeight / 2.0};
        } else if (consumer.requested_cursor_position) {
            target = consumer.requested_cursor_position;
        }
        if (target) {
            ctx.dispatch_to_main_thread([focused, position = *target] { focused->set_cursor_pos(position); });
            consumer.cursor_position = focused->cursor_position();
            gathered.cursor_position = focused->cursor_position();
        }
        // The mode was read into cursor_disabled above, so a change made here shows in a later
        // snapshot.
        if (consumer.requested_cursor_mode) {
            ctx.dispatch_to_main_thread(
                [focused, mode = *consumer.requested_cursor_mode] { focused->set_cursor_mode(mode); });
        }
    } else {
        // The null window makes the comparison above fail once focus returns, so the first delta
        // is zero instead of a jump.
        gathered.window = nullptr;
        gathered.cursor_delta = {0.0, 0.0};
    }
    // Requests are cleared without a focused window too, so they do not wait for focus to return.
    consumer.center_cursor_requested = false;
    consumer.requested_cursor_position.reset();
    consumer.requested_cursor_mode.reset();
    consumer.scroll_delta = {0.0, 0.0};
    consumer.typed_characters.clear();
}

} // namespace lmr
