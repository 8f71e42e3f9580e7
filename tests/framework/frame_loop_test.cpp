// The frame loop with real windows under Xvfb, the validation layer and
// synchronization validation on: the order of one frame around the windows'
// acquire and present, which semaphore each swap-chain image's final batch
// signals, the frames-in-flight edge cases (an image-available semaphore nobody
// takes, a command buffer handed over with an old frame number, a wait semaphore
// added after the presentation), windows closed while the loop runs, a window
// without a present queue, and a stop while a window waits for its surface to
// have a size again.
//
// The window's calls into Vulkan are watched by this program's own definitions
// of four entry points, which note each call and pass it on unchanged to the
// loader's (the validation layer and the driver see every call). Only while a
// test asks for it do two of them report a minimised window: a surface of no
// size and an out-of-date acquisition, which Xvfb without a window manager
// cannot produce.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework_support.hpp"
#include "lmr/composition.hpp"
#include "lmr/context_vulkan.hpp"
#include "lmr/invokee.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "lmr/sequential_invoker.hpp"
#include "lmr/varying_update_timer.hpp"
#include "lmr/window.hpp"
#include "tsk/command_pool.hpp"

namespace vulkan_calls {

struct call {
    enum kind_t { acquire, submit, present } kind;
    VkSwapchainKHR swap_chain = VK_NULL_HANDLE;
    std::uint32_t image = 0;
    VkSemaphore acquire_semaphore = VK_NULL_HANDLE;
    std::vector<VkSemaphore> waits{};
    std::vector<VkSemaphore> signals{};
    std::uint32_t command_buffers = 0;
    VkFence fence = VK_NULL_HANDLE;
};

std::mutex the_mutex;
std::vector<call> the_calls;
// Appended "acquire" and "present" while set, beside what the test's elements log.
std::vector<std::string>* the_order_log = nullptr;
std::atomic<bool> the_surface_is_minimised{false};

void note(call c) {
    std::lock_guard lock(the_mutex);
    if (the_order_log != nullptr && c.kind != call::submit) {
        the_order_log->push_back(c.kind == call::acquire ? "acquire" : "present");
    }
    the_calls.push_back(std::move(c));
}

std::vector<call> calls() {
    std::lock_guard lock(the_mutex);
    return the_calls;
}

template <typename F> F loader_entry(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace vulkan_calls

extern "C" {

VKAPI_ATTR VkResult VKAPI_CALL vkAcquireNextImageKHR(VkDevice device, VkSwapchainKHR swap_chain, uint64_t timeout,
                                                     VkSemaphore semaphore, VkFence fence, uint32_t* index) {
    using namespace vulkan_calls;
    if (the_surface_is_minimised) {
        return VK_ERROR_OUT_OF_DATE_KHR;
    }
    static const auto next = loader_entry<PFN_vkAcquireNextImageKHR>("vkAcquireNextImageKHR");
    const auto result = next(device, swap_chain, timeout, semaphore, fence, index);
    call c{.kind = call::acquire};
    c.swap_chain = swap_chain;
    c.image = *index;
    c.acquire_semaphore = semaphore;
    note(std::move(c));
    return result;
}

VKAPI_ATTR VkResult VKAPI_CALL vkQueueSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* batches,
                                             VkFence fence) {
    using namespace vulkan_calls;
    static const auto next = loader_entry<PFN_vkQueueSubmit>("vkQueueSubmit");
    for (uint32_t i = 0; i < count; ++i) {
        const auto& b = batches[i];
        call c{.kind = call::submit};
        c.waits = {b.pWaitSemaphores, b.pWaitSemaphores + b.waitSemaphoreCount};
        c.signals = {b.pSignalSemaphores, b.pSignalSemaphores + b.signalSemaphoreCount};
        c.command_buffers = b.commandBufferCount;
        c.fence = fence;
        note(std::move(c));
    }
    return next(queue, count, batches, fence);
}

VKAPI_ATTR VkResult VKAPI_CALL vkQueuePresentKHR(VkQueue queue, const VkPresentInfoKHR* info) {
    using namespace vulkan_calls;
    static const auto next = loader_entry<PFN_vkQueuePresentKHR>("vkQueuePresentKHR");
    for (uint32_t i = 0; i < info->swapchainCount; ++i) {
        call c{.kind = call::present};
        c.swap_chain = info->pSwapchains[i];
        c.image = info->pImageIndices[i];
        c.waits = {info->pWaitSemaphores, info->pWaitSemaphores + info->waitSemaphoreCount};
        note(std::move(c));
    }
    return next(queue, info);
}

VKAPI_ATTR VkResult VKAPI_CALL vkGetPhysicalDeviceSurfaceCapabilitiesKHR(VkPhysicalDevice device, VkSurfaceKHR surface,
                                                                         VkSurfaceCapabilitiesKHR* capabilities) {
    using namespace vulkan_calls;
    static const auto next =
        loader_entry<PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR>("vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
    const auto result = next(device, surface, capabilities);
    if (the_surface_is_minimised) {
        capabilities->currentExtent = VkExtent2D{0, 0};
        capabilities->minImageExtent = VkExtent2D{0, 0};
    }
    return result;
}

} // extern "C"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using vulkan_calls::call;

// One frame of a window, read from the watched calls: its acquisition, its final
// batch (the last submission before its presentation) and its presentation.
struct window_frame {
    call acquired;
    call final_batch;
    call presented;
};

std::vector<window_frame> frames_of(VkSwapchainKHR swap_chain) {
    std::vector<window_frame> frames;
    const auto all = vulkan_calls::calls();
    std::optional<call> acquired;
    std::optional<call> last_submit;
    for (const auto& c : all) {
        if (c.kind == call::submit) {
            last_submit = c;
        } else if (c.swap_chain == swap_chain && c.kind == call::acquire) {
            acquired = c;
        } else if (c.swap_chain == swap_chain && c.kind == call::present && acquired && last_submit) {
            frames.push_back({*acquired, *last_submit, c});
            acquired.reset();
        }
    }
    return frames;
}

VkSemaphore handle_of(const tsk::semaphore_t& s) {
    return static_cast<VkSemaphore>(s.handle());
}

// Clears the current back buffer of a window with the window's own render pass, waits on
// its image-available semaphore and hands the command buffer over (optionally with a
// deleter run at its release).
void clear_back_buffer(lmr::window& w, tsk::unique_function<void()> on_release = {}) {
    auto& queue = *w.present_queue();
    auto cb = lmr::context()
                  .get_command_pool_for_queue_family(queue.family_index())
                  .alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit);
    cb->start_recording();
    cb->begin_render_pass_for_framebuffer(w.back_buffer_renderpass(), w.current_back_buffer());
    cb->finish_render_pass();
    cb->finish_recording();
    queue.submit(cb, w.consume_current_image_available_semaphore());
    if (on_release) {
        cb->set_custom_deleter(std::move(on_release));
    }
    w.handle_command_buffer_lifetime(std::move(cb));
}

// Runs a hook in every stage it has one for, with the number of the frame (0 for the
// first, counted by the updates); stops the loop after a number of frames if asked to.
class hooked_element : public lmr::invokee {
public:
    std::int32_t execution_order() const override { return 0; }
    void handle_enabling() override { run(mOnEnabling, mUpdates); }
    void fixed_update() override { run(mOnFixedUpdate, mUpdates); }
    void update() override {
        run(mOnUpdate, mUpdates);
        ++mUpdates;
        if (mUpdates == mStopAfter) {
            lmr::current_composition()->stop();
        }
    }
    void render() override { run(mOnRender, mUpdates - 1); }
    void render_second_stage() override { run(mOnSecondRender, mUpdates - 1); }
    void handle_disabling() override { run(mOnDisabling, mUpdates - 1); }
    void stop_after(int frames) { mStopAfter = frames; }

