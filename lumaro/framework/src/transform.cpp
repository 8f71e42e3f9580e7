/*
 * Keeps a translation, rotation and scale together with the model matrix built from them. The
 * setters store their part and rebuild the matrix at once, and look_along goes through
 * set_rotation for the same reason.
 */
#include "lmr/transform.hpp"

#include <cfloat>

#include <glm/gtc/matrix_transform.hpp>

namespace lmr {

glm::mat4 matrix_from_translation_rotation_scale(const glm::vec3& translation, const glm::quat& rotation,
                                                 const glm::vec3& scale) {
    const glm::mat3 r = glm::mat3_cast(rotation);
    glm::mat4 m{1.0f};
    // Scaling the rotation's columns applies scale first, then rotation, then translation:
    // unrotated, scale 2 and translation 5 take x = 1 to 7.
    m[0] = glm::vec4(r[0] * scale.x, 0.0f);
    m[1] = glm::vec4(r[1] * scale.y, 0.0f);
    m[2] = glm::vec4(r[2] * scale.z, 0.0f);
    m[3] = glm::vec4(translation, 1.0f);
    return m;
}

transform::transform() {
    update_transform_matrix();
}

transform::~transform() {
    mParent.reset();
    mChildren.clear();
}

void transform::set_translation(const glm::vec3& translation) {
    mTranslation = translation;
    update_transform_matrix();
}

void transform::set_rotation(const glm::quat& rotation) {
    mRotation = rotation;
    update_transform_matrix();
}

void transform::set_scale(const glm::vec3& scale) {
    mScale = scale;
    update_transform_matrix();
}

void transform::look_along(const glm::vec3& direction) {
    // A direction with almost no length cannot be normalised, so the old rotation stays.
    if (glm::dot(direction, direction) < FLT_EPSILON) {
        return;
    }
    const glm::vec3 n = glm::normalize(direction);
    glm::quat q = glm::quatLookAtRH(n, glm::vec3(0.0f, 1.0f, 0.0f));
    const float length = glm::length(q);
    // A direction along the y axis is parallel to the up vector, so the quaternion may not have
    // unit length.
    q = length > 0.0f ? q / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    set_rotation(q);
}

void transform::update_transform_matrix() {
    mModelMatrix = matrix_from_translation_rotation_scale(mTranslation, mRotation, mScale);
}

} // namespace lmr
