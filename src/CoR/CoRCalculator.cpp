/*
 * Finds a center of rotation for each vertex of a skinned mesh from the bone weights that the
 * vertex shares with the mesh's triangles. Building a mesh checks the input lists, optionally
 * splits edges whose ends are weighted too differently, and condenses each triangle into a
 * centroid, mean weights and an area. An asynchronous run copies what it needs, computes on a
 * background task and delivers the centers through a callback. The calculator holds one such run
 * at a time: starting another or destroying the calculator waits for it. Classes derived from the
 * calculator take a separate path that calls their own per-vertex method.
 */
#include "CoR/CoRCalculator.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

#include <glm/geometric.hpp>

#include "CoR/CoRPool.hpp"
#include "CoR/CoRSearch.hpp"

namespace kav {

namespace {

// The single-precision one third the triangle records are built with.
constexpr float oneThird = 0.33333334f;

// A float in messages, without std::to_string's six fixed decimals that show
// a small threshold as 0.
std::string floatText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// Guards the division in coRChunkSize: zero tasks would divide by zero, and a negative count would
// turn into a huge unsigned chunk.
void checkTaskCount(std::int32_t taskCount) {
    if (taskCount < 1) {
        throw std::invalid_argument("The center-of-rotation computation needs a task count of at least 1, not " +
                                    std::to_string(taskCount));
    }
}

// Vertex numbers are 32 bits wide throughout, and a plain cast would wrap: 4294967297 positions
// would become a count of 1.
std::uint32_t vertexCountOf(std::size_t positionCount) {
    if (positionCount > std::numeric_limits<std::uint32_t>::max()) {
        throw std::invalid_argument("The mesh has more vertices than 32-bit indices can name");
    }
    return static_cast<std::uint32_t>(positionCount);
}

// Establishes what the later loops rely on without checking again: one weight list per position,
// all equally long. An empty mesh passes, because the loop that reads weights.front() then never
// runs.
void checkVertexInputs(const std::vector<glm::vec3>& positions, const std::vector<CoRWeights>& weights) {
    if (weights.size() != positions.size()) {
        throw std::invalid_argument("buildCoRMesh: " + std::to_string(positions.size()) + " positions but " +
                                    std::to_string(weights.size()) + " weight lists");
    }
    for (std::size_t v = 0; v < weights.size(); ++v) {
        if (weights[v].empty() || weights[v].size() != weights.front().size()) {
            throw std::invalid_argument("buildCoRMesh: vertex " + std::to_string(v) + " has " +
                                        std::to_string(weights[v].size()) +
                                        " weights; every vertex needs the same "
                                        "number, at least 1");
        }
    }
}

// The splitting and the triangle records index the vertex lists unchecked, so this has to run
// before either of them. `operation` only names the caller in the message.
void checkIndices(const std::vector<std::uint32_t>& indices, std::size_t vertexCount, const char* operation) {
    for (std::size_t k = 0; k < indices.size(); ++k) {
        if (indices[k] >= vertexCount) {
            throw std::out_of_range(std::string(operation) + ": index " + std::to_string(k) + " is " +
                                    std::to_string(indices[k]) + ", but the mesh has " + std::to_string(vertexCount) +
                                    " vertices");
        }
    }
}

// Reads b up to the length of a, so both lists must be equally long. Two lists that each sum to 1
// give a midpoint that sums to 1 as well, apart from rounding.
CoRWeights midpointWeights(const CoRWeights& a, const CoRWeights& b) {
    CoRWeights mid(a.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        mid[k] = (a[k] + b[k]) * 0.5f;
    }
    return mid;
}

// Splits, triangle by triangle, every edge whose corners' weights are at least
// `threshold` apart; the triangles appended by a split are walked in turn.
void subdivideEdges(std::vector<glm::vec3>& positions, std::vector<std::uint32_t>& indices,
                    std::vector<CoRWeights>& weights, float threshold) {
    const std::size_t inputVertices = positions.size();
    // Start of the triangle being examined. The walk reads indices[d + 2], so the list must hold
    // complete triples, which buildCoRMesh ensures by trimming it first.
    std::size_t d = 0;
    while (d < indices.size()) {
        bool split = false;
        for (std::size_t i = 0; i < 3 && !split; ++i) {
            const std::uint32_t v = indices[d + i];
            const std::uint32_t o = indices[d + (i + 1) % 3];
            // Written as a negated comparison so that a distance that is not a number leaves the
            // edge unsplit.
            if (!(weightDistance(weights[v], weights[o]) >= threshold)) {
                continue;
            }
            if (positions.size() >= maxSubdividedVertices) {
                throw std::length_error("buildCoRMesh: subdividing at threshold " + floatText(threshold) +
                                        " would grow the mesh past " + std::to_string(maxSubdividedVertices) +
                                        " vertices (from " + std::to_string(inputVertices) +
                                        "); use a larger threshold");
            }
            const std::uint32_t r = indices[d + (i + 2) % 3];
            // The midpoint becomes the next vertex number. Midpoints are not looked up again, so
            // an edge shared by two triangles gets a separate midpoint vertex from each of them.
            const auto n = static_cast<std::uint32_t>(positions.size());
            // Both values are made before the appends, which may move the lists.
            const glm::vec3 midpoint = (positions[v] + positions[o]) * 0.5f;
            CoRWeights midWeights = midpointWeights(weights[v], weights[o]);
            if (midWeights == weights[v] || midWeights == weights[o]) {
                // The corners' weights are so close that their halves round to
                // a corner's: the new edge is as long as the old one and would
                // be split again, forever.
                throw std::invalid_argument("buildCoRMesh: the subdivision threshold " + floatText(threshold) +
                                            " is below what the weights of vertices " + std::to_string(v) + " and " +
                                            std::to_string(o) + " can be halved to (the splitting would never end)");
            }
            // Positions and weights grow together, so that n names the same new vertex in both
            // lists.
            positions.push_back(midpoint);
            weights.push_back(std::move(midWeights));
            // Replaces one triangle by two halves. With corners 0, 1, 2, a long edge 0-1 and n =
            // 3, the triple 0, 2, 3 is appended and the current one becomes 3, 1, 2.
            indices.insert(indices.end(), {v, r, n});
            indices[d + i] = n;
            split = true;
        }
        // After a split d stays put, because the shortened triangle may still have a long edge.
        // The loop ends once a pass has moved over every triple, the appended ones included.
        if (!split) {
            d += 3;
        }
    }
}

// Reports the failure of a computation to its error callback and passes it on.
template <typename Work> void reportingFailure(const CoRErrorCallback& onError, Work&& work) {
    // An exception thrown by the error callback itself takes the place of the original one.
    try {
        work();
    } catch (...) {
        if (onError) {
            onError(std::current_exception());
        }
        // Rethrown so that the task's future carries the failure too, for waitForCompletion or
        // releaseComputation to pick up.
        throw;
    }
}

// The whole computation of this class, on the task's copy of the mesh.
// `threads` is 1 for a mesh measured on this thread first: its index is built
// here, and its centers are computed here too unless its search is long.
void computeEverything(const cor::MeshCopy& copy, float sigmaSquared, std::int32_t taskCount, std::size_t threads,
                       const CoRCallback& callback, const CoRErrorCallback& onError) {
    // The success callback runs inside the reported work as well, so an exception it throws also
    // reaches onError, after the centers were already handed over.
    reportingFailure(onError, [&] {
        const cor::MeshView mesh(copy);
        const std::uint32_t vertexCount = vertexCountOf(mesh.positionCount());
        std::vector<glm::vec3> centers(vertexCount, glm::vec3(0.0f));
        // An empty mesh needs no index and goes straight to the callback with an empty list.
        if (vertexCount > 0 && threads <= 1) {
            const cor::TriangleIndex index(mesh);
            // With a single task the search stays on this thread whatever it costs, so its work is
            // not even estimated.
            if (taskCount == 1 || cor::searchWork(mesh, index, coRSerialSearchLimit) < coRSerialSearchLimit) {
                cor::centersInRange(0, vertexCount, mesh, index, sigmaSquared, centers);
            } else {
                cor::centersOfAllVertices(mesh, index, sigmaSquared, taskCount, centers);
            }
        } else if (vertexCount > 0) {
            const cor::TriangleIndex index(mesh, threads);
            cor::centersOfAllVertices(mesh, index, sigmaSquared, taskCount, centers);
        }
        if (callback) {
            callback(centers);
        }
    });
}

// The computation of a class that may override calculateCoR: its own
// calculateCoRsInRange, range by range, on the task's copy of the mesh.
void computeEverything(const CoRMesh& mesh, std::int32_t taskCount, const CoRCalculator& derived,
                       const CoRCallback& callback, const CoRErrorCallback& onError) {
    reportingFailure(onError, [&] {
        const std::uint32_t vertexCount = vertexCountOf(mesh.positions.size());
        std::vector<glm::vec3> centers(vertexCount, glm::vec3(0.0f));
        if (vertexCount > 0) {
            // Rounding up both times covers all vertices: 10 vertices and 4 tasks give chunks of 3
            // and the ranges 0-3, 3-6, 6-9 and 9-10. There can be fewer parts than tasks: 5
            // vertices and 4 tasks give chunks of 2 and only 3 parts.
            const std::uint64_t chunk = coRChunkSize(vertexCount, taskCount);
            const std::size_t parts = static_cast<std::size_t>((vertexCount + chunk - 1) / chunk);
            // The parts cover disjoint ranges of an already sized list, so no two of them write
            // the same center.
            cor::runParts(parts, [&](std::size_t part) {
                const std::uint64_t first = part * chunk;
                const auto begin = static_cast<std::uint32_t>(first);
                const auto end = static_cast<std::uint32_t>(std::min<std::uint64_t>(first + chunk, vertexCount));
                derived.calculateCoRsInRange(begin, end, mesh, centers);
            });
        }
        if (callback) {
            callback(centers);
        }
    });
}

} // namespace

// Vertices per task, rounded up so that taskCount chunks reach the end of the mesh. A double holds
// every 32-bit count exactly. Zero vertices give a chunk of 0, so a caller that divides by the
// result must handle the empty mesh first.
std::uint64_t coRChunkSize(std::uint32_t vertexCount, std::int32_t taskCount) {
    checkTaskCount(taskCount);
    return static_cast<std::uint64_t>(
        static_cast<std::int64_t>(std::ceil(static_cast<double>(vertexCount) / static_cast<double>(taskCount))));
}

CoRCalculator::~CoRCalculator() {
    releaseComputation("its calculator was destroyed");
}

// Waits for the held computation to finish; it does not cancel it. Exceptions from the task are
// caught here because the destructor calls this.
void CoRCalculator::releaseComputation(const char* when) noexcept {
    if (!mRunningComputation.valid()) {
        return;
    }
    // Moving the future out leaves the member invalid, so a later call returns at once.
    std::future<void> computation = std::move(mRunningComputation);
    // The flag describes the computation being released, which is why calculateCoRsAsync sets it
    // for the new one only after this call.
    const bool reported = mRunningHasErrorCallback;
    try {
        computation.get();
    } catch (const std::exception& error) {
        // Nobody else will see this failure: an error callback already had it,
        // otherwise it is written to the error stream.
        if (!reported) {
            std::cerr << "CoRCalculator: a computation of centers of rotation failed, and no one took the failure "
                         "before "
                      << when << ": " << error.what() << std::endl;
        }
    } catch (...) {
        if (!reported) {
            std::cerr << "CoRCalculator: a computation of centers of rotation failed, and no one took the failure "
                         "before "
                      << when << " (an exception of unknown type)" << std::endl;
        }
    }
}

// Takes its lists by value, so splitting changes only this call's copies. Positions and weights
// move into the mesh before the triangle records are made, because prepareTriangles reads them
// from there.
CoRMesh CoRCalculator::buildCoRMesh(std::vector<glm::vec3> positions, std::vector<std::uint32_t> indices,
                                    std::vector<CoRWeights> weights, float threshold) {
    checkVertexInputs(positions, weights);
    checkIndices(indices, positions.size(), "buildCoRMesh");
    // Trailing indices that make no complete triangle are dropped: the split
    // walk and the triangle records only ever use complete triples.
    indices.resize(indices.size() - indices.size() % 3);
    if (subdivide) {
        // At a threshold of 0 even an edge between equally weighted corners would count as long.
        // The negated form also refuses a threshold that is not a number.
        if (!(threshold > 0.0f)) {
            throw std::invalid_argument("buildCoRMesh: the subdivision threshold must be above 0, not " +
                                        floatText(threshold) + " (the splitting would never end)");
        }
        subdivideEdges(positions, indices, weights, threshold);
    }
    CoRMesh mesh;
    mesh.triangles.resize(indices.size() / 3);
    mesh.positions = std::move(positions);
    mesh.weights = std::move(weights);
    prepareTriangles(std::move(indices), mesh);
    return mesh;
}

// Fills records the caller has already sized, one per complete triple: 7 indices need 2 records.
void CoRCalculator::prepareTriangles(std::vector<std::uint32_t> indices, CoRMesh& mesh) {
    if (mesh.triangles.size() != indices.size() / 3) {
        throw std::invalid_argument("prepareTriangles: " + std::to_string(indices.size() / 3) + " index triples but " +
                                    std::to_string(mesh.triangles.size()) + " triangle records");
    }
    // Each index is used on both positions and weights, so it must fit the shorter of the two
    // lists.
    checkIndices(indices, std::min(mesh.positions.size(), mesh.weights.size()), "prepareTriangles");
    for (std::size_t k = 0; k < mesh.triangles.size(); ++k) {
        const std::uint32_t a = indices[3 * k];
        const std::uint32_t b = indices[3 * k + 1];
        const std::uint32_t c = indices[3 * k + 2];
        const glm::vec3& pa = mesh.positions[a];
        const glm::vec3& pb = mesh.positions[b];
        const glm::vec3& pc = mesh.positions[c];
        const CoRWeights& wa = mesh.weights[a];
        const CoRWeights& wb = mesh.weights[b];
        const CoRWeights& wc = mesh.weights[c];
        if (wb.size() < wa.size() || wc.size() < wa.size()) {
            throw std::invalid_argument("prepareTriangles: the corners of triangle " + std::to_string(k) +
                                        " have weight lists of different lengths");
        }

        CoRTriangle& triangle = mesh.triangles[k];
        triangle.corners = {a, b, c};
        triangle.centroid = (pa + pb + pc) * oneThird;
        triangle.weights.resize(wa.size());
        for (std::size_t bone = 0; bone < wa.size(); ++bone) {
            // Mean weight of the three corners, bone by bone: corners weighted (1, 0), (1, 0) and
            // (0, 1) give about (0.667, 0.333).
            triangle.weights[bone] = (wa[bone] + wb[bone] + wc[bone]) * oneThird;
        }
        const glm::vec3 normal = glm::cross(pb - pa, pc - pa);
        // Half the length of the cross product: perpendicular sides of 3 and 4 give 12 and so an
        // area of 6. Being a length, it does not depend on the winding order, and a triangle
        // collapsed to a line gets 0.
        triangle.area = 0.5f * std::sqrt(glm::dot(normal, normal));
    }
}

// Computes one vertex by walking every triangle without an index. The result tells whether the sum
// yielded a center.
bool CoRCalculator::calculateCoR(std::uint32_t vertexIndex, const CoRMesh& mesh, glm::vec3& center) const {
    const float sigmaSquared = cor::checkedSigmaSquared(sigma);
    if (vertexIndex >= mesh.weights.size()) {
        throw std::out_of_range("calculateCoR: vertex " + std::to_string(vertexIndex) + ", but the mesh has " +
                                std::to_string(mesh.weights.size()) + " weight lists");
    }
    const CoRWeights& weights = mesh.weights[vertexIndex];
    std::vector<cor::BoneWeight> vertex;
    cor::sparseVertexWeights(weights, vertexIndex, weights.size(), vertex);

    // Every triangle in order, but only the vertex's weighted bones.
    cor::CenterSum sum;
    std::vector<cor::SharedBone> shared;
    std::vector<float> exponentials;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        const CoRTriangle& triangle = mesh.triangles[t];
        cor::checkTriangle(triangle, t, weights.size());
        // The lists are cleared rather than recreated, so their memory is reused from triangle to
        // triangle.
        shared.clear();
        for (const cor::BoneWeight& entry : vertex) {
            const float u = triangle.weights[entry.bone];
            if (u != 0.0f) {
                shared.push_back({.vertexWeight = entry.weight, .triangleWeight = u});
            }
        }
        // The similarity is built from pairs of different bones, so a triangle sharing fewer than
        // two contributes nothing. A vertex on bones 0 and 2 and a triangle weighted (0.5, 0.5, 0)
        // share only bone 0 and are skipped.
        if (shared.size() >= 2) {
            sum.add(cor::sharedSimilarity(shared, sigmaSquared, exponentials), triangle);
        }
    }
    return sum.center(center);
}

