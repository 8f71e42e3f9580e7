#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "CoR/CoRMesh.hpp"

namespace bench {

/// A skinned tube standing along +y: rings of vertices around a chain of bones,
/// each vertex weighted on its 2 to 4 nearest bones with a falloff that also
/// varies around the ring, so that almost no two vertices share a weight list.
struct SkinnedTube {
    std::vector<glm::vec3> positions;
    std::vector<std::uint32_t> indices;
    std::vector<kav::CoRWeights> weights;
    std::uint32_t boneCount = 0;
};

SkinnedTube makeSkinnedTube(std::uint32_t rings, std::uint32_t segments, std::uint32_t boneCount);

} // namespace bench
