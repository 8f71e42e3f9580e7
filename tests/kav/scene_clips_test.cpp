// The scenes that select clips of the wolf refuse to start, naming the model and
// the first clip it lacks, when its file has too few, and leave the shared
// state as it was.
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Show/Scene03.hpp"
#include "Show/TestScene.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "scene_fixture.hpp"

namespace {

using namespace kav_test;

// One row of the table below: the scene to start, the number of clips the wolf gets, and the exact
// error text expected.
struct ClipCase {
    std::string scene;
    std::size_t wolf_clips; // 0: a wolf file without animations
    std::string message;    // empty: the scene starts
};

class SceneClipsTest : public ShowStateTest {
protected:
    // Any name other than "test scene" starts Scene 03, so a misspelt name in the table would test
    // the wrong scene. init has to come first, because it connects the scene to the fixture's
    // state.
    void start(const std::string& scene) {
        if (scene == "test scene") {
            init(mTestScene);
            mTestScene.start();
        } else {
            init(mScene03);
            mScene03.start();
        }
    }
    // Both scenes are replaced by fresh ones before the base class clears the models and lights
    // they were started on.
    void TearDown() override {
        mTestScene = kav::TestScene{};
        mScene03 = kav::Scene03{};
        ShowStateTest::TearDown();
    }
    kav::TestScene mTestScene;
    kav::Scene03 mScene03;
};

TEST_F(SceneClipsTest, a_scene_needing_a_clip_the_wolf_lacks_names_both_at_its_start_and_changes_nothing) {
    // Clip numbers count from 0, so clip 3 needs a file with four clips. With two clips, Scene 03
    // finds clip 1 and fails on clip 3.
    const std::vector<ClipCase> cases{
        {"test scene", 0, "The test scene needs animation clip 3 of model 'wolf', which has 0 clips."},
        {"test scene", 3, "The test scene needs animation clip 3 of model 'wolf', which has 3 clips."},
        {"test scene", 4, ""},
        {"scene 03", 0, "Scene 03 needs animation clip 1 of model 'wolf', which has 0 clips."},
        {"scene 03", 1, "Scene 03 needs animation clip 1 of model 'wolf', which has 1 clip."},
        {"scene 03", 2, "Scene 03 needs animation clip 3 of model 'wolf', which has 2 clips."},
        {"scene 03", 4, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene + " with " + std::to_string(c.wolf_clips) + " clips");
        // All cases share one fixture, so the wolf, the visible names and the placement are set
        // anew each time. Loading captures stdout itself and GoogleTest allows one capture at a
        // time, so it must precede the capture below.
        load_character("wolf", c.wolf_clips);
        mVisible = {"base_plate"};
        placement("wolf") = T(7, 7, 7);
        if (c.message.empty()) {
            EXPECT_NO_THROW(start(c.scene));
            EXPECT_NE(placement("wolf"), T(7, 7, 7)) << "placed";
            continue;
        }
        testing::internal::CaptureStdout();
        try {
            start(c.scene);
            ADD_FAILURE() << "started";
        } catch (const lmr::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr(c.message)) << "logged";
        EXPECT_EQ(mVisible, std::vector<std::string>{"base_plate"});
        EXPECT_EQ(placement("wolf"), T(7, 7, 7));
    }
}

} // namespace
