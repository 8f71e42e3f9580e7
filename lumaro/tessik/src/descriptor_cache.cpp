/*
 * Hands out descriptor sets for lists of bindings and reuses those it has made before.
 * get_or_create_descriptor_sets splits the records into one run per set index and looks up the
 * layout and the set of each run. What is missing goes in one batch to alloc_new_descriptor_sets,
 * which picks a pool of the calling thread, allocates handles, writes the descriptors and stores
 * the sets. Callers receive copies. Pools are listed only weakly here and stay alive through the
 * sets that hold them.
 */
#include "tsk/descriptor_cache.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <sstream>

#include <fmt/format.h>

#include "tsk/errors.hpp"
#include "tsk/log.hpp"
#include "tsk/root.hpp"

namespace tsk {

namespace {

// Vendor whose pools are sized to the request itself.
constexpr std::uint32_t exact_pool_vendor_id = 0x12D2;

// How many tries an allocation of new sets gets before it gives up.
constexpr int allocation_tries = 3;

// The calling thread's id as the runtime prints it (a decimal number here).
std::string thread_number(std::thread::id id) {
    std::ostringstream text;
    text << id;
    return text.str();
}

} // namespace

descriptor_cache root::create_descriptor_cache(std::string name) {
    // Counts the caches that were given no name, process-wide.
    static std::atomic<std::uint64_t> unnamed_caches{1};
    // Named caches don't use up a number, so the first unnamed one is #1 whatever was created
    // before it.
    if (name.empty()) {
        name = fmt::format("Descriptor Cache #{}", unnamed_caches.fetch_add(1));
    }
    return descriptor_cache(std::move(name), physical_device(), device());
}

descriptor_cache::descriptor_cache(std::string name, vk::PhysicalDevice physical_device, vk::Device device)
    : mName(std::move(name)), mPhysicalDevice(physical_device), mDevice(device) {}

descriptor_cache& descriptor_cache::operator=(descriptor_cache&& other) noexcept {
    if (this != &other) {
        mName = std::move(other.mName);
        mPoolSizeMultiplier = other.mPoolSizeMultiplier;
        mPhysicalDevice = other.mPhysicalDevice;
        mDevice = other.mDevice;
        mCachedLayouts = std::move(other.mCachedLayouts);
        mCachedSets = std::move(other.mCachedSets);
        mPoolsPerThread = std::move(other.mPoolsPerThread);
        mAllocateFromPool = std::move(other.mAllocateFromPool);
    }
    return *this;
}

// Makes a new pool larger than the request so that later requests fit in too. With 4 descriptors
// of a type, 3 sets and a multiplier of 5, the pool gets 20 descriptors and 3 * 5 * 2 = 30 sets;
// for the vendor above it keeps the 4 descriptors and gets 15 sets. The multiplier has to be
// positive, as it is cast to unsigned.
descriptor_alloc_request descriptor_cache::new_pool_sizing(const descriptor_alloc_request& request,
                                                           std::uint32_t vendor_id, std::int32_t multiplier) {
    const auto m = static_cast<std::uint32_t>(multiplier);
    descriptor_alloc_request sizing = request;
    if (vendor_id == exact_pool_vendor_id) {
        sizing.mSetCount = request.mSetCount * m;
        return sizing;
    }
    for (auto& size : sizing.mSizes) {
        size.descriptorCount *= m;
    }
    sizing.mSetCount = request.mSetCount * m * 2;
    return sizing;
}

std::shared_ptr<descriptor_pool>
descriptor_cache::get_descriptor_pool_for_layouts(const descriptor_alloc_request& request, bool request_new_pool) {
    const auto thread = std::this_thread::get_id();
    // Lists are kept per thread because Vulkan requires access to a pool to be synchronised by the
    // application. The lookup creates an empty list on a thread's first call.
    auto& pools = mPoolsPerThread[thread];
    // A pool expires once the last set holding it is gone; dropping the dead entries here keeps
    // the list from growing forever.
    std::erase_if(pools, [](const std::weak_ptr<descriptor_pool>& pool) { return pool.expired(); });

    if (!request_new_pool) {
        // The first pool with room wins. Its counters are the application's own bookkeeping, so
        // Vulkan may still refuse the allocation, which the caller handles by retrying.
        for (const auto& weak : pools) {
            auto pool = weak.lock();
            if (pool && pool->has_capacity_for(request)) {
                return pool;
            }
        }
    }

    log_info(fmt::format("Allocating new descriptor pool for thread[{}] and name['{}]", thread_number(thread), mName));
    const auto vendor_id = mPhysicalDevice.getProperties().vendorID;
    const auto sizing = new_pool_sizing(request, vendor_id, mPoolSizeMultiplier);
    auto pool = std::make_shared<descriptor_pool>(descriptor_pool::create(mDevice, sizing, sizing.mSetCount));
    // Converted to a weak pointer here: the returned shared pointer is the sole owner until a set
    // stores it.
    pools.push_back(pool);
    return pool;
}

std::vector<std::shared_ptr<descriptor_pool>> descriptor_cache::pools_of_this_thread() const {
    std::vector<std::shared_ptr<descriptor_pool>> live;
    // Uses find rather than operator[], so asking from a thread that never allocated adds no
    // entry.
    const auto it = mPoolsPerThread.find(std::this_thread::get_id());
    if (it != mPoolsPerThread.end()) {
        for (const auto& weak : it->second) {
            if (auto pool = weak.lock()) {
                live.push_back(std::move(pool));
            }
        }
    }
    return live;
}

std::vector<descriptor_set>
descriptor_cache::alloc_new_descriptor_sets(const std::vector<const descriptor_set_layout*>& layouts,
                                            std::vector<descriptor_set> prepared_sets) {
    // The two lists run in parallel: layouts[i] belongs to prepared_sets[i], so they must have the
    // same length.
    if (layouts.empty()) {
        return {};
    }

    // duplicate_of[i]: the first earlier set equal to set i, or i itself when it is distinct.
    std::vector<std::size_t> duplicate_of(prepared_sets.size());
    // For sets A, B, A this gives duplicate_of {0, 1, 0} and distinct {0, 1}: two handles are
    // allocated for three results. The cache lookup can't catch such repeats, since none of them
    // is stored yet.
    std::vector<std::size_t> distinct;
    for (std::size_t i = 0; i < prepared_sets.size(); ++i) {
        duplicate_of[i] = i;
        for (std::size_t j = 0; j < i; ++j) {
            if (prepared_sets[j] == prepared_sets[i]) {
                duplicate_of[i] = j;
                break;
            }
        }
        if (duplicate_of[i] == i) {
            distinct.push_back(i);
        }
    }

    descriptor_alloc_request request;
    std::vector<const descriptor_set_layout*> distinct_layouts;
    for (const auto i : distinct) {
        for (const auto& size : layouts[i]->required_pool_sizes()) {
            request.add_size_requirements(size);
        }
        distinct_layouts.push_back(layouts[i]);
    }
    request.mSetCount = static_cast<std::uint32_t>(distinct.size());

    // The first try may use an existing pool; the retries below force a new one.
    auto pool = get_descriptor_pool_for_layouts(request, false);
    std::vector<vk::DescriptorSet> handles;
    // Try 2 repeats the same request in a new pool, and try 3 uses a new pool with doubled
    // descriptor counts; the set count is not doubled. A third failure throws. Errors other than
    // running out of pool memory leave the loop at once.
    for (int attempt = 1;; ++attempt) {
        try {
            // If set, mAllocateFromPool replaces the pool's own allocation and must likewise
            // return one handle per layout, in order.
            handles = mAllocateFromPool ? mAllocateFromPool(*pool, distinct_layouts) : pool->allocate(distinct_layouts);
            break;
        } catch (const vk::OutOfPoolMemoryError& error) {
            log_error(fmt::format("Failed to allocate descriptor sets from pool: {}", error.what()));
            if (attempt == allocation_tries) {
                // Nothing is stored: sets without handles must not be cached or bound.
                throw runtime_error(
                    fmt::format("Descriptor cache '{}' couldn't allocate {} descriptor sets in {} tries.", mName,
                                distinct.size(), allocation_tries));
            }
            if (attempt == 2) {
                log_info("Trying again with doubled size requirements...");
                for (auto& size : request.mSizes) {
                    size.descriptorCount *= 2;
                }
            }
            log_info("Trying again with new pool...");
            pool = get_descriptor_pool_for_layouts(request, true);
        }
    }

    std::vector<descriptor_set> result;
    result.reserve(prepared_sets.size());
    std::size_t next_handle = 0;
    for (std::size_t i = 0; i < prepared_sets.size(); ++i) {
        // The copy comes from result because the earlier entry of prepared_sets has been moved
        // into the cache by now. The index is smaller than i, so that result exists already.
        if (duplicate_of[i] != i) {
            // One Vulkan set serves both set indices.
            auto copy = result[duplicate_of[i]];
            copy.mSetIndex = prepared_sets[i].mSetIndex;
            result.push_back(std::move(copy));
            continue;
        }
        auto& set = prepared_sets[i];
        set.mHandle = handles[next_handle++];
        // Sharing ownership keeps the pool alive; destroying it would free the handle along with
        // it.
        set.mPool = pool;
        // Has to happen before the insert, after which the stored set is only read.
        set.write_to_device(mDevice);
        const auto stored = mCachedSets.insert(std::move(set)).first;
        result.push_back(*stored);
    }
    return result;
}

std::vector<descriptor_set> descriptor_cache::get_or_create_descriptor_sets(std::vector<binding_data> records) {
    // Sorting first means the order in which the caller lists the bindings doesn't affect the
    // lookup.
    const auto ordered = order_by_set_and_binding(std::move(records));
    if (ordered.empty()) {
        return {};
    }

    std::vector<descriptor_set> result;
    std::vector<std::size_t> missing_positions;
    std::vector<const descriptor_set_layout*> missing_layouts;
    std::vector<descriptor_set> missing_sets;

    // The records are ordered by set index: each set index is one run of them.
    for (auto run_begin = ordered.begin(); run_begin != ordered.end();) {
        const auto set_index = run_begin->mSetIndex;
        const auto run_end =
            std::find_if(run_begin, ordered.end(), [&](const binding_data& r) { return r.mSetIndex != set_index; });
        const std::span<const binding_data> run(run_begin, run_end);
        run_begin = run_end;

        auto layout = descriptor_set_layout::prepare(run);
        auto stored_layout = mCachedLayouts.find(layout);
        if (stored_layout == mCachedLayouts.end()) {
            // Only a layout not found in the cache is created in Vulkan; a prepared one is enough
            // for the lookup.
            layout.allocate(mDevice);
            stored_layout = mCachedLayouts.insert(std::move(layout)).first;
        }

        auto prepared = descriptor_set::prepare(run);
        const auto stored_set = mCachedSets.find(prepared);
        if (stored_set != mCachedSets.end()) {
            // The set index takes no part in the comparison, so the stored set may come from
            // another index and the copy needs this one.
            auto& copy = result.emplace_back(*stored_set);
            copy.mSetIndex = set_index;
        } else {
            missing_positions.push_back(result.size());
            // Keeps the address of a cached element, so mCachedLayouts must not relocate its
            // elements when later runs insert more.
            missing_layouts.push_back(&*stored_layout);
            missing_sets.push_back(std::move(prepared));
            // An empty placeholder holds the slot. If the runs are hit, missing, missing, then
            // missing_positions is {1, 2} and created[0] later fills result[1].
            result.emplace_back();
        }
    }

    if (!missing_positions.empty()) {
        auto created = alloc_new_descriptor_sets(missing_layouts, std::move(missing_sets));
        for (std::size_t k = 0; k < missing_positions.size(); ++k) {
            result[missing_positions[k]] = std::move(created[k]);
        }
    }
    return result;
}

} // namespace tsk
