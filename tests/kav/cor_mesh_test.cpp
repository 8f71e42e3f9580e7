// Building the center-of-rotation mesh: triangle records and subdivision of
// edges whose corners are weighted very differently.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CoR/CoRCalculator.hpp"

namespace {

using kav::CoRCalculator;
using kav::CoRMesh;
using kav::CoRWeights;

TEST(PrepareTriangles, fills_corners_centroid_mean_weights_and_area) {
    CoRCalculator calculator;
    const CoRMesh mesh = calculator.buildCoRMesh({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {5, 5, 5}}, {0, 1, 2, 2, 1, 3},
                                                 {{1, 0, 0}, {0, 1, 0}, {0, 0.5f, 0.5f}, {0, 0, 1}}, 0.1f);
    ASSERT_EQ(mesh.triangles.size(), 2u);
    const kav::CoRTriangle& first = mesh.triangles[0];
    EXPECT_EQ(first.corners, (std::array<std::uint32_t, 3>{0, 1, 2}));
    EXPECT_FLOAT_EQ(first.centroid.x, 2.0f / 3.0f);
    // 3 x 0.33333334 rounds to exactly 1 (with 0.3333333 it would not).
    EXPECT_EQ(first.centroid.y, 1.0f);
    EXPECT_FLOAT_EQ(first.centroid.z, 0.0f);
    EXPECT_FLOAT_EQ(first.area, 3.0f);
    ASSERT_EQ(first.weights.size(), 3u);
    EXPECT_FLOAT_EQ(first.weights[0], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(first.weights[1], 0.5f);
    EXPECT_FLOAT_EQ(first.weights[2], 1.0f / 6.0f);
    EXPECT_EQ(mesh.triangles[1].corners, (std::array<std::uint32_t, 3>{2, 1, 3}));
    // Without subdivision the vertices are the input's.
    EXPECT_EQ(mesh.positions.size(), 4u);
    EXPECT_EQ(mesh.weights.size(), 4u);
}

TEST(PrepareTriangles, rounds_as_the_single_precision_formulas_do) {
    // Corners and weights chosen so that dividing by 3 instead of multiplying
    // by 0.33333334, adding the corners in another order, or working in double
    // precision each gives other bits.
    CoRCalculator calculator;
    const CoRMesh mesh = calculator.buildCoRMesh({{0.1f, 0.2f, 0.2f}, {0.1f, 0.1f, 0.2f}, {2.3f, 4.3f, 0.9f}},
                                                 {0, 1, 2}, {{0.2f, 0.1f}, {0.2f, 1.3f}, {0.9f, 0.3f}}, 0.1f);
    ASSERT_EQ(mesh.triangles.size(), 1u);
    const kav::CoRTriangle& t = mesh.triangles[0];
    EXPECT_EQ(t.centroid, glm::vec3(0x1.aaaaacp-1f, 0x1.88888cp+0f, 0x1.bbbbbcp-2f));
    EXPECT_EQ(t.weights, (CoRWeights{0x1.bbbbbcp-2f, 0x1.222224p-1f}));
    EXPECT_EQ(t.area, 0x1.d8d14cp-4f);
}

TEST(PrepareTriangles, refuses_a_record_count_other_than_the_index_triples) {
    CoRCalculator calculator;
    CoRMesh mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.weights = {{1, 0}, {0, 1}, {0.5f, 0.5f}};
    mesh.triangles.resize(2);
    EXPECT_THROW(calculator.prepareTriangles({0, 1, 2}, mesh), std::invalid_argument);
}

struct BadInputCase {
    std::string name;
    std::vector<glm::vec3> positions;
    std::vector<std::uint32_t> indices;
    std::vector<CoRWeights> weights;
    bool subdivide;
    float threshold;
};

void PrintTo(const BadInputCase& c, std::ostream* os) {
    *os << c.name;
}

class BuildCoRMeshRefuses : public testing::TestWithParam<BadInputCase> {};

TEST_P(BuildCoRMeshRefuses, inconsistent_input) {
    const BadInputCase& c = GetParam();
    CoRCalculator calculator;
    calculator.subdivide = c.subdivide;
    EXPECT_ANY_THROW(calculator.buildCoRMesh(c.positions, c.indices, c.weights, c.threshold));
}

const std::vector<glm::vec3> triangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const std::vector<CoRWeights> triangleWeights = {{1, 0}, {0, 1}, {0.5f, 0.5f}};

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildCoRMeshRefuses,
    testing::Values(
        BadInputCase{"index_past_the_vertices", triangle, {0, 1, 3}, triangleWeights, false, 0.1f},
        BadInputCase{"fewer_weight_lists_than_positions", triangle, {0, 1, 2}, {{1, 0}, {0, 1}}, false, 0.1f},
        BadInputCase{"weight_lists_of_different_lengths", triangle, {0, 1, 2}, {{1, 0}, {0, 1}, {1}}, false, 0.1f},
        BadInputCase{"empty_weight_lists", triangle, {0, 1, 2}, {{}, {}, {}}, false, 0.1f},
        // A threshold at or below 0 would split edges forever.
        BadInputCase{"zero_threshold", triangle, {0, 1, 2}, triangleWeights, true, 0.0f},
        BadInputCase{"negative_threshold", triangle, {0, 1, 2}, triangleWeights, true, -0.5f},
        BadInputCase{"threshold_not_a_number", triangle, {0, 1, 2}, triangleWeights, true, std::nanf("")}),
    [](const auto& info) { return info.param.name; });

// Halving an edge whose corners' weights are one rounding step apart gives a
// corner's weights again, so the edge would be split forever; a threshold that
// halving does reach is still walked to its end.
TEST(Subdivision, refuses_a_threshold_that_halving_cannot_reach) {
    struct Case {
        std::string name;
        CoRWeights far;
        float threshold;
        bool refused;
    };
    const float justAboveHalf = std::nextafter(0.5f, 1.0f);
    for (const Case& c : {Case{"one_rounding_step", {justAboveHalf, 0.5f}, 1e-9f, true},
                          Case{"one_rounding_step_above_the_threshold", {justAboveHalf, 0.5f}, 1e-7f, false},
                          Case{"infinite_weight", {std::numeric_limits<float>::infinity(), 0.5f}, 0.1f, true},
                          Case{"threshold_halving_reaches", {0.0f, 1.0f}, 0.2f, false}}) {
        SCOPED_TRACE(c.name);
        CoRCalculator calculator;
        calculator.subdivide = true;
        const std::vector<CoRWeights> weights = {{0.5f, 0.5f}, c.far, {0.5f, 0.5f}};
        if (c.refused) {
            EXPECT_THROW(calculator.buildCoRMesh(triangle, {0, 1, 2}, weights, c.threshold), std::invalid_argument);
        } else {
            const CoRMesh mesh = calculator.buildCoRMesh(triangle, {0, 1, 2}, weights, c.threshold);
            EXPECT_EQ(mesh.positions.size(), mesh.weights.size());
        }
    }
}

TEST(BuildCoRMesh, ignores_the_threshold_without_subdivision) {
    CoRCalculator calculator;
    EXPECT_EQ(calculator.buildCoRMesh(triangle, {0, 1, 2}, triangleWeights, 0.0f).triangles.size(), 1u);
}

TEST(BuildCoRMesh, drops_trailing_indices_that_make_no_triangle) {
    CoRCalculator calculator;
    calculator.subdivide = true;
    // The trailing index would misalign the triangles appended by splits.
    const CoRMesh mesh = calculator.buildCoRMesh(triangle, {0, 1, 2, 1}, triangleWeights, 0.5f);
    for (const auto& t : mesh.triangles) {
        std::set<std::uint32_t> corners(t.corners.begin(), t.corners.end());
        EXPECT_EQ(corners.size(), 3u) << "a triangle made of the dropped index and split corners";
    }
}

// A right triangle whose weights change along x only: corners a and c on bone
// 0, corner b shifted by 0.3 in weight distance.
struct SplitFixture {
    static constexpr float shift = 0.21213203f; // 0.3 / sqrt(2)
    std::vector<glm::vec3> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    std::vector<CoRWeights> weights = {{1, 0}, {1 - shift, shift}, {1, 0}};
};

float largestEdgeDistance(const CoRMesh& mesh) {
    float largest = 0.0f;
    for (const auto& t : mesh.triangles) {
        for (int i = 0; i < 3; ++i) {
            largest = std::max(largest,
                               kav::weightDistance(mesh.weights[t.corners[i]], mesh.weights[t.corners[(i + 1) % 3]]));
        }
    }
    return largest;
}

float totalArea(const CoRMesh& mesh) {
    float area = 0.0f;
    for (const auto& t : mesh.triangles) {
        area += t.area;
    }
    return area;
}

TEST(Subdivision, keeps_every_triangle_below_a_threshold_above_the_largest_distance) {
    const SplitFixture fixture;
    CoRCalculator calculator;
    calculator.subdivide = true;
    const CoRMesh mesh = calculator.buildCoRMesh(fixture.positions, {0, 1, 2}, fixture.weights, 0.31f);
    EXPECT_EQ(mesh.positions, fixture.positions);
    ASSERT_EQ(mesh.triangles.size(), 1u);
    EXPECT_EQ(mesh.triangles[0].corners, (std::array<std::uint32_t, 3>{0, 1, 2}));
}

TEST(Subdivision, splits_a_distance_of_0_3_into_quarters_at_threshold_0_1) {
    const SplitFixture fixture;
    CoRCalculator calculator;
    calculator.subdivide = true;
    const CoRMesh mesh = calculator.buildCoRMesh(fixture.positions, {0, 1, 2}, fixture.weights, 0.1f);

    // The edge a-b (y = 0) was split at 1/2 (distance 0.15 still too much),
    // then at 1/4 and 3/4 (0.075 is kept): nothing else lies on it.
    std::set<float> onEdge;
    for (const auto& p : mesh.positions) {
        if (p.y == 0.0f) {
            onEdge.insert(p.x);
        }
    }
    EXPECT_EQ(onEdge, (std::set<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
    // Every new vertex has the mean weights of the corners it halves.
    for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
        const float x = mesh.positions[v].x;
        EXPECT_NEAR(mesh.weights[v][1], SplitFixture::shift * x, 1e-6f) << "vertex " << v;
        EXPECT_NEAR(mesh.weights[v][0] + mesh.weights[v][1], 1.0f, 1e-6f) << "vertex " << v;
    }
    EXPECT_LT(largestEdgeDistance(mesh), 0.1f);
    EXPECT_NEAR(totalArea(mesh), 0.5f, 1e-6f);
    EXPECT_GT(mesh.triangles.size(), 4u);
}

TEST(Subdivision, replaces_the_split_corner_and_appends_the_other_half_in_walk_order) {
    // Corner 1 is 0.71 from both others in weight; at threshold 0.5 edge 0-1
    // is split at 3, then the same triangle, now (3, 1, 2), at edge 1-2 into 4.
    CoRCalculator calculator;
    calculator.subdivide = true;
    const CoRMesh mesh = calculator.buildCoRMesh(triangle, {0, 1, 2}, {{1, 0}, {0.5f, 0.5f}, {1, 0}}, 0.5f);
    using Corners = std::array<std::uint32_t, 3>;
    std::vector<Corners> corners;
    for (const auto& t : mesh.triangles) {
        corners.push_back(t.corners);
    }
    EXPECT_EQ(corners, (std::vector<Corners>{{3, 4, 2}, {0, 2, 3}, {1, 3, 4}}));
    EXPECT_EQ(mesh.positions, (std::vector<glm::vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5f, 0, 0}, {0.5f, 0.5f, 0}}));
    EXPECT_EQ(mesh.weights[3], (CoRWeights{0.75f, 0.25f}));
    EXPECT_EQ(mesh.weights[4], (CoRWeights{0.75f, 0.25f}));
}

