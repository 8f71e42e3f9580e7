#pragma once

// Internal to the center-of-rotation computation: read access to what the
// computation reads of a mesh (its weight lists, and its triangles' centroids,
// areas and weights), either of a CoRMesh as it stands or of a computation's
// own flat copy of one.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "CoR/CoRMesh.hpp"

namespace kav::cor {

class MeshCopy;

/// A weight list inside a MeshCopy's storage.
struct FlatList {
    const float* data;
    std::size_t size;
};

/// Refers to a CoRMesh or a MeshCopy, which must outlive the view.
class MeshView {
public:
    explicit MeshView(const CoRMesh& mesh) : mMesh(&mesh) {}
    explicit MeshView(const MeshCopy& copy) : mCopy(&copy) {}

    std::size_t positionCount() const;
    std::size_t weightListCount() const;
    std::size_t triangleCount() const;
    std::span<const float> vertexWeights(std::size_t vertex) const;
    std::span<const float> triangleWeights(std::size_t triangle) const;
    const glm::vec3& centroid(std::size_t triangle) const;
    float area(std::size_t triangle) const;

private:
    const CoRMesh* mMesh = nullptr;
    const MeshCopy* mCopy = nullptr;
};

/// What a computation reads of a mesh, copied on the shared worker threads into
/// a few large blocks: no allocation per weight list, so that making and
/// releasing the copy is cheap next to a member-by-member one, whose thousands
/// of small allocations and frees ran on one thread before and after the
/// parallel work. Weight lists keep their lengths, whatever they are, so that
/// the computation's checks find what they would find in the mesh.
class MeshCopy {
public:
    /// Copies on at most `threads` threads, the calling one included.
    MeshCopy(const CoRMesh& mesh, std::size_t threads);
    MeshCopy(MeshCopy&&) noexcept = default;
    MeshCopy& operator=(MeshCopy&&) noexcept = default;
    // The lists point into this object's own blocks.
    MeshCopy(const MeshCopy&) = delete;
    MeshCopy& operator=(const MeshCopy&) = delete;
    ~MeshCopy() = default;

private:
    friend class MeshView;

    std::size_t mPositionCount = 0;
    std::size_t mVertexCount = 0;
    std::size_t mTriangleCount = 0;
    std::unique_ptr<FlatList[]> mVertexWeights;
    std::unique_ptr<FlatList[]> mTriangleWeights;
    std::unique_ptr<glm::vec3[]> mCentroids;
    std::unique_ptr<float[]> mAreas;
    std::vector<std::unique_ptr<float[]>> mBlocks;
};

inline std::size_t MeshView::positionCount() const {
    return mMesh != nullptr ? mMesh->positions.size() : mCopy->mPositionCount;
}

inline std::size_t MeshView::weightListCount() const {
    return mMesh != nullptr ? mMesh->weights.size() : mCopy->mVertexCount;
}

inline std::size_t MeshView::triangleCount() const {
    return mMesh != nullptr ? mMesh->triangles.size() : mCopy->mTriangleCount;
}

inline std::span<const float> MeshView::vertexWeights(std::size_t vertex) const {
    if (mMesh != nullptr) {
        return mMesh->weights[vertex];
    }
    const FlatList& list = mCopy->mVertexWeights[vertex];
    return {list.data, list.size};
}

inline std::span<const float> MeshView::triangleWeights(std::size_t triangle) const {
    if (mMesh != nullptr) {
        return mMesh->triangles[triangle].weights;
    }
    const FlatList& list = mCopy->mTriangleWeights[triangle];
    return {list.data, list.size};
}

inline const glm::vec3& MeshView::centroid(std::size_t triangle) const {
    return mMesh != nullptr ? mMesh->triangles[triangle].centroid : mCopy->mCentroids[triangle];
}

inline float MeshView::area(std::size_t triangle) const {
    return mMesh != nullptr ? mMesh->triangles[triangle].area : mCopy->mAreas[triangle];
}

} // namespace kav::cor
