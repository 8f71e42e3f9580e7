// The center-of-rotation computation: single vertices, whole meshes in
// parallel tasks, exactness against the literal formulas, and failures.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CoR/CoRCalculator.hpp"
#include "CoR/CoRReference.hpp"

namespace {

using kav::CoRCalculator;
using kav::CoRMesh;
using kav::CoRWeights;

using Centers = std::vector<glm::vec3>;

// Equal when every center has the same bits; otherwise names the first vertex
// that differs.
testing::AssertionResult bitwiseEqual(const Centers& actual, const Centers& expected) {
    // Checked first because the loop indexes both lists by the size of `actual`; a shorter
    // `expected` would be read past its end.
    if (actual.size() != expected.size()) {
        return testing::AssertionFailure() << actual.size() << " centers instead of " << expected.size();
    }
    for (std::size_t v = 0; v < actual.size(); ++v) {
        // Comparing bytes is stricter than ==: 0.0 and -0.0 differ here although they compare
        // equal, and a NaN matches a NaN of the same bits.
        if (std::memcmp(&actual[v], &expected[v], sizeof(glm::vec3)) != 0) {
            char text[160];
            // Nine significant digits are enough to tell any two different finite floats apart, so
            // centers that differ in their last bit also print differently.
            std::snprintf(text, sizeof text, "vertex %zu: (%.9g, %.9g, %.9g) instead of (%.9g, %.9g, %.9g)", v,
                          actual[v].x, actual[v].y, actual[v].z, expected[v].x, expected[v].y, expected[v].z);
            return testing::AssertionFailure() << text;
        }
    }
    return testing::AssertionSuccess();
}

// Runs the whole computation on `calculator` and returns what the callback
// received.
Centers computeAll(CoRCalculator& calculator, const CoRMesh& mesh) {
    // The callback runs on the computing thread, so the result crosses over in a promise, and
    // `set_value` copies the list the callback gets by reference. The wait comes before `get` for
    // two reasons: the promise is a local that must outlive the callback, and a failed computation
    // throws from the wait instead of leaving `get` blocked on a value that never comes.
    std::promise<Centers> received;
    auto result = received.get_future();
    calculator.calculateCoRsAsync(mesh, [&received](Centers& centers) { received.set_value(centers); });
    calculator.waitForCompletion();
    return result.get();
}

// A fresh calculator per call, so no setting or earlier computation carries over; sigma keeps the
// calculator's default.
Centers computeAll(const CoRMesh& mesh, std::int32_t taskCount = 128) {
    CoRCalculator calculator;
    calculator.taskCount = taskCount;
    return computeAll(calculator, mesh);
}

// Asks the reference for vertices 0 to n-1 in order, so that element v belongs to vertex v and the
// list can be compared with the calculator's. The default sigma has to equal the calculator's own
// default, since the tests set results of untouched calculators against it bit for bit.
Centers referenceAll(const CoRMesh& mesh, float sigma = 0.1f) {
    std::vector<std::uint32_t> all(mesh.positions.size());
    for (std::uint32_t v = 0; v < all.size(); ++v) {
        all[v] = v;
    }
    return kav::referenceCoRs(all, mesh, sigma);
}

// A random skinned soup: bones spread along x, each vertex weighted on 1 to 4
// bones near its x, some vertices sharing another's weights, some triangles
// degenerate. With signed weights, about a third of the weights are negative,
// so that terms cancel and zero products carry a sign.
CoRMesh randomMesh(unsigned seed, std::size_t vertexCount, std::size_t triangleCount, std::size_t boneCount,
                   bool subdivide = false, bool signedWeights = false) {
    // The engine's sequence is fixed by the standard, but the distribution's results are left to
    // the library, so a seed may give another mesh elsewhere. Tests should therefore compare two
    // computations on the mesh and not rely on stored numbers.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<glm::vec3> positions;
    std::vector<CoRWeights> weights;
    for (std::size_t v = 0; v < vertexCount; ++v) {
        const glm::vec3 p(unit(random), unit(random) - 0.5f, unit(random) - 0.5f);
        positions.push_back(p);
        // Vertex 0 has no predecessor to copy from, and `random() % 0` would be undefined. The
        // copy is exact, so the two vertices share the very bits of their weights.
        if (v > 0 && unit(random) < 0.15f) {
            weights.push_back(weights[random() % v]);
            continue;
        }
        CoRWeights w(boneCount, 0.0f);
        const auto influences = 1 + random() % 4;
        // The bone at or just below the vertex's place along x: with 8 bones, x = 0.5 gives 3.5
        // and so bone 3. The draws below then fall on bones 3, 4 and 5, clamped to the last bone,
        // so a vertex ends up with at most three different bones even after four draws.
        const auto home = static_cast<std::size_t>(p.x * static_cast<float>(boneCount - 1));
        float sum = 0.0f;
        for (std::size_t k = 0; k < influences; ++k) {
            const std::size_t bone = std::min(boneCount - 1, home + random() % 3);
            const float weight = 0.05f + unit(random);
            // Added rather than assigned, because the same bone can be drawn again. `sum` counts
            // the repeated draw too, so the weights still add up to about 1 after the division.
            w[bone] += weight;
            sum += weight;
        }
        for (float& x : w) {
            // There is at least one draw of at least 0.05, so the divisor is not 0.
            x /= sum;
            // The sign is drawn for zero entries as well, which turns some of them into -0.0.
            // Without `signedWeights` the short circuit draws nothing, so unsigned meshes use no
            // random numbers here.
            if (signedWeights && unit(random) < 0.35f) {
                x = -x;
            }
        }
        weights.push_back(w);
    }
    std::vector<std::uint32_t> indices;
    for (std::size_t t = 0; t < triangleCount; ++t) {
        const auto a = static_cast<std::uint32_t>(random() % vertexCount);
        auto b = static_cast<std::uint32_t>(random() % vertexCount);
        auto c = static_cast<std::uint32_t>(random() % vertexCount);
        // Triangles 0, 11, 22 and so on lose their area. `c` has been drawn by then, so the random
        // sequence does not depend on this replacement.
        if (t % 11 == 0) {
            c = b; // zero area
        }
        indices.insert(indices.end(), {a, b, c});
    }
    // The threshold 0.5 matters only when subdividing. In that case the mesh can have more
    // vertices than `vertexCount`, so callers size their lists by `mesh.positions.size()`.
    CoRCalculator calculator;
    calculator.subdivide = subdivide;
    return calculator.buildCoRMesh(positions, indices, weights, 0.5f);
}

// A vertex without a center gets (0, 0, 0), so this counts the vertices that really have one. The
// tests use it as a guard: two lists of zeros would agree without showing anything.
std::size_t countNonZero(const Centers& centers) {
    return static_cast<std::size_t>(
        std::count_if(centers.begin(), centers.end(), [](const glm::vec3& c) { return c != glm::vec3(0.0f); }));
}

TEST(CoRChunks, split_the_vertices_into_at_most_task_count_parts) {
    // `chunk` is the expected number of vertices per part and `parts` the number of parts that
    // follows from it.
    struct Case {
        std::uint32_t vertices;
        std::int32_t tasks;
        std::uint64_t chunk;
        std::uint64_t parts;
    };
    // The chunk is vertices / tasks rounded up: 129 / 128 gives 2, hence 65 parts of which the
    // last holds one vertex. The count of 4,000,000,000 lies above the largest signed 32-bit
    // number and would go wrong in signed 32-bit arithmetic.
    for (const Case c : {Case{1000, 128, 8, 125}, Case{100, 128, 1, 100}, Case{129, 128, 2, 65}, Case{0, 128, 0, 0},
                         Case{5, 1, 5, 1}, Case{4'000'000'000u, 128, 31'250'000, 128}}) {
        const std::uint64_t chunk = kav::coRChunkSize(c.vertices, c.tasks);
        EXPECT_EQ(chunk, c.chunk) << c.vertices << " vertices, " << c.tasks << " tasks";
        // Division rounded up, so that a partly filled last chunk counts. No vertices give a chunk
        // of 0, which must not become the divisor.
        EXPECT_EQ(chunk == 0 ? 0 : (c.vertices + chunk - 1) / chunk, c.parts);
    }
    EXPECT_THROW(kav::coRChunkSize(10, 0), std::invalid_argument);
}

// Small hand-made meshes with a known center for one vertex.
struct CenterCase {
    // Also becomes the suffix of the test's name, so it must be unique and consist of letters,
    // digits and underscores.
    std::string name;
    std::vector<glm::vec3> positions;
    std::vector<std::uint32_t> indices;
    std::vector<CoRWeights> weights;
    std::uint32_t vertex;
    // The expected return value of `calculateCoR`; when it is false, `center` below is zero.
    bool found;
    glm::vec3 center;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of its raw bytes.
void PrintTo(const CenterCase& c, std::ostream* os) {
    *os << c.name;
}

class CenterOfOneVertex : public testing::TestWithParam<CenterCase> {};

TEST_P(CenterOfOneVertex, is_the_similarity_and_area_weighted_mean_of_centroids) {
    const CenterCase& c = GetParam();
    CoRCalculator calculator;
    const CoRMesh mesh = calculator.buildCoRMesh(c.positions, c.indices, c.weights, 0.1f);
    // Starts at a value that no case expects, so a vertex without a center passes only if the
    // calculator writes the zeros itself.
    glm::vec3 center(7.0f);
    EXPECT_EQ(calculator.calculateCoR(c.vertex, mesh, center), c.found);
    EXPECT_NEAR(center.x, c.center.x, 1e-6f);
    EXPECT_NEAR(center.y, c.center.y, 1e-6f);
    EXPECT_NEAR(center.z, c.center.z, 1e-6f);

    // The whole-mesh computation agrees with the single vertex, bit for bit.
    const Centers all = computeAll(mesh);
    // A fatal check, because the next line indexes the list by the case's vertex.
    ASSERT_EQ(all.size(), mesh.positions.size());
    EXPECT_EQ(std::memcmp(&all[c.vertex], &center, sizeof center), 0);
}

// Two triangles weighted on bones 0 and 1, side by side, and a far one on
// bones 2 and 3.
const std::vector<glm::vec3> twoQuads = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0},  {3, 0, 0}, {4, 0, 0},
                                         {3, 1, 0}, {9, 9, 9}, {10, 9, 9}, {9, 10, 9}};
// For a vertex on bones 0 and 1 the product is 0.5 x 0.5 = 0.25 with the near triangles. With the
// far one it is 0, since no pair of bones is shared.
const std::vector<CoRWeights> twoQuadWeights = {{0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0},
                                                {0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0},
                                                {0, 0, 0.5f, 0.5f}, {0, 0, 0.5f, 0.5f}, {0, 0, 0.5f, 0.5f}};

// Works on a copy, so the shared table stays as it is for the other cases. Vertex 0 is a corner of
// the first triangle, so that triangle's mean weights change along with it.
std::vector<CoRWeights> withVertex0(const CoRWeights& weights) {
    std::vector<CoRWeights> all = twoQuadWeights;
    all[0] = weights;
    return all;
}

// The centroids of the near triangles are (1/3, 1/3, 0) and (10/3, 1/3, 0), which average to x =
// 11/6. The far triangle's is (28/3, 28/3, 9), and it alone decides the center of vertex 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, CenterOfOneVertex,
    testing::Values(
        // Every product w_i w_j with i != j is 0: no triangle counts.
        CenterCase{"single_bone_vertex", twoQuads, {0, 1, 2, 3, 4, 5}, withVertex0({1, 0, 0, 0}), 0, false, {0, 0, 0}},
        CenterCase{"unweighted_vertex", twoQuads, {0, 1, 2, 3, 4, 5}, withVertex0({0, 0, 0, 0}), 0, false, {0, 0, 0}},
        // Equal similarity and area: the mean of the two centroids; the far
        // triangle shares no bone and does not pull.
        CenterCase{"two_equal_triangles",
                   twoQuads,
                   {0, 1, 2, 3, 4, 5, 6, 7, 8},
                   twoQuadWeights,
                   0,
                   true,
                   {(1.0f / 3 + 10.0f / 3) / 2, 1.0f / 3, 0}},
        CenterCase{"only_the_far_triangle_shares_bones",
                   twoQuads,
                   {0, 1, 2, 3, 4, 5, 6, 7, 8},
                   twoQuadWeights,
                   7,
                   true,
                   {28.0f / 3, 28.0f / 3, 9}},
        // A zero-area triangle of the same bones far away adds nothing.
        CenterCase{
            "zero_area_triangle", twoQuads, {0, 1, 2, 6, 7, 7}, twoQuadWeights, 0, true, {1.0f / 3, 1.0f / 3, 0}}),
    [](const auto& info) { return info.param.name; });

TEST(CoRCalculator, gives_vertices_with_identical_weights_identical_centers) {
    CoRMesh mesh = randomMesh(3, 200, 300, 8);
    // Set after the mesh was built, so the triangle records keep their earlier mean weights and
    // just the weights of these vertices change. With 200 vertices and 128 tasks a chunk holds 2:
    // counted from vertex 0, vertices 10 and 11 share a chunk while 150 lies in a distant one.
    mesh.weights[150] = mesh.weights[10];
    mesh.weights[11] = mesh.weights[10];
    for (const std::int32_t tasks : {1, 128}) {
        const Centers centers = computeAll(mesh, tasks);
        EXPECT_EQ(std::memcmp(&centers[10], &centers[150], sizeof(glm::vec3)), 0) << tasks << " tasks";
        EXPECT_EQ(std::memcmp(&centers[10], &centers[11], sizeof(glm::vec3)), 0) << tasks << " tasks";
        // Without this, three missing centers, equal because they are zero, would pass.
        EXPECT_NE(centers[10], glm::vec3(0.0f));
    }
}

TEST(CoRCalculator, matches_the_literal_formulas_bit_for_bit_on_random_meshes) {
    struct Case {
        unsigned seed;
        std::size_t vertices;
        std::size_t triangles;
        std::size_t bones;
        bool subdivide;
        bool signedWeights = false;
    };
    // The cases vary the number of bones from 3 to 70 against small triangle counts, and add one
    // subdivided mesh and two with negative weights. Cases that leave out the last value get
    // unsigned weights.
    for (const Case c : {Case{1, 40, 60, 3, false}, Case{2, 80, 150, 6, false}, Case{5, 120, 200, 12, false},
                         Case{6, 60, 100, 40, false}, Case{7, 30, 40, 5, true}, Case{8, 150, 120, 70, false},
                         Case{9, 120, 200, 6, false, true}, Case{10, 80, 150, 3, false, true}}) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        const CoRMesh mesh = randomMesh(c.seed, c.vertices, c.triangles, c.bones, c.subdivide, c.signedWeights);
        const Centers expected = referenceAll(mesh);
        EXPECT_GT(countNonZero(expected), mesh.positions.size() / 3) << "the mesh should exercise the sums";

        EXPECT_TRUE(bitwiseEqual(computeAll(mesh), expected));

        CoRCalculator calculator;
        Centers single(mesh.positions.size());
        for (std::uint32_t v = 0; v < single.size(); ++v) {
            // Takes the reference's center but is not compared here: this loop checks the return
            // values, and the centers are compared as a whole after it.
            glm::vec3 reference;
            EXPECT_EQ(calculator.calculateCoR(v, mesh, single[v]), kav::referenceCoR(v, mesh, 0.1f, reference));
        }
        EXPECT_TRUE(bitwiseEqual(single, expected));
    }
}