    std::function<void(int)> mOnEnabling, mOnFixedUpdate, mOnUpdate, mOnRender, mOnSecondRender, mOnDisabling;

private:
    static void run(const std::function<void(int)>& hook, int frame) {
        if (hook) {
            hook(frame);
        }
    }
    int mUpdates = 0;
    int mStopAfter = 0;
};

class frame_loop_test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lmr::context().is_glfw_initialized()) << "needs a display (run under xvfb-run)";
        lmr_test::initialize_context_once();
    }
    void TearDown() override {
        vulkan_calls::the_order_log = nullptr;
        vulkan_calls::the_surface_is_minimised = false;
        EXPECT_EQ(lmr_test::validation_error_count(), 0u);
    }
    void run(std::vector<lmr::invokee*> elements, std::vector<lmr::window*> windows = {}) {
        lmr::composition comp(mTimer, mInvoker, std::move(windows), std::move(elements));
        comp.start();
    }
    lmr::varying_update_timer mTimer;
    lmr::sequential_invoker mInvoker;
};

TEST_F(frame_loop_test, one_frame_runs_the_stages_around_the_windows_acquire_and_present) {
    auto& ctx = lmr::context();
    lmr::window* w = lmr_test::open_window("frame order", {96, 64}, 2);
    std::vector<std::string> log;
    hooked_element e;
    e.mOnEnabling = [&](int) { log.push_back("handle_enabling"); };
    e.mOnFixedUpdate = [&](int) { log.push_back("fixed_update"); };
    e.mOnUpdate = [&](int) { log.push_back("update"); };
    e.mOnRender = [&](int) {
        log.push_back("render");
        clear_back_buffer(*w);
    };
    e.mOnSecondRender = [&](int) { log.push_back("render_second_stage"); };
    e.stop_after(4);
    // The frame states, each logged once when the context enters it.
    auto alive = std::make_shared<bool>(true);
    auto last = std::make_shared<std::int32_t>(ctx.state());
    ctx.add_event_handler(lmr::begin_frame_stage | lmr::update_stage_finished | lmr::end_frame_stage,
                          [&log, &ctx, alive, last] {
                              if (!*alive) {
                                  return true;
                              }
                              if (ctx.state() != *last) {
                                  *last = ctx.state();
                                  log.push_back("state " + std::to_string(ctx.state()));
                              }
                              return false;
                          });
    vulkan_calls::the_order_log = &log;
    run({&e});
    vulkan_calls::the_order_log = nullptr;
    *alive = false;

    // The third frame, from its begin-frame state to the next one.
    std::vector<std::vector<std::string>> frames;
    for (const auto& entry : log) {
        if (entry == "state 64") {
            frames.emplace_back();
        }
        if (!frames.empty()) {
            frames.back().push_back(entry);
        }
    }
    ASSERT_EQ(frames.size(), 4u);
    const std::vector<std::string> expected{"state 64", "fixed_update",        "update",  "state 128", "acquire",
                                            "render",   "render_second_stage", "present", "state 256"};
    EXPECT_EQ(frames[2], expected);
    // The first frame also enables the element, before its fixed update.
    ASSERT_GE(frames[0].size(), 2u);
    EXPECT_EQ(frames[0][1], "handle_enabling");
    ctx.close_window(*w);
}

