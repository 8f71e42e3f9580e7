// The project's own memory allocator: the subset of the Vulkan Memory Allocator
// interface that the resource layer calls (see ../../README.md), plus a few
// calls of its own for tests (marked below).
//
// Every buffer and image gets a device-memory allocation of its own. Calls
// report failures through their VkResult and leave their output handles null.
#pragma once

#include <stdint.h>

#include <vulkan/vulkan.h>

VK_DEFINE_HANDLE(VmaAllocator)
VK_DEFINE_HANDLE(VmaAllocation)
VK_DEFINE_HANDLE(VmaPool)

#ifdef __cplusplus
extern "C" {
#endif

typedef enum VmaAllocatorCreateFlagBits {
    // Memory of buffers created with VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT is
    // allocated with VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT, so their address can be asked for.
    VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT = 0x00000020,
    VMA_ALLOCATOR_CREATE_FLAG_BITS_MAX_ENUM = 0x7FFFFFFF
} VmaAllocatorCreateFlagBits;
typedef VkFlags VmaAllocatorCreateFlags;

typedef struct VmaAllocatorCreateInfo {
    VmaAllocatorCreateFlags flags;
    VkPhysicalDevice physicalDevice;
    VkDevice device;
    // Passed to every vkAllocateMemory and vkFreeMemory; may be null.
    const VkAllocationCallbacks* pAllocationCallbacks;
    VkInstance instance;
    uint32_t vulkanApiVersion;

    // --- this allocator's own settings, for tests; zero means "as the device says" ---
    // Memory types presented after the device's own, each backed by the first
    // device type whose properties contain all of its flags. A presented type
    // without HOST_COHERENT keeps host writes in a host-side copy until they are
    // flushed, and refreshes that copy only when invalidated, as non-coherent
    // memory may behave; a type without HOST_VISIBLE cannot be mapped.
    uint32_t extraMemoryTypeCount;
    const VkMemoryPropertyFlags* pExtraMemoryTypeFlags;
    // Lower limit of live allocations than the device's maxMemoryAllocationCount.
    uint32_t maxAllocationCount;
} VmaAllocatorCreateInfo;

typedef enum VmaMemoryUsage {
    // No usage hint: the memory type is chosen from the required and preferred flags alone.
    VMA_MEMORY_USAGE_UNKNOWN = 0,
    VMA_MEMORY_USAGE_MAX_ENUM = 0x7FFFFFFF
} VmaMemoryUsage;

typedef VkFlags VmaAllocationCreateFlags;

typedef struct VmaAllocationCreateInfo {
    // No flags are supported; any set flag fails with VK_ERROR_FEATURE_NOT_PRESENT.
    VmaAllocationCreateFlags flags;
    VmaMemoryUsage usage;
    // Every flag here must be present in the chosen type.
    VkMemoryPropertyFlags requiredFlags;
    // Among the types that qualify, the one holding most of these wins.
    VkMemoryPropertyFlags preferredFlags;
    // Allowed memory types (bit i: type i); 0 allows all.
    uint32_t memoryTypeBits;
    // Custom pools are not supported; must be null.
    VmaPool pool;
    void* pUserData;
    float priority;
} VmaAllocationCreateInfo;

typedef struct VmaAllocationInfo {
    uint32_t memoryType;
    VkDeviceMemory deviceMemory;
    VkDeviceSize offset;
    VkDeviceSize size;
    // The host address while the allocation is mapped, else null.
    void* pMappedData;
    void* pUserData;
} VmaAllocationInfo;

VkResult vmaCreateAllocator(const VmaAllocatorCreateInfo* pCreateInfo, VmaAllocator* pAllocator);
// Memory of allocations still alive is freed (with a message on standard error):
// destroy every buffer and image first.
void vmaDestroyAllocator(VmaAllocator allocator);

void vmaGetMemoryProperties(VmaAllocator allocator,
                            const VkPhysicalDeviceMemoryProperties** ppPhysicalDeviceMemoryProperties);
void vmaGetMemoryTypeProperties(VmaAllocator allocator, uint32_t memoryTypeIndex, VkMemoryPropertyFlags* pFlags);
void vmaGetPhysicalDeviceProperties(VmaAllocator allocator,
                                    const VkPhysicalDeviceProperties** ppPhysicalDeviceProperties);

// Creates the buffer, allocates memory of a fitting type and binds it. No type
// fulfils the required flags: VK_ERROR_FEATURE_NOT_PRESENT; the live-allocation
// limit reached: VK_ERROR_TOO_MANY_OBJECTS. pAllocationInfo may be null.
VkResult vmaCreateBuffer(VmaAllocator allocator, const VkBufferCreateInfo* pBufferCreateInfo,
                         const VmaAllocationCreateInfo* pAllocationCreateInfo, VkBuffer* pBuffer,
                         VmaAllocation* pAllocation, VmaAllocationInfo* pAllocationInfo);
void vmaDestroyBuffer(VmaAllocator allocator, VkBuffer buffer, VmaAllocation allocation);

VkResult vmaCreateImage(VmaAllocator allocator, const VkImageCreateInfo* pImageCreateInfo,
                        const VmaAllocationCreateInfo* pAllocationCreateInfo, VkImage* pImage,
                        VmaAllocation* pAllocation, VmaAllocationInfo* pAllocationInfo);
void vmaDestroyImage(VmaAllocator allocator, VkImage image, VmaAllocation allocation);

void vmaGetAllocationInfo(VmaAllocator allocator, VmaAllocation allocation, VmaAllocationInfo* pAllocationInfo);

// Mapping is counted: the memory is mapped by the first call and unmapped by the
// last matching vmaUnmapMemory. Memory of a type without HOST_VISIBLE:
// VK_ERROR_MEMORY_MAP_FAILED and a null pointer.
VkResult vmaMapMemory(VmaAllocator allocator, VmaAllocation allocation, void** ppData);
void vmaUnmapMemory(VmaAllocator allocator, VmaAllocation allocation);

// Make host writes visible to the device (flush) and device writes visible to the
// host (invalidate) for the range [offset, offset + size) of the allocation
// (VK_WHOLE_SIZE: up to its end). The range is widened to multiples of the
// device's nonCoherentAtomSize and clamped to the allocation. Nothing happens
// for HOST_COHERENT types.
VkResult vmaFlushAllocation(VmaAllocator allocator, VmaAllocation allocation, VkDeviceSize offset, VkDeviceSize size);
VkResult vmaInvalidateAllocation(VmaAllocator allocator, VmaAllocation allocation, VkDeviceSize offset,
                                 VkDeviceSize size);

// --- this allocator's own calls, for tests ---
// Allocations currently alive.
uint32_t vmaGetAllocationCount(VmaAllocator allocator);
// The flags the allocator was created with.
VmaAllocatorCreateFlags vmaGetAllocatorFlags(VmaAllocator allocator);
// Flushes and invalidations that reached memory, since creation.
uint32_t vmaGetFlushCount(VmaAllocator allocator);
uint32_t vmaGetInvalidateCount(VmaAllocator allocator);

#ifdef __cplusplus
}
#endif
