#include "CoR/CoRSearch.hpp"

#include "CoR/CoRPool.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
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

bool centerOfVertex(std::span<const BoneWeight> vertex, const TriangleIndex& index, float sigmaSquared,
                    Scratch& scratch, glm::vec3& center) {
    CenterSum sum;
    gatherCandidates(vertex, index, scratch.candidates, scratch.seen);
    for (const std::uint32_t t : scratch.candidates) {
        intersect(vertex, index.triangleWeights(t), scratch.shared);
        if (scratch.shared.size() < 2) {
            continue;
        }
        sum.add(sharedSimilarity(scratch.shared, sigmaSquared, scratch.exponentials), index.area(t), index.centroid(t));
    }
    return sum.center(center);
}

// Key ranges up to this many are sorted by counting; larger ones by comparison.
constexpr std::uint64_t countingSortKeyLimit = std::uint64_t{1} << 22;

// One pair of a triangle's weighted bones: key lower * boneCount + higher.
struct PairEntry {
    std::uint64_t key;
    std::uint32_t triangle;
};

// The lower bones whose pairs go to bucket k of `buckets`: lower * buckets /
// boneCount == k, that is from ceil(k * boneCount / buckets) on.
std::uint64_t firstLowerBoneOfBucket(std::size_t k, std::size_t buckets, std::size_t boneCount) {
    return (std::uint64_t{k} * boneCount + buckets - 1) / buckets;
}

constexpr std::uint32_t noVertex = std::numeric_limits<std::uint32_t>::max();

// What the whole-mesh computation knows of one vertex.
struct VertexEntry {
    const BoneWeight* weights = nullptr; // its nonzero weights, bones ascending
    std::uint32_t count = 0;
    // The first vertex with the same nonzero weights, whose center it takes;
    // noVertex when it has fewer than two (its center is 0).
    std::uint32_t representative = noVertex;
    std::uint64_t hash = 0;
    // A bound on its work: the lengths of the triangle lists it searches.
    std::uint64_t cost = 0;

    std::span<const BoneWeight> sparse() const { return {weights, count}; }
};

std::uint64_t hashOf(std::span<const BoneWeight> sparse) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const BoneWeight& entry : sparse) {
        hash = (hash ^ ((std::uint64_t{entry.bone} << 32) | std::bit_cast<std::uint32_t>(entry.weight))) *
               0x100000001b3ull;
    }
    // A final mix, so that both the low bits (the slot) and the high bits (the
    // shard) vary.
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    return hash;
}

// Zero is never stored and NaN is refused, so equal bits mean equal values,
// and bits that differ (0.5 and 0.5000001) are different lists.
bool sameWeights(const VertexEntry& a, const VertexEntry& b) {
    return a.hash == b.hash && a.count == b.count &&
           std::memcmp(a.weights, b.weights, a.count * sizeof(BoneWeight)) == 0;
}

std::uint64_t searchCost(std::span<const BoneWeight> sparse, const TriangleIndex& index) {
    std::uint64_t bound = 0;
    for (std::size_t a = 0; a < sparse.size(); ++a) {
        for (std::size_t b = a + 1; b < sparse.size(); ++b) {
            bound += index.trianglesWithBones(sparse[a].bone, sparse[b].bone).size() * sparse.size();
        }
    }
    return bound;
}

// Every vertex's nonzero weights (checked, in vertex order, so the first
// unusable vertex is the one reported), hash and search cost, in blocks on at
// most `threads` of the shared workers; the weights stay in the blocks' storage.
std::vector<VertexEntry> describeVertices(const MeshView& mesh, const TriangleIndex& index, std::size_t threads,
                                          std::vector<std::vector<BoneWeight>>& storage) {
    const std::size_t vertexCount = mesh.weightListCount();
    std::vector<VertexEntry> entries(vertexCount);
    const std::size_t blockCount = std::max<std::size_t>(1, std::min(threads * 4, vertexCount / 256));
    storage.resize(blockCount);
    const auto describeBlock = [&](std::size_t block) {
        const std::size_t begin = block * vertexCount / blockCount;
        const std::size_t end = (block + 1) * vertexCount / blockCount;
        std::vector<BoneWeight>& weights = storage[block];
        weights.reserve((end - begin) * 4);
        std::vector<std::size_t> offsets(end - begin);
        std::vector<BoneWeight> sparse;
        for (std::size_t v = begin; v < end; ++v) {
            sparseVertexWeights(mesh.vertexWeights(v), static_cast<std::uint32_t>(v), index.boneCount(), sparse);
            // Fewer than two weighted bones: every similarity is 0.
            if (sparse.size() >= 2) {
                entries[v].count = static_cast<std::uint32_t>(sparse.size());
                offsets[v - begin] = weights.size();
                weights.insert(weights.end(), sparse.begin(), sparse.end());
            }
        }
        // The storage has stopped moving.
        for (std::size_t v = begin; v < end; ++v) {
            VertexEntry& entry = entries[v];
            if (entry.count != 0) {
                entry.weights = weights.data() + offsets[v - begin];
                entry.hash = hashOf(entry.sparse());
                entry.cost = searchCost(entry.sparse(), index);
            }
        }
    };
    runParts(blockCount, describeBlock, threads);
    return entries;
}

