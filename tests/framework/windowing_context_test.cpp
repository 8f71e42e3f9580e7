// The windowing context without a device: state handlers, the dispatch to the
// main thread, the key table and the timer on the GLFW clock.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework_support.hpp"
#include "lmr/composition.hpp"
#include "lmr/context_vulkan.hpp"
#include "lmr/key_code.hpp"
#include "lmr/sequential_invoker.hpp"
#include "lmr/varying_update_timer.hpp"

namespace {

using log_t = std::vector<std::string>;

// A handler that logs its name in every run and is done after `runs` runs (0: never).
lmr::event_handler logging(std::shared_ptr<log_t> log, std::string name, int runs = 0) {
    auto count = std::make_shared<int>(0);
    return [log, name, runs, count] {
        log->push_back(name);
        return runs > 0 && ++*count >= runs;
    };
}

// Each test starts from state 0 with its own handlers: the ones left by an
// earlier test are ended by moving to a state they finish in.
class state_handlers : public ::testing::Test {};

TEST_F(state_handlers, run_in_states_their_mask_holds_and_again_while_a_pass_changes_the_list) {
    auto& ctx = lmr::context();
    LMR_TEST_NEEDS_A_FRESH_CONTEXT();
    auto log = std::make_shared<log_t>();
    ctx.add_event_handler(lmr::begin_frame_stage | lmr::end_frame_stage, logging(log, "frame"));
    ctx.add_event_handler(lmr::begin_frame_stage, logging(log, "once", 1));
    ctx.add_event_handler(lmr::update_stage_finished, logging(log, "update"));
    EXPECT_TRUE(log->empty()) << "nothing runs in state 0";

    struct row {
        std::int32_t state;
        log_t expected;
    };
    const row rows[] = {
        // "once" finishes in the first pass, so the pass repeats and "frame" runs again.
        {lmr::begin_frame_stage, {"frame", "once", "frame"}},
        {lmr::update_stage_finished, {"update"}},
        {lmr::end_frame_stage, {"frame"}},
        {lmr::begin_frame_stage, {"frame"}},
        {lmr::composition_end_stage, {}},
    };
    for (const auto& r : rows) {
        log->clear();
        ctx.set_state_and_run_handlers(r.state);
        EXPECT_EQ(*log, r.expected) << "state " << r.state;
    }

    // Registered in a state its mask holds: it runs before add_event_handler returns.
    log->clear();
    ctx.add_event_handler(lmr::composition_end_stage, logging(log, "late", 1));
    EXPECT_EQ(*log, (log_t{"late"}));
}

TEST_F(state_handlers, a_handler_registered_or_a_run_asked_for_inside_a_pass_runs_after_that_pass) {
    auto& ctx = lmr::context();
    ctx.set_state_and_run_handlers(lmr::begin_frame_stage);
    const auto handlers_before = ctx.number_of_event_handlers();
    auto log = std::make_shared<log_t>();
    bool registered = false;
    ctx.add_event_handler(lmr::begin_frame_stage, [&ctx, log, &registered] {
        log->push_back("outer");
        if (!registered) {
            registered = true;
            ctx.add_event_handler(lmr::begin_frame_stage, logging(log, "inner", 1));
            log->push_back("outer after registering");
            ctx.run_state_handlers();
            log->push_back("outer after nested run");
        }
        return true;
    });
    EXPECT_EQ(*log, (log_t{"outer", "outer after registering", "outer after nested run", "inner"}));
    EXPECT_EQ(ctx.number_of_event_handlers(), handlers_before);
    ctx.set_state_and_run_handlers(lmr::end_frame_stage);
}

TEST(dispatch, runs_at_once_on_the_main_thread_and_in_order_at_the_next_turn_from_others) {
    auto& ctx = lmr::context();
    ASSERT_TRUE(lmr::is_main_thread());
    std::vector<int> order;
    ctx.dispatch_to_main_thread([&] { order.push_back(0); });
    EXPECT_EQ(order, (std::vector<int>{0}));

    std::thread worker([&] {
        EXPECT_FALSE(lmr::is_main_thread());
        for (int i = 1; i <= 3; ++i) {
            ctx.dispatch_to_main_thread([&order, i] { order.push_back(i); });
        }
    });
    worker.join();
    EXPECT_EQ(order.size(), 1u) << "queued, not run on the worker";
    EXPECT_EQ(ctx.number_of_dispatched_actions(), 3u);
    // An action may dispatch again: on the main thread that runs at once, without the queue's lock.
    ctx.dispatch_to_main_thread([] {});
    std::thread([&] {
        ctx.dispatch_to_main_thread([&] { ctx.dispatch_to_main_thread([&] { order.push_back(4); }); });
    }).join();
    ctx.work_off_dispatched_actions();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(ctx.number_of_dispatched_actions(), 0u);
}

TEST(key_table, glfw_keys_map_to_consecutive_codes_and_everything_else_to_unknown) {
    const auto table = lmr::make_key_table();
    struct row {
        int glfw;
        std::int32_t expected;
    };
    const row rows[] = {
        {GLFW_KEY_SPACE, lmr::key_space},
        {GLFW_KEY_APOSTROPHE, 3},
        {GLFW_KEY_COMMA, 4},
        {GLFW_KEY_9, 17},
        {GLFW_KEY_SEMICOLON, 18},
        {GLFW_KEY_EQUAL, 19},
        {GLFW_KEY_A, lmr::key_a},
        {GLFW_KEY_Z, 45},
        {GLFW_KEY_LEFT_BRACKET, 46},
        {GLFW_KEY_WORLD_2, 51},
        {GLFW_KEY_ESCAPE, lmr::key_escape},
        {GLFW_KEY_END, 65},
        {GLFW_KEY_CAPS_LOCK, 66},
        {GLFW_KEY_PAUSE, 70},
        {GLFW_KEY_F1, lmr::key_f1},
        {GLFW_KEY_F25, 95},
        {GLFW_KEY_KP_0, 96},
        {GLFW_KEY_KP_EQUAL, 112},
        {GLFW_KEY_LEFT_SHIFT, 113},
        {GLFW_KEY_MENU, lmr::key_menu},
        {58, lmr::key_unknown},
        {-1, lmr::key_unknown},
        {0, lmr::key_unknown},
        {400, lmr::key_menu} /* clamped to 348 */,
    };
    for (const auto& r : rows) {
        EXPECT_EQ(lmr::translate_glfw_key(table, r.glfw), r.expected) << "GLFW key " << r.glfw;
    }
    EXPECT_EQ(lmr::key_menu, 121);
    EXPECT_EQ(lmr::key_code_count, 122);
    EXPECT_EQ(std::count(table.begin(), table.end(), lmr::key_unknown), lmr::glfw_key_table_size - 120);
    EXPECT_EQ(std::count(table.begin(), table.end(), lmr::key_none), 0);
}

TEST(glfw_errors, are_logged_as_error_lines_with_the_code_in_hexadecimal_and_decimal) {
    lmr::context();
    testing::internal::CaptureStdout();
    glfwWindowHint(0x7fff0001, 0);
    const auto out = testing::internal::GetCapturedStdout();
    // Other lines may come first (the display's own warnings on a loaded machine): the error's line must be whole.
    const std::string line = "ERR:  GLFW-Error: hex[0x10003] int[65539] description[Invalid window hint 0x7FFF0001]";
    const auto at = out.find(line);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_TRUE(at == 0 || out[at - 1] == '\n') << out;
}

TEST(varying_update_timer, ticks_measure_from_construction_and_ask_for_both_stages) {
    lmr::context();
    ASSERT_TRUE(lmr::context().is_glfw_initialized()) << "needs a display (run under xvfb-run)";
    glfwSetTime(10.0);
    lmr::varying_update_timer timer;
    struct row {
        double clock;
        double since_start;
        double delta;
    };
    // The first delta covers the time since construction; equal times give 0.
    const row rows[] = {{10.5, 0.5, 0.5}, {10.5, 0.5, 0.0}, {12.0, 2.0, 1.5}};
    for (const auto& r : rows) {
        glfwSetTime(r.clock);
        EXPECT_EQ(timer.tick(), lmr::timer_frame_type_fixed | lmr::timer_frame_type_varying);
        // glfwGetTime advances a little past the time set.
        EXPECT_NEAR(timer.time_since_start_dp(), r.since_start, 1e-3);
        EXPECT_NEAR(timer.delta_time_dp(), r.delta, 1e-3);
        EXPECT_NEAR(timer.fixed_delta_time_dp(), r.delta, 1e-3);
        EXPECT_NEAR(timer.absolute_time_dp(), r.clock, 1e-3);
        EXPECT_FLOAT_EQ(timer.delta_time(), static_cast<float>(timer.delta_time_dp()));
        EXPECT_FLOAT_EQ(timer.time_since_start(), static_cast<float>(timer.time_since_start_dp()));
        EXPECT_EQ(timer.time_scale(), 1.0f);
        EXPECT_EQ(timer.time_scale_dp(), 1.0);
    }
}

TEST(event_wait, stop_from_another_thread_wakes_a_main_thread_waiting_for_events) {
    auto& ctx = lmr::context();
    ASSERT_TRUE(ctx.is_glfw_initialized()) << "needs a display (run under xvfb-run)";
    struct none : lmr::timer_interface {
        std::int32_t tick() override { return 0; }
        float absolute_time() const override { return 0; }
        float time_since_start() const override { return 0; }
        float fixed_delta_time() const override { return 0; }
        float delta_time() const override { return 0; }
        float time_scale() const override { return 1; }
        double absolute_time_dp() const override { return 0; }
        double time_since_start_dp() const override { return 0; }
        double fixed_delta_time_dp() const override { return 0; }
        double delta_time_dp() const override { return 0; }
        double time_scale_dp() const override { return 1; }
    } timer;
    lmr::sequential_invoker invoker;
    lmr::composition comp(timer, invoker, {}, {});
    // Whether the stop comes before or during the wait, its wake-up event is there for it.
    // A watchdog bounds the wait: should the stop's event never come, it posts one
    // itself after the limit, so the test fails with a message instead of hanging.
    constexpr auto limit = std::chrono::seconds(30);
    std::mutex mutex;
    std::condition_variable returned_cv;
    bool returned = false;
    bool watchdog_woke_it = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!returned_cv.wait_for(lock, limit, [&] { return returned; })) {
            watchdog_woke_it = true;
            ctx.post_empty_event();
        }
    });
    std::thread stopper([&] { comp.stop(); });
    ctx.wait_events();
    {
        std::lock_guard lock(mutex);
        returned = true;
    }
    returned_cv.notify_one();
    stopper.join();
    watchdog.join();
    EXPECT_FALSE(watchdog_woke_it) << "the stop did not wake the wait within " << limit.count() << " s";
}

} // namespace
