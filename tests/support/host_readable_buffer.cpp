#include "host_readable_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kav_test {

namespace {
std::uint32_t host_coherent_type(vk::PhysicalDevice physical_device, std::uint32_t allowed) {
    const auto properties = physical_device.getMemoryProperties();
    const auto wanted = vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent;
    for (std::uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
        if ((allowed & (1u << i)) && (properties.memoryTypes[i].propertyFlags & wanted) == wanted) {
            return i;
        }
    }
    throw std::runtime_error("host_readable_buffer: no host-visible coherent memory type");
}
} // namespace

host_readable_buffer::host_readable_buffer(tsk::root& root, std::uint32_t word_count)
    : mDevice(root.device()), mWordCount(word_count) {
    mBuffer = mDevice.createBufferUnique(vk::BufferCreateInfo{
        .size = word_count * sizeof(std::uint32_t),
        .usage = vk::BufferUsageFlagBits::eTransferSrc | vk::BufferUsageFlagBits::eTransferDst,
    });
    const auto requirements = mDevice.getBufferMemoryRequirements(mBuffer.get());
    mMemory = mDevice.allocateMemoryUnique(vk::MemoryAllocateInfo{
        .allocationSize = requirements.size,
        .memoryTypeIndex = host_coherent_type(root.physical_device(), requirements.memoryTypeBits),
    });
    mDevice.bindBufferMemory(mBuffer.get(), mMemory.get(), 0);
}

void host_readable_buffer::record_fill(tsk::command_buffer_t& command_buffer, std::uint32_t value) const {
    command_buffer.handle().fillBuffer(mBuffer.get(), 0, VK_WHOLE_SIZE, value);
}

void host_readable_buffer::record_copy_to(tsk::command_buffer_t& command_buffer,
                                          const host_readable_buffer& destination) const {
    command_buffer.handle().copyBuffer(
        mBuffer.get(), destination.handle(),
        vk::BufferCopy{.size = std::min(mWordCount, destination.mWordCount) * sizeof(std::uint32_t)});
}

std::vector<std::uint32_t> host_readable_buffer::words() const {
    std::vector<std::uint32_t> result(mWordCount);
    const void* mapped = mDevice.mapMemory(mMemory.get(), 0, VK_WHOLE_SIZE);
    std::memcpy(result.data(), mapped, result.size() * sizeof(std::uint32_t));
    mDevice.unmapMemory(mMemory.get());
    return result;
}

std::optional<tsk::owning_resource<tsk::command_buffer_t>> fill_through_sync(const host_readable_buffer& buffer,
                                                                             std::uint32_t value, tsk::sync sync) {
    auto& command_buffer = sync.get_or_create_command_buffer();
    sync.handle_before_operation(command_buffer, tsk::pipeline_stage::transfer,
                                 tsk::read_memory_access{tsk::memory_access::transfer_read});
    buffer.record_fill(command_buffer, value);
    sync.handle_after_operation(command_buffer, tsk::pipeline_stage::transfer,
                                tsk::write_memory_access{tsk::memory_access::transfer_write});
    return sync.submit_and_sync();
}

} // namespace kav_test
