// Scene 03: its start by table (names, placements, four spot lights with the
// fields it leaves alone, enable words, switches, camera, the wolf walking), and
// its controllers at set times: the wolf down the hall breaking into a run at
// 14 s, the helmet turning until 49 s, the camera path, bloom from 25 s to
// 50.5 s and the one-time change of the helmet's spot light at 44 s.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Show/Scene03.hpp"
#include "scene_fixture.hpp"

namespace {

using namespace kav_test;

// Checks the scene first as start() leaves it and then at chosen times, by setting the elapsed
// time and calling update(). Several controllers share the four light records, the model matrices
// and the bloom switch, so the tests look at one strand at a time: wolf, helmet, camera, and
// lastly bloom with the lights. Times within a test run forward, because the change at 44 s
// happens once and later samples depend on it. The scene is replaced by an empty one before the
// base fixture is torn down, as it would otherwise outlive that step.
class Scene03Test : public ShowStateTest {
protected:
    void SetUp() override {
        ShowStateTest::SetUp();
        init(mScene);
    }
    void TearDown() override {
        mScene = kav::Scene03{};
        ShowStateTest::TearDown();
    }
    kav::Scene03 mScene;
};

// The light records hold cone limits as cosines, not angles. A wider angle gives a smaller number:
// 20 degrees is about 0.940 and 28 degrees about 0.883, so the entry at 80 is larger than the one
// at 84.
float cos_deg(float degrees) {
    return std::cos(glm::radians(degrees));
}

TEST_F(Scene03Test, start_shows_the_hall_with_wolf_and_helmet_under_four_spot_lights) {
    // The goblin is not part of this scene, so its matrix has to survive start(), while the odd
    // values given to the wolf and the helmet have to be gone.
    a("goblin_dqs") = T(1, 2, 3);
    a("wolf") = b("damaged_helmet") = T(9, 9, 9);
    fill_lights_untouched();
    mScene.start();

    EXPECT_EQ(mVisible, (std::vector<std::string>{"sponza", "wolf", "damaged_helmet"}));
    const float quarter = glm::half_pi<float>();
    // The same chain of factors as in scene 02, but with no scene offset in front.
    EXPECT_TRUE(near_matrix(placement("sponza"), S(0.25f) * Ry(quarter) * S(0.08f)));
    // The scales multiply to 0.25 * 25 = 6.25 for the wolf and 0.25 * 2.6 = 0.65 for the helmet.
    // The helmet's position stands left of its scales and is therefore not shrunk by them.
    EXPECT_TRUE(near_matrix(placement("wolf"), S(0.25f) * S(25) * Rx(-quarter)));
    EXPECT_TRUE(near_matrix(placement("damaged_helmet"), T(0.5f, 2.5f, -14) * S(0.25f) * S(2.6f) * Rx(quarter)));
    for (const char* name : {"sponza", "wolf", "damaged_helmet"}) {
        EXPECT_EQ(a(name), glm::mat4(1.0f)) << name;
        EXPECT_EQ(b(name), glm::mat4(1.0f)) << name;
    }
    EXPECT_EQ(a("goblin_dqs"), T(1, 2, 3));

    // Pairs of byte offset and expected value, one row per light. Unlike the directional lights of
    // scene 02, these rows also fill 0 and 80 to 96. Light 1 is written in full but stays off,
    // with 0 at 104.
    const std::vector<std::vector<LightField>> table{
        {{0, glm::vec4(-9.5f, 3.2f, -21, 1)},
         {16, glm::vec4(0.25f, -0.6f, 8, 1)},
         {32, glm::vec4(0.14f, 0.14f, 0.385f, 0.35f)},
         {48, white},
         {64, glm::vec4(0.0055f, 0.0055f, 0.011f, 2.2f)},
         {80, cos_deg(20)},
         {84, cos_deg(28)},
         {88, 1.0f},
         {92, 0.01f},
         {96, 0.0001f},
         {100, 2},
         {104, 1},
         {108, 0.002f},
         {112, 1},
         {116, 32.0f},
         {120, 1},
         {124, 0.05f},
         {128, 4.0f},
         {132, 1},
         {136, 0.0f},
         {140, 1.5f},
         {144, 2.5f},
         {148, 4.0f},
         {152, 1.0f},
         {156, 1},
         {160, 32}},
        {{0, glm::vec4(2, 4, 2, 1)},
         {16, glm::vec4(-1, -0.1f, -0.05f, 1)},
         {32, glm::vec4(0.12f, 0.116f, 0.116f, 0.2f)},
         {48, white},
         {64, glm::vec4(0, 0, 0, 1)},
         {80, cos_deg(42)},
         {84, cos_deg(46)},
         {88, 1.0f},
         {92, 0.01f},
         {96, 0.0001f},
         {100, 2},
         {104, 0},
         {108, 0.005f},
         {112, 1},
         {116, 32.0f},
         {120, 1},
         {124, 0.1f},
         {128, 8.0f},
         {132, 1},
         {136, 0.0f},
         {140, 1.2f},
         {144, 1.2f},
         {148, 4.0f},
         {152, 0.5f},
         {156, 1},
         {160, 16}},
        // The rest of this record is not written.
        {{0, glm::vec4(-8, 6.5f, 19, 1)},
         {16, glm::vec4(0.1f, -2, -0.8f, 1)},
         {32, glm::vec4(0.175f, 0.07f, 0.07f, 0.35f)},
         {48, white},
         {64, glm::vec4(0, 0, 0, 1)},
         {80, cos_deg(52)},
         {84, cos_deg(56)},
         {88, 1.0f},
         {92, 0.01f},
         {96, 0.0001f},
         {100, 2},
         {104, 1},
         {108, 0.005f},
         {112, 0},
         {116, 32.0f},
         {120, 0}},
        {{0, glm::vec4(0.1f, 8, -15, 1)},
         {16, glm::vec4(0.01f, -1, 0.2f, 1)},
         {32, glm::vec4(0.55f, 0.45f, 0.45f, 0.5f)},
         {48, white},
         {64, glm::vec4(0.0025f, 0.0025f, 0.0025f, 0.25f)},
         {80, cos_deg(10)},
         {84, cos_deg(15)},
         {88, 1.0f},
         {92, 0.025f},
         {96, 0.0001f},
         {100, 2},
         {104, 1},
         {108, 0.002f},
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
         {160, 32}},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("light " + std::to_string(i));
        EXPECT_TRUE(record_holds(light(i), table[i], true));
    }
    EXPECT_TRUE(lights_uploaded());
    EXPECT_TRUE(mVolumetric);
    EXPECT_FALSE(mBloom);
    // This pose belongs to start() alone: the first update puts the camera one unit further along
    // z, at -11.639.
    EXPECT_TRUE(
        camera_pose(mCamera, {-9.35589981f, 3.23662996f, -12.6391001f}, {0.143055007f, -0.0794060975f, 0.986600995f}));
    EXPECT_EQ(model("wolf").currentClip, 1);
    // ASSERT ends the test here if a controller is absent, because the lines below dereference
    // both.
    ASSERT_TRUE(mScene.wolf_controller && mScene.helmet_controller);
    EXPECT_EQ(mScene.wolf_controller->execution_order(), 6);
    EXPECT_EQ(mScene.helmet_controller->execution_order(), 6);
}

// The wolf moves along z alone, at the x where the camera starts. Clip 1 gives way to clip 3 at
// exactly 14 s. After it has come to rest at z = 50 its animation goes on, which the sample at 40
// s checks.
TEST_F(Scene03Test, the_wolf_walks_down_the_hall_and_runs_from_14_s) {
    mScene.start();
    const float x = -9.35589981f;
    struct Step {
        double elapsed;
        float z;
        std::int32_t clip;
    };
    // At 13.9 s the wolf is 6.7 s into a 6.8 s leg from -18 to -10, which gives z = -18 + 7.88 =
    // -10.12, just short of the point where the run begins.
    for (const Step& s : {Step{0.0, -28.0f, 1}, Step{2.0, -24.0f, 1}, Step{13.9, -18.0f + 8.0f * 6.7f / 6.8f, 1},
                          Step{14.0, -10.0f, 3}, Step{15.0, -2.75f, 3}, Step{22.0, 50.0f, 3}, Step{40.0, 50.0f, 3}}) {
        SCOPED_TRACE("at " + std::to_string(s.elapsed) + " s");
        at(s.elapsed);
        mark_animation("wolf");
        mScene.update();
        EXPECT_TRUE(near_matrix(b("wolf"), T(x, 0, s.z), 1e-5f));
        EXPECT_EQ(a("wolf"), glm::mat4(1.0f));
        EXPECT_EQ(model("wolf").currentClip, s.clip);
        EXPECT_TRUE(animated_since_mark("wolf"));
    }
}

// The turn goes into one matrix and leaves the other at identity. At 10 s it is 540 degrees, which
// is half a turn past a full one; at 49 s it is 2646 degrees, or seven turns and 126 degrees.
TEST_F(Scene03Test, the_helmet_turns_54_degrees_a_second_about_its_z_axis_until_49_s) {
    mScene.start();
    for (const double e : {0.0, 10.0, 49.0}) {
        SCOPED_TRACE("at " + std::to_string(e) + " s");
        at(e);
        mScene.update();
        EXPECT_TRUE(near_matrix(a("damaged_helmet"), Rz(static_cast<float>(e) * glm::radians(54.0f)), 3e-5f));
        EXPECT_EQ(b("damaged_helmet"), glm::mat4(1.0f));
    }
    // Compared exactly, since a matrix that is no longer written keeps its bits. Turning on until
    // 60 s would give 3240 degrees, nine full turns, and so would not match the 126 degrees kept
    // here.
    const glm::mat4 last = a("damaged_helmet");
    at(60.0);
    mScene.update();
    EXPECT_EQ(a("damaged_helmet"), last);
}

TEST_F(Scene03Test, the_camera_follows_its_path_without_an_offset) {
    mScene.start();
    const glm::vec3 back{-0.0674790964f, -0.397233993f, -0.91523701f};
    struct Pose {
        double elapsed;
        glm::vec3 position;
        glm::vec3 direction;
    };
    // Between 17.8 s and 19.2 s the camera sinks by 2 units in y, with x, z and the view direction
    // the same at both samples.
    for (const Pose& p :
         {Pose{0.0, {-9.35589981f, 3.23662996f, -11.6391001f}, {0.143055007f, -0.0794060975f, 0.986600995f}},
          Pose{17.8, {-9.69221973f, 5.31029999f, 20.261f}, back},
          Pose{19.2, {-9.69221973f, 3.31030011f, 20.261f}, back},
          Pose{37.0, {-4.16058016f, 2.11788988f, -17.642f}, {0.596476972f, -0.05448f, 0.800836027f}},
          Pose{50.0, {-0.851215005f, 2.38946009f, -14.9061003f}, {0.720050991f, 0.145972997f, 0.678395987f}}}) {
        SCOPED_TRACE("at " + std::to_string(p.elapsed) + " s");
        at(p.elapsed);
        mScene.update();
        EXPECT_TRUE(camera_pose(mCamera, p.position, p.direction));
    }
}

TEST_F(Scene03Test, bloom_shows_from_25_s_to_50_5_s_and_the_helmet_light_changes_once_at_44_s) {
    mScene.start();
    const glm::vec4 helmet_colour{0.55f, 0.45f, 0.45f, 0.5f};
    struct Step {
        double elapsed;
        bool bloom;
    };
    // The samples on either side of 25 s pin the switch, and 43.9 s is the last look before the
    // lights change.
    for (const Step& s : {Step{24.9, false}, Step{25.0, true}, Step{43.9, true}}) {
        at(s.elapsed);
        mScene.update();
        EXPECT_EQ(mBloom, s.bloom) << "at " << s.elapsed << " s";
    }
    // Taken before 44 s, these two checks show that the state found afterwards is the work of that
    // one change.
    EXPECT_EQ(light(0).enabled, 1);
    EXPECT_TRUE(near_vec(light(3).color, helmet_colour));

    // The factor applies to all four components, so the colour becomes (0.1375, 0.1125, 0.1125,
    // 0.125). Fields not listed here, such as the position, still hold what start() wrote.
    const std::vector<LightField> changed{{32, helmet_colour * 0.25f},
                                          {104, 1},
                                          {112, 1},
                                          {120, 1},
                                          {124, 0.05f},
                                          {128, 4.0f},
                                          {132, 1},
                                          {136, 0.0f},
                                          {140, 2.0f},
                                          {144, 3.5f},
                                          {148, 4.0f},
                                          {152, 1.0f},
                                          {156, 1},
                                          {160, 64}};
    // Repeated updates would expose a change that runs again: a second scaling would take red from
    // 0.1375 to about 0.034. Bloom ends at 50.5 s, but the lights stay as they are.
    for (const Step& s : {Step{44.0, true}, Step{45.0, true}, Step{50.4, true}, Step{50.5, false}, Step{51.0, false},
                          Step{80.0, false}}) {
        SCOPED_TRACE("at " + std::to_string(s.elapsed) + " s");
        at(s.elapsed);
        mScene.update();
        EXPECT_EQ(mBloom, s.bloom);
        EXPECT_TRUE(record_holds(light(3), changed, false)) << "changed once, the colour scaled once";
        // From 44 s on the helmet's spot light is the one light left burning.
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(light(i).enabled, 0) << "light " << i;
        }
        EXPECT_TRUE(lights_uploaded());
    }
}

} // namespace
