// A buffer or image created through the memory allocator together with its
// memory: destroying it destroys the handle and frees the memory.
#pragma once

#include <string>
#include <utility>

#include <vulkan/vulkan.hpp>

#include "vma/vk_mem_alloc.h"

namespace tsk {

namespace detail {
inline void destroy_allocated(VmaAllocator allocator, vk::Buffer buffer, VmaAllocation allocation) {
    vmaDestroyBuffer(allocator, buffer, allocation);
}
inline void destroy_allocated(VmaAllocator allocator, vk::Image image, VmaAllocation allocation) {
    vmaDestroyImage(allocator, image, allocation);
}
} // namespace detail

// Why the allocator refused, in words, for error messages.
inline std::string describe_allocator_result(VkResult result) {
    switch (result) {
    case VK_ERROR_FEATURE_NOT_PRESENT:
        return "no memory type offers the required properties";
    case VK_ERROR_TOO_MANY_OBJECTS:
        return "the device's limit of live memory allocations is reached";
    case VK_ERROR_MEMORY_MAP_FAILED:
        return "the memory is not host-visible or could not be mapped";
    default:
        return vk::to_string(static_cast<vk::Result>(result));
    }
}

template <typename Handle> class allocated_memory {
public:
    allocated_memory() = default;
    allocated_memory(VmaAllocator allocator, const VmaAllocationCreateInfo& create_info, VmaAllocation allocation,
                     const VmaAllocationInfo& info, Handle handle) noexcept
        : mAllocator(allocator), mCreateInfo(create_info), mAllocation(allocation), mInfo(info), mHandle(handle) {}

    allocated_memory(allocated_memory&& other) noexcept
        : mAllocator(std::exchange(other.mAllocator, VK_NULL_HANDLE)), mCreateInfo(other.mCreateInfo),
          mAllocation(std::exchange(other.mAllocation, VK_NULL_HANDLE)), mInfo(std::exchange(other.mInfo, {})),
          mHandle(std::exchange(other.mHandle, Handle{})) {}

    allocated_memory& operator=(allocated_memory&& other) noexcept {
        if (this != &other) {
            destroy();
            mAllocator = std::exchange(other.mAllocator, VK_NULL_HANDLE);
            mCreateInfo = other.mCreateInfo;
            mAllocation = std::exchange(other.mAllocation, VK_NULL_HANDLE);
            mInfo = std::exchange(other.mInfo, {});
            mHandle = std::exchange(other.mHandle, Handle{});
        }
        return *this;
    }

    allocated_memory(const allocated_memory&) = delete;
    allocated_memory& operator=(const allocated_memory&) = delete;
    ~allocated_memory() { destroy(); }

    Handle handle() const noexcept { return mHandle; }
    VmaAllocator allocator() const noexcept { return mAllocator; }
    VmaAllocation allocation() const noexcept { return mAllocation; }
    const VmaAllocationCreateInfo& create_info() const noexcept { return mCreateInfo; }
    const VmaAllocationInfo& info() const noexcept { return mInfo; }

    // The property flags of the allocation's memory type, as the allocator presents them.
    vk::MemoryPropertyFlags memory_properties() const {
        const VkPhysicalDeviceMemoryProperties* properties = nullptr;
        vmaGetMemoryProperties(mAllocator, &properties);
        return vk::MemoryPropertyFlags(properties->memoryTypes[mInfo.memoryType].propertyFlags);
    }

private:
    void destroy() noexcept {
        if (mHandle) {
            detail::destroy_allocated(mAllocator, mHandle, mAllocation);
        }
        mHandle = Handle{};
        mAllocation = VK_NULL_HANDLE;
        mInfo = {};
    }

    VmaAllocator mAllocator = VK_NULL_HANDLE;
    VmaAllocationCreateInfo mCreateInfo{};
    VmaAllocation mAllocation = VK_NULL_HANDLE;
    VmaAllocationInfo mInfo{};
    Handle mHandle;
};

using buffer_memory = allocated_memory<vk::Buffer>;
using image_memory = allocated_memory<vk::Image>;

} // namespace tsk
