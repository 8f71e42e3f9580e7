/*
 * Copies each mip level of an image's layer 0 into a host buffer of its own, recording the copies
 * while the object is constructed. No barriers are recorded, so the levels must already be in the
 * given layout and readable by transfers. The object has to outlive the execution of the command
 * buffer, since it owns the destinations.
 */
#include "level_read_back.hpp"

#include <cstring>

#include <vulkan/vulkan_format_traits.hpp>

namespace kav_test {

level_read_back::level_read_back(tsk::root& root, tsk::command_buffer_t& command_buffer, const tsk::image_t& image,
                                 vk::ImageLayout layout)
    : mDevice(root.device()) {
    const auto block = vk::blockExtent(image.format());
    for (std::uint32_t level = 0; level < image.mip_level_count(); ++level) {
        const vk::Extent3D extent = tsk::mip_level_extent(image.config(), level);
        // Rounds up to whole blocks: a 10x6 level with 4x4 blocks of 16 bytes takes 3 * 2 * 16 =
        // 96 bytes. Uncompressed formats have 1x1 blocks.
        const std::size_t size = std::size_t{(extent.width + block[0] - 1) / block[0]} *
                                 ((extent.height + block[1] - 1) / block[1]) * vk::blockSize(image.format());
        mLevels.push_back({make_host_buffer(root, vk::BufferUsageFlagBits::eTransferDst, vk::DeviceSize{size}), size});
        command_buffer.handle().copyImageToBuffer(
            image.handle(), layout, *mLevels.back().mStorage.mBuffer,
            vk::BufferImageCopy{.imageSubresource = {.aspectMask = image.aspect_flags(),
                                                     .mipLevel = level,
                                                     .baseArrayLayer = 0,
                                                     .layerCount = 1},
                                .imageExtent = extent});
    }
}

std::vector<std::byte> level_read_back::level(std::uint32_t level) const {
    // A level the image does not have throws std::out_of_range.
    const auto& buffer = mLevels.at(level);
    std::vector<std::byte> bytes(buffer.mSize);
    const void* mapped = mDevice.mapMemory(*buffer.mStorage.mMemory, 0, VK_WHOLE_SIZE);
    std::memcpy(bytes.data(), mapped, bytes.size());
    mDevice.unmapMemory(*buffer.mStorage.mMemory);
    return bytes;
}

} // namespace kav_test
