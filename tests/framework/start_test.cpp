// The start-up function under Xvfb on the Vulkan device, with the validation
// layer and synchronization validation on: the context comes up, a composition
// runs a window and two elements for a number of frames, and what was drawn is
// on the screen. Each test brings up the process-wide context once, so ctest
// runs each in a process of its own.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "framework_support.hpp"
#include "lmr/lmr.hpp"
#include "tsk/attachment.hpp"
#include "tsk/command_pool.hpp"
#include "tsk/graphics_pipeline.hpp"
#include "tsk/graphics_pipeline_builder.hpp"
#include "tsk/shader.hpp"

namespace {

// Clears the back buffer to blue and draws a red triangle in its middle; stops the
// composition after a given number of frames. Counts every stage it sees.
class triangle_element : public lmr::invokee {
public:
    triangle_element(lmr::window& w, int frames) : mWindow(w), mFrames(frames) {}

    void initialize() override {
        ++mCalls["initialize"];
        auto& ctx = lmr::context();
        auto target = tsk::attachment::declare(mWindow.swap_chain_image_format(), tsk::attachment_load_operation::clear,
                                               tsk::color(0), tsk::attachment_store_operation::store_for_presentation);
        target.mColorClearValue = {0.0f, 0.0f, 1.0f, 1.0f};
        mPipeline = ctx.create_graphics_pipeline_for(
            tsk::vertex_shader("shaders/tests/centered_triangle.vert"),
            tsk::fragment_shader("shaders/tests/opaque_red.frag"), tsk::culling_mode::disabled,
            tsk::viewport_depth_scissors_config::from_framebuffer(mWindow.back_buffer_at_index(0)), target);
    }
    void fixed_update() override { ++mCalls["fixed_update"]; }
    void update() override {
        ++mCalls["update"];
        if (mCalls["update"] == mFrames) {
            lmr::current_composition()->stop();
        }
    }
    void render() override {
        ++mCalls["render"];
        auto& ctx = lmr::context();
        auto& queue = *mWindow.present_queue();
        auto command_buffer = ctx.get_command_pool_for_queue_family(queue.family_index())
                                  .alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit);
        command_buffer->start_recording();
        command_buffer->begin_render_pass_for_framebuffer(mPipeline->renderpass(), mWindow.current_back_buffer());
        command_buffer->handle().bindPipeline(vk::PipelineBindPoint::eGraphics, mPipeline->handle());
        command_buffer->handle().draw(3, 1, 0, 0);
        command_buffer->finish_render_pass();
        command_buffer->finish_recording();
        queue.submit(command_buffer, mWindow.consume_current_image_available_semaphore());
        mWindow.handle_command_buffer_lifetime(std::move(command_buffer));
    }
    void render_second_stage() override { ++mCalls["render_second_stage"]; }
    void finalize() override {
        ++mCalls["finalize"];
        mPipeline = {};
    }
    void handle_enabling() override { ++mCalls["handle_enabling"]; }
    void handle_disabling() override { ++mCalls["handle_disabling"]; }

    std::map<std::string, int> mCalls;

private:
    lmr::window& mWindow;
    int mFrames;
    tsk::owning_resource<tsk::graphics_pipeline_t> mPipeline;
};

// Stands where the overlay goes: last in every frame.
class last_element : public lmr::invokee {
public:
    last_element(const triangle_element& first) : lmr::invokee("overlay"), mFirst(first) {}
    std::int32_t execution_order() const override { return 100000; }
    void update() override { mFirstRanBefore = mFirstRanBefore && mFirst.mCalls.at("update") == ++mUpdates; }
    int mUpdates = 0;
    bool mFirstRanBefore = true;

private:
    const triangle_element& mFirst;
};

