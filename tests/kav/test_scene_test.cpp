// The test scene: its start by table (placements, lights written but not yet
// uploaded, switches left to the first event), the events one per update, the
// camera flight ending at 40 s, the wolf's seven passes along the curve, the
// goblins turning and walking apart from 32 s, and the red spot light's fade,
// all at set times on both clocks.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Show/TestScene.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "scene_fixture.hpp"

namespace {

using kav_test::LightField;
using namespace kav_test;

// The light setup of the scene, record by record.
std::vector<std::vector<LightField>> light_table() {
    // Both directions are normalised here, so the scene has to store unit vectors; a raw (-3, -6,
    // -1) would not match.
    const glm::vec4 sun_direction(glm::normalize(glm::vec3(-3, -6, -1)), 1.0f);
    const glm::vec4 blue_direction(glm::normalize(glm::vec3(-5, -2, -3)), 1.0f);
    // Each entry pairs a number for the field's place with its value. Literals with an f are
    // floats and those without are integers, and the two have different bits for the same value 1,
    // so the kind matters as much as the value. The first two records have no entries at 0 and 80
    // to 96. The last two have them, and their vector at 16 is the negated position from 0, so it
    // points at the origin.
    return {
        {{16, sun_direction},
         {32, glm::vec4(0.3f, 0.2f, 0.125f, 0.5f)},
         {48, white},
         {64, glm::vec4(0.025f, 0.01f, 0.01f, 1)},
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
         {156, 1},
         {160, 2}},
        {{16, blue_direction},
         {32, glm::vec4(0.08f, 0.16f, 0.4f, 0.8f)},
         {48, white},
         {64, glm::vec4(0, 0, 0, 1)},
         {100, 0},
         {104, 1},
         {108, 0.005f},
         {112, 1},
         {116, 32.0f},
         {120, 1},
         {124, 0.75f},
         {128, 1.5f},
         {132, 1},
         {136, 0.001f},
         {140, 1.0f},
         {144, 1.6f},
         {148, 4.0f},
         {152, 1.0f},
         {156, 1},
         {160, 48}},
        {{0, glm::vec4(0.25f, 12, 0, 1)},
         {16, glm::vec4(-0.25f, -12, 0, 0)},
         {32, glm::vec4(0.55f, 0.45f, 0.45f, 0.5f)},
         {48, white},
         {64, glm::vec4(0, 0, 0, 1)},
         {80, std::cos(glm::radians(10.0f))},
         {84, std::cos(glm::radians(15.0f))},
         {88, 1.0f},
         {92, 0.025f},
         {96, 0.0001f},
         {100, 2},
         {104, 1},
         {108, 0.00001f},
         {112, 1},
         {116, 32.0f},
         {120, 1},
         {124, 0.05f},
         {128, 4.0f},
         {132, 1},
         {136, 0.0f},
         {140, 1.0f},
         {144, 2.0f},
         {148, 4.0f},
         {152, 1.0f},
         {156, 1},
         {160, 46}},
        {{0, glm::vec4(0, 8, 10, 1)},
         {16, glm::vec4(0, -8, -10, 0)},
         {32, glm::vec4(1.1f, 0.4f, 0.2f, 1)},
         {48, white},
         {64, glm::vec4(0, 0, 0, 1)},
         {80, std::cos(glm::radians(20.0f))},
         {84, std::cos(glm::radians(25.0f))},
         {88, 1.0f},
         {92, 0.05f},
         {96, 0.001f},
         {100, 2},
         {104, 1},
         {108, 0.00001f},
         {112, 1},
         {116, 32.0f},
         {120, 1},
         {124, 0.1f},
         {128, 4.0f},
         {132, 1},
         {136, 0.0f},
         {140, 2.0f},
         {144, 2.0f},
         {148, 4.0f},
         {152, 1.0f},
         {156, 1},
         {160, 64}},
    };
}

class TestSceneTest : public ShowStateTest {
protected:
    // The base fixture is set up first, because init hands the scene what the base provides.
    void SetUp() override {
        ShowStateTest::SetUp();
        init(mScene);
    }
    void TearDown() override {
        // Assigning a new scene destroys the controllers while everything the base fixture owns
        // still exists. The base is torn down only after that.
        mScene = kav::TestScene{};
        ShowStateTest::TearDown();
    }

