#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <vector>

#include <glm/vec3.hpp>

#include "CoR/CoRMesh.hpp"
#include "CoR/CoRWeights.hpp"

namespace kav {

/// Receives one center per vertex, in vertex order, on the computing thread.
using CoRCallback = std::function<void(std::vector<glm::vec3>&)>;

/// Receives the exception that ended a computation, on the computing thread.
using CoRErrorCallback = std::function<void(std::exception_ptr)>;

/// The most vertices a subdivided mesh may have: buildCoRMesh refuses a
/// subdivision that would grow the mesh past it, before the memory runs out.
inline constexpr std::size_t maxSubdividedVertices = 1'000'000;

/// Meshes with fewer vertices are first measured on the computing task's own
/// thread: their copy and triangle index are made there, and when the search
/// bound (see coRSerialSearchLimit) shows little work, the centers are computed
/// there too, without starting the pool, since handing out so little work costs
/// more than it saves. Larger meshes always go to the pool.
inline constexpr std::size_t coRMeasuredVertexLimit = 16384;

/// The search bound below which a measured mesh stays on one thread: a few
/// milliseconds of work at most, about what handing it to the pool costs on a
/// busy machine. The show's goblin (2,454 vertices) bounds at about 350,000 and
/// takes 0.2 ms; a tube of 2,000 vertices with three bones on nearly every
/// vertex bounds at about 9,000,000 and takes 25 ms on one thread, 4 on fifteen.
inline constexpr std::uint64_t coRSerialSearchLimit = 1'000'000;

/// The number of vertices per inner task: ceil(vertexCount / taskCount).
std::uint64_t coRChunkSize(std::uint32_t vertexCount, std::int32_t taskCount);

/// Computes, for every vertex of a skinned mesh, its center of rotation: the
/// mean of all triangle centroids weighted by area and by how similar the
/// triangle's skinning weights are to the vertex's.
class CoRCalculator {
public:
    CoRCalculator() = default;
    CoRCalculator(const CoRCalculator&) = delete;
    CoRCalculator& operator=(const CoRCalculator&) = delete;
    /// Waits until the running computation, if any, has finished completely. A
    /// failure of it that no error callback received is written to the error
    /// stream.
    virtual ~CoRCalculator();

    /// Builds the computation's mesh from one position and one weight list per
    /// vertex and a triangle list; when `subdivide` is set, edges whose corners'
    /// weights are at least `threshold` apart are split until none is. Throws
    /// std::invalid_argument for inconsistent inputs and, when subdividing, for
    /// a threshold that is not above zero or that an edge cannot get below by
    /// halving, because its corners' weights are too close for their halves to
    /// differ from a corner's (the splitting would never end). Throws
    /// std::length_error, before growing further, for a subdivision that
    /// would need more than maxSubdividedVertices vertices.
    CoRMesh buildCoRMesh(std::vector<glm::vec3> positions, std::vector<std::uint32_t> indices,
                         std::vector<CoRWeights> weights, float threshold);

    /// Fills the mesh's triangle records, one per index triple, which must
    /// already exist.
    virtual void prepareTriangles(std::vector<std::uint32_t> indices, CoRMesh& mesh);

    /// Computes one vertex's center; false, with center (0, 0, 0), when no
    /// triangle contributes.
    virtual bool calculateCoR(std::uint32_t vertexIndex, const CoRMesh& mesh, glm::vec3& center) const;

    /// Computes the centers of the vertices first .. end - 1 into the same
    /// positions of `centers`, on the calling thread, as calculateCoR does (a
    /// class that overrides calculateCoR gets its own centers).
    void calculateCoRsInRange(std::uint32_t first, std::uint32_t end, const CoRMesh& mesh,
                              std::vector<glm::vec3>& centers) const;

    /// Starts computing every center on another thread and returns at once.
    /// The work runs on one pool of worker threads sized to the machine's
    /// cores and shared by every calculator, with at most `taskCount` threads
    /// on one computation, or, for a small mesh whose search is short, on the
    /// computing thread alone (coRMeasuredVertexLimit); a class derived from this one gets its vertices in
    /// up to `taskCount` ranges. Exactly one of the two callbacks completes
    /// the computation, on the computing thread: `callback` with one center
    /// per vertex, or, when the computation or `callback` throws, `onError`
    /// with the exception (which waitForCompletion then rethrows too). A
    /// previous computation is waited for first; its failure, when no error
    /// callback received it, is written to the error stream. The task copies
    /// the settings and the mesh before this returns (for this class only
    /// what the computation reads, copied on the worker threads); for a class
    /// derived from this one it also calls calculateCoR on this object, so
    /// such a class has to wait for the computation in its own destructor.
    /// The callbacks must not call calculateCoRsAsync or waitForCompletion on
    /// the same calculator: both wait for the computation the callback is
    /// part of.
    void calculateCoRsAsync(const CoRMesh& mesh, CoRCallback callback, CoRErrorCallback onError = {});

    /// Waits for the running computation and rethrows the exception that ended
    /// it, if any; the computation is released either way.
    void waitForCompletion();

    /// Width of the similarity kernel.
    float sigma = 0.1f;
    /// How many threads work on one computation at most (and, for a derived
    /// class, how many ranges its vertices are split into at most).
    std::int32_t taskCount = 128;
    /// Whether buildCoRMesh subdivides triangles.
    bool subdivide = false;

private:
    bool mayOverrideCalculateCoR() const;
    /// Waits for the running computation, if any, and releases it; reports a
    /// failure that no one else will see.
    void releaseComputation(const char* when) noexcept;

    std::future<void> mRunningComputation;
    bool mRunningHasErrorCallback = false;
};

} // namespace kav
