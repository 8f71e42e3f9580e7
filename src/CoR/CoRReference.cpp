/*
 * Evaluates the center formula by brute force, accumulating similarity times area over the
 * triangles in index order, without an index or any skipping of zero weights.
 */
#include "CoR/CoRReference.hpp"

#include <cmath>

namespace kav {

bool referenceCoR(std::uint32_t vertexIndex, const CoRMesh& mesh, float sigma, glm::vec3& center) {
    const CoRWeights w = mesh.weights.at(vertexIndex);
    float total = 0.0f;
    float sumX = 0.0f;
    float sumY = 0.0f;
    float sumZ = 0.0f;
    for (const CoRTriangle& triangle : mesh.triangles) {
        const CoRWeights& u = triangle.weights;
        float s = 0.0f;
        for (std::size_t i = 0; i < w.size(); ++i) {
            for (std::size_t j = 0; j < u.size(); ++j) {
                if (i != j) {
                    // For w = u = (0.5, 0.5), d is 0 and both ordered pairs add 0.0625, so s is
                    // 0.125.
                    const float d = w[i] * u[j] - u[i] * w[j];
                    // sharedSimilarity multiplies in this same order; regrouping the factors could
                    // change the rounding and break bit equality.
                    s += w[i] * w[j] * u[i] * u[j] * std::exp(-(d * d / (sigma * sigma)));
                }
            }
        }
        const float c = s * triangle.area;
        total += c;
        sumX += c * triangle.centroid.x;
        sumY += c * triangle.centroid.y;
        sumZ += c * triangle.centroid.z;
    }
    if (total == 0.0f) {
        center = glm::vec3(0.0f);
        return false;
    }
    center = glm::vec3(sumX / total, sumY / total, sumZ / total);
    return true;
}

std::vector<glm::vec3> referenceCoRs(std::span<const std::uint32_t> vertices, const CoRMesh& mesh, float sigma) {
    std::vector<glm::vec3> centers(vertices.size());
    for (std::size_t k = 0; k < vertices.size(); ++k) {
        // The returned flag is not needed: a vertex without contributions gets (0, 0, 0).
        referenceCoR(vertices[k], mesh, sigma, centers[k]);
    }
    return centers;
}

} // namespace kav