// Points every vertex that has weights at the first vertex with the same
// ones. The vertices are shared out by hash, each share walked in vertex
// order through an open-addressing table of its own, so the first of equal
// vertices is always the one found.
void findRepresentatives(std::vector<VertexEntry>& entries, std::size_t shards) {
    runParts(shards, [&](std::size_t shard) {
        const auto ours = [&](const VertexEntry& entry) {
            return entry.count != 0 && (entry.hash >> 40) % shards == shard;
        };
        std::size_t members = 0;
        for (const VertexEntry& entry : entries) {
            members += ours(entry) ? 1 : 0;
        }
        const std::size_t mask = std::bit_ceil(2 * members + 1) - 1;
        std::vector<std::uint32_t> table(mask + 1, noVertex);
        for (std::size_t v = 0; v < entries.size(); ++v) {
            VertexEntry& entry = entries[v];
            if (!ours(entry)) {
                continue;
            }
            for (std::size_t slot = entry.hash & mask;; slot = (slot + 1) & mask) {
                if (table[slot] == noVertex) {
                    table[slot] = static_cast<std::uint32_t>(v);
                    entry.representative = static_cast<std::uint32_t>(v);
                    break;
                }
                if (sameWeights(entries[table[slot]], entry)) {
                    entry.representative = table[slot];
                    break;
                }
            }
        }
    });
}

// The vertices to compute (those that stand for their weights), costliest
// first, so that no thread is left with a long one at the end: sorted by
// counting on the cost's leading bits, which is linear and orders costs to
// within a sixteenth.
std::vector<std::uint32_t> costliestFirst(const std::vector<VertexEntry>& entries) {
    // A non-negative float's bits order like its value; below the sign bit,
    // its 8 exponent bits and 4 leading mantissa bits are kept.
    constexpr std::uint32_t bucketCount = 1u << 12;
    const auto slotOf = [](std::uint64_t cost) {
        return bucketCount - 1 - (std::bit_cast<std::uint32_t>(static_cast<float>(cost)) >> 19);
    };
    std::vector<std::uint32_t> starts(bucketCount + 1, 0);
    for (std::size_t v = 0; v < entries.size(); ++v) {
        if (entries[v].representative == v) {
            ++starts[slotOf(entries[v].cost) + 1];
        }
    }
    for (std::size_t k = 1; k < starts.size(); ++k) {
        starts[k] += starts[k - 1];
    }
    std::vector<std::uint32_t> order(starts.back());
    for (std::size_t v = 0; v < entries.size(); ++v) {
        if (entries[v].representative == v) {
            order[starts[slotOf(entries[v].cost)]++] = static_cast<std::uint32_t>(v);
        }
    }
    return order;
}

