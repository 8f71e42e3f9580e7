#include "CoR/CoRSearch.hpp"

#include "CoR/CoRPool.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

namespace kav::cor {

namespace {

bool acceptableWeight(float weight) {
    return std::abs(weight) <= maxWeightMagnitude;
}

bool finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Key of a vertex's nonzero weights for recognising identical weight lists: a
// zero is never stored and NaN is refused, so equal bits mean equal values.
struct WeightsKey {
    std::vector<std::uint64_t> bits;

    bool operator==(const WeightsKey&) const = default;
};

struct WeightsKeyHash {
    std::size_t operator()(const WeightsKey& key) const {
        std::uint64_t hash = 0xcbf29ce484222325ull;
        for (const std::uint64_t bits : key.bits) {
            hash = (hash ^ bits) * 0x100000001b3ull;
        }
        return static_cast<std::size_t>(hash ^ (hash >> 29));
    }
};

WeightsKey keyOf(std::span<const BoneWeight> sparse) {
    WeightsKey key;
    key.bits.reserve(sparse.size());
    for (const BoneWeight& entry : sparse) {
        key.bits.push_back((std::uint64_t{entry.bone} << 32) | std::bit_cast<std::uint32_t>(entry.weight));
    }
    return key;
}

// Working storage of one vertex range, reused from vertex to vertex.
struct Scratch {
    std::vector<BoneWeight> vertex;
    std::vector<std::uint32_t> candidates;
    std::vector<std::uint64_t> seen;
    std::vector<SharedBone> shared;
    std::vector<float> exponentials;
};

// Ascending triangles that share at least two weighted bones with the vertex:
// the union of the index's lists of every pair of the vertex's bones. The union
// is marked in a bit set over the triangles, whose touched words are then read
// in order: no sort. `seen` is scratch space.
void gatherCandidates(std::span<const BoneWeight> vertex, const TriangleIndex& index,
                      std::vector<std::uint32_t>& candidates, std::vector<std::uint64_t>& seen) {
    candidates.clear();
    // Cleared whole: a throw of an earlier call may have left bits set.
    seen.assign((index.triangleCount() + 63) / 64, 0);
    std::size_t lowWord = seen.size();
    std::size_t highWord = 0;
    std::size_t lists = 0;
    for (std::size_t a = 0; a < vertex.size(); ++a) {
        for (std::size_t b = a + 1; b < vertex.size(); ++b) {
            const auto triangles = index.trianglesWithBones(vertex[a].bone, vertex[b].bone);
            if (triangles.empty()) {
                continue;
            }
            ++lists;
            lowWord = std::min<std::size_t>(lowWord, triangles.front() / 64);
            highWord = std::max<std::size_t>(highWord, triangles.back() / 64);
            for (const std::uint32_t t : triangles) {
                seen[t / 64] |= std::uint64_t{1} << (t % 64);
            }
        }
    }
    for (std::size_t word = lowWord; lists > 0 && word <= highWord; ++word) {
        for (std::uint64_t bits = seen[word]; bits != 0; bits &= bits - 1) {
            candidates.push_back(
                static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
        }
        seen[word] = 0;
    }
}

// The bones weighted in both sorted lists, ascending.
void intersect(std::span<const BoneWeight> vertex, std::span<const BoneWeight> triangle,
               std::vector<SharedBone>& shared) {
    shared.clear();
    auto v = vertex.begin();
    auto t = triangle.begin();
    while (v != vertex.end() && t != triangle.end()) {
        if (v->bone < t->bone) {
            ++v;
        } else if (t->bone < v->bone) {
            ++t;
        } else {
            shared.push_back({.vertexWeight = v->weight, .triangleWeight = t->weight});
            ++v;
            ++t;
        }
    }
}

bool centerOfVertex(std::span<const BoneWeight> vertex, const CoRMesh& mesh, const TriangleIndex& index,
                    float sigmaSquared, Scratch& scratch, glm::vec3& center) {
    CenterSum sum;
    gatherCandidates(vertex, index, scratch.candidates, scratch.seen);
    for (const std::uint32_t t : scratch.candidates) {
        intersect(vertex, index.triangleWeights(t), scratch.shared);
        if (scratch.shared.size() < 2) {
            continue;
        }
        sum.add(sharedSimilarity(scratch.shared, sigmaSquared, scratch.exponentials), mesh.triangles[t]);
    }
    return sum.center(center);
}

// Keys up to this many are sorted by counting; larger key ranges by comparison.
constexpr std::uint64_t countingSortKeyLimit = std::uint64_t{1} << 22;

// Sorts (key, triangle) entries by key, keeping entries of equal keys in their
// order, for keys below keyCount.
void sortPairsByKey(std::vector<std::pair<std::uint64_t, std::uint32_t>>& pairs, std::uint64_t keyCount) {
    if (keyCount > countingSortKeyLimit || keyCount > pairs.size() * 16 + 1024) {
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
        return;
    }
    // A counting sort is stable and linear: the index is built once per
    // computation, and a comparison sort was the serial bulk of it.
    std::vector<std::uint32_t> starts(static_cast<std::size_t>(keyCount) + 1, 0);
    for (const auto& entry : pairs) {
        ++starts[static_cast<std::size_t>(entry.first) + 1];
    }
    for (std::size_t k = 1; k < starts.size(); ++k) {
        starts[k] += starts[k - 1];
    }
    std::vector<std::pair<std::uint64_t, std::uint32_t>> sorted(pairs.size());
    for (const auto& entry : pairs) {
        sorted[starts[static_cast<std::size_t>(entry.first)]++] = entry;
    }
    pairs = std::move(sorted);
}

} // namespace

float checkedSigmaSquared(float sigma) {
    const float sigmaSquared = sigma * sigma;
    if (!(sigmaSquared > 0.0f)) {
        throw std::invalid_argument("The similarity width sigma must have a nonzero square, but sigma is " +
                                    std::to_string(sigma));
    }
    return sigmaSquared;
}

void sparseVertexWeights(const CoRWeights& weights, std::uint32_t vertex, std::size_t boneCount,
                         std::vector<BoneWeight>& sparse) {
    if (weights.size() != boneCount) {
        throw std::invalid_argument("Vertex " + std::to_string(vertex) + " has " + std::to_string(weights.size()) +
                                    " weights, but the mesh has " + std::to_string(boneCount) + " bones");
    }
    sparse.clear();
    for (std::size_t bone = 0; bone < weights.size(); ++bone) {
        const float weight = weights[bone];
        if (!acceptableWeight(weight)) {
            throw std::invalid_argument("Weight of bone " + std::to_string(bone) + " of vertex " +
                                        std::to_string(vertex) + " is " + std::to_string(weight) +
                                        "; weights must be finite and at most 1e9 in magnitude");
        }
        if (weight != 0.0f) {
            sparse.push_back({.bone = static_cast<std::uint32_t>(bone), .weight = weight});
        }
    }
}

float sharedSimilarity(std::span<const SharedBone> shared, float sigmaSquared, std::vector<float>& exponentials) {
    const std::size_t n = shared.size();
    exponentials.resize(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const float e = similarityExponential(shared[i].vertexWeight, shared[j].vertexWeight,
                                                  shared[i].triangleWeight, shared[j].triangleWeight, sigmaSquared);
            exponentials[i * n + j] = e;
            exponentials[j * n + i] = e;
        }
    }
    // The products keep the formula's order w_i w_j u_i u_j, which differs
    // between (i, j) and (j, i) in rounding; only the exponential is shared.
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            if (i == j) {
                continue;
            }
            const float wi = shared[i].vertexWeight;
            const float wj = shared[j].vertexWeight;
            const float ui = shared[i].triangleWeight;
            const float uj = shared[j].triangleWeight;
            sum += wi * wj * ui * uj * exponentials[i * n + j];
        }
    }
    return sum;
}

