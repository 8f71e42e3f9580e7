/*
 * Formats glm vectors and matrices as text.
 */
#include "lmr/to_string.hpp"

#include <fmt/format.h>

namespace lmr {

std::string to_string(const glm::vec3& v) {
    return fmt::format("({:.2f}, {:.2f}, {:.2f})", v.x, v.y, v.z);
}

std::string to_string(const glm::mat4& m) {
    std::string text;
    // glm stores columns, so a printed line is one matrix column; a translation shows in the
    // fourth.
    for (int c = 0; c < 4; ++c) {
        text += fmt::format("\t{:.3f}\t{:.3f}\t{:.3f}\t{:.3f}\n", m[c][0], m[c][1], m[c][2], m[c][3]);
    }
    return text;
}

} // namespace lmr