TEST_F(frame_loop_test, each_swap_chain_images_final_batch_signals_that_images_own_semaphore) {
    // One frame slot and several images: a semaphore per slot would be the same one for every image.
    lmr::window* w = lmr_test::open_window("render finished", {96, 64}, 1);
    const auto swap_chain = static_cast<VkSwapchainKHR>(w->swap_chain_handle());
    const auto images = w->number_of_swap_chain_images();
    ASSERT_GE(images, 2u);
    hooked_element e;
    e.mOnRender = [&](int) { clear_back_buffer(*w); };
    e.stop_after(24);
    run({&e});

    const auto frames = frames_of(swap_chain);
    ASSERT_EQ(frames.size(), 24u);
    std::map<std::uint32_t, VkSemaphore> semaphore_of_image;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const auto& frame = frames[f];
        SCOPED_TRACE(fmt::format("frame {}, image {}", f, frame.presented.image));
        EXPECT_EQ(frame.acquired.image, frame.presented.image);
        ASSERT_EQ(frame.final_batch.signals.size(), 1u);
        EXPECT_EQ(frame.final_batch.command_buffers, 0u);
        EXPECT_NE(frame.final_batch.fence, VK_NULL_HANDLE);
        ASSERT_EQ(frame.presented.waits.size(), 1u);
        EXPECT_EQ(frame.presented.waits[0], frame.final_batch.signals[0]) << "the presentation waits on the batch";
        const auto [known, added] = semaphore_of_image.emplace(frame.presented.image, frame.final_batch.signals[0]);
        EXPECT_EQ(known->second, frame.final_batch.signals[0]) << "an image signals the same semaphore every time";
    }
    ASSERT_GE(semaphore_of_image.size(), 2u) << "the frames used one image only";
    std::set<VkSemaphore> distinct;
    for (const auto& [image, semaphore] : semaphore_of_image) {
        distinct.insert(semaphore);
    }
    EXPECT_EQ(distinct.size(), semaphore_of_image.size()) << "two images share a render-finished semaphore";
    EXPECT_EQ(w->number_of_render_finished_semaphores(), images);
    lmr::context().close_window(*w);
}

