// The layer's own enumerations and bit sets, and their conversions to Vulkan values.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include <vulkan/vulkan.hpp>

#include "tsk/bit_set.hpp"

namespace tsk {

enum class memory_usage : std::uint32_t {
    host_visible = 0,
    host_visible_coherent = 1,
    host_visible_cached = 2,
    device_local = 3,
    device_local_readback = 4,
    device_local_protected = 5,
};

enum class image_usage : std::uint32_t {
    none = 0,
    transfer_source = 0x1,
    transfer_destination = 0x2,
    sampled = 0x4,
    shader_storage = 0x8,
    color_attachment = 0x10,
    depth_stencil_attachment = 0x20,
    input_attachment = 0x40,
    shading_rate_image = 0x80,
    read_only = 0x100,
    presentable = 0x200,
    shared_presentable = 0x400,
    tiling_linear = 0x1000,
    sparse_memory_binding = 0x2000,
    cube_compatible = 0x4000,
    is_protected = 0x8000,
    mip_mapped = 0x10000,
    mutable_format = 0x20000,
};
template <> struct is_bit_set<image_usage> : std::true_type {};

enum class shader_type : std::uint32_t {
    none = 0,
    vertex = 0x1,
    tessellation_control = 0x2,
    tessellation_evaluation = 0x4,
    geometry = 0x8,
    fragment = 0x10,
    compute = 0x20,
    ray_generation = 0x40,
    any_hit = 0x80,
    closest_hit = 0x100,
    miss = 0x200,
    intersection = 0x400,
    callable = 0x800,
    task = 0x1000,
    mesh = 0x2000,
};
template <> struct is_bit_set<shader_type> : std::true_type {};

enum class pipeline_stage : std::uint32_t {
    none = 0,
    top_of_pipe = 1u << 0,
    draw_indirect = 1u << 1,
    vertex_input = 1u << 2,
    vertex_shader = 1u << 3,
    tessellation_control_shader = 1u << 4,
    tessellation_evaluation_shader = 1u << 5,
    geometry_shader = 1u << 6,
    fragment_shader = 1u << 7,
    early_fragment_tests = 1u << 8,
    late_fragment_tests = 1u << 9,
    color_attachment_output = 1u << 10,
    compute_shader = 1u << 11,
    transfer = 1u << 12,
    bottom_of_pipe = 1u << 13,
    host = 1u << 14,
    all_graphics = 1u << 15,
    all_commands = 1u << 16,
    transform_feedback = 1u << 17,
    conditional_rendering = 1u << 18,
    command_preprocess = 1u << 19,
    shading_rate_image = 1u << 20,
    ray_tracing_shader = 1u << 21,
    acceleration_structure_build = 1u << 22,
    task_shader = 1u << 23,
    mesh_shader = 1u << 24,
    fragment_density_process = 1u << 25,
};
template <> struct is_bit_set<pipeline_stage> : std::true_type {};

enum class memory_access : std::uint32_t {
    none = 0,
    indirect_command_read = 1u << 0,
    index_read = 1u << 1,
    vertex_attribute_read = 1u << 2,
    uniform_read = 1u << 3,
    input_attachment_read = 1u << 4,
    shader_read = 1u << 5,
    shader_write = 1u << 6,
    color_attachment_read = 1u << 7,
    color_attachment_write = 1u << 8,
    depth_stencil_attachment_read = 1u << 9,
    depth_stencil_attachment_write = 1u << 10,
    transfer_read = 1u << 11,
    transfer_write = 1u << 12,
    host_read = 1u << 13,
    host_write = 1u << 14,
    memory_read = 1u << 15,
    memory_write = 1u << 16,
    transform_feedback_write = 1u << 17,
    transform_feedback_counter_read = 1u << 18,
    transform_feedback_counter_write = 1u << 19,
    conditional_rendering_read = 1u << 20,
    command_preprocess_read = 1u << 21,
    command_preprocess_write = 1u << 22,
    color_attachment_read_noncoherent = 1u << 23,
    shading_rate_image_read = 1u << 24,
    acceleration_structure_read = 1u << 25,
    acceleration_structure_write = 1u << 26,
    fragment_density_map_read = 1u << 27,
};
template <> struct is_bit_set<memory_access> : std::true_type {};

// The bits of memory_access whose Vulkan counterparts are read accesses.
inline constexpr std::uint32_t read_access_mask = 0xBB4AABF;

// A memory access in the role of a read (a barrier's destination, the access before an operation).
struct read_memory_access {
    memory_access mMemoryAccess = memory_access::none;
    // Every bit is a read-type bit (none is valid).
    bool is_valid() const noexcept { return (to_bits(mMemoryAccess) & ~read_access_mask) == 0; }
    // Raises the layer's runtime error when not valid.
    void validate() const;
};

// A memory access in the role of a write (a barrier's source, the access after an operation).
struct write_memory_access {
    memory_access mMemoryAccess = memory_access::none;
    // At least one bit outside the read-type set.
    bool is_valid() const noexcept { return (to_bits(mMemoryAccess) & ~read_access_mask) != 0; }
    void validate() const;
};

// Checks a barrier's two roles (the read role first, so with both wrong the
// read message is the one raised) and returns their plain accesses.
std::pair<std::optional<memory_access>, std::optional<memory_access>>
checked_barrier_accesses(std::optional<write_memory_access> source, std::optional<read_memory_access> destination);

enum class blending_factor : std::uint32_t {
    zero = 0,
    one = 1,
    src_color = 2,
    one_minus_src_color = 3,
    dst_color = 4,
    one_minus_dst_color = 5,
    src_alpha = 6,
    one_minus_src_alpha = 7,
    dst_alpha = 8,
    one_minus_dst_alpha = 9,
    constant_color = 10,
    one_minus_constant_color = 11,
    constant_alpha = 12,
    one_minus_constant_alpha = 13,
    src_alpha_saturate = 14,
};

// The Vulkan creation values of an image usage, in this order.
struct image_usage_vk {
    vk::ImageCreateFlags mCreateFlags;
    vk::ImageTiling mTiling = vk::ImageTiling::eOptimal;
    vk::ImageLayout mTargetLayout = vk::ImageLayout::eGeneral;
    vk::ImageUsageFlags mUsage;
};

image_usage_vk image_usage_to_vk(image_usage usage);
vk::ShaderStageFlagBits to_vk_shader_stage(shader_type type);
vk::ShaderStageFlags to_vk_shader_stages(shader_type types);
vk::PipelineStageFlags to_vk_pipeline_stage_flags(pipeline_stage stages);
vk::AccessFlags to_vk_access_flags(memory_access access);
vk::AccessFlags to_vk_access_flags(std::optional<read_memory_access> access);
vk::AccessFlags to_vk_access_flags(std::optional<write_memory_access> access);
vk::BlendFactor to_vk_blend_factor(blending_factor factor);

} // namespace tsk
