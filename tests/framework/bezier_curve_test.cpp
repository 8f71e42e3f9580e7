// Bezier curves over all control points, and the control polygon's lengths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "lmr/bezier_curve.hpp"

namespace {

// The tolerance is absolute, which suits these curves because their coordinates are small. The
// label tells which of the looped parameters failed.
void expect_vec(const glm::vec3& actual, const glm::vec3& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

// A lone point gives a constant curve. Two points give a straight line whose slope is b - a at
// every t; at t = 0.25 its value is (0, 1, 1.5).
TEST(bezier_curve, one_and_two_control_points) {
    lmr::bezier_curve single({{1, 2, 3}});
    const glm::vec3 a(1, 0, 2);
    const glm::vec3 b(-3, 4, 0);
    lmr::bezier_curve line({a, b});
    for (const float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        const std::string what = "t = " + std::to_string(t);
        expect_vec(single.value_at(t), {1, 2, 3}, what);
        expect_vec(line.value_at(t), (1 - t) * a + t * b, what);
        expect_vec(line.slope_at(t), b - a, what);
    }
}

TEST(bezier_curve, four_control_points_against_the_cubic_form) {
    const std::vector<glm::vec3> p = {{0, 0, 0}, {1, 2, 0}, {3, 3, 1}, {4, 0, 2}};
    lmr::bezier_curve curve(p);
    expect_vec(curve.value_at(0.0f), p[0], "start");
    expect_vec(curve.value_at(1.0f), p[3], "end");
    // The slope at an end is the degree, 3, times the neighbouring polygon edge: (3, 6, 0) at the
    // start and (3, -9, 3) at the end.
    expect_vec(curve.slope_at(0.0f), 3.0f * (p[1] - p[0]), "start slope");
    expect_vec(curve.slope_at(1.0f), 3.0f * (p[3] - p[2]), "end slope");
    for (const float t : {0.2f, 0.5f, 0.9f}) {
        const float s = 1 - t;
        // The cubic written out with weights 1, 3, 3, 1. At t = 0.5 x is (0 + 3 + 9 + 4) / 8 = 2.
        const glm::vec3 value = s * s * s * p[0] + 3 * s * s * t * p[1] + 3 * s * t * t * p[2] + t * t * t * p[3];
        const glm::vec3 slope = 3 * s * s * (p[1] - p[0]) + 6 * s * t * (p[2] - p[1]) + 3 * t * t * (p[3] - p[2]);
        expect_vec(curve.value_at(t), value, "value at " + std::to_string(t));
        expect_vec(curve.slope_at(t), slope, "slope at " + std::to_string(t));
    }
}

TEST(bezier_curve, bernstein_polynomials) {
    struct row {
        std::uint32_t i, n;
        float t, value;
    };
    // B(2, 4, 0.5) is 6 / 16 = 0.375. The rows with t = 0 or t = 1 contain a zero raised to the
    // power zero, which must count as 1. In the last row the divisor is 2 to the 30th; 30! does
    // not fit in 64 bits, so plain integer factorials could not produce that coefficient.
    const row rows[] = {
        {0, 0, 0.0f, 1.0f},
        {0, 0, 0.7f, 1.0f},
        {0, 3, 0.0f, 1.0f},
        {3, 3, 1.0f, 1.0f},
        {2, 4, 0.5f, 0.375f},
        // Degree 30 still has exact coefficients: C(30, 15) = 155117520.
        {15, 30, 0.5f, 155117520.0f / 1073741824.0f},
    };
    for (const auto& r : rows) {
        EXPECT_NEAR(lmr::bezier_curve::bernstein_polynomial(r.i, r.n, r.t), r.value, 1e-6f)
            << "B(" << r.i << ", " << r.n << ", " << r.t << ")";
    }
}

// Index k means the edge from point k to k + 1: 5 from the 3-4-5 triangle, then 12 along z. The
// arc length is their sum, 17, measured along the polygon and not the curve. Equal or reversed
// indices give exactly 0.
TEST(bezier_curve, control_polygon_lengths) {
    lmr::bezier_curve curve({{0, 0, 0}, {3, 4, 0}, {3, 4, 12}});
    EXPECT_FLOAT_EQ(curve.distance_between_control_points(0), 5.0f);
    EXPECT_FLOAT_EQ(curve.distance_between_control_points(1), 12.0f);
    EXPECT_FLOAT_EQ(curve.arc_length(), 17.0f);
    EXPECT_FLOAT_EQ(curve.arc_length_between_control_points(1, 2), 12.0f);
    EXPECT_EQ(curve.arc_length_between_control_points(1, 1), 0.0f);
    EXPECT_EQ(curve.arc_length_between_control_points(2, 1), 0.0f);
}

} // namespace
