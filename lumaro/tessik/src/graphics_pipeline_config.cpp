/*
 * Ready-made configs for the common cases: a viewport that covers a whole extent or framebuffer,
 * and ordinary alpha blending.
 */
#include "tsk/graphics_pipeline_config.hpp"

#include "tsk/framebuffer.hpp"

namespace tsk {

// The depth range 0 to 1 is Vulkan's full range, and the scissor covers the same area as the
// viewport.
viewport_depth_scissors_config viewport_depth_scissors_config::from_extent(std::uint32_t width, std::uint32_t height) {
    return viewport_depth_scissors_config{
        .mPositionX = 0.0f,
        .mPositionY = 0.0f,
        .mWidth = static_cast<float>(width),
        .mHeight = static_cast<float>(height),
        .mMinDepth = 0.0f,
        .mMaxDepth = 1.0f,
        .mScissorOffsetX = 0,
        .mScissorOffsetY = 0,
        .mScissorWidth = width,
        .mScissorHeight = height,
        .mDynamicViewport = false,
        .mDynamicScissor = false,
    };
}

viewport_depth_scissors_config
viewport_depth_scissors_config::from_framebuffer(resource_reference<const framebuffer_t> framebuffer) {
    // The extent the framebuffer was created with.
    const auto& info = framebuffer->create_info();
    return from_extent(info.width, info.height);
}

// The empty target makes this the universal config in add_color_blending. With an incoming alpha
// of 0.25, the colour becomes 0.25 of the new plus 0.75 of the old, and an existing alpha of 1
// stays 0.25 + 0.75 = 1.
color_blending_config color_blending_config::enable_alpha_blending_for_all_attachments() {
    return color_blending_config{
        .mTargetAttachment = std::nullopt,
        .mEnabled = true,
        .mAffectedColorChannels = color_channel::rgba,
        .mIncomingColorFactor = blending_factor::src_alpha,
        .mExistingColorFactor = blending_factor::one_minus_src_alpha,
        .mColorOperation = color_blending_operation::add,
        .mIncomingAlphaFactor = blending_factor::one,
        .mExistingAlphaFactor = blending_factor::one_minus_src_alpha,
        .mAlphaOperation = color_blending_operation::add,
    };
}

} // namespace tsk
