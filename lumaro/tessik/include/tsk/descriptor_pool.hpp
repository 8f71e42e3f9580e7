// Descriptor pools with the bookkeeping of what they can still serve, and the
// size request they are created and chosen by.
#pragma once

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.hpp>

namespace tsk {

class descriptor_set_layout;

// Descriptors and sets one allocation needs.
struct descriptor_alloc_request {
    // One entry per descriptor type, ordered by type.
    std::vector<vk::DescriptorPoolSize> mSizes;
    std::uint32_t mSetCount = 0;

    void add_size_requirements(vk::DescriptorPoolSize size);
};

class descriptor_pool {
public:
    descriptor_pool() = default;
    descriptor_pool(descriptor_pool&&) noexcept = default;
    // Destroys the pool held before.
    descriptor_pool& operator=(descriptor_pool&&) noexcept = default;

    // A pool with the request's sizes and room for max_sets sets. Sets are never
    // freed one by one: they go with the pool.
    static descriptor_pool create(vk::Device device, const descriptor_alloc_request& request, std::uint32_t max_sets);

    // One set per layout, in order, charged against the remaining capacities.
    std::vector<vk::DescriptorSet> allocate(const std::vector<const descriptor_set_layout*>& layouts);

    // Whether the remaining capacities can serve the request: enough sets, and
    // for each requested type an entry of that type with enough descriptors.
    bool has_capacity_for(const descriptor_alloc_request& request) const;

    vk::DescriptorPool handle() const noexcept { return mHandle.get(); }
    vk::Device device() const noexcept { return mHandle.getOwner(); }
    const std::vector<vk::DescriptorPoolSize>& initial_capacities() const noexcept { return mInitialCapacities; }
    const std::vector<vk::DescriptorPoolSize>& remaining_capacities() const noexcept { return mRemainingCapacities; }
    std::int32_t initial_set_count() const noexcept { return mInitialSetCount; }
    std::int32_t remaining_set_count() const noexcept { return mRemainingSetCount; }

private:
    vk::UniqueDescriptorPool mHandle;
    std::vector<vk::DescriptorPoolSize> mInitialCapacities;
    std::vector<vk::DescriptorPoolSize> mRemainingCapacities;
    std::int32_t mInitialSetCount = 0;
    std::int32_t mRemainingSetCount = 0;
};

} // namespace tsk