void CenterSum::add(float similarity, const CoRTriangle& triangle) {
    const float c = similarity * triangle.area;
    total += c;
    weighted.x += c * triangle.centroid.x;
    weighted.y += c * triangle.centroid.y;
    weighted.z += c * triangle.centroid.z;
}

bool CenterSum::center(glm::vec3& result) const {
    if (total == 0.0f) {
        result = glm::vec3(0.0f);
        return false;
    }
    result = glm::vec3(weighted.x / total, weighted.y / total, weighted.z / total);
    return true;
}

void checkTriangle(const CoRTriangle& triangle, std::size_t index, std::size_t boneCount) {
    // Made only for a message: this runs once per triangle and vertex in calculateCoR.
    const auto name = [index] { return "Triangle record " + std::to_string(index); };
    if (triangle.weights.size() != boneCount) {
        throw std::invalid_argument(name() + " has " + std::to_string(triangle.weights.size()) +
                                    " weights, but the mesh has " + std::to_string(boneCount) + " bones");
    }
    if (!std::isfinite(triangle.area) || !finite(triangle.centroid)) {
        throw std::invalid_argument(name() + " has a centroid or area that is not finite");
    }
    if (!std::all_of(triangle.weights.begin(), triangle.weights.end(), acceptableWeight)) {
        throw std::invalid_argument(name() + " has a weight that is not finite or larger than 1e9 in magnitude");
    }
}

