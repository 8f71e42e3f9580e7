#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "CoR/CoRMesh.hpp"

namespace kav {

/// The center of one vertex evaluated literally: every triangle, every pair of
/// bones, one exponential per term. Far too slow for a character; it is the
/// yardstick the fast computation is compared with, bit for bit.
bool referenceCoR(std::uint32_t vertexIndex, const CoRMesh& mesh, float sigma, glm::vec3& center);

/// referenceCoR for each listed vertex, in list order.
std::vector<glm::vec3> referenceCoRs(std::span<const std::uint32_t> vertices, const CoRMesh& mesh, float sigma);

} // namespace kav
