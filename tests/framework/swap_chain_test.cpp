// Swap chains and frames in flight: the pure choices by table, and windows with
// one and two frames in flight run by a composition under Xvfb with the
// validation layer on, where command buffers are released when their slot comes
// round and a resize re-creates the swap chain once.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "framework_support.hpp"
#include "lmr/composition.hpp"
#include "lmr/context_vulkan.hpp"
#include "lmr/invokee.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "lmr/sequential_invoker.hpp"
#include "lmr/swap_chain_choices.hpp"
#include "lmr/varying_update_timer.hpp"
#include "lmr/window.hpp"
#include "tsk/command_pool.hpp"
#include "tsk/recording.hpp"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Fixes the colour space to sRGB-nonlinear, so the rows of the table below differ in their pixel
// format alone.
vk::SurfaceFormatKHR format(vk::Format f) {
    return {.format = f, .colorSpace = vk::ColorSpaceKHR::eSrgbNonlinear};
}

// Each row gives what a surface offers, whether an sRGB format is wanted, and the format that must
// come out. A lone eUndefined entry is Vulkan's way of saying that the surface has no preference,
// and it yields the fallback for both wishes. An offer without a format of the wanted kind yields
// the fallback too: eB8G8R8A8Srgb alone with srgb false gives eB8G8R8A8Unorm, although the offer
// does not list it.
TEST(swap_chain_choices, surface_format) {
    const auto fallback = format(vk::Format::eB8G8R8A8Unorm);
    struct row {
        std::vector<vk::SurfaceFormatKHR> offered;
        bool srgb;
        vk::Format expected;
    };
    // The third and fourth rows put the matching format second, so taking the first entry of the
    // offer would fail them.
    const row rows[] = {
        {{format(vk::Format::eUndefined)}, false, fallback.format},
        {{format(vk::Format::eUndefined)}, true, fallback.format},
        {{format(vk::Format::eB8G8R8A8Srgb), format(vk::Format::eR8G8B8A8Unorm)}, false, vk::Format::eR8G8B8A8Unorm},
        {{format(vk::Format::eR8G8B8A8Unorm), format(vk::Format::eB8G8R8A8Srgb)}, true, vk::Format::eB8G8R8A8Srgb},
        {{format(vk::Format::eB8G8R8A8Srgb)}, false, fallback.format},
        {{format(vk::Format::eR8G8B8A8Unorm)}, true, fallback.format},
    };
    for (const auto& r : rows) {
        const auto chosen = lmr::choose_surface_format(r.offered, r.srgb);
        EXPECT_EQ(chosen.format, r.expected) << vk::to_string(r.expected);
        EXPECT_EQ(chosen.colorSpace, vk::ColorSpaceKHR::eSrgbNonlinear);
    }
}

// A mode that is offered is taken without a warning, wherever it stands in the list. Otherwise the
// expected result is the first mode of the offer, with a warning: mailbox asked of {eImmediate,
// eFifo} gives eImmediate.
TEST(swap_chain_choices, presentation_mode_with_the_warning_when_the_mode_is_missing) {
    using pm = vk::PresentModeKHR;
    struct row {
        std::vector<pm> offered;
        lmr::presentation_mode asked;
        pm expected;
        bool warns;
    };
    const row rows[] = {
        {{pm::eFifo, pm::eMailbox}, lmr::presentation_mode::mailbox, pm::eMailbox, false},
        {{pm::eImmediate, pm::eFifo}, lmr::presentation_mode::mailbox, pm::eImmediate, true},
        {{pm::eFifo, pm::eImmediate}, lmr::presentation_mode::immediate, pm::eImmediate, false},
        {{pm::eFifo}, lmr::presentation_mode::relaxed_fifo, pm::eFifo, true},
        {{pm::eFifoRelaxed, pm::eFifo}, lmr::presentation_mode::fifo, pm::eFifo, false},
    };
    for (const auto& r : rows) {
        // The capture spans a single call, so the text checked below belongs to this row alone.
        CaptureStdout();
        const auto chosen = lmr::choose_present_mode(r.offered, r.asked);
        const auto out = GetCapturedStdout();
        EXPECT_EQ(chosen, r.expected);
        // Position 0 means the output has to begin with the warning. When nothing was printed,
        // find returns npos, the comparison is false, and that matches a row with warns set to
        // false.
        EXPECT_EQ(out.find("WARN: No presentation mode specified or desired presentation mode not available => will "
                           "select any presentation mode") == 0,
                  r.warns)
            << out;
    }
    try {
        // 7 is cast past the named modes to reach the branch for unknown values. A normal return
        // lands in ADD_FAILURE, and an exception of an unrelated type leaves the try block and
        // fails the test.
        lmr::choose_present_mode({pm::eFifo}, static_cast<lmr::presentation_mode>(7));
        ADD_FAILURE() << "an unknown mode was accepted";
    } catch (const lmr::runtime_error& e) {
        EXPECT_STREQ(e.what(), "should not get here");
    }
}