TEST(Subdivision, places_the_new_vertex_at_the_rounded_mean_of_the_edge_corners) {
    // Only edge 0-1 reaches the threshold, once. Its new vertex is
    // (p_0 + p_1) x 0.5 and (W_0 + W_1) x 0.5: stepping from corner 0 by half the
    // difference rounds x and the second weight differently.
    CoRCalculator calculator;
    calculator.subdivide = true;
    const CoRMesh mesh = calculator.buildCoRMesh({{0.1f, 0.3f, 0.7f}, {0.7f, 2.3f, 0.2f}, {0.4f, 1.0f, 0.5f}},
                                                 {0, 1, 2}, {{0.9f, 0.1f}, {0.3f, 0.7f}, {0.6f, 0.4f}}, 0.5f);
    ASSERT_EQ(mesh.positions.size(), 4u);
    EXPECT_EQ(mesh.positions[3], glm::vec3(0x1.99999ap-2f, 0x1.4cccccp+0f, 0x1.ccccccp-2f));
    EXPECT_EQ(mesh.weights[3], (CoRWeights{0x1.333334p-1f, 0x1.99999ap-2f}));
    ASSERT_EQ(mesh.triangles.size(), 2u);
    EXPECT_EQ(mesh.triangles[0].corners, (std::array<std::uint32_t, 3>{3, 1, 2}));
    EXPECT_EQ(mesh.triangles[1].corners, (std::array<std::uint32_t, 3>{0, 2, 3}));
}

