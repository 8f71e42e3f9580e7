// The light set: its matrices by a table of lights, the index checks, and on the
// framework's own context (under Xvfb, validation and synchronization validation
// on) the light and matrix buffers read back and the light spheres drawn into a
// target shaped like the materials pass. The process-wide context comes up once
// per process, so this file holds one test that brings it up.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../framework/framework_support.hpp"
#include "Light.hpp"
#include "Renderer/ColourTargets.hpp"
#include "Renderer/LightManager.hpp"
#include "buffer_contents.hpp"
#include "image_read_back.hpp"
#include "light_matrices.hpp"
#include "lmr/camera.hpp"
#include "lmr/lmr.hpp"
#include "renderer_fixture.hpp"
#include "tsk/buffer.hpp"

namespace {

using kav::Light;
using kav_test::look_at;
using kav_test::make_light;
using kav_test::near_matrix;
using kav_test::spot_perspective;
using MatrixCase = kav_test::light_matrix_case;

// Checks a light list at three levels: matrices computed from the list, the bytes uploaded to
// buffers, and pixels of the drawn spheres. The first two tests need only the list. The last one
// hands a LightElement to the framework's loop, where initialize() checks the buffers and each
// render() draws one SphereFrame and records copies of its targets. The pixels are compared after
// the loop has ended, with frames and copies matched by index.
TEST(light_manager, the_view_matrix_at_an_index_is_that_of_the_light_record_there) {
    // The records' own matrices are checked row by row in the light-record tests.
    kav::LightManager manager;
    const auto cases = kav_test::light_matrix_cases();
    for (const auto& c : cases) {
        manager.lights.push_back(c.light);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(near_matrix(manager.light_view_matrix(static_cast<std::int32_t>(i)), cases[i].view));
    }
}

TEST(light_manager, an_index_outside_the_list_is_an_error_and_changes_nothing) {
    kav::LightManager manager;
    // Valid indices are 0 to 3, so 4 is the first one past the end.
    manager.lights.resize(4);
    Light changed;
    // Differs from the default colour, so a write that got through before the exception would show
    // below.
    changed.color = {0.0f, 1.0f, 0.0f, 1.0f};
    for (const std::int32_t index : {-1, 4, 5, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(index);
        // No buffer has been created in this test, so the index has to be refused before anything
        // is written to one.
        EXPECT_THROW(manager.set_light(index, changed), std::logic_error);
        EXPECT_THROW((void)manager.light_view_matrix(index), std::logic_error);
        EXPECT_EQ(manager.lights.size(), 4u);
        for (const auto& light : manager.lights) {
            EXPECT_EQ(light.color, Light{}.color);
        }
    }
}

// --- on the framework's context ---

using kav_test::contents;

// Compares raw memory, so each byte of a record counts and not just selected fields. The size
// check comes first and keeps memcmp from reading past the shorter list.
bool same_bytes(const std::vector<Light>& a, const std::vector<Light>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Light)) == 0;
}

// Used for the window, the targets, the camera's aspect ratio and the pixel arithmetic, which must
// all agree.
constexpr lmr::window_size window_size{320, 240};

// The materials pass's targets (colour through sRGB views, as the program
// has them) with a depth clear value of the test's choice.
std::vector<tsk::attachment> materials_attachments(float depth_clear) {
    using tsk::attachment;
    auto depth = attachment::declare(vk::Format::eD32Sfloat, tsk::attachment_load_operation::clear,
                                     tsk::depth_stencil(), tsk::attachment_store_operation::store);
    // 1 is the far plane and lets the spheres through; 0 is the near plane and stands in for
    // geometry in front of everything.
    depth.mDepthClearValue = depth_clear;
    return {attachment::declare(kav::colour_target_view_format, tsk::attachment_load_operation::clear, tsk::color(0),
                                tsk::attachment_store_operation::store),
            attachment::declare(kav::colour_target_view_format, tsk::attachment_load_operation::clear, tsk::color(1),
                                tsk::attachment_store_operation::store),
            depth};
}

