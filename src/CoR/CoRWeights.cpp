/*
 * Turns per-vertex bone and weight pairs into dense lists indexed by bone, and compares such lists
 * by similarity or by distance. Lists built with one bone count have equal length, which the
 * comparisons rely on because they match elements by position. The functions share no state, and
 * mismatched input throws before any result is returned.
 */
#include "CoR/CoRWeights.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "CoR/CoRSearch.hpp"

namespace kav {

float similarity(const CoRWeights& vertexWeights, const CoRWeights& triangleWeights, float sigma) {
    const CoRWeights& w = vertexWeights;
    const CoRWeights& u = triangleWeights;
    // Tested before the lengths, so an empty vertex list gives 0 even when the triangle list is
    // not empty.
    if (w.empty()) {
        return 0.0f;
    }
    if (u.size() != w.size()) {
        throw std::invalid_argument("similarity: " + std::to_string(w.size()) + " vertex weights but " +
                                    std::to_string(u.size()) + " triangle weights");
    }
    const float sigmaSquared = sigma * sigma;
    float sum = 0.0f;
    for (std::size_t i = 0; i < w.size(); ++i) {
        for (std::size_t j = 0; j < u.size(); ++j) {
            if (i == j) {
                continue;
            }
            // Each unordered pair is added twice, as (i, j) and (j, i). With w = u = {0.5, 0.5}
            // and sigma 1, d is 0, the exponential is 1, and the two terms of 0.0625 sum to 0.125.
            // Regrouping the factors or reordering the loops can change the float rounding, and
            // with it the last bits.
            sum += w[i] * w[j] * u[i] * u[j] * cor::similarityExponential(w[i], w[j], u[i], u[j], sigmaSquared);
        }
    }
    return sum;
}

float weightDistance(const CoRWeights& first, const CoRWeights& second) {
    // The test is one-sided: extra elements of the second list are ignored, so {1, 0} against {1,
    // 0, 5} gives 0.
    if (second.size() < first.size()) {
        throw std::invalid_argument("weightDistance: the second list has " + std::to_string(second.size()) +
                                    " weights, fewer than the first one's " + std::to_string(first.size()));
    }
    float sum = 0.0f;
    for (std::size_t k = 0; k < first.size(); ++k) {
        const float d = first[k] - second[k];
        sum += d * d;
    }
    return std::sqrt(sum);
}

std::vector<CoRWeights> toDenseWeights(std::int32_t boneCount,
                                       const std::vector<std::vector<std::int32_t>>& boneIndices,
                                       const std::vector<std::vector<float>>& weights) {
    if (boneCount < 0) {
        throw std::invalid_argument("toDenseWeights: bone count " + std::to_string(boneCount) + " is negative");
    }
    if (boneIndices.size() != weights.size()) {
        throw std::invalid_argument("toDenseWeights: " + std::to_string(boneIndices.size()) +
                                    " vertices of bone indices but " + std::to_string(weights.size()) +
                                    " vertices of weights");
    }
    // Bones a vertex does not name keep weight 0. The cast relies on the negative count having
    // been refused above.
    std::vector<CoRWeights> dense(boneIndices.size(), CoRWeights(static_cast<std::size_t>(boneCount), 0.0f));
    for (std::size_t v = 0; v < boneIndices.size(); ++v) {
        if (boneIndices[v].size() != weights[v].size()) {
            throw std::invalid_argument("toDenseWeights: vertex " + std::to_string(v) + " has " +
                                        std::to_string(boneIndices[v].size()) + " bone indices but " +
                                        std::to_string(weights[v].size()) + " weights");
        }
        for (std::size_t k = 0; k < boneIndices[v].size(); ++k) {
            const std::int32_t bone = boneIndices[v][k];
            // With a bone count of 0, every index is refused here.
            if (bone < 0 || bone >= boneCount) {
                throw std::out_of_range("toDenseWeights: vertex " + std::to_string(v) + " names bone " +
                                        std::to_string(bone) + ", but the mesh has " + std::to_string(boneCount) +
                                        " bones");
            }
            dense[v][static_cast<std::size_t>(bone)] = weights[v][k];
        }
    }
    return dense;
}

} // namespace kav
