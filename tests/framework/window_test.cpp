// Windows under Xvfb: opening, ids and moves, resizing, full screen and back, a
// second window, closing, and the settings that refuse bad values.
#include <gtest/gtest.h>

#include "framework_support.hpp"
#include "lmr/context_vulkan.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "lmr/window.hpp"

namespace {

class window_test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lmr::context().is_glfw_initialized()) << "needs a display (run under xvfb-run)";
        lmr_test::initialize_context_once();
    }
    void TearDown() override { EXPECT_EQ(lmr_test::validation_error_count(), 0u); }
};

TEST_F(window_test, opened_windows_get_ids_sizes_swap_chains_and_can_be_resized_and_closed) {
    auto& ctx = lmr::context();
    const auto windows_before = ctx.number_of_windows();
    lmr::window* first = lmr_test::open_window("first", {320, 240}, 1);
    ASSERT_TRUE(first->is_open());
    EXPECT_EQ(first->title(), "first");
    EXPECT_EQ(first->resolution(), (lmr::window_size{320, 240}));
    EXPECT_TRUE(first->has_swap_chain());
    EXPECT_EQ(first->swap_chain_extent(), (vk::Extent2D{320, 240}));
    EXPECT_EQ(first->number_of_frames_in_flight(), 1);

    // A second window opens too (no context is shared between windows without a client API).
    lmr::window* second = lmr_test::open_window("second", {200, 100}, 2);
    ASSERT_TRUE(second->is_open());
    EXPECT_EQ(second->id(), first->id() + 1);
    EXPECT_EQ(ctx.number_of_windows(), windows_before + 2);
    EXPECT_EQ(ctx.find_window(second->handle()), second);
    EXPECT_EQ(second->number_of_frames_in_flight(), 2);

    // Resizing an open window changes the framebuffer size, not the size it opened with.
    first->set_resolution({400, 300});
    EXPECT_TRUE(lmr_test::poll_until([&] { return first->resolution() == lmr::window_size{400, 300}; }));
    EXPECT_EQ(first->requested_size(), (lmr::window_size{320, 240}));

    // Full screen on the primary monitor takes its only mode; back to a window of the opening size.
    first->switch_to_fullscreen_mode({glfwGetPrimaryMonitor()});
    EXPECT_EQ(glfwGetWindowMonitor(first->handle()), glfwGetPrimaryMonitor());
    const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
    EXPECT_TRUE(lmr_test::poll_until([&] {
        return first->resolution() ==
               lmr::window_size{static_cast<std::uint32_t>(mode->width), static_cast<std::uint32_t>(mode->height)};
    }));
    first->switch_to_windowed_mode();
    EXPECT_EQ(glfwGetWindowMonitor(first->handle()), nullptr);
    EXPECT_TRUE(lmr_test::poll_until([&] { return first->resolution() == lmr::window_size{320, 240}; }));

    // Opening again does nothing.
    GLFWwindow* handle = second->handle();
    second->open();
    EXPECT_EQ(second->handle(), handle);

    // A window in use refuses to close; closed, it leaves the list and is no longer focused.
    second->set_is_in_use(true);
    try {
        ctx.close_window(*second);
        ADD_FAILURE() << "a window in use was closed";
    } catch (const lmr::logic_error& e) {
        EXPECT_STREQ(e.what(), "This window is in use and can not be closed at the moment.");
    }
    second->set_is_in_use(false);
    lmr::set_focused_window(second);
    ctx.close_window(*second);
    EXPECT_EQ(ctx.find_window(handle), nullptr);
    EXPECT_EQ(ctx.number_of_windows(), windows_before + 1);
    EXPECT_EQ(lmr::focused_window(), nullptr);
    EXPECT_EQ(ctx.main_window(), ctx.windows().front());
}

TEST_F(window_test, a_window_not_open_keeps_its_settings_and_makes_no_glfw_call) {
    auto& ctx = lmr::context();
    lmr::window* w = ctx.create_window("later");
    w->add_queue_family_ownership(ctx.queues().front());
    // Each of these would reach GLFW with no window, which aborts the process.
    w->set_title("later, renamed");
    w->set_cursor_pos({3.0, 4.0});
    w->set_cursor_mode(lmr::cursor::hidden);
    w->update_resolution();
    w->update_cursor_position();
    w->set_resolution({256, 128});
    EXPECT_EQ(w->requested_size(), (lmr::window_size{256, 128}));
    EXPECT_EQ(w->resolution(), (lmr::window_size{0, 0}));
    EXPECT_EQ(w->cursor_position(), (std::pair{3.0, 4.0}));
    EXPECT_THROW(w->set_number_of_concurrent_frames(0), lmr::logic_error);

    // A full-screen request made before opening is kept and used when the window opens.
    w->switch_to_fullscreen_mode({glfwGetPrimaryMonitor()});
    w->open();
    ASSERT_TRUE(w->is_open());
    EXPECT_EQ(glfwGetWindowMonitor(w->handle()), glfwGetPrimaryMonitor());
    EXPECT_EQ(w->title(), "later, renamed");
    ctx.close_window(*w);
}

TEST_F(window_test, moving_a_window_keeps_its_id_and_leaves_the_source_empty) {
    lmr::window a;
    a.set_title("a");
    a.set_resolution({64, 32});
    a.request_srgb_framebuffer(true);
    const auto id = a.id();
    lmr::window b(std::move(a));
    EXPECT_EQ(b.id(), id);
    EXPECT_EQ(b.title(), "a");
    EXPECT_EQ(b.requested_size(), (lmr::window_size{64, 32}));
    EXPECT_EQ(a.id(), 0u);
    EXPECT_EQ(a.title(), "moved from");
    EXPECT_FALSE(a.is_input_enabled());
    lmr::window c;
    EXPECT_EQ(c.id(), id + 1) << "numbers are not reused";
    c = std::move(b);
    EXPECT_EQ(c.id(), id);
    EXPECT_EQ(b.title(), "moved from");
}

TEST_F(window_test, a_window_without_a_queue_family_gets_no_swap_chain_and_the_error_names_it) {
    auto& ctx = lmr::context();
    lmr::window* w = ctx.create_window("no family");
    try {
        w->open();
        ADD_FAILURE() << "the swap chain was built without a queue family";
    } catch (const lmr::runtime_error& e) {
        EXPECT_STREQ(e.what(), "You must assign at least set one queue(family) to window 'no family'! You can use "
                               "add_queue_family_ownership().");
    }
    EXPECT_FALSE(w->has_swap_chain());
    ctx.close_window(*w);
}

} // namespace
