#include "offscreen_render.hpp"

#include <stdexcept>

#include "tsk/formats.hpp"
#include "tsk/renderpass.hpp"

namespace kav_test {

namespace {

struct attachment_image {
    vk::UniqueImage mImage;
    vk::UniqueDeviceMemory mMemory;
    vk::UniqueImageView mView;
};

attachment_image make_attachment_image(headless_root& root, const vk::AttachmentDescription& description,
                                       std::uint32_t width, std::uint32_t height) {
    const vk::Device device = root.device();
    const bool depth = tsk::is_depth_format(description.format);
    attachment_image result;
    result.mImage = device.createImageUnique(vk::ImageCreateInfo{
        .imageType = vk::ImageType::e2D,
        .format = description.format,
        .extent = vk::Extent3D{width, height, 1},
        .mipLevels = 1,
        .arrayLayers = 1,
        .samples = description.samples,
        .tiling = vk::ImageTiling::eOptimal,
        .usage = (depth ? vk::ImageUsageFlagBits::eDepthStencilAttachment : vk::ImageUsageFlagBits::eColorAttachment) |
                 vk::ImageUsageFlagBits::eTransferSrc,
        .initialLayout = vk::ImageLayout::eUndefined,
    });
    result.mMemory = allocate_memory(root, device.getImageMemoryRequirements(*result.mImage),
                                     vk::MemoryPropertyFlagBits::eDeviceLocal);
    device.bindImageMemory(*result.mImage, *result.mMemory, 0);
    result.mView = device.createImageViewUnique(vk::ImageViewCreateInfo{
        .image = *result.mImage,
        .viewType = vk::ImageViewType::e2D,
        .format = description.format,
        .subresourceRange = {tsk::aspect_flags_for_format(description.format), 0, 1, 0, 1},
    });
    return result;
}

} // namespace

void render_pass_once(headless_root& root, const tsk::graphics_pipeline_t& pipeline, std::uint32_t width,
                      std::uint32_t height, const std::function<void(vk::CommandBuffer)>& draw,
                      const std::function<void(vk::CommandBuffer, const std::vector<vk::Image>&)>& after_pass) {
    const vk::Device device = root.device();
    const tsk::renderpass_t& renderpass = pipeline.renderpass().get();
    const auto& descriptions = renderpass.attachment_descriptions();

    std::vector<attachment_image> attachments;
    std::vector<vk::Image> images;
    std::vector<vk::ImageView> views;
    for (const auto& description : descriptions) {
        attachments.push_back(make_attachment_image(root, description, width, height));
        images.push_back(*attachments.back().mImage);
        views.push_back(*attachments.back().mView);
    }
    auto framebuffer = device.createFramebufferUnique(vk::FramebufferCreateInfo{
        .renderPass = renderpass.handle(),
        .attachmentCount = static_cast<std::uint32_t>(views.size()),
        .pAttachments = views.data(),
        .width = width,
        .height = height,
        .layers = 1,
    });

    submit_and_wait(root, [&](vk::CommandBuffer cmd) {
        // Attachments the pass expects in a defined layout start there (their
        // contents are cleared or undefined anyway in these tests).
        for (std::size_t i = 0; i < descriptions.size(); ++i) {
            if (descriptions[i].initialLayout == vk::ImageLayout::eUndefined) {
                continue;
            }
            const vk::ImageMemoryBarrier to_initial{
                .srcAccessMask = {},
                .dstAccessMask = vk::AccessFlagBits::eMemoryRead | vk::AccessFlagBits::eMemoryWrite,
                .oldLayout = vk::ImageLayout::eUndefined,
                .newLayout = descriptions[i].initialLayout,
                .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                .image = images[i],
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
        after_pass(cmd, images);
    });
}

read_back_image render_and_read_back(headless_root& root, const tsk::graphics_pipeline_t& pipeline, std::uint32_t width,
                                     std::uint32_t height, const std::function<void(vk::CommandBuffer)>& draw) {
    const tsk::renderpass_t& renderpass = pipeline.renderpass().get();
    const auto& descriptions = renderpass.attachment_descriptions();
    const auto& subpass = renderpass.subpass_data().at(pipeline.subpass_id());
    const std::uint32_t color_index = subpass.mColorAttachments.at(0).attachment;
    const vk::Format color_format = descriptions.at(color_index).format;
    if (color_format != vk::Format::eR8G8B8A8Unorm && color_format != vk::Format::eR8G8B8A8Srgb) {
        throw std::runtime_error("the first colour attachment must be R8G8B8A8_UNORM or R8G8B8A8_SRGB");
    }

    const rgba8_read_back read_back(root, width, height);
    // The pass's dependency to the outside covers all commands, so the copy
    // chains after its colour writes and its final layout transition.
    const auto copy_colour = [&](vk::CommandBuffer cmd, const std::vector<vk::Image>& images) {
        read_back.record_copy(cmd, images[color_index], descriptions[color_index].finalLayout);
    };
    render_pass_once(root, pipeline, width, height, draw, copy_colour);
    return read_back_image{.mWidth = width, .mHeight = height, .mPixels = read_back.pixels()};
}

} // namespace kav_test