TEST(swap_chain_choices, image_count_and_extent) {
    struct count_row {
        std::uint32_t min, max, expected;
    };
    // One image more than the minimum is expected, capped by the maximum, where 0 is Vulkan's way
    // of saying there is no upper limit. So {2, 0} gives 3, {1, 8} gives 2, and {2, 2} stays at 2
    // because the cap wins.
    for (const auto& r : {count_row{2, 0, 3}, count_row{2, 2, 2}, count_row{1, 8, 2}, count_row{3, 3, 3}}) {
        EXPECT_EQ(lmr::choose_image_count(vk::SurfaceCapabilitiesKHR{.minImageCount = r.min, .maxImageCount = r.max}),
                  r.expected)
            << r.min << " " << r.max;
    }
    // A surface that reports a definite current extent dictates the size, so the requested 100 x
    // 100 is ignored.
    const vk::SurfaceCapabilitiesKHR decided{.currentExtent = {640, 480}};
    EXPECT_EQ(lmr::choose_extent(decided, {100, 100}), (vk::Extent2D{640, 480}));
    // 0xFFFFFFFF in both fields is Vulkan's marker for a surface that takes its size from the swap
    // chain. The request then counts, with each side clamped by itself: for {8, 900} the width
    // rises to the minimum 16 and the height drops to the maximum 800.
    const vk::SurfaceCapabilitiesKHR free{
        .currentExtent = {0xFFFFFFFFu, 0xFFFFFFFFu}, .minImageExtent = {16, 16}, .maxImageExtent = {1000, 800}};
    EXPECT_EQ(lmr::choose_extent(free, {8, 900}), (vk::Extent2D{16, 800}));
    EXPECT_EQ(lmr::choose_extent(free, {300, 200}), (vk::Extent2D{300, 200}));
}

TEST(swap_chain_choices, depth_format_takes_only_depth_attachments_in_optimal_tiling) {
    const auto depth = vk::FormatFeatureFlagBits::eDepthStencilAttachment;
    const auto sampled = vk::FormatFeatureFlagBits::eSampledImage;
    const auto blit = vk::FormatFeatureFlagBits::eBlitSrc;
    using props = vk::FormatProperties;
    struct row {
        const char* what;
        std::vector<std::pair<vk::Format, props>> candidates;
        vk::Format expected;
    };
    // A candidate has to support depth attachments in optimal tiling before its features are
    // compared. In the third row eD32Sfloat has three linear features but lacks that bit in
    // optimal tiling, so eD16Unorm wins with a single feature. With no candidate left the answer
    // is eUndefined.
    const std::vector<row> rows{
        {"the most features wins",
         {{vk::Format::eD32Sfloat, props{.optimalTilingFeatures = depth}},
          {vk::Format::eD24UnormS8Uint, props{.optimalTilingFeatures = depth | sampled}}},
         vk::Format::eD24UnormS8Uint},
        {"ties keep the first",
         {{vk::Format::eD32Sfloat, props{.optimalTilingFeatures = depth | sampled}},
          {vk::Format::eD16Unorm, props{.optimalTilingFeatures = depth | sampled}}},
         vk::Format::eD32Sfloat},
        {"many features but no depth attachment in optimal tiling do not count",
         {{vk::Format::eD32Sfloat,
           props{.linearTilingFeatures = depth | sampled | blit, .optimalTilingFeatures = sampled}},
          {vk::Format::eD16Unorm, props{.optimalTilingFeatures = depth}}},
         vk::Format::eD16Unorm},
        {"none usable", {{vk::Format::eD32Sfloat, props{}}}, vk::Format::eUndefined},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(lmr::choose_depth_format_from(r.candidates), r.expected) << r.what;
    }
}

