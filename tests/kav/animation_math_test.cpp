// The per-frame animation arithmetic: the shared clock, the time inside a
// clip, and bone matrices as dual quaternions.
#include <cmath>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "NewModel/AnimationMath.hpp"

namespace {

// --- the shared clock ---

class AnimationClockTest : public testing::Test {
protected:
    // The clock's state is static and outlives a test, so it is cleared on both sides: before,
    // against what ran earlier, and after, for whatever runs next.
    void SetUp() override { kav::AnimationClock::reset(); }
    void TearDown() override { kav::AnimationClock::reset(); }
};

TEST_F(AnimationClockTest, the_first_advance_takes_no_step_and_later_ones_add_theirs) {
    EXPECT_FLOAT_EQ(kav::AnimationClock::advance(5.0f), 0.0f);
    EXPECT_FLOAT_EQ(kav::AnimationClock::advance(5.25f), 0.25f);
    // The return value is the running total and not the last step: 0.25 + 0.75 = 1.
    EXPECT_FLOAT_EQ(kav::AnimationClock::advance(6.0f), 1.0f);
    EXPECT_FLOAT_EQ(kav::AnimationClock::total(), 1.0f);
}

// The reset must forget the last time as well as the total. If it kept the 3, the advance to 10
// would return 7 instead of 0.
TEST_F(AnimationClockTest, a_reset_starts_again_without_a_step) {
    kav::AnimationClock::advance(1.0f);
    kav::AnimationClock::advance(3.0f);
    kav::AnimationClock::reset();
    EXPECT_FLOAT_EQ(kav::AnimationClock::total(), 0.0f);
    EXPECT_FLOAT_EQ(kav::AnimationClock::advance(10.0f), 0.0f);
    EXPECT_FLOAT_EQ(kav::AnimationClock::advance(10.5f), 0.5f);
}

// --- time inside a clip ---

struct ClipTimeCase {
    // Also becomes the suffix of the test's name, so it has to be unique in its table and made of
    // letters, digits and underscores.
    const char* name;
    float total;
    float speed;
    double startTicks;
    double endTicks;
    double ticksPerSecond;
    float expected;
};
// GoogleTest finds this by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const ClipTimeCase& c, std::ostream* os) {
    *os << c.name;
}

class TimeInClip : public testing::TestWithParam<ClipTimeCase> {};

TEST_P(TimeInClip, wraps_the_scaled_total_into_the_clip) {
    const auto& c = GetParam();
    const float time = kav::timeInClip(c.total, c.speed, c.startTicks, c.endTicks, c.ticksPerSecond);
    // Aimed at the clips of zero length, where a remainder by the length 0 would give NaN.
    EXPECT_FALSE(std::isnan(time));
    EXPECT_NEAR(time, c.expected, 1e-5f);
}