TEST(CoRCalculator, matches_the_literal_formulas_for_other_kernel_widths) {
    const CoRMesh mesh = randomMesh(11, 100, 150, 6);
    // A negative width is accepted, and it has to match the reference given the same negative
    // value.
    for (const float sigma : {0.01f, 0.5f, 3.0f, -0.1f}) {
        CoRCalculator calculator;
        calculator.sigma = sigma;
        Centers centers(mesh.positions.size());
        calculator.calculateCoRsInRange(0, static_cast<std::uint32_t>(centers.size()), mesh, centers);
        EXPECT_TRUE(bitwiseEqual(centers, referenceAll(mesh, sigma))) << "sigma " << sigma;
    }
}

TEST(CoRCalculator, gives_the_same_bytes_for_1_7_and_128_tasks) {
    // Small, but with a search long enough to go to the pool of workers.
    const CoRMesh mesh = randomMesh(21, 1000, 1800, 16);
    // The result of a single task is the yardstick. For 1000 vertices, 7 tasks make chunks of 143
    // with a last one of 142, and 128 tasks make 125 chunks of 8, so the borders between chunks
    // fall at different vertices.
    const Centers one = computeAll(mesh, 1);
    EXPECT_GT(countNonZero(one), 300u);
    EXPECT_TRUE(bitwiseEqual(computeAll(mesh, 7), one));
    EXPECT_TRUE(bitwiseEqual(computeAll(mesh, 128), one));
    Centers single(mesh.positions.size());
    CoRCalculator calculator;
    // The range call fills the caller's list before it returns, so it needs neither a callback nor
    // a wait.
    calculator.calculateCoRsInRange(0, static_cast<std::uint32_t>(single.size()), mesh, single);
    EXPECT_TRUE(bitwiseEqual(one, single));
}

