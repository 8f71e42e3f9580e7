#pragma once

// Internal to the center-of-rotation computation: the exact sparse evaluation.
//
// Every term of the similarity sum is a product w_i w_j u_i u_j e with a finite
// exponential e, so a term with a zero weight is exactly zero, and adding an
// exact zero to a sum that started at +0 leaves it unchanged bit for bit. The
// computation therefore visits only the bone pairs that carry a weight in both
// lists, and only the triangles that share at least two weighted bones with the
// vertex, in the same ascending order as the full sums: the result is the full
// formula's, to the last bit. This holds when every weight, centroid and area is
// finite and the weights are small enough that no partial product overflows,
// which the checks here enforce.

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "CoR/CoRMesh.hpp"
#include "CoR/CoRMeshView.hpp"

namespace kav::cor {

/// Largest weight magnitude accepted: four such factors stay far below the
/// largest float, so a product with a zero factor is exactly zero.
inline constexpr float maxWeightMagnitude = 1.0e9f;

/// sigma x sigma, refused when it is zero or not a number (the exponent would be
/// 0 / 0 for every pair of equal products).
float checkedSigmaSquared(float sigma);

/// The exponential of one term of the similarity sum. d d / sigma^2 is the same for (i, j) and
/// (j, i), since d changes only its sign.
inline float similarityExponential(float wi, float wj, float ui, float uj, float sigmaSquared) {
    const float d = wi * uj - ui * wj;
    return std::exp(-(d * d / sigmaSquared));
}

/// A nonzero weight of one bone. Trivial, so FreshArray leaves it unwritten.
struct BoneWeight {
    std::uint32_t bone;
    float weight;
};

/// An array whose elements start unwritten, for storage that parallel passes
/// fill: its fresh pages are then first touched by them, not cleared by one
/// thread beforehand.
template <typename T> class FreshArray {
public:
    FreshArray() = default;
    explicit FreshArray(std::size_t size) : mData(std::make_unique_for_overwrite<T[]>(size)), mSize(size) {}

    std::size_t size() const { return mSize; }
    T* data() { return mData.get(); }
    T& operator[](std::size_t k) { return mData[k]; }
    const T& operator[](std::size_t k) const { return mData[k]; }
    std::span<const T> span() const { return {mData.get(), mSize}; }

private:
    std::unique_ptr<T[]> mData;
    std::size_t mSize = 0;
};

/// The nonzero weights of one vertex, bones ascending. Throws
/// std::invalid_argument when the list's length is not boneCount or a weight is
/// not finite or too large.
void sparseVertexWeights(std::span<const float> weights, std::uint32_t vertex, std::size_t boneCount,
                         std::vector<BoneWeight>& sparse);

/// A bone weighted in both the vertex and the triangle.
struct SharedBone {
    float vertexWeight = 0.0f;
    float triangleWeight = 0.0f;
};

/// The similarity over the shared bones only, which equals the full sum.
/// `exponentials` is scratch space.
float sharedSimilarity(std::span<const SharedBone> shared, float sigmaSquared, std::vector<float>& exponentials);

/// The running sums of one vertex's center, in the order of the full formula.
struct CenterSum {
    float total = 0.0f;
    glm::vec3 weighted{0.0f};

    void add(float similarity, float area, const glm::vec3& centroid);
    void add(float similarity, const CoRTriangle& triangle) { add(similarity, triangle.area, triangle.centroid); }
    /// weighted / total and true, or (0, 0, 0) and false when the total is 0.
    bool center(glm::vec3& result) const;
};

/// Throws std::invalid_argument when a triangle record cannot take part in the
/// exact evaluation (wrong weight count, non-finite values).
void checkTriangle(std::span<const float> weights, const glm::vec3& centroid, float area, std::size_t index,
                   std::size_t boneCount);
inline void checkTriangle(const CoRTriangle& triangle, std::size_t index, std::size_t boneCount) {
    checkTriangle(triangle.weights, triangle.centroid, triangle.area, index, boneCount);
}

/// For every pair of bones, the triangles weighted on both, ascending; and every
/// triangle's nonzero weights, centroid and area, packed for the search. Built
/// once per computation from a mesh that stays unchanged while it is built.
class TriangleIndex {
public:
    /// Checks the mesh (one weight list per position, triangle records as
    /// checkTriangle wants them) and builds the index, reading the triangles
    /// in up to `parts` parts on the shared worker threads.
    explicit TriangleIndex(const MeshView& mesh, std::size_t parts = 1);

    std::size_t boneCount() const { return mBoneCount; }
    std::size_t triangleCount() const { return mAreas.size(); }
    std::span<const BoneWeight> triangleWeights(std::uint32_t triangle) const;
    std::span<const std::uint32_t> trianglesWithBones(std::uint32_t lowerBone, std::uint32_t higherBone) const;
    const glm::vec3& centroid(std::uint32_t triangle) const { return mCentroids[triangle]; }
    float area(std::uint32_t triangle) const { return mAreas[triangle]; }

private:
    std::size_t mBoneCount = 0;
    FreshArray<std::uint32_t> mWeightOffsets; // triangle t: [offsets[t], offsets[t + 1])
    FreshArray<BoneWeight> mWeights;
    FreshArray<glm::vec3> mCentroids;
    FreshArray<float> mAreas;
    std::vector<std::uint64_t> mPairKeys;    // lower * boneCount + higher, ascending
    std::vector<std::uint32_t> mPairOffsets; // pair p: [offsets[p], offsets[p + 1])
    FreshArray<std::uint32_t> mPairTriangles;
};

/// A bound on the search steps of the whole mesh (the lengths of the triangle
/// lists its vertices search, times their weight counts), counted up to
/// `limit` at most: whether the search is long enough to share out.
std::uint64_t searchWork(const MeshView& mesh, const TriangleIndex& index, std::uint64_t limit);

/// Computes the centers of the vertices first .. end - 1 of a mesh through its
/// index. Vertices with identical weight lists in the range are computed once.
void centersInRange(std::uint32_t first, std::uint32_t end, const MeshView& mesh, const TriangleIndex& index,
                    float sigmaSquared, std::vector<glm::vec3>& centers);

/// Computes the center of every vertex of a mesh through its index, with at
/// most `taskCount` threads on the shared worker pool. Each distinct weight
/// list is computed once; the centers are those of centersInRange, bit for bit.
void centersOfAllVertices(const MeshView& mesh, const TriangleIndex& index, float sigmaSquared, std::int32_t taskCount,
                          std::vector<glm::vec3>& centers);

} // namespace kav::cor
