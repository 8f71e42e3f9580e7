// One device-memory allocation per buffer or image, a choice of memory type by
// required and preferred property flags, counted mapping, and flushing and
// invalidating aligned to the device's non-coherent atom size.
#include "vma/vk_mem_alloc.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

// The object behind a VmaAllocation handle. allocate fills in memory, size, type and user data,
// which stay fixed afterwards; the mapping state and the two copies change later, under the
// allocator's mMutex.
struct VmaAllocation_T {
    VkDeviceMemory mMemory = VK_NULL_HANDLE;
    // The size the driver asked for in its memory requirements, which may be larger than the
    // buffer or image itself.
    VkDeviceSize mSize = 0;
    // An index into mPresented, not a device index: it has to go through mBackingType before the
    // driver sees it.
    uint32_t mPresentedType = 0;
    // Counts vmaMapMemory calls not yet undone. The short mapping that synchronize makes for
    // itself is not counted here.
    uint32_t mMapCount = 0;
    // The driver's mapping of the whole memory while mMapCount > 0.
    void* mDeviceMapping = nullptr;
    // For presented non-coherent types: what the host sees until a flush or an invalidation.
    std::vector<unsigned char> mHostCopy;
    // The host copy as of its last exchange with the device: an atom whose bytes
    // differ from it now is one the host wrote, and only such atoms a flush
    // writes back, as a real cache writes back only the lines the host dirtied.
    std::vector<unsigned char> mCleanCopy;
    // Stays true after the last unmapping, so a later mapping hands out the same copy, with any
    // unflushed writes still in it.
    bool mHostCopyMade = false;
    void* mUserData = nullptr;
};

// The device description, type tables, flags and limit are written only while vmaCreateAllocator
// runs, so they are read without a lock afterwards. The live set and the pending count need
// mMutex.
struct VmaAllocator_T {
    VkPhysicalDevice mPhysicalDevice = VK_NULL_HANDLE;
    VkDevice mDevice = VK_NULL_HANDLE;
    const VkAllocationCallbacks* mCallbacks = nullptr;
    VmaAllocatorCreateFlags mFlags = 0;
    VkPhysicalDeviceProperties mDeviceProperties{};
    // The device's types followed by the extra presented ones.
    VkPhysicalDeviceMemoryProperties mPresented{};
    // Presented type -> device type that backs it.
    std::vector<uint32_t> mBackingType;
    // Presented types whose host view is a separate copy (non-coherent over coherent memory).
    std::vector<bool> mKeepsHostCopy;
    // The smaller of the device's limit and the caller's own, compared with live plus pending
    // allocations.
    uint32_t mMaxAllocations = 0;

    // Guards mLive, mPending and the mapping state of all allocations. It is not recursive, so
    // helpers that lock it must be called without it held.
    std::mutex mMutex;
    std::unordered_set<VmaAllocation> mLive;
    // Allocations under way: counted against the limit from the check until they
    // are live or have failed, so that concurrent requests cannot pass it together.
    uint32_t mPending = 0;
    // Atomic because the getters read the counters without taking mMutex.
    std::atomic<uint32_t> mFlushes{0};
    std::atomic<uint32_t> mInvalidations{0};
};

