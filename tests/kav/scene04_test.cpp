// Scene 04: its start by table (names, placements, three lights, light 3 off,
// both effects on, camera), and its one controller at set times: the goblin
// walking with its spot light until 29 s, the stages at 29, 42 and 51 s, the
// sun's blend over the 11 s after 51 s, the evening settings after 66.5 s, and
// nothing but the camera after 70.5 s.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Show/Scene04.hpp"
#include "scene_fixture.hpp"

namespace {

using namespace kav_test;

// Follows one controller through a chain of timed stages, where each test moves the time forward
// and compares what update() did to visibility, lights, matrices and camera. Stages leave their
// marks in shared state: the light records are reused for new purposes, and a stage that has run
// must not run again. The tests therefore pass through the earlier times before they look at a
// later one, and use snapshots or a marker to prove that nothing happened in between. The
// constants here are the two ends of the sun's blend, needed both by the start table and by the
// blend samples.
const glm::vec4 sun_colour{0.0928f, 0.116f, 0.1798f, 0.29f};
const glm::vec4 sun_direction{-4, -2.4f, -0.1f, 1};
// The blend has to arrive at these values at 62 s, and the settings checked at 67 s must still
// contain them.
const glm::vec4 evening_colour{0.45f, 0.444f, 0.432f, 0.6f};
const glm::vec4 evening_direction{0.5f, -6, 0.5f, 1};

class Scene04Test : public ShowStateTest {
protected:
    void SetUp() override {
        ShowStateTest::SetUp();
        init(mScene);
    }
    void TearDown() override {
        // Empties the scene while the base fixture is still set up; the member itself is destroyed
        // only after TearDown().
        mScene = kav::Scene04{};
        ShowStateTest::TearDown();
    }

    // The time has to be set first, because update() works from it.
    void update_at(double elapsed) {
        at(elapsed);
        mScene.update();
    }
    // Returns the words in light order, so {1, 0, 1, 0} means that lights 0 and 2 are on.
    std::vector<std::int32_t> enable_words() {
        std::vector<std::int32_t> words;
        for (const auto& l : lights()) {
            words.push_back(l.enabled);
        }
        return words;
    }
    // Compares raw bytes, so a change in a field that no test names is caught too. The snapshot
    // must not hold more records than lights() does, or the comparison would read past the end; an
    // empty one would always match.
    bool same_lights(const std::vector<kav::Light>& before) {
        return std::memcmp(before.data(), lights().data(), before.size() * sizeof(kav::Light)) == 0;
    }

