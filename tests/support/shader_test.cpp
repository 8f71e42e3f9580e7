/*
 * Renders one pass through a given pipeline and brings the targets of its subpass back to host
 * memory. Attachment formats are checked first, then the host buffers are made, because the copies
 * into them are recorded by a callback handed to render_pass_once. The host reads those buffers
 * only after that call has returned.
 */
#include "shader_test.hpp"

#include "offscreen_render.hpp"

#include <cstring>
#include <stdexcept>

namespace kav_test {

std::vector<float> left_half_blocked_shadow_map() {
    std::vector<float> depth(64 * 64, 1.0f);
    for (std::uint32_t y = 0; y < 64; ++y) {
        // Texel 31 has its centre at u = 31.5 / 64 = 0.492 and is blocked; texel 32, at 0.508,
        // stays at 1.
        for (std::uint32_t x = 0; x < 32; ++x)
            depth[y * 64 + x] = 0.0f;
    }
    return depth;
}

rendered_targets render_into_targets(headless_root& root, const tsk::graphics_pipeline_t& pipeline, std::uint32_t width,
                                     std::uint32_t height, const std::function<void(vk::CommandBuffer)>& draw,
                                     const std::function<void(vk::CommandBuffer)>& after_pass) {
    const vk::Device device = root.device();
    const tsk::renderpass_t& renderpass = pipeline.renderpass().get();
    const auto& descriptions = renderpass.attachment_descriptions();
    const auto& subpass = renderpass.subpass_data().at(pipeline.subpass_id());
    for (const auto& description : descriptions) {
        const bool rgba8 =
            description.format == vk::Format::eR8G8B8A8Unorm || description.format == vk::Format::eR8G8B8A8Srgb;
        if ((!rgba8 && description.format != vk::Format::eD32Sfloat) ||
            description.samples != vk::SampleCountFlagBits::e1) {
            throw std::runtime_error("render_into_targets handles single-sampled R8G8B8A8_UNORM, R8G8B8A8_SRGB and "
                                     "D32_SFLOAT targets only");
        }
    }

    std::vector<rgba8_read_back> colour_read_backs;
    for (std::size_t i = 0; i < subpass.mColorAttachments.size(); ++i) {
        colour_read_backs.emplace_back(root, width, height);
    }
    const bool has_depth = !subpass.mDepthStencilAttachments.empty();
    const auto depth_storage =
        make_host_buffer(root, vk::BufferUsageFlagBits::eTransferDst, vk::DeviceSize{width} * height * sizeof(float));

    const auto copy_targets = [&](vk::CommandBuffer cmd, const std::vector<vk::Image>& images) {
        // Recorded ahead of the copies. An empty std::function throws when called, hence the test.
        if (after_pass) {
            after_pass(cmd);
        }
        for (std::size_t i = 0; i < subpass.mColorAttachments.size(); ++i) {
            // The position i is the colour index in the subpass, while this number picks the image
            // and description in the render pass: if entry 0 refers to attachment 2, read-back 0
            // copies images[2].
            const std::uint32_t index = subpass.mColorAttachments[i].attachment;
            // The pass leaves each attachment in its finalLayout, so the copy has to start from
            // that layout.
            colour_read_backs[i].record_copy(cmd, images[index], descriptions[index].finalLayout);
        }
        if (has_depth) {
            const std::uint32_t index = subpass.mDepthStencilAttachments.front().attachment;
            record_attachment_copy(cmd, images[index], descriptions[index].finalLayout, vk::ImageAspectFlagBits::eDepth,
                                   *depth_storage.mBuffer, width, height);
        }
    };
    render_pass_once(root, pipeline, width, height, draw, copy_targets);

    rendered_targets result;
    result.mWidth = width;
    result.mHeight = height;
    for (const auto& read_back : colour_read_backs) {
        result.mColors.push_back(read_back.pixels());
    }
    if (has_depth) {
        // Without a depth target mDepth stays empty, and rendered_targets::depth() then throws
        // std::out_of_range.
        result.mDepth.resize(std::size_t{width} * height);
        void* mapped = device.mapMemory(*depth_storage.mMemory, 0, VK_WHOLE_SIZE);
        std::memcpy(result.mDepth.data(), mapped, result.mDepth.size() * sizeof(float));
        device.unmapMemory(*depth_storage.mMemory);
    }
    return result;
}

} // namespace kav_test