TEST(Subdivision, walks_the_appended_triangles_of_a_larger_mesh_to_the_end) {
    // A strip of two triangles across a weight change of 1.0: every triangle
    // must end below the threshold and the surface must stay the same.
    CoRCalculator calculator;
    calculator.subdivide = true;
    const CoRMesh mesh = calculator.buildCoRMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3},
                                                 {{1, 0}, {0, 1}, {0, 1}, {1, 0}}, 0.25f);
    EXPECT_LT(largestEdgeDistance(mesh), 0.25f);
    EXPECT_NEAR(totalArea(mesh), 1.0f, 1e-5f);
    EXPECT_EQ(mesh.positions.size(), mesh.weights.size());
}

// A strip whose weights change by 1.0 across a unit edge is split at a fine
// threshold into millions of vertices; the subdivision is refused once it
// would pass the stated limit, instead of running out of memory.
TEST(Subdivision, refuses_to_grow_the_mesh_past_the_vertex_limit) {
    CoRCalculator calculator;
    calculator.subdivide = true;
    try {
        calculator.buildCoRMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3},
                                {{1, 0}, {0, 1}, {0, 1}, {1, 0}}, 0.07f);
        ADD_FAILURE() << "the subdivision was not refused";
    } catch (const std::length_error& error) {
        EXPECT_THAT(error.what(),
                    testing::HasSubstr("past " + std::to_string(kav::maxSubdividedVertices) + " vertices (from 4)"));
    }
}

} // namespace
