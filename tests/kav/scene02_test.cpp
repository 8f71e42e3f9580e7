// Scene 02: its start by table (names, placements behind the scene offset, the
// two directional lights uploaded, lights 2 and 3 off, switches, camera), and
// its controllers at set times: light 0 turning with its noise word stepping
// from 31 s, light 1's colour fading in and out, the base model animated, and
// the camera held for 10 s and then travelling, always moved by the offset.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Show/Scene02.hpp"
#include "scene_fixture.hpp"

namespace {

using namespace kav_test;

// Drives the scene by hand instead of through a frame loop: a test sets the elapsed time, calls
// update() and compares light records, matrices and camera with values worked out beforehand.
// start() comes first in these tests, except in the last one, which checks an update without it.
// Light values are checked in the records the scene writes and again in what was uploaded. SetUp()
// readies the base fixture before it passes the scene to init(), and TearDown() goes the other way
// round.
class Scene02Test : public ShowStateTest {
protected:
    void SetUp() override {
        ShowStateTest::SetUp();
        init(mScene);
    }
    void TearDown() override {
        // The member would otherwise live until the fixture object is destroyed, which is after
        // TearDown() has returned. Assigning an empty scene drops the old state while the base
        // fixture is still set up.
        mScene = kav::Scene02{};
        ShowStateTest::TearDown();
    }
    kav::Scene02 mScene;
};

TEST_F(Scene02Test, start_shows_the_hall_places_it_behind_the_offset_and_uploads_two_directional_lights) {
    // Matrices other than identity go in first, so that the identity checks below prove a reset by
    // start() and not just a default value.
    a("wolf") = T(1, 2, 3);
    a("sponza") = b("basemodel") = T(9, 9, 9);
    // Has to run before start(), so that fields start() does not write can still be told apart
    // when the records are compared.
    fill_lights_untouched();
    mScene.start();

    EXPECT_EQ(mVisible, (std::vector<std::string>{"sponza", "basemodel"}));
    // As the leftmost factor the offset is applied last, so the 0.25 and 0.08 scales to its right
    // do not shrink it.
    const glm::mat4 offset = T(-2, -6, 6);
    const float quarter = glm::half_pi<float>();
    EXPECT_TRUE(near_matrix(placement("sponza"), offset * S(0.25f) * Ry(quarter) * S(0.08f)));
    // The two scales cancel out (4 * 0.25 = 1), so the base model keeps its own size.
    EXPECT_TRUE(near_matrix(placement("basemodel"),
                            offset * T(1.6f, 8.2f, -21.6f) * S(4) * S(0.25f) * Ry(quarter) * Rx(-quarter)));
    for (const char* name : {"sponza", "basemodel"}) {
        EXPECT_EQ(a(name), glm::mat4(1.0f)) << name;
        EXPECT_EQ(b(name), glm::mat4(1.0f)) << name;
    }
    EXPECT_EQ(a("wolf"), T(1, 2, 3)) << "a model the scene does not place keeps its matrices";

    // One row per light, as pairs of byte offset and expected value: 16 holds the direction, 32
    // the colour, 104 the enable word and 156 the noise word. The directional rows have no entry
    // at 0 or from 80 to 96.
    const std::vector<std::vector<LightField>> table{
        {{16, glm::vec4(1, -2, -4, 1)},
         {32, glm::vec4(0.4f, 0.35f, 0.35f, 0.5f)},
         {48, white},
         {64, glm::vec4(0.018f, 0.012f, 0.008f, 0.2f)},
         {100, 0},
         {104, 1},
         {108, 0.0035f},
         {112, 1},
         {116, 35.0f},
         {120, 1},
         {124, 0.75f},
         {128, 5.0f},
         {132, 1},
         {136, 0.005f},
         {140, 1.6f},
         {144, 2.2f},
         {148, 4.0f},
         {152, 0.75f},
         {156, 1},
         {160, 42}},
        {{16, glm::vec4(2, -4, 0.1f, 1)},
         {32, glm::vec4(0.375f, 0.375f, 0.5625f, 0.75f)},
         {48, white},
         {64, glm::vec4(0.0075f, 0.0075f, 0.03f, 0.75f)},
         {100, 0},
         {104, 1},
         {108, 0.005f},
         {112, 1},
         {116, 32.0f},
         {120, 1},
         {124, 0.5f},
         {128, 5.0f},
         {132, 1},
         {136, 0.0f},
         {140, 1.5f},
         {144, 2.2f},
         {148, 4.0f},
         {152, 1.0f},
         {156, 0},
         {160, 18}},
        {{104, 0}},
        {{104, 0}},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("light " + std::to_string(i));
        EXPECT_TRUE(record_holds(light(i), table[i], true));
    }
    EXPECT_TRUE(lights_uploaded());
    EXPECT_TRUE(mVolumetric);
    EXPECT_FALSE(mBloom);
    // start() sets the camera to the bare first key; the offset comes in with the first update,
    // which gives x = 9.858 - 2 = 7.858.
    EXPECT_TRUE(
        camera_pose(mCamera, {9.85797024f, 11.2351999f, -24.0347004f}, {-0.719682992f, 0.00999855995f, 0.694240987f}));
}

// The travel is linear from 10 s to 30 s, so 20 s lies at (20 - 10) / 20 = 0.5 between the keys,
// and 45 s checks that the last key is held.
TEST_F(Scene02Test, the_camera_starts_at_its_first_key_moved_by_the_offset_and_travels_from_10_s) {
    mScene.start();
    const glm::vec3 first{9.85797024f, 11.2351999f, -24.0347004f};
    const glm::vec3 last{-10.5178003f, 11.8879004f, -24.7943993f};
    const glm::vec3 first_direction{-0.719682992f, 0.00999855995f, 0.694240987f};
    const glm::vec3 last_direction{0.808579981f, -0.171157002f, 0.562956989f};
    const glm::vec3 offset{-2, -6, 6};
    struct Pose {
        double elapsed;
        glm::vec3 position;
        glm::vec3 direction;
    };
    for (const Pose& pose :
         {Pose{0.0, {7.85797024f, 5.2351999f, -18.0347004f}, first_direction},
          Pose{9.0, first + offset, first_direction},
          Pose{20.0, glm::mix(first, last, 0.5f) + offset, glm::mix(first_direction, last_direction, 0.5f)},
          Pose{30.0, last + offset, last_direction}, Pose{45.0, last + offset, last_direction}}) {
        SCOPED_TRACE("at " + std::to_string(pose.elapsed) + " s");
        at(pose.elapsed);
        mScene.update();
        EXPECT_TRUE(camera_pose(mCamera, pose.position, pose.direction));
    }
}

// Light 0's direction changes linearly for 10 s and then rests: at 4 s its z is 2 - 0.6 * 4 =
// -0.4. Light 1 is black at first, although start() gave it a colour, and ends at a dim blue, not
// at black.
TEST_F(Scene02Test, light_0_turns_and_light_1_fades_in_and_out_both_uploaded_every_update) {
    mScene.start();
    struct Sample {
        double elapsed;
        glm::vec4 direction_0;
        glm::vec4 colour_1;
    };
    for (const Sample& s :
         {Sample{0.0, {1.5f, -2, 2, 1}, {0, 0, 0, 1}}, Sample{4.0, {1.1f, -2.4f, -0.4f, 1}, {0, 0, 0, 1}},
          Sample{5.0, {1.0f, -2.5f, -1.0f, 1}, {0, 0, 0.175f, 1}},
          Sample{9.0, {0.6f, -2.9f, -3.4f, 1}, {0.2f, 0.2f, 0.5f, 1}},
          Sample{15.0, {0.5f, -3, -4, 1}, {0.25f, 0.25f, 0.425f, 1}},
          Sample{18.0, {0.5f, -3, -4, 1}, {0.1f, 0.1f, 0.2f, 1}},
          Sample{30.0, {0.5f, -3, -4, 1}, {0.1f, 0.1f, 0.2f, 1}}}) {
        SCOPED_TRACE("at " + std::to_string(s.elapsed) + " s");
        at(s.elapsed);
        // The mark has to be set before update(), as the check below asks for animation since
        // then.
        mark_animation("basemodel");
        mScene.update();
        EXPECT_TRUE(near_vec(light(0).direction, s.direction_0, 1e-5f));
        EXPECT_TRUE(near_vec(light(1).color, s.colour_1, 1e-5f));
        EXPECT_TRUE(lights_uploaded());
        EXPECT_TRUE(animated_since_mark("basemodel"));
    }
}

TEST_F(Scene02Test, light_0s_noise_word_is_left_alone_until_31_s_then_steps_through_2_3_0_and_rests_at_1) {
    mScene.start();
    at(30.9);
    // 7 is a value that neither start() nor the steps below use, so a write before 31 s would
    // show.
    light(0).volumetric_noise_enabled = 7;
    mScene.update();
    EXPECT_EQ(light(0).volumetric_noise_enabled, 7);
    struct Word {
        double elapsed;
        std::int32_t value;
    };
    // A step lasts 1.5 s, with changes at 31, 32.5, 34 and 35.5 s. The samples at 32.4 and 35.4 s
    // hold the old value just before a change.
    for (const Word& w : {Word{31.0, 2}, Word{32.4, 2}, Word{32.5, 3}, Word{33.0, 3}, Word{34.0, 0}, Word{35.4, 0},
                          Word{35.5, 1}, Word{36.0, 1}, Word{100.0, 1}}) {
        SCOPED_TRACE("at " + std::to_string(w.elapsed) + " s");
        at(w.elapsed);
        mScene.update();
        EXPECT_EQ(light(0).volumetric_noise_enabled, w.value);
        EXPECT_EQ(uploaded_lights()[0].volumetric_noise_enabled, w.value);
    }
}

// update() has to cope with an empty light_controller. The enable word staying 0 shows that
// nothing was switched on, since start() would set it to 1.
TEST_F(Scene02Test, an_update_before_the_first_start_changes_nothing) {
    mScene.update();
    EXPECT_FALSE(mScene.light_controller.has_value());
    EXPECT_EQ(light(0).enabled, 0);
}

} // namespace
