/*
 * Builds rotation and translation matrices, with each m[i] filled as a column.
 */
#include "Show/SceneMath.hpp"

namespace kav {

glm::mat4 quaternion_to_matrix(const glm::vec4& q) {
    // Example: (0, 0, 0, 2) gives n = 4 and w = 0.5, so the diagonal becomes 0.25 = 1/n. An
    // all-zero q would divide by zero.
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    const float x = q.x / n;
    const float y = q.y / n;
    const float z = q.z / n;
    const float w = q.w / n;
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(w * w + x * x - y * y - z * z, 2.0f * (x * y + w * z), 2.0f * (x * z - w * y), 0.0f);
    m[1] = glm::vec4(2.0f * (x * y - w * z), w * w - x * x + y * y - z * z, 2.0f * (y * z + w * x), 0.0f);
    m[2] = glm::vec4(2.0f * (x * z + w * y), 2.0f * (y * z - w * x), w * w - x * x - y * y + z * z, 0.0f);
    return m;
}

glm::mat4 translation_matrix(const glm::vec3& v) {
    glm::mat4 m(1.0f);
    m[3] = glm::vec4(v, 1.0f);
    return m;
}

} // namespace kav
