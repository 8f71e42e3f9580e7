#include "shader_test.hpp"

#include "offscreen_render.hpp"

#include <cstring>
#include <stdexcept>

namespace kav_test {

namespace {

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
    for (const auto& description : descriptions) {
        if ((description.format != vk::Format::eR8G8B8A8Unorm && description.format != vk::Format::eD32Sfloat) ||
            description.samples != vk::SampleCountFlagBits::e1) {
            throw std::runtime_error(
                "render_into_targets handles single-sampled R8G8B8A8_UNORM and D32_SFLOAT targets only");
        }
    }

    std::vector<rgba8_read_back> colour_read_backs;
    for (std::size_t i = 0; i < subpass.mColorAttachments.size(); ++i) {
        colour_read_backs.emplace_back(root, width, height);
    }
    const bool has_depth = !subpass.mDepthStencilAttachments.empty();
    const auto depth_storage =
        make_host_buffer(root, vk::BufferUsageFlagBits::eTransferDst, vk::DeviceSize{width} * height * sizeof(float));

    render_pass_once(root, pipeline, width, height, draw,
                     [&](vk::CommandBuffer cmd, const std::vector<vk::Image>& images) {
                         if (after_pass) {
                             after_pass(cmd);
                         }
                         for (std::size_t i = 0; i < subpass.mColorAttachments.size(); ++i) {
                             const std::uint32_t index = subpass.mColorAttachments[i].attachment;
                             colour_read_backs[i].record_copy(cmd, images[index], descriptions[index].finalLayout);
                         }
                         if (has_depth) {
                             const std::uint32_t index = subpass.mDepthStencilAttachments.front().attachment;
                             record_depth_copy(cmd, images[index], descriptions[index].finalLayout,
                                               *depth_storage.mBuffer, width, height);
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
