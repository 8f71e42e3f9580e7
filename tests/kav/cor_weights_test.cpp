// Weight lists of the center-of-rotation computation: dense conversion,
// similarity and distance.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CoR/CoRWeights.hpp"

namespace {

using kav::CoRWeights;

// Pins the numeric results of three weight-list functions through tables of cases. Each suite has
// a case struct, a PrintTo that shows a failing case by name, one parameterised test body and a
// table that feeds it. The inputs the functions refuse are checked in plain tests beside the
// tables, because they end in an exception and not in a value. The cases share no state, so they
// can run in any order.
struct DenseCase {
    std::string name;
    std::int32_t boneCount;
    std::vector<std::vector<std::int32_t>> bones;
    std::vector<std::vector<float>> weights;
    std::vector<CoRWeights> expected;
};

void PrintTo(const DenseCase& c, std::ostream* os) {
    *os << c.name;
}

class DenseWeights : public testing::TestWithParam<DenseCase> {};

TEST_P(DenseWeights, places_each_pair_at_its_bone) {
    const DenseCase& c = GetParam();
    // Exact equality is fine here: the expected weights are the same float literals as the inputs,
    // placed and never computed. A conversion that added up repeated bones would give bone 0 a
    // weight of 0.7 in the first case and fail.
    EXPECT_EQ(kav::toDenseWeights(c.boneCount, c.bones, c.weights), c.expected);
}

// The last argument turns the case name into part of the test's name, so names must be unique
// within a table and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DenseWeights,
    testing::Values(
        // Part of a four-influence vertex record: unused slots point at bone 0
        // with weight 0 and overwrite an earlier weight of bone 0.
        DenseCase{"later_pair_replaces_earlier", 4, {{0, 3, 0, 0}}, {{0.7f, 0.3f, 0.0f, 0.0f}}, {{0, 0, 0, 0.3f}}},
        DenseCase{"pairs_in_any_order", 5, {{4, 1, 2}}, {{0.5f, 0.25f, 0.25f}}, {{0, 0.25f, 0.25f, 0, 0.5f}}},
        DenseCase{"several_vertices", 2, {{0}, {1}, {}}, {{1.0f}, {0.5f}, {}}, {{1, 0}, {0, 0.5f}, {0, 0}}},
        DenseCase{"no_vertices", 3, {}, {}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(DenseWeightsErrors, refuse_bones_outside_the_mesh_and_lists_that_do_not_pair_up) {
    // With 4 bones the valid indices are 0 to 3, so 4 is the first one past the end.
    EXPECT_THROW(kav::toDenseWeights(4, {{4}}, {{1.0f}}), std::out_of_range);
    EXPECT_THROW(kav::toDenseWeights(4, {{-1}}, {{1.0f}}), std::out_of_range);
    // Here the mismatch is inside one vertex, two bones against one weight; the next line has two
    // vertices against one weight list.
    EXPECT_THROW(kav::toDenseWeights(4, {{0, 1}}, {{1.0f}}), std::invalid_argument);
    EXPECT_THROW(kav::toDenseWeights(4, {{0}, {1}}, {{1.0f}}), std::invalid_argument);
    EXPECT_THROW(kav::toDenseWeights(-1, {}, {}), std::invalid_argument);
}

struct SimilarityCase {
    std::string name;
    CoRWeights vertex;
    CoRWeights triangle;
    float sigma;
    double expected;
};

void PrintTo(const SimilarityCase& c, std::ostream* os) {
    *os << c.name;
}

class Similarity : public testing::TestWithParam<SimilarityCase> {};

TEST_P(Similarity, matches_the_sum_over_distinct_bone_pairs) {
    const SimilarityCase& c = GetParam();
    // The tolerance is relative for expected values above 1 and an absolute 1e-6 below that.
    EXPECT_NEAR(kav::similarity(c.vertex, c.triangle, c.sigma), c.expected, 1e-6 * std::max(1.0, c.expected));
}

// The sum runs over ordered pairs, so each pair of bones counts twice. In two_bones the difference
// is 0.6 * 0.5 - 0.5 * 0.4 = 0.1, which equals sigma and gives exp(-1). With sigma 100 the factor
// is exp(-1e-6), close enough to 1 for the tolerance. An empty vertex list gives 0 although the
// triangle's list is longer.
INSTANTIATE_TEST_SUITE_P(
    Cases, Similarity,
    testing::Values(
        // Identical lists: every exponent is 0, so the sum is that of (w_i w_j)^2.
        SimilarityCase{"identical_lists",
                       {0.5f, 0.3f, 0.2f},
                       {0.5f, 0.3f, 0.2f},
                       0.1f,
                       2 * (0.15 * 0.15 + 0.1 * 0.1 + 0.06 * 0.06)},
        SimilarityCase{"identical_lists_any_sigma", {0.5f, 0.5f}, {0.5f, 0.5f}, 1e-3f, 2 * 0.0625},
        // 2 w0 w1 u0 u1 exp(-(w0 u1 - u0 w1)^2 / sigma^2) = 0.12 exp(-1)
        SimilarityCase{"two_bones", {0.6f, 0.4f}, {0.5f, 0.5f}, 0.1f, 0.12 * std::exp(-1.0)},
        SimilarityCase{"two_bones_wide_kernel", {0.6f, 0.4f}, {0.5f, 0.5f}, 100.0f, 0.12},
        SimilarityCase{"other_two_bones", {0.7f, 0.3f}, {0.6f, 0.4f}, 0.1f, 2 * 0.7 * 0.3 * 0.6 * 0.4 * std::exp(-1.0)},
        // Bone 2 is weighted in the triangle only: no pair with it counts.
        SimilarityCase{"only_bones_weighted_in_both_count", {0.5f, 0.5f, 0.0f}, {0.4f, 0.4f, 0.2f}, 0.1f, 0.08},
        SimilarityCase{"single_bone_vertex", {0.0f, 1.0f, 0.0f}, {0.3f, 0.4f, 0.3f}, 0.1f, 0.0},
        SimilarityCase{"disjoint_bones", {0.5f, 0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.5f, 0.5f}, 0.1f, 0.0},
        SimilarityCase{"empty_vertex_list", {}, {0.5f, 0.5f}, 0.1f, 0.0}),
    [](const auto& info) { return info.param.name; });

TEST(SimilarityErrors, refuses_lists_of_different_lengths) {
    EXPECT_THROW(kav::similarity({0.5f, 0.5f}, {0.5f, 0.25f, 0.25f}, 0.1f), std::invalid_argument);
}

struct DistanceCase {
    std::string name;
    CoRWeights first;
    CoRWeights second;
    float expected;
};

void PrintTo(const DistanceCase& c, std::ostream* os) {
    *os << c.name;
}

class WeightDistance : public testing::TestWithParam<DistanceCase> {};

TEST_P(WeightDistance, is_euclidean_over_the_first_list) {
    const DistanceCase& c = GetParam();
    EXPECT_FLOAT_EQ(kav::weightDistance(c.first, c.second), c.expected);
}

// Only the entries of the first list are summed: {3} against {0, 100} gives sqrt(9) = 3, and the
// 100 is ignored. The reverse, a second list that is too short, is an error.
INSTANTIATE_TEST_SUITE_P(Cases, WeightDistance,
                         testing::Values(DistanceCase{"identical", {0.25f, 0.75f}, {0.25f, 0.75f}, 0.0f},
                                         DistanceCase{"opposite_bones", {1.0f, 0.0f}, {0.0f, 1.0f}, std::sqrt(2.0f)},
                                         DistanceCase{"three_four_five", {0.3f, 0.0f, 0.0f}, {0.0f, 0.4f, 0.0f}, 0.5f},
                                         DistanceCase{"longer_second_list", {3.0f}, {0.0f, 100.0f}, 3.0f}),
                         [](const auto& info) { return info.param.name; });

TEST(WeightDistanceErrors, refuses_a_second_list_shorter_than_the_first) {
    EXPECT_THROW(kav::weightDistance({0.5f, 0.5f}, {0.5f}), std::invalid_argument);
}

} // namespace
