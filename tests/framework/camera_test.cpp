// Transforms and cameras: model matrices, look_along, view and projection matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "lmr/camera.hpp"
#include "lmr/transform.hpp"

namespace {

// Components are compared one by one, so q and -q count as different although they are the same
// rotation. Expected values must therefore have the right sign too.
void expect_quat(const glm::quat& actual, const glm::quat& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-6f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-6f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-6f) << what;
    EXPECT_NEAR(actual.w, expected.w, 1e-6f) << what;
}

// A tolerance of 0 demands exact equality, which the projection test uses to show that a matrix
// was left alone.
void expect_mat(const glm::mat4& actual, const glm::mat4& expected, float tolerance = 1e-6f) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "column " << c << " row " << r;
        }
    }
}

// Relative tolerance: the math library may differ by an ulp or two.
void expect_relative(float actual, float expected, const std::string& what) {
    // The allowed error shrinks with the expected value, about 1.7e-6 for 1.73 and 1e-7 for 0.1.
    // An expected value of 0 would allow no error at all, so zeros need another check.
    EXPECT_NEAR(actual, expected, std::abs(expected) * 1e-6f) << what;
}

// The matrix is read between the setters, so one that was computed once and not refreshed after a
// later change would fail.
TEST(transform, model_matrix_follows_every_setter) {
    lmr::transform t;
    expect_mat(t.model_matrix(), glm::mat4(1.0f));
    t.set_translation({1, 2, 3});
    t.set_scale({2, 2, 2});
    glm::mat4 expected(2.0f);
    // mat4(2.0f) also puts 2 in the bottom corner; replacing the whole last column sets the
    // translation and brings that corner back to 1.
    expected[3] = glm::vec4(1, 2, 3, 1);
    expect_mat(t.model_matrix(), expected);

    // A quarter turn about +y: the right axis becomes -z, scaled by 2.
    t.set_rotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));
    const glm::mat4& m = t.model_matrix();
    expect_mat(glm::mat4(m[0], m[1], m[2], m[3]),
               glm::mat4(glm::vec4(0, 0, -2, 0), glm::vec4(0, 2, 0, 0), glm::vec4(2, 0, 0, 0), glm::vec4(1, 2, 3, 1)));
    // T * R * S: a point is scaled, then rotated, then moved.
    const glm::vec4 p = m * glm::vec4(1, 0, 0, 1);
    // The point (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 0, -2) and moved to (1, 2, 1).
    EXPECT_NEAR(p.x, 1.0f, 1e-6f);
    EXPECT_NEAR(p.z, 1.0f, 1e-6f);
}

TEST(transform, look_along_turns_the_forward_axis_along_the_direction) {
    struct row {
        glm::vec3 direction;
        glm::quat rotation; // (w, x, y, z)
    };
    // The sine and cosine of 45 degrees: a quaternion holds half the angle, and these rows are
    // quarter turns.
    const float h = 0.7071068f;
    // For the direction straight backwards, any axis at right angles to z would do; the table
    // fixes it to y. The last row has length 4 and must give the same rotation as its unit vector.
    const row rows[] = {
        {{0, 0, -1}, {1, 0, 0, 0}}, {{0, 0, 1}, {0, 0, 1, 0}},   {{1, 0, 0}, {h, 0, -h, 0}}, {{-1, 0, 0}, {h, 0, h, 0}},
        {{0, 1, 0}, {h, h, 0, 0}},  {{0, -1, 0}, {h, -h, 0, 0}}, {{0, 0, -4}, {1, 0, 0, 0}},
    };
    for (const auto& r : rows) {
        const std::string what = "direction (" + std::to_string(r.direction.x) + ", " + std::to_string(r.direction.y) +
                                 ", " + std::to_string(r.direction.z) + ")";
        lmr::transform t;
        // Starting from another rotation shows that look_along replaces the old one and does not
        // add to it.
        t.set_rotation(glm::angleAxis(0.3f, glm::vec3(1, 0, 0)));
        t.look_along(r.direction);
        expect_quat(t.rotation(), r.rotation, what);
        // The forward axis (-z, the negated third column) points along the direction.
        const glm::vec3 forward = -glm::vec3(t.model_matrix()[2]);
        const glm::vec3 n = glm::normalize(r.direction);
        EXPECT_NEAR(glm::dot(forward, n), 1.0f, 1e-6f) << what;
    }
}

