// The Vulkan writes of one descriptor set index, with the info arrays they
// point to; once the descriptor cache has allocated it, also its handle and a
// share of the pool it came from.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "tsk/descriptor_binding.hpp"

namespace tsk {

class descriptor_pool;

struct descriptor_set {
    // Infos stored for one binding number; the writes point into them.
    struct image_info_entry {
        std::vector<vk::DescriptorImageInfo> mInfos;
        std::uint32_t mBinding = 0;
    };
    struct buffer_info_entry {
        std::vector<vk::DescriptorBufferInfo> mInfos;
        std::uint32_t mBinding = 0;
    };
    struct texel_view_entry {
        std::vector<vk::BufferView> mViews;
        std::uint32_t mBinding = 0;
    };
    struct accel_struct_entry {
        std::vector<vk::AccelerationStructureNV> mHandles;
        vk::WriteDescriptorSetAccelerationStructureNV mWrite{};
        std::uint32_t mBinding = 0;
    };

    descriptor_set() = default;
    // A copy points its writes into its own stores (not the original's), so it
    // stays usable after the original is gone.
    descriptor_set(const descriptor_set& other);
    descriptor_set& operator=(const descriptor_set& other);
    // Moving keeps the stored elements where they are, so the writes stay valid.
    descriptor_set(descriptor_set&&) noexcept = default;
    descriptor_set& operator=(descriptor_set&&) noexcept = default;
    ~descriptor_set() = default;

    // Builds the writes of the records, which share one set index. The records
    // of one set must carry distinct binding numbers: stores are found by them.
    // Throws tsk::runtime_error for a record without a resource.
    static descriptor_set prepare(std::span<const binding_data> records);

    // Re-aims every write at the first store entry with its binding number.
    void update_data_pointers();

    // Sets every write's destination to the handle and hands the writes to Vulkan.
    void write_to_device(vk::Device device);

    std::uint32_t set_index() const noexcept { return mSetIndex; }
    vk::DescriptorSet handle() const noexcept { return mHandle; }
    const std::vector<vk::WriteDescriptorSet>& writes() const noexcept { return mWrites; }

    // Stores a list under a binding number; returns the stored list.
    std::vector<vk::DescriptorImageInfo>& store_image_infos(std::vector<vk::DescriptorImageInfo> infos,
                                                            std::uint32_t binding);
    std::vector<vk::DescriptorBufferInfo>& store_buffer_infos(std::vector<vk::DescriptorBufferInfo> infos,
                                                              std::uint32_t binding);
    std::vector<vk::BufferView>& store_texel_views(std::vector<vk::BufferView> views, std::uint32_t binding);
    accel_struct_entry& store_accel_structs(std::vector<vk::AccelerationStructureNV> handles, std::uint32_t binding);

    std::vector<vk::WriteDescriptorSet> mWrites;
    std::shared_ptr<descriptor_pool> mPool;
    vk::DescriptorSet mHandle;
    std::uint32_t mSetIndex = 0;
    std::vector<image_info_entry> mImageInfoStore;
    std::vector<buffer_info_entry> mBufferInfoStore;
    std::vector<texel_view_entry> mTexelViewStore;
    std::vector<accel_struct_entry> mAccelStructWriteStore;
    // The unique ids of the layer's resources the writes name, in write order:
    // a destroyed resource's handle may come back for a new one, its id never.
    std::vector<std::uint64_t> mResourceIds;
};

// Equal when the writes bind the same resources (the same objects, not only
// the same handles) at the same binding numbers, whatever the set indices,
// handles and pools.
bool operator==(const descriptor_set& a, const descriptor_set& b);

// The hash over the writes that goes with the equality above.
std::size_t hash_value(const descriptor_set& set);

} // namespace tsk

template <> struct std::hash<tsk::descriptor_set> {
    std::size_t operator()(const tsk::descriptor_set& set) const { return tsk::hash_value(set); }
};