// A long strip of two rows, bent at eight bones: like a character's skin, most
// vertices follow one bone and those at a joint two, so the search is short.
CoRMesh smallSkinnedStrip(std::uint32_t columns) {
    constexpr std::size_t bones = 8;
    std::vector<glm::vec3> positions;
    std::vector<CoRWeights> weights;
    std::vector<std::uint32_t> indices;
    for (std::uint32_t c = 0; c < columns; ++c) {
        // Runs from 0 at the first column to 7 at the last. `columns` must be at least 2, since a
        // single column would divide 0 by 0.
        const float along = static_cast<float>(c) / static_cast<float>(columns - 1) * (bones - 1);
        const auto bone = static_cast<std::size_t>(along);
        const float within = along - static_cast<float>(bone);
        CoRWeights w(bones, 0.0f);
        // The last tenth before the next bone is the joint: at 2.95 bone 2 weighs 0.05 and bone 3
        // weighs 0.95. The second condition keeps `bone + 1` inside the list; the last column sits
        // exactly on bone 7 and takes the other branch.
        if (within > 0.9f && bone + 1 < bones) {
            w[bone] = 1.0f - within;
            w[bone + 1] = within;
        } else {
            w[bone] = 1.0f;
        }
        // Column c holds vertices 2c and 2c + 1 with equal weights. The triangle indices below
        // rely on this numbering.
        for (int row = 0; row < 2; ++row) {
            positions.push_back({along, static_cast<float>(row), 0.0f});
            weights.push_back(w);
        }
        if (c > 0) {
            // `a` and `b` are the lower and upper vertex of the previous column, `d` and `e` those
            // of this one. Both triangles of the quad wind the same way round.
            const std::uint32_t a = 2 * (c - 1), b = a + 1, d = 2 * c, e = d + 1;
            indices.insert(indices.end(), {a, d, b, b, d, e});
        }
    }
    CoRCalculator calculator;
    return calculator.buildCoRMesh(positions, indices, weights, 0.1f);
}