// Clears the window's current back buffer every frame with the window's render
// pass and hands the command buffer over with a deleter that notes the frame in
// which it was freed. Notes the window's outdated swap chains in every render.
struct frame_record {
    // Keyed by the frame in which the buffer was handed over; the value is the window's frame id
    // at the moment its deleter ran.
    std::map<std::int64_t, std::int64_t> mFreedAt;
    // Taken at the start of render, so it shows a re-creation made while acquiring this frame's
    // image but not one made later, while presenting it.
    std::map<std::int64_t, std::size_t> mOutdatedAt;
    std::map<std::int64_t, std::uint64_t> mRecreationsAt;
    // Frame id of the first outdated swap chain that a render got to see. Stays empty when the old
    // chain was filed and released between two renders.
    std::optional<std::int64_t> mFiledWith;
    // Overwritten in each render, so after the loop it holds what the last render saw; a negative
    // value fails the test as "no re-creation".
    std::int64_t mLastRecreationFrame = -1;
    std::string mSecondConsumption;
};

// The record is shared with the deleters of the command buffers, so it lives until the last of
// them has run, whatever becomes of the element.
class clearing_element : public lmr::invokee {
public:
    clearing_element(lmr::window& w, std::shared_ptr<frame_record> record, std::int32_t order)
        : mWindow(w), mRecord(std::move(record)), mOrder(order) {}
    std::int32_t execution_order() const override { return mOrder; }
    void render() override {
        auto& ctx = lmr::context();
        const auto frame = mWindow.current_frame_id();
        mRecord->mOutdatedAt[frame] = mWindow.number_of_outdated_swap_chains();
        mRecord->mRecreationsAt[frame] = mWindow.number_of_recreations();
        if (const auto filed = mWindow.outdated_swap_chain_frames(); !filed.empty() && !mRecord->mFiledWith) {
            mRecord->mFiledWith = filed.front();
        }
        mRecord->mLastRecreationFrame = mWindow.last_recreation_frame();
        auto& queue = *mWindow.present_queue();
        auto cb = ctx.get_command_pool_for_queue_family(queue.family_index())
                      .alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit);
        cb->start_recording();
        // The window's pass clears the image and leaves it presentable.
        cb->begin_render_pass_for_framebuffer(mWindow.back_buffer_renderpass(), mWindow.current_back_buffer());
        cb->finish_render_pass();
        cb->finish_recording();
        auto& semaphore = mWindow.consume_current_image_available_semaphore();
        // The semaphore of a frame may be fetched once. A second fetch is tried in one frame and
        // its message kept; if nothing is thrown the string stays empty and the comparison at the
        // end of the test fails. The reference from the first fetch is still the one submitted
        // below.
        if (frame == 2) {
            try {
                mWindow.consume_current_image_available_semaphore();
            } catch (const lmr::runtime_error& e) {
                mRecord->mSecondConsumption = e.what();
            }
        }
        queue.submit(cb, semaphore);
        // The frame is captured by value as the hand-over frame, while the window is asked for its
        // frame id when the deleter runs. The window is held by plain pointer and so has to
        // outlive its command buffers.
        cb->set_custom_deleter(
            [record = mRecord, w = &mWindow, frame] { record->mFreedAt[frame] = w->current_frame_id(); });
        // Ownership passes to the window, which decides when the buffer is freed; cb must not be
        // used after this.
        mWindow.handle_command_buffer_lifetime(std::move(cb));
    }