    kav::Scene04 mScene;
};

// Cone limits are stored as cosines: 14 degrees becomes about 0.970. The unnamed namespace keeps
// this helper apart from the one of the same name in the scene 03 tests.
float cos_deg(float degrees) {
    return std::cos(glm::radians(degrees));
}

TEST_F(Scene04Test, start_shows_the_city_with_the_goblin_and_switches_on_the_sun_and_its_spot_light) {
    a("tree") = b("city") = T(9, 9, 9);
    a("wolf") = T(1, 2, 3);
    fill_lights_untouched();
    mScene.start();

    // The tree is missing from this list although it is placed below; it is not shown until the
    // stage at 29 s.
    EXPECT_EQ(mVisible, (std::vector<std::string>{"city", "goblin_dqs", "emissive_object"}));
    EXPECT_TRUE(near_matrix(placement("city"), S(0.45f)));
    EXPECT_TRUE(near_matrix(placement("tree"), T(-7, -0.7f, -5) * S(2)));
    // The rightmost factor acts first: the goblin is scaled down to 0.0001, then turned about x
    // and at last about y.
    EXPECT_TRUE(near_matrix(placement("goblin_dqs"), Ry(glm::pi<float>()) * Rx(-glm::half_pi<float>()) * S(0.0001f)));
    EXPECT_TRUE(near_matrix(placement("emissive_object"), T(6.4f, 1, -9.85f) * S(1.32f)));
    for (const char* name : {"city", "tree", "goblin_dqs", "emissive_object"}) {
        EXPECT_EQ(a(name), glm::mat4(1.0f)) << name;
        EXPECT_EQ(b(name), glm::mat4(1.0f)) << name;
    }
    EXPECT_EQ(a("wolf"), T(1, 2, 3));

    // Light 0 is the sun and has no entry for position or cone. Light 2 is filled in completely
    // but switched off, ready for the stage after 42 s, and for light 3 nothing but the enable
    // word is expected.
    const std::vector<std::vector<LightField>> table{
        {{16, sun_direction},
         {32, sun_colour},
         {48, white},
         {64, glm::vec4(0.001f, 0.004f, 0.01f, 0.1f)},
         {100, 0},
         {104, 1},
         {108, 0.005f},
         {112, 1},
         {116, 30.0f},
         {120, 1},
         {124, 0.75f},
         {128, 5.0f},
         {132, 1},
         {136, 0.00001f},
         {140, 1.35f},
         {144, 2.0f},
         {148, 4.0f},
         {152, 0.75f},
         {156, 1},
         {160, 38}},
        {{0, glm::vec4(-2.1f, 3, 9, 1)},
         {16, glm::vec4(-0.1f, -1, -0.2f, 1)},
         {32, glm::vec4(0.36f, 0.36f, 0.45f, 0.6f)},
         {48, white},
         {64, glm::vec4(0, 0, 0, 1)},
         {80, cos_deg(14)},
         {84, cos_deg(18)},
         {88, 1.0f},
         {92, 0.01f},
         {96, 0.0001f},
         {100, 2},
         {104, 1},
         {108, 0.005f},
         {112, 1},
         {116, 32.0f},
         {120, 1},
         {124, 0.5f},
         {128, 3.0f},
         {132, 1},
         {136, 0.0f},
         {140, 1.0f},
         {144, 1.0f},
         {148, 3.0f},
         {152, 2.0f},
         {156, 1},
         {160, 44}},
        {{0, glm::vec4(-7, 11.4f, -5.25f, 1)},
         {16, glm::vec4(-0.05f, -5, 0.1f, 1)},
         {32, glm::vec4(0.3f, 0.3f, 0.825f, 0.75f)},
         {48, white},
         {64, glm::vec4(0.0025f, 0.0025f, 0.005f, 1)},
         {80, cos_deg(17)},
         {84, cos_deg(23)},
         {88, 1.0f},
         {92, 0.0001f},
         {96, 0.00001f},
         {100, 2},
         {104, 0},
         {108, 0.005f},
         {112, 1},
         {116, 32.0f},
         {120, 1},
         {124, 0.1f},
         {128, 10.6f},
         {132, 0},
         {136, 0.0f},
         {140, 2.0f},
         {144, 1.8f},
         {148, 10.0f},
         {152, 0.5f},
         {156, 0},
         {160, 60}},
        {{104, 0}},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("light " + std::to_string(i));
        EXPECT_TRUE(record_holds(light(i), table[i], true));
    }
    EXPECT_TRUE(lights_uploaded());
    EXPECT_TRUE(mVolumetric);
    EXPECT_TRUE(mBloom);
    EXPECT_TRUE(
        camera_pose(mCamera, {-4.41020012f, 2.08441997f, 6.64176989f}, {0.628775001f, -0.261914998f, 0.732168019f}));
}

// The goblin covers 25 units in 60 s, so at 12 s it is at z = 10 - 5 = 5. Its light keeps a fixed
// distance of 0.3 in x and 0.22 in z, which puts it at z = 10.22 on the first update instead of
// the 9 that start() wrote.
TEST_F(Scene04Test, the_goblin_walks_with_its_spot_light_until_29_s) {
    mScene.start();
    for (const double e : {0.0, 12.0, 28.9}) {
        SCOPED_TRACE("at " + std::to_string(e) + " s");
        mark_animation("goblin_dqs");
        update_at(e);
        const float z = 10.0f - 25.0f * static_cast<float>(e) / 60.0f;
        EXPECT_TRUE(near_matrix(b("goblin_dqs"), T(-2.42f, 1.2f, z), 1e-5f));
        EXPECT_TRUE(near_vec(light(1).position, glm::vec4(-2.12f, 3, z + 0.22f, 1), 1e-5f));
        EXPECT_TRUE(lights_uploaded());
        EXPECT_TRUE(animated_since_mark("goblin_dqs"));
    }
    // This is the place reached at 28.9 s. The update at 29 s must not take the last small step,
    // so the matrices are compared exactly.
    const glm::mat4 last = b("goblin_dqs");
    mark_animation("goblin_dqs");
    update_at(29.0);
    EXPECT_EQ(b("goblin_dqs"), last);
    EXPECT_FALSE(animated_since_mark("goblin_dqs"));
}

// The limits differ: 29 s and 51 s already count as reached, while the second stage does not run
// at exactly 42 s.
TEST_F(Scene04Test, the_stages_at_29_42_and_51_s_each_run_once) {
    mScene.start();
    update_at(10.0);
    // Bloom must still be on here, or the check after 29 s would not show that this stage turned
    // it off.
    ASSERT_TRUE(mBloom);

    update_at(29.0);
    // The tree takes the goblin's place in the list.
    EXPECT_EQ(mVisible, (std::vector<std::string>{"city", "tree", "emissive_object"}));
    EXPECT_FALSE(mBloom);
    EXPECT_EQ(enable_words(), (std::vector<std::int32_t>{1, 1, 0, 0}));
    // Light 1 no longer follows the goblin: the same record is rewritten as a reddish spot light
    // at a fixed place.
    const std::vector<LightField> warm{{0, glm::vec4(5, 9, -16.6f, 1)},
                                       {16, glm::vec4(-4.8f, -4.2f, -0.5f, 1)},
                                       {32, glm::vec4(0.935f, 0.255f, 0.17f, 0.85f)},
                                       {48, white},
                                       {64, glm::vec4(0, 0, 0, 1)},
                                       {80, cos_deg(30)},
                                       {84, cos_deg(36)},
                                       {88, 1.0f},
                                       {92, 0.01f},
                                       {96, 0.001f},
                                       {100, 2},
                                       {104, 1},
                                       {108, 0.001f},
                                       {112, 1},
                                       {116, 32.0f},
                                       {120, 1},
                                       {124, 0.1f},
                                       {128, 4.0f},
                                       {132, 0},
                                       {136, 0.0f},
                                       {140, 1.8f},
                                       {144, 1.75f},
                                       {148, 5.0f},
                                       {152, 1.0f},
                                       {156, 0},
                                       {160, 32}};
    EXPECT_TRUE(record_holds(light(1), warm, false));
    EXPECT_TRUE(lights_uploaded());

    // Stage 29 does not come again; stage 42 needs more than 42 s.
    mVisible = {"marker"};
    update_at(35.0);
    update_at(42.0);
    // The marker would be gone if either update had set the visible models again.
    EXPECT_EQ(mVisible, std::vector<std::string>{"marker"});
    EXPECT_EQ(enable_words(), (std::vector<std::int32_t>{1, 1, 0, 0}));

    update_at(42.1);
    EXPECT_EQ(mVisible, (std::vector<std::string>{"city", "tree"}));
    // Light 2, filled in by start(), now takes over from light 1.
    EXPECT_EQ(enable_words(), (std::vector<std::int32_t>{1, 0, 1, 0}));
    // All four components are dimmed, so red falls from 0.0928 to about 0.037.
    EXPECT_TRUE(near_vec(light(0).color, sun_colour * 0.4f));
    EXPECT_TRUE(lights_uploaded());

    // Until 51 s nothing but the camera changes.
    const auto before = lights();
    // The snapshot is a copy, as auto drops the reference, so it does not follow later writes to
    // the lights.
    for (const double e : {42.2, 45.0, 50.9}) {
        update_at(e);
        EXPECT_TRUE(same_lights(before)) << "at " << e << " s";
    }
    EXPECT_EQ(mVisible, (std::vector<std::string>{"city", "tree"}));

    update_at(51.0);
    EXPECT_EQ(enable_words(), (std::vector<std::int32_t>{1, 0, 1, 0}));
    // The update at 51 s sets the blend going but leaves the dimmed colour in place. The two
    // controller fields below are where this shows.
    EXPECT_TRUE(near_vec(light(0).color, sun_colour * 0.4f)) << "the blend begins with the next update";
    ASSERT_TRUE(mScene.objects_controller);
    EXPECT_TRUE(mScene.objects_controller->sun_colour.playing);
    EXPECT_FALSE(mScene.objects_controller->stage_51_pending);
}

TEST_F(Scene04Test, the_sun_blends_to_its_evening_colour_and_direction_and_then_only_the_camera_moves) {
    mScene.start();
    // Takes the stages in order. The update at 42.5 s dims the sun, without which the starting
    // colour of the blend would not be put to the test.
    for (const double e : {10.0, 29.0, 42.5, 51.0}) {
        update_at(e);
    }
    struct Sample {
        double elapsed;
        float f;
    };
    // The blend starts from the sun as the start set it, not from its dimmed colour.
    for (const Sample& s : {Sample{51.5, 0.5f / 11.0f}, Sample{56.5, 0.5f}, Sample{62.0, 1.0f}, Sample{66.0, 1.0f}}) {
        SCOPED_TRACE("at " + std::to_string(s.elapsed) + " s");
        update_at(s.elapsed);
        EXPECT_TRUE(near_vec(light(0).color, glm::mix(sun_colour, evening_colour, s.f), 1e-5f));
        EXPECT_TRUE(near_vec(light(0).direction, glm::mix(sun_direction, evening_direction, s.f), 1e-5f));
        EXPECT_EQ(light(2).enabled, 1);
        EXPECT_TRUE(lights_uploaded());
    }

    // The first sample past 66.5 s. Light 2, which was still on at 66 s, goes out along with the
    // new sun settings.
    update_at(67.0);
    const std::vector<LightField> evening{
        {16, evening_direction}, {32, evening_colour}, {112, 1},    {120, 1},    {124, 0.75f}, {128, 5.0f}, {132, 1},
        {136, 0.00001f},         {140, 1.6f},          {144, 2.2f}, {148, 4.0f}, {152, 0.75f}, {156, 1},    {160, 64}};
    EXPECT_TRUE(record_holds(light(0), evening, false));
    EXPECT_EQ(enable_words(), (std::vector<std::int32_t>{1, 0, 0, 0}));
    EXPECT_TRUE(lights_uploaded());

    // Both snapshots are copies taken after the evening settings, so any later write that changes
    // a light or the visible list shows up.
    const auto before = lights();
    const auto visible = mVisible;
    for (const double e : {70.5, 75.0, 89.0}) {
        SCOPED_TRACE("at " + std::to_string(e) + " s");
        update_at(e);
        EXPECT_TRUE(same_lights(before));
        EXPECT_EQ(mVisible, visible);
    }
    // 89 s is 22 s into a leg of 23 s that begins at 67 s, hence the factor 22 / 23; the camera's
    // y is then about 14.16.
    EXPECT_TRUE(camera_pose(
        mCamera,
        glm::mix(glm::vec3(-10.52869f, 1.91591f, -10.32466f), glm::vec3(-6.10097f, 14.7159f, -4.66949f), 22.0f / 23.0f),
        glm::mix(glm::vec3(0.249964f, 0.678145f, 0.691194f), glm::vec3(-0.0227f, 0.998827f, 0.04335f), 22.0f / 23.0f)));
}

// The pose at 0 s is not the one start() sets: y goes from 2.084 to 1.184 with the first update.
// The jump to 100 s shows that the last key is held once the path has ended.
TEST_F(Scene04Test, the_camera_flies_its_path_from_the_first_update) {
    mScene.start();
    struct Pose {
        double elapsed;
        glm::vec3 position;
        glm::vec3 direction;
    };
    for (const Pose& p : {Pose{0.0, {-4.0102f, 1.18442f, 8.2f}, {0.628775f, -0.061915f, 0.732168f}},
                          Pose{42.0, {-7.3642f, 0.5f, -12.5048f}, {0.0578491f, 0.4f, 0.894746f}},
                          Pose{100.0, {-6.10097f, 14.7159f, -4.66949f}, {-0.0227f, 0.998827f, 0.04335f}}}) {
        SCOPED_TRACE("at " + std::to_string(p.elapsed) + " s");
        update_at(p.elapsed);
        EXPECT_TRUE(camera_pose(mCamera, p.position, p.direction));
    }
}

} // namespace