using rgba8 = std::array<std::uint8_t, 4>;

// One frame of the sphere drawing: where the camera is, whether the scene's
// depth is cleared to the far plane or the near one, and which lights are drawn.
struct SphereFrame {
    std::string name;
    glm::vec3 camera;
    bool depth_near;
    bool enable_light_2;
    std::vector<std::int32_t> indices; // empty: all lights
    // Expected at the spheres of lights 0 to 3 (light 3 is directional).
    std::array<glm::vec3, 4> colours;
};

// half_green is the spot light's full green times the 0.5 given to init_light_meshes.
const glm::vec3 red{1, 0, 0}, half_green{0, 0.5f, 0}, yellow{1, 1, 0}, blue{0, 0, 1}, black{0, 0, 0};

// The order matters: the test compares the directional sphere of entry 2, where the camera has
// moved, with that of entry 0. The last entry lists only light 1, so light 2 stays dark there
// although it is enabled.
std::vector<SphereFrame> sphere_frames() {
    return {{"a switched-off light shows no sphere", {0, 0, 3}, false, false, {}, {red, half_green, black, blue}},
            {"switched on again, it shows", {0, 0, 3}, false, true, {}, {red, half_green, yellow, blue}},
            {"scene geometry hides point and spot spheres but not the directional one, which follows the camera",
             {0.5f, 0, 3},
             true,
             true,
             {},
             {black, black, black, blue}},
            {"only the listed lights are drawn", {0, 0, 3}, false, true, {1}, {black, half_green, black, black}}};
}

// The checks live in the framework's callbacks because buffers and targets need its running
// context. Results that the test looks at later are kept in public members.
class LightElement : public lmr::invokee {
public:
    explicit LightElement(lmr::window& window) : mWindow(window) {}

    void initialize() override {
        check_default_light();
        check_buffers();
        set_up_spheres();
    }

    void update() override {
        // With four frames this holds when mFrame is 3. The frame under way is still rendered
        // after stop(), which the test relies on when it expects one copy per frame.
        if (mFrame + 1 == static_cast<int>(mFrames.size())) {
            lmr::current_composition()->stop();
        }
    }

    void render() override {
        const auto& frame = mFrames.at(static_cast<std::size_t>(mFrame));
        mCamera.set_translation(frame.camera);
        // The new position reaches the matrix read below only through this update.
        mCamera.update_transform_matrix();
        const glm::mat4 view_projection = mCamera.projection_and_view_matrix();
        (void)mCameraBuffer->fill(&view_projection, 0, tsk::sync::not_required());
        mSpheres.lights[2].enabled = frame.enable_light_2 ? 1 : 0;
        // Switching a light in the list has no effect on the buffer until the records are uploaded
        // again.
        mSpheres.upload_lights();

        auto& target = frame.depth_near ? *mNearTarget : *mFarTarget;
        auto command_buffer = kav_test::begin_frame_command_buffer(mWindow);
        // Index 4 is one past the last light. The command buffer is used further and no render
        // pass has begun, so the refused call must not leave a draw command behind.
        EXPECT_THROW(mSpheres.draw_light_meshes(*command_buffer, mCameraBuffer, frame.camera, {4}), std::logic_error);
        target.begin(*command_buffer);
        // Covers both forms of the call: without a list all lights are drawn.
        if (frame.indices.empty()) {
            mSpheres.draw_light_meshes(*command_buffer, mCameraBuffer, frame.camera);
        } else {
            mSpheres.draw_light_meshes(*command_buffer, mCameraBuffer, frame.camera, frame.indices);
        }
        // Vulkan does not allow image copies inside a render pass, so it has to end before the
        // copies are recorded.
        command_buffer->finish_render_pass();
        // The matrix is stored with the copies because the camera moves between frames, and the
        // test needs the one this picture was drawn with.
        mCopies.push_back(
            {&target, target.record_copy(*command_buffer, 0), target.record_copy(*command_buffer, 1), view_projection});
        kav_test::clear_back_buffer_and_submit(mWindow, std::move(command_buffer));
        ++mFrame;
    }