private:
    lmr::window& mWindow;
    std::shared_ptr<frame_record> mRecord;
    std::int32_t mOrder;
};

// Resizes the windows in one frame and stops the loop a few frames after both have
// re-created their swap chains (the X server reports the new size within some frames).
class director : public lmr::invokee {
public:
    director(std::vector<lmr::window*> windows, int resize_frame, int frames_after, int most_frames)
        : mWindows(std::move(windows)), mResizeFrame(resize_frame), mFramesAfter(frames_after),
          mMostFrames(most_frames) {}
    // Sorts ahead of the clearing elements, which use 0 and 1.
    std::int32_t execution_order() const override { return -1; }
    void update() override {
        // Counts from 1, while the window's frame ids count from 0: when mFrame is 3, the frame id
        // is 2.
        ++mFrame;
        if (mFrame == mResizeFrame) {
            for (auto* w : mWindows) {
                w->set_resolution({w->resolution().mWidth + 40, w->resolution().mHeight + 30});
            }
        }
        const bool all_recreated = std::all_of(mWindows.begin(), mWindows.end(),
                                               [](lmr::window* w) { return w->number_of_recreations() > 0; });
        // 0 stands for "not yet", which works because mFrame is at least 1 here. The first frame
        // that finds both windows re-created is kept.
        if (all_recreated && mRecreatedBy == 0) {
            mRecreatedBy = mFrame;
        }
        // The extra frames let the replaced swap chains be released while the loop still runs. If
        // both re-creations are first seen in frame 5 and mFramesAfter is 4, the loop stops in
        // frame 9. The upper limit ends the loop when no resize is ever reported.
        if ((mRecreatedBy > 0 && mFrame == mRecreatedBy + mFramesAfter) || mFrame == mMostFrames) {
            lmr::current_composition()->stop();
        }
    }
    int mFrame = 0;

private:
    std::vector<lmr::window*> mWindows;
    int mResizeFrame;
    int mFramesAfter;
    int mMostFrames;
    int mRecreatedBy = 0;
};