namespace {

constexpr VkMemoryPropertyFlags host_visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags host_coherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

VkMemoryPropertyFlags presented_flags(const VmaAllocator_T& a, uint32_t type) {
    return a.mPresented.memoryTypes[type].propertyFlags;
}

// Extra types sit behind the device's own in the same array, so the backing index leads to the
// entry the driver reported.
VkMemoryPropertyFlags device_flags(const VmaAllocator_T& a, uint32_t type) {
    return a.mPresented.memoryTypes[a.mBackingType[type]].propertyFlags;
}

// The presented type that fits best, or UINT32_MAX. A type qualifies when its device
// type is allowed by the resource, the caller allows it and it has every required
// flag; among those, most preferred flags first, then fewest flags nobody asked for
// (so a plain request does not take scarcer memory), then the lowest index.
uint32_t choose_memory_type(const VmaAllocator_T& a, uint32_t resource_type_bits, const VmaAllocationCreateInfo& info) {
    uint32_t best = UINT32_MAX;
    // Below any real count, so the first qualifying type is taken even when it holds no preferred
    // flag.
    int best_preferred = -1;
    int best_unwanted = 0;
    for (uint32_t i = 0; i < a.mPresented.memoryTypeCount; ++i) {
        // The resource's bits speak of device types and the caller's bits of presented ones, hence
        // the different indices. With two device types and an extra type 2 backed by type 1,
        // resource bits 0b10 admit presented types 1 and 2, and caller bits 0b100 then leave only
        // type 2.
        if ((resource_type_bits & (1u << a.mBackingType[i])) == 0) {
            continue;
        }
        if (info.memoryTypeBits != 0 && (info.memoryTypeBits & (1u << i)) == 0) {
            continue;
        }
        const VkMemoryPropertyFlags flags = presented_flags(a, i);
        if ((flags & info.requiredFlags) != info.requiredFlags) {
            continue;
        }
        const int preferred = std::popcount(flags & info.preferredFlags);
        const int unwanted = std::popcount(flags & ~(info.requiredFlags | info.preferredFlags));
        // Strict comparisons keep the lowest index on a full tie. If HOST_VISIBLE is required and
        // nothing preferred, a type with just that flag (0 unwanted) beats one that is also
        // HOST_COHERENT (1 unwanted), wherever the two stand.
        if (preferred > best_preferred || (preferred == best_preferred && unwanted < best_unwanted)) {
            best = i;
            best_preferred = preferred;
            best_unwanted = unwanted;
        }
    }
    return best;
}

// Reserves a slot under the lock, calls the driver without it, then turns the slot into a live
// entry. On failure the output stays null, which lets callers pass it to free_allocation without a
// check.
VkResult allocate(VmaAllocator a, const VkMemoryRequirements& requirements, const VmaAllocationCreateInfo& info,
                  bool device_address, VmaAllocation* out) {
    *out = VK_NULL_HANDLE;
    if (info.flags != 0 || info.pool != VK_NULL_HANDLE || info.usage != VMA_MEMORY_USAGE_UNKNOWN) {
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    const uint32_t type = choose_memory_type(*a, requirements.memoryTypeBits, info);
    if (type == UINT32_MAX) {
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    {
        std::lock_guard lock(a->mMutex);
        // With a limit of 4, three live allocations and one still under way, a further request is
        // refused before the driver is asked.
        if (a->mLive.size() + a->mPending >= a->mMaxAllocations) {
            return VK_ERROR_TOO_MANY_OBJECTS;
        }
        ++a->mPending;
    }
    // Gives the reserved slot back. A failure exit between the reservation and the insertion into
    // mLive has to pass through here, or the limit would shrink by one for the allocator's
    // lifetime.
    auto give_up = [a](VkResult result) {
        std::lock_guard lock(a->mMutex);
        --a->mPending;
        return result;
    };
    VkMemoryAllocateFlagsInfo flags_info{};
    flags_info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO;
    flags_info.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    VkMemoryAllocateInfo allocate_info{};
    allocate_info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    // The chained struct lives on this stack frame, which is enough because the driver reads it
    // only during the call.
    allocate_info.pNext = device_address ? &flags_info : nullptr;
    allocate_info.allocationSize = requirements.size;
    // The driver knows only its own types, so a presented extra type is replaced by the one behind
    // it.
    allocate_info.memoryTypeIndex = a->mBackingType[type];
    VkDeviceMemory memory = VK_NULL_HANDLE;
    const VkResult result = vkAllocateMemory(a->mDevice, &allocate_info, a->mCallbacks, &memory);
    if (result != VK_SUCCESS) {
        return give_up(result);
    }
    // An allocation failure comes back as null here, so the device memory just obtained can be
    // released and the error reported as a VkResult.
    auto* allocation = new (std::nothrow) VmaAllocation_T;
    if (allocation == nullptr) {
        vkFreeMemory(a->mDevice, memory, a->mCallbacks);
        return give_up(VK_ERROR_OUT_OF_HOST_MEMORY);
    }
    allocation->mMemory = memory;
    allocation->mSize = requirements.size;
    allocation->mPresentedType = type;
    allocation->mUserData = info.pUserData;
    {
        // Both changes happen under one lock, so no other thread sees the allocation counted twice
        // or not at all.
        std::lock_guard lock(a->mMutex);
        --a->mPending;
        a->mLive.insert(allocation);
    }
    *out = allocation;
    return VK_SUCCESS;
}

// Leaves mLive alone, so vmaDestroyAllocator can call it while walking that set. One unmap is
// enough whatever the count, because the driver's mapping was made only once.
void release(VmaAllocator a, VmaAllocation allocation) {
    if (allocation->mMapCount > 0) {
        vkUnmapMemory(a->mDevice, allocation->mMemory);
    }
    vkFreeMemory(a->mDevice, allocation->mMemory, a->mCallbacks);
    delete allocation;
}

// Removes the allocation from the live set under the lock, then frees it outside. Null is accepted
// because the create functions pass it when allocate itself failed.
void free_allocation(VmaAllocator a, VmaAllocation allocation) {
    if (allocation == VK_NULL_HANDLE) {
        return;
    }
    {
        std::lock_guard lock(a->mMutex);
        a->mLive.erase(allocation);
    }
    release(a, allocation);
}

// Takes no lock. vmaGetAllocationInfo holds it around the call, while the create functions call
// this before the new handle has been returned to anyone.
void fill_info(VmaAllocation allocation, VmaAllocationInfo* info) {
    if (info == nullptr) {
        return;
    }
    info->memoryType = allocation->mPresentedType;
    info->deviceMemory = allocation->mMemory;
    // The memory belongs to this one resource, which is bound at its start.
    info->offset = 0;
    info->size = allocation->mSize;
    // The same choice of pointer as in vmaMapMemory: the host copy where one exists, else the
    // driver's mapping. A kept copy is not reported while the allocation is unmapped.
    info->pMappedData = allocation->mMapCount == 0  ? nullptr
                        : allocation->mHostCopyMade ? static_cast<void*>(allocation->mHostCopy.data())
                                                    : allocation->mDeviceMapping;
    info->pUserData = allocation->mUserData;
}

// Half open: mEnd is the first byte past the range, and mEnd <= mBegin means there is nothing to
// move.
struct byte_range {
    VkDeviceSize mBegin;
    VkDeviceSize mEnd;
};

// [offset, offset + size) widened to whole atoms and clamped to the allocation.
byte_range aligned_range(const VmaAllocator_T& a, const VmaAllocation_T& allocation, VkDeviceSize offset,
                         VkDeviceSize size) {
    // The lower bound of 1 keeps the divisions below from dividing by zero. With atom 64 and an
    // allocation of 1000 bytes, offset 100 and size 50 give begin 64 and end 213 / 64 * 64 = 192.
    const VkDeviceSize atom = std::max<VkDeviceSize>(a.mDeviceProperties.limits.nonCoherentAtomSize, 1);
    const VkDeviceSize begin = std::min(offset, allocation.mSize) / atom * atom;
    VkDeviceSize end = allocation.mSize;
    // Comparing size with what is left after offset avoids a sum that could wrap for huge sizes.
    // Offset 900 and size 90 in 1000 bytes round up to 1024 and are clamped back to 1000.
    if (size != VK_WHOLE_SIZE && offset < allocation.mSize && size < allocation.mSize - offset) {
        end = std::min(allocation.mSize, (offset + size + atom - 1) / atom * atom);
    }
    return {begin, end};
}

// Names the way the bytes travel: a flush is host_to_device, an invalidation device_to_host.
enum class direction { host_to_device, device_to_host };

// Moves a range between the host's view and the device memory: the driver's
// flush or invalidation for non-coherent device types, the copy for kept host copies.
VkResult synchronize(VmaAllocator a, VmaAllocation allocation, VkDeviceSize offset, VkDeviceSize size, direction dir) {
    if (a == VK_NULL_HANDLE || allocation == VK_NULL_HANDLE) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    const uint32_t type = allocation->mPresentedType;
    // The presented flags decide, not the device's: a type presented as non-coherent over coherent
    // memory must still go through the copy below.
    if ((presented_flags(*a, type) & host_coherent) != 0) {
        return VK_SUCCESS;
    }
    if ((presented_flags(*a, type) & host_visible) == 0) {
        return VK_ERROR_MEMORY_MAP_FAILED;
    }
    // An empty range asks for nothing, at any offset.
    if (size == 0) {
        return VK_SUCCESS;
    }
    const byte_range range = aligned_range(*a, *allocation, offset, size);
    if (range.mEnd <= range.mBegin) {
        return VK_SUCCESS;
    }
    // Held until the end, since a concurrent vmaUnmapMemory could otherwise take the mapping away
    // in the middle of a copy.
    std::lock_guard lock(a->mMutex);
    // The driver's calls need the memory mapped; map it for the moment if nobody has.
    const bool temporary = allocation->mMapCount == 0;
    void* device_view = allocation->mDeviceMapping;
    if (temporary) {
        // The address goes into a local variable only, because mDeviceMapping stands for a mapping
        // counted in mMapCount. This path also lets writes to a kept host copy be flushed after
        // the caller has unmapped.
        const VkResult result = vkMapMemory(a->mDevice, allocation->mMemory, 0, VK_WHOLE_SIZE, 0, &device_view);
        if (result != VK_SUCCESS) {
            return result;
        }
    }
    VkResult result = VK_SUCCESS;
    // Here the backing type counts. Host copies are kept only over coherent memory, so one
    // allocation needs either the copying or the driver's call, not both.
    const bool driver_non_coherent = (device_flags(*a, type) & host_coherent) == 0;
    VkMappedMemoryRange mapped{};
    mapped.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    mapped.memory = allocation->mMemory;
    mapped.offset = range.mBegin;
    // Vulkan wants the offset to be a multiple of the atom size, and the size too unless the range
    // ends with the memory; aligned_range yields exactly such ranges.
    mapped.size = range.mEnd - range.mBegin;
    auto* device_bytes = static_cast<unsigned char*>(device_view);
    if (dir == direction::host_to_device) {
        if (allocation->mHostCopyMade) {
            // Atom by atom, only where the host wrote: the bytes the device
            // wrote meanwhile elsewhere in the range stay.
            const VkDeviceSize atom = std::max<VkDeviceSize>(a->mDeviceProperties.limits.nonCoherentAtomSize, 1);
            // The start is already a multiple of the atom, and only the last step can be shorter.
            // For the range 64 to 192 with atom 64, a host write at byte 130 copies bytes 128 to
            // 191, while a device write at byte 70 survives.
            for (VkDeviceSize begin = range.mBegin; begin < range.mEnd; begin += atom) {
                const VkDeviceSize length = std::min(atom, range.mEnd - begin);
                unsigned char* host = allocation->mHostCopy.data() + begin;
                unsigned char* clean = allocation->mCleanCopy.data() + begin;
                if (std::memcmp(host, clean, length) != 0) {
                    std::memcpy(device_bytes + begin, host, length);
                    // Marks the atom as clean again, so another flush without new host writes
                    // leaves the device's bytes alone.
                    std::memcpy(clean, host, length);
                }
            }
        }
        if (driver_non_coherent) {
            result = vkFlushMappedMemoryRanges(a->mDevice, 1, &mapped);
        }
        ++a->mFlushes;
    } else {
        // The reverse of the flush order: the driver refreshes its mapping first, since the copy
        // below reads from it.
        if (driver_non_coherent) {
            result = vkInvalidateMappedMemoryRanges(a->mDevice, 1, &mapped);
        }
        // Host writes in the range that were not flushed are overwritten here. Both copies take
        // the same bytes, so a later flush finds nothing to write back from this range.
        if (result == VK_SUCCESS && allocation->mHostCopyMade) {
            std::memcpy(allocation->mHostCopy.data() + range.mBegin, device_bytes + range.mBegin,
                        range.mEnd - range.mBegin);
            std::memcpy(allocation->mCleanCopy.data() + range.mBegin, device_bytes + range.mBegin,
                        range.mEnd - range.mBegin);
        }
        ++a->mInvalidations;
    }
    // Runs after a failed driver call too, so the memory is left unmapped as it was found.
    if (temporary) {
        vkUnmapMemory(a->mDevice, allocation->mMemory);
    }
    return result;
}

} // namespace

extern "C" {

// Builds the table of presented types and hands the allocator out only when complete; on failure
// the output handle stays null if there is one to write to.
VkResult vmaCreateAllocator(const VmaAllocatorCreateInfo* info, VmaAllocator* out) {
    if (out == nullptr) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    *out = VK_NULL_HANDLE;
    if (info == nullptr || info->physicalDevice == VK_NULL_HANDLE || info->device == VK_NULL_HANDLE ||
        (info->extraMemoryTypeCount != 0 && info->pExtraMemoryTypeFlags == nullptr)) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    auto* a = new (std::nothrow) VmaAllocator_T;
    if (a == nullptr) {
        return VK_ERROR_OUT_OF_HOST_MEMORY;
    }
    a->mPhysicalDevice = info->physicalDevice;
    a->mDevice = info->device;
    a->mCallbacks = info->pAllocationCallbacks;
    a->mFlags = info->flags;
    vkGetPhysicalDeviceProperties(info->physicalDevice, &a->mDeviceProperties);
    vkGetPhysicalDeviceMemoryProperties(info->physicalDevice, &a->mPresented);
    // Saved before the loop below raises memoryTypeCount, so an extra type can be backed only by a
    // real device type and not by another extra one.
    const uint32_t device_types = a->mPresented.memoryTypeCount;
    for (uint32_t i = 0; i < device_types; ++i) {
        // The device's own types back themselves and need no copy, since the driver handles their
        // coherence.
        a->mBackingType.push_back(i);
        a->mKeepsHostCopy.push_back(false);
    }
    for (uint32_t e = 0; e < info->extraMemoryTypeCount; ++e) {
        const VkMemoryPropertyFlags wanted = info->pExtraMemoryTypeFlags[e];
        uint32_t backing = UINT32_MAX;
        for (uint32_t i = 0; i < device_types && backing == UINT32_MAX; ++i) {
            // Further flags on the device type do not matter. A wish for HOST_VISIBLE alone is met
            // by a HOST_VISIBLE and HOST_COHERENT type.
            if ((a->mPresented.memoryTypes[i].propertyFlags & wanted) == wanted) {
                backing = i;
            }
        }
        // The second test keeps the append below within the fixed array of VK_MAX_MEMORY_TYPES
        // entries. Nothing has been allocated from the device yet, so deleting the object undoes
        // everything.
        if (backing == UINT32_MAX || a->mPresented.memoryTypeCount >= VK_MAX_MEMORY_TYPES) {
            delete a;
            return VK_ERROR_FEATURE_NOT_PRESENT;
        }
        const uint32_t index = a->mPresented.memoryTypeCount++;
        // Only the wanted flags are shown, even if the backing type has more; this is how coherent
        // device memory comes to be presented as non-coherent.
        a->mPresented.memoryTypes[index].propertyFlags = wanted;
        a->mPresented.memoryTypes[index].heapIndex = a->mPresented.memoryTypes[backing].heapIndex;
        // Both vectors grow in step with memoryTypes, because all three are read with the same
        // presented index.
        a->mBackingType.push_back(backing);
        const bool coherent_backing = (a->mPresented.memoryTypes[backing].propertyFlags & host_coherent) != 0;
        // Over non-coherent backing memory no copy is kept: the driver's own flush and
        // invalidation do the work there.
        a->mKeepsHostCopy.push_back((wanted & host_visible) != 0 && (wanted & host_coherent) == 0 && coherent_backing);
    }
    a->mMaxAllocations = a->mDeviceProperties.limits.maxMemoryAllocationCount;
    // Can lower the limit but not raise it: with a device limit of 4096, a request for 10 gives 10
    // and one for 5000 gives 4096.
    if (info->maxAllocationCount != 0) {
        a->mMaxAllocations = std::min(a->mMaxAllocations, info->maxAllocationCount);
    }
    *out = a;
    return VK_SUCCESS;
}

// Takes no lock, so no other thread may still be using the allocator.
void vmaDestroyAllocator(VmaAllocator a) {
    if (a == VK_NULL_HANDLE) {
        return;
    }
    if (!a->mLive.empty()) {
        std::fprintf(stderr, "vmaDestroyAllocator: %zu allocations were still alive; their memory is freed now\n",
                     a->mLive.size());
    }
    // Calls release instead of free_allocation, which would erase from the set being walked. The
    // buffers and images bound to this memory are not destroyed here.
    for (VmaAllocation allocation : a->mLive) {
        release(a, allocation);
    }
    delete a;
}

// The pointer leads into the allocator itself, so it is valid only until vmaDestroyAllocator. The
// table includes the extra types.
void vmaGetMemoryProperties(VmaAllocator a, const VkPhysicalDeviceMemoryProperties** out) {
    *out = &a->mPresented;
}

// An index past the presented types yields 0 flags instead of reading beyond the valid entries.
void vmaGetMemoryTypeProperties(VmaAllocator a, uint32_t type, VkMemoryPropertyFlags* flags) {
    *flags = type < a->mPresented.memoryTypeCount ? a->mPresented.memoryTypes[type].propertyFlags : 0;
}

void vmaGetPhysicalDeviceProperties(VmaAllocator a, const VkPhysicalDeviceProperties** out) {
    *out = &a->mDeviceProperties;
}

// The buffer comes first because its memory requirements can only be asked of an existing one.
// Both output handles are set only after binding succeeded, and a failure undoes the steps taken.
VkResult vmaCreateBuffer(VmaAllocator a, const VkBufferCreateInfo* buffer_info,
                         const VmaAllocationCreateInfo* allocation_info, VkBuffer* buffer, VmaAllocation* allocation,
                         VmaAllocationInfo* info) {
    if (buffer == nullptr || allocation == nullptr) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    *buffer = VK_NULL_HANDLE;
    *allocation = VK_NULL_HANDLE;
    if (a == VK_NULL_HANDLE || buffer_info == nullptr || allocation_info == nullptr) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    VkBuffer created = VK_NULL_HANDLE;
    VkResult result = vkCreateBuffer(a->mDevice, buffer_info, a->mCallbacks, &created);
    if (result != VK_SUCCESS) {
        return result;
    }
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(a->mDevice, created, &requirements);
    // Both the allocator's flag and the buffer's usage are needed; either alone leaves the
    // allocation without the device-address flag.
    const bool device_address = (a->mFlags & VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT) != 0 &&
                                (buffer_info->usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) != 0;
    VmaAllocation memory = VK_NULL_HANDLE;
    result = allocate(a, requirements, *allocation_info, device_address, &memory);
    if (result == VK_SUCCESS) {
        result = vkBindBufferMemory(a->mDevice, created, memory->mMemory, 0);
    }
    if (result != VK_SUCCESS) {
        // Reached from a failed allocation as well as a failed binding; in the first case memory
        // is still null and free_allocation does nothing.
        vkDestroyBuffer(a->mDevice, created, a->mCallbacks);
        free_allocation(a, memory);
        return result;
    }
    *buffer = created;
    *allocation = memory;
    fill_info(memory, info);
    return VK_SUCCESS;
}

// The buffer goes before the memory it is bound to. Either handle may be null, and the other is
// still released.
void vmaDestroyBuffer(VmaAllocator a, VkBuffer buffer, VmaAllocation allocation) {
    if (a == VK_NULL_HANDLE) {
        return;
    }
    if (buffer != VK_NULL_HANDLE) {
        vkDestroyBuffer(a->mDevice, buffer, a->mCallbacks);
    }
    free_allocation(a, allocation);
}

// Follows the same steps and the same undoing as vmaCreateBuffer, with the image calls in place of
// the buffer ones.
VkResult vmaCreateImage(VmaAllocator a, const VkImageCreateInfo* image_info,
                        const VmaAllocationCreateInfo* allocation_info, VkImage* image, VmaAllocation* allocation,
                        VmaAllocationInfo* info) {
    if (image == nullptr || allocation == nullptr) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    *image = VK_NULL_HANDLE;
    *allocation = VK_NULL_HANDLE;
    if (a == VK_NULL_HANDLE || image_info == nullptr || allocation_info == nullptr) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    VkImage created = VK_NULL_HANDLE;
    VkResult result = vkCreateImage(a->mDevice, image_info, a->mCallbacks, &created);
    if (result != VK_SUCCESS) {
        return result;
    }
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(a->mDevice, created, &requirements);
    VmaAllocation memory = VK_NULL_HANDLE;
    // The device-address flag is passed as false, since it is buffers whose addresses are asked
    // for.
    result = allocate(a, requirements, *allocation_info, false, &memory);
    if (result == VK_SUCCESS) {
        result = vkBindImageMemory(a->mDevice, created, memory->mMemory, 0);
    }
    if (result != VK_SUCCESS) {
        vkDestroyImage(a->mDevice, created, a->mCallbacks);
        free_allocation(a, memory);
        return result;
    }
    *image = created;
    *allocation = memory;
    fill_info(memory, info);
    return VK_SUCCESS;
}

// Same order and null handling as vmaDestroyBuffer.
void vmaDestroyImage(VmaAllocator a, VkImage image, VmaAllocation allocation) {
    if (a == VK_NULL_HANDLE) {
        return;
    }
    if (image != VK_NULL_HANDLE) {
        vkDestroyImage(a->mDevice, image, a->mCallbacks);
    }
    free_allocation(a, allocation);
}

void vmaGetAllocationInfo(VmaAllocator a, VmaAllocation allocation, VmaAllocationInfo* info) {
    // The reported address depends on the map count, which another thread may be changing.
    std::lock_guard lock(a->mMutex);
    fill_info(allocation, info);
}

// Returns the host's view of the memory: the kept copy for types that have one, else the driver's
// mapping. Nested calls get the same address.
VkResult vmaMapMemory(VmaAllocator a, VmaAllocation allocation, void** data) {
    if (data == nullptr) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    *data = nullptr;
    if (a == VK_NULL_HANDLE || allocation == VK_NULL_HANDLE) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    if ((presented_flags(*a, allocation->mPresentedType) & host_visible) == 0) {
        return VK_ERROR_MEMORY_MAP_FAILED;
    }
    std::lock_guard lock(a->mMutex);
    // Vulkan does not allow mapping memory that is already mapped, so only the first call reaches
    // the driver and later ones just count.
    if (allocation->mMapCount == 0) {
        const VkResult result =
            vkMapMemory(a->mDevice, allocation->mMemory, 0, VK_WHOLE_SIZE, 0, &allocation->mDeviceMapping);
        if (result != VK_SUCCESS) {
            // After a failed call the pointer's content is not to be relied on, so it is reset to
            // match the unchanged count of zero.
            allocation->mDeviceMapping = nullptr;
            return result;
        }
        // The host copy is taken once and from then on changes only by flush and invalidation.
        if (a->mKeepsHostCopy[allocation->mPresentedType] && !allocation->mHostCopyMade) {
            const auto* bytes = static_cast<const unsigned char*>(allocation->mDeviceMapping);
            allocation->mHostCopy.assign(bytes, bytes + allocation->mSize);
            // Equal copies mean that no atom counts as written by the host yet.
            allocation->mCleanCopy = allocation->mHostCopy;
            allocation->mHostCopyMade = true;
        }
    }
    // Raised only once the mapping has succeeded, so a failed call needs no matching
    // vmaUnmapMemory.
    ++allocation->mMapCount;
    *data = allocation->mHostCopyMade ? static_cast<void*>(allocation->mHostCopy.data()) : allocation->mDeviceMapping;
    return VK_SUCCESS;
}

void vmaUnmapMemory(VmaAllocator a, VmaAllocation allocation) {
    if (a == VK_NULL_HANDLE || allocation == VK_NULL_HANDLE) {
        return;
    }
    std::lock_guard lock(a->mMutex);
    // An unmap without a matching map is ignored; decrementing the unsigned count would wrap it
    // around.
    if (allocation->mMapCount == 0) {
        return;
    }
    // Only the driver's mapping ends here. The host copy remains, and unflushed writes do not
    // reach the device by unmapping.
    if (--allocation->mMapCount == 0) {
        vkUnmapMemory(a->mDevice, allocation->mMemory);
        allocation->mDeviceMapping = nullptr;
    }
}

VkResult vmaFlushAllocation(VmaAllocator a, VmaAllocation allocation, VkDeviceSize offset, VkDeviceSize size) {
    return synchronize(a, allocation, offset, size, direction::host_to_device);
}

VkResult vmaInvalidateAllocation(VmaAllocator a, VmaAllocation allocation, VkDeviceSize offset, VkDeviceSize size) {
    return synchronize(a, allocation, offset, size, direction::device_to_host);
}

// Counts finished allocations only; those still pending inside allocate are left out, although
// they count against the limit.
uint32_t vmaGetAllocationCount(VmaAllocator a) {
    std::lock_guard lock(a->mMutex);
    return static_cast<uint32_t>(a->mLive.size());
}

VmaAllocatorCreateFlags vmaGetAllocatorFlags(VmaAllocator a) {
    return a->mFlags;
}

uint32_t vmaGetFlushCount(VmaAllocator a) {
    return a->mFlushes.load();
}

uint32_t vmaGetInvalidateCount(VmaAllocator a) {
    return a->mInvalidations.load();
}

} // extern "C"
