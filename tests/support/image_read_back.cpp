/*
 * Copies an image that a pass has drawn into a host-visible buffer and hands its pixels out as
 * 4-byte values. record_copy only records commands; they must have been submitted and finished
 * before pixels() is called. The two sRGB functions are independent of this and convert single
 * channel values for comparisons.
 */
#include "image_read_back.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kav_test {

float decoded_srgb(std::uint8_t encoded) {
    const double c = encoded / 255.0;
    // The curve is linear near black and a power function above that. The value 10 (0.0392) takes
    // the linear part and gives about 0.0030; 128 (0.502) takes the power part and gives about
    // 0.216.
    return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

std::uint8_t encoded_srgb(float linear) {
    // Clamping keeps the result within 0 to 255: -0.5 gives 0 and 2.0 gives 255. A linear 0.5
    // encodes to about 0.7354, which rounds to 188.
    const double c = std::clamp(static_cast<double>(linear), 0.0, 1.0);
    const double encoded = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(255.0 * encoded));
}

rgba8_read_back::rgba8_read_back(headless_root& root, std::uint32_t width, std::uint32_t height)
    : mDevice(root.device()), mWidth(width), mHeight(height),
      mStorage(make_host_buffer(root, vk::BufferUsageFlagBits::eTransferDst, vk::DeviceSize{width} * height * 4)) {}

// The buffer must hold width * height texels of the chosen aspect, and the image needs
// transfer-source usage.
void record_attachment_copy(vk::CommandBuffer command_buffer, vk::Image image, vk::ImageLayout layout,
                            vk::ImageAspectFlagBits aspect, vk::Buffer buffer, std::uint32_t width,
                            std::uint32_t height) {
    const bool depth = aspect == vk::ImageAspectFlagBits::eDepth;
    const vk::ImageMemoryBarrier to_transfer{
        .srcAccessMask =
            depth ? vk::AccessFlagBits::eDepthStencilAttachmentWrite : vk::AccessFlagBits::eColorAttachmentWrite,
        .dstAccessMask = vk::AccessFlagBits::eTransferRead,
        .oldLayout = layout,
        .newLayout = vk::ImageLayout::eTransferSrcOptimal,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image,
        .subresourceRange =
            {.aspectMask = aspect, .baseMipLevel = 0, .levelCount = 1, .baseArrayLayer = 0, .layerCount = 1},
    };
    // Depth can be written before or after the fragment shader, so both test stages have to finish
    // before the copy reads it.
    const vk::PipelineStageFlags written_in =
        depth ? vk::PipelineStageFlagBits::eEarlyFragmentTests | vk::PipelineStageFlagBits::eLateFragmentTests
              : vk::PipelineStageFlags(vk::PipelineStageFlagBits::eColorAttachmentOutput);
    command_buffer.pipelineBarrier(written_in, vk::PipelineStageFlagBits::eTransfer, {}, {}, {}, to_transfer);
    // Zero row length and image height mean tightly packed rows, so pixel (x, y) ends up at index
    // y * width + x.
    const vk::BufferImageCopy region{
        .bufferOffset = 0,
        .bufferRowLength = 0,
        .bufferImageHeight = 0,
        .imageSubresource = {.aspectMask = aspect, .mipLevel = 0, .baseArrayLayer = 0, .layerCount = 1},
        .imageOffset = {.x = 0, .y = 0, .z = 0},
        .imageExtent = {.width = width, .height = height, .depth = 1},
    };
    command_buffer.copyImageToBuffer(image, vk::ImageLayout::eTransferSrcOptimal, buffer, region);
    // Waiting for a fence does not by itself make the copied data visible to host reads; this
    // barrier does.
    const vk::MemoryBarrier to_host{.srcAccessMask = vk::AccessFlagBits::eTransferWrite,
                                    .dstAccessMask = vk::AccessFlagBits::eHostRead};
    command_buffer.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eHost, {}, to_host,
                                   {}, {});
}

void rgba8_read_back::record_copy(vk::CommandBuffer command_buffer, vk::Image image, vk::ImageLayout layout) const {
    record_attachment_copy(command_buffer, image, layout, vk::ImageAspectFlagBits::eColor, *mStorage.mBuffer, mWidth,
                           mHeight);
}

std::vector<pixel_rgba8> rgba8_read_back::pixels() const {
    std::vector<pixel_rgba8> result(std::size_t{mWidth} * mHeight);
    const void* mapped = mDevice.mapMemory(*mStorage.mMemory, 0, VK_WHOLE_SIZE);
    std::memcpy(result.data(), mapped, result.size() * sizeof(pixel_rgba8));
    mDevice.unmapMemory(*mStorage.mMemory);
    return result;
}

} // namespace kav_test