TEST_F(frame_loop_test, a_frame_that_leaves_the_image_available_semaphore_warns_and_its_final_batch_waits_on_it) {
    lmr::window* w = lmr_test::open_window("not consumed", {96, 64}, 2);
    const auto swap_chain = static_cast<VkSwapchainKHR>(w->swap_chain_handle());
    // An image is left alone only once it was drawn (and so is presentable): an image
    // presented never drawn would be in no layout the presentation accepts.
    std::set<std::uint32_t> drawn;
    std::vector<std::int64_t> left_alone;
    hooked_element e;
    e.mOnRender = [&](int) {
        const auto image = w->current_image_index();
        if (drawn.count(image) > 0 && left_alone.size() < 3) {
            left_alone.push_back(w->current_frame_id());
            return;
        }
        drawn.insert(image);
        clear_back_buffer(*w);
    };
    e.mOnUpdate = [&](int frame) {
        if (left_alone.size() == 3 || frame == 200) {
            lmr::current_composition()->stop();
        }
    };
    CaptureStdout();
    run({&e});
    const auto out = GetCapturedStdout();
    ASSERT_EQ(left_alone.size(), 3u);

    const auto frames = frames_of(swap_chain);
    ASSERT_EQ(static_cast<std::int64_t>(frames.size()), w->current_frame_id()) << "the frame number went on";
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const bool alone = std::count(left_alone.begin(), left_alone.end(), static_cast<std::int64_t>(f)) > 0;
        const auto line = fmt::format("Frame #{}: User has not consumed the 'image available semaphore'. Render "
                                      "results might be corrupted. Use consume_current_image_available_semaphore() "
                                      "every frame!",
                                      f);
        EXPECT_EQ(out.find(line) != std::string::npos, alone) << "frame " << f << "\n" << out;
        const auto& waits = frames[f].final_batch.waits;
        const bool waits_on_acquisition =
            std::find(waits.begin(), waits.end(), frames[f].acquired.acquire_semaphore) != waits.end();
        EXPECT_EQ(waits_on_acquisition, alone) << "frame " << f;
    }
    lmr::context().close_window(*w);
}