    // Drops the buffers of both light sets while the context is still up. The targets stay,
    // because the test reads them after the loop and releases them itself.
    void finalize() override {
        mSpheres = {};
        mBuffers = {};
    }

    // Where a world point is drawn, in pixels.
    static glm::ivec2 pixel_of(const glm::mat4& view_projection, glm::vec3 p) {
        // Divides by w and maps -1..1 to 0..size. A point straight ahead of the camera has 0 in
        // both directions and lands on pixel (160, 120).
        const glm::vec4 clip = view_projection * glm::vec4(p, 1.0f);
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        return {static_cast<int>((ndc.x + 1.0f) * 0.5f * window_size.mWidth),
                static_cast<int>((ndc.y + 1.0f) * 0.5f * window_size.mHeight)};
    }

    // The two numbers are what record_copy() returned, and read() takes them to find the copied
    // pixels. The pointer refers to one of the element's targets, which must outlive it.
    struct Copy {
        kav_test::ReadBackTarget* target;
        std::size_t colour;
        std::size_t bright;
        glm::mat4 view_projection;
    };

    std::vector<SphereFrame> mFrames = sphere_frames();
    std::vector<Copy> mCopies;
    // Separate from mBuffers, so that replacing and removing lights in the buffer checks does not
    // touch the lights that are drawn.
    kav::LightManager mSpheres;
    // Optional, since a target can be made only once the context is running, in initialize().
    std::optional<kav_test::ReadBackTarget> mFarTarget;
    std::optional<kav_test::ReadBackTarget> mNearTarget;

    // What initialisation saw.
    std::string mDefaultOutput;
    std::size_t mDefaultCount = 0;
    bool mDefaultBytesMatch = false;

private:
    // With no lights the light set makes one default directional light and says so.
    void check_default_light() {
        kav::LightManager manager;
        testing::internal::CaptureStdout();
        // Creating the buffer is the step that adds the light, so the list must have one entry
        // before any upload.
        manager.create_light_buffer();
        mDefaultOutput = testing::internal::GetCapturedStdout();
        mDefaultCount = manager.lights.size();
        manager.upload_lights();
        mDefaultBytesMatch = same_bytes(contents<Light>(*manager.light_buffer), {Light{}});
    }

    // The table's lights: their records and matrices in the buffers, a replaced
    // record, and a list that became shorter than the buffer.
    void check_buffers() {
        auto& m = mBuffers;
        const auto cases = kav_test::light_matrix_cases();
        for (const auto& c : cases) {
            m.lights.push_back(c.light);
        }
        // Output is captured again to show that the message stays away when lights are given.
        testing::internal::CaptureStdout();
        m.create_light_buffer();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "lights were given";
        m.upload_lights();
        m.create_matrix_buffers();
        m.upload_matrices();
        // 176 is the size of one Light record in bytes, so a change to its layout fails here.
        EXPECT_EQ(m.light_buffer->size(), 176u * cases.size());
        EXPECT_TRUE(same_bytes(contents<Light>(*m.light_buffer), m.lights));
        auto expect_matrices = [&](const std::vector<MatrixCase>& expected) {
            const auto light_space = contents<glm::mat4>(*m.light_space_matrix_buffer);
            const auto views = contents<glm::mat4>(*m.view_matrix_buffer);
            const auto projections = contents<glm::mat4>(*m.projection_matrix_buffer);
            // A failed ASSERT leaves only this lambda, not the calling function; it keeps the loop
            // below from indexing past a buffer of the wrong length.
            ASSERT_EQ(views.size(), expected.size());
            ASSERT_EQ(projections.size(), expected.size());
            ASSERT_EQ(light_space.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                SCOPED_TRACE(expected[i].name);
                EXPECT_TRUE(near_matrix(views[i], expected[i].view));
                EXPECT_TRUE(near_matrix(projections[i], expected[i].projection));
                // The view matrix is applied to a point first and the projection second, so the
                // view stands on the right.
                EXPECT_TRUE(near_matrix(light_space[i], expected[i].projection * expected[i].view));
            }
        };
        expect_matrices(cases);

        // set_light writes the record and its matrices.
        auto expected = cases;
        Light moved = make_light(Light::spot, {4, 4, 4}, {0.0f, -1.0f, 1.0f});
        moved.spot_cos_outer = 0.9f;
        moved.color = {0.2f, 0.4f, 0.6f, 1.0f};
        // The view target is position plus direction: (4, 4, 4) + (0, -1, 1) = (4, 3, 5). The
        // projection follows from the cosine of the outer angle, 0.9.
        expected[1] = {"the replaced record", moved, look_at({4, 4, 4}, {4, 3, 5}), spot_perspective(0.9f)};
        // No upload call follows: set_light alone must bring the record and its three matrices
        // into the buffers and leave the other entries as they were.
        m.set_light(1, moved);
        EXPECT_TRUE(same_bytes(contents<Light>(*m.light_buffer), m.lights));
        EXPECT_EQ(contents<Light>(*m.light_buffer)[1].color, moved.color);
        expect_matrices(expected);

        // A list shorter than the buffer: the records past its end are switched off.
        m.lights.pop_back();
        m.upload_lights();
        const auto records = contents<Light>(*m.light_buffer);
        // The buffer keeps its length when the list shrinks, so it still holds a record for the
        // removed light.
        ASSERT_EQ(records.size(), cases.size());
        EXPECT_TRUE(same_bytes(std::vector<Light>(records.begin(), records.end() - 1), m.lights));
        // A stale record left enabled would go on counting for whatever reads the buffer over its
        // full length.
        EXPECT_EQ(records.back().enabled, 0);
        EXPECT_EQ(records.back().casts_shadow, 0);
    }

