/*
 * Builds a procedural tube mesh with normalized bone weights. Each ring vertex gets its position
 * and a dense weight list from the helper in the same step, so positions and weights share one
 * index; the triangles are then stitched between neighbouring rings by that index.
 */
#include "skinned_tube.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace bench {

namespace {

constexpr float height = 2.0f;
constexpr float radius = 0.15f;
constexpr float twoPi = 6.28318531f;

// Weights of one vertex at height h and angle a: a tent of two bone spacings
// around each bone's center, modulated around the ring, cut to the k largest.
kav::CoRWeights tubeWeights(float h, float a, std::uint32_t boneCount, std::uint32_t influences) {
    const float spacing = height / static_cast<float>(boneCount);
    kav::CoRWeights weights(boneCount, 0.0f);
    for (std::uint32_t b = 0; b < boneCount; ++b) {
        const float center = (static_cast<float>(b) + 0.5f) * spacing;
        // With 4 bones the spacing is 0.5, so h = 1 gives tents 0.25, 0.75, 0.75, 0.25, while h =
        // 0 reaches only two bones.
        const float tent = std::max(0.0f, 1.0f - std::abs(h - center) / (2.0f * spacing));
        // The factor stays within 0.7 to 1.3, so it can reorder bones but never zeroes one.
        weights[b] = tent * (1.0f + 0.3f * std::sin(a + static_cast<float>(b)));
    }
    std::vector<std::uint32_t> order(boneCount);
    std::iota(order.begin(), order.end(), 0u);
    // Stable, so equal weights keep the lower bone first.
    std::stable_sort(order.begin(), order.end(), [&](auto l, auto r) { return weights[l] > weights[r]; });
    for (std::size_t k = influences; k < order.size(); ++k) {
        weights[order[k]] = 0.0f;
    }
    const float sum = std::accumulate(weights.begin(), weights.end(), 0.0f);
    for (float& w : weights) {
        w /= sum;
    }
    return weights;
}

} // namespace

SkinnedTube makeSkinnedTube(std::uint32_t rings, std::uint32_t segments, std::uint32_t boneCount) {
    SkinnedTube tube;
    tube.boneCount = boneCount;
    for (std::uint32_t r = 0; r < rings; ++r) {
        const float h = height * static_cast<float>(r) / static_cast<float>(rings - 1);
        const float bulge = 1.0f + 0.2f * std::sin(h * 9.0f);
        for (std::uint32_t s = 0; s < segments; ++s) {
            const float a = twoPi * static_cast<float>(s) / static_cast<float>(segments);
            tube.positions.emplace_back(radius * bulge * std::cos(a), h, radius * bulge * std::sin(a));
            // The influence limit cycles through 2, 3 and 4.
            tube.weights.push_back(tubeWeights(h, a, boneCount, 2 + (r + s) % 3));
        }
    }
    for (std::uint32_t r = 0; r + 1 < rings; ++r) {
        for (std::uint32_t s = 0; s < segments; ++s) {
            const std::uint32_t a = r * segments + s;
            // The modulo closes the ring: with 8 segments, r = 1 and s = 7 give a = 15, b = 8.
            const std::uint32_t b = r * segments + (s + 1) % segments;
            const std::uint32_t c = a + segments;
            const std::uint32_t d = b + segments;
            tube.indices.insert(tube.indices.end(), {a, b, d, a, d, c});
        }
    }
    return tube;
}

} // namespace bench