TEST_F(frame_loop_test, old_frame_numbers_wait_behind_younger_ones_and_a_late_wait_semaphore_joins_the_next_frame) {
    auto& ctx = lmr::context();
    lmr::window* w = lmr_test::open_window("hand-over", {96, 64}, 2);
    const auto swap_chain = static_cast<VkSwapchainKHR>(w->swap_chain_handle());
    std::map<std::string, std::int64_t> released_at;
    auto note_release = [&](std::string what) {
        return [&released_at, w, what = std::move(what)] { released_at[what] = w->current_frame_id(); };
    };
    hooked_element e;
    e.mOnRender = [&](int) {
        const auto frame = w->current_frame_id();
        clear_back_buffer(*w, note_release(fmt::format("frame {}", frame)));
        if (frame == 3) {
            // Handed over after frame 3's own, with frame number 0: due since frame 2, but the
            // release stops at the first entry that is not due yet.
            auto cb = ctx.get_command_pool_for_queue_family(w->present_queue()->family_index())
                          .alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit);
            cb->start_recording();
            cb->finish_recording();
            cb->set_custom_deleter(note_release("numbered 0 in frame 3"));
            w->handle_command_buffer_lifetime(std::move(cb), 0);
        }
    };
    e.stop_after(9);
    // After frame 3's presentation (end-frame state), a semaphore for the final batch to wait on.
    VkSemaphore late = VK_NULL_HANDLE;
    std::int64_t late_frame = -1;
    auto alive = std::make_shared<bool>(true);
    ctx.add_event_handler(lmr::end_frame_stage, [&, alive] {
        if (!*alive || late != VK_NULL_HANDLE) {
            return true;
        }
        if (w->current_frame_id() != 4) {
            return false;
        }
        auto semaphore = ctx.create_semaphore();
        semaphore->set_custom_deleter(note_release("late semaphore"));
        const vk::SubmitInfo signal{.signalSemaphoreCount = 1, .pSignalSemaphores = semaphore->handle_addr()};
        w->present_queue()->handle().submit(signal);
        late = handle_of(*semaphore);
        late_frame = w->current_frame_id();
        w->add_wait_semaphore_for_current_frame(std::move(semaphore));
        return true;
    });
    run({&e});
    *alive = false;

    EXPECT_EQ(released_at["frame 2"], 4);
    EXPECT_EQ(released_at["frame 3"], 5);
    EXPECT_EQ(released_at["numbered 0 in frame 3"], 5) << "released behind frame 3's command buffer";
    ASSERT_EQ(late_frame, 4) << "added after frame 3 was presented, it belongs to frame 4";
    EXPECT_EQ(released_at["late semaphore"], 4 + w->number_of_frames_in_flight());
    const auto frames = frames_of(swap_chain);
    ASSERT_GE(frames.size(), 6u);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const auto& waits = frames[f].final_batch.waits;
        EXPECT_EQ(std::count(waits.begin(), waits.end(), late), f == 4 ? 1 : 0) << "frame " << f;
    }
    ctx.close_window(*w);
}

TEST_F(frame_loop_test, windows_closed_from_a_render_stage_are_left_alone_for_the_rest_of_the_loop) {
    auto& ctx = lmr::context();
    lmr::window* main = lmr_test::open_window("main", {96, 64}, 2);
    // Given to the composition, without input, so nothing keeps it from being closed.
    lmr::window* given = lmr_test::open_window("given", {96, 64}, 2);
    given->set_is_input_enabled(false);
    lmr::window* opened = nullptr;
    std::vector<lmr::window*> drawn_into;
    std::map<std::string, int> frames_drawn;
    hooked_element e;
    e.mOnUpdate = [&](int frame) {
        if (frame == 1) {
            // Opened by the element while the loop runs: ready in this frame already.
            opened = lmr_test::open_window("opened by the element", {96, 64}, 2);
        }
    };
    e.mOnRender = [&](int frame) {
        for (lmr::window* w : ctx.windows()) {
            if (w->is_ready_for_frames()) {
                clear_back_buffer(*w);
                ++frames_drawn[w->title()];
            }
        }
        if (frame == 4) {
            ctx.close_window(*opened);
            ctx.close_window(*given);
        }
    };
    e.stop_after(8);
    run({&e}, {given});

    EXPECT_EQ(frames_drawn["main"], 8);
    EXPECT_EQ(frames_drawn["given"], 5);
    EXPECT_EQ(frames_drawn["opened by the element"], 4);
    EXPECT_EQ(ctx.number_of_windows(), 1u);
    EXPECT_EQ(main->current_frame_id(), 8);
    ctx.close_window(*main);
}

