// Descriptor-set layouts derived from binding records, with the descriptors one
// set of them consumes, and the layouts of a whole pipeline (one per set index).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "tsk/descriptor_binding.hpp"

namespace tsk {

// 64-bit FNV-1a over the little-endian bytes of a value (this platform's order).
template <typename T> std::uint64_t fnv1a_hash(const T& value) {
    static_assert(std::is_trivially_copyable_v<T> && (sizeof(T) == 4 || sizeof(T) == 8));
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const unsigned char b : bytes) {
        h ^= b;
        h *= 0x100000001B3ull;
    }
    return h;
}

// Folds one field's hash into a running hash (wrapping 64-bit arithmetic).
inline void hash_combine(std::uint64_t& h, std::uint64_t v) {
    h ^= v + 0x9E3779B9ull + (h << 6) + (h >> 2);
}

// Merges (type, count) into a list kept ordered by descriptor type: an entry of
// the same type gets the count added, otherwise a new entry is inserted.
void merge_pool_size(std::vector<vk::DescriptorPoolSize>& sizes, vk::DescriptorPoolSize size);

// The records ordered by (set index, binding number) ascending. Each record is
// inserted before the first one whose key is not below its own, so of records
// with equal keys the later one comes first. The list is ordered in place.
std::vector<binding_data> order_by_set_and_binding(std::vector<binding_data> records);

class descriptor_set_layout {
public:
    descriptor_set_layout() = default;
    descriptor_set_layout(descriptor_set_layout&&) noexcept = default;
    descriptor_set_layout& operator=(descriptor_set_layout&&) noexcept = default;

    // A layout without handle from the records of one set index, which callers
    // pass ordered by binding number.
    static descriptor_set_layout prepare(std::span<const binding_data> records);

    // Creates the Vulkan handle. A layout that already has one logs an error
    // and keeps it.
    void allocate(vk::Device device);

    const std::vector<vk::DescriptorPoolSize>& required_pool_sizes() const noexcept { return mPoolSizeNeeds; }
    const std::vector<vk::DescriptorSetLayoutBinding>& bindings() const noexcept { return mBindings; }
    vk::DescriptorSetLayout handle() const noexcept { return mHandle.get(); }

private:
    // Descriptors one set of this layout consumes, one entry per type, ordered by type.
    std::vector<vk::DescriptorPoolSize> mPoolSizeNeeds;
    std::vector<vk::DescriptorSetLayoutBinding> mBindings;
    vk::UniqueDescriptorSetLayout mHandle;
};

// Equal when the bindings are pairwise equal in all five fields; needs and
// handles are not compared.
bool operator==(const descriptor_set_layout& a, const descriptor_set_layout& b);

// The hash over the bindings that goes with the equality above; 0 without bindings.
std::size_t hash_value(const descriptor_set_layout& layout);

class set_of_descriptor_set_layouts {
public:
    // One layout per set index from 0 to the largest one among the records,
    // empty layouts included; the layouts come back without handles.
    static set_of_descriptor_set_layouts prepare(std::vector<binding_data> records);

    // Allocates every layout on the device, in set order.
    void allocate_all(vk::Device device);

    // The layouts' handles in set-index order, for the pipeline layout.
    std::vector<vk::DescriptorSetLayout> layout_handles() const;

    const std::vector<vk::DescriptorPoolSize>& required_pool_sizes() const noexcept { return mTotalPoolSizeNeeds; }
    // The smallest set index among the records; 0xFFFFFFFF without records.
    std::uint32_t first_set_index() const noexcept { return mFirstSetIndex; }
    std::size_t number_of_sets() const noexcept { return mLayouts.size(); }
    const descriptor_set_layout& set_at(std::size_t index) const { return mLayouts.at(index); }
    descriptor_set_layout& set_at(std::size_t index) { return mLayouts.at(index); }
    std::vector<descriptor_set_layout>& layouts() noexcept { return mLayouts; }

private:
    std::vector<vk::DescriptorPoolSize> mTotalPoolSizeNeeds;
    std::uint32_t mFirstSetIndex = 0xFFFFFFFFu;
    std::vector<descriptor_set_layout> mLayouts;
};

} // namespace tsk

template <> struct std::hash<tsk::descriptor_set_layout> {
    std::size_t operator()(const tsk::descriptor_set_layout& layout) const { return tsk::hash_value(layout); }
};
