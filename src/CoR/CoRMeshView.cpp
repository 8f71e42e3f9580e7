/*
 * Flattens a mesh's weight lists, centroids and areas into a few large blocks. The block count is
 * fixed first; each block then measures its own range of vertices and triangles, allocates once
 * and fills it. Blocks share the per-list arrays but write disjoint elements, so they need no
 * lock.
 */
#include "CoR/CoRMeshView.hpp"

#include <algorithm>

#include "CoR/CoRPool.hpp"

namespace kav::cor {

MeshCopy::MeshCopy(const CoRMesh& mesh, std::size_t threads)
    : mPositionCount(mesh.positions.size()), mVertexCount(mesh.weights.size()), mTriangleCount(mesh.triangles.size()),
      // Left uninitialised: the blocks write every element, and the first touch
      // of the fresh pages is then shared out too.
      mVertexWeights(std::make_unique_for_overwrite<FlatList[]>(mVertexCount)),
      mTriangleWeights(std::make_unique_for_overwrite<FlatList[]>(mTriangleCount)),
      mCentroids(std::make_unique_for_overwrite<glm::vec3[]>(mTriangleCount)),
      mAreas(std::make_unique_for_overwrite<float[]>(mTriangleCount)) {
    // Each block copies a share of the vertices and a share of the triangles
    // into one allocation of its own.
    const std::size_t lists = mVertexCount + mTriangleCount;
    // Testing threads first keeps a one-thread copy from starting the pool through
    // poolThreadCount. With 4 threads on a pool of at least 4, 6,000 lists give min(8, 11) = 8
    // blocks; fewer than 1,024 lists give one.
    const std::size_t blockCount =
        threads <= 1 ? 1 : std::max<std::size_t>(1, std::min(std::min(threads, poolThreadCount()) * 2, lists / 512));
    mBlocks.resize(blockCount);
    const auto copyBlock = [&](std::size_t block) {
        // One block's end is the next one's begin, so rounding leaves no gap: 10 vertices in 4
        // blocks split at 0, 2, 5, 7, 10.
        const std::size_t vertexBegin = block * mVertexCount / blockCount;
        const std::size_t vertexEnd = (block + 1) * mVertexCount / blockCount;
        const std::size_t triangleBegin = block * mTriangleCount / blockCount;
        const std::size_t triangleEnd = (block + 1) * mTriangleCount / blockCount;
        std::size_t floats = 0;
        for (std::size_t v = vertexBegin; v < vertexEnd; ++v) {
            floats += mesh.weights[v].size();
        }
        for (std::size_t t = triangleBegin; t < triangleEnd; ++t) {
            floats += mesh.triangles[t].weights.size();
        }
        mBlocks[block] = std::make_unique_for_overwrite<float[]>(floats);
        float* out = mBlocks[block].get();
        for (std::size_t v = vertexBegin; v < vertexEnd; ++v) {
            const CoRWeights& weights = mesh.weights[v];
            // Stored before out moves on, so the entry points at the list's first float.
            mVertexWeights[v] = {out, weights.size()};
            out = std::copy(weights.begin(), weights.end(), out);
        }
        for (std::size_t t = triangleBegin; t < triangleEnd; ++t) {
            const CoRTriangle& triangle = mesh.triangles[t];
            mTriangleWeights[t] = {out, triangle.weights.size()};
            out = std::copy(triangle.weights.begin(), triangle.weights.end(), out);
            mCentroids[t] = triangle.centroid;
            mAreas[t] = triangle.area;
        }
    };
    // Returns once every block has finished, so the locals captured by reference outlive their
    // use.
    runParts(blockCount, copyBlock, threads);
}

} // namespace kav::cor