// Covers first up to but not including end, and writes only those entries of the caller's list.
void CoRCalculator::calculateCoRsInRange(std::uint32_t first, std::uint32_t end, const CoRMesh& mesh,
                                         std::vector<glm::vec3>& centers) const {
    const float sigmaSquared = cor::checkedSigmaSquared(sigma);
    if (first > end || end > mesh.positions.size() || end > centers.size()) {
        throw std::out_of_range("calculateCoRsInRange: range " + std::to_string(first) + " .. " + std::to_string(end) +
                                " does not fit a mesh of " + std::to_string(mesh.positions.size()) +
                                " vertices and a list of " + std::to_string(centers.size()) + " centers");
    }
    if (first == end) {
        return;
    }
    if (mayOverrideCalculateCoR()) {
        for (std::uint32_t v = first; v < end; ++v) {
            // The returned flag is not used: where calculateCoR writes no center, the entry keeps
            // the value it came with, which is zero in an asynchronous run.
            calculateCoR(v, mesh, centers[v]);
        }
        return;
    }
    const cor::MeshView view(mesh);
    // Built anew on each call, so many small ranges repeat this cost. The asynchronous path of
    // this class builds one index for the whole mesh instead.
    const cor::TriangleIndex index(view);
    cor::centersInRange(first, end, view, index, sigmaSquared, centers);
}

