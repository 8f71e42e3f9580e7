// Framebuffers: a render pass bound to one image view per attachment, at one
// size. The framebuffer owns its views (and through them their images) and keeps
// its render pass, because beginning the render pass reads both.
#pragma once

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "tsk/attachment.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/renderpass.hpp"

namespace tsk {

class image_view_t;

class framebuffer_t {
public:
    framebuffer_t();
    framebuffer_t(framebuffer_t&& other) noexcept;
    framebuffer_t& operator=(framebuffer_t&& other) noexcept;
    framebuffer_t(const framebuffer_t&) = delete;
    framebuffer_t& operator=(const framebuffer_t&) = delete;
    // The framebuffer handle goes first, then the views, then the render pass.
    ~framebuffer_t();

    vk::Framebuffer handle() const noexcept { return mFramebuffer.get(); }

    // The render pass it was made for; copy the holder to share it (after enable_shared_ownership).
    const owning_resource<renderpass_t>& renderpass() const noexcept { return mRenderPass; }
    owning_resource<renderpass_t>& renderpass() noexcept { return mRenderPass; }

    // One view per attachment, in attachment order. Not const for callers that
    // switch the holders to shared ownership to keep the views alive longer.
    const std::vector<owning_resource<image_view_t>>& image_views() const noexcept { return mImageViews; }
    std::vector<owning_resource<image_view_t>>& image_views() noexcept { return mImageViews; }
    const image_view_t& image_view_at(std::size_t index) const;
    image_view_t& image_view_at(std::size_t index);

    std::uint32_t width() const noexcept { return mCreateInfo.width; }
    std::uint32_t height() const noexcept { return mCreateInfo.height; }
    std::uint32_t layers() const noexcept { return mCreateInfo.layers; }
    vk::Extent2D extent() const noexcept { return {.width = mCreateInfo.width, .height = mCreateInfo.height}; }

    // The creation settings. The view handles they list are valid only during
    // creation; the alter-config function of creation may change any field.
    const vk::FramebufferCreateInfo& create_info() const noexcept { return mCreateInfo; }
    vk::FramebufferCreateInfo& create_info() noexcept { return mCreateInfo; }

private:
    friend class root;

    owning_resource<renderpass_t> mRenderPass;
    std::vector<owning_resource<image_view_t>> mImageViews;
    vk::FramebufferCreateInfo mCreateInfo;
    vk::UniqueFramebuffer mFramebuffer;
};

// Checks an attachment list against the views a framebuffer will bind, before
// its render pass is made: the counts must match (tsk::runtime_error otherwise),
// a depth-format view whose attachment is never used as depth/stencil is
// logged as a warning, and an attachment without image-usage hints gets its
// view's image usage as both hints.
void check_attachments_against_views(std::vector<attachment>& attachments,
                                     const std::vector<owning_resource<image_view_t>>& image_views);

} // namespace tsk
