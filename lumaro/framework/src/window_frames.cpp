// Frames in flight: waiting for a frame slot, releasing what its previous use
// left behind, acquiring, the final batch and presentation.
#include <exception>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "lmr/composition_interface.hpp"
#include "lmr/context_vulkan.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "lmr/window.hpp"
#include "tsk/log.hpp"

namespace lmr {

namespace {
// Vulkan takes the largest 64-bit value as waiting without a timeout.
constexpr std::uint64_t no_time_limit = std::numeric_limits<std::uint64_t>::max();

void require_main_thread(const char* what) {
    if (!is_main_thread()) {
        throw logic_error(fmt::format("{} must run on the main thread.", what));
    }
}

// Results that let the frame go on; every other one raises the binding's error.
void check_frame_result(vk::Result result, const char* call) {
    vk::resultCheck(result, call, {vk::Result::eSuccess, vk::Result::eSuboptimalKHR, vk::Result::eErrorOutOfDateKHR});
}

void wait_for(const tsk::fence_t& fence) {
    vk::resultCheck(fence.wait_until_signalled(no_time_limit), "vk::Device::waitForFences");
}

const char* out_of_date_reason = "VK_ERROR_OUT_OF_DATE_KHR";
} // namespace

// Stores a replaced swap chain under the current frame id, from which
// drop_due_outdated_swap_chains works out when it may go. The lock lets the counting functions
// below run on other threads meanwhile.
void window::file_outdated(outdated_swap_chain record) {
    std::lock_guard lock(window_mutex());
    mLastRecreationFrame = mCurrentFrameId;
    mOutdatedSwapChains.emplace_back(mCurrentFrameId, std::move(record));
}

std::size_t window::number_of_outdated_swap_chains() const {
    std::lock_guard lock(window_mutex());
    return mOutdatedSwapChains.size();
}

std::vector<std::int64_t> window::outdated_swap_chain_frames() const {
    std::lock_guard lock(window_mutex());
    std::vector<std::int64_t> frames;
    for (const auto& entry : mOutdatedSwapChains) {
        frames.push_back(entry.first);
    }
    return frames;
}

std::size_t window::number_of_command_buffers_in_flight() const {
    std::lock_guard lock(window_mutex());
    return mCommandBuffersInFlight.size();
}

bool window::surface_has_area() {
    const auto extent = context().get_resolution_for_window(*this);
    return extent.width > 0 && extent.height > 0;
}

// Splits the wait semaphores by age and hands the old ones to the caller, which decides when they
// die. With 3 frames in flight and frame_id 5, entries of frames up to 2 are due, while those of 3
// and 4 are kept in their order.
std::vector<tsk::owning_resource<tsk::semaphore_t>> window::take_due_wait_semaphores(std::int64_t frame_id) {
    std::vector<tsk::owning_resource<tsk::semaphore_t>> due;
    const auto frames = number_of_frames_in_flight();
    std::vector<std::pair<tsk::owning_resource<tsk::semaphore_t>, std::int64_t>> kept;
    for (auto& entry : mPresentWaitSemaphores) {
        // frame_id - F, written so that it cannot overflow for the largest frame_id.
        if (entry.second <= frame_id - frames) {
            due.push_back(std::move(entry.first));
        } else {
            kept.push_back(std::move(entry));
        }
    }
    mPresentWaitSemaphores = std::move(kept);
    return due;
}

std::vector<tsk::owning_resource<tsk::command_buffer_t>> window::take_due_command_buffers(std::int64_t frame_id) {
    std::vector<tsk::owning_resource<tsk::command_buffer_t>> due;
    const auto frames = number_of_frames_in_flight();
    std::lock_guard lock(window_mutex());
    // Stops at the first entry that is not due. As handle_command_buffer_lifetime accepts a frame
    // id from its caller, an entry with a later id holds back the ones queued behind it, which are
    // then released later rather than too early.
    while (!mCommandBuffersInFlight.empty() && mCommandBuffersInFlight.front().second <= frame_id - frames) {
        due.push_back(std::move(mCommandBuffersInFlight.front().first));
        mCommandBuffersInFlight.pop_front();
    }
    return due;
}

void window::drop_due_outdated_swap_chains(std::int64_t frame_id) {
    std::deque<std::pair<std::int64_t, outdated_swap_chain>> due;
    const auto frames = number_of_frames_in_flight();
    {
        std::lock_guard lock(window_mutex());
        // With 3 frames in flight, a swap chain filed in frame 7 is kept through frame 9 and goes
        // when frame 10 is prepared, as 7 <= 10 - 3.
        while (!mOutdatedSwapChains.empty() && mOutdatedSwapChains.front().first <= frame_id - frames) {
            due.push_back(std::move(mOutdatedSwapChains.front()));
            mOutdatedSwapChains.pop_front();
        }
    }
    // Destroyed outside the lock.
}

// Starts a frame in a fixed order: wait for the slot's fence, collect what has become due, then
// acquire an image. Collecting before the wait could release semaphores and command buffers that
// the GPU is still using.
void window::prepare_for_frame() {
    require_main_thread("Preparing a frame");
    const auto c = mCurrentFrameId;
    const auto slot = static_cast<std::size_t>(in_flight_index_for_frame(c));
    // Reset only when the final batch is submitted: a frame abandoned in between (an
    // element's error) leaves the slot signalled instead of waiting forever.
    wait_for(*mFences[slot]);
    // The slot's earlier work is finished, so the image it drew into is no longer in flight. A
    // slot marks one image at most, hence the break. A mark left here would make a later frame
    // wait on this fence for work that has nothing to do with that image.
    for (auto& entry : mImagesInFlight) {
        if (entry == static_cast<std::int32_t>(slot)) {
            entry = -1;
            break;
        }
    }
    // Held in locals across the acquisition: if that throws, unwinding still releases them.
    auto semaphores = take_due_wait_semaphores(c);
    auto command_buffers = take_due_command_buffers(c);
    drop_due_outdated_swap_chains(c);
    acquire_next_swap_chain_image_and_prepare_semaphores();
    command_buffers.clear();
    semaphores.clear();
}

// Loops until an image is acquired. A turn either takes the image or replaces the swap chain and
// tries again. Afterwards mCurrentImageIndex names the image, the slot is marked as its user, and
// the slot's semaphore is ready to be consumed once.
void window::acquire_next_swap_chain_image_and_prepare_semaphores() {
    auto& ctx = context();
    const auto c = mCurrentFrameId;
    const auto slot = static_cast<std::size_t>(in_flight_index_for_frame(c));
    auto& semaphore = *mImageAvailableSemaphores[slot];
    for (;;) {
        // mCurrentImageIndex changes only on success, so repeated turns keep the same previous
        // index.
        mPreviousImageIndex = mCurrentImageIndex;
        std::uint32_t index = 0;
        // The C function returns an out-of-date swap chain as a value, where the C++ binding would
        // throw.
        const auto result = static_cast<vk::Result>(vkAcquireNextImageKHR(ctx.device(), mSwapChain.get(), no_time_limit,
                                                                          semaphore.handle(), VK_NULL_HANDLE, &index));
        check_frame_result(result, "vk::Device::acquireNextImageKHR");
        auto out_of_date = result == vk::Result::eErrorOutOfDateKHR;
        // A suboptimal result still delivers an image and will signal the semaphore, unlike an
        // out-of-date one. That pending signal has to be used up before the semaphore can go into
        // another acquisition.
        if (result == vk::Result::eSuboptimalKHR && surface_has_area()) {
            // An empty batch takes back the signal the acquisition gave the semaphore, so the
            // next acquisition can use it again.
            auto fence = ctx.create_fence(false);
            const vk::PipelineStageFlags stage = semaphore.semaphore_wait_stage();
            const vk::SubmitInfo batch{
                .waitSemaphoreCount = 1,
                .pWaitSemaphores = semaphore.handle_addr(),
                .pWaitDstStageMask = &stage,
            };
            vk::resultCheck(
                static_cast<vk::Result>(vkQueueSubmit(mPresentQueue->handle(), 1,
                                                      reinterpret_cast<const VkSubmitInfo*>(&batch), fence->handle())),
                "vk::Queue::submit");
            // The fence is local, so the batch must be done before it is destroyed.
            wait_for(*fence);
            try {
                tsk::log_info("Swap chain is suboptimal in acquire_next_swap_chain_image_and_prepare_semaphores. "
                              "Going to recreate it...");
                file_outdated(recreate_swap_chain());
                continue;
            } catch (const vk::OutOfDateKHRError&) {
                out_of_date = true;
            }
        }
        if (out_of_date) {
            tsk::log_info(fmt::format("Swap chain out of date in acquire_next_swap_chain_image_and_prepare_semaphores. "
                                      "Reason[{}] in frame#{}. Going to recreate it...",
                                      out_of_date_reason, c));
            // Minimised: nothing can be presented until the surface has a size again, or
            // until the loop stops (whose stop wakes this wait with an empty event).
            while (!surface_has_area()) {
                if (const auto* loop = current_composition(); loop != nullptr && loop->is_stop_requested()) {
                    // Leaves before mCurrentFrameId advances and before anything is submitted for
                    // this frame.
                    throw frame_abandoned();
                }
                ctx.wait_events();
            }
            file_outdated(recreate_swap_chain());
            continue;
        }
        // Acquired (a suboptimal image of a zero-sized surface is used as it is).
        mCurrentImageIndex = index;
        break;
    }
    // Images need not come back in slot order, and there may be more slots than images. If slot 0
    // drew into image 1 and slot 2 now gets image 1, fence 0 is waited for first. A value of -1
    // means that no slot uses the image.
    if (const auto previous = mImagesInFlight[mCurrentImageIndex]; previous >= 0) {
        wait_for(*mFences[static_cast<std::size_t>(previous)]);
    }
    mImagesInFlight[mCurrentImageIndex] = static_cast<std::int32_t>(slot);
    mCurrentImageAvailableSemaphore = &semaphore;
}

// Hands out the semaphore once per acquisition, because one signal of a binary semaphore satisfies
// just one wait. The window keeps ownership; the caller must put the semaphore into a submission
// that waits on it.
tsk::semaphore_t& window::consume_current_image_available_semaphore() {
    if (mCurrentImageAvailableSemaphore == nullptr) {
        throw runtime_error("Current frame's image available semaphore has already been consumed. Must be used "
                            "EXACTLY once. Do not try to get it multiple times!");
    }
    auto* semaphore = mCurrentImageAvailableSemaphore;
    mCurrentImageAvailableSemaphore = nullptr;
    return *semaphore;
}

void window::add_wait_semaphore_for_current_frame(tsk::owning_resource<tsk::semaphore_t> semaphore) {
    // The frame id serves twice: render_frame waits on the semaphores tagged with its own frame,
    // and prepare_for_frame releases them once they are old enough.
    mPresentWaitSemaphores.emplace_back(std::move(semaphore), mCurrentFrameId);
}

void window::handle_command_buffer_lifetime(tsk::owning_resource<tsk::command_buffer_t> command_buffer,
                                            std::optional<std::int64_t> frame_id) {
    // The post-execution handler updates what the command buffer's work left behind (image
    // layouts), which the main thread reads while it records: only the main thread hands over.
    require_main_thread("Handing a command buffer to a window");
    std::lock_guard lock(window_mutex());
    // Without an explicit id the buffer belongs to the current frame and stays alive until that
    // frame is due in take_due_command_buffers.
    const auto frame = frame_id.value_or(mCurrentFrameId);
    // Counts as the end of its execution for the layer's bookkeeping (layouts a render pass left).
    command_buffer->invoke_post_execution_handler();
    mCommandBuffersInFlight.emplace_back(std::move(command_buffer), frame);
}

tsk::unique_function<void(tsk::owning_resource<tsk::command_buffer_t>)>
window::command_buffer_lifetime_handler(std::optional<std::int64_t> frame_id) {
    // A missing frame id is resolved when the handler is called, not when it is made, so a handler
    // kept across frames uses the frame current at that time. It captures this, so the window must
    // not be moved or destroyed before the call.
    return [this, frame_id](tsk::owning_resource<tsk::command_buffer_t> command_buffer) {
        handle_command_buffer_lifetime(std::move(command_buffer), frame_id);
    };
}

// Ends the frame with a batch that holds no command buffers. It gathers the frame's wait
// semaphores, signals the one presentation waits on, and signals the slot's fence. Drawing must
// have been submitted earlier; on this queue the fence also covers those earlier submissions,
// which is why waiting for it in prepare_for_frame is enough for them.
void window::render_frame() {
    require_main_thread("Presenting a frame");
    const auto c = mCurrentFrameId;
    const auto slot = static_cast<std::size_t>(in_flight_index_for_frame(c));

    // Vulkan pairs semaphores and stages by index, so both lists must grow together.
    std::vector<vk::Semaphore> wait_semaphores;
    std::vector<vk::PipelineStageFlags> wait_stages;
    for (auto& [semaphore, frame] : mPresentWaitSemaphores) {
        // The list also holds semaphores of earlier frames that are awaiting release; their
        // signals were used up by their own frames.
        if (frame == c) {
            wait_semaphores.push_back(semaphore->handle());
            wait_stages.push_back(semaphore->semaphore_wait_stage());
        }
    }
    if (mCurrentImageAvailableSemaphore != nullptr) {
        tsk::log_warning(fmt::format("Frame #{}: User has not consumed the 'image available semaphore'. Render "
                                     "results might be corrupted. Use consume_current_image_available_semaphore() "
                                     "every frame!",
                                     c));
        // Waiting here uses up the signal; otherwise the slot's next acquisition would be given a
        // semaphore that is still signalled.
        auto& semaphore = consume_current_image_available_semaphore();
        wait_semaphores.push_back(semaphore.handle());
        wait_stages.push_back(semaphore.semaphore_wait_stage());
    }

    // Signalled for this image: presentation of the image waits on it.
    auto& render_finished = *mRenderFinishedSemaphores[mCurrentImageIndex];
    const vk::SubmitInfo batch{
        .waitSemaphoreCount = static_cast<std::uint32_t>(wait_semaphores.size()),
        .pWaitSemaphores = wait_semaphores.data(),
        .pWaitDstStageMask = wait_stages.data(),
        .signalSemaphoreCount = 1,
        .pSignalSemaphores = render_finished.handle_addr(),
    };
    // A fence must be unsignalled when it is submitted.
    mFences[slot]->reset();
    vk::resultCheck(
        static_cast<vk::Result>(vkQueueSubmit(mPresentQueue->handle(), 1, reinterpret_cast<const VkSubmitInfo*>(&batch),
                                              mFences[slot]->handle())),
        "vk::Queue::submit");

    const vk::SwapchainKHR swap_chain = mSwapChain.get();
    const vk::PresentInfoKHR present{
        .waitSemaphoreCount = 1,
        .pWaitSemaphores = render_finished.handle_addr(),
        .swapchainCount = 1,
        .pSwapchains = &swap_chain,
        .pImageIndices = &mCurrentImageIndex,
    };
    const auto result = static_cast<vk::Result>(
        vkQueuePresentKHR(mPresentQueue->handle(), reinterpret_cast<const VkPresentInfoKHR*>(&present)));
    check_frame_result(result, "vk::Queue::presentKHR");
    if (result == vk::Result::eSuboptimalKHR) {
        tsk::log_info("Swap chain is suboptimal in render_frame. Going to recreate it...");
    } else if (result == vk::Result::eErrorOutOfDateKHR) {
        tsk::log_info(
            fmt::format("Swap chain out of date in render_frame. Reason[{}] in frame#{}. Going to recreate it...",
                        out_of_date_reason, c));
    }
    // Without area (minimised) the re-creation waits: the next acquisition reports the swap
    // chain out of date and waits until the surface has a size again.
    if (result != vk::Result::eSuccess && surface_has_area()) {
        file_outdated(recreate_swap_chain());
    }
    // Advanced last, so a swap chain replaced above is filed under the frame that still used it. A
    // throw before this point leaves the id unchanged.
    mCurrentFrameId = c + 1;
}

} // namespace lmr