    // Gives one word per light in the order of the records, so {0, 0, 0, 1} means that only the
    // fourth light is on.
    std::vector<std::int32_t> enable_words() {
        std::vector<std::int32_t> words;
        for (const auto& l : lights()) {
            words.push_back(l.enabled);
        }
        return words;
    }

    kav::TestScene mScene;
};

TEST_F(TestSceneTest,
       start_places_six_models_writes_the_lights_in_place_and_leaves_names_and_switches_to_the_first_event) {
    // Starts from values that the scene never sets, so the identity checks below prove a reset and
    // not merely an untouched default.
    a("wolf") = b("wolf") = T(9, 9, 9);
    a("sponza") = T(1, 2, 3);
    // Together with the upload in the next statement this gives a known state: records with
    // recognisable contents and nothing waiting. Whatever differs afterwards was written by start.
    fill_lights_untouched();
    mLights->upload_lights();

    mScene.start();

    const float quarter = 1.57075f; // the goblins' angle, a little short of pi / 2
    const std::vector<std::pair<std::string, glm::mat4>> placements{
        {"wolf", S(0.25f) * S(5)},
        {"base_plate", S(0.25f) * T(0, -0.25f, 0) * S(35, 0.2f, 35)},
        {"emissive_object", S(0.25f) * T(0, -6, -50) * S(15)},
        {"wall", S(0.25f) * T(0, 18, 22) * S(2) * Rx(glm::half_pi<float>())},
        {"goblin_cor", S(0.25f) * T(-2, 1.8f, 0) * Rx(-quarter) * S(0.001f)},
        {"goblin_dqs", S(0.25f) * T(2, 1.8f, 0) * Rx(-quarter) * S(0.001f)},
    };
    // The list holds the six names that start places. sponza is left out on purpose and checked
    // separately after the loop.
    for (const auto& [name, expected] : placements) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(near_matrix(placement(name), expected));
        EXPECT_EQ(a(name), glm::mat4(1.0f));
        EXPECT_EQ(b(name), glm::mat4(1.0f));
    }
    EXPECT_EQ(a("sponza"), T(1, 2, 3)) << "a model the scene does not place keeps its matrices";

    const auto table = light_table();
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("light " + std::to_string(i));
        EXPECT_TRUE(record_holds(light(i), table[i], true));
    }
    EXPECT_FALSE(lights_uploaded()) << "the records wait for the event at 0 s";
    EXPECT_EQ(mVisible, std::vector<std::string>{"base_plate"});
    EXPECT_FALSE(mVolumetric);
    EXPECT_FALSE(mBloom);
    // An ASSERT and not an EXPECT, since the checks that follow dereference all four controllers.
    ASSERT_TRUE(mScene.test_scene_controller && mScene.wolf_controller && mScene.goblin_controller &&
                mScene.light_controller);
    // Three controllers share the order 6, while the light controller has 0.
    EXPECT_EQ(mScene.test_scene_controller->execution_order(), 6);
    EXPECT_EQ(mScene.wolf_controller->execution_order(), 6);
    EXPECT_EQ(mScene.goblin_controller->execution_order(), 6);
    EXPECT_EQ(mScene.light_controller->execution_order(), 0);
}

// What the events leave after each update, one event per update at most.
struct EventStep {
    // Scene time in seconds. It may repeat in successive steps, which is how a late frame catches
    // up on several events.
    double elapsed;
    // Compared as a vector, so the order of the names counts too: emissive_object is expected
    // before wall, not at the end.
    std::vector<std::string> visible;
    std::vector<std::int32_t> enabled;
    bool volumetric;
    bool bloom;
};

