// Helpers of the renderer tests that run on the framework's own context in a
// real frame loop under Xvfb: an element that stands where the overlay goes,
// targets of the test's own whose attachments are copied into host buffers
// during the frames and read once the loop has ended (the device is idle then),
// and the back-buffer clear that takes each frame's image-available semaphore.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "host_memory.hpp"
#include "lmr/context_vulkan.hpp"
#include "lmr/invokee.hpp"
#include "lmr/window.hpp"
#include "tsk/attachment.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/command_pool.hpp"
#include "tsk/framebuffer.hpp"
#include "tsk/image.hpp"
#include "tsk/image_view.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/recording.hpp"
#include "tsk/renderpass.hpp"

namespace kav_test {

// Stands where the overlay goes, last in every frame.
class IdleOverlay : public lmr::invokee {
public:
    IdleOverlay() : lmr::invokee("overlay") {}
    std::int32_t execution_order() const override { return 100000; }
};

// One image per attachment (transfer source besides its attachment use) and a
// framebuffer over them. Copies of an attachment go into host buffers of their own.
class ReadBackTarget {
public:
    ReadBackTarget(std::vector<tsk::attachment> attachments, std::uint32_t width, std::uint32_t height)
        : mWidth(width), mHeight(height) {
        auto& context = lmr::context();
        std::vector<tsk::owning_resource<tsk::image_view_t>> views;
        for (const auto& a : attachments) {
            const bool depth = a.is_used_as_depth_stencil();
            const auto usage = tsk::image_usage::transfer_source | (depth ? tsk::image_usage::depth_stencil_attachment
                                                                          : tsk::image_usage::color_attachment);
            auto image = context.create_image(width, height, a.mFormat, usage);
            views.push_back(depth ? context.create_depth_image_view(std::move(image))
                                  : context.create_image_view(std::move(image)));
        }
        mFramebuffer = context.create_framebuffer(std::move(attachments), std::move(views));
    }

    tsk::owning_resource<tsk::framebuffer_t>& framebuffer() { return mFramebuffer; }

    // Records the render pass begin over the whole target.
    void begin(tsk::command_buffer_t& command_buffer) {
        command_buffer.begin_render_pass_for_framebuffer(mFramebuffer->renderpass(), mFramebuffer);
    }

    // Records the copy of attachment `index`, resting in its render pass's final
    // layout, into a new host buffer; returns the copy's number. The image is
    // left in TRANSFER_SRC_OPTIMAL; the next pass clears it from UNDEFINED.
    std::size_t record_copy(tsk::command_buffer_t& command_buffer, std::size_t index) {
        const auto& image = mFramebuffer->image_view_at(index).get_image();
        const bool depth = static_cast<bool>(image.aspect_flags() & vk::ImageAspectFlagBits::eDepth);
        const vk::ImageMemoryBarrier to_transfer{
            .srcAccessMask =
                depth ? vk::AccessFlagBits::eDepthStencilAttachmentWrite : vk::AccessFlagBits::eColorAttachmentWrite,
            .dstAccessMask = vk::AccessFlagBits::eTransferRead,
            .oldLayout = mFramebuffer->renderpass()->final_layout(index),
            .newLayout = vk::ImageLayout::eTransferSrcOptimal,
            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .image = image.handle(),
            .subresourceRange = {.aspectMask = image.aspect_flags(), .levelCount = 1, .layerCount = 1},
        };
        command_buffer.handle().pipelineBarrier(depth ? vk::PipelineStageFlagBits::eLateFragmentTests
                                                      : vk::PipelineStageFlagBits::eColorAttachmentOutput,
                                                vk::PipelineStageFlagBits::eTransfer, {}, {}, {}, to_transfer);
        const std::size_t size = std::size_t{mWidth} * mHeight * (depth ? 4 : texel_size(image.format()));
        mCopies.push_back({make_host_buffer(lmr::context(), vk::BufferUsageFlagBits::eTransferDst, size), size});
        command_buffer.handle().copyImageToBuffer(
            image.handle(), vk::ImageLayout::eTransferSrcOptimal, *mCopies.back().mStorage.mBuffer,
            vk::BufferImageCopy{.imageSubresource = {.aspectMask = image.aspect_flags(), .layerCount = 1},
                                .imageExtent = {mWidth, mHeight, 1}});
        // The copies are read by the host once the device is idle.
        const vk::MemoryBarrier to_host{.srcAccessMask = vk::AccessFlagBits::eTransferWrite,
                                        .dstAccessMask = vk::AccessFlagBits::eHostRead};
        command_buffer.handle().pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eHost,
                                                {}, to_host, {}, {});
        return mCopies.size() - 1;
    }

    // Copy `copy` as texels of T, row by row.
    template <typename T> std::vector<T> read(std::size_t copy) const {
        const auto& c = mCopies.at(copy);
        std::vector<T> texels(c.mSize / sizeof(T));
        const vk::Device device = lmr::context().device();
        const void* mapped = device.mapMemory(*c.mStorage.mMemory, 0, VK_WHOLE_SIZE);
        std::memcpy(texels.data(), mapped, texels.size() * sizeof(T));
        device.unmapMemory(*c.mStorage.mMemory);
        return texels;
    }

    std::uint32_t width() const { return mWidth; }
    std::uint32_t height() const { return mHeight; }

    // Releases the images and host buffers while the device exists.
    void release() {
        mCopies.clear();
        mFramebuffer = {};
    }

private:
    static std::size_t texel_size(vk::Format format) { return format == vk::Format::eR32G32B32A32Sfloat ? 16 : 4; }

    struct Copy {
        host_buffer mStorage;
        std::size_t mSize = 0;
    };
    std::uint32_t mWidth;
    std::uint32_t mHeight;
    tsk::owning_resource<tsk::framebuffer_t> mFramebuffer;
    std::vector<Copy> mCopies;
};

// A fresh one-time command buffer of the window's queue family, begun.
inline tsk::owning_resource<tsk::command_buffer_t> begin_frame_command_buffer(lmr::window& window) {
    auto command_buffer = lmr::context()
                              .get_command_pool_for_queue_family(window.present_queue()->family_index())
                              .alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit);
    command_buffer->start_recording();
    return command_buffer;
}

// Clears the back buffer at the end of the command buffer, submits it waiting on
// the frame's image-available semaphore and hands it to the window.
inline void clear_back_buffer_and_submit(lmr::window& window,
                                         tsk::owning_resource<tsk::command_buffer_t> command_buffer) {
    command_buffer->begin_render_pass_for_framebuffer(window.back_buffer_renderpass(), window.current_back_buffer());
    command_buffer->finish_render_pass();
    command_buffer->finish_recording();
    window.present_queue()->submit(command_buffer, window.consume_current_image_available_semaphore());
    window.handle_command_buffer_lifetime(std::move(command_buffer));
}

} // namespace kav_test
