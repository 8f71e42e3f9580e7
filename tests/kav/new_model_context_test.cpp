// The model record on the framework's own context, as the program uses it:
// loaded during an element's initialisation with the uploads kept by the main
// window's frame slots, animated every frame, under Xvfb with the validation
// layer and synchronization validation on. The process-wide context comes up
// once per process, so this file holds one test.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../framework/framework_support.hpp"
#include "NewModel/NewModel.hpp"
#include "buffer_contents.hpp"
#include "lmr/lmr.hpp"
#include "model_files.hpp"
#include "tsk/command_pool.hpp"

namespace {

namespace fs = std::filesystem;

using kav_test::contents;

// A skinned quad whose one bone rises by 2 over a clip of 2 s.
kav_test::FixtureModel risingQuad() {
    kav_test::FixtureModel model;
    kav_test::FixtureMesh quad{
        "KavContextQuad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}, 0, {"bone"}, {}};
    quad.influences = {{{0, 1.0f}}, {{0, 1.0f}}, {{0, 1.0f}}, {{0, 1.0f}}};
    model.meshes = {quad};
    model.root.children = {kav_test::FixtureNode{"quad", glm::mat4(1.0f), {0}, {}},
                           kav_test::FixtureNode{"bone", glm::mat4(1.0f), {}, {}}};
    model.animations = {kav_test::FixtureAnimation{"rise", 2.0, {{"bone", {{0.0, {0, 0, 0}}, {2.0, {0, 2, 0}}}}}}};
    return model;
}

// Loads the models in its initialisation, animates them in every update and
// clears the back buffer in every render; stops after a number of frames.
class ModelElement : public lmr::invokee {
public:
    ModelElement(lmr::window& window, fs::path quad, fs::path goblin, int frames)
        : mWindow(window), mQuadPath(std::move(quad)), mGoblinPath(std::move(goblin)), mFrames(frames) {}

    void initialize() override {
        testing::internal::CaptureStdout();
        mModels.resize(2);
        mModels[0].load(mQuadPath.string(), "quad", true, 100, true);
        mModels[1].load(mGoblinPath.string(), "goblin", true, 100, false);
        mLoadOutput = testing::internal::GetCapturedStdout();
        auto& quad = mModels[0].meshes.at(0);
        mQuadPositions = contents<glm::vec3>(*quad.buffers[kav::positionSlot]);
        mQuadCenters = contents<glm::vec3>(*quad.buffers[kav::centerOfRotationSlot]);
        mTextureCount = mModels[1].textures.size();
    }
    void update() override {
        for (auto& model : mModels) {
            model.update_animation_time();
            model.update_animation();
            mTimesInClip =
                mTimesInClip && model.animationTime >= 0.0f &&
                model.animationTime <= static_cast<float>(model.clips[0].mEndTicks / model.clips[0].mTicksPerSecond);
        }
        if (++mUpdates == mFrames) {
            lmr::current_composition()->stop();
            mLastBones = contents<glm::mat4>(*mModels[0].boneMatricesBuffer);
            mLastBones.resize(mModels[0].boneMatrices.size());
            mBonesMatchList = mLastBones == mModels[0].boneMatrices;
        }
    }
    void render() override {
        auto& queue = *mWindow.present_queue();
        auto commandBuffer = lmr::context()
                                 .get_command_pool_for_queue_family(queue.family_index())
                                 .alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit);
        commandBuffer->start_recording();
        commandBuffer->begin_render_pass_for_framebuffer(mWindow.back_buffer_renderpass(),
                                                         mWindow.current_back_buffer());
        commandBuffer->finish_render_pass();
        commandBuffer->finish_recording();
        queue.submit(commandBuffer, mWindow.consume_current_image_available_semaphore());
        mWindow.handle_command_buffer_lifetime(std::move(commandBuffer));
    }
    // The composition has waited for the device before finalising.
    void finalize() override { mModels.clear(); }

    std::string mLoadOutput;
    std::vector<glm::vec3> mQuadPositions;
    std::vector<glm::vec3> mQuadCenters;
    std::size_t mTextureCount = 0;
    std::vector<glm::mat4> mLastBones;
    bool mBonesMatchList = false;
    bool mTimesInClip = true;
    int mUpdates = 0;
    std::vector<kav::NewModel> mModels;

private:
    lmr::window& mWindow;
    fs::path mQuadPath;
    fs::path mGoblinPath;
    int mFrames;
};

// Stands where the overlay goes, last in every frame.
class IdleOverlay : public lmr::invokee {
public:
    IdleOverlay() : lmr::invokee("overlay") {}
    std::int32_t execution_order() const override { return 100000; }
};

TEST(new_model_on_the_context, loads_during_initialisation_and_animates_every_frame_without_validation_errors) {
    const fs::path runtime = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "kav_new_model_context_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path directory = pattern;
    const fs::path quad = directory / "quad.gltf";
    kav_test::writeFixture(risingQuad(), quad, "gltf2");
    // The centers' cache goes to the working directory.
    fs::current_path(directory);

    lmr::context();
    lmr_test::count_validation_errors();
    lmr::window* window = lmr_test::open_window_with_queue("model record test", {320, 240}, 1);
    ModelElement element(*window, quad, runtime / "models/bone_testing/goblin.dae", 6);
    IdleOverlay overlay;
    lmr::start(lmr_test::validated_settings("model record test"), *window, element, overlay);

    fs::current_path(runtime);
    EXPECT_THAT(element.mLoadOutput, testing::HasSubstr("USING Optimized Centers Of Rotation Skinning."));
    EXPECT_EQ(element.mQuadPositions, (std::vector<glm::vec3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
    EXPECT_EQ(element.mQuadCenters.size(), 4u);
    EXPECT_TRUE(fs::exists(directory / "cached_KavContextQuad.cors"));
    EXPECT_GE(element.mTextureCount, 1u);
    EXPECT_EQ(element.mUpdates, 6);
    EXPECT_TRUE(element.mTimesInClip);
    EXPECT_TRUE(element.mBonesMatchList);
    EXPECT_TRUE(element.mModels.empty());
    EXPECT_EQ(lmr_test::validation_error_count(), 0u);
    fs::remove_all(directory);
}

} // namespace