TEST_F(TestSceneTest, events_run_one_per_update_in_time_order) {
    const std::vector<std::string> five{"base_plate", "wolf", "goblin_cor", "goblin_dqs", "wall"};
    const std::vector<std::string> six{"base_plate", "wolf", "goblin_cor", "goblin_dqs", "emissive_object", "wall"};
    const std::vector<std::string> four{"base_plate", "wolf", "goblin_cor", "goblin_dqs"};
    const std::vector<std::string> three{"base_plate", "goblin_cor", "goblin_dqs"};
    const std::vector<std::string> plate{"base_plate"};
    // Eight of the eleven updates take an event, those due at 0, 4, 18, 24, 30, 36, 40 and 42 s.
    // The other three, at 3.9, the third at 25 and at 100 s, must change nothing. At 25 s the
    // first update only turns light 1 off, and the second swaps light 3 for light 2.
    const std::vector<EventStep> steps{
        {0.0, five, {0, 0, 0, 1}, true, true},
        {3.9, five, {0, 0, 0, 1}, true, true},
        {4.0, six, {0, 1, 0, 1}, true, true},
        // A long frame: 18 s and 24 s are both due, the second waits an update.
        {25.0, six, {0, 0, 0, 1}, true, true},
        {25.0, six, {0, 0, 1, 0}, true, true},
        {25.0, six, {0, 0, 1, 0}, true, true},
        {30.0, four, {0, 1, 1, 0}, true, true},
        {36.0, three, {0, 1, 1, 0}, true, false},
        {40.0, plate, {0, 0, 0, 0}, false, false},
        {42.0, plate, {0, 0, 0, 0}, false, false},
        {100.0, plate, {0, 0, 0, 0}, false, false},
    };
    mScene.start();
    // The reference stays valid as long as start is not called again, because that replaces the
    // controller.
    auto& controller = *mScene.test_scene_controller;
    ASSERT_EQ(controller.events.size(), 8u);
    EXPECT_EQ(controller.next_event_time, 0.0f);
    for (const auto& step : steps) {
        SCOPED_TRACE("update at " + std::to_string(step.elapsed) + " s");
        at(step.elapsed);
        mScene.update();
        EXPECT_EQ(mVisible, step.visible);
        EXPECT_EQ(enable_words(), step.enabled);
        EXPECT_EQ(mVolumetric, step.volumetric);
        EXPECT_EQ(mBloom, step.bloom);
        // Holds after each step, including those in which no event is due.
        EXPECT_TRUE(lights_uploaded());
    }
    // Events are taken off the list as they run, so an empty list means that none was skipped.
    EXPECT_TRUE(controller.events.empty()) << "the event at 42 s was the last";
}

TEST_F(TestSceneTest, the_camera_flies_its_keys_and_is_left_alone_once_both_tracks_finish) {
    mScene.start();
    at(0.0);
    mScene.update();
    EXPECT_TRUE(
        camera_pose(mCamera, {-6.9889698f, 4.16679001f, -9.96224022f}, {0.436903f, -0.194795996f, 0.878342986f}));
    // 4 s is halfway between the first two keys, so position and direction are both the plain
    // average of theirs.
    at(4.0);
    mScene.update();
    EXPECT_TRUE(camera_pose(mCamera,
                            glm::mix(glm::vec3(-6.9889698f, 4.16679001f, -9.96224022f),
                                     glm::vec3(-7.07203007f, 1.02251995f, 1.54617f), 0.5f),
                            glm::mix(glm::vec3(0.436903f, -0.194795996f, 0.878342986f),
                                     glm::vec3(0.950076997f, 0.250369996f, 0.186946005f), 0.5f)));
    at(31.0);
    mScene.update();
    EXPECT_TRUE(camera_pose(mCamera, {0, 0.65f, 1.8f}, {0, 0, -1})) << "held between 30 s and 32 s";
    // 40.5 s is past the end of both tracks. This update is needed before the next check: it
    // applies the last keys and lets the tracks finish.
    at(40.5);
    mScene.update();
    EXPECT_TRUE(camera_pose(mCamera, {0, 5, 8}, {0, -0.8f, -1})) << "the last keys, applied once more";

    // The camera is moved by hand to a pose that is on no key, so any further write by the flight
    // would be visible.
    mCamera.set_translation({1, 2, 3});
    mCamera.look_along({1, 0, 0});
    at(45.0);
    mScene.update();
    EXPECT_TRUE(camera_pose(mCamera, {1, 2, 3}, {1, 0, 0})) << "the finished flight no longer moves the camera";
}