// Forward time counts from the start and backward time from the end: a total of 2.5 in a clip of 2
// s leaves 0.5, giving 0.5 forward and 2 - 0.5 = 1.5 backward. At a total of 0 the sign of the
// speed still decides, so backward gives the end, 2, and not the start. A clip of zero length at
// tick 10, with 10 ticks a second, stays at 1 s in both directions.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeInClip,
    testing::Values(ClipTimeCase{"forward", 0.5f, 1.0f, 0.0, 2.0, 1.0, 0.5f},
                    ClipTimeCase{"backward", 0.5f, -1.0f, 0.0, 2.0, 1.0, 1.5f},
                    ClipTimeCase{"forward_wraps", 2.5f, 1.0f, 0.0, 2.0, 1.0, 0.5f},
                    ClipTimeCase{"backward_wraps", 2.5f, -1.0f, 0.0, 2.0, 1.0, 1.5f},
                    ClipTimeCase{"first_call_forward_is_the_start", 0.0f, 1.0f, 0.0, 2.0, 1.0, 0.0f},
                    ClipTimeCase{"first_call_backward_is_the_end", 0.0f, -1.0f, 0.0, 2.0, 1.0, 2.0f},
                    ClipTimeCase{"speed_scales", 0.75f, 2.0f, 0.0, 2.0, 1.0, 1.5f},
                    ClipTimeCase{"speed_0_is_the_start", 7.0f, 0.0f, 0.0, 2.0, 1.0, 0.0f},
                    // Ticks at 25 per second: 25 to 75 ticks is 1 s to 3 s.
                    ClipTimeCase{"ticks_to_seconds", 0.5f, 1.0f, 25.0, 75.0, 25.0, 1.5f},
                    ClipTimeCase{"zero_length_forward", 3.0f, 1.0f, 10.0, 10.0, 10.0, 1.0f},
                    ClipTimeCase{"zero_length_backward", 3.0f, -1.0f, 10.0, 10.0, 10.0, 1.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// --- dual quaternions ---

struct DualQuaternionCase {
    const char* name;
    glm::mat4 bone;
    glm::vec4 real; // x, y, z, w
    glm::vec4 dual;
};
void PrintTo(const DualQuaternionCase& c, std::ostream* os) {
    *os << c.name;
}

class BoneDualQuaternion : public testing::TestWithParam<DualQuaternionCase> {};

TEST_P(BoneDualQuaternion, has_the_rotation_over_its_squared_length_and_half_the_translation) {
    const auto& c = GetParam();
    const glm::dualquat dq = kav::boneDualQuaternion(c.bone);
    // Copied by component name, because the order in which glm stores a quaternion depends on its
    // configuration.
    const glm::vec4 real(dq.real.x, dq.real.y, dq.real.z, dq.real.w);
    const glm::vec4 dual(dq.dual.x, dq.dual.y, dq.dual.z, dq.dual.w);
    for (int i = 0; i < 4; ++i) {
        // Signs count here: q and -q are the same rotation, but only the listed one passes.
        EXPECT_NEAR(real[i], c.real[i], 1e-6f) << "real component " << i;
        EXPECT_NEAR(dual[i], c.dual[i], 1e-6f) << "dual component " << i;
    }
}

// Sine and cosine of 45 degrees, half the quarter turn, as a quaternion holds the half angle.
const float halfSqrt2 = std::sqrt(0.5f);
// A uniform scale of 2: the cast's real part is (0, 0, 0, sqrt(7) / 2), whose
// squared length is 7 / 4; divided by it, w = 2 / sqrt(7), not 1.
const float scaledW = 2.0f / std::sqrt(7.0f);

// With no rotation the dual part is simply half the translation, so (1, 2, 3) gives (0.5, 1, 1.5).
// In the combined case the rotation turns the half translation (1, 0, 0) into (halfSqrt2,
// -halfSqrt2, 0), which a product in the wrong order would give with a positive y.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoneDualQuaternion,
    testing::Values(
        DualQuaternionCase{"identity", glm::mat4(1.0f), {0, 0, 0, 1}, {0, 0, 0, 0}},
        DualQuaternionCase{"translation", glm::translate(glm::mat4(1.0f), {1, 2, 3}), {0, 0, 0, 1}, {0.5f, 1, 1.5f, 0}},
        DualQuaternionCase{"rotation_about_z",
                           glm::rotate(glm::mat4(1.0f), glm::half_pi<float>(), {0, 0, 1}),
                           {0, 0, halfSqrt2, halfSqrt2},
                           {0, 0, 0, 0}},
        // Translate (2, 0, 0) after a quarter turn about z: dual = 0.5 (t, 0) real.
        DualQuaternionCase{"rotation_then_translation",
                           glm::rotate(glm::translate(glm::mat4(1.0f), {2, 0, 0}), glm::half_pi<float>(), {0, 0, 1}),
                           {0, 0, halfSqrt2, halfSqrt2},
                           {halfSqrt2, -halfSqrt2, 0, 0}},
        DualQuaternionCase{
            "uniform_scale_2", glm::scale(glm::mat4(1.0f), {2, 2, 2}), {0, 0, 0, scaledW}, {0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
