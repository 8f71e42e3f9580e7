#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

namespace kav {

/// One weight per bone of the mesh: element k is the vertex's weight for bone k.
using CoRWeights = std::vector<float>;

/// A triangle as the center-of-rotation computation sees it.
struct CoRTriangle {
    std::array<std::uint32_t, 3> corners{};
    /// (p_a + p_b + p_c) x 0.33333334
    glm::vec3 centroid{0.0f};
    /// (W_a + W_b + W_c) x 0.33333334, element by element
    CoRWeights weights;
    /// 0.5 x |cross(p_b - p_a, p_c - p_a)|
    float area = 0.0f;
};

/// A skinned mesh in the form the center-of-rotation computation needs.
struct CoRMesh {
    std::vector<glm::vec3> positions;
    /// One record per index triple, in index order.
    std::vector<CoRTriangle> triangles;
    /// One weight list per vertex, all of the same length (the bone count).
    std::vector<CoRWeights> weights;
};

} // namespace kav
