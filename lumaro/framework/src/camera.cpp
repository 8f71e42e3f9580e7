/*
 * Keeps the projection parameters and rebuilds the projection matrix from them on every setter
 * call, and derives the view matrix from the model matrix on request. The projection type picks
 * which parameters count.
 */
#include "lmr/camera.hpp"

#include <glm/gtc/matrix_transform.hpp>

namespace lmr {

camera::~camera() = default;

void camera::set_perspective_projection(float fov, float aspect, float near, float far) {
    mProjectionType = projection_type::perspective;
    mFov = fov;
    mAspect = aspect;
    mNear = near;
    mFar = far;
    update_projection_matrix();
}

void camera::set_orthographic_projection(float left, float right, float bottom, float top, float near, float far) {
    mProjectionType = projection_type::orthographic;
    mLeft = left;
    mRight = right;
    mBottom = bottom;
    mTop = top;
    mNear = near;
    mFar = far;
    update_projection_matrix();
}

void camera::update_projection_matrix() {
    switch (mProjectionType) {
    case projection_type::perspective:
        // Left-handed view space (z along the viewing direction) mapped to depth 0..1.
        mProjectionMatrix = glm::perspectiveLH_ZO(mFov, mAspect, mNear, mFar);
        break;
    case projection_type::orthographic:
        mProjectionMatrix = glm::orthoLH_ZO(mLeft, mRight, mBottom, mTop, mNear, mFar);
        break;
    default:
        break;
    }
}

glm::mat4 camera::view_matrix() const {
    glm::mat4 m = mModelMatrix;
    // Negating the y and z axes makes the camera look along its own -z with view-space y pointing
    // down. With an identity model matrix, the world point (0, 0, -5) gets view depth +5.
    m[1] = -m[1];
    m[2] = -m[2];
    return glm::inverse(m);
}

} // namespace lmr
