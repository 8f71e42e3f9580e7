// A Vulkan buffer with its memory from the memory allocator and its list of
// metadata records. Buffers are filled through a host mapping when their memory
// is host-visible, else through a staging buffer whose copy is recorded into the
// command buffer of a tsk::sync; the staging buffer then lives exactly as long
// as that command buffer.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "tsk/allocated_memory.hpp"
#include "tsk/bit_set.hpp"
#include "tsk/buffer_meta.hpp"
#include "tsk/enums.hpp"
#include "tsk/errors.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/resource_id.hpp"
#include "tsk/root.hpp"
#include "vma/vk_mem_alloc.h"

namespace tsk {

class sync;
class command_buffer_t;
class queue;

// The memory properties a memory usage requires, and the buffer usage it adds.
struct memory_usage_requirements {
    vk::MemoryPropertyFlags mMemoryProperties;
    vk::BufferUsageFlags mExtraBufferUsage;
};
memory_usage_requirements requirements_of(memory_usage usage);

// The sharing of a resource used by queues of these families: concurrent over the
// sorted distinct families when there are two or more, else exclusive with none.
struct sharing_settings {
    vk::SharingMode mMode = vk::SharingMode::eExclusive;
    std::vector<std::uint32_t> mQueueFamilies;
};
sharing_settings sharing_for_queue_families(std::vector<std::uint32_t> families);

enum class mapping_access : std::uint32_t {
    read = 1,
    write = 2,
};
template <> struct is_bit_set<mapping_access> : std::true_type {};

// Maps a buffer's memory for its lifetime. Opening for read invalidates and
// closing after write flushes the whole allocation (or the range it was limited
// to) when the memory is not host-coherent. It must not outlive the buffer.
class scoped_mapping {
public:
    scoped_mapping(buffer_memory& memory, mapping_access access);
    scoped_mapping(scoped_mapping&& other) noexcept;
    scoped_mapping& operator=(scoped_mapping&&) = delete;
    scoped_mapping(const scoped_mapping&) = delete;
    scoped_mapping& operator=(const scoped_mapping&) = delete;
    ~scoped_mapping();

    void* get() const noexcept { return mMappedPointer; }
    template <typename T> T* as() const noexcept { return static_cast<T*>(mMappedPointer); }

    // Flushes only [offset, offset + size) when closing, instead of the whole
    // allocation: for a write of only that range.
    void limit_flush_to(vk::DeviceSize offset, vk::DeviceSize size) noexcept {
        mFlushOffset = offset;
        mFlushSize = size;
    }

private:
    buffer_memory* mMemory = nullptr;
    mapping_access mAccess;
    void* mMappedPointer = nullptr;
    vk::DeviceSize mFlushOffset = 0;
    vk::DeviceSize mFlushSize = VK_WHOLE_SIZE;
};

template <typename T>
concept buffer_meta_kind = std::derived_from<T, buffer_meta> && std::constructible_from<buffer_meta_variant, T>;

class buffer_t {
public:
    buffer_t() = default;
    buffer_t(buffer_t&& other) noexcept;
    buffer_t& operator=(buffer_t&& other) noexcept;
    buffer_t(const buffer_t&) = delete;
    buffer_t& operator=(const buffer_t&) = delete;
    ~buffer_t() = default;

    // The common core of root::create_buffer: size from the first record, usage
    // from the caller, the memory usage and every record, memory from the allocator.
    static owning_resource<buffer_t> create(vk::PhysicalDevice physical_device, vk::Device device,
                                            VmaAllocator allocator, memory_usage usage,
                                            vk::BufferUsageFlags additional_usage,
                                            std::vector<buffer_meta_variant> metas,
                                            const std::vector<std::reference_wrapper<const queue>>& queues = {});

    // The first record of the kind; tsk::runtime_error when there is none.
    template <buffer_meta_kind Kind> const Kind& meta() const {
        for (const auto& m : mMetas) {
            if (const auto* kind = std::get_if<Kind>(&m)) {
                return *kind;
            }
        }
        throw_meta_not_found(typeid(Kind));
    }
    template <buffer_meta_kind Kind> bool has_meta() const {
        for (const auto& m : mMetas) {
            if (std::holds_alternative<Kind>(m)) {
                return true;
            }
        }
        return false;
    }
    const buffer_meta& meta_at_index(std::size_t index) const;
    std::size_t meta_count() const noexcept { return mMetas.size(); }
    const std::vector<buffer_meta_variant>& metas() const noexcept { return mMetas; }

