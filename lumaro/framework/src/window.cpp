/*
 * Manages a window's presentation state on top of the GLFW handle held by the base: opening,
 * moving, configuring and releasing it. The settings are stored as callables that run while a swap
 * chain is built, so they can be given before a surface exists. Moving hands over all Vulkan
 * objects and leaves the source empty. Release runs from dependent objects down to the surface,
 * and the destructor does this before it closes the native window.
 */
#include "lmr/window.hpp"

#include <exception>
#include <mutex>

#include <GLFW/glfw3.h>
#include <fmt/format.h>

#include "lmr/context_vulkan.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "lmr/swap_chain_choices.hpp"
#include "tsk/log.hpp"

namespace lmr {

// The base constructor consumes just the base part of other, so the presentation members are still
// intact for the second step.
window::window(window&& other) noexcept : window_base(std::move(other)) {
    take_presentation_from(other);
}

window& window::operator=(window&& other) noexcept {
    if (this == &other) {
        return *this;
    }
    window_base::operator=(std::move(other));
    take_presentation_from(other);
    return *this;
}

// Drops what this window holds before taking over the other's objects, so the old swap chain and
// surface go in the order release_vulkan_resources keeps. Plain values such as the frame id are
// copied, while owning members are moved.
void window::take_presentation_from(window& other) noexcept {
    release_vulkan_resources();
    mSurfaceFormatSetting = std::move(other.mSurfaceFormatSetting);
    mPresentationModeSetting = std::move(other.mPresentationModeSetting);
    mPresentableImageCountSetting = std::move(other.mPresentableImageCountSetting);
    mConcurrentFramesSetting = std::move(other.mConcurrentFramesSetting);
    mAdditionalAttachmentsSetting = std::move(other.mAdditionalAttachmentsSetting);
    mCurrentFrameId = other.mCurrentFrameId;
    mBackBufferImageUsage = other.mBackBufferImageUsage;
    mSurface = std::move(other.mSurface);
    mSwapChainCreateInfo = other.mSwapChainCreateInfo;
    mSwapChain = std::move(other.mSwapChain);
    mSwapChainImageFormat = other.mSwapChainImageFormat;
    mSwapChainExtent = other.mSwapChainExtent;
    mQueueFamilyOwnership = std::move(other.mQueueFamilyOwnership);
    mQueueFamilyIndices = std::move(other.mQueueFamilyIndices);
    mImageCreateInfo = other.mImageCreateInfo;
    mBackBufferViews = std::move(other.mBackBufferViews);
    mFences = std::move(other.mFences);
    mImageAvailableSemaphores = std::move(other.mImageAvailableSemaphores);
    mRenderFinishedSemaphores = std::move(other.mRenderFinishedSemaphores);
    mImagesInFlight = std::move(other.mImagesInFlight);
    mPresentWaitSemaphores = std::move(other.mPresentWaitSemaphores);
    mBackBufferRenderpass = std::move(other.mBackBufferRenderpass);
    mBackBuffers = std::move(other.mBackBuffers);
    mCommandBuffersInFlight = std::move(other.mCommandBuffersInFlight);
    mOutdatedSwapChains = std::move(other.mOutdatedSwapChains);
    mPresentQueue = other.mPresentQueue;
    mCurrentImageIndex = other.mCurrentImageIndex;
    mPreviousImageIndex = other.mPreviousImageIndex;
    mCurrentImageAvailableSemaphore = other.mCurrentImageAvailableSemaphore;
    mRecreationCount = other.mRecreationCount;
    mLastRecreationFrame = other.mLastRecreationFrame;
    // The stored descriptions point into the index list that moved with them.
    if (mSwapChainCreateInfo.queueFamilyIndexCount > 0) {
        // A count of zero means exclusive sharing, where the pointers are null and need no change.
        mSwapChainCreateInfo.pQueueFamilyIndices = mQueueFamilyIndices.data();
        mImageCreateInfo.pQueueFamilyIndices = mQueueFamilyIndices.data();
    }

    // A moved-from std::function or container is valid but its content is unspecified. Emptying
    // them makes checks such as the one in additional_attachments see that nothing is set.
    other.mSurfaceFormatSetting = nullptr;
    other.mPresentationModeSetting = nullptr;
    other.mPresentableImageCountSetting = nullptr;
    other.mConcurrentFramesSetting = nullptr;
    other.mAdditionalAttachmentsSetting = nullptr;
    other.mQueueFamilyOwnership.clear();
    other.mQueueFamilyIndices.clear();
    other.mBackBufferViews.clear();
    other.mFences.clear();
    other.mImageAvailableSemaphores.clear();
    other.mRenderFinishedSemaphores.clear();
    other.mImagesInFlight.clear();
    other.mPresentWaitSemaphores.clear();
    other.mBackBuffers.clear();
    other.mCommandBuffersInFlight.clear();
    other.mOutdatedSwapChains.clear();
    other.mPresentQueue = nullptr;
    other.mCurrentImageAvailableSemaphore = nullptr;
}

window::~window() {
    // The surface was made for the native window, so it has to be gone before that window is
    // closed. For a moved-from window this finds nothing to release, and is_open then skips the
    // closing.
    release_vulkan_resources();
    if (is_open()) {
        // Destructors never throw: a failure to close is logged.
        try {
            mInUse = false;
            context().close_window(*this);
        } catch (const std::exception& e) {
            tsk::log_error(fmt::format("Closing window '{}' during its destruction failed: {}", mTitle, e.what()));
        } catch (...) {
            tsk::log_error(fmt::format("Closing window '{}' during its destruction failed.", mTitle));
        }
    }
}

void window::release_vulkan_resources() noexcept {
    // This raw pointer refers to a semaphore owned by the list cleared below, so it is dropped
    // first. The containers and handles may already be empty, which makes a repeated call do
    // nothing.
    mCurrentImageAvailableSemaphore = nullptr;
    mCommandBuffersInFlight.clear();
    mPresentWaitSemaphores.clear();
    mRenderFinishedSemaphores.clear();
    mImageAvailableSemaphores.clear();
    mFences.clear();
    mBackBufferViews.clear();
    // Retired swap chains were made for the same surface as the current one, so they too must go
    // before it.
    mOutdatedSwapChains.clear();
    mBackBuffers.clear();
    mBackBufferRenderpass = tsk::owning_resource<tsk::renderpass_t>();
    mImagesInFlight.clear();
    // The swap chain goes before the surface it was made for.
    mSwapChain.reset();
    mSurface.reset();
}

// GLFW creates windows on the main thread only, so the work is dispatched there. The open check
// sits inside the task: of two requests made in a row, the second finds the window open and does
// nothing. The task uses this, so the window must stay alive and in place until it has run.
void window::open() {
    context().dispatch_to_main_thread([this] {
        if (is_open()) {
            return;
        }
        auto& ctx = context();
        ctx.run_state_handlers();
        // A Vulkan surface needs a window without an OpenGL context.
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        glfwWindowHint(GLFW_RESIZABLE, mResizable ? GLFW_TRUE : GLFW_FALSE);
        // No share window: windows without a client API cannot share one, and GLFW
        // refuses to create the second window when asked to.
        GLFWwindow* created =
            glfwCreateWindow(static_cast<int>(mRequestedSize.mWidth), static_cast<int>(mRequestedSize.mHeight),
                             mTitle.c_str(), mMonitor ? mMonitor->mHandle : nullptr, nullptr);
        if (created == nullptr) {
            throw runtime_error("Failed to create window with the title '" + mTitle + "'");
        }
        set_handle(created);
        // The cursor mode is read back from GLFW so that mCursorMode matches the new window; a
        // mode without a case here leaves it unchanged.
        switch (glfwGetInputMode(created, GLFW_CURSOR)) {
        case GLFW_CURSOR_NORMAL:
            mCursorMode = cursor::arrow_cursor;
            break;
        case GLFW_CURSOR_HIDDEN:
            mCursorMode = cursor::hidden;
            break;
        case GLFW_CURSOR_DISABLED:
            mCursorMode = cursor::disabled;
            break;
        default:
            break;
        }
        ctx.run_state_handlers();
    });
}

void window::request_srgb_framebuffer(bool srgb) {
    // The surface's formats are queried when the setting runs, not now, and the choice is made
    // again at the next create_swap_chain. Re-creation keeps the format chosen there.
    mSurfaceFormatSetting = [srgb](const vk::SurfaceKHR& surface) {
        return choose_surface_format(context().physical_device().getSurfaceFormatsKHR(surface), srgb);
    };
}

void window::set_presentaton_mode(presentation_mode mode) {
    mPresentationModeSetting = [mode](const vk::SurfaceKHR& surface) {
        return choose_present_mode(context().physical_device().getSurfacePresentModesKHR(surface), mode);
    };
}

void window::set_number_of_concurrent_frames(std::int64_t n) {
    if (n < 1) {
        throw logic_error(fmt::format("The number of concurrent frames must be at least 1, but {} was asked for.", n));
    }
    // Takes effect in create_swap_chain, which makes n fences and n image-available semaphores.
    // recreate_swap_chain keeps the existing slots, so a change made in between waits for the next
    // full creation.
    mConcurrentFramesSetting = [n] { return n; };
}

void window::set_additional_back_buffer_attachments(std::vector<tsk::attachment> attachments) {
    // The callable keeps its own list and returns a copy per call, so it can be asked again at
    // every re-creation.
    mAdditionalAttachmentsSetting = [list = std::move(attachments)] { return list; };
}

std::vector<tsk::attachment> window::additional_attachments() const {
    if (!mAdditionalAttachmentsSetting) {
        return {};
    }
    return mAdditionalAttachmentsSetting();
}

void window::add_queue_family_ownership(tsk::queue& queue) {
    // Keeps a reference and asks for the family index during swap chain creation, so the queue
    // must stay alive at the same address. Adding two queues of one family is fine:
    // create_swap_chain drops repeats.
    mQueueFamilyOwnership.emplace_back([&queue] { return queue.family_index(); });
}

void window::set_present_queue(tsk::queue& queue) {
    // Not owned: the queue must outlive its use here, as render_frame submits and presents on it.
    mPresentQueue = &queue;
}

void window::set_surface(vk::UniqueSurfaceKHR surface) {
    // A swap chain must be destroyed before its surface, so it goes before the assignment releases
    // the old one.
    mSwapChain.reset();
    mSurface = std::move(surface);
}

} // namespace lmr