    void set_up_spheres() {
        mCamera.set_perspective_projection(glm::radians(60.0f),
                                           static_cast<float>(window_size.mWidth) / window_size.mHeight, 0.1f, 100.0f);
        mCamera.update_projection_matrix();
        // Holds a single matrix that render() fills before each draw; it must exist before the
        // light meshes are set up with it.
        mCameraBuffer = lmr::context().create_buffer(tsk::memory_usage::host_visible, {},
                                                     tsk::uniform_buffer_meta(sizeof(glm::mat4), 1));
        auto light = [](Light::Type type, glm::vec3 position, glm::vec3 direction, glm::vec3 colour) {
            Light l = make_light(type, position, direction);
            l.color = glm::vec4(colour, 1.0f);
            return l;
        };
        // The expected colours and centres go by the order of this list. The position of the
        // directional light plays no part, as its sphere is placed relative to the camera.
        mSpheres.lights = {light(Light::point, {-1, 0, 0}, {0, -1, 0}, red),
                           light(Light::spot, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}),
                           light(Light::point, {0, 1, 0}, {0, -1, 0}, yellow),
                           // Shining towards the camera: its sphere is 20 units ahead of it.
                           light(Light::directional, {9, 9, 9}, {0, 0, 2}, blue)};
        // Each buffer has to be created before the upload that fills it.
        mSpheres.create_light_buffer();
        mSpheres.upload_lights();
        mSpheres.create_matrix_buffers();
        mSpheres.upload_matrices();
        // The 0.5 dims the spot light's sphere, while the factors of 1 leave the other colours
        // unchanged.
        mSpheres.init_light_meshes(mCameraBuffer, {1.0f, 0.5f, 1.0f, 1.0f});
        mFarTarget.emplace(materials_attachments(1.0f), window_size.mWidth, window_size.mHeight);
        mNearTarget.emplace(materials_attachments(0.0f), window_size.mWidth, window_size.mHeight);
    }

    lmr::window& mWindow;
    lmr::camera mCamera;
    tsk::owning_resource<tsk::buffer_t> mCameraBuffer;
    kav::LightManager mBuffers;
    // Index of the frame being drawn; render() advances it at its end, so update() sees the coming
    // frame's index.
    int mFrame = 0;
};