// The threads of this process, as the kernel counts them.
int processThreads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The number follows the label after white space, which `stoi` skips.
        if (line.rfind("Threads:", 0) == 0) {
            return std::stoi(line.substr(8));
        }
    }
    // Reached when the file cannot be read or has no such line, for instance on a system without
    // /proc. The test then stops at its check that the count is above 0.
    return -1;
}

TEST(CoRCalculatorAsync, computes_a_small_mesh_on_its_own_thread_without_starting_the_workers) {
    // Of the goblin's size and weights: 1 or 2 bones per vertex.
    const CoRMesh small = smallSkinnedStrip(1500);
    ASSERT_EQ(small.positions.size(), 3000u);
    // Counted before the computation starts, so threads that already run, whatever started them,
    // appear in both counts and cancel out.
    const int before = processThreads();
    ASSERT_GT(before, 0);
    CoRCalculator calculator;
    int during = 0;
    Centers centers;
    calculator.calculateCoRsAsync(small, [&](Centers& result) {
        // Counted inside the callback, while the computing thread is certain to exist. The plain
        // variables written here may be read after the wait, which returns once the callback has
        // ended.
        during = processThreads();
        centers = result;
    });
    calculator.waitForCompletion();
    // The test's threads and the computing task's; a started pool would add one per core but one.
    EXPECT_EQ(during, before + 1);
    EXPECT_EQ(processThreads(), before);
    Centers single(small.positions.size());
    calculator.calculateCoRsInRange(0, static_cast<std::uint32_t>(single.size()), small, single);
    EXPECT_TRUE(bitwiseEqual(centers, single));
    EXPECT_GT(countNonZero(centers), 100u) << "the joints have centers";
}

