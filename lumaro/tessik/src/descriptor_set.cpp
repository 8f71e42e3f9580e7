/*
 * Builds the Vulkan descriptor writes of a set, owns the arrays they point into, and compares and
 * hashes sets for the cache. prepare turns records into writes without calling Vulkan;
 * write_to_device comes later, once a handle has been assigned. The writes hold raw pointers into
 * stores of the same object, so update_data_pointers has to run after a copy and after the stores
 * have grown. Equality and hash cover the bound resources but not the handle, pool or set index,
 * which lets a set without a handle find its stored twin.
 */
#include "tsk/descriptor_set.hpp"

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "tsk/descriptor_pool.hpp"
#include "tsk/descriptor_set_layout.hpp"
#include "tsk/errors.hpp"
#include "tsk/image_sampler.hpp"
#include "tsk/image_view.hpp"
#include "tsk/sampler.hpp"

namespace tsk {

namespace {

// Returns the first entry for the binding, or null if there is none. The pointer is good only
// until the store grows.
template <typename Entry> Entry* find_entry(std::vector<Entry>& store, std::uint32_t binding) {
    const auto it = std::find_if(store.begin(), store.end(), [&](const Entry& e) { return e.mBinding == binding; });
    return it == store.end() ? nullptr : &*it;
}

// Handles of the acceleration structures a record binds; empty for other kinds.
std::vector<vk::AccelerationStructureNV> accel_struct_handles(const binding_resource& resource) {
    // get_if yields null when the variant holds another kind, so the two tests can follow each
    // other. The resource pointers themselves are followed unchecked and must not be null.
    if (const auto* single = std::get_if<const acceleration_structure*>(&resource)) {
        return {(*single)->mHandle};
    }
    std::vector<vk::AccelerationStructureNV> handles;
    if (const auto* list = std::get_if<std::vector<const acceleration_structure*>>(&resource)) {
        for (const auto* element : *list) {
            handles.push_back(element->mHandle);
        }
    }
    return handles;
}

bool binds_accel_structs(const binding_resource& resource) {
    return std::holds_alternative<const acceleration_structure*>(resource) ||
           std::holds_alternative<std::vector<const acceleration_structure*>>(resource);
}

// Texel buffer views of a record; empty for other kinds.
std::vector<vk::BufferView> texel_views(const binding_resource& resource) {
    // Goes by the exact type of each alternative. A new texel view kind needs a branch here and
    // its index in binds_texel_views, or it would fall into the last branch and yield nothing.
    return std::visit(
        [](const auto& r) -> std::vector<vk::BufferView> {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, const texel_buffer_view*>) {
                return {r->mHandle};
            } else if constexpr (std::is_same_v<T, const buffer_view_descriptor*>) {
                return {r->mView};
            } else if constexpr (std::is_same_v<T, std::vector<const texel_buffer_view*>>) {
                std::vector<vk::BufferView> views;
                for (const auto* e : r) {
                    views.push_back(e->mHandle);
                }
                return views;
            } else if constexpr (std::is_same_v<T, std::vector<const buffer_view_descriptor*>>) {
                std::vector<vk::BufferView> views;
                for (const auto* e : r) {
                    views.push_back(e->mView);
                }
                return views;
            } else {
                return {};
            }
        },
        resource);
}

// The unique ids of the layer's own resources a record binds, in order; none
// for descriptors made by the caller, whose handles are all there is.
void append_unique_ids(const binding_resource& resource, std::vector<std::uint64_t>& ids) {
    // Kinds matched by neither constant add no id. Order is kept, because equality compares the id
    // lists element by element.
    std::visit(
        [&ids](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            constexpr bool own_single = std::is_same_v<T, const buffer_t*> || std::is_same_v<T, const image_view_t*> ||
                                        std::is_same_v<T, const sampler_t*> ||
                                        std::is_same_v<T, const image_sampler_t*>;
            constexpr bool own_list = std::is_same_v<T, std::vector<const buffer_t*>> ||
                                      std::is_same_v<T, std::vector<const image_view_t*>> ||
                                      std::is_same_v<T, std::vector<const sampler_t*>> ||
                                      std::is_same_v<T, std::vector<const image_sampler_t*>>;
            if constexpr (own_single) {
                ids.push_back(r->unique_id());
            } else if constexpr (own_list) {
                for (const auto* element : r) {
                    ids.push_back(element->unique_id());
                }
            }
        },
        resource);
}

bool binds_texel_views(const binding_resource& resource) {
    // These are positions in the declaration of binding_resource, so reordering or inserting
    // alternatives there means changing them; they have to pick the same kinds that texel_views
    // handles.
    const auto index = resource.index();
    return index == 3 || index == 4 || index == 13 || index == 14;
}

} // namespace