// The targets hold the linear colour encoded with the sRGB curve.
::testing::AssertionResult near_colour(rgba8 actual, glm::vec3 expected) {
    for (int c = 0; c < 3; ++c) {
        // Linear 0.5 is stored as about 188 and not 128. The allowance of two steps covers
        // rounding, and alpha is not compared.
        const int e = kav_test::encoded_srgb(expected[c]);
        if (std::abs(int(actual[c]) - e) > 2) {
            return ::testing::AssertionFailure()
                   << "got (" << int(actual[0]) << ", " << int(actual[1]) << ", " << int(actual[2]) << "), expected ("
                   << expected.r << ", " << expected.g << ", " << expected.b << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(light_manager, buffers_and_spheres_on_the_framework_context) {
    lmr::context();
    // Counting starts before the window and the element exist, so errors from their set-up are
    // included.
    lmr_test::count_validation_errors();
    lmr::window* window = lmr_test::open_window_with_queue("light set test", window_size, 1);
    LightElement element(*window);
    kav_test::IdleOverlay overlay;
    // Returns once the loop has been stopped; only then are the element's results complete.
    lmr::start(lmr_test::validated_settings("light set test"), *window, element, overlay);

    EXPECT_EQ(element.mDefaultCount, 1u);
    EXPECT_THAT(element.mDefaultOutput,
                testing::StartsWith("INFO: No lights were provided. Creating a single default directional light!\n"));
    // The search begins at position 1 to skip the message's own start, so any hit would be a
    // second message.
    EXPECT_EQ(element.mDefaultOutput.find("INFO:", 1), std::string::npos) << "said once";
    EXPECT_TRUE(element.mDefaultBytesMatch);

    // Must stop the test on failure, since the loop below uses one index for both lists.
    ASSERT_EQ(element.mCopies.size(), element.mFrames.size());
    // The fourth entry is only a filler: the centre of light 3 depends on the frame's camera and
    // is worked out in the loop.
    const std::array<glm::vec3, 4> sphere_centres{glm::vec3{-1, 0, 0}, glm::vec3{1, 0, 0}, glm::vec3{0, 1, 0},
                                                  glm::vec3{0}};
    for (std::size_t f = 0; f < element.mFrames.size(); ++f) {
        const auto& frame = element.mFrames[f];
        const auto& copy = element.mCopies[f];
        SCOPED_TRACE(frame.name);
        const auto colour = copy.target->read<rgba8>(copy.colour);
        const auto bright = copy.target->read<rgba8>(copy.bright);
        for (std::size_t light = 0; light < 4; ++light) {
            SCOPED_TRACE("light " + std::to_string(light));
            // The light shines along +z, so its sphere lies 20 units towards -z: a camera at (0.5,
            // 0, 3) gives (0.5, 0, -17).
            const glm::vec3 centre = light == 3 ? frame.camera + glm::vec3(0, 0, -20) : sphere_centres[light];
            const glm::ivec2 p = LightElement::pixel_of(copy.view_projection, centre);
            // Pixels are stored row by row, so (160, 120) is at 120 * 320 + 160 = 38560.
            const std::size_t at = static_cast<std::size_t>(p.y) * window_size.mWidth + static_cast<std::size_t>(p.x);
            EXPECT_TRUE(near_colour(colour.at(at), frame.colours[light]));
            EXPECT_TRUE(near_colour(bright.at(at), frame.colours[light])) << "the bright target";
        }
        // Pixel 5 is in the top row near the left corner; it would catch a draw that covers the
        // whole picture.
        EXPECT_TRUE(near_colour(colour.at(5), black)) << "away from every sphere";
    }
    // The directional sphere stayed in the middle of the picture while the camera moved.
    EXPECT_EQ(LightElement::pixel_of(element.mCopies[2].view_projection, {0.5f, 0, -17}),
              LightElement::pixel_of(element.mCopies[0].view_projection, {0, 0, -17}));

    // Released before the count is read, so validation errors raised by the release are counted
    // too.
    element.mFarTarget->release();
    element.mNearTarget->release();
    EXPECT_EQ(lmr_test::validation_error_count(), 0u);
}

} // namespace