// Hundreds of bones over a few hundred triangles: the bone pairs are sparse
// among all pairs, and the whole-mesh computation, split or not, must still
// give the center of every vertex computed alone.
TEST(CoRCalculator, matches_the_center_of_one_vertex_with_hundreds_of_bones) {
    // 300 bones make 44,850 pairs. A corner has at most three bones here, so a triangle touches at
    // most 9 bones, or 36 of those pairs.
    const CoRMesh mesh = randomMesh(31, 300, 800, 300);
    CoRCalculator calculator;
    Centers expected(mesh.positions.size());
    for (std::uint32_t v = 0; v < expected.size(); ++v) {
        calculator.calculateCoR(v, mesh, expected[v]);
    }
    EXPECT_GT(countNonZero(expected), mesh.positions.size() / 4) << "the mesh should exercise the sums";
    // For 300 vertices these give one chunk of 300, 7 chunks of up to 43, and 100 chunks of 3.
    for (const std::int32_t tasks : {1, 7, 128}) {
        EXPECT_TRUE(bitwiseEqual(computeAll(mesh, tasks), expected)) << tasks << " tasks";
    }
}

TEST(CoRCalculator, range_computation_writes_only_its_range) {
    const CoRMesh mesh = randomMesh(4, 100, 150, 6);
    const Centers all = computeAll(mesh);
    CoRCalculator calculator;
    // The value -1 marks what the call leaves alone; a stray write outside the range would replace
    // it.
    Centers centers(mesh.positions.size(), glm::vec3(-1.0f));
    calculator.calculateCoRsInRange(20, 50, mesh, centers);
    for (std::size_t v = 0; v < centers.size(); ++v) {
        if (v >= 20 && v < 50) {
            EXPECT_EQ(std::memcmp(&centers[v], &all[v], sizeof(glm::vec3)), 0) << "vertex " << v;
        } else {
            EXPECT_EQ(centers[v], glm::vec3(-1.0f)) << "vertex " << v;
        }
    }
    // The end is exclusive, so 100 would still be accepted for 100 vertices and 101 is the first
    // that is not. The next call has its begin after its end.
    EXPECT_THROW(calculator.calculateCoRsInRange(50, 101, mesh, centers), std::out_of_range);
    EXPECT_THROW(calculator.calculateCoRsInRange(50, 20, mesh, centers), std::out_of_range);
}