// Cuts the ordered vertices into runs that shrink as the work goes: each run
// takes about a quarter of its thread's share of what is left. The first runs
// are long, so handing them out costs nothing, and the last are single cheap
// vertices, so no thread waits long for the others at the end. Returns the
// first position of each run and the end.
std::vector<std::size_t> shrinkingRuns(const std::vector<std::uint32_t>& order, const std::vector<VertexEntry>& entries,
                                       std::size_t threads) {
    // One more than the bound, so that a vertex of cost 0 still counts.
    const auto costOf = [&](std::uint32_t v) { return entries[v].cost + 1; };
    std::uint64_t remaining = 0;
    for (const std::uint32_t v : order) {
        remaining += costOf(v);
    }
    std::vector<std::size_t> starts;
    for (std::size_t k = 0; k < order.size();) {
        starts.push_back(k);
        const std::uint64_t target = remaining / (threads * 4);
        std::uint64_t run = 0;
        do {
            run += costOf(order[k++]);
        } while (k < order.size() && run < target);
        remaining -= run;
    }
    starts.push_back(order.size());
    return starts;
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

void sparseVertexWeights(std::span<const float> weights, std::uint32_t vertex, std::size_t boneCount,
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

void CenterSum::add(float similarity, float area, const glm::vec3& centroid) {
    const float c = similarity * area;
    total += c;
    weighted.x += c * centroid.x;
    weighted.y += c * centroid.y;
    weighted.z += c * centroid.z;
}

bool CenterSum::center(glm::vec3& result) const {
    if (total == 0.0f) {
        result = glm::vec3(0.0f);
        return false;
    }
    result = glm::vec3(weighted.x / total, weighted.y / total, weighted.z / total);
    return true;
}

void checkTriangle(std::span<const float> weights, const glm::vec3& centroid, float area, std::size_t index,
                   std::size_t boneCount) {
    // Made only for a message: this runs once per triangle and vertex in calculateCoR.
    const auto name = [index] { return "Triangle record " + std::to_string(index); };
    if (weights.size() != boneCount) {
        throw std::invalid_argument(name() + " has " + std::to_string(weights.size()) + " weights, but the mesh has " +
                                    std::to_string(boneCount) + " bones");
    }
    if (!std::isfinite(area) || !finite(centroid)) {
        throw std::invalid_argument(name() + " has a centroid or area that is not finite");
    }
    if (!std::all_of(weights.begin(), weights.end(), acceptableWeight)) {
        throw std::invalid_argument(name() + " has a weight that is not finite or larger than 1e9 in magnitude");
    }
}

TriangleIndex::TriangleIndex(const MeshView& mesh, std::size_t parts) {
    if (mesh.weightListCount() != mesh.positionCount()) {
        throw std::invalid_argument("The mesh has " + std::to_string(mesh.positionCount()) + " positions but " +
                                    std::to_string(mesh.weightListCount()) + " weight lists");
    }
    mBoneCount = mesh.weightListCount() == 0 ? 0 : mesh.vertexWeights(0).size();

    // Two passes on the shared workers. The first reads consecutive blocks of
    // triangles: it checks each one (the lowest failing block holds the first
    // bad triangle), keeps its centroid, area and nonzero weights, and counts
    // the pairs of its weighted bones by bucket, a bucket being a range of
    // lower bones. The second moves block k's weights into place and makes
    // bucket k's lists: it walks the pairs of every block in triangle order,
    // keeping those of its bucket, and sorts them stably by key, so each
    // pair's triangles come out ascending. The pairs are never stored.
    const std::size_t triangleCount = mesh.triangleCount();
    const std::size_t blockCount = std::max<std::size_t>(1, std::min(parts, triangleCount / 256));
    struct Block {
        std::vector<BoneWeight> weights;
        std::vector<std::uint32_t> counts;    // nonzero weights per triangle
        std::vector<std::size_t> bucketPairs; // pairs per bucket
        std::vector<std::uint64_t> keys;      // of the pairs in bucket k (the block's number) ...
        std::vector<std::uint32_t> offsets;   // ... and where their triangles start
    };
    std::vector<Block> blocks(blockCount);
    mWeightOffsets = FreshArray<std::uint32_t>(triangleCount + 1);
    mWeightOffsets[0] = 0;
    mCentroids = FreshArray<glm::vec3>(triangleCount);
    mAreas = FreshArray<float>(triangleCount);
    const auto blockBegin = [&](std::size_t k) { return k * triangleCount / blockCount; };
    const auto bucketOf = [&](std::uint64_t lowerBone) { return lowerBone * blockCount / mBoneCount; };
    const auto readBlock = [&](std::size_t k) {
        Block& block = blocks[k];
        block.bucketPairs.assign(blockCount, 0);
        block.counts.reserve(blockBegin(k + 1) - blockBegin(k));
        block.weights.reserve((blockBegin(k + 1) - blockBegin(k)) * 6);
        for (std::size_t t = blockBegin(k); t < blockBegin(k + 1); ++t) {
            const std::span<const float> weights = mesh.triangleWeights(t);
            checkTriangle(weights, mesh.centroid(t), mesh.area(t), t, mBoneCount);
            mCentroids[t] = mesh.centroid(t);
            mAreas[t] = mesh.area(t);
            const std::size_t begin = block.weights.size();
            for (std::size_t bone = 0; bone < weights.size(); ++bone) {
                if (weights[bone] != 0.0f) {
                    block.weights.push_back({.bone = static_cast<std::uint32_t>(bone), .weight = weights[bone]});
                }
            }
            const std::size_t count = block.weights.size() - begin;
            for (std::size_t a = 0; a + 1 < count; ++a) {
                block.bucketPairs[bucketOf(block.weights[begin + a].bone)] += count - 1 - a;
            }
            block.counts.push_back(static_cast<std::uint32_t>(count));
        }
    };
    runParts(blockCount, readBlock);

    std::vector<std::uint32_t> weightBases(blockCount + 1, 0);
    std::vector<std::uint32_t> pairBases(blockCount + 1, 0); // of each bucket
    for (std::size_t k = 0; k < blockCount; ++k) {
        weightBases[k + 1] = weightBases[k] + static_cast<std::uint32_t>(blocks[k].weights.size());
        std::size_t pairs = 0;
        for (const Block& block : blocks) {
            pairs += block.bucketPairs[k];
        }
        pairBases[k + 1] = pairBases[k] + static_cast<std::uint32_t>(pairs);
    }
    mWeights = FreshArray<BoneWeight>(weightBases.back());
    mPairTriangles = FreshArray<std::uint32_t>(pairBases.back());

    // Calls visit(key, triangle) for every pair of bucket k, in triangle order.
    const auto forPairsOfBucket = [&](std::size_t k, auto&& visit) {
        const std::uint64_t firstLower = firstLowerBoneOfBucket(k, blockCount, mBoneCount);
        const std::uint64_t endLower = firstLowerBoneOfBucket(k + 1, blockCount, mBoneCount);
        for (std::size_t b = 0; b < blockCount; ++b) {
            const Block& block = blocks[b];
            const BoneWeight* weights = block.weights.data();
            auto t = static_cast<std::uint32_t>(blockBegin(b));
            for (const std::uint32_t count : block.counts) {
                // The bones ascend: the pairs of this bucket have their lower
                // bone in one run.
                for (std::uint32_t i = 0; i + 1 < count && weights[i].bone < endLower; ++i) {
                    if (weights[i].bone < firstLower) {
                        continue;
                    }
                    const std::uint64_t lower = std::uint64_t{weights[i].bone} * mBoneCount;
                    for (std::uint32_t j = i + 1; j < count; ++j) {
                        visit(lower + weights[j].bone, t);
                    }
                }
                weights += count;
                ++t;
            }
        }
    };
    const auto placeBlock = [&](std::size_t k) {
        Block& own = blocks[k];
        std::copy(own.weights.begin(), own.weights.end(), mWeights.data() + weightBases[k]);
        std::uint32_t offset = weightBases[k];
        for (std::size_t i = 0; i < own.counts.size(); ++i) {
            offset += own.counts[i];
            mWeightOffsets[blockBegin(k) + i + 1] = offset;
        }

        // Bucket k holds the keys from its first lower bone's to the next
        // bucket's.
        const std::uint64_t keyBegin = firstLowerBoneOfBucket(k, blockCount, mBoneCount) * mBoneCount;
        const std::uint64_t keyRange = firstLowerBoneOfBucket(k + 1, blockCount, mBoneCount) * mBoneCount - keyBegin;
        const std::size_t pairCount = pairBases[k + 1] - pairBases[k];
        std::uint32_t* const out = mPairTriangles.data() + pairBases[k];
        if (keyRange <= countingSortKeyLimit && keyRange <= pairCount * 16 + 1024) {
            std::vector<std::uint32_t> starts(static_cast<std::size_t>(keyRange) + 1, 0);
            forPairsOfBucket(k, [&](std::uint64_t key, std::uint32_t) { ++starts[key - keyBegin + 1]; });
            for (std::size_t r = 0; r < keyRange; ++r) {
                if (starts[r + 1] != 0) {
                    own.keys.push_back(keyBegin + r);
                    own.offsets.push_back(pairBases[k] + starts[r]);
                }
                starts[r + 1] += starts[r];
            }
            forPairsOfBucket(k, [&](std::uint64_t key, std::uint32_t t) { out[starts[key - keyBegin]++] = t; });
        } else {
            // Few pairs over a wide range of keys: a comparison sort beats
            // clearing a long table.
            std::vector<PairEntry> sorted;
            sorted.reserve(pairCount);
            forPairsOfBucket(k, [&](std::uint64_t key, std::uint32_t t) { sorted.push_back({key, t}); });
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const PairEntry& l, const PairEntry& r) { return l.key < r.key; });
            for (std::size_t p = 0; p < sorted.size(); ++p) {
                if (own.keys.empty() || own.keys.back() != sorted[p].key) {
                    own.keys.push_back(sorted[p].key);
                    own.offsets.push_back(pairBases[k] + static_cast<std::uint32_t>(p));
                }
                out[p] = sorted[p].triangle;
            }
        }
    };
    runParts(blockCount, placeBlock);

    for (const Block& block : blocks) {
        mPairKeys.insert(mPairKeys.end(), block.keys.begin(), block.keys.end());
        mPairOffsets.insert(mPairOffsets.end(), block.offsets.begin(), block.offsets.end());
    }
    mPairOffsets.push_back(static_cast<std::uint32_t>(mPairTriangles.size()));
}

