/*
 * Creates command pools for one queue family and allocates primary command buffers from them. The
 * pool handle sits behind a shared pointer that every allocated command buffer also holds, so the
 * pool is destroyed only after its last user is gone, whichever order the callers release them in.
 */
#include "tsk/command_pool.hpp"

#include "tsk/command_buffer.hpp"
#include "tsk/root.hpp"

namespace tsk {

owning_resource<command_pool_t> command_pool_t::create(vk::Device device, std::uint32_t queue_family_index,
                                                       vk::CommandPoolCreateFlags flags) {
    command_pool_t result;
    result.mQueueFamilyIndex = queue_family_index;
    result.mCreateInfo = vk::CommandPoolCreateInfo{
        .flags = flags,
        .queueFamilyIndex = queue_family_index,
    };
    result.mCommandPool = std::make_shared<vk::UniqueCommandPool>(device.createCommandPoolUnique(result.mCreateInfo));
    return owning_resource<command_pool_t>(std::move(result));
}

owning_resource<command_buffer_t> command_pool_t::alloc_command_buffer(vk::CommandBufferUsageFlags usage) {
    // The unique handle remembers the device that made it, so no separate device member is needed.
    // This object must still hold its pool: one that was moved from has none to ask.
    const vk::Device device = mCommandPool->getOwner();
    auto handles = device.allocateCommandBuffersUnique(vk::CommandBufferAllocateInfo{
        .commandPool = mCommandPool->get(),
        .level = vk::CommandBufferLevel::ePrimary,
        .commandBufferCount = 1,
    });
    command_buffer_t result;
    result.mState = recording_state::allocated;
    result.mBeginInfo = vk::CommandBufferBeginInfo{
        .flags = usage,
        .pInheritanceInfo = nullptr,
    };
    // Exactly one buffer was requested, so the front element is the whole result. The handle frees
    // itself into the pool, which must still exist then.
    result.mCommandBuffer = std::move(handles.front());
    result.mSubpassContents = vk::SubpassContents::eInline;
    // Copies the shared pointer, not the pool. This share is what lets a command buffer outlive
    // the command_pool_t it came from.
    result.mCommandPool = mCommandPool;
    return owning_resource<command_buffer_t>(std::move(result));
}

owning_resource<command_pool_t> root::create_command_pool(std::uint32_t queue_family_index,
                                                          vk::CommandPoolCreateFlags flags) {
    return command_pool_t::create(device(), queue_family_index, flags);
}

} // namespace tsk
