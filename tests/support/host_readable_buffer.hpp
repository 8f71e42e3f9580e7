// A small host-visible, coherent buffer that GPU work can fill and the test can
// read back, and an operation that fills it through a tsk::sync the way the
// layer's own operations record through one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "host_memory.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/root.hpp"
#include "tsk/sync.hpp"

namespace kav_test {

class host_readable_buffer {
public:
    host_readable_buffer(tsk::root& root, std::uint32_t word_count);

    // Records vkCmdFillBuffer over the whole buffer.
    void record_fill(tsk::command_buffer_t& command_buffer, std::uint32_t value) const;
    // Records a copy of the words both buffers have into the destination.
    void record_copy_to(tsk::command_buffer_t& command_buffer, const host_readable_buffer& destination) const;
    // The buffer's contents as the host sees them now.
    std::vector<std::uint32_t> words() const;
    vk::Buffer handle() const { return mStorage.mBuffer.get(); }

private:
    vk::Device mDevice;
    std::uint32_t mWordCount;
    host_buffer mStorage;
};

// Fills the buffer with a value through the sync: gets the sync's command buffer,
// calls its before-operation handler (transfer, transfer read), records the
// fill, calls its after-operation handler (transfer, transfer write) and
// returns what the sync's finishing step returns.
std::optional<tsk::owning_resource<tsk::command_buffer_t>> fill_through_sync(const host_readable_buffer& buffer,
                                                                             std::uint32_t value, tsk::sync sync);

} // namespace kav_test