std::span<const BoneWeight> TriangleIndex::triangleWeights(std::uint32_t triangle) const {
    return mWeights.span().subspan(mWeightOffsets[triangle], mWeightOffsets[triangle + 1] - mWeightOffsets[triangle]);
}

std::span<const std::uint32_t> TriangleIndex::trianglesWithBones(std::uint32_t lowerBone,
                                                                 std::uint32_t higherBone) const {
    const std::uint64_t key = std::uint64_t{lowerBone} * mBoneCount + higherBone;
    const auto found = std::lower_bound(mPairKeys.begin(), mPairKeys.end(), key);
    if (found == mPairKeys.end() || *found != key) {
        return {};
    }
    const auto p = static_cast<std::size_t>(found - mPairKeys.begin());
    return mPairTriangles.span().subspan(mPairOffsets[p], mPairOffsets[p + 1] - mPairOffsets[p]);
}

std::uint64_t searchWork(const MeshView& mesh, const TriangleIndex& index, std::uint64_t limit) {
    std::vector<BoneWeight> sparse;
    std::uint64_t work = 0;
    for (std::uint32_t v = 0; v < mesh.weightListCount() && work < limit; ++v) {
        sparseVertexWeights(mesh.vertexWeights(v), v, index.boneCount(), sparse);
        work += searchCost(sparse, index);
    }
    return std::min(work, limit);
}

