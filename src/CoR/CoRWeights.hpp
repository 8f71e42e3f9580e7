#pragma once

#include <cstdint>
#include <vector>

#include "CoR/CoRMesh.hpp"

namespace kav {

/// How alike a vertex's weights w and a triangle's weights u are:
/// the sum over i != j of w_i w_j u_i u_j exp(-(w_i u_j - u_i w_j)^2 / sigma^2),
/// in single precision, i and j ascending. An empty w gives 0; otherwise both
/// lists must have the same length.
float similarity(const CoRWeights& vertexWeights, const CoRWeights& triangleWeights, float sigma);

/// Euclidean distance of two weight lists, over the elements of the first one
/// (the second must be at least as long).
float weightDistance(const CoRWeights& first, const CoRWeights& second);

/// Dense weight lists of length boneCount from per-vertex (bone index, weight)
/// pairs. A later pair for the same bone replaces the earlier value. Throws
/// std::out_of_range for a bone index outside 0 .. boneCount - 1 and
/// std::invalid_argument for lists that do not pair up.
std::vector<CoRWeights> toDenseWeights(std::int32_t boneCount,
                                       const std::vector<std::vector<std::int32_t>>& boneIndices,
                                       const std::vector<std::vector<float>>& weights);

} // namespace kav
