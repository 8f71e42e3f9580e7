// A window with its presentation side: the settings its swap chain is built from
// (surface format, presentation mode, frames in flight, additional back-buffer
// attachments, the queue families sharing the images, the presentation queue),
// the swap chain with its back buffers, and the frame slots that let the CPU
// record frame c + 1 while the GPU still works on frame c.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "lmr/window_base.hpp"
#include "tsk/attachment.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/enums.hpp"
#include "tsk/fence.hpp"
#include "tsk/framebuffer.hpp"
#include "tsk/image_view.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/queue.hpp"
#include "tsk/renderpass.hpp"
#include "tsk/semaphore.hpp"
#include "tsk/unique_function.hpp"

namespace lmr {

// What a re-creation replaced, kept until no frame in flight uses it. Members are
// destroyed in reverse order of declaration: framebuffers, render pass, views and
// their semaphores, then the swap chain.
struct outdated_swap_chain {
    vk::UniqueSwapchainKHR mSwapChain;
    std::vector<tsk::owning_resource<tsk::image_view_t>> mImageViews;
    std::vector<tsk::owning_resource<tsk::semaphore_t>> mRenderFinishedSemaphores;
    tsk::owning_resource<tsk::renderpass_t> mRenderPass;
    std::vector<tsk::owning_resource<tsk::framebuffer_t>> mFramebuffers;
};

// Thrown by the frame preparation when the loop stops while the window waits for its
// surface to have a size again: the frame is given up instead of waiting on.
struct frame_abandoned : std::exception {
    const char* what() const noexcept override {
        return "The frame was given up: the loop stopped while a window waited for its surface to have a size.";
    }
};

class window : public window_base {
public:
    using surface_format_chooser = tsk::unique_function<vk::SurfaceFormatKHR(const vk::SurfaceKHR&)>;
    using presentation_mode_chooser = tsk::unique_function<vk::PresentModeKHR(const vk::SurfaceKHR&)>;

    window() = default;
    window(window&& other) noexcept;
    window& operator=(window&& other) noexcept;
    ~window();

    // --- opening ---
    // Creates the GLFW window on the main thread; does nothing when it is open already.
    void open();

    // --- settings, read when the swap chain is built ---
    void request_srgb_framebuffer(bool srgb);
    void set_presentaton_mode(presentation_mode mode);
    // n >= 1, else lmr::logic_error.
    void set_number_of_concurrent_frames(std::int64_t n);
    void set_additional_back_buffer_attachments(std::vector<tsk::attachment> attachments);
    // The queue's family is read when the swap chain is built; the queue must outlive the window.
    void add_queue_family_ownership(tsk::queue& queue);
    // Every submission and presentation of the window goes to this queue.
    void set_present_queue(tsk::queue& queue);

    // --- swap chain and back buffers ---
    // Builds a new swap chain for the current surface size and hands back what it replaced.
    outdated_swap_chain recreate_swap_chain();
    std::uint32_t presentable_image_count() const;
    bool has_swap_chain() const noexcept { return static_cast<bool>(mSwapChain); }
    vk::Format swap_chain_image_format() const noexcept { return mSwapChainImageFormat; }
    vk::Extent2D swap_chain_extent() const noexcept { return mSwapChainExtent; }
    vk::SwapchainKHR swap_chain_handle() const noexcept { return mSwapChain.get(); }
    const vk::SwapchainCreateInfoKHR& swap_chain_create_info() const noexcept { return mSwapChainCreateInfo; }
    const std::vector<std::uint32_t>& queue_family_indices() const noexcept { return mQueueFamilyIndices; }
    tsk::image_usage back_buffer_image_usage() const noexcept { return mBackBufferImageUsage; }
    tsk::owning_resource<tsk::renderpass_t>& back_buffer_renderpass() noexcept { return mBackBufferRenderpass; }
    std::size_t number_of_swap_chain_images() const noexcept { return mBackBufferViews.size(); }
    const std::vector<tsk::owning_resource<tsk::image_view_t>>& back_buffer_views() const noexcept {
        return mBackBufferViews;
    }
    tsk::owning_resource<tsk::framebuffer_t>& back_buffer_at_index(std::size_t index) { return mBackBuffers.at(index); }
    tsk::owning_resource<tsk::framebuffer_t>& current_back_buffer() { return mBackBuffers.at(mCurrentImageIndex); }
    bool has_additional_attachments_setting() const noexcept {
        return static_cast<bool>(mAdditionalAttachmentsSetting);
    }
    std::vector<tsk::attachment> additional_attachments() const;
    vk::SurfaceKHR surface() const noexcept { return mSurface.get(); }
    bool has_surface() const noexcept { return static_cast<bool>(mSurface); }
    tsk::queue* present_queue() const noexcept { return mPresentQueue; }

    // --- frames in flight ---
    // Waits for the coming frame's slot, releases what frame c - F left behind and
    // acquires the next swap-chain image (re-creating the swap chain when needed).
    void prepare_for_frame();
    void acquire_next_swap_chain_image_and_prepare_semaphores();
    // Submits the frame's final batch and presents; advances the frame number.
    void render_frame();
    // The image-available semaphore of this frame, exactly once per frame.
    tsk::semaphore_t& consume_current_image_available_semaphore();
    void add_wait_semaphore_for_current_frame(tsk::owning_resource<tsk::semaphore_t> semaphore);
    // Keeps a submitted command buffer until its frame is surely finished. Main thread.
    void handle_command_buffer_lifetime(tsk::owning_resource<tsk::command_buffer_t> command_buffer,
                                        std::optional<std::int64_t> frame_id = {});
    tsk::unique_function<void(tsk::owning_resource<tsk::command_buffer_t>)>
    command_buffer_lifetime_handler(std::optional<std::int64_t> frame_id = {});
    std::vector<tsk::owning_resource<tsk::semaphore_t>> take_due_wait_semaphores(std::int64_t frame_id);
    std::vector<tsk::owning_resource<tsk::command_buffer_t>> take_due_command_buffers(std::int64_t frame_id);
    void drop_due_outdated_swap_chains(std::int64_t frame_id);
    // True when the window has a swap chain and frame slots, so the frame loop drives it.
    bool is_ready_for_frames() const noexcept {
        return has_swap_chain() && !mFences.empty() && mPresentQueue != nullptr;
    }

