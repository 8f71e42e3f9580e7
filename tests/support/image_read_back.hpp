// Reads the pixels of an RGBA8 image back to the host: a host-visible buffer
// of the image's size and the commands that copy the image into it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "headless_root.hpp"
#include "host_memory.hpp"

namespace kav_test {

using pixel_rgba8 = std::array<std::uint8_t, 4>;

// The sRGB curve between 8-bit display-encoded values and linear light (0 to
// 1), as the sRGB views of the program's colour targets apply it.
float decoded_srgb(std::uint8_t encoded);
std::uint8_t encoded_srgb(float linear);

// Records a barrier from the layout (after the pass's attachment writes of the
// aspect, colour or depth) to TRANSFER_SRC_OPTIMAL, the copy of mip level 0,
// layer 0 of that aspect into the buffer, and a barrier that makes the copy
// visible to the host. The image stays in TRANSFER_SRC_OPTIMAL.
void record_attachment_copy(vk::CommandBuffer command_buffer, vk::Image image, vk::ImageLayout layout,
                            vk::ImageAspectFlagBits aspect, vk::Buffer buffer, std::uint32_t width,
                            std::uint32_t height);

class rgba8_read_back {
public:
    rgba8_read_back(headless_root& root, std::uint32_t width, std::uint32_t height);

    // record_attachment_copy of the colour aspect into this read-back's buffer.
    void record_copy(vk::CommandBuffer command_buffer, vk::Image image, vk::ImageLayout layout) const;

    // The pixels row by row, as the host sees them now.
    std::vector<pixel_rgba8> pixels() const;

private:
    vk::Device mDevice;
    std::uint32_t mWidth;
    std::uint32_t mHeight;
    host_buffer mStorage;
};

} // namespace kav_test