TEST(transform, look_along_ignores_directions_too_short_to_normalise) {
    // The second vector is not zero, yet its length of 0.0001 must still count as too short.
    for (const glm::vec3 d : {glm::vec3(0, 0, 0), glm::vec3(0.0001f, 0, 0)}) {
        lmr::transform t;
        const glm::quat before = glm::angleAxis(0.3f, glm::vec3(1, 0, 0));
        t.set_rotation(before);
        // This is a copy and not a reference, so the comparison after the call is against the
        // earlier state.
        const glm::mat4 matrix = t.model_matrix();
        t.look_along(d);
        expect_quat(t.rotation(), before, "short direction");
        expect_mat(t.model_matrix(), matrix);
    }
}

// The flip negates y and z together, which is a half turn about x and no mirroring.
TEST(camera, new_camera_has_identity_matrices_and_a_flipped_view) {
    const lmr::camera c;
    expect_mat(c.model_matrix(), glm::mat4(1.0f));
    expect_mat(c.projection_matrix(), glm::mat4(1.0f));
    expect_mat(c.view_matrix(),
               glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, -1, 0, 0), glm::vec4(0, 0, -1, 0), glm::vec4(0, 0, 0, 1)));
}

TEST(camera, view_matrix_puts_the_viewing_direction_on_positive_z) {
    // With the camera at (1, 2, 3) looking along +x, the point 5 units ahead lands at z = 5. The
    // one 2 units above lands at y = -2, so y points down in view space.
    lmr::camera c;
    c.set_translation({1, 2, 3});
    c.look_along({1, 0, 0});
    const glm::mat4 view = c.view_matrix();
    // A point ahead of the camera, and one above it.
    const glm::vec4 ahead = view * glm::vec4(6, 2, 3, 1);
    const glm::vec4 above = view * glm::vec4(1, 4, 3, 1);
    // The two points are packed as columns with zero padding, so the matrix helper can compare
    // them in one call.
    expect_mat(glm::mat4(ahead, above, glm::vec4(0), glm::vec4(0)),
               glm::mat4(glm::vec4(0, 0, 5, 1), glm::vec4(0, -2, 0, 1), glm::vec4(0), glm::vec4(0)), 1e-5f);
}

TEST(camera, perspective_and_orthographic_projections) {
    lmr::camera c;
    c.set_projection_type(lmr::projection_type::perspective);
    c.set_field_of_view(1.0471976f);
    c.set_aspect_ratio(16.0f / 9.0f);
    c.set_near_plane_distance(0.1f);
    c.set_far_plane_distance(100.0f);
    c.update_projection_matrix();
    const glm::mat4 p = c.projection_matrix();
    // The angle is 60 degrees, so P[1][1] is 1 / tan(30 degrees), and P[0][0] is that divided by
    // the aspect ratio. P[2][2] is 100 / 99.9 and P[3][2] is -(100 * 0.1) / 99.9. P[2][3] = 1
    // copies the view depth into w for the division.
    expect_relative(p[1][1], 1.7320509f, "P[1][1]");
    expect_relative(p[0][0], 0.9742786f, "P[0][0]");
    expect_relative(p[2][2], 1.001001f, "P[2][2]");
    expect_relative(p[3][2], -0.1001001f, "P[3][2]");
    EXPECT_EQ(p[2][3], 1.0f);
    EXPECT_EQ(p[3][3], 0.0f);
    // Depth 0 at the near plane, 1 at the far plane.
    const auto depth = [&](float z) {
        const glm::vec4 clip = p * glm::vec4(0, 0, z, 1);
        return clip.z / clip.w;
    };
    EXPECT_NEAR(depth(0.1f), 0.0f, 1e-6f);
    EXPECT_NEAR(depth(100.0f), 1.0f, 1e-6f);

    // Type none keeps the matrix it has.
    c.set_projection_type(lmr::projection_type::none);
    c.set_field_of_view(0.5f);
    c.update_projection_matrix();
    expect_mat(c.projection_matrix(), p, 0.0f);

    // This call sets the matrix directly, even with type none and no update afterwards. The ranges
    // are 8 wide, 4 high and 10 deep: x from -2 to 6 maps to -1 to 1, and z from 1 to 11 maps to 0
    // to 1.
    c.set_orthographic_projection(-2.0f, 6.0f, -1.0f, 3.0f, 1.0f, 11.0f);
    glm::mat4 ortho(0.0f);
    ortho[0][0] = 2.0f / 8.0f;
    ortho[1][1] = 2.0f / 4.0f;
    ortho[2][2] = 1.0f / 10.0f;
    ortho[3] = glm::vec4(-4.0f / 8.0f, -2.0f / 4.0f, -1.0f / 10.0f, 1.0f);
    expect_mat(c.projection_matrix(), ortho);
}

} // namespace