// The copied writes still point into the other set's stores and would dangle once that set is
// gone, hence the update at the end.
descriptor_set::descriptor_set(const descriptor_set& other)
    : mWrites(other.mWrites), mPool(other.mPool), mHandle(other.mHandle), mSetIndex(other.mSetIndex),
      mImageInfoStore(other.mImageInfoStore), mBufferInfoStore(other.mBufferInfoStore),
      mTexelViewStore(other.mTexelViewStore), mAccelStructWriteStore(other.mAccelStructWriteStore),
      mResourceIds(other.mResourceIds) {
    update_data_pointers();
}

descriptor_set& descriptor_set::operator=(const descriptor_set& other) {
    if (this != &other) {
        // Copying into a temporary first leaves this set untouched if an allocation throws, and
        // the copy constructor has already aimed the pointers at the temporary's own arrays.
        descriptor_set copy(other);
        *this = std::move(copy);
    }
    return *this;
}

std::vector<vk::DescriptorImageInfo>& descriptor_set::store_image_infos(std::vector<vk::DescriptorImageInfo> infos,
                                                                        std::uint32_t binding) {
    // Growing the store moves its entries, which ends the life of the returned reference; the
    // elements stay in their heap block, so a pointer from data() remains valid.
    return mImageInfoStore.emplace_back(image_info_entry{std::move(infos), binding}).mInfos;
}

std::vector<vk::DescriptorBufferInfo>& descriptor_set::store_buffer_infos(std::vector<vk::DescriptorBufferInfo> infos,
                                                                          std::uint32_t binding) {
    return mBufferInfoStore.emplace_back(buffer_info_entry{std::move(infos), binding}).mInfos;
}

std::vector<vk::BufferView>& descriptor_set::store_texel_views(std::vector<vk::BufferView> views,
                                                               std::uint32_t binding) {
    return mTexelViewStore.emplace_back(texel_view_entry{std::move(views), binding}).mViews;
}

descriptor_set::accel_struct_entry&
descriptor_set::store_accel_structs(std::vector<vk::AccelerationStructureNV> handles, std::uint32_t binding) {
    auto& entry = mAccelStructWriteStore.emplace_back();
    // The handles are moved in before the write is built, since the write points at the entry's
    // own array.
    entry.mHandles = std::move(handles);
    entry.mWrite = vk::WriteDescriptorSetAccelerationStructureNV{
        .accelerationStructureCount = static_cast<std::uint32_t>(entry.mHandles.size()),
        .pAccelerationStructures = entry.mHandles.data(),
    };
    entry.mBinding = binding;
    return entry;
}

// Expects the records of a single set index, as only the first one's index is taken. The result
// has no handle or pool and serves as a lookup key until it gets them.
descriptor_set descriptor_set::prepare(std::span<const binding_data> records) {
    descriptor_set set;
    if (records.empty()) {
        return set;
    }
    set.mSetIndex = records.front().mSetIndex;
    set.mWrites.reserve(records.size());
    for (const auto& record : records) {
        const auto index = record.mResource.index();
        // Index 0 and a valueless variant have nothing that could be written, so they are refused
        // with an exception.
        if (index == 0 || index == std::variant_npos) {
            throw runtime_error("Some holds_alternative calls are not implemented.");
        }
        const auto binding = record.mLayoutBinding.binding;
        const vk::BufferView* texel_view = nullptr;
        if (binds_texel_views(record.mResource)) {
            texel_view = set.store_texel_views(texel_views(record.mResource), binding).data();
        }
        // Both are called for every record; the one that doesn't fit the resource kind returns
        // null and stores nothing.
        const auto* buffer_info = record.descriptor_buffer_info(set);
        const auto* image_info = record.descriptor_image_info(set);
        // dstSet stays null until write_to_device, because no Vulkan set exists yet.
        auto& write = set.mWrites.emplace_back(vk::WriteDescriptorSet{
            .dstSet = nullptr,
            .dstBinding = binding,
            .dstArrayElement = 0,
            .descriptorCount = record.descriptor_count(),
            .descriptorType = record.mLayoutBinding.descriptorType,
            .pImageInfo = image_info,
            .pBufferInfo = buffer_info,
            .pTexelBufferView = texel_view,
        });
        if (binds_accel_structs(record.mResource)) {
            // Points at an entry inside the store itself, unlike the other arrays. The next
            // acceleration structure record may relocate that entry, so this address is
            // provisional.
            write.pNext = &set.store_accel_structs(accel_struct_handles(record.mResource), binding).mWrite;
        }
        append_unique_ids(record.mResource, set.mResourceIds);
    }
    // Renews the addresses of acceleration structure entries that moved while the loop was adding
    // more.
    set.update_data_pointers();
    return set;
}