    vk::Buffer handle() const noexcept { return mMemory.handle(); }
    const vk::BufferCreateInfo& config() const noexcept { return mCreateInfo; }
    vk::DeviceSize size() const noexcept { return mCreateInfo.size; }
    vk::BufferUsageFlags usage_flags() const noexcept { return mUsageFlags; }
    // Present when the usage contains shader device addresses.
    std::optional<vk::DeviceAddress> device_address() const noexcept { return mDeviceAddress; }
    // The whole buffer (offset 0, the creation size), fixed at the first request.
    const vk::DescriptorBufferInfo& descriptor_info() const;
    // Names this object apart from every other, even one with a reused handle.
    std::uint64_t unique_id() const noexcept { return mUniqueId.value(); }
    vk::DescriptorType descriptor_type(std::size_t meta_index = 0) const;
    buffer_memory& memory() noexcept { return mMemory; }
    const buffer_memory& memory() const noexcept { return mMemory; }
    vk::Device device() const noexcept { return mDevice; }
    vk::PhysicalDevice physical_device() const noexcept { return mPhysicalDevice; }

    // Writes size bytes from data at the byte offset. Host-visible memory: a mapped
    // copy, nothing recorded, the sync unused. Other memory: a staging buffer and a
    // copy recorded between the sync's handlers; the staging buffer is released
    // with the command buffer. The meta index must name a record; offset plus size
    // must fit in the buffer (tsk::runtime_error otherwise).
    std::optional<owning_resource<command_buffer_t>> fill(const void* data, std::size_t meta_index, std::size_t offset,
                                                          std::size_t size, sync sync_handler);
    // All elements of the record at the meta index, from the start of the buffer.
    std::optional<owning_resource<command_buffer_t>> fill(const void* data, std::size_t meta_index, sync sync_handler);

private:
    [[noreturn]] static void throw_meta_not_found(const std::type_info& kind);

    std::vector<buffer_meta_variant> mMetas;
    // The families of concurrent sharing; the creation settings point into it (a
    // moved vector keeps its storage, so the pointer stays valid).
    std::vector<std::uint32_t> mQueueFamilies;
    vk::BufferCreateInfo mCreateInfo{};
    vk::PhysicalDevice mPhysicalDevice;
    vk::Device mDevice;
    vk::BufferUsageFlags mUsageFlags;
    buffer_memory mMemory;
    std::optional<vk::DeviceAddress> mDeviceAddress;
    mutable std::optional<vk::DescriptorBufferInfo> mDescriptorInfo;
    resource_id mUniqueId;
};

// Records a copy between two buffers between the sync's handlers. Size: the given
// one, else the total size of the source's first record; offsets default to 0.
// A range outside either buffer, or a source without transfer-source or a
// destination without transfer-destination usage, raises tsk::runtime_error
// before anything is recorded; zero bytes record no copy.
std::optional<owning_resource<command_buffer_t>>
copy_buffer_to_another(resource_reference<const buffer_t> source, resource_reference<buffer_t> destination,
                       std::optional<vk::DeviceSize> source_offset, std::optional<vk::DeviceSize> destination_offset,
                       std::optional<vk::DeviceSize> size, sync sync_handler);

// --- the root's buffer factories (declared in root.hpp) ---

template <typename... Metas>
owning_resource<buffer_t> root::create_buffer(memory_usage usage, vk::BufferUsageFlags additional_usage,
                                              Metas... metas) {
    return create_buffer(physical_device(), device(), memory_allocator(), usage, additional_usage, std::move(metas)...);
}

template <typename... Metas>
owning_resource<buffer_t> root::create_buffer(const vk::PhysicalDevice& physical_device, const vk::Device& device,
                                              const VmaAllocator& allocator, memory_usage usage,
                                              vk::BufferUsageFlags additional_usage, Metas... metas) {
    static_assert(sizeof...(Metas) > 0 && (buffer_meta_kind<Metas> && ...),
                  "create_buffer takes one or more metadata records");
    return buffer_t::create(physical_device, device, allocator, usage, additional_usage,
                            std::vector<buffer_meta_variant>{buffer_meta_variant(std::move(metas))...});
}

} // namespace tsk
