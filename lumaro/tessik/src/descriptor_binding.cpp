/*
 * Describes which resource is bound at which set and binding, and turns such a record into the
 * info arrays that Vulkan descriptor writes point to. The descriptor_binding overloads build the
 * records; descriptor_set::prepare later asks each one for its buffer infos, image infos and
 * count. The infos are moved into the set, while the record itself holds plain pointers to its
 * resources, which must therefore still be alive when the infos are read.
 */
#include "tsk/descriptor_binding.hpp"

#include <type_traits>

#include "tsk/buffer.hpp"
#include "tsk/descriptor_set.hpp"
#include "tsk/image_sampler.hpp"
#include "tsk/image_view.hpp"
#include "tsk/sampler.hpp"

namespace tsk {

namespace {

template <typename T> struct is_vector : std::false_type {};
template <typename T> struct is_vector<std::vector<T>> : std::true_type {};

// The overloads of this name decide which resource kinds count as buffers. A new one has to be
// declared above the getter structs, because their templates find these functions by ordinary
// lookup at that point.
vk::DescriptorBufferInfo buffer_info_of(const buffer_t* buffer) {
    return buffer->descriptor_info();
}
vk::DescriptorBufferInfo buffer_info_of(const buffer_descriptor* record) {
    return record->mDescriptorInfo;
}

vk::DescriptorImageInfo image_info_of(const image_view_t* view) {
    return view->descriptor_info();
}
vk::DescriptorImageInfo image_info_of(const sampled_image_descriptor* record) {
    return record->mDescriptorInfo;
}
vk::DescriptorImageInfo image_info_of(const storage_image_descriptor* record) {
    return record->mDescriptorInfo;
}
vk::DescriptorImageInfo image_info_of(const sampler_t* sampler) {
    return sampler->descriptor_info();
}
vk::DescriptorImageInfo image_info_of(const image_sampler_t* image_sampler) {
    return image_sampler->descriptor_info();
}

// Function objects over the overload sets above, so one collector serves both kinds.
struct buffer_info_getter {
    // The trailing decltype matters: for a type with no matching overload it removes this operator
    // from consideration, so is_invocable_v gives false instead of the build failing.
    template <typename R> auto operator()(const R& r) const -> decltype(buffer_info_of(r)) { return buffer_info_of(r); }
};
struct image_info_getter {
    template <typename R> auto operator()(const R& r) const -> decltype(image_info_of(r)) { return image_info_of(r); }
};

// The infos of a binding's resource (one, or one per element of a list), handed
// to `store` so that they live in the set; null for resources of another kind.
template <typename Info, typename Getter, typename Resource, typename Store>
const Info* collect_infos(const Resource& resource, Getter info_of, Store store) {
    // The visitor is instantiated for every alternative of the variant, so the choice between
    // list, single resource and foreign kind is made at compile time with if constexpr.
    return std::visit(
        [&](const auto& r) -> const Info* {
            using T = std::decay_t<decltype(r)>;
            if constexpr (is_vector<T>::value) {
                if constexpr (std::is_invocable_v<Getter, const typename T::value_type&>) {
                    std::vector<Info> infos;
                    infos.reserve(r.size());
                    for (const auto& element : r) {
                        infos.push_back(info_of(element));
                    }
                    // The pointer is taken from the vector that store returns by reference, not
                    // from the local one, which is gone after the return. An empty list still
                    // stores an entry, with no elements to read.
                    return store(std::move(infos)).data();
                }
            } else if constexpr (std::is_invocable_v<Getter, const T&>) {
                return store(std::vector<Info>{info_of(r)}).data();
            }
            // Reached by lists and single resources that the getter doesn't accept: asking a
            // sampler for buffer infos ends here, and nothing is stored in the set.
            return nullptr;
        },
        resource);
}

} // namespace

// Each successful call appends an entry to the set, filed under the binding number, so it should
// run once per record. The lambda's auto& return type keeps the stored vector from being copied
// into a temporary.
const vk::DescriptorBufferInfo* binding_data::descriptor_buffer_info(descriptor_set& set) const {
    return collect_infos<vk::DescriptorBufferInfo>(
        mResource, buffer_info_getter{}, [&](auto infos) -> auto& {
            return set.store_buffer_infos(std::move(infos), mLayoutBinding.binding);
        });
}

const vk::DescriptorImageInfo* binding_data::descriptor_image_info(descriptor_set& set) const {
    return collect_infos<vk::DescriptorImageInfo>(
        mResource, image_info_getter{}, [&](auto infos) -> auto& {
            return set.store_image_infos(std::move(infos), mLayoutBinding.binding);
        });
}

// Must agree with the length of the info array, as Vulkan reads that many elements: a list of 3
// samplers gives 3, an empty list 0, and a single resource 1.
std::uint32_t binding_data::descriptor_count() const {
    return std::visit(
        [](const auto& r) -> std::uint32_t {
            using T = std::decay_t<decltype(r)>;
            if constexpr (is_vector<T>::value) {
                return static_cast<std::uint32_t>(r.size());
            } else {
                return 1;
            }
        },
        mResource);
}

// The first metadata entry decides the descriptor type and has to carry one, since value() is
// called without a fallback.
binding_data descriptor_binding(std::uint32_t set_index, const owning_resource<buffer_t>& buffer) {
    const auto& b = buffer.get();
    return binding_data{
        .mSetIndex = set_index,
        .mLayoutBinding =
            vk::DescriptorSetLayoutBinding{
                .binding = 0,
                .descriptorType = b.meta_at_index(0).descriptor_type().value(),
                .descriptorCount = 1,
                .stageFlags = all_shader_stages,
                .pImmutableSamplers = nullptr,
            },
        .mResource = &b,
    };
}

namespace {
// Combined image samplers at binding 0, visible to every stage.
binding_data combined_image_sampler_binding(std::uint32_t set_index, std::uint32_t count, binding_resource resource) {
    // The count is stated separately from the resource, so callers have to pass one that matches
    // the number of elements in it.
    return binding_data{
        .mSetIndex = set_index,
        .mLayoutBinding =
            vk::DescriptorSetLayoutBinding{
                .binding = 0,
                .descriptorType = vk::DescriptorType::eCombinedImageSampler,
                .descriptorCount = count,
                .stageFlags = all_shader_stages,
                .pImmutableSamplers = nullptr,
            },
        .mResource = std::move(resource),
    };
}
} // namespace

binding_data descriptor_binding(std::uint32_t set_index, const owning_resource<image_sampler_t>& image_sampler) {
    const image_sampler_t* resource = &image_sampler.get();
    return combined_image_sampler_binding(set_index, 1, resource);
}

binding_data descriptor_binding(std::uint32_t set_index,
                                std::span<const owning_resource<image_sampler_t>> image_samplers) {
    std::vector<const image_sampler_t*> resources;
    resources.reserve(image_samplers.size());
    for (const auto& holder : image_samplers) {
        resources.push_back(&holder.get());
    }
    // Taken before the call below, because the order in which arguments are evaluated is
    // unspecified and the size could otherwise be read from a vector already moved from.
    const auto count = static_cast<std::uint32_t>(resources.size());
    return combined_image_sampler_binding(set_index, count, std::move(resources));
}

// For pipeline layouts only: no resource.
binding_data descriptor_binding(std::uint32_t set_index) {
    // The count stays 1 although nothing is bound, so the layout still declares one sampler; both
    // info functions return null for a monostate.
    return combined_image_sampler_binding(set_index, 1, std::monostate{});
}

} // namespace tsk