// Finds each array again by binding number, so a set may have only one record per binding: with
// two, both writes would get the first entry. Kinds without an entry are reset to null, which
// clears pointers copied from another set.
void descriptor_set::update_data_pointers() {
    for (auto& write : mWrites) {
        const auto binding = write.dstBinding;
        auto* images = find_entry(mImageInfoStore, binding);
        write.pImageInfo = images ? images->mInfos.data() : nullptr;
        auto* buffers = find_entry(mBufferInfoStore, binding);
        write.pBufferInfo = buffers ? buffers->mInfos.data() : nullptr;
        auto* accel = find_entry(mAccelStructWriteStore, binding);
        if (accel) {
            // Two levels need renewing here: the chained structure points at the handles, and the
            // write points at the chained structure.
            accel->mWrite.pAccelerationStructures = accel->mHandles.data();
            write.pNext = &accel->mWrite;
        } else {
            write.pNext = nullptr;
        }
        auto* views = find_entry(mTexelViewStore, binding);
        write.pTexelBufferView = views ? views->mViews.data() : nullptr;
    }
}

// Needs mHandle to be set already. Every write gets the handle, including those left out of the
// update below.
void descriptor_set::write_to_device(vk::Device device) {
    for (auto& write : mWrites) {
        write.dstSet = mHandle;
    }
    update_data_pointers();
    // A write of an empty list has nothing to write, and Vulkan takes no write
    // of zero descriptors: only the others are handed over.
    std::vector<vk::WriteDescriptorSet> writes;
    // These are shallow copies that share the set's arrays, which is enough because Vulkan reads
    // them during the call.
    writes.reserve(mWrites.size());
    std::copy_if(mWrites.begin(), mWrites.end(), std::back_inserter(writes),
                 [](const vk::WriteDescriptorSet& write) { return write.descriptorCount > 0; });
    // A set made only of empty lists ends up with no writes, and the call is skipped.
    if (!writes.empty()) {
        device.updateDescriptorSets(writes, {});
    }
}

namespace {

bool same_image_info(const vk::DescriptorImageInfo& a, const vk::DescriptorImageInfo& b) {
    return a.sampler == b.sampler && a.imageView == b.imageView && a.imageLayout == b.imageLayout;
}

bool same_buffer_info(const vk::DescriptorBufferInfo& a, const vk::DescriptorBufferInfo& b) {
    return a.buffer == b.buffer && a.offset == b.offset && a.range == b.range;
}

// Both absent, or both present with their first `count` elements equal.
template <typename T, typename Eq> bool same_array(const T* a, const T* b, std::uint32_t count, Eq eq) {
    // One pointer null and the other not means different kinds of resource. When both are null
    // nothing is read, whatever the count.
    if ((a == nullptr) != (b == nullptr)) {
        return false;
    }
    return a == nullptr || std::equal(a, a + count, b, eq);
}

bool same_write(const vk::WriteDescriptorSet& a, const vk::WriteDescriptorSet& b) {
    // Compared first because the code below relies on it: one count then bounds the arrays of both
    // writes, and one type check covers both chained structures.
    if (a.dstBinding != b.dstBinding || a.dstArrayElement != b.dstArrayElement ||
        a.descriptorCount != b.descriptorCount || a.descriptorType != b.descriptorType) {
        return false;
    }
    const auto n = a.descriptorCount;
    if (!same_array(a.pImageInfo, b.pImageInfo, n, same_image_info) ||
        !same_array(a.pBufferInfo, b.pBufferInfo, n, same_buffer_info) ||
        !same_array(a.pTexelBufferView, b.pTexelBufferView, n, std::equal_to<vk::BufferView>{})) {
        return false;
    }
    if ((a.pNext == nullptr) != (b.pNext == nullptr)) {
        return false;
    }
    // The type is checked before the cast because pNext is untyped. Other chained structures are
    // compared only by presence.
    if (a.pNext != nullptr && a.descriptorType == vk::DescriptorType::eAccelerationStructureNV) {
        const auto& x = *static_cast<const vk::WriteDescriptorSetAccelerationStructureNV*>(a.pNext);
        const auto& y = *static_cast<const vk::WriteDescriptorSetAccelerationStructureNV*>(b.pNext);
        // The counts are compared before the handles, so the second array is not read past its
        // end.
        return x.accelerationStructureCount == y.accelerationStructureCount &&
               std::equal(x.pAccelerationStructures, x.pAccelerationStructures + x.accelerationStructureCount,
                          y.pAccelerationStructures);
    }
    return true;
}

} // namespace