TEST_F(TestSceneTest, the_wolf_walks_the_curve_seven_times_then_stands_at_its_end_with_clip_2) {
    mScene.start();
    auto& wolf = *mScene.wolf_controller;
    // On the curve through (0, 0, 4), (6, 0, 0), (0, 0, -8), (-6, 0, 0), (0, 0, 4),
    // halfway is (0, 0, -2.5) with the tangent (-12, 0, 0): the wolf heads along -x,
    // a quarter turn about y from the look along -z.
    const glm::mat4 halfway_b = T(0, 0, -2.5f);
    const glm::mat4 halfway_a = Ry(glm::pi<float>()) * Ry(glm::half_pi<float>()) * Rx(-glm::half_pi<float>());

    // Each pass takes 4.5 s on this clock: 4 s on the curve and half a second until the update
    // that finds it finished. The seven passes start at 0, 4.5 and so on up to 27 s.
    double pass_start = 0.0;
    for (int pass = 0; pass < 7; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        // From the second pass on this is the same time as the last update of the pass before.
        // That earlier update made the wolf stand, and this one starts it walking again, so a
        // restart takes an update of its own.
        at(pass_start);
        // The mark is set before the update, so the later check speaks about this one update only.
        mark_animation("wolf");
        mScene.update();
        EXPECT_EQ(model("wolf").currentClip, 3);
        EXPECT_TRUE(near_matrix(b("wolf"), T(0, 0, 4), 1e-5f)) << "each pass begins at the curve's start";
        EXPECT_TRUE(animated_since_mark("wolf"));

        at(pass_start + 2.0);
        mScene.update();
        EXPECT_TRUE(near_matrix(b("wolf"), halfway_b, 1e-5f));
        EXPECT_TRUE(near_matrix(a("wolf"), halfway_a, 1e-5f));

        at(pass_start + 4.0);
        mScene.update();
        EXPECT_EQ(model("wolf").currentClip, 3) << "u = 1 is still on the curve";
        // Saved for an exact comparison: the standing wolf has to keep the very matrices of the
        // curve's end, not recomputed ones that are merely close.
        const glm::mat4 end_b = b("wolf");
        const glm::mat4 end_a = a("wolf");
        EXPECT_TRUE(near_matrix(end_b, T(0, 0, 4), 1e-5f));

        at(pass_start + 4.5);
        mark_animation("wolf");
        mScene.update();
        EXPECT_EQ(model("wolf").currentClip, 2) << "between passes the wolf stands";
        EXPECT_EQ(b("wolf"), end_b);
        EXPECT_EQ(a("wolf"), end_a);
        EXPECT_TRUE(animated_since_mark("wolf"));
        // Seven passes are a first one and six restarts. The update that ends a pass already takes
        // the next restart off the count, so 5 are left after pass 0 and 0 after pass 5. Pass 6
        // still runs on the restart taken then, and its end leaves the count at 0, hence the max.
        EXPECT_EQ(wolf.restarts_left, std::max(0, 5 - pass));
        pass_start += 4.5;
    }
    // No pass is left: the wolf stays at the end, standing, however long the scene runs.
    for (const double later : {0.0, 2.0, 30.0}) {
        // pass_start is 31.5 s by now, so these updates run at 31.5, 33.5 and 61.5 s.
        at(pass_start + later);
        mScene.update();
        EXPECT_EQ(model("wolf").currentClip, 2);
        EXPECT_TRUE(near_matrix(b("wolf"), T(0, 0, 4), 1e-5f));
        EXPECT_EQ(wolf.restarts_left, 0);
    }
}

