#include "image_read_back.hpp"

#include <cstring>

namespace kav_test {

rgba8_read_back::rgba8_read_back(headless_root& root, std::uint32_t width, std::uint32_t height)
    : mDevice(root.device()), mWidth(width), mHeight(height),
      mStorage(make_host_buffer(root, vk::BufferUsageFlagBits::eTransferDst, vk::DeviceSize{width} * height * 4)) {}

void rgba8_read_back::record_copy(vk::CommandBuffer command_buffer, vk::Image image, vk::ImageLayout layout) const {
    const vk::ImageSubresourceRange colour_level_0{.aspectMask = vk::ImageAspectFlagBits::eColor,
                                                   .baseMipLevel = 0,
                                                   .levelCount = 1,
                                                   .baseArrayLayer = 0,
                                                   .layerCount = 1};
    const vk::ImageMemoryBarrier to_transfer{
        .srcAccessMask = vk::AccessFlagBits::eColorAttachmentWrite,
        .dstAccessMask = vk::AccessFlagBits::eTransferRead,
        .oldLayout = layout,
        .newLayout = vk::ImageLayout::eTransferSrcOptimal,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image,
        .subresourceRange = colour_level_0,
    };
    command_buffer.pipelineBarrier(vk::PipelineStageFlagBits::eColorAttachmentOutput,
                                   vk::PipelineStageFlagBits::eTransfer, {}, {}, {}, to_transfer);
    const vk::BufferImageCopy region{
        .bufferOffset = 0,
        .bufferRowLength = 0,
        .bufferImageHeight = 0,
        .imageSubresource = {.aspectMask = vk::ImageAspectFlagBits::eColor,
                             .mipLevel = 0,
                             .baseArrayLayer = 0,
                             .layerCount = 1},
        .imageOffset = {.x = 0, .y = 0, .z = 0},
        .imageExtent = {.width = mWidth, .height = mHeight, .depth = 1},
    };
    command_buffer.copyImageToBuffer(image, vk::ImageLayout::eTransferSrcOptimal, *mStorage.mBuffer, region);
    const vk::MemoryBarrier to_host{.srcAccessMask = vk::AccessFlagBits::eTransferWrite,
                                    .dstAccessMask = vk::AccessFlagBits::eHostRead};
    command_buffer.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eHost, {}, to_host,
                                   {}, {});
}

std::vector<pixel_rgba8> rgba8_read_back::pixels() const {
    std::vector<pixel_rgba8> result(std::size_t{mWidth} * mHeight);
    const void* mapped = mDevice.mapMemory(*mStorage.mMemory, 0, VK_WHOLE_SIZE);
    std::memcpy(result.data(), mapped, result.size() * sizeof(pixel_rgba8));
    mDevice.unmapMemory(*mStorage.mMemory);
    return result;
}

} // namespace kav_test