TriangleIndex::TriangleIndex(const CoRMesh& mesh, std::size_t parts) {
    if (mesh.weights.size() != mesh.positions.size()) {
        throw std::invalid_argument("The mesh has " + std::to_string(mesh.positions.size()) + " positions but " +
                                    std::to_string(mesh.weights.size()) + " weight lists");
    }
    mBoneCount = mesh.weights.empty() ? 0 : mesh.weights.front().size();

    // Every triangle's nonzero weights, and one (pair key, triangle) entry for
    // each pair of them. Consecutive blocks of triangles are read in parallel
    // and joined in triangle order, so a stable sort by key keeps each pair's
    // triangles ascending; a failing check reports the first bad triangle.
    struct Block {
        std::vector<BoneWeight> weights;
        std::vector<std::uint32_t> counts; // nonzero weights per triangle
        std::vector<std::pair<std::uint64_t, std::uint32_t>> pairs;
    };
    const std::size_t triangleCount = mesh.triangles.size();
    const std::size_t blockCount = std::max<std::size_t>(1, std::min(parts, triangleCount / 256));
    const std::size_t perBlock = (triangleCount + blockCount - 1) / blockCount;
    std::vector<Block> blocks(blockCount);
    const auto readBlock = [&](std::size_t k) {
        Block& block = blocks[k];
        const std::size_t end = std::min(triangleCount, (k + 1) * perBlock);
        for (std::size_t t = k * perBlock; t < end; ++t) {
            const CoRTriangle& triangle = mesh.triangles[t];
            checkTriangle(triangle, t, mBoneCount);
            const std::size_t begin = block.weights.size();
            for (std::size_t bone = 0; bone < triangle.weights.size(); ++bone) {
                if (triangle.weights[bone] != 0.0f) {
                    block.weights.push_back(
                        {.bone = static_cast<std::uint32_t>(bone), .weight = triangle.weights[bone]});
                }
            }
            for (std::size_t a = begin; a < block.weights.size(); ++a) {
                for (std::size_t b = a + 1; b < block.weights.size(); ++b) {
                    block.pairs.emplace_back(std::uint64_t{block.weights[a].bone} * mBoneCount + block.weights[b].bone,
                                             static_cast<std::uint32_t>(t));
                }
            }
            block.counts.push_back(static_cast<std::uint32_t>(block.weights.size() - begin));
        }
    };
    if (blockCount == 1) {
        readBlock(0);
    } else {
        runParts(blockCount, readBlock);
    }

    std::vector<std::pair<std::uint64_t, std::uint32_t>> pairs;
    std::size_t weightTotal = 0;
    std::size_t pairTotal = 0;
    for (const Block& block : blocks) {
        weightTotal += block.weights.size();
        pairTotal += block.pairs.size();
    }
    mWeights.reserve(weightTotal);
    pairs.reserve(pairTotal);
    mWeightOffsets.reserve(triangleCount + 1);
    mWeightOffsets.push_back(0);
    for (const Block& block : blocks) {
        mWeights.insert(mWeights.end(), block.weights.begin(), block.weights.end());
        pairs.insert(pairs.end(), block.pairs.begin(), block.pairs.end());
        for (const std::uint32_t count : block.counts) {
            mWeightOffsets.push_back(mWeightOffsets.back() + count);
        }
    }
    sortPairsByKey(pairs, std::uint64_t{mBoneCount} * mBoneCount);

    mPairTriangles.reserve(pairs.size());
    for (const auto& [key, triangle] : pairs) {
        if (mPairKeys.empty() || mPairKeys.back() != key) {
            mPairKeys.push_back(key);
            mPairOffsets.push_back(static_cast<std::uint32_t>(mPairTriangles.size()));
        }
        mPairTriangles.push_back(triangle);
    }
    mPairOffsets.push_back(static_cast<std::uint32_t>(mPairTriangles.size()));
}

std::span<const BoneWeight> TriangleIndex::triangleWeights(std::uint32_t triangle) const {
    return std::span(mWeights).subspan(mWeightOffsets[triangle],
                                       mWeightOffsets[triangle + 1] - mWeightOffsets[triangle]);
}

std::span<const std::uint32_t> TriangleIndex::trianglesWithBones(std::uint32_t lowerBone,
                                                                 std::uint32_t higherBone) const {
    const std::uint64_t key = std::uint64_t{lowerBone} * mBoneCount + higherBone;
    const auto found = std::lower_bound(mPairKeys.begin(), mPairKeys.end(), key);
    if (found == mPairKeys.end() || *found != key) {
        return {};
    }
    const auto p = static_cast<std::size_t>(found - mPairKeys.begin());
    return std::span(mPairTriangles).subspan(mPairOffsets[p], mPairOffsets[p + 1] - mPairOffsets[p]);
}