TEST_F(TestSceneTest, the_goblins_turn_and_walk_apart_from_32_s_and_stop_after_60_s) {
    mScene.start();
    auto& goblins = *mScene.goblin_controller;
    // Updates the goblin controller directly instead of the whole scene, so events and other
    // controllers have no part in the result. The marks are renewed each time and refer to the
    // latest update.
    const auto update_goblins = [&](double elapsed) {
        at(elapsed);
        mark_animation("goblin_dqs");
        mark_animation("goblin_cor");
        goblins.update();
    };

    update_goblins(20.0);
    for (const char* name : {"goblin_dqs", "goblin_cor"}) {
        EXPECT_EQ(a(name), glm::mat4(1.0f)) << name << " unmoved";
        EXPECT_EQ(b(name), glm::mat4(1.0f)) << name << " unmoved";
        EXPECT_TRUE(animated_since_mark(name)) << name << " animated";
    }
    update_goblins(32.0);
    EXPECT_EQ(a("goblin_dqs"), glm::mat4(1.0f)) << "the turn needs more than 32 s";

    // The tracks start with the first update past 32 s.
    update_goblins(33.0);
    EXPECT_TRUE(near_matrix(a("goblin_dqs"), glm::mat4(1.0f)));
    EXPECT_TRUE(near_matrix(b("goblin_dqs"), glm::mat4(1.0f)));

    // Halfway through the turn the blend of identity and the quarter turn is an
    // eighth turn of squared length (sin^2 45 + (1 + cos 45)^2) / 4, by which the
    // rotation is scaled, since the blend is not normalised.
    update_goblins(33.75);
    // With cos 45 = 0.7071 this is (0.5 + 2.9142) / 4 = 0.8536, so the expected scale 1 / n is
    // about 1.17. At the ends of the turn the length is 1 and the scale disappears, as the check
    // at 35 s shows.
    const float n = (0.5f + std::pow(1.0f + std::cos(glm::quarter_pi<float>()), 2.0f)) / 4.0f;
    const glm::mat4 scale_block = S(1.0f / n);
    EXPECT_TRUE(near_matrix(a("goblin_dqs"), scale_block * Rz(glm::quarter_pi<float>()), 1e-5f));
    EXPECT_TRUE(near_matrix(a("goblin_cor"), scale_block * Rz(-glm::quarter_pi<float>()), 1e-5f));
    // The walk covers 50 units in 54.5 s and starts half a second after the tracks, so 0.25 s of
    // it have passed at 33.75 s. That gives about 0.229, with opposite signs for the two goblins.
    const float x = 50.0f * 0.25f / 54.5f;
    EXPECT_TRUE(near_matrix(b("goblin_dqs"), T(x, 0, 0), 1e-5f));
    EXPECT_TRUE(near_matrix(b("goblin_cor"), T(-x, 0, 0), 1e-5f));

    update_goblins(35.0);
    EXPECT_TRUE(near_matrix(a("goblin_dqs"), Rz(glm::half_pi<float>()), 1e-5f)) << "+90 degrees about z";
    EXPECT_TRUE(near_matrix(a("goblin_cor"), Rz(-glm::half_pi<float>()), 1e-5f)) << "-90 degrees about z";

    // At 87.5 s the tracks themselves would still have half a second to go, so it is the limit of
    // 60 s that stops the goblins and not the end of a track.
    update_goblins(33.0 + 55.0 - 0.5);
    EXPECT_FALSE(animated_since_mark("goblin_dqs")) << "past 60 s nothing happens";
    // The clock goes back below the limit and the goblins are animated again, so the limit is
    // tested on every update and leaves no lasting state.
    update_goblins(59.0);
    const glm::mat4 last_b = b("goblin_dqs");
    EXPECT_TRUE(animated_since_mark("goblin_cor"));
    // Past the limit the last matrix is kept exactly: the goblins stop where they are and do not
    // jump to the end of their track.
    update_goblins(61.0);
    EXPECT_EQ(b("goblin_dqs"), last_b);
    EXPECT_FALSE(animated_since_mark("goblin_dqs"));
    EXPECT_FALSE(animated_since_mark("goblin_cor"));
}

