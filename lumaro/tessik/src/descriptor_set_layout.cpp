/*
 * Turns a flat list of binding records into Vulkan descriptor set layouts and adds up the
 * descriptor pool space they need. The records are sorted by set and binding, then cut into one
 * run for each set index, and each run becomes a layout with its own pool sizes. Preparing uses no
 * device; the Vulkan handles are created only by allocation, which therefore has to run before the
 * handles are collected. Comparison and hashing look at the bindings alone, not at the handle.
 */
#include "tsk/descriptor_set_layout.hpp"

#include <algorithm>
#include <iterator>
#include <tuple>

#include "tsk/log.hpp"

namespace tsk {

// Needs `sizes` to be ordered by the numeric value of the type, because it searches by bisection,
// and keeps it that way with one entry per type. Merging 3 uniform buffers into an entry of 2
// leaves a single entry of 5.
void merge_pool_size(std::vector<vk::DescriptorPoolSize>& sizes, vk::DescriptorPoolSize size) {
    const auto at = std::lower_bound(
        sizes.begin(), sizes.end(), size.type, [](const vk::DescriptorPoolSize& entry, vk::DescriptorType type) {
            return static_cast<std::uint32_t>(entry.type) < static_cast<std::uint32_t>(type);
        });
    if (at != sizes.end() && at->type == size.type) {
        at->descriptorCount += size.descriptorCount;
    } else {
        sizes.insert(at, size);
    }
}

// Keys (1,0), (0,2), (0,1) come out as (0,1), (0,2), (1,0). Records with the same key end up in
// reverse input order.
std::vector<binding_data> order_by_set_and_binding(std::vector<binding_data> records) {
    const auto key_below = [](const binding_data& a, const binding_data& b) {
        return std::tuple{a.mSetIndex, a.mLayoutBinding.binding} < std::tuple{b.mSetIndex, b.mLayoutBinding.binding};
    };
    // Insertion in place: the records before `next` are ordered, and `next`
    // moves in front of the first of them whose key is not below its own.
    for (auto next = records.begin(); next != records.end(); ++next) {
        const auto at = std::lower_bound(records.begin(), next, *next, key_below);
        std::rotate(at, next, std::next(next));
    }
    return records;
}

descriptor_set_layout descriptor_set_layout::prepare(std::span<const binding_data> records) {
    descriptor_set_layout layout;
    layout.mBindings.reserve(records.size());
    for (const auto& record : records) {
        merge_pool_size(layout.mPoolSizeNeeds, vk::DescriptorPoolSize{
                                                   .type = record.mLayoutBinding.descriptorType,
                                                   .descriptorCount = record.mLayoutBinding.descriptorCount,
                                               });
        layout.mBindings.push_back(record.mLayoutBinding);
    }
    return layout;
}

void descriptor_set_layout::allocate(vk::Device device) {
    if (mHandle) {
        log_error("descriptor_set_layout's handle already has a value => it most likely has already been allocated. "
                  "Won't do it again.");
        return;
    }
    mHandle = device.createDescriptorSetLayoutUnique(vk::DescriptorSetLayoutCreateInfo{
        .bindingCount = static_cast<std::uint32_t>(mBindings.size()),
        .pBindings = mBindings.data(),
    });
}

// Lists of different length are unequal, and so are the same bindings in a different order.
// Immutable samplers are compared by address, not by content.
bool operator==(const descriptor_set_layout& a, const descriptor_set_layout& b) {
    const auto& x = a.bindings();
    const auto& y = b.bindings();
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& l, const auto& r) {
        return l.binding == r.binding && l.descriptorType == r.descriptorType &&
               l.descriptorCount == r.descriptorCount && l.stageFlags == r.stageFlags &&
               l.pImmutableSamplers == r.pImmutableSamplers;
    });
}

// Covers the same fields as operator==, so that equal layouts hash alike; a field added to one has
// to be added to the other.
std::size_t hash_value(const descriptor_set_layout& layout) {
    std::uint64_t h = 0;
    for (const auto& binding : layout.bindings()) {
        hash_combine(h, fnv1a_hash(binding.binding));
        hash_combine(h, fnv1a_hash(binding.descriptorType));
        hash_combine(h, fnv1a_hash(binding.descriptorCount));
        hash_combine(h, fnv1a_hash(static_cast<VkShaderStageFlags>(binding.stageFlags)));
        hash_combine(h, fnv1a_hash(binding.pImmutableSamplers));
    }
    return static_cast<std::size_t>(h);
}

set_of_descriptor_set_layouts set_of_descriptor_set_layouts::prepare(std::vector<binding_data> records) {
    set_of_descriptor_set_layouts result;
    const auto ordered = order_by_set_and_binding(std::move(records));

    std::uint32_t smallest = 0xFFFFFFFFu;
    std::uint32_t largest = 0;
    for (const auto& record : ordered) {
        smallest = std::min(smallest, record.mSetIndex);
        largest = std::max(largest, record.mSetIndex);
    }
    result.mFirstSetIndex = smallest;

    // The records are ordered by set index, so the records of each index form one run.
    auto run_begin = ordered.begin();
    // The position in mLayouts is the set index, so an index without records still gets an empty
    // layout: records for sets 0 and 2 give three layouts, the middle one empty. The 64-bit
    // counter lets the comparison end even if `largest` is the highest 32-bit value.
    for (std::uint64_t index = 0; index <= largest; ++index) {
        auto run_end = std::find_if(run_begin, ordered.end(),
                                    [&](const binding_data& record) { return record.mSetIndex != index; });
        result.mLayouts.push_back(descriptor_set_layout::prepare(std::span<const binding_data>(run_begin, run_end)));
        run_begin = run_end;
    }

    // Sums the needs of one descriptor set per layout: 1 uniform buffer in set 0 and 2 in set 2
    // make a total of 3.
    for (const auto& layout : result.mLayouts) {
        for (const auto& size : layout.required_pool_sizes()) {
            merge_pool_size(result.mTotalPoolSizeNeeds, size);
        }
    }
    return result;
}

void set_of_descriptor_set_layouts::allocate_all(vk::Device device) {
    for (auto& layout : mLayouts) {
        layout.allocate(device);
    }
}

// The result holds plain handles in set index order; the layouts keep ownership, so they must
// outlive any use of it.
std::vector<vk::DescriptorSetLayout> set_of_descriptor_set_layouts::layout_handles() const {
    std::vector<vk::DescriptorSetLayout> handles;
    handles.reserve(mLayouts.size());
    for (const auto& layout : mLayouts) {
        handles.push_back(layout.handle());
    }
    return handles;
}

} // namespace tsk
