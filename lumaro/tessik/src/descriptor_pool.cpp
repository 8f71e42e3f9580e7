#include "tsk/descriptor_pool.hpp"

#include <algorithm>
#include <iterator>

#include "tsk/descriptor_set_layout.hpp"
#include "tsk/log.hpp"

namespace tsk {

void descriptor_alloc_request::add_size_requirements(vk::DescriptorPoolSize size) {
    merge_pool_size(mSizes, size);
}

descriptor_pool descriptor_pool::create(vk::Device device, const descriptor_alloc_request& request,
                                        std::uint32_t max_sets) {
    descriptor_pool pool;
    // A binding of an empty list needs a type with no descriptors. Vulkan takes
    // no size of count 0, and such an entry reserves nothing: it is left out of
    // the creation but kept in the capacities, which then still list every type.
    std::vector<vk::DescriptorPoolSize> sizes;
    std::copy_if(request.mSizes.begin(), request.mSizes.end(), std::back_inserter(sizes),
                 [](const vk::DescriptorPoolSize& size) { return size.descriptorCount > 0; });
    // Flags 0: sets are never freed one by one, they go with their pool.
    pool.mHandle = device.createDescriptorPoolUnique(vk::DescriptorPoolCreateInfo{
        .maxSets = max_sets,
        .poolSizeCount = static_cast<std::uint32_t>(sizes.size()),
        .pPoolSizes = sizes.data(),
    });
    pool.mInitialCapacities = request.mSizes;
    pool.mRemainingCapacities = request.mSizes;
    pool.mInitialSetCount = static_cast<std::int32_t>(max_sets);
    pool.mRemainingSetCount = static_cast<std::int32_t>(max_sets);
    return pool;
}

std::vector<vk::DescriptorSet> descriptor_pool::allocate(const std::vector<const descriptor_set_layout*>& layouts) {
    std::vector<vk::DescriptorSetLayout> handles;
    handles.reserve(layouts.size());
    for (const auto* layout : layouts) {
        handles.push_back(layout->handle());
    }
    auto sets = mHandle.getOwner().allocateDescriptorSets(vk::DescriptorSetAllocateInfo{
        .descriptorPool = mHandle.get(),
        .descriptorSetCount = static_cast<std::uint32_t>(handles.size()),
        .pSetLayouts = handles.data(),
    });

    // Only after Vulkan granted the sets: a failed try leaves the bookkeeping as it was.
    for (const auto* layout : layouts) {
        for (const auto& need : layout->required_pool_sizes()) {
            const auto entry = std::find_if(mRemainingCapacities.begin(), mRemainingCapacities.end(),
                                            [&](const vk::DescriptorPoolSize& e) { return e.type == need.type; });
            if (entry == mRemainingCapacities.end()) {
                log_warning("Couldn't find the descriptor type that we have just allocated in mRemainingCapacities. "
                            "How could this have happened?");
                continue;
            }
            entry->descriptorCount -= std::min(entry->descriptorCount, need.descriptorCount);
        }
    }
    mRemainingSetCount -= static_cast<std::int32_t>(layouts.size());
    return sets;
}

bool descriptor_pool::has_capacity_for(const descriptor_alloc_request& request) const {
    if (mRemainingSetCount < 0 || static_cast<std::uint32_t>(mRemainingSetCount) < request.mSetCount) {
        return false;
    }
    // Both lists are ordered by type: walk them together, skipping pool entries
    // of smaller types.
    auto pool_entry = mRemainingCapacities.begin();
    for (const auto& wanted : request.mSizes) {
        const auto wanted_type = static_cast<std::uint32_t>(wanted.type);
        while (pool_entry != mRemainingCapacities.end() && static_cast<std::uint32_t>(pool_entry->type) < wanted_type) {
            ++pool_entry;
        }
        if (pool_entry == mRemainingCapacities.end() || pool_entry->type != wanted.type ||
            pool_entry->descriptorCount < wanted.descriptorCount) {
            return false;
        }
    }
    return true;
}

} // namespace tsk
