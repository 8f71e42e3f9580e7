#pragma once
// What the model viewer and the asset tests share besides lmr::model_t, through which both
// read the models: the conversion of the importer's matrices, and the short matrix helpers
// the scenes' placements are written with.

#include <assimp/matrix4x4.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace kav::assets {

// The importer's matrices are row-major, glm's column-major.
inline glm::mat4 to_glm(const aiMatrix4x4& m) {
    return glm::transpose(glm::make_mat4(&m.a1));
}

inline glm::mat4 T(float x, float y, float z) {
    return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z));
}
inline glm::mat4 S(float s) {
    return glm::scale(glm::mat4(1.0f), glm::vec3(s));
}
inline glm::mat4 S(float x, float y, float z) {
    return glm::scale(glm::mat4(1.0f), glm::vec3(x, y, z));
}
inline glm::mat4 Rx(float a) {
    return glm::rotate(glm::mat4(1.0f), a, glm::vec3(1, 0, 0));
}
inline glm::mat4 Ry(float a) {
    return glm::rotate(glm::mat4(1.0f), a, glm::vec3(0, 1, 0));
}
inline glm::mat4 Rz(float a) {
    return glm::rotate(glm::mat4(1.0f), a, glm::vec3(0, 0, 1));
}

} // namespace kav::assets