// A calculator of its own kind: the center of vertex v is (v, 0, 0).
class IndexCenters : public CoRCalculator {
public:
    // Has to be asked for, since declaring the copy constructor takes away the implicit default
    // constructor.
    IndexCenters() = default;
    IndexCenters(const IndexCenters&) = delete;
    IndexCenters& operator=(const IndexCenters&) = delete;
    // The computation calls calculateCoR on this object, so it has to end first.
    ~IndexCenters() {
        // Once this destructor has ended, virtual calls on the object reach the base class's
        // `calculateCoR`, so waiting in the base destructor would come too late. An exception
        // leaving a destructor would end the program, hence the empty handler.
        try {
            waitForCompletion();
        } catch (...) {
        }
    }

    // Depends on the index alone and touches no member, so several workers may call it at the same
    // time. A center computed by the base class instead would show at once in the comparison.
    bool calculateCoR(std::uint32_t vertexIndex, const CoRMesh&, glm::vec3& center) const override {
        center = glm::vec3(static_cast<float>(vertexIndex), 0.0f, 0.0f);
        return true;
    }
};

TEST(CoRCalculator, computes_ranges_and_meshes_through_an_overridden_center_of_one_vertex) {
    const CoRMesh mesh = randomMesh(4, 100, 150, 6);
    Centers expected(mesh.positions.size());
    for (std::size_t v = 0; v < expected.size(); ++v) {
        expected[v] = glm::vec3(static_cast<float>(v), 0.0f, 0.0f);
    }
    IndexCenters calculator;
    Centers range(mesh.positions.size(), glm::vec3(-1.0f));
    calculator.calculateCoRsInRange(20, 50, mesh, range);
    // The elements on both sides of each border show that the range takes in 20 and 49 but leaves
    // out 19 and 50.
    EXPECT_EQ(range[19], glm::vec3(-1.0f));
    EXPECT_EQ(range[20], expected[20]);
    EXPECT_EQ(range[49], expected[49]);
    EXPECT_EQ(range[50], glm::vec3(-1.0f));

    for (const std::int32_t tasks : {1, 7, 128}) {
        // The same object runs three computations in a row; `computeAll` waits for each, so the
        // setting does not change under a running one.
        calculator.taskCount = tasks;
        EXPECT_TRUE(bitwiseEqual(computeAll(calculator, mesh), expected)) << tasks << " tasks";
    }
}

TEST(CoRCalculatorAsync, calls_back_once_with_an_empty_list_for_an_empty_mesh) {
    CoRCalculator calculator;
    std::atomic<int> calls = 0;
    // Starts at 99 so that a size of 0 can only come from the callback.
    std::atomic<std::size_t> size = 99;
    calculator.calculateCoRsAsync(CoRMesh{}, [&](Centers& centers) {
        ++calls;
        size = centers.size();
    });
    calculator.waitForCompletion();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(size, 0u);
}

TEST(CoRCalculatorAsync, calls_back_on_the_computing_thread) {
    CoRCalculator calculator;
    std::promise<std::thread::id> thread;
    calculator.calculateCoRsAsync(randomMesh(1, 20, 20, 3),
                                  [&](Centers&) { thread.set_value(std::this_thread::get_id()); });
    EXPECT_NE(thread.get_future().get(), std::this_thread::get_id());
}

TEST(CoRCalculatorAsync, works_on_its_own_copy_of_the_mesh) {
    auto mesh = std::make_unique<CoRMesh>(randomMesh(9, 300, 500, 8));
    // Must be computed before the mesh is spoiled below.
    const Centers expected = referenceAll(*mesh);
    CoRCalculator calculator;
    std::promise<Centers> received;
    calculator.calculateCoRsAsync(*mesh, [&](Centers& centers) { received.set_value(centers); });
    // Overwriting the weights before freeing the mesh makes a computation that still reads the
    // caller's mesh give wrong centers, rather than right ones from memory that happens to be
    // intact.
    for (auto& w : mesh->weights) {
        std::fill(w.begin(), w.end(), 0.125f);
    }
    mesh.reset();
    EXPECT_TRUE(bitwiseEqual(received.get_future().get(), expected));
}

