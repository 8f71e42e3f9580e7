// Curves given by control points, and the single Bezier curve over all of them.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

namespace lmr {

class cp_interpolation {
public:
    cp_interpolation() = default;
    explicit cp_interpolation(std::vector<glm::vec3> controlPoints) : mControlPoints(std::move(controlPoints)) {}
    virtual ~cp_interpolation() = default;

    // Curve parameter t from 0 (first control point) to 1 (last).
    virtual glm::vec3 value_at(float t) = 0;
    // The derivative with respect to t, not normalised.
    virtual glm::vec3 slope_at(float t) = 0;
    // Length of the control polygon's edge from point i to point i + 1.
    virtual float distance_between_control_points(std::uint64_t index);
    // Summed edge lengths from point first to point end; 0 when end <= first.
    virtual float arc_length_between_control_points(std::uint64_t first, std::uint64_t end);
    // Length of the whole control polygon (not of the curve).
    virtual float arc_length();

    const std::vector<glm::vec3>& control_points() const noexcept { return mControlPoints; }
    std::size_t num_control_points() const noexcept { return mControlPoints.size(); }

protected:
    std::vector<glm::vec3> mControlPoints;
};

// One Bezier curve of degree n - 1 over all n control points. Exact up to 31
// control points (the binomial coefficients are 32-bit integers).
class bezier_curve : public cp_interpolation {
public:
    explicit bezier_curve(std::vector<glm::vec3> controlPoints) : cp_interpolation(std::move(controlPoints)) {}

    glm::vec3 value_at(float t) override;
    glm::vec3 slope_at(float t) override;

    static float bernstein_polynomial(std::uint32_t i, std::uint32_t n, float t);
};

} // namespace lmr
