// Reads every mip level of an image of any format back to the host: one
// host-visible buffer per level, and the copies recorded into a command buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "host_memory.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/image.hpp"
#include "tsk/root.hpp"

namespace kav_test {

class level_read_back {
public:
    // Records the copy of every level (layer 0) of the image, which rests in
    // `layout`, into buffers of their own. What the image was written with must
    // be visible to transfer reads before, and the copies to host reads after
    // (the caller's barriers).
    level_read_back(tsk::root& root, tsk::command_buffer_t& command_buffer, const tsk::image_t& image,
                    vk::ImageLayout layout);

    std::uint32_t level_count() const { return static_cast<std::uint32_t>(mLevels.size()); }
    // The bytes of a level, tightly packed rows (of blocks) from the first, as the host sees them now.
    std::vector<std::byte> level(std::uint32_t level) const;

private:
    struct level_buffer {
        host_buffer mStorage;
        std::size_t mSize = 0;
    };
    vk::Device mDevice;
    std::vector<level_buffer> mLevels;
};

} // namespace kav_test
