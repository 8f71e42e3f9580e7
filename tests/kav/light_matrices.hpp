// Lights of every kind with the view, projection and light-space matrices they
// must have, written out from the matrices' definitions (a right-handed look-at
// with up (0, -1, 0); orthographic over the shadow extent for directional and
// point lights; a perspective over the outer cone and a margin for spot lights,
// near 1 and far 100; depth 0 to 1). The light-record tests check each record's
// matrices against them, the light-set tests the buffers they are uploaded to.
#pragma once

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "Light.hpp"

namespace kav_test {

// The look-at of a right-handed view with up (0, -1, 0), from its definition.
inline glm::mat4 look_at(glm::vec3 eye, glm::vec3 target) {
    const glm::vec3 up{0.0f, -1.0f, 0.0f};
    const glm::vec3 f = glm::normalize(target - eye);
    const glm::vec3 s = glm::normalize(glm::cross(f, up));
    const glm::vec3 u = glm::cross(s, f);
    glm::mat4 m(1.0f);
    for (int c = 0; c < 3; ++c) {
        m[c][0] = s[c];
        m[c][1] = u[c];
        m[c][2] = -f[c];
    }
    m[3] = {-glm::dot(s, eye), -glm::dot(u, eye), glm::dot(f, eye), 1.0f};
    return m;
}

// Orthographic over +-h on all three axes, depth 0 to 1.
inline glm::mat4 orthographic(float h) {
    glm::mat4 m(0.0f);
    m[0][0] = 1.0f / h;
    m[1][1] = 1.0f / h;
    m[2][2] = -1.0f / (2.0f * h);
    m[3][2] = 0.5f;
    m[3][3] = 1.0f;
    return m;
}

// Perspective over acos(cos outer - 0.1), aspect 1, near 1, far 100, depth 0 to 1.
inline glm::mat4 spot_perspective(float cos_outer) {
    const float g = 1.0f / std::tan(0.5f * std::acos(cos_outer - 0.1f));
    glm::mat4 m(0.0f);
    m[0][0] = g;
    m[1][1] = g;
    m[2][2] = -100.0f / 99.0f;
    m[2][3] = -1.0f;
    m[3][2] = -100.0f / 99.0f;
    return m;
}

inline ::testing::AssertionResult near_matrix(const glm::mat4& actual, const glm::mat4& expected,
                                              float tolerance = 1e-5f) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            if (!(std::abs(actual[c][r] - expected[c][r]) <= tolerance * std::max(1.0f, std::abs(expected[c][r])))) {
                return ::testing::AssertionFailure()
                       << "element [" << c << "][" << r << "] is " << actual[c][r] << ", expected " << expected[c][r];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// One light and its matrices; the name is a test name.
struct light_matrix_case {
    std::string name;
    kav::Light light;
    glm::mat4 view;
    glm::mat4 projection;
};

inline void PrintTo(const light_matrix_case& c, std::ostream* os) {
    *os << c.name;
}

inline kav::Light make_light(kav::Light::Type type, glm::vec3 position, glm::vec3 direction) {
    kav::Light light;
    light.type = type;
    light.position = glm::vec4(position, 1.0f);
    light.direction = glm::vec4(direction, 1.0f);
    return light;
}

inline std::vector<light_matrix_case> light_matrix_cases() {
    std::vector<light_matrix_case> cases;
    {
        kav::Light sun;
        sun.shadow_extent = 32.0f;
        cases.push_back({"default_directional_light_looks_from_minus_its_direction_at_the_origin", sun,
                         look_at({0.9259259f, 0.0740741f, 0.3703704f}, glm::vec3(0.0f)), orthographic(32.0f)});
    }
    {
        kav::Light sun = make_light(kav::Light::directional, {3, 4, 5}, {-5.0f, -0.4f, -2.0f});
        sun.shadow_extent = 30.0f;
        cases.push_back({"directional_light_direction_need_not_be_unit_length", sun,
                         look_at({5.0f, 0.4f, 2.0f}, glm::vec3(0.0f)), orthographic(30.0f)});
    }
    {
        kav::Light point = make_light(kav::Light::point, {5, 6, 7}, {1.0f, -1.0f, 0.5f});
        point.shadow_extent = 35.0f;
        cases.push_back({"point_light_view_follows_its_direction_not_its_position", point,
                         look_at({-1.0f, 1.0f, -0.5f}, glm::vec3(0.0f)), orthographic(35.0f)});
    }
    {
        kav::Light spot = make_light(kav::Light::spot, {1, 5, 2}, {0.0f, -1.0f, 0.5f});
        spot.spot_cos_outer = 0.8829f; // cos 28 deg
        cases.push_back({"spot_light_looks_from_its_position_along_its_direction", spot,
                         look_at({1, 5, 2}, {1.0f, 4.0f, 2.5f}), spot_perspective(0.8829f)});
    }
    {
        kav::Light spot = make_light(kav::Light::spot, {-2, 3, 0}, {2.0f, -2.0f, 0.0f});
        spot.spot_cos_outer = 0.5f;
        cases.push_back({"wide_spot_light", spot, look_at({-2, 3, 0}, {0.0f, 1.0f, 0.0f}), spot_perspective(0.5f)});
    }
    return cases;
}

} // namespace kav_test