    std::int64_t current_frame_id() const noexcept { return mCurrentFrameId; }
    std::uint32_t current_image_index() const noexcept { return mCurrentImageIndex; }
    std::uint32_t previous_image_index() const noexcept { return mPreviousImageIndex; }
    std::int64_t number_of_frames_in_flight() const noexcept { return static_cast<std::int64_t>(mFences.size()); }
    std::int64_t in_flight_index_for_frame(std::int64_t frame_id) const noexcept {
        return frame_id % number_of_frames_in_flight();
    }
    // How many swap chains were replaced and wait for their frames to finish.
    std::size_t number_of_outdated_swap_chains() const;
    // The frame numbers the outdated swap chains were filed with, oldest first.
    std::vector<std::int64_t> outdated_swap_chain_frames() const;
    std::size_t number_of_command_buffers_in_flight() const;
    std::size_t number_of_present_wait_semaphores() const noexcept { return mPresentWaitSemaphores.size(); }
    std::size_t number_of_render_finished_semaphores() const noexcept { return mRenderFinishedSemaphores.size(); }
    std::size_t number_of_image_available_semaphores() const noexcept { return mImageAvailableSemaphores.size(); }
    // Re-creations since the swap chain was created.
    std::uint64_t number_of_recreations() const noexcept { return mRecreationCount; }
    // The frame number the latest re-creation was filed with (-1: none yet).
    std::int64_t last_recreation_frame() const noexcept { return mLastRecreationFrame; }

    // --- for the context ---
    void set_surface(vk::UniqueSurfaceKHR surface);
    // Creates everything drawn into the window; called once its surface exists.
    void create_swap_chain();
    // Drops every Vulkan object of the window (before its GLFW window goes).
    void release_vulkan_resources() noexcept;

private:
    friend class context_vulkan;

    void take_presentation_from(window& other) noexcept;
    struct swap_chain_parts {
        vk::UniqueSwapchainKHR mSwapChain;
        std::vector<tsk::owning_resource<tsk::image_view_t>> mViews;
    };
    swap_chain_parts build_swap_chain(vk::SwapchainKHR old_swap_chain);
    void build_renderpass_and_framebuffers();
    void build_render_finished_semaphores();
    // Makes a window larger than the device can draw into (its images, its
    // framebuffers) as large as the device allows, with a warning line.
    void fit_to_device_limits(vk::Format format);
    void file_outdated(outdated_swap_chain record);
    // False while the surface has no area (a minimised window): no swap chain can be made for it.
    bool surface_has_area();

    surface_format_chooser mSurfaceFormatSetting;
    presentation_mode_chooser mPresentationModeSetting;
    tsk::unique_function<std::uint32_t()> mPresentableImageCountSetting;
    tsk::unique_function<std::int64_t()> mConcurrentFramesSetting;
    tsk::unique_function<std::vector<tsk::attachment>()> mAdditionalAttachmentsSetting;
    std::int64_t mCurrentFrameId = 0;
    tsk::image_usage mBackBufferImageUsage = tsk::image_usage::none;
    vk::UniqueSurfaceKHR mSurface;
    vk::SwapchainCreateInfoKHR mSwapChainCreateInfo{};
    vk::UniqueSwapchainKHR mSwapChain;
    vk::Format mSwapChainImageFormat = vk::Format::eUndefined;
    vk::Extent2D mSwapChainExtent{0, 0};
    std::vector<std::function<std::uint32_t()>> mQueueFamilyOwnership;
    std::vector<std::uint32_t> mQueueFamilyIndices;
    vk::ImageCreateInfo mImageCreateInfo{};
    std::vector<tsk::owning_resource<tsk::image_view_t>> mBackBufferViews;
    std::vector<tsk::owning_resource<tsk::fence_t>> mFences;
    std::vector<tsk::owning_resource<tsk::semaphore_t>> mImageAvailableSemaphores;
    // One per swap-chain image: presentation of image i waits on semaphore i, so a
    // semaphore is signalled again only after that image was acquired again.
    std::vector<tsk::owning_resource<tsk::semaphore_t>> mRenderFinishedSemaphores;
    std::vector<std::int32_t> mImagesInFlight;
    std::vector<std::pair<tsk::owning_resource<tsk::semaphore_t>, std::int64_t>> mPresentWaitSemaphores;
    tsk::owning_resource<tsk::renderpass_t> mBackBufferRenderpass;
    std::vector<tsk::owning_resource<tsk::framebuffer_t>> mBackBuffers;
    std::deque<std::pair<tsk::owning_resource<tsk::command_buffer_t>, std::int64_t>> mCommandBuffersInFlight;
    std::deque<std::pair<std::int64_t, outdated_swap_chain>> mOutdatedSwapChains;
    tsk::queue* mPresentQueue = nullptr;
    std::uint32_t mCurrentImageIndex = 0;
    std::uint32_t mPreviousImageIndex = 0;
    tsk::semaphore_t* mCurrentImageAvailableSemaphore = nullptr;
    std::uint64_t mRecreationCount = 0;
    std::int64_t mLastRecreationFrame = -1;
};

} // namespace lmr
