// Device memory for the test helpers' own buffers and images, allocated straight
// from the device so that the helpers do not depend on the layer's allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <vulkan/vulkan.hpp>

#include "tsk/root.hpp"

namespace kav_test {

// The first memory type among `allowed_types` that has every property in `wanted`.
std::uint32_t memory_type_index(vk::PhysicalDevice physical_device, std::uint32_t allowed_types,
                                vk::MemoryPropertyFlags wanted);

// Memory with the given properties for a buffer's or an image's requirements.
vk::UniqueDeviceMemory allocate_memory(tsk::root& root, const vk::MemoryRequirements& requirements,
                                       vk::MemoryPropertyFlags wanted);

// A buffer bound to host-visible, coherent memory of its own.
struct host_buffer {
    vk::UniqueBuffer mBuffer;
    vk::UniqueDeviceMemory mMemory;
};
host_buffer make_host_buffer(tsk::root& root, vk::BufferUsageFlags usage, vk::DeviceSize size);
// The same, filled with the given bytes.
host_buffer make_host_buffer(tsk::root& root, vk::BufferUsageFlags usage, std::span<const std::byte> bytes);

} // namespace kav_test