TEST(start, brings_up_the_context_and_runs_frames_that_show_the_clear_colour_and_the_triangle) {
    LMR_TEST_NEEDS_A_FRESH_CONTEXT();
    constexpr int frames = 5;
    constexpr lmr::window_size size{320, 240};
    auto& ctx = lmr::context();
    lmr_test::count_validation_errors();
    // Entries into each state (a handler runs again in the same state when a pass changed the list).
    // The handler lives on after the test, until the context goes at exit.
    auto seen = std::make_shared<std::pair<std::map<std::int32_t, int>, std::int32_t>>();
    ctx.add_event_handler(lmr::all_context_states, [seen, &ctx] {
        if (ctx.state() != seen->second) {
            ++seen->first[ctx.state()];
            seen->second = ctx.state();
        }
        return false;
    });
    auto& states = seen->first;
    lmr::window* w = lmr_test::open_window_with_queue("start test", size, 1);
    // Away from the corner where the other tests' windows open.
    const GLFWvidmode* screen = glfwGetVideoMode(glfwGetPrimaryMonitor());
    glfwSetWindowPos(w->handle(), screen->width - static_cast<int>(size.mWidth) - 20,
                     screen->height - static_cast<int>(size.mHeight) - 20);

    triangle_element app(*w, frames);
    last_element overlay(app);
    lmr::start(lmr_test::validated_settings("start test"), *w, app, overlay);

    EXPECT_EQ(app.mCalls["initialize"], 1);
    EXPECT_EQ(app.mCalls["finalize"], 1);
    EXPECT_EQ(app.mCalls["handle_enabling"], 1);
    EXPECT_EQ(app.mCalls["handle_disabling"], 0);
    for (const char* stage : {"fixed_update", "update", "render", "render_second_stage"}) {
        EXPECT_EQ(app.mCalls[stage], frames) << stage;
    }
    EXPECT_TRUE(overlay.mFirstRanBefore);
    EXPECT_EQ(overlay.mUpdates, frames);
    EXPECT_EQ(w->current_frame_id(), frames);
    for (auto state : {lmr::begin_frame_stage, lmr::update_stage_finished, lmr::end_frame_stage}) {
        EXPECT_EQ(states[state], frames) << "state " << state;
    }
    for (auto state : {lmr::instance_ready, lmr::physical_device_chosen, lmr::surfaces_ready, lmr::device_ready,
                       lmr::context_ready, lmr::composition_begin_stage, lmr::composition_end_stage}) {
        EXPECT_GE(states[state], 1) << "state " << state;
    }
    EXPECT_EQ(w->swap_chain_extent(), (vk::Extent2D{size.mWidth, size.mHeight}));

    // The presentation engine hands the last image to the X server on a thread of its own: look
    // again while the screen does not show it yet.
    bool shown = false;
    lmr_test::rgb centre{}, corner{};
    for (int attempt = 0; attempt < 50 && !shown; ++attempt) {
        const auto pixels = lmr_test::screenshot(*w, size.mWidth, size.mHeight);
        ASSERT_EQ(pixels.size(), std::size_t{size.mWidth} * size.mHeight);
        auto at = [&](std::uint32_t x, std::uint32_t y) { return pixels[std::size_t{y} * size.mWidth + x]; };
        centre = at(size.mWidth / 2, size.mHeight / 2);
        corner = at(5, 5);
        shown = centre.r > 200 && centre.b < 50 && corner.r < 50 && corner.b > 200;
        if (!shown) {
            glfwWaitEventsTimeout(0.02);
        }
    }
    EXPECT_TRUE(shown) << "centre (" << int(centre.r) << ", " << int(centre.g) << ", " << int(centre.b) << "), corner ("
                       << int(corner.r) << ", " << int(corner.g) << ", " << int(corner.b) << ")";
    EXPECT_EQ(lmr_test::validation_error_count(), 0u);
}

// Draws like the triangle element and fails in its second update.
class failing_element : public triangle_element {
public:
    using triangle_element::triangle_element;
    void update() override {
        triangle_element::update();
        if (mCalls["update"] == 2) {
            throw std::runtime_error("the element failed");
        }
    }
};

TEST(start, an_error_in_an_element_leaves_start_with_the_window_free_and_no_current_composition) {
    LMR_TEST_NEEDS_A_FRESH_CONTEXT();
    auto& ctx = lmr::context();
    lmr_test::count_validation_errors();
    lmr::window* w = lmr_test::open_window_with_queue("failing start", {64, 64}, 1);
    failing_element app(*w, 100);
    last_element overlay(app);
    auto settings = lmr_test::validated_settings("failing start");
    try {
        lmr::start(settings, *w, app, overlay);
        ADD_FAILURE() << "the element's error did not come out of start";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the element failed");
    }
    EXPECT_EQ(lmr::current_composition(), nullptr);
    EXPECT_FALSE(w->is_in_use()) << "the window can be closed again";
    EXPECT_EQ(app.mCalls["finalize"], 0) << "an element that failed is not finalised";
    EXPECT_EQ(app.mCalls["update"], 2);
    EXPECT_EQ(app.mCalls["render"], 1);
    EXPECT_EQ(ctx.state(), lmr::composition_end_stage);
    ctx.close_window(*w);
    EXPECT_EQ(lmr_test::validation_error_count(), 0u);
}

} // namespace
