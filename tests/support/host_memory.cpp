/*
 * Allocates device memory directly through Vulkan and builds small buffers on top of it.
 * memory_type_index picks the type, allocate_memory makes the allocation, and make_host_buffer
 * creates a buffer, asks for its requirements and binds the two. The overload that takes bytes
 * starts from the sized one and then copies the data in.
 */
#include "host_memory.hpp"

#include <cstring>
#include <stdexcept>

namespace kav_test {

std::uint32_t memory_type_index(vk::PhysicalDevice physical_device, std::uint32_t allowed_types,
                                vk::MemoryPropertyFlags wanted) {
    const auto properties = physical_device.getMemoryProperties();
    for (std::uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
        // Bit i of the mask stands for memory type i. With a mask of 0b110, type 0 is passed over
        // whatever its properties, and type 1 is taken if it has all the wanted ones; extra
        // properties do no harm.
        if ((allowed_types & (1u << i)) != 0 && (properties.memoryTypes[i].propertyFlags & wanted) == wanted) {
            return i;
        }
    }
    throw std::runtime_error("no memory type with the properties " + vk::to_string(wanted));
}

vk::UniqueDeviceMemory allocate_memory(tsk::root& root, const vk::MemoryRequirements& requirements,
                                       vk::MemoryPropertyFlags wanted) {
    return root.device().allocateMemoryUnique(vk::MemoryAllocateInfo{
        .allocationSize = requirements.size,
        .memoryTypeIndex = memory_type_index(root.physical_device(), requirements.memoryTypeBits, wanted),
    });
}

// Vulkan requires a size above zero. Each buffer has its own allocation, so offset 0 meets any
// alignment.
host_buffer make_host_buffer(tsk::root& root, vk::BufferUsageFlags usage, vk::DeviceSize size) {
    const vk::Device device = root.device();
    host_buffer result;
    result.mBuffer = device.createBufferUnique(vk::BufferCreateInfo{.size = size, .usage = usage});
    result.mMemory =
        allocate_memory(root, device.getBufferMemoryRequirements(*result.mBuffer),
                        vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent);
    device.bindBufferMemory(*result.mBuffer, *result.mMemory, 0);
    return result;
}

host_buffer make_host_buffer(tsk::root& root, vk::BufferUsageFlags usage, std::span<const std::byte> bytes) {
    auto result = make_host_buffer(root, usage, vk::DeviceSize{bytes.size()});
    const vk::Device device = root.device();
    void* mapped = device.mapMemory(*result.mMemory, 0, VK_WHOLE_SIZE);
    // The memory is coherent, so the write needs no flush before unmapping.
    std::memcpy(mapped, bytes.data(), bytes.size());
    device.unmapMemory(*result.mMemory);
    return result;
}

} // namespace kav_test
