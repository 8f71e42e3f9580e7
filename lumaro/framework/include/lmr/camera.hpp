// A transform with a projection for Vulkan's clip space (depth from 0 to 1).
#pragma once

#include <cstdint>

#include <glm/glm.hpp>

#include "lmr/transform.hpp"

namespace lmr {

enum struct projection_type : std::int32_t {
    none = 0,
    perspective = 1,
    orthographic = 2,
};

class camera : public transform {
public:
    camera() = default;
    camera(const camera&) = default;
    camera(camera&&) noexcept = default;
    camera& operator=(const camera&) = default;
    camera& operator=(camera&&) noexcept = default;
    ~camera() override;

    // Projection settings; call update_projection_matrix after changing them.
    projection_type get_projection_type() const noexcept { return mProjectionType; }
    float near_plane_distance() const noexcept { return mNear; }
    float far_plane_distance() const noexcept { return mFar; }
    float field_of_view() const noexcept { return mFov; }   // vertical, radians
    float aspect_ratio() const noexcept { return mAspect; } // width / height
    float left() const noexcept { return mLeft; }
    float right() const noexcept { return mRight; }
    float top() const noexcept { return mTop; }
    float bottom() const noexcept { return mBottom; }
    void set_projection_type(projection_type type) noexcept { mProjectionType = type; }
    void set_near_plane_distance(float value) noexcept { mNear = value; }
    void set_far_plane_distance(float value) noexcept { mFar = value; }
    void set_field_of_view(float radians) noexcept { mFov = radians; }
    void set_aspect_ratio(float value) noexcept { mAspect = value; }
    void set_left(float value) noexcept { mLeft = value; }
    void set_right(float value) noexcept { mRight = value; }
    void set_top(float value) noexcept { mTop = value; }
    void set_bottom(float value) noexcept { mBottom = value; }

    // Set all settings of one kind of projection and rebuild the matrix.
    void set_perspective_projection(float fov, float aspect, float near, float far);
    void set_orthographic_projection(float left, float right, float bottom, float top, float near, float far);

    // Rebuilds the projection matrix from the settings; with projection type
    // none it keeps the matrix it has.
    void update_projection_matrix();
    const glm::mat4& projection_matrix() const noexcept { return mProjectionMatrix; }

    // Inverse of the model matrix with its second and third columns negated: view
    // space has x right, y down and z along the viewing direction.
    glm::mat4 view_matrix() const;

    // Projection times view matrix, as the shaders use it.
    glm::mat4 projection_and_view_matrix() const { return mProjectionMatrix * view_matrix(); }

private:
    glm::mat4 mProjectionMatrix{1.0f};
    projection_type mProjectionType = projection_type::none;
    float mNear = 0.0f;
    float mFar = 0.0f;
    float mFov = 0.0f;
    float mAspect = 0.0f;
    float mLeft = 0.0f;
    float mRight = 0.0f;
    float mTop = 0.0f;
    float mBottom = 0.0f;
};

} // namespace lmr
