// The framework's key codes: the keys GLFW defines, numbered 2 to 121 in the
// order of their GLFW codes; 1 is every other key; 0 is never produced.
#pragma once

#include <array>
#include <cstdint>

namespace lmr {

enum key_code : std::int32_t {
    key_none = 0,
    key_unknown = 1,
    key_space = 2,
    key_apostrophe = 3,
    key_comma = 4,
    key_minus = 5,
    key_period = 6,
    key_slash = 7,
    key_0 = 8,
    key_1, key_2, key_3, key_4, key_5, key_6, key_7, key_8, key_9,
    key_semicolon = 18,
    key_equal = 19,
    key_a = 20,
    key_b, key_c, key_d, key_e, key_f, key_g, key_h, key_i, key_j, key_k, key_l, key_m,
    key_n, key_o, key_p, key_q, key_r, key_s, key_t, key_u, key_v, key_w, key_x, key_y, key_z,
    key_left_bracket = 46,
    key_backslash = 47,
    key_right_bracket = 48,
    key_grave_accent = 49,
    key_world_1 = 50,
    key_world_2 = 51,
    key_escape = 52,
    key_enter, key_tab, key_backspace, key_insert, key_delete, key_right, key_left, key_down, key_up,
    key_page_up, key_page_down, key_home, key_end,
    key_caps_lock = 66,
    key_scroll_lock, key_num_lock, key_print_screen, key_pause,
    key_f1 = 71,
    key_f2, key_f3, key_f4, key_f5, key_f6, key_f7, key_f8, key_f9, key_f10, key_f11, key_f12, key_f13,
    key_f14, key_f15, key_f16, key_f17, key_f18, key_f19, key_f20, key_f21, key_f22, key_f23, key_f24, key_f25,
    key_kp_0 = 96,
    key_kp_1, key_kp_2, key_kp_3, key_kp_4, key_kp_5, key_kp_6, key_kp_7, key_kp_8, key_kp_9,
    key_kp_decimal, key_kp_divide, key_kp_multiply, key_kp_subtract, key_kp_add, key_kp_enter, key_kp_equal,
    key_left_shift = 113,
    key_left_control, key_left_alt, key_left_super, key_right_shift, key_right_control, key_right_alt,
    key_right_super, key_menu,
    key_code_count = 122,
};

// One framework key code per GLFW key code 0 to 348.
inline constexpr std::int32_t glfw_key_table_size = 349;
using key_table = std::array<std::int32_t, glfw_key_table_size>;

// The table the context fills at construction.
key_table make_key_table();

// The framework code of a GLFW key code, which is clamped to 0..348 first.
std::int32_t translate_glfw_key(const key_table& table, int glfw_key);

} // namespace lmr
