#include "shader_test.hpp"

#include <cstring>
#include <stdexcept>

namespace kav_test {

namespace {

struct target_image {
    vk::UniqueImage mImage;
    vk::UniqueDeviceMemory mMemory;
    vk::UniqueImageView mView;
};

target_image make_target(headless_root& root, vk::Format format, std::uint32_t width, std::uint32_t height) {
    const vk::Device device = root.device();
    const bool depth = tsk::is_depth_format(format);
    target_image target;
    target.mImage = device.createImageUnique(vk::ImageCreateInfo{
        .imageType = vk::ImageType::e2D,
        .format = format,
        .extent = vk::Extent3D{width, height, 1},
        .mipLevels = 1,
        .arrayLayers = 1,
        .samples = vk::SampleCountFlagBits::e1,
        .tiling = vk::ImageTiling::eOptimal,
        .usage = (depth ? vk::ImageUsageFlagBits::eDepthStencilAttachment : vk::ImageUsageFlagBits::eColorAttachment) |
                 vk::ImageUsageFlagBits::eTransferSrc,
        .initialLayout = vk::ImageLayout::eUndefined,
    });
    target.mMemory = allocate_memory(root, device.getImageMemoryRequirements(*target.mImage),
                                     vk::MemoryPropertyFlagBits::eDeviceLocal);
    device.bindImageMemory(*target.mImage, *target.mMemory, 0);
    target.mView = device.createImageViewUnique(vk::ImageViewCreateInfo{
        .image = *target.mImage,
        .viewType = vk::ImageViewType::e2D,
        .format = format,
        .subresourceRange = {tsk::aspect_flags_for_format(format), 0, 1, 0, 1},
    });
    return target;
}

// Copies a D32_SFLOAT image, left by the pass in `layout`, into the buffer and
// makes the copy visible to the host.
void record_depth_copy(vk::CommandBuffer cmd, vk::Image image, vk::ImageLayout layout, vk::Buffer buffer,
                       std::uint32_t width, std::uint32_t height) {
    const vk::ImageMemoryBarrier to_transfer{
        .srcAccessMask = vk::AccessFlagBits::eDepthStencilAttachmentWrite,
        .dstAccessMask = vk::AccessFlagBits::eTransferRead,
        .oldLayout = layout,
        .newLayout = vk::ImageLayout::eTransferSrcOptimal,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image,
        .subresourceRange = {vk::ImageAspectFlagBits::eDepth, 0, 1, 0, 1},
    };
    cmd.pipelineBarrier(vk::PipelineStageFlagBits::eEarlyFragmentTests | vk::PipelineStageFlagBits::eLateFragmentTests,
                        vk::PipelineStageFlagBits::eTransfer, {}, {}, {}, to_transfer);
    cmd.copyImageToBuffer(image, vk::ImageLayout::eTransferSrcOptimal, buffer,
                          vk::BufferImageCopy{
                              .imageSubresource = {vk::ImageAspectFlagBits::eDepth, 0, 0, 1},
                              .imageExtent = {width, height, 1},
                          });
    const vk::MemoryBarrier to_host{.srcAccessMask = vk::AccessFlagBits::eTransferWrite,
                                    .dstAccessMask = vk::AccessFlagBits::eHostRead};
    cmd.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eHost, {}, to_host, {}, {});
}

} // namespace