void centersInRange(std::uint32_t first, std::uint32_t end, const MeshView& mesh, const TriangleIndex& index,
                    float sigmaSquared, std::vector<glm::vec3>& centers) {
    Scratch scratch;
    std::unordered_map<WeightsKey, glm::vec3, WeightsKeyHash> known;
    for (std::uint32_t v = first; v < end; ++v) {
        sparseVertexWeights(mesh.vertexWeights(v), v, index.boneCount(), scratch.vertex);
        if (scratch.vertex.size() < 2) {
            // No pair of distinct weighted bones: every similarity is 0.
            centers[v] = glm::vec3(0.0f);
            continue;
        }
        auto [entry, added] = known.try_emplace(keyOf(scratch.vertex));
        if (added) {
            centerOfVertex(scratch.vertex, index, sigmaSquared, scratch, entry->second);
        }
        centers[v] = entry->second;
    }
}

void centersOfAllVertices(const MeshView& mesh, const TriangleIndex& index, float sigmaSquared, std::int32_t taskCount,
                          std::vector<glm::vec3>& centers) {
    // Vertices with identical weights have identical centers: each distinct
    // weight list is computed once for the whole mesh, by the first vertex
    // that has it, and the others copy its center at the end.
    const std::size_t threads = std::min(poolThreadCount(), static_cast<std::size_t>(std::max(taskCount, 1)));
    std::vector<std::vector<BoneWeight>> storage;
    std::vector<VertexEntry> entries = describeVertices(mesh, index, threads, storage);
    findRepresentatives(entries, threads);
    const std::vector<std::uint32_t> order = costliestFirst(entries);
    const std::vector<std::size_t> runs = shrinkingRuns(order, entries, threads);

    // Each run writes the centers of its own vertices; the task count bounds
    // how many threads work at once.
    runParts(
        runs.size() - 1,
        [&](std::size_t run) {
            // Kept from computation to computation: no allocation once it has grown.
            thread_local Scratch scratch;
            for (std::size_t k = runs[run]; k < runs[run + 1]; ++k) {
                const std::uint32_t v = order[k];
                centerOfVertex(entries[v].sparse(), index, sigmaSquared, scratch, centers[v]);
            }
        },
        threads);
    for (std::size_t v = 0; v < entries.size(); ++v) {
        const std::uint32_t representative = entries[v].representative;
        if (representative == noVertex) {
            centers[v] = glm::vec3(0.0f);
        } else if (representative != v) {
            centers[v] = centers[representative];
        }
    }
}

} // namespace kav::cor
