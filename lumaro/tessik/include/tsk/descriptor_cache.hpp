// Turns binding records into descriptor sets ready to bind. Every distinct
// layout and every distinct set content is created once and handed out again
// for the rest of the cache's life, so a draw whose bindings have not changed
// makes no Vulkan call. Sets come from pools kept per calling thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "tsk/descriptor_binding.hpp"
#include "tsk/descriptor_pool.hpp"
#include "tsk/descriptor_set.hpp"
#include "tsk/descriptor_set_layout.hpp"
#include "tsk/unique_function.hpp"

namespace tsk {

class descriptor_cache {
public:
    // How a try allocates sets from a pool; descriptor_pool::allocate unless replaced.
    using pool_allocation_function = unique_function<std::vector<vk::DescriptorSet>(
        descriptor_pool&, const std::vector<const descriptor_set_layout*>&)>;

    descriptor_cache() = default;
    descriptor_cache(std::string name, vk::PhysicalDevice physical_device, vk::Device device);
    descriptor_cache(descriptor_cache&&) noexcept = default;
    descriptor_cache& operator=(descriptor_cache&& other) noexcept;
    descriptor_cache(const descriptor_cache&) = delete;
    descriptor_cache& operator=(const descriptor_cache&) = delete;
    ~descriptor_cache() = default;

    // One set per set index that occurs in the records, ordered by set index,
    // each with its handle: stored ones where the cache has them, new ones
    // allocated and written otherwise.
    std::vector<descriptor_set> get_or_create_descriptor_sets(std::vector<binding_data> records);

    // Allocates and writes one set per prepared set (equal sets share one
    // Vulkan set), stores them and returns them in input order. Gives up with
    // tsk::runtime_error after three tries that ran out of pool memory, storing
    // nothing.
    std::vector<descriptor_set> alloc_new_descriptor_sets(const std::vector<const descriptor_set_layout*>& layouts,
                                                          std::vector<descriptor_set> prepared_sets);

    // A pool of the calling thread that fits the request, or a new one.
    std::shared_ptr<descriptor_pool> get_descriptor_pool_for_layouts(const descriptor_alloc_request& request,
                                                                     bool request_new_pool);

    // The sizes and set count of a new pool for a request: headroom of
    // `multiplier` times the descriptors and twice that many sets, except on
    // vendor 0x12D2, whose pools get the request's sizes and `multiplier` times its sets.
    static descriptor_alloc_request new_pool_sizing(const descriptor_alloc_request& request, std::uint32_t vendor_id,
                                                    std::int32_t multiplier);

    // Replaces how sets are allocated from a pool. Drivers that do not enforce
    // pool limits never run out of pool memory; this lets that path be driven.
    void set_pool_allocation_function(pool_allocation_function allocate) { mAllocateFromPool = std::move(allocate); }

    const std::string& name() const noexcept { return mName; }
    std::size_t cached_layout_count() const noexcept { return mCachedLayouts.size(); }
    std::size_t cached_set_count() const noexcept { return mCachedSets.size(); }
    // Live pools of the calling thread, oldest first.
    std::vector<std::shared_ptr<descriptor_pool>> pools_of_this_thread() const;

private:
    std::string mName = "descriptor cache";
    std::int32_t mPoolSizeMultiplier = 5;
    vk::PhysicalDevice mPhysicalDevice;
    vk::Device mDevice;
    std::unordered_set<descriptor_set_layout> mCachedLayouts;
    std::unordered_set<descriptor_set> mCachedSets;
    std::unordered_map<std::thread::id, std::vector<std::weak_ptr<descriptor_pool>>> mPoolsPerThread;
    pool_allocation_function mAllocateFromPool;
};

} // namespace tsk