// Both callbacks run on the task's thread. They must not start or await a computation on this same
// calculator, since the task could then wait for itself.
void CoRCalculator::calculateCoRsAsync(const CoRMesh& mesh, CoRCallback callback, CoRErrorCallback onError) {
    // Checked before the release, so a refused task count leaves the earlier computation held.
    checkTaskCount(taskCount);
    const float sigmaSquared = cor::checkedSigmaSquared(sigma);
    releaseComputation("a new computation replaced it");
    // The task owns its copies of the mesh, the callbacks and the settings, so
    // the caller's mesh is not touched while it runs, and this calculator only
    // when its class has a calculateCoR of its own. This class's computation
    // needs only a flat copy of what it reads, made here on the workers.
    const std::int32_t tasks = taskCount;
    if (mayOverrideCalculateCoR()) {
        mRunningHasErrorCallback = static_cast<bool>(onError);
        // This path reads sigma through `this` while it runs, so the calculator must stay alive
        // and its sigma unchanged until the task ends. The other path carries the squared value
        // with it.
        mRunningComputation =
            std::async(std::launch::async, [mesh, callback = std::move(callback), onError = std::move(onError), tasks,
                                            this] { computeEverything(mesh, tasks, *this, callback, onError); });
        return;
    }
    // Small meshes and single-task runs use one thread; otherwise the smaller of pool size and
    // task count applies, so a pool of 8 with 4 tasks gives 4.
    const std::size_t threads = mesh.positions.size() < coRMeasuredVertexLimit || tasks == 1
                                    ? 1
                                    : std::min(cor::poolThreadCount(), static_cast<std::size_t>(tasks));
    cor::MeshCopy copy(mesh, threads);
    mRunningHasErrorCallback = static_cast<bool>(onError);
    // The async policy starts the work right away; a deferred task would not run until someone
    // waited for it.
    mRunningComputation = std::async(std::launch::async, [copy = std::move(copy), callback = std::move(callback),
                                                          onError = std::move(onError), sigmaSquared, tasks, threads] {
        computeEverything(copy, sigmaSquared, tasks, threads, callback, onError);
    });
}

// Compares the exact class, so a derived class takes the per-vertex path even if it leaves
// calculateCoR as it is.
bool CoRCalculator::mayOverrideCalculateCoR() const {
    // The fast search computes exactly what this class's calculateCoR does;
    // another class's calculateCoR may compute something else.
    return typeid(*this) != typeid(CoRCalculator);
}

// Rethrows the computation's failure to the caller, even if an error callback has already had it.
// The future is moved out first, so a second call returns at once, also after a failure.
void CoRCalculator::waitForCompletion() {
    if (mRunningComputation.valid()) {
        std::future<void> computation = std::move(mRunningComputation);
        computation.get();
    }
}

} // namespace kav