TEST_F(TestSceneTest, the_red_spot_light_fades_from_21_s_by_a_factor_on_the_colour_of_the_frame_before) {
    mScene.start();
    auto& fade = *mScene.light_controller;
    // The same colour that start writes into the fourth record.
    const glm::vec4 red{1.1f, 0.4f, 0.2f, 1.0f};
    at(20.9);
    fade.update();
    EXPECT_TRUE(near_vec(light(3).color, red));
    at(21.0);
    fade.update();
    EXPECT_TRUE(near_vec(light(3).color, red)) << "the factor is 1 when the fade begins";
    EXPECT_TRUE(lights_uploaded());
    // 100 s after the beginning the factor is 1 - 100 / 400 = 0.75. It scales all four components,
    // alpha included.
    at(121.0);
    fade.update();
    EXPECT_TRUE(near_vec(light(3).color, red * 0.75f)) << "100 s of 400 into the fade";
    // The clock has not moved, so the factor is 0.75 again, but it is applied to the colour
    // already reduced: 0.5625 of the start value. The fade therefore depends on the number of
    // updates as well as on time.
    fade.update();
    EXPECT_TRUE(near_vec(light(3).color, red * 0.75f * 0.75f)) << "the factor applies again every frame";
    EXPECT_TRUE(lights_uploaded());
}

TEST_F(TestSceneTest, a_second_start_replaces_the_controllers_and_resets_what_it_places) {
    mScene.start();
    at(50.0);
    // At 50 s all eight events are due and each update runs one, so eight updates are needed; the
    // ninth finds none left.
    for (int i = 0; i < 9; ++i) {
        mScene.update();
    }
    ASSERT_EQ(mVisible, std::vector<std::string>{"base_plate"});
    // A copy and not a reference, because the second start replaces the controller that holds the
    // name.
    const std::string first_name = mScene.wolf_controller->name;

    a("goblin_dqs") = T(5, 5, 5);
    // The second start happens at a time far past every event, so the checks below hold only if
    // the scene counts from its latest start.
    at(200.0);
    mScene.start();
    EXPECT_EQ(a("goblin_dqs"), glm::mat4(1.0f));
    EXPECT_NE(mScene.wolf_controller->name, first_name) << "a fresh controller took the slot";
    EXPECT_EQ(mScene.test_scene_controller->events.size(), 8u);
    // A single update runs just the event at 0 s, although eight are listed again.
    mScene.update();
    EXPECT_EQ(mVisible, (std::vector<std::string>{"base_plate", "wolf", "goblin_cor", "goblin_dqs", "wall"}))
        << "the event at 0 s runs again, timed from the second start";
    EXPECT_EQ(model("wolf").currentClip, 3);
}

TEST_F(TestSceneTest, an_update_before_the_first_start_changes_nothing) {
    // SetUp has called init but not start, so there is no controller yet and the update has to
    // cope with that.
    mScene.update();
    EXPECT_EQ(mVisible, std::vector<std::string>{"base_plate"});
    EXPECT_FALSE(mScene.test_scene_controller.has_value());
}

} // namespace
