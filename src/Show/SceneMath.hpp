#pragma once

#include <glm/glm.hpp>

namespace kav {

// Rotation matrix of the quaternion (x, y, z, w). The quaternion is divided by
// its squared norm first, so a non-unit quaternion scales the 3x3 block by 1/n:
// the scenes rely on this with the quaternions their tracks blend component-wise.
glm::mat4 quaternion_to_matrix(const glm::vec4& q);

// Identity with the given translation in the fourth column.
glm::mat4 translation_matrix(const glm::vec3& v);

} // namespace kav
