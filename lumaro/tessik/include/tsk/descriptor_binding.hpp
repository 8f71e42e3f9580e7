// Binding records: what one descriptor binding of a pass reads (set index,
// Vulkan layout binding, bound resource), and the builders that make them.
// The same list of records makes the pipeline layout's descriptor-set layouts
// and, at recording time, the descriptor sets that are bound.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include <vulkan/vulkan.hpp>

// The builders' overloads must see complete resource types: overload resolution
// looks into every holder type they take.
#include "tsk/buffer.hpp"
#include "tsk/image_sampler.hpp"
#include "tsk/owning_resource.hpp"

namespace tsk {

struct descriptor_set;

// Resources that carry ready-made descriptor information. Nothing in this
// system creates them; they exist so that any prepared info can be bound.
struct buffer_descriptor {
    vk::DescriptorBufferInfo mDescriptorInfo;
};
struct texel_buffer_view {
    vk::BufferView mHandle;
};
struct buffer_view_descriptor {
    vk::BufferView mView;
};
struct acceleration_structure {
    vk::AccelerationStructureNV mHandle;
};
struct sampled_image_descriptor {
    vk::DescriptorImageInfo mDescriptorInfo;
};
struct storage_image_descriptor {
    vk::DescriptorImageInfo mDescriptorInfo;
};

// The bound resource or resources, by non-owning pointer. The order of the
// alternatives is fixed: index 0 is "nothing bound", 1 to 10 one resource of
// each kind, 11 to 20 a list of resources of kinds 1 to 10.
using binding_resource = std::variant<std::monostate,                               //
                                      const buffer_t*,                              // 1
                                      const buffer_descriptor*,                     // 2
                                      const texel_buffer_view*,                     // 3
                                      const buffer_view_descriptor*,                // 4
                                      const acceleration_structure*,                // 5
                                      const image_view_t*,                          // 6
                                      const sampled_image_descriptor*,              // 7
                                      const storage_image_descriptor*,              // 8
                                      const sampler_t*,                             // 9
                                      const image_sampler_t*,                       // 10
                                      std::vector<const buffer_t*>,                 // 11
                                      std::vector<const buffer_descriptor*>,        // 12
                                      std::vector<const texel_buffer_view*>,        // 13
                                      std::vector<const buffer_view_descriptor*>,   // 14
                                      std::vector<const acceleration_structure*>,   // 15
                                      std::vector<const image_view_t*>,             // 16
                                      std::vector<const sampled_image_descriptor*>, // 17
                                      std::vector<const storage_image_descriptor*>, // 18
                                      std::vector<const sampler_t*>,                // 19
                                      std::vector<const image_sampler_t*>>;         // 20

// The fourteen shader stage bits from vertex through callable.
inline constexpr vk::ShaderStageFlags all_shader_stages{0x3FFFu};

// One descriptor binding. A plain value: it does not keep its resources alive,
// so they must exist whenever the record is turned into a descriptor set.
struct binding_data {
    std::uint32_t mSetIndex = 0;
    vk::DescriptorSetLayoutBinding mLayoutBinding{};
    binding_resource mResource{};

    // Stores the record's buffer infos (or image infos) in the set's store
    // under the record's binding number and returns the first stored element;
    // null for kinds that carry none.
    const vk::DescriptorBufferInfo* descriptor_buffer_info(descriptor_set& set) const;
    const vk::DescriptorImageInfo* descriptor_image_info(descriptor_set& set) const;

    // The number of descriptors a write of this record declares: the number
    // of elements for the list kinds, 1 for the single ones.
    std::uint32_t descriptor_count() const;
};

// A buffer bound at binding 0 of a set, with the descriptor type of its first
// meta (uniform or storage buffer).
binding_data descriptor_binding(std::uint32_t set_index, const owning_resource<buffer_t>& buffer);
// One combined image sampler at binding 0.
binding_data descriptor_binding(std::uint32_t set_index, const owning_resource<image_sampler_t>& image_sampler);
// An array of combined image samplers at binding 0, in list order.
binding_data descriptor_binding(std::uint32_t set_index,
                                std::span<const owning_resource<image_sampler_t>> image_samplers);
// A combined image sampler binding without a resource: for pipeline layouts
// only, since there is nothing to write into a descriptor set.
binding_data descriptor_binding(std::uint32_t set_index);

} // namespace tsk