TEST(frames_in_flight, command_buffers_are_freed_when_their_slot_comes_round_and_a_resize_recreates_once) {
    ASSERT_TRUE(lmr::context().is_glfw_initialized()) << "needs a display (run under xvfb-run)";
    lmr_test::initialize_context_once();
    constexpr int resize_frame = 3;
    lmr::window* one = lmr_test::open_window("one frame in flight", {160, 120}, 1);
    lmr::window* two = lmr_test::open_window("two frames in flight", {160, 120}, 2);
    auto record_one = std::make_shared<frame_record>();
    auto record_two = std::make_shared<frame_record>();
    clearing_element clear_one(*one, record_one, 0);
    clearing_element clear_two(*two, record_two, 1);
    director direct({one, two}, resize_frame, 4, 500);
    lmr::varying_update_timer timer;
    lmr::sequential_invoker invoker;
    lmr::composition comp(timer, invoker, {}, {&clear_one, &clear_two, &direct});
    // Captured across the whole loop, because the message about the swap chain is looked for
    // afterwards.
    CaptureStdout();
    comp.start();
    const auto out = GetCapturedStdout();
    const int frames = direct.mFrame;

    for (auto [record, w] : {std::pair{record_one, one}, std::pair{record_two, two}}) {
        const auto f = w->number_of_frames_in_flight();
        SCOPED_TRACE(fmt::format("{} frame(s) in flight", f));
        ASSERT_EQ(record->mFreedAt.size(), static_cast<std::size_t>(frames))
            << "everything is freed once the loop ends";
        // The last F frames are left out, as their buffers are freed after the loop and not by a
        // returning slot. With F = 2 and 9 frames, frames 0 to 6 must be freed in frames 2 to 8.
        for (std::int64_t frame = 0; frame + f < frames; ++frame) {
            EXPECT_EQ(record->mFreedAt[frame], frame + f) << "handed over in frame " << frame;
        }
        // The X server reports the new size within a frame or two; from then on there is one
        // re-creation, and what it replaced is kept until frame (filed + F).
        // Filed by the acquisition (seen by that frame's render) or by the presentation
        // (with one frame in flight, gone before the next render).
        const auto filed = record->mLastRecreationFrame;
        ASSERT_GE(filed, 0) << "no re-creation";
        if (record->mFiledWith) {
            EXPECT_EQ(*record->mFiledWith, filed);
        }
        // The resize is requested when the director's count is 3, which is frame id 2, so a
        // re-creation cannot be filed earlier than that.
        EXPECT_GE(filed, resize_frame - 1);
        EXPECT_EQ(record->mRecreationsAt[frames - 1], 1u);
        // Also guards the map lookups below: operator[] on a frame that was not rendered would
        // insert 0, and the check for a released swap chain would pass without evidence.
        ASSERT_LT(filed + f, frames) << "the release falls into the loop";
        for (std::int64_t frame = 0; frame < frames; ++frame) {
            // Selects frames by the recorded count and not by frame >= filed, since a re-creation
            // during presentation comes after that frame's render. With filed = 4 and F = 2, one
            // outdated chain is expected up to frame 5 and none from frame 6 on.
            if (record->mRecreationsAt[frame] == 1u) {
                EXPECT_EQ(record->mOutdatedAt[frame], frame < filed + f ? 1u : 0u) << "frame " << frame;
            }
        }
        EXPECT_EQ(record->mOutdatedAt[filed + f], 0u);
        EXPECT_EQ(w->number_of_command_buffers_in_flight(), 0u);
        // Frame slots: F fences and image-available semaphores; one render-finished semaphore per image.
        EXPECT_EQ(w->number_of_image_available_semaphores(), static_cast<std::size_t>(f));
        EXPECT_EQ(w->number_of_render_finished_semaphores(), w->number_of_swap_chain_images());
        EXPECT_EQ(w->number_of_present_wait_semaphores(), 0u);
    }
    EXPECT_EQ(record_one->mSecondConsumption,
              "Current frame's image available semaphore has already been consumed. Must be used EXACTLY once. Do "
              "not try to get it multiple times!");
    // Either message will do, since the driver may report the changed size as suboptimal or as out
    // of date.
    EXPECT_TRUE(out.find("Swap chain is suboptimal in") != std::string::npos ||
                out.find("Swap chain out of date in") != std::string::npos)
        << out;
    // The opening size 160 x 120 plus the director's 40 x 30.
    EXPECT_EQ(one->swap_chain_extent(), (vk::Extent2D{200, 150}));
    EXPECT_EQ(lmr_test::validation_error_count(), 0u);
}

// Neither window is opened; the choice rests on the declared attachments and the physical device
// alone.
TEST(frames_in_flight, depth_format_of_a_window_follows_its_depth_attachment_else_the_device) {
    ASSERT_TRUE(lmr::context().is_glfw_initialized()) << "needs a display (run under xvfb-run)";
    lmr_test::initialize_context_once();
    lmr::window with_depth;
    with_depth.set_additional_back_buffer_attachments(
        {tsk::attachment::declare(vk::Format::eR8G8B8A8Unorm, tsk::attachment_load_operation::clear, tsk::color(1),
                                  tsk::attachment_store_operation::store),
         tsk::attachment::declare(vk::Format::eD16Unorm, tsk::attachment_load_operation::clear, tsk::depth_stencil(),
                                  tsk::attachment_store_operation::dont_care)});
    // The depth attachment is found although a colour attachment is declared before it.
    EXPECT_EQ(lmr::choose_depth_format(&with_depth), vk::Format::eD16Unorm);
    lmr::window without;
    const auto chosen = lmr::choose_depth_format(&without);
    // Which format the device prefers varies, so the test checks the property that makes it usable
    // and not a particular name.
    const auto properties = lmr::context().physical_device().getFormatProperties(chosen);
    EXPECT_TRUE(properties.optimalTilingFeatures & vk::FormatFeatureFlagBits::eDepthStencilAttachment)
        << vk::to_string(chosen);
}

