// Keyframe tracks: holding before and after the keys, interpolation inside a
// segment, finishing and looping, sampled against a clock the test sets.
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "Show/KeyframeTrack.hpp"
#include "Show/SceneMath.hpp"

namespace {

// Samples keyframe tracks at chosen moments and checks both the value and the state the sampling
// leaves behind. This variable is the time that the installed clock returns; start() stamps a
// track with it, and value_at() takes a time on the same scale, not seconds since the start.
// Sampling is not read-only: it can finish a track or restart a looping one, so the order of calls
// matters within a test. The quaternion suite at the end uses neither clock nor track.
double g_now = 0.0;
double test_clock() {
    return g_now;
}

class KeyframeTrackTest : public testing::Test {
protected:
    void SetUp() override {
        // A start far from 0 makes a track fail if it confuses clock time with time since its
        // start.
        g_now = 1000.0;
        kav::set_wall_clock(&test_clock);
    }
    // The clock setting is global and outlives the fixture, so it is taken out again after each
    // test.
    void TearDown() override { kav::set_wall_clock(nullptr); }

    // Gives a track that has its keys but is not started; tests set loop first where they need it
    // and then call start().
    static kav::KeyframeTrackFloat track(std::vector<kav::Keyframe<float>> keys) {
        kav::KeyframeTrackFloat t;
        t.keys = std::move(keys);
        return t;
    }
};

struct SampleCase {
    std::string name;
    // Each key is a value followed by its time in seconds after the start.
    std::vector<kav::Keyframe<float>> keys;
    double u; // seconds after the start
    float expected;
    // Both flags are read after a single value_at() call, which is what changes them.
    bool playing_after;
    bool finished_after;
};

void PrintTo(const SampleCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyframeSampling : public testing::TestWithParam<SampleCase> {
protected:
    void SetUp() override {
        g_now = 50.0;
        kav::set_wall_clock(&test_clock);
    }
    void TearDown() override { kav::set_wall_clock(nullptr); }
};

TEST_P(KeyframeSampling, started_track_gives_the_value_and_state_at_its_local_time) {
    const SampleCase& c = GetParam();
    kav::KeyframeTrackFloat t;
    t.keys = c.keys;
    // Without this call each case would just give its first key.
    t.start();
    EXPECT_FLOAT_EQ(t.value_at(50.0 + c.u), c.expected);
    EXPECT_EQ(t.playing, c.playing_after);
    EXPECT_EQ(t.finished, c.finished_after);
}

const std::vector<kav::Keyframe<float>> k3{{2.0f, 0.0}, {4.0f, 1.0}, {8.0f, 3.0}};

// Inside a segment the value is blended by the share of time passed: with k3 at 2.0 that is (2 -
// 1) / (3 - 1) = 0.5, so 4 + 0.5 * 4 = 6. Where two keys share a time, the later one wins, so at
// 1.0 the value jumps to 5. Reaching the last key's time already finishes the track, even if it is
// the only key.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyframeSampling,
    testing::Values(SampleCase{"before_first_key_holds_first", {{5.0f, 1.0}, {7.0f, 2.0}}, 0.5, 5.0f, true, false},
                    SampleCase{"at_first_key_starts_first_segment", k3, 0.0, 2.0f, true, false},
                    SampleCase{"inside_first_segment", k3, 0.25, 2.5f, true, false},
                    SampleCase{"at_inner_key_gives_it_exactly", k3, 1.0, 4.0f, true, false},
                    SampleCase{"inside_second_segment", k3, 2.0, 6.0f, true, false},
                    SampleCase{"at_last_key_finishes", k3, 3.0, 8.0f, false, true},
                    SampleCase{"past_last_key_finishes", k3, 9.0, 8.0f, false, true},
                    SampleCase{"long_float_track", {{1.0f, 0.0}, {0.0f, 400.0}}, 100.0, 0.75f, true, false},
                    SampleCase{"equal_values_hold", {{3.0f, 0.0}, {3.0f, 10.0}, {9.0f, 11.0}}, 7.3, 3.0f, true, false},
                    SampleCase{"equal_times_jump_without_blending",
                               {{1.0f, 0.0}, {2.0f, 1.0}, {5.0f, 1.0}, {6.0f, 2.0}},
                               1.0,
                               5.0f,
                               true,
                               false},
                    SampleCase{"one_key_before", {{4.0f, 1.0}}, 0.5, 4.0f, true, false},
                    SampleCase{"one_key_at", {{4.0f, 1.0}}, 1.0, 4.0f, false, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(KeyframeTrackTest, never_started_track_gives_its_first_key_at_any_time) {
    auto t = track({{1.0f, 0.0}, {9.0f, 1.0}});
    // Times before and far after the keys give the same value, and sampling does not start the
    // track.
    for (double at : {-5.0, 0.0, 1000.5, 1e9}) {
        EXPECT_FLOAT_EQ(t.value_at(at), 1.0f);
    }
    EXPECT_FALSE(t.playing);
    EXPECT_FALSE(t.finished);
}

TEST_F(KeyframeTrackTest, finished_track_gives_its_last_key_even_before_its_first) {
    auto t = track({{1.0f, 2.0}, {9.0f, 3.0}});
    t.start();
    EXPECT_FLOAT_EQ(t.value_at(g_now + 10.0), 9.0f);
    ASSERT_TRUE(t.finished);
    // Local time 2.5 lies halfway between the keys and would blend to 5, but a finished track
    // stays at its last key whatever time is asked for.
    EXPECT_FLOAT_EQ(t.value_at(g_now + 2.5), 9.0f);
    EXPECT_FLOAT_EQ(t.value_at(0.0), 9.0f);
}

TEST_F(KeyframeTrackTest, looping_track_restarts_from_the_moment_it_passed_its_end) {
    auto t = track({{0.0f, 0.0}, {10.0f, 2.0}});
    t.loop = true;
    t.start();
    g_now += 2.5; // half a second past the end
    // The sample that passes the end still gives the last key; the restart shows only from the
    // next sample on.
    EXPECT_FLOAT_EQ(t.value_at(g_now), 10.0f);
    EXPECT_TRUE(t.playing);
    EXPECT_FALSE(t.finished);
    // Had the extra half second been carried over, the next sample at this moment would give 2.5
    // and not 0.
    EXPECT_DOUBLE_EQ(t.start_time, g_now);
    // The next round begins at the sampling moment, not half a second into it.
    EXPECT_FLOAT_EQ(t.value_at(g_now), 0.0f);
    EXPECT_FLOAT_EQ(t.value_at(g_now + 1.0), 5.0f);
}

TEST_F(KeyframeTrackTest, restarting_a_finished_track_plays_it_again) {
    auto t = track({{0.0f, 0.0}, {10.0f, 1.0}});
    t.start();
    // Called only for its effect of finishing the track; the value is not needed.
    t.value_at(g_now + 5.0);
    ASSERT_TRUE(t.finished);
    g_now += 100.0;
    // start() must clear the finished state as well as set a new start time, or the next sample
    // would stay at 10.
    t.start();
    EXPECT_FLOAT_EQ(t.value_at(g_now + 0.5), 5.0f);
}

TEST_F(KeyframeTrackTest, vector_tracks_blend_component_wise_without_normalising) {
    kav::KeyframeTrackVec4 q;
    q.keys = {{glm::vec4(1, 0, 0, 0), 0.0}, {glm::vec4(0, 1, 0, 0), 1.0}};
    q.start();
    // The blend of the two unit vectors has length of about 0.707, so code that turns such a value
    // into a rotation gets a quaternion that is not of unit length.
    const glm::vec4 half = q.value_at(g_now + 0.5);
    EXPECT_FLOAT_EQ(half.x, 0.5f);
    EXPECT_FLOAT_EQ(half.y, 0.5f);

    kav::KeyframeTrackVec3 p;
    p.keys = {{glm::vec3(0, 0, 0), 0.0}, {glm::vec3(4, -8, 2), 4.0}};
    p.start();
    const glm::vec3 v = p.value_at(g_now + 1.0);
    // One second of four is a quarter of the way, so -8 becomes -2.
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.y, -2.0f);
    EXPECT_FLOAT_EQ(v.z, 0.5f);
}

TEST_F(KeyframeTrackTest, move_assignment_takes_keys_and_copies_the_state) {
    auto a = track({{1.0f, 0.0}, {2.0f, 1.0}});
    a.loop = true;
    a.start();
    kav::KeyframeTrackFloat b;
    // Assigns to an existing track, so the assignment operator is tested and not the constructor.
    // The start time has to come along, or the playing track would jump.
    b = std::move(a);
    EXPECT_EQ(b.keys.size(), 2u);
    EXPECT_TRUE(b.playing);
    EXPECT_TRUE(b.loop);
    EXPECT_DOUBLE_EQ(b.start_time, g_now);
}

struct QuaternionCase {
    std::string name;
    // Stored as x, y, z, w, so the identity is {0, 0, 0, 1}.
    glm::vec4 q;
    glm::vec3 in;
    glm::vec3 out;
};

void PrintTo(const QuaternionCase& c, std::ostream* os) {
    *os << c.name;
}

class QuaternionToMatrix : public testing::TestWithParam<QuaternionCase> {};

TEST_P(QuaternionToMatrix, rotates_and_scales_by_the_inverse_squared_norm) {
    const QuaternionCase& c = GetParam();
    const glm::vec4 r = kav::quaternion_to_matrix(c.q) * glm::vec4(c.in, 1.0f);
    // An absolute tolerance, because components expected to be 0 can come out as tiny rounding
    // leftovers.
    EXPECT_NEAR(r.x, c.out.x, 1e-6f);
    EXPECT_NEAR(r.y, c.out.y, 1e-6f);
    EXPECT_NEAR(r.z, c.out.z, 1e-6f);
    EXPECT_FLOAT_EQ(r.w, 1.0f);
}

// Sine and cosine of 45 degrees: a quaternion holds half the angle, so this makes a quarter turn.
const float s = 0.70710678f;
INSTANTIATE_TEST_SUITE_P(Cases, QuaternionToMatrix,
                         testing::Values(QuaternionCase{"identity", {0, 0, 0, 1}, {1, 2, 3}, {1, 2, 3}},
                                         QuaternionCase{"quarter_turn_about_y", {0, s, 0, s}, {1, 0, 0}, {0, 0, -1}},
                                         QuaternionCase{"quarter_turn_about_z", {0, 0, s, s}, {1, 0, 0}, {0, 1, 0}},
                                         QuaternionCase{"half_turn_about_x", {1, 0, 0, 0}, {0, 1, 0}, {0, -1, 0}},
                                         // Norm 4: the rotation block is scaled by 1/4.
                                         QuaternionCase{
                                             "twice_identity_scales_down", {0, 0, 0, 2}, {4, 8, -4}, {1, 2, -1}}),
                         [](const auto& info) { return info.param.name; });

} // namespace
