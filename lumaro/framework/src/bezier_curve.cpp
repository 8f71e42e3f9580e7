/*
 * Evaluates a curve as a weighted sum of its control points, and measures the length of the
 * polyline joining them. Value and slope share one weight function, the slope applying it one
 * degree lower to the differences of neighbouring points.
 */
#include "lmr/bezier_curve.hpp"

#include <algorithm>
#include <cmath>

namespace lmr {

float cp_interpolation::distance_between_control_points(std::uint64_t index) {
    const glm::vec3 d = mControlPoints[index + 1] - mControlPoints[index];
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

float cp_interpolation::arc_length_between_control_points(std::uint64_t first, std::uint64_t end) {
    float length = 0.0f;
    for (std::uint64_t k = first; k < end; ++k) {
        length += distance_between_control_points(k);
    }
    return length;
}

float cp_interpolation::arc_length() {
    return arc_length_between_control_points(0, mControlPoints.size() - 1);
}

float bezier_curve::bernstein_polynomial(std::uint32_t i, std::uint32_t n, float t) {
    // C(n, i) equals C(n, n - i), so the smaller index gives the shorter loop. For n = 4 and i =
    // 3, k is 1 and c becomes 1 * 4 / 1 = 4.
    const std::uint32_t k = std::min(i, n - i);
    std::uint32_t c = 1;
    for (std::uint32_t j = 1; j <= k; ++j) {
        c = c * (n - k + j) / j; // exact: c * (n - k + j) is divisible by j
    }
    const float oneMinusT = 1.0f - t;
    return static_cast<float>(std::pow(static_cast<double>(oneMinusT), static_cast<double>(n - i)) *
                              (std::pow(static_cast<double>(t), static_cast<double>(i)) * static_cast<double>(c)));
}

glm::vec3 bezier_curve::value_at(float t) {
    const auto n = static_cast<std::uint32_t>(mControlPoints.size() - 1);
    glm::vec3 point{0.0f};
    for (std::uint32_t i = 0; i <= n; ++i) {
        point += bernstein_polynomial(i, n, t) * mControlPoints[i];
    }
    return point;
}

glm::vec3 bezier_curve::slope_at(float t) {
    const auto m = static_cast<std::uint32_t>(mControlPoints.size());
    glm::vec3 slope{0.0f};
    // Written as i + 2 <= m so that fewer than two points give a zero slope instead of wrapping m
    // - 2.
    for (std::uint32_t i = 0; i + 2 <= m; ++i) {
        slope += bernstein_polynomial(i, m - 2, t) * (mControlPoints[i + 1] - mControlPoints[i]);
    }
    return static_cast<float>(m - 1) * slope;
}

} // namespace lmr