bool operator==(const descriptor_set& a, const descriptor_set& b) {
    // The ids are compared besides the handles because a driver may give a new object the handle
    // value of a destroyed one, and the stored set would then seem to match. The four-iterator
    // form of std::equal also rejects lists of different length.
    return a.mResourceIds == b.mResourceIds &&
           std::equal(a.mWrites.begin(), a.mWrites.end(), b.mWrites.begin(), b.mWrites.end(), same_write);
}

std::size_t hash_value(const descriptor_set& set) {
    // Only the first info of each array takes part: cheap, and equal sets still
    // hash alike since equality compares every element.
    std::uint64_t h = 0;
    // Anything hashed here must also be compared by operator==, or equal sets could hash
    // differently and the cache would miss them.
    for (const auto id : set.mResourceIds) {
        hash_combine(h, fnv1a_hash(id));
    }
    for (const auto& write : set.mWrites) {
        hash_combine(h, fnv1a_hash(write.dstBinding));
        hash_combine(h, fnv1a_hash(write.dstArrayElement));
        hash_combine(h, fnv1a_hash(write.descriptorCount));
        hash_combine(h, fnv1a_hash(write.descriptorType));
        // The count is tested too, since the array of an empty list has no first element to read.
        // Two lists of 3 images that differ only in the second hash alike, and operator== tells
        // them apart.
        if (write.pImageInfo != nullptr && write.descriptorCount > 0) {
            hash_combine(h, fnv1a_hash(static_cast<VkSampler>(write.pImageInfo->sampler)));
            hash_combine(h, fnv1a_hash(static_cast<VkImageView>(write.pImageInfo->imageView)));
            hash_combine(h, fnv1a_hash(write.pImageInfo->imageLayout));
        }
        if (write.pBufferInfo != nullptr && write.descriptorCount > 0) {
            hash_combine(h, fnv1a_hash(static_cast<VkBuffer>(write.pBufferInfo->buffer)));
            hash_combine(h, fnv1a_hash(write.pBufferInfo->offset));
            hash_combine(h, fnv1a_hash(write.pBufferInfo->range));
        }
        if (write.pTexelBufferView != nullptr && write.descriptorCount > 0) {
            hash_combine(h, fnv1a_hash(static_cast<VkBufferView>(*write.pTexelBufferView)));
        }
        if (write.pNext != nullptr) {
            if (write.descriptorType == vk::DescriptorType::eAccelerationStructureNV) {
                const auto& accel = *static_cast<const vk::WriteDescriptorSetAccelerationStructureNV*>(write.pNext);
                hash_combine(h, fnv1a_hash(accel.accelerationStructureCount));
                // The same guard for the chained list, whose own count decides whether element 0
                // exists.
                if (accel.accelerationStructureCount > 0) {
                    hash_combine(h,
                                 fnv1a_hash(static_cast<VkAccelerationStructureNV>(accel.pAccelerationStructures[0])));
                }
            } else {
                // The hash of a boolean true: "something is chained".
                hash_combine(h, 0xAF63BC4C8601B62Cull);
            }
        }
    }
    return static_cast<std::size_t>(h);
}

} // namespace tsk
