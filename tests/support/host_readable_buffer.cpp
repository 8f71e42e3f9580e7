/*
 * Wraps a host-visible buffer of 32-bit words with commands that fill and copy it and a mapped
 * read of the result. The record methods only add commands, so words() shows their effect once the
 * submitted work has finished.
 */
#include "host_readable_buffer.hpp"

#include <algorithm>
#include <cstring>

namespace kav_test {

host_readable_buffer::host_readable_buffer(tsk::root& root, std::uint32_t word_count)
    : mDevice(root.device()), mWordCount(word_count),
      mStorage(make_host_buffer(root, vk::BufferUsageFlagBits::eTransferSrc | vk::BufferUsageFlagBits::eTransferDst,
                                vk::DeviceSize{word_count} * sizeof(std::uint32_t))) {}

void host_readable_buffer::record_fill(tsk::command_buffer_t& command_buffer, std::uint32_t value) const {
    command_buffer.handle().fillBuffer(handle(), 0, VK_WHOLE_SIZE, value);
}

void host_readable_buffer::record_copy_to(tsk::command_buffer_t& command_buffer,
                                          const host_readable_buffer& destination) const {
    // The smaller count limits the copy: from 6 words to 4 it copies 16 bytes, which stays inside
    // both buffers.
    command_buffer.handle().copyBuffer(
        handle(), destination.handle(),
        vk::BufferCopy{.size = std::min(mWordCount, destination.mWordCount) * sizeof(std::uint32_t)});
}

std::vector<std::uint32_t> host_readable_buffer::words() const {
    std::vector<std::uint32_t> result(mWordCount);
    // Coherent memory needs no invalidate here, but the GPU's writes must have been made available
    // to the host.
    const void* mapped = mDevice.mapMemory(mStorage.mMemory.get(), 0, VK_WHOLE_SIZE);
    std::memcpy(result.data(), mapped, result.size() * sizeof(std::uint32_t));
    mDevice.unmapMemory(mStorage.mMemory.get());
    return result;
}

std::optional<tsk::owning_resource<tsk::command_buffer_t>> fill_through_sync(const host_readable_buffer& buffer,
                                                                             std::uint32_t value, tsk::sync sync) {
    // One command buffer goes through both handlers and the fill, so what the handlers record
    // lands before and after the fill. Submission comes last, when recording is complete.
    auto& command_buffer = sync.get_or_create_command_buffer();
    sync.handle_before_operation(command_buffer, tsk::pipeline_stage::transfer,
                                 tsk::read_memory_access{tsk::memory_access::transfer_read});
    buffer.record_fill(command_buffer, value);
    sync.handle_after_operation(command_buffer, tsk::pipeline_stage::transfer,
                                tsk::write_memory_access{tsk::memory_access::transfer_write});
    return sync.submit_and_sync();
}

} // namespace kav_test