void centersInRange(std::uint32_t first, std::uint32_t end, const CoRMesh& mesh, const TriangleIndex& index,
                    float sigmaSquared, std::vector<glm::vec3>& centers) {
    Scratch scratch;
    std::unordered_map<WeightsKey, glm::vec3, WeightsKeyHash> known;
    for (std::uint32_t v = first; v < end; ++v) {
        sparseVertexWeights(mesh.weights[v], v, index.boneCount(), scratch.vertex);
        if (scratch.vertex.size() < 2) {
            // No pair of distinct weighted bones: every similarity is 0.
            centers[v] = glm::vec3(0.0f);
            continue;
        }
        auto [entry, added] = known.try_emplace(keyOf(scratch.vertex));
        if (added) {
            centerOfVertex(scratch.vertex, mesh, index, sigmaSquared, scratch, entry->second);
        }
        centers[v] = entry->second;
    }
}

void centersOfAllVertices(const CoRMesh& mesh, const TriangleIndex& index, float sigmaSquared, std::int32_t taskCount,
                          std::vector<glm::vec3>& centers) {
    const auto vertexCount = static_cast<std::uint32_t>(mesh.weights.size());
    // Vertices with identical weights have identical centers: each distinct
    // weight list is computed once for the whole mesh (not once per part), and
    // the parts share out the distinct lists. A vertex's first occurrence
    // stands for its list. Done in vertex order, so the first vertex with
    // unusable weights is the one reported.
    constexpr std::uint32_t noCenter = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> listOfVertex(vertexCount, noCenter);
    std::vector<std::uint32_t> firstVertexOfList;
    {
        // The keys are made in parallel blocks, which also check the weights:
        // the lowest failing block holds the first failing vertex.
        std::vector<WeightsKey> keys(vertexCount);
        const std::size_t blockCount =
            std::max<std::size_t>(1, std::min<std::size_t>(poolThreadCount() * 4, vertexCount / 256));
        const std::size_t perBlock = (vertexCount + blockCount - 1) / blockCount;
        runParts(blockCount, [&](std::size_t block) {
            std::vector<BoneWeight> sparse;
            const std::size_t end = std::min<std::size_t>(vertexCount, (block + 1) * perBlock);
            for (std::size_t v = block * perBlock; v < end; ++v) {
                sparseVertexWeights(mesh.weights[v], static_cast<std::uint32_t>(v), index.boneCount(), sparse);
                // Fewer than two weighted bones: every similarity is 0, and the
                // empty key marks it.
                if (sparse.size() >= 2) {
                    keys[v] = keyOf(sparse);
                }
            }
        });
        std::unordered_map<WeightsKey, std::uint32_t, WeightsKeyHash> lists;
        lists.reserve(vertexCount);
        for (std::uint32_t v = 0; v < vertexCount; ++v) {
            if (keys[v].bits.empty()) {
                continue;
            }
            const auto [entry, added] =
                lists.try_emplace(std::move(keys[v]), static_cast<std::uint32_t>(firstVertexOfList.size()));
            if (added) {
                firstVertexOfList.push_back(v);
            }
            listOfVertex[v] = entry->second;
        }
    }

    // The lists are handed out one at a time, the costliest first (by the
    // length of the triangle lists they search), so that no thread is left
    // with a long list at the end.
    const std::size_t listCount = firstVertexOfList.size();
    std::vector<glm::vec3> listCenters(listCount);
    std::vector<std::pair<std::size_t, std::uint32_t>> costs(listCount); // (bound, list)
    const std::size_t blocks = std::min<std::size_t>(listCount, poolThreadCount() * 4);
    runParts(blocks, [&](std::size_t block) {
        std::vector<BoneWeight> sparse;
        for (std::size_t list = block * listCount / blocks; list < (block + 1) * listCount / blocks; ++list) {
            const std::uint32_t v = firstVertexOfList[list];
            sparseVertexWeights(mesh.weights[v], v, index.boneCount(), sparse);
            std::size_t bound = 0;
            for (std::size_t a = 0; a < sparse.size(); ++a) {
                for (std::size_t b = a + 1; b < sparse.size(); ++b) {
                    bound += index.trianglesWithBones(sparse[a].bone, sparse[b].bone).size() * sparse.size();
                }
            }
            costs[list] = {bound, static_cast<std::uint32_t>(list)};
        }
    });
    std::sort(costs.begin(), costs.end(), [](const auto& l, const auto& r) { return l.first > r.first; });
    // The task count bounds how many threads work at once.
    runParts(
        listCount,
        [&](std::size_t k) {
            thread_local Scratch scratch;
            const std::uint32_t list = costs[k].second;
            const std::uint32_t v = firstVertexOfList[list];
            sparseVertexWeights(mesh.weights[v], v, index.boneCount(), scratch.vertex);
            centerOfVertex(scratch.vertex, mesh, index, sigmaSquared, scratch, listCenters[list]);
        },
        static_cast<std::size_t>(std::max(taskCount, 1)));
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        centers[v] = listOfVertex[v] == noCenter ? glm::vec3(0.0f) : listCenters[listOfVertex[v]];
    }
}

} // namespace kav::cor
