// A Vulkan command pool of one queue family. Its handle is shared by the pool
// object and by every command buffer allocated from it, so the Vulkan pool
// lives until the last of them is gone.
#pragma once

#include <cstdint>
#include <memory>

#include <vulkan/vulkan.hpp>

#include "tsk/owning_resource.hpp"

namespace tsk {

class command_buffer_t;

class command_pool_t {
public:
    command_pool_t() = default;

    // One primary command buffer; the usage flags become its begin flags. Nothing is begun.
    owning_resource<command_buffer_t> alloc_command_buffer(vk::CommandBufferUsageFlags usage = {});

    std::uint32_t queue_family_index() const noexcept { return mQueueFamilyIndex; }
    vk::CommandPoolCreateFlags create_flags() const noexcept { return mCreateInfo.flags; }
    const vk::CommandPoolCreateInfo& create_info() const noexcept { return mCreateInfo; }
    vk::CommandPool handle() const noexcept { return mCommandPool ? mCommandPool->get() : vk::CommandPool{}; }
    // Holders of the Vulkan pool: this object and every command buffer still alive.
    long handle_share_count() const noexcept { return mCommandPool.use_count(); }

    // The creation behind tsk::root::create_command_pool, on an explicit device.
    static owning_resource<command_pool_t> create(vk::Device device, std::uint32_t queue_family_index,
                                                  vk::CommandPoolCreateFlags flags = {});

private:
    std::uint32_t mQueueFamilyIndex = 0;
    vk::CommandPoolCreateInfo mCreateInfo{};
    std::shared_ptr<vk::UniqueCommandPool> mCommandPool;
};

} // namespace tsk
