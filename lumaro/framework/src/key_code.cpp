/*
 * Builds the table from GLFW key codes to the framework's own consecutive key codes and looks keys
 * up in it.
 */
#include "lmr/key_code.hpp"

#include <algorithm>
#include <vector>

#include <GLFW/glfw3.h>

namespace lmr {

// The enumerators follow the table's numbering.
static_assert(key_9 == 17 && key_z == 45 && key_world_2 == 51 && key_end == 65 && key_pause == 70 && key_f25 == 95 &&
              key_kp_equal == 112 && key_menu == 121 && key_code_count == 122);

// Codes are handed out by position, so adding or moving an entry shifts every later one and must
// match the enumerators. Space gets 2, apostrophe 3, the 14 keys from comma to 9 get 4 to 17, and
// semicolon 18. GLFW codes that are not listed stay key_unknown.
key_table make_key_table() {
    key_table table;
    table.fill(key_unknown);
    // The GLFW key codes in ascending order; they get 2, 3, ... in this order.
    std::vector<int> defined{GLFW_KEY_SPACE, GLFW_KEY_APOSTROPHE};
    for (int k = GLFW_KEY_COMMA; k <= GLFW_KEY_9; ++k) {
        defined.push_back(k);
    }
    defined.push_back(GLFW_KEY_SEMICOLON);
    defined.push_back(GLFW_KEY_EQUAL);
    for (int k = GLFW_KEY_A; k <= GLFW_KEY_Z; ++k) {
        defined.push_back(k);
    }
    for (int k : {GLFW_KEY_LEFT_BRACKET, GLFW_KEY_BACKSLASH, GLFW_KEY_RIGHT_BRACKET, GLFW_KEY_GRAVE_ACCENT,
                  GLFW_KEY_WORLD_1, GLFW_KEY_WORLD_2}) {
        defined.push_back(k);
    }
    const int ranges[][2] = {{GLFW_KEY_ESCAPE, GLFW_KEY_END},
                             {GLFW_KEY_CAPS_LOCK, GLFW_KEY_PAUSE},
                             {GLFW_KEY_F1, GLFW_KEY_F25},
                             {GLFW_KEY_KP_0, GLFW_KEY_KP_EQUAL},
                             {GLFW_KEY_LEFT_SHIFT, GLFW_KEY_MENU}};
    for (const auto& range : ranges) {
        for (int k = range[0]; k <= range[1]; ++k) {
            defined.push_back(k);
        }
    }
    std::int32_t code = key_space;
    for (int k : defined) {
        table[static_cast<std::size_t>(k)] = code++;
    }
    return table;
}

// GLFW_KEY_UNKNOWN is -1 and clamps to index 0, which no listed key uses, so it yields
// key_unknown.
std::int32_t translate_glfw_key(const key_table& table, int glfw_key) {
    const int index = std::clamp(glfw_key, 0, glfw_key_table_size - 1);
    return table[static_cast<std::size_t>(index)];
}

} // namespace lmr