// Computations of several calculators at once share one set of workers: each
// still gets exactly its own centers, round after round, with the workers
// going from one computation's batches to another's and back to sleep.
TEST(CoRCalculatorAsync, computations_running_at_once_each_get_their_own_centers) {
    constexpr std::size_t calculatorCount = 4;
    std::vector<CoRMesh> meshes;
    std::vector<Centers> expected;
    for (std::size_t k = 0; k < calculatorCount; ++k) {
        // Different seeds and sizes, from 600 to 900 vertices, so that centers delivered to the
        // wrong calculator cannot pass as the right ones.
        meshes.push_back(randomMesh(40 + static_cast<unsigned>(k), 600 + 100 * k, 1100, 10));
        expected.push_back(computeAll(meshes.back(), 1));
    }
    for (int round = 0; round < 3; ++round) {
        if (round == 2) {
            // Long enough for every worker to have gone to sleep.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::vector<std::unique_ptr<CoRCalculator>> calculators;
        // Created at full size, since the callbacks hold references into it and growing the vector
        // would move its elements.
        std::vector<std::promise<Centers>> received(calculatorCount);
        for (std::size_t k = 0; k < calculatorCount; ++k) {
            calculators.push_back(std::make_unique<CoRCalculator>());
            // Round 1 cuts the work into 3 large parts and the other rounds into up to 128 small
            // ones, so both coarse and fine batches compete for the workers.
            calculators[k]->taskCount = round == 1 ? 3 : 128;
            // `k` is captured by value because the callback can run after the loop has moved on.
            calculators[k]->calculateCoRsAsync(meshes[k],
                                               [&received, k](Centers& centers) { received[k].set_value(centers); });
        }
        for (std::size_t k = 0; k < calculatorCount; ++k) {
            EXPECT_TRUE(bitwiseEqual(received[k].get_future().get(), expected[k])) << "calculator " << k;
        }
    }
}

TEST(CoRCalculatorAsync, destruction_waits_until_the_callback_has_returned) {
    // Declared outside the block so that it outlives the calculator, whose destructor is what the
    // test observes.
    std::atomic<bool> returned = false;
    {
        CoRCalculator calculator;
        calculator.calculateCoRsAsync(randomMesh(1, 20, 20, 3), [&](Centers&) {
            // Long enough that a destructor which did not wait would be finished first, leaving
            // the flag false at the check.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            returned = true;
        });
    }
    EXPECT_TRUE(returned);
}

TEST(CoRCalculatorAsync, a_second_computation_follows_the_first_to_its_end) {
    const CoRMesh first = randomMesh(12, 200, 300, 6);
    const CoRMesh second = randomMesh(13, 150, 200, 6);
    CoRCalculator calculator;
    std::promise<Centers> firstCenters;
    std::promise<Centers> secondCenters;
    calculator.calculateCoRsAsync(first, [&](Centers& centers) {
        // Keeps the first computation inside its callback while the second is requested, so that
        // the two really meet.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        firstCenters.set_value(centers);
    });
    calculator.calculateCoRsAsync(second, [&](Centers& centers) { secondCenters.set_value(centers); });
    calculator.waitForCompletion();
    EXPECT_TRUE(bitwiseEqual(firstCenters.get_future().get(), referenceAll(first)));
    EXPECT_TRUE(bitwiseEqual(secondCenters.get_future().get(), referenceAll(second)));
}

TEST(CoRCalculatorAsync, refuses_settings_without_a_meaning_at_once) {
    const CoRMesh mesh = randomMesh(1, 20, 20, 3);
    CoRCalculator calculator;
    calculator.taskCount = 0;
    EXPECT_THROW(calculator.calculateCoRsAsync(mesh, [](Centers&) {}), std::invalid_argument);
    // Set back to a valid count, so that sigma is the one remaining reason for the refusals below.
    calculator.taskCount = 128;
    // sigma^2 = 0 makes every exponent 0 / 0.
    for (const float sigma : {0.0f, 1e-30f, std::nanf("")}) {
        calculator.sigma = sigma;
        EXPECT_THROW(calculator.calculateCoRsAsync(mesh, [](Centers&) {}), std::invalid_argument) << sigma;
        glm::vec3 center;
        EXPECT_THROW(calculator.calculateCoR(0, mesh, center), std::invalid_argument) << sigma;
    }
}

// A failure anywhere in the computation ends it through the error callback and
// the running computation, never with centers a cache would keep.
struct FailureCase {
    std::string name;
    // Damages a mesh that was built from good input, since `buildCoRMesh` would itself refuse
    // weight lists that do not fit together. Null leaves the mesh whole.
    void (*spoil)(CoRMesh&);
    bool callbackThrows;
    // A part of the error's text that must reach the error callback.
    std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class CoRCalculatorFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(CoRCalculatorFailure, reaches_the_caller) {
    const FailureCase& c = GetParam();
    CoRMesh mesh = randomMesh(5, 500, 600, 6);
    if (c.spoil != nullptr) {
        c.spoil(mesh);
    }
    CoRCalculator calculator;
    std::atomic<int> centersCalls = 0;
    std::atomic<int> errorCalls = 0;
    std::promise<std::string> error;
    // With 500 vertices and the default of the tests' tables, 128 tasks, a chunk would hold 4
    // vertices, so vertex 321 lies well inside the mesh and not in the first part.
    calculator.calculateCoRsAsync(
        mesh,
        [&](Centers&) {
            ++centersCalls;
            if (c.callbackThrows) {
                throw std::runtime_error("export failed");
            }
        },
        [&](std::exception_ptr failure) {
            ++errorCalls;
            try {
                // An `exception_ptr` gives no direct access to its message; rethrowing and
                // catching it is the way to read it.
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                error.set_value(e.what());
            }
        });
    // Blocks until the error callback has delivered the message. The wait after it still throws:
    // handing a failure to the callback does not take it from the running computation.
    EXPECT_THAT(error.get_future().get(), testing::HasSubstr(c.message));
    EXPECT_THROW(calculator.waitForCompletion(), std::exception);
    EXPECT_EQ(errorCalls, 1);
    // A failed computation must not deliver centers; the single call allowed is the one in which
    // the callback itself throws.
    EXPECT_EQ(centersCalls, c.callbackThrows ? 1 : 0);
    // The computation is released: waiting again has nothing to report.
    EXPECT_NO_THROW(calculator.waitForCompletion());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoRCalculatorFailure,
    testing::Values(
        // Found by the inner task that computes vertex 321.
        FailureCase{"weight_not_a_number_in_an_inner_task",
                    [](CoRMesh& m) { m.weights[321][2] = std::numeric_limits<float>::quiet_NaN(); }, false,
                    "vertex 321"},
        FailureCase{"weight_list_too_short_in_an_inner_task", [](CoRMesh& m) { m.weights[400].pop_back(); }, false,
                    "Vertex 400 has 5 weights"},
        // Found by the outer task before it splits the work.
        FailureCase{"triangle_record_with_infinite_area",
                    [](CoRMesh& m) { m.triangles[7].area = std::numeric_limits<float>::infinity(); }, false,
                    "Triangle record 7"},
        FailureCase{"weight_lists_missing", [](CoRMesh& m) { m.weights.resize(10); }, false, "weight lists"},
        FailureCase{"throwing_callback", nullptr, true, "export failed"}),
    [](const auto& info) { return info.param.name; });

TEST(CoRCalculatorFailure, without_an_error_callback_is_rethrown_by_the_wait) {
    CoRMesh mesh = randomMesh(5, 200, 300, 6);
    mesh.weights[150][0] = std::numeric_limits<float>::infinity();
    CoRCalculator calculator;
    bool called = false;
    calculator.calculateCoRsAsync(mesh, [&](Centers&) { called = true; });
    // The type is checked as well: the exception arrives as the one thrown on the computing thread
    // and not wrapped in another.
    EXPECT_THROW(calculator.waitForCompletion(), std::invalid_argument);
    EXPECT_FALSE(called);
}

// A failure that neither an error callback nor a wait took is written to the
// error stream when the calculator lets go of the computation: at destruction,
// or when a new computation replaces it.
TEST(CoRCalculatorFailure, that_no_one_took_is_reported_when_the_computation_is_released) {
    struct Case {
        std::string name;
        bool replaced; // released by a new computation, else by destruction
        bool withErrorCallback;
        std::string reported; // empty: nothing is written
    };
    for (const Case& c : {Case{"destroyed", false, false, "before its calculator was destroyed"},
                          Case{"replaced", true, false, "before a new computation replaced it"},
                          Case{"destroyed_after_the_error_callback", false, true, ""},
                          Case{"replaced_after_the_error_callback", true, true, ""}}) {
        SCOPED_TRACE(c.name);
        const CoRMesh mesh = randomMesh(5, 50, 60, 4);
        // Capturing starts before the calculator exists and ends after its block, so that what the
        // destructor writes is included.
        testing::internal::CaptureStderr();
        {
            CoRCalculator calculator;
            std::promise<void> failed;
            auto throwing = [](Centers&) { throw std::runtime_error("the export failed"); };
            if (c.withErrorCallback) {
                calculator.calculateCoRsAsync(mesh, throwing, [&](std::exception_ptr) { failed.set_value(); });
                // Makes sure the error callback has been given the failure before the calculator
                // is destroyed or reused.
                failed.get_future().wait();
            } else {
                calculator.calculateCoRsAsync(mesh, throwing);
            }
            if (c.replaced) {
                calculator.calculateCoRsAsync(mesh, [](Centers&) {});
                // Waits for the replacement, which succeeds. The earlier failure must not come out
                // here, as an exception would fail the test.
                calculator.waitForCompletion();
            }
        }
        const std::string output = testing::internal::GetCapturedStderr();
        if (c.reported.empty()) {
            EXPECT_EQ(output, "");
        } else {
            EXPECT_THAT(output, testing::HasSubstr(c.reported));
            EXPECT_THAT(output, testing::HasSubstr("the export failed"));
        }
    }
}

} // namespace
