/*
 * Creates buffers through the Vulkan Memory Allocator, maps their memory for the host, and fills
 * or copies them. Creation merges the usages asked for by the caller, the memory kind and the
 * metadata records, and takes the size from the first record. Filling writes host-visible memory
 * through a scoped mapping; other memory gets a temporary staging buffer and a recorded copy.
 * Recorded work follows one order: get the command buffer from the sync, run its before handler,
 * record, run its after handler, submit. Ranges and transfer usages are checked before that
 * sequence starts, so a refused call records nothing.
 */
#include "tsk/buffer.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "tsk/command_buffer.hpp"
#include "tsk/queue.hpp"
#include "tsk/sync.hpp"

namespace tsk {

namespace {

// The device's function for buffer device addresses. Asking for the address of
// memory that was not allocated for device addresses is invalid, and the function
// may not exist at all: both are refused before any buffer is made.
PFN_vkGetBufferDeviceAddress device_address_function(vk::Device device, VmaAllocator allocator) {
    if ((vmaGetAllocatorFlags(allocator) & VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT) == 0) {
        throw runtime_error("A buffer with shader device address usage was requested, but the memory allocator was "
                            "not created with buffer device addresses enabled.");
    }
    // The lookup gives null for a name the device does not offer, so the extension's name is tried
    // first and the core name second. Both names have the same signature, which lets one pointer
    // type serve for either.
    auto function =
        reinterpret_cast<PFN_vkGetBufferDeviceAddress>(vkGetDeviceProcAddr(device, "vkGetBufferDeviceAddressKHR"));
    if (function == nullptr) {
        function =
            reinterpret_cast<PFN_vkGetBufferDeviceAddress>(vkGetDeviceProcAddr(device, "vkGetBufferDeviceAddress"));
    }
    if (function == nullptr) {
        throw runtime_error("A buffer with shader device address usage was requested, but the device offers neither "
                            "vkGetBufferDeviceAddressKHR nor vkGetBufferDeviceAddress.");
    }
    return function;
}

} // namespace

// Pairs the memory properties an allocation must have with the buffer usage that memory kind
// needs. Device-local kinds get TransferDst because fill reaches memory the host can't see through
// a copy; the readback kind adds TransferSrc so that the contents can be copied out again.
memory_usage_requirements requirements_of(memory_usage usage) {
    using mp = vk::MemoryPropertyFlagBits;
    using bu = vk::BufferUsageFlagBits;
    switch (usage) {
    case memory_usage::host_visible:
        return {mp::eHostVisible, {}};
    case memory_usage::host_visible_coherent:
        return {mp::eHostVisible | mp::eHostCoherent, {}};
    case memory_usage::host_visible_cached:
        return {mp::eHostVisible | mp::eHostCached, {}};
    case memory_usage::device_local:
        return {mp::eDeviceLocal, bu::eTransferDst};
    case memory_usage::device_local_readback:
        return {mp::eDeviceLocal, bu::eTransferSrc | bu::eTransferDst};
    case memory_usage::device_local_protected:
        return {mp::eDeviceLocal | mp::eProtected, bu::eTransferDst};
    }
    return {};
}

// Vulkan wants the families of a concurrent buffer to be distinct and at least two. Sorting first
// brings duplicates together, since std::unique removes only neighbours: {2, 0, 2} becomes {0, 2}
// and is shared concurrently, while {1, 1} becomes {1} and gives the default settings with no
// family list, as does an empty input.
sharing_settings sharing_for_queue_families(std::vector<std::uint32_t> families) {
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    if (families.size() < 2) {
        return {};
    }
    return {vk::SharingMode::eConcurrent, std::move(families)};
}

// --- scoped_mapping ---

scoped_mapping::scoped_mapping(buffer_memory& memory, mapping_access access) : mMemory(&memory), mAccess(access) {
    // The allocator counts mappings, so each successful map needs exactly one unmap. The mapping
    // keeps a pointer to the buffer_memory object, which must therefore stay alive and in place
    // until the mapping ends.
    const VkResult result = vmaMapMemory(memory.allocator(), memory.allocation(), &mMappedPointer);
    if (result != VK_SUCCESS || mMappedPointer == nullptr) {
        mMemory = nullptr;
        mMappedPointer = nullptr;
        throw runtime_error(fmt::format("Couldn't map the memory of a buffer of {} bytes: {}.", memory.info().size,
                                        describe_allocator_result(result)));
    }
    // The allocator leaves host-coherent memory alone, so this costs nothing there.
    if (any_of(access, mapping_access::read)) {
        const VkResult invalidated = vmaInvalidateAllocation(memory.allocator(), memory.allocation(), 0, VK_WHOLE_SIZE);
        if (invalidated != VK_SUCCESS) {
            // Reading would see stale bytes: give the mapping back and say so.
            vmaUnmapMemory(memory.allocator(), memory.allocation());
            // The destructor does not run for an object whose constructor throws, which is why the
            // unmap is done by hand above. The message below reads from the parameter, as mMemory
            // is already null.
            mMemory = nullptr;
            mMappedPointer = nullptr;
            throw runtime_error(fmt::format("Couldn't make the device's writes to a buffer of {} bytes visible: {}.",
                                            memory.info().size, describe_allocator_result(invalidated)));
        }
    }
}

// Nulling the source's mMemory turns its destructor into a no-op, so the flush and the unmap
// happen once, in the object that now holds the mapping. The flush range moves along with it.
scoped_mapping::scoped_mapping(scoped_mapping&& other) noexcept
    : mMemory(std::exchange(other.mMemory, nullptr)), mAccess(other.mAccess),
      mMappedPointer(std::exchange(other.mMappedPointer, nullptr)), mFlushOffset(other.mFlushOffset),
      mFlushSize(other.mFlushSize) {}

scoped_mapping::~scoped_mapping() {
    if (mMemory == nullptr) {
        return;
    }
    // The flush has to come before the unmap, because Vulkan flushes only ranges of memory that is
    // currently mapped. A mapping made for reading alone has nothing to hand to the device and
    // skips it.
    if (any_of(mAccess, mapping_access::write)) {
        vmaFlushAllocation(mMemory->allocator(), mMemory->allocation(), mFlushOffset, mFlushSize);
    }
    vmaUnmapMemory(mMemory->allocator(), mMemory->allocation());
    mMemory = nullptr;
}

// --- buffer_t ---

buffer_t::buffer_t(buffer_t&& other) noexcept
    : mMetas(std::move(other.mMetas)), mQueueFamilies(std::move(other.mQueueFamilies)), mCreateInfo(other.mCreateInfo),
      mPhysicalDevice(other.mPhysicalDevice), mDevice(other.mDevice), mUsageFlags(other.mUsageFlags),
      mMemory(std::move(other.mMemory)), mDeviceAddress(std::exchange(other.mDeviceAddress, std::nullopt)),
      mDescriptorInfo(std::exchange(other.mDescriptorInfo, std::nullopt)), mUniqueId(std::move(other.mUniqueId)) {
    // A moved-from buffer has no metadata records, so meta_at_index throws on it for any index.
    other.mMetas.clear();
}

buffer_t& buffer_t::operator=(buffer_t&& other) noexcept {
    if (this != &other) {
        mMemory = std::move(other.mMemory);
        mMetas = std::move(other.mMetas);
        other.mMetas.clear();
        mQueueFamilies = std::move(other.mQueueFamilies);
        // The create info points into the storage of mQueueFamilies. Moving the vector hands over
        // that storage rather than copying the elements, so the copied pointer stays valid here.
        mCreateInfo = other.mCreateInfo;
        mPhysicalDevice = other.mPhysicalDevice;
        mDevice = other.mDevice;
        mUsageFlags = other.mUsageFlags;
        // Moving a std::optional leaves the source engaged. Exchanging it with nullopt keeps the
        // moved-from buffer from still reporting an address or a descriptor for a handle it has
        // given up.
        mDeviceAddress = std::exchange(other.mDeviceAddress, std::nullopt);
        mDescriptorInfo = std::exchange(other.mDescriptorInfo, std::nullopt);
        mUniqueId = std::move(other.mUniqueId);
    }
    return *this;
}

// Validates the records and usages, settles queue sharing, then allocates buffer and memory
// together. Everything that can be refused from the arguments alone is refused before
// vmaCreateBuffer, so these early throws have no Vulkan object to release.
owning_resource<buffer_t> buffer_t::create(vk::PhysicalDevice physical_device, vk::Device device,
                                           VmaAllocator allocator, memory_usage usage,
                                           vk::BufferUsageFlags additional_usage,
                                           std::vector<buffer_meta_variant> metas,
                                           const std::vector<std::reference_wrapper<const queue>>& queues) {
    if (metas.empty()) {
        throw runtime_error("A buffer needs at least one metadata record; its size comes from the first.");
    }
    const memory_usage_requirements requirements = requirements_of(usage);
    vk::BufferUsageFlags usage_flags = additional_usage | requirements.mExtraBufferUsage;
    // Every record adds its usage, although only the first one decides the size: the others
    // describe the same bytes in another role. A first record of 256 bytes and a second of 64 give
    // a buffer of 256 bytes usable in both roles.
    for (const auto& meta : metas) {
        usage_flags |= as_buffer_meta(meta).buffer_usage_flags();
    }
    if (!usage_flags) {
        throw runtime_error("A buffer needs at least one usage: neither the caller, the memory usage nor the "
                            "metadata records gave any.");
    }
    const vk::DeviceSize size = as_buffer_meta(metas.front()).total_size();
    // Stays null unless an address is wanted, and so doubles as the flag for the query after
    // creation.
    PFN_vkGetBufferDeviceAddress get_device_address = nullptr;
    if (usage_flags & vk::BufferUsageFlagBits::eShaderDeviceAddress) {
        get_device_address = device_address_function(device, allocator);
    }

    std::vector<std::uint32_t> families;
    for (const queue& q : queues) {
        families.push_back(q.family_index());
    }
    sharing_settings sharing = sharing_for_queue_families(std::move(families));

    buffer_t result;
    result.mMetas = std::move(metas);
    result.mPhysicalDevice = physical_device;
    result.mDevice = device;
    result.mUsageFlags = usage_flags;
    result.mQueueFamilies = std::move(sharing.mQueueFamilies);
    // The family pointer must refer to the vector inside result, not to the local sharing
    // settings, because the create info is kept in the buffer and outlives this call.
    result.mCreateInfo = vk::BufferCreateInfo{
        .size = size,
        .usage = usage_flags,
        .sharingMode = sharing.mMode,
        .queueFamilyIndexCount = static_cast<std::uint32_t>(result.mQueueFamilies.size()),
        .pQueueFamilyIndices = result.mQueueFamilies.empty() ? nullptr : result.mQueueFamilies.data(),
    };

    VmaAllocationCreateInfo allocation_info{};
    // With the usage left unknown, the allocator chooses the memory type by the flags given here,
    // so the requirements of the memory kind decide alone.
    allocation_info.usage = VMA_MEMORY_USAGE_UNKNOWN;
    allocation_info.requiredFlags = static_cast<VkMemoryPropertyFlags>(requirements.mMemoryProperties);
    const VkBufferCreateInfo create_info = result.mCreateInfo;
    VkBuffer buffer = VK_NULL_HANDLE;
    VmaAllocation allocation = VK_NULL_HANDLE;
    VmaAllocationInfo info{};
    const VkResult created = vmaCreateBuffer(allocator, &create_info, &allocation_info, &buffer, &allocation, &info);
    if (created != VK_SUCCESS || buffer == VK_NULL_HANDLE) {
        throw runtime_error(fmt::format("Couldn't create a buffer of {} bytes with usage {} in memory {}: {}.", size,
                                        vk::to_string(usage_flags), vk::to_string(requirements.mMemoryProperties),
                                        describe_allocator_result(created)));
    }
    // From here on the wrapper holds the buffer together with its allocation. It must be in place
    // before the address query below, which reads the handle through result.
    result.mMemory = buffer_memory(allocator, allocation_info, allocation, info, buffer);

    if (get_device_address != nullptr) {
        // The C++ structure has the same layout as the C one, which is what permits the pointer
        // cast. An address can be asked for only now that the buffer is bound to memory, which
        // vmaCreateBuffer has done.
        const vk::BufferDeviceAddressInfo address_info{.buffer = result.handle()};
        result.mDeviceAddress =
            get_device_address(device, reinterpret_cast<const VkBufferDeviceAddressInfo*>(&address_info));
    }
    return owning_resource<buffer_t>(std::move(result));
}

const buffer_meta& buffer_t::meta_at_index(std::size_t index) const {
    if (index >= mMetas.size()) {
        throw runtime_error(fmt::format("Meta data index {} is out of range: the buffer has {} metadata records", index,
                                        mMetas.size()));
    }
    return as_buffer_meta(mMetas[index]);
}

void buffer_t::throw_meta_not_found(const std::type_info& kind) {
    throw runtime_error("Meta data of type '" + type_name(kind) + "' not found");
}

// Built on the first call and kept, so the returned reference stays usable while the buffer lives
// in place. That first call writes the cache even though the method is const. The descriptor
// covers the whole buffer, not the extent of one record.
const vk::DescriptorBufferInfo& buffer_t::descriptor_info() const {
    if (!mDescriptorInfo) {
        mDescriptorInfo = vk::DescriptorBufferInfo{.buffer = handle(), .offset = 0, .range = mCreateInfo.size};
    }
    return *mDescriptorInfo;
}

vk::DescriptorType buffer_t::descriptor_type(std::size_t meta_index) const {
    // A record may have no descriptor type, for example when its data is never bound to a shader;
    // that case is told apart from a bad index, which meta_at_index reports itself.
    const auto type = meta_at_index(meta_index).descriptor_type();
    if (!type) {
        throw runtime_error(
            fmt::format("The metadata record at index {} of this buffer is not bound as a descriptor", meta_index));
    }
    return *type;
}

std::optional<owning_resource<command_buffer_t>>
buffer_t::fill(const void* data, std::size_t meta_index, std::size_t offset, std::size_t size, sync sync_handler) {
    (void)meta_at_index(meta_index);
    // Written as a subtraction because offset + size could wrap around. With a buffer of 24 bytes,
    // offset 16 and size 16, only 24 - 16 = 8 bytes remain, so the call throws; the first test
    // keeps the subtraction from going below zero.
    if (offset > mCreateInfo.size || size > mCreateInfo.size - offset) {
        throw runtime_error(
            fmt::format("Can't fill {} bytes at offset {} into a buffer of {} bytes", size, offset, mCreateInfo.size));
    }

    // Decided by the properties of the memory itself, not by the kind that was requested. An empty
    // result tells the caller that the data is already written and there is no command buffer to
    // keep.
    if (mMemory.memory_properties() & vk::MemoryPropertyFlagBits::eHostVisible) {
        // A mapped copy: nothing is recorded, so the sync is left unused.
        if (size != 0) {
            // The mapping ends with this block, so its destructor has flushed and unmapped by the
            // time the function returns. With size zero, data is never read.
            scoped_mapping mapping(mMemory, mapping_access::write);
            std::memcpy(mapping.as<std::byte>() + offset, data, size);
            // The rest of the buffer may hold what the device wrote: only this range is flushed.
            mapping.limit_flush_to(offset, size);
        }
        return std::nullopt;
    }

    // Checked before anything is recorded: a copy into a buffer without transfer-destination usage is invalid.
    if (size != 0 && !(mUsageFlags & vk::BufferUsageFlagBits::eTransferDst)) {
        throw runtime_error(fmt::format("Can't fill a buffer of {} bytes whose memory is not host-visible through a "
                                        "staging copy: its usage {} lacks TransferDst",
                                        mCreateInfo.size, vk::to_string(mUsageFlags)));
    }
    // The sync owns the choice of command buffer; this reference is used until the submit at the
    // end. The before and after handlers run even for zero bytes, so the caller's synchronization
    // does not depend on the size.
    auto& command_buffer = sync_handler.get_or_create_command_buffer();
    sync_handler.handle_before_operation(command_buffer, pipeline_stage::transfer,
                                         read_memory_access{memory_access::transfer_read});
    if (size != 0) {
        auto staging = root::create_buffer(mPhysicalDevice, mDevice, mMemory.allocator(), memory_usage::host_visible,
                                           vk::BufferUsageFlagBits::eTransferSrc, generic_buffer_meta::from_size(size));
        // This inner call takes the mapped path above, since the staging memory is host-visible.
        // The data is copied during the call, so the caller may free it as soon as fill returns,
        // even if the device has not yet run the copy.
        staging->fill(data, 0, 0, size, sync::not_required());
        // Records into the command buffer already in use, so the copy lands between this fill's
        // own handlers and goes out with its submission.
        copy_buffer_to_another(staging, *this, 0, offset, size,
                               sync::with_barriers_into_existing_command_buffer(command_buffer));
        // The staging buffer lives exactly as long as the command buffer that reads it.
        command_buffer.set_custom_deleter([keep = std::move(staging)]() {});
    }
    sync_handler.handle_after_operation(command_buffer, pipeline_stage::transfer,
                                        write_memory_access{memory_access::transfer_write});
    return sync_handler.submit_and_sync();
}

std::optional<owning_resource<command_buffer_t>> buffer_t::fill(const void* data, std::size_t meta_index,
                                                                sync sync_handler) {
    // The record chooses only how many bytes are written; the offset is 0 for every index. In a
    // buffer of 256 bytes, filling by a record of 64 bytes writes bytes 0 to 63 and leaves the
    // rest alone.
    const auto size = meta_at_index(meta_index).total_size();
    return fill(data, meta_index, 0, static_cast<std::size_t>(size), std::move(sync_handler));
}

std::optional<owning_resource<command_buffer_t>>
copy_buffer_to_another(resource_reference<const buffer_t> source, resource_reference<buffer_t> destination,
                       std::optional<vk::DeviceSize> source_offset, std::optional<vk::DeviceSize> destination_offset,
                       std::optional<vk::DeviceSize> size, sync sync_handler) {
    // Offsets left out mean 0, and a size left out means the extent of the source's first record.
    // That default is evaluated even when a size is given, so the source must have at least one
    // record or meta_at_index throws.
    const vk::BufferCopy region{
        .srcOffset = source_offset.value_or(0),
        .dstOffset = destination_offset.value_or(0),
        .size = size.value_or(source->meta_at_index(0).total_size()),
    };
    // Checked before anything is recorded: a copy outside either buffer, or between
    // buffers without transfer usage, would be invalid.
    auto fits = [&](vk::DeviceSize offset, vk::DeviceSize buffer_size) {
        // The first comparison guards the unsigned subtraction in the second. Copying 100 bytes to
        // offset 40 of a 128-byte buffer fails, as only 88 bytes remain; a zero-byte copy at
        // offset 128 passes.
        return offset <= buffer_size && region.size <= buffer_size - offset;
    };
    if (!fits(region.srcOffset, source->size()) || !fits(region.dstOffset, destination->size())) {
        throw runtime_error(fmt::format("Can't copy {} bytes from offset {} of a buffer of {} bytes to offset {} of a "
                                        "buffer of {} bytes",
                                        region.size, region.srcOffset, source->size(), region.dstOffset,
                                        destination->size()));
    }
    // Usage matters only when bytes are really copied, so an empty copy is accepted between any
    // two buffers and still runs the sync handlers.
    if (region.size != 0 && (!(source->usage_flags() & vk::BufferUsageFlagBits::eTransferSrc) ||
                             !(destination->usage_flags() & vk::BufferUsageFlagBits::eTransferDst))) {
        throw runtime_error(fmt::format("Can't copy between buffers with usage {} and {}: the source needs "
                                        "TransferSrc, the destination TransferDst",
                                        vk::to_string(source->usage_flags()),
                                        vk::to_string(destination->usage_flags())));
    }
    auto& command_buffer = sync_handler.get_or_create_command_buffer();
    sync_handler.handle_before_operation(command_buffer, pipeline_stage::transfer,
                                         read_memory_access{memory_access::transfer_read});
    // Vulkan has no empty copy: zero bytes record nothing between the handlers.
    if (region.size != 0) {
        command_buffer.handle().copyBuffer(source->handle(), destination->handle(), region);
    }
    sync_handler.handle_after_operation(command_buffer, pipeline_stage::transfer,
                                        write_memory_access{memory_access::transfer_write});
    // What comes back is up to the sync; the caller has to keep a returned command buffer until
    // the device is done with it.
    return sync_handler.submit_and_sync();
}

} // namespace tsk
