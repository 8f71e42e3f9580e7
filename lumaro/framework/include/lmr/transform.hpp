// Placement of an object in the world by translation, rotation and scale, with
// the model matrix kept up to date by every setter.
#pragma once

#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace lmr {

// The 4x4 matrix T * R * S: a point is scaled, then rotated, then translated.
glm::mat4 matrix_from_translation_rotation_scale(const glm::vec3& translation, const glm::quat& rotation,
                                                 const glm::vec3& scale);

// Right-handed, +y up; the local -z axis is the forward direction, local +y up.
class transform : public std::enable_shared_from_this<transform> {
public:
    transform();
    transform(const transform&) = default;
    transform(transform&&) noexcept = default;
    transform& operator=(const transform&) = default;
    transform& operator=(transform&&) noexcept = default;
    virtual ~transform();

    const glm::vec3& translation() const noexcept { return mTranslation; }
    const glm::quat& rotation() const noexcept { return mRotation; }
    const glm::vec3& scale() const noexcept { return mScale; }
    void set_translation(const glm::vec3& translation);
    void set_rotation(const glm::quat& rotation);
    void set_scale(const glm::vec3& scale);

    // Columns: right, up and backward axes scaled by the scale, then the position.
    const glm::mat4& model_matrix() const noexcept { return mModelMatrix; }

    // Turns the forward axis along a world direction, world +y being the up
    // hint. A direction shorter than sqrt(FLT_EPSILON) leaves the rotation as it is.
    void look_along(const glm::vec3& direction);

    void update_transform_matrix();

protected:
    glm::mat4 mModelMatrix{1.0f};
    glm::vec3 mTranslation{0.0f, 0.0f, 0.0f};
    glm::quat mRotation{1.0f, 0.0f, 0.0f, 0.0f}; // (w, x, y, z) constructor: identity
    glm::vec3 mScale{1.0f, 1.0f, 1.0f};
    // For hierarchies; the model matrix does not include the parent's.
    std::shared_ptr<transform> mParent;
    std::vector<std::shared_ptr<transform>> mChildren;
};

} // namespace lmr