TEST(frames_in_flight, additional_attachments_get_images_of_their_own_per_framebuffer) {
    ASSERT_TRUE(lmr::context().is_glfw_initialized()) << "needs a display (run under xvfb-run)";
    lmr_test::initialize_context_once();
    auto& ctx = lmr::context();
    lmr::window* w = ctx.create_window("attachments");
    w->set_resolution({64, 48});
    w->add_queue_family_ownership(ctx.queues().front());
    // Added twice on purpose: duplicates must collapse to one family, which also keeps the sharing
    // mode exclusive.
    w->add_queue_family_ownership(ctx.queues().front());
    w->set_present_queue(ctx.queues().front());
    w->set_additional_back_buffer_attachments(
        {tsk::attachment::declare(vk::Format::eR8G8B8A8Unorm, tsk::attachment_load_operation::clear, tsk::color(1),
                                  tsk::attachment_store_operation::store),
         tsk::attachment::declare(vk::Format::eD32Sfloat, tsk::attachment_load_operation::clear, tsk::depth_stencil(),
                                  tsk::attachment_store_operation::dont_care)});
    w->open();
    ASSERT_TRUE(w->has_swap_chain());
    EXPECT_EQ(w->queue_family_indices().size(), 1u) << "the same family twice counts once";
    EXPECT_EQ(w->swap_chain_create_info().imageSharingMode, vk::SharingMode::eExclusive);
    EXPECT_EQ(w->number_of_frames_in_flight(), static_cast<std::int64_t>(w->presentable_image_count()))
        << "without a setting, one slot per image asked for";
    // The swap-chain image at index 0 plus the two additional attachments, which is why their
    // colour location above starts at 1.
    EXPECT_EQ(w->back_buffer_renderpass()->number_of_attachments(), 3u);
    // Starting from eUndefined lets the pass take an image in whatever state it is, at the price
    // of its old contents.
    EXPECT_EQ(w->back_buffer_renderpass()->initial_layout(0), vk::ImageLayout::eUndefined);
    EXPECT_EQ(w->back_buffer_renderpass()->final_layout(0), vk::ImageLayout::ePresentSrcKHR);
    std::vector<vk::ImageView> seen;
    for (std::size_t i = 0; i < w->number_of_swap_chain_images(); ++i) {
        const auto& views = w->back_buffer_at_index(i)->image_views();
        ASSERT_EQ(views.size(), 3u);
        EXPECT_EQ(views[1]->get_image().usage(), static_cast<tsk::image_usage>(2071));
        EXPECT_EQ(views[2]->get_image().usage(), static_cast<tsk::image_usage>(2341));
        // No frame has been rendered yet, so this layout has to be in place from the opening of
        // the window.
        EXPECT_EQ(views[2]->get_image().current_layout(), w->back_buffer_renderpass()->final_layout(2));
        EXPECT_EQ(views[0]->get_image().current_layout(), vk::ImageLayout::eUndefined)
            << "swap-chain images are not touched before they are acquired";
        // Starts at 1 to skip the swap-chain image. Each view is compared with those of the
        // framebuffers before it, so sharing one depth image between two framebuffers through the
        // same view would be caught.
        for (std::size_t v = 1; v < 3; ++v) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), views[v]->handle()), 0);
            seen.push_back(views[v]->handle());
        }
    }
    // Closed before the count is read, so that validation errors raised while the window's
    // resources are destroyed are included.
    ctx.close_window(*w);
    EXPECT_EQ(lmr_test::validation_error_count(), 0u);
}

} // namespace
