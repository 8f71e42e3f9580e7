// One frame's input: key and mouse-button states, cursor, scroll and typed
// characters, plus the cursor requests elements place during the frame. The
// window callbacks fill the gathering snapshot of the current composition; the
// hand-over after each frame carries held keys over and swaps the roles.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "lmr/key_code.hpp"
#include "lmr/window_types.hpp"

struct GLFWwindow;

namespace lmr {

class window;

// Bits of a key or button state.
enum input_state_bits : std::int32_t {
    input_pressed = 1,
    input_held = 2,
    input_released = 4,
};

struct input_snapshot {
    std::array<std::int32_t, key_code_count> key_states{};
    std::array<std::int32_t, 8> mouse_button_states{};
    ::lmr::window* window = nullptr;
    std::pair<double, double> cursor_position{0.0, 0.0};
    // Previous minus current position.
    std::pair<double, double> cursor_delta{0.0, 0.0};
    std::pair<double, double> scroll_delta{0.0, 0.0};
    bool cursor_disabled = false;
    bool center_cursor_requested = false;
    std::optional<std::pair<double, double>> requested_cursor_position;
    std::optional<cursor> requested_cursor_mode;
    std::vector<std::uint32_t> typed_characters;

    bool key_pressed(key_code key) const { return (key_states[key] & input_pressed) != 0; }
    bool key_held(key_code key) const { return (key_states[key] & input_held) != 0; }
    bool key_released(key_code key) const { return (key_states[key] & input_released) != 0; }
    bool mouse_button_pressed(int button) const { return (mouse_button_states[button] & input_pressed) != 0; }
    bool mouse_button_held(int button) const { return (mouse_button_states[button] & input_held) != 0; }
    bool mouse_button_released(int button) const { return (mouse_button_states[button] & input_released) != 0; }
};

// The hand-over after a frame, before the snapshots swap roles: gathered is what
// the callbacks filled (read in the next frame), consumer what the elements read
// in the frame that ended (filled next). Without a window the cursor steps are
// skipped; held keys are carried over either way.
void begin_input_frame(input_snapshot& gathered, input_snapshot& consumer, window* focused);

// --- the four input callbacks, writing into the current composition's gathering snapshot ---
void install_input_callbacks(GLFWwindow* handle);
void remove_input_callbacks(GLFWwindow* handle);

// What the callbacks do, on a given snapshot, under the input mutex.
void record_mouse_button(input_snapshot& snapshot, int button, int action);
void record_scroll(input_snapshot& snapshot, double x_offset, double y_offset);
void record_key(input_snapshot& snapshot, int glfw_key, int action);
void record_character(input_snapshot& snapshot, std::uint32_t code_point);

} // namespace lmr