rendered_targets render_into_targets(headless_root& root, const tsk::graphics_pipeline_t& pipeline, std::uint32_t width,
                                     std::uint32_t height, const std::function<void(vk::CommandBuffer)>& draw,
                                     const std::function<void(vk::CommandBuffer)>& after_pass) {
    const vk::Device device = root.device();
    const tsk::renderpass_t& renderpass = pipeline.renderpass().get();
    const auto& descriptions = renderpass.attachment_descriptions();
    const auto& subpass = renderpass.subpass_data().at(pipeline.subpass_id());

    std::vector<target_image> targets;
    std::vector<vk::ImageView> views;
    for (const auto& description : descriptions) {
        if (description.format != vk::Format::eR8G8B8A8Unorm && description.format != vk::Format::eD32Sfloat) {
            throw std::runtime_error("render_into_targets handles R8G8B8A8_UNORM and D32_SFLOAT targets only");
        }
        targets.push_back(make_target(root, description.format, width, height));
        views.push_back(*targets.back().mView);
    }
    auto framebuffer = device.createFramebufferUnique(vk::FramebufferCreateInfo{
        .renderPass = renderpass.handle(),
        .attachmentCount = static_cast<std::uint32_t>(views.size()),
        .pAttachments = views.data(),
        .width = width,
        .height = height,
        .layers = 1,
    });

    std::vector<rgba8_read_back> colour_read_backs;
    for (std::size_t i = 0; i < subpass.mColorAttachments.size(); ++i) {
        colour_read_backs.emplace_back(root, width, height);
    }
    const bool has_depth = !subpass.mDepthStencilAttachments.empty();
    const auto depth_storage =
        make_host_buffer(root, vk::BufferUsageFlagBits::eTransferDst, vk::DeviceSize{width} * height * sizeof(float));

    submit_and_wait(root, [&](vk::CommandBuffer cmd) {
        // Loaded attachments start in their initial layout with undefined contents.
        for (std::size_t i = 0; i < descriptions.size(); ++i) {
            if (descriptions[i].initialLayout == vk::ImageLayout::eUndefined) {
                continue;
            }
            const vk::ImageMemoryBarrier to_initial{
                .dstAccessMask = vk::AccessFlagBits::eMemoryRead | vk::AccessFlagBits::eMemoryWrite,
                .oldLayout = vk::ImageLayout::eUndefined,
                .newLayout = descriptions[i].initialLayout,
                .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                .image = *targets[i].mImage,
                .subresourceRange = {tsk::aspect_flags_for_format(descriptions[i].format), 0, 1, 0, 1},
            };
            cmd.pipelineBarrier(vk::PipelineStageFlagBits::eTopOfPipe, vk::PipelineStageFlagBits::eAllCommands, {}, {},
                                {}, to_initial);
        }
        const auto& clear_values = renderpass.clear_values();
        cmd.beginRenderPass(
            vk::RenderPassBeginInfo{
                .renderPass = renderpass.handle(),
                .framebuffer = *framebuffer,
                .renderArea = vk::Rect2D{.offset = {0, 0}, .extent = {width, height}},
                .clearValueCount = static_cast<std::uint32_t>(clear_values.size()),
                .pClearValues = clear_values.data(),
            },
            vk::SubpassContents::eInline);
        cmd.bindPipeline(vk::PipelineBindPoint::eGraphics, pipeline.handle());
        draw(cmd);
        cmd.endRenderPass();
        if (after_pass) {
            after_pass(cmd);
        }
        for (std::size_t i = 0; i < subpass.mColorAttachments.size(); ++i) {
            const std::uint32_t index = subpass.mColorAttachments[i].attachment;
            colour_read_backs[i].record_copy(cmd, *targets[index].mImage, descriptions[index].finalLayout);
        }
        if (has_depth) {
            const std::uint32_t index = subpass.mDepthStencilAttachments.front().attachment;
            record_depth_copy(cmd, *targets[index].mImage, descriptions[index].finalLayout, *depth_storage.mBuffer,
                              width, height);
        }
    });

    rendered_targets result;
    result.mWidth = width;
    result.mHeight = height;
    for (const auto& read_back : colour_read_backs) {
        result.mColors.push_back(read_back.pixels());
    }
    if (has_depth) {
        result.mDepth.resize(std::size_t{width} * height);
        void* mapped = device.mapMemory(*depth_storage.mMemory, 0, VK_WHOLE_SIZE);
        std::memcpy(result.mDepth.data(), mapped, result.mDepth.size() * sizeof(float));
        device.unmapMemory(*depth_storage.mMemory);
    }
    return result;
}

} // namespace kav_test