TEST_F(frame_loop_test, a_window_with_a_swap_chain_but_no_present_queue_is_skipped_with_one_warning) {
    auto& ctx = lmr::context();
    lmr::window* main = lmr_test::open_window("presented", {96, 64}, 2);
    lmr::window* silent = lmr_test::open_window("input only", {96, 64}, 2, false);
    ASSERT_TRUE(silent->has_swap_chain());
    const auto silent_swap_chain = static_cast<VkSwapchainKHR>(silent->swap_chain_handle());
    hooked_element e;
    e.mOnRender = [&](int) { clear_back_buffer(*main); };
    e.stop_after(4);
    CaptureStdout();
    run({&e});
    const auto out = GetCapturedStdout();

    const std::string line = "Window 'input only' has a swap chain but no present queue: frames skip it (no acquire, "
                             "no present). Set its present queue with set_present_queue() before the first frame.";
    const auto first = out.find(line);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(line, first + 1), std::string::npos) << "warned more than once:\n" << out;
    EXPECT_EQ(out.find("'presented'"), std::string::npos) << out;
    for (const auto& c : vulkan_calls::calls()) {
        EXPECT_NE(c.swap_chain, silent_swap_chain) << "the window without a present queue was acquired or presented";
    }
    EXPECT_EQ(main->current_frame_id(), 4);
    ctx.close_window(*silent);
    ctx.close_window(*main);
}

TEST_F(frame_loop_test, a_stop_from_another_thread_ends_the_wait_for_a_minimised_windows_size) {
    auto& ctx = lmr::context();
    lmr::window* w = lmr_test::open_window("minimised", {96, 64}, 2);
    lmr::composition comp(mTimer, mInvoker, {}, {});
    std::atomic<bool> stuck{false};
    std::thread stopper;
    int renders = 0;
    hooked_element e;
    e.mOnUpdate = [&](int frame) {
        if (frame != 3) {
            return;
        }
        // From this frame's acquisition on the surface has no size, as while minimised.
        vulkan_calls::the_surface_is_minimised = true;
        stopper = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            comp.stop();
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (comp.is_running() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (comp.is_running()) {
                // Still waiting: give the surface its size back so the test can end.
                stuck = true;
                vulkan_calls::the_surface_is_minimised = false;
                ctx.post_empty_event();
            }
        });
    };
    e.mOnRender = [&](int) {
        ++renders;
        clear_back_buffer(*w);
    };
    comp.add_element_immediately(e);
    CaptureStdout();
    comp.start();
    const auto out = GetCapturedStdout();
    stopper.join();
    vulkan_calls::the_surface_is_minimised = false;

    EXPECT_FALSE(stuck) << "the stop did not end the wait";
    EXPECT_EQ(renders, 3) << "the frame given up draws nothing";
    EXPECT_EQ(w->current_frame_id(), 3);
    EXPECT_NE(out.find("Swap chain out of date in acquire_next_swap_chain_image_and_prepare_semaphores"),
              std::string::npos)
        << out;

    // The frame given up left its slot as it found it (the fence signalled, the semaphore
    // not): the same composition starts again and goes on with the window.
    e.stop_after(7);
    comp.start();
    EXPECT_EQ(renders, 6);
    EXPECT_EQ(w->current_frame_id(), 6);
    ctx.close_window(*w);
}

TEST_F(frame_loop_test, a_closed_windows_set_up_handlers_are_done) {
    auto& ctx = lmr::context();
    // A window opened and closed normally leaves its hook for the context's destruction only.
    const auto before_normal = ctx.number_of_event_handlers();
    lmr::window* normal = lmr_test::open_window("normal", {96, 64}, 1);
    ctx.close_window(*normal);
    ctx.run_state_handlers();
    const auto left_by_a_normal_window = ctx.number_of_event_handlers() - before_normal;

    // One whose swap chain could not be made (no queue family) leaves no more once it is closed.
    const auto before = ctx.number_of_event_handlers();
    for (const char* title : {"no family 1", "no family 2", "no family 3"}) {
        lmr::window* w = ctx.create_window(title);
        w->set_resolution({96, 64});
        EXPECT_THROW(w->open(), lmr::runtime_error);
        ctx.close_window(*w);
    }
    ctx.run_state_handlers();
    EXPECT_EQ(ctx.number_of_event_handlers() - before, 3 * left_by_a_normal_window);
}

} // namespace
