// The light record's matrices: what the shadow pass renders and the shaders
// sample depends on them. Each light of the shared table against the matrices
// written out from their definitions, then what they do to points.
#include <cmath>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "Light.hpp"
#include "light_matrices.hpp"

namespace {

using kav::Light;

glm::vec3 project(const glm::mat4& m, glm::vec3 p) {
    const glm::vec4 c = m * glm::vec4(p, 1.0f);
    return glm::vec3(c) / c.w;
}

TEST(light_record, defaults_are_an_enabled_directional_light_along_minus_5_minus_0_4_minus_2) {
    const Light light;
    EXPECT_EQ(light.type, Light::directional);
    EXPECT_EQ(light.enabled, 1);
    EXPECT_EQ(light.casts_shadow, 0);
    const glm::vec3 expected = glm::normalize(glm::vec3(-5.0f, -0.4f, -2.0f));
    EXPECT_NEAR(glm::length(glm::vec3(light.direction) - expected), 0.0f, 1e-6f);
    EXPECT_EQ(light.color, glm::vec4(1.0f, 0.9f, 0.8f, 1.0f));
}

class light_matrices : public testing::TestWithParam<kav_test::light_matrix_case> {};

TEST_P(light_matrices, follow_from_the_lights_type_position_direction_and_extent_or_cone) {
    const auto& c = GetParam();
    EXPECT_TRUE(kav_test::near_matrix(c.light.view_matrix(), c.view));
    EXPECT_TRUE(kav_test::near_matrix(c.light.projection_matrix(), c.projection));
    EXPECT_TRUE(kav_test::near_matrix(c.light.light_space_matrix(), c.projection * c.view));
}

INSTANTIATE_TEST_SUITE_P(light_record, light_matrices, testing::ValuesIn(kav_test::light_matrix_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(light_record, the_spot_perspective_of_a_28_degree_cone_covers_38_5_degrees_near_1_far_100) {
    // The table's spot light: the cone's cosine less a margin of 0.1 gives the field of view.
    EXPECT_NEAR(glm::degrees(std::acos(std::cos(glm::radians(28.0f)) - 0.1f)), 38.5f, 0.1f);
    const glm::mat4 projection = kav_test::spot_perspective(0.8829f);
    EXPECT_NEAR(projection[2][2], -1.010101f, 1e-6f);
    EXPECT_EQ(projection[2][3], -1.0f);
    EXPECT_NEAR(projection[3][2], -1.010101f, 1e-6f);
}

TEST(light_record, a_spot_light_maps_its_axis_to_the_middle_of_its_map_from_depth_0_one_unit_ahead) {
    Light spot;
    spot.type = Light::spot;
    spot.position = {1.0f, 5.0f, 2.0f, 1.0f};
    spot.direction = {0.0f, -1.0f, 0.5f, 1.0f};
    spot.spot_cos_outer = std::cos(glm::radians(28.0f));

    // A point on the axis lands in the middle of the map, at a depth between 0 (near 1) and 1 (far 100).
    const glm::vec3 on_axis = glm::vec3(spot.position) + 10.0f * glm::normalize(glm::vec3(spot.direction));
    const glm::vec3 ndc = project(spot.light_space_matrix(), on_axis);
    EXPECT_NEAR(ndc.x, 0.0f, 1e-5f);
    EXPECT_NEAR(ndc.y, 0.0f, 1e-5f);
    EXPECT_GT(ndc.z, 0.0f);
    EXPECT_LT(ndc.z, 1.0f);
    EXPECT_NEAR(
        project(spot.light_space_matrix(), glm::vec3(spot.position) + glm::normalize(glm::vec3(spot.direction))).z,
        0.0f, 1e-5f)
        << "the near plane is 1 unit in front of the light";
}

TEST(light_record, a_directional_light_maps_its_extent_onto_the_whole_map_and_depth_range) {
    Light sun;
    sun.direction = {0.0f, 0.0f, -1.0f, 1.0f};
    sun.shadow_extent = 32.0f;
    // The view looks from -direction, (0, 0, 1), at the origin, with up (0, -1, 0).
    const glm::mat4 m = sun.light_space_matrix();
    const glm::vec3 centre = project(m, {0.0f, 0.0f, 1.0f});
    EXPECT_NEAR(centre.x, 0.0f, 1e-6f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-6f);
    EXPECT_NEAR(centre.z, 0.5f, 1e-6f);
    EXPECT_NEAR(std::abs(project(m, {32.0f, 0.0f, 1.0f}).x), 1.0f, 1e-5f);
    EXPECT_NEAR(std::abs(project(m, {0.0f, 32.0f, 1.0f}).y), 1.0f, 1e-5f);
    EXPECT_NEAR(project(m, {0.0f, 0.0f, 33.0f}).z, 0.0f, 1e-5f) << "32 units towards the light: depth 0";
    EXPECT_NEAR(project(m, {0.0f, 0.0f, -31.0f}).z, 1.0f, 1e-5f) << "32 units away from it: depth 1";
}

TEST(light_record, lights_shining_straight_down_or_up_still_get_a_finite_view) {
    for (const auto type : {Light::directional, Light::spot}) {
        for (const float y : {-1.0f, 3.0f}) {
            Light light;
            light.type = type;
            light.position = {0.0f, 4.0f, 0.0f, 1.0f};
            light.direction = {0.0f, y, 0.0f, 1.0f};
            light.shadow_extent = 10.0f;
            const glm::mat4 m = light.light_space_matrix();
            for (int c = 0; c < 4; ++c) {
                for (int r = 0; r < 4; ++r)
                    EXPECT_TRUE(std::isfinite(m[c][r])) << "type " << type << ", y " << y;
            }
            // The point the light looks at is in the middle of its map.
            const glm::vec3 target =
                type == Light::spot ? glm::vec3(0.0f, 4.0f + 5.0f * glm::sign(y), 0.0f) : glm::vec3(0.0f);
            const glm::vec3 ndc = project(m, target);
            EXPECT_NEAR(ndc.x, 0.0f, 1e-5f);
            EXPECT_NEAR(ndc.y, 0.0f, 1e-5f);
        }
    }
}

} // namespace
