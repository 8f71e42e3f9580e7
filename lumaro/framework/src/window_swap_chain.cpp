// Building and re-building what is drawn into a window: swap chain, back-buffer
// views, the back-buffer render pass and framebuffers, and the frame slots.
#include <algorithm>

#include <GLFW/glfw3.h>
#include <fmt/format.h>

#include "lmr/context_vulkan.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "lmr/swap_chain_choices.hpp"
#include "lmr/window.hpp"
#include "tsk/debug_name.hpp"
#include "tsk/framebuffer.hpp"
#include "tsk/image.hpp"
#include "tsk/image_view.hpp"
#include "tsk/log.hpp"
#include "tsk/renderpass.hpp"
#include "tsk/sync.hpp"

namespace lmr {

namespace {
constexpr auto swap_chain_image_usage = static_cast<tsk::image_usage>(530);
// Colour and depth attachments of the window's own: usable as attachment, sampled and copied.
constexpr auto additional_color_usage = static_cast<tsk::image_usage>(2071);
constexpr auto additional_depth_usage = static_cast<tsk::image_usage>(2341);
// The same flags go into the limits query, the image description and the swap chain, so the limits
// checked are those of the images really made.
constexpr vk::ImageUsageFlags swap_chain_vk_usage =
    vk::ImageUsageFlagBits::eTransferDst | vk::ImageUsageFlagBits::eColorAttachment;

void require_main_thread(const char* what) {
    if (!is_main_thread()) {
        throw logic_error(fmt::format("{} must run on the main thread.", what));
    }
}
} // namespace

// A count that was set wins over the one chosen from the surface's capabilities. The fallback
// queries the surface, so it needs one to exist.
std::uint32_t window::presentable_image_count() const {
    if (mPresentableImageCountSetting) {
        return mPresentableImageCountSetting();
    }
    return choose_image_count(context().physical_device().getSurfaceCapabilitiesKHR(surface()));
}

// Builds everything from scratch and starts the frame count anew. It needs a surface and at least
// one queue family. The order matters: the format decides the device limits, fitting to them may
// resize the window, and the extent is read after that.
void window::create_swap_chain() {
    require_main_thread("Creating a swap chain");
    auto& ctx = context();

    // The queue families first: without one nothing is created.
    std::vector<std::uint32_t> families;
    for (const auto& owner : mQueueFamilyOwnership) {
        const auto family = owner();
        // Vulkan wants distinct families for concurrent sharing. Owners reporting 0, 0 and 2 give
        // the list 0, 2 and concurrent sharing; 0 and 0 give one family and exclusive sharing.
        if (std::find(families.begin(), families.end(), family) == families.end()) {
            families.push_back(family);
        }
    }
    if (families.empty()) {
        throw runtime_error(fmt::format(
            "You must assign at least set one queue(family) to window '{}'! You can use add_queue_family_ownership().",
            mTitle));
    }
    // Kept in a member because both create infos below store a raw pointer into this list, and
    // recreate_swap_chain uses them again.
    mQueueFamilyIndices = std::move(families);
    const bool concurrent = mQueueFamilyIndices.size() > 1;

    // The default is stored as if it had been requested, so it also holds for later creations.
    if (!mSurfaceFormatSetting) {
        request_srgb_framebuffer(false);
    }
    const auto surface_format = mSurfaceFormatSetting(surface());
    fit_to_device_limits(surface_format.format);
    const auto capabilities = ctx.physical_device().getSurfaceCapabilitiesKHR(surface());
    const auto extent = ctx.get_resolution_for_window(*this);
    mBackBufferImageUsage = swap_chain_image_usage;

    mImageCreateInfo = vk::ImageCreateInfo{
        .imageType = vk::ImageType::e2D,
        .format = surface_format.format,
        .extent = vk::Extent3D{extent.width, extent.height, 1},
        .mipLevels = 1,
        .arrayLayers = 1,
        .samples = vk::SampleCountFlagBits::e1,
        .tiling = vk::ImageTiling::eOptimal,
        .usage = swap_chain_vk_usage,
        .sharingMode = concurrent ? vk::SharingMode::eConcurrent : vk::SharingMode::eExclusive,
        .queueFamilyIndexCount = concurrent ? static_cast<std::uint32_t>(mQueueFamilyIndices.size()) : 0u,
        .pQueueFamilyIndices = concurrent ? mQueueFamilyIndices.data() : nullptr,
        .initialLayout = vk::ImageLayout::eUndefined,
    };

    if (!mPresentationModeSetting) {
        set_presentaton_mode(presentation_mode::mailbox);
    }
    mSwapChainCreateInfo = vk::SwapchainCreateInfoKHR{
        .surface = surface(),
        .minImageCount = presentable_image_count(),
        .imageFormat = surface_format.format,
        .imageColorSpace = surface_format.colorSpace,
        .imageExtent = extent,
        .imageArrayLayers = 1,
        .imageUsage = swap_chain_vk_usage,
        .imageSharingMode = mImageCreateInfo.sharingMode,
        .queueFamilyIndexCount = mImageCreateInfo.queueFamilyIndexCount,
        .pQueueFamilyIndices = mImageCreateInfo.pQueueFamilyIndices,
        .preTransform = capabilities.currentTransform,
        .compositeAlpha = vk::CompositeAlphaFlagBitsKHR::eOpaque,
        .presentMode = mPresentationModeSetting(surface()),
        .clipped = VK_TRUE,
    };

    // There is no predecessor to hand over here, unlike in recreate_swap_chain.
    auto parts = build_swap_chain({});
    mSwapChain = std::move(parts.mSwapChain);
    mBackBufferViews = std::move(parts.mViews);
    mSwapChainImageFormat = surface_format.format;
    mSwapChainExtent = extent;
    mCurrentFrameId = 0;
    mRecreationCount = 0;
    // -1 stands for no re-creation yet, as 0 is a real frame id.
    mLastRecreationFrame = -1;
    build_renderpass_and_framebuffers();
    build_render_finished_semaphores();
    // One entry per image, not per slot; -1 marks an image that no slot is using.
    mImagesInFlight.assign(mBackBufferViews.size(), -1);

    // Slots are independent of images. The fallback uses the count asked for, while the driver may
    // create more: 3 asked for and 4 created gives 3 slots and 4 entries in mImagesInFlight.
    const std::int64_t slots =
        mConcurrentFramesSetting ? mConcurrentFramesSetting() : static_cast<std::int64_t>(presentable_image_count());
    mFences.clear();
    mImageAvailableSemaphores.clear();
    for (std::int64_t i = 0; i < slots; ++i) {
        // Created signalled, because the first prepare_for_frame on a slot waits on its fence
        // before anything was submitted with it.
        mFences.push_back(ctx.create_fence(true));
        mImageAvailableSemaphores.push_back(ctx.create_semaphore());
    }
}

// Shrinks a window that is too large for the device, before any image is described. For either
// axis the smallest of the image, framebuffer and format limits counts.
void window::fit_to_device_limits(vk::Format format) {
    auto& ctx = context();
    const auto limits = ctx.physical_device().getProperties().limits;
    const auto format_limits = ctx.physical_device().getImageFormatProperties(
        format, vk::ImageType::e2D, vk::ImageTiling::eOptimal, swap_chain_vk_usage);
    const std::uint32_t most_wide =
        std::min({limits.maxImageDimension2D, limits.maxFramebufferWidth, format_limits.maxExtent.width});
    const std::uint32_t most_high =
        std::min({limits.maxImageDimension2D, limits.maxFramebufferHeight, format_limits.maxExtent.height});
    // What the window system made of the requested size (an X window is at most
    // 65535 pixels wide, and a larger request wraps around).
    const auto current = ctx.physical_device().getSurfaceCapabilitiesKHR(surface()).currentExtent;
    // Vulkan reports this value when the surface has no size of its own and follows the swap
    // chain; then the requested size is what counts.
    const bool fixed_by_surface = current.width != 0xFFFFFFFFu;
    const std::uint32_t width = fixed_by_surface ? current.width : mRequestedSize.mWidth;
    const std::uint32_t height = fixed_by_surface ? current.height : mRequestedSize.mHeight;
    if (width <= most_wide && height <= most_high) {
        return;
    }
    // The axes are cut separately, so proportions may change: with limits of 16384, a window of
    // 20000 x 1000 becomes 16384 x 1000.
    const std::uint32_t fitted_width = std::min(width, most_wide);
    const std::uint32_t fitted_height = std::min(height, most_high);
    tsk::log_warning(fmt::format("The window '{}' of {} x {} pixels is larger than the device can draw into ({} x {}); "
                                 "it is made {} x {} pixels.",
                                 mTitle, width, height, most_wide, most_high, fitted_width, fitted_height));
    mRequestedSize = {fitted_width, fitted_height};
    glfwSetWindowSize(handle(), static_cast<int>(fitted_width), static_cast<int>(fitted_height));
    update_resolution();
}

// Returns the new swap chain and its views without touching the window's members, so a failure in
// here leaves the current ones in place.
window::swap_chain_parts window::build_swap_chain(vk::SwapchainKHR old_swap_chain) {
    auto& ctx = context();
    // Works on a copy, so the stored description never keeps the handle of an old swap chain that
    // will be destroyed later.
    auto info = mSwapChainCreateInfo;
    info.oldSwapchain = old_swap_chain;
    swap_chain_parts parts;
    parts.mSwapChain = ctx.device().createSwapchainKHRUnique(info);
    // The images belong to the swap chain and are wrapped, not created, so the views must not be
    // used after it is gone.
    for (const vk::Image image : ctx.device().getSwapchainImagesKHR(parts.mSwapChain.get())) {
        auto view = ctx.create_image_view(
            ctx.wrap_image(image, mImageCreateInfo, mBackBufferImageUsage, vk::ImageAspectFlagBits::eColor));
        // The framebuffers hold the same views as mBackBufferViews, hence the shared ownership.
        view.enable_shared_ownership();
        tsk::set_debug_name(ctx, *view, fmt::format("back buffer {}", parts.mViews.size()));
        parts.mViews.push_back(std::move(view));
    }
    return parts;
}

// Needs the views in place, since it makes one semaphore per image. It runs again after a
// re-creation because the number of images may have changed.
void window::build_render_finished_semaphores() {
    auto& ctx = context();
    mRenderFinishedSemaphores.clear();
    for (std::size_t i = 0; i < mBackBufferViews.size(); ++i) {
        mRenderFinishedSemaphores.push_back(ctx.create_semaphore());
    }
}

// Needs mBackBufferViews to be filled. Attachment 0 is the swap-chain image and the additional
// ones follow in their given order, which the views of every framebuffer must repeat.
void window::build_renderpass_and_framebuffers() {
    auto& ctx = context();
    // The swap-chain image is cleared, so the pass starts it from the undefined layout:
    // nothing may touch it before it is acquired. It is left presentable, so a frame
    // whose last pass is this one can be presented; passes drawn over it (the
    // overlay) start from the presentation layout.
    auto first = tsk::attachment::declare_for(mBackBufferViews.front(), tsk::color(0));
    first.mImageUsageBefore.reset();
    first.mStoreOperation = tsk::attachment_store_operation::store_for_presentation;
    std::vector<tsk::attachment> attachments{first};
    // Asked for once, so the render pass and all framebuffers are built from the same list.
    const auto additional = additional_attachments();
    attachments.insert(attachments.end(), additional.begin(), additional.end());

    auto renderpass = ctx.create_renderpass(attachments);
    renderpass.enable_shared_ownership();

    std::vector<tsk::owning_resource<tsk::framebuffer_t>> framebuffers;
    for (auto& back_buffer_view : mBackBufferViews) {
        const auto width = back_buffer_view->get_image().width();
        const auto height = back_buffer_view->get_image().height();
        std::vector<tsk::owning_resource<tsk::image_view_t>> views{back_buffer_view};
        // Every back buffer gets its own images for the additional attachments, so frames in
        // flight on different images do not share them.
        for (const auto& a : additional) {
            if (a.is_used_as_depth_stencil()) {
                views.push_back(
                    ctx.create_depth_image_view(ctx.create_image(width, height, a.mFormat, additional_depth_usage)));
            } else {
                views.push_back(
                    ctx.create_image_view(ctx.create_image(width, height, a.mFormat, additional_color_usage)));
            }
        }
        // Only the window's own images are brought into the layout the pass starts them in.
        for (std::size_t i = 1; i < views.size(); ++i) {
            views[i]->get_image().transition_to_layout(renderpass->final_layout(i), tsk::sync::wait_idle(true));
        }
        auto framebuffer = ctx.create_framebuffer(renderpass, std::move(views), width, height);
        framebuffer.enable_shared_ownership();
        tsk::set_debug_name(ctx, *framebuffer, fmt::format("back buffer pass {}", framebuffers.size()));
        framebuffers.push_back(std::move(framebuffer));
    }
    mBackBufferRenderpass = std::move(renderpass);
    mBackBuffers = std::move(framebuffers);
}

// Replaces the swap chain and what hangs on it, and returns the old parts. The caller has to keep
// them, which file_outdated does, because dropping the record destroys them. Fences,
// image-available semaphores and the frame id stay, so the frame cycle goes on across the change.
outdated_swap_chain window::recreate_swap_chain() {
    require_main_thread("Re-creating a swap chain");
    auto& ctx = context();
    // Brings mResolution up to date with the framebuffer before the new extent is worked out.
    update_resolution();
    if (mPresentQueue != nullptr) {
        mPresentQueue->handle().waitIdle();
    }

    // Transform and image count may change with the surface: read them again, or
    // a suboptimal acquisition would repeat forever.
    const auto capabilities = ctx.physical_device().getSurfaceCapabilitiesKHR(surface());
    const auto extent = ctx.get_resolution_for_window(*this);
    mSwapChainCreateInfo.preTransform = capabilities.currentTransform;
    // The same rule as presentable_image_count, but with the capabilities already read, so
    // transform and count come from one query.
    mSwapChainCreateInfo.minImageCount =
        mPresentableImageCountSetting ? mPresentableImageCountSetting() : choose_image_count(capabilities);
    mSwapChainCreateInfo.imageExtent = extent;
    mImageCreateInfo.extent = vk::Extent3D{extent.width, extent.height, 1};
    mSwapChainExtent = extent;

    ctx.device().waitIdle();
    // Comes before any member is moved out. If creation throws because the surface changed again,
    // the window still holds its old swap chain, and
    // acquire_next_swap_chain_image_and_prepare_semaphores can catch that and try again.
    auto parts = build_swap_chain(mSwapChain.get());

    outdated_swap_chain record;
    record.mSwapChain = std::move(mSwapChain);
    record.mImageViews = std::move(mBackBufferViews);
    record.mRenderFinishedSemaphores = std::move(mRenderFinishedSemaphores);
    mSwapChain = std::move(parts.mSwapChain);
    mBackBufferViews = std::move(parts.mViews);

    // Moved into the record before the next call assigns new ones, which would otherwise release
    // the old objects at once.
    record.mRenderPass = std::move(mBackBufferRenderpass);
    record.mFramebuffers = std::move(mBackBuffers);
    build_renderpass_and_framebuffers();
    build_render_finished_semaphores();
    // The old marks refer to images of the previous swap chain, and the count may differ. The
    // device was idle, so no new image is in use.
    mImagesInFlight.assign(mBackBufferViews.size(), -1);
    ++mRecreationCount;
    return record;
}

} // namespace lmr
