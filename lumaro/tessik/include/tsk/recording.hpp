// Recording of render passes, descriptor-set bindings and indexed draws into a
// command buffer. The members are declared with tsk::command_buffer_t; this
// header adds the draw template and the helpers behind the three operations.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "tsk/buffer.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/descriptor_set.hpp"

namespace tsk {

// One vkCmdBindDescriptorSets: `count` sets from position `first_position` of
// the list, bound from set index `first_set` upwards.
struct descriptor_set_run {
    std::uint32_t first_set = 0;
    std::size_t first_position = 0;
    std::uint32_t count = 0;

    bool operator==(const descriptor_set_run&) const = default;
};

// The run that starts at `first_position` (below the number of sets): that set
// and each following one whose set index is one above its predecessor's.
descriptor_set_run consecutive_set_run_at(std::span<const descriptor_set> sets, std::size_t first_position);

// Splits the sets, in the given order, into runs of consecutive set indices.
// The list is not sorted: sets given out of order make more runs.
std::vector<descriptor_set_run> consecutive_set_runs(std::span<const descriptor_set> sets);

// The index type of an index element size: 2 gives 16-bit, 4 gives 32-bit
// indices. Any other size raises tsk::runtime_error ("The given size[n] does not
// correspond to a valid vk::IndexType"), so no invalid type reaches Vulkan.
vk::IndexType index_type_for_element_size(std::uint64_t element_size);

// Binds the vertex buffers from binding 0, each at its offset (one per buffer),
// and the index buffer with the index type of its first index meta, then draws
// every index of that meta. The index buffer is checked before anything is recorded.
void record_draw_indexed(vk::CommandBuffer command_buffer, const buffer_t& index_buffer,
                         std::span<const vk::Buffer> vertex_buffers, std::span<const vk::DeviceSize> buffer_offsets,
                         std::uint32_t instance_count, std::uint32_t first_index, std::int32_t vertex_offset,
                         std::uint32_t first_instance);

template <typename... VertexBuffers>
requires(sizeof...(VertexBuffers) > 0 &&
         (std::same_as<std::remove_cvref_t<VertexBuffers>, buffer_t> &&
          ...)) void command_buffer_t::draw_indexed(const buffer_t& index_buffer, std::uint32_t instance_count,
                                                    std::uint32_t first_index, std::int32_t vertex_offset,
                                                    std::uint32_t first_instance,
                                                    const VertexBuffers&... vertex_buffers) {
    const std::array<vk::Buffer, sizeof...(VertexBuffers)> handles{vertex_buffers.handle()...};
    // Every vertex buffer is bound from its start; sized at compile time, so a draw allocates nothing.
    static constexpr std::array<vk::DeviceSize, sizeof...(VertexBuffers)> offsets{};
    record_draw_indexed(handle(), index_buffer, handles, offsets, instance_count, first_index, vertex_offset,
                        first_instance);
}

template <typename... VertexBuffers>
requires(sizeof...(VertexBuffers) > 0 &&
         (std::same_as<std::remove_cvref_t<VertexBuffers>, buffer_t> &&
          ...)) void command_buffer_t::draw_indexed(const buffer_t& index_buffer,
                                                    const VertexBuffers&... vertex_buffers) {
    draw_indexed(index_buffer, 1u, 0u, 0, 0u, vertex_buffers...);
}

} // namespace tsk
