/*
 * Uses a global memory barrier instead of a buffer or image barrier, so it needs no handle and
 * covers whatever resources the stage wrote with the given access.
 */
#include "host_read_barrier.hpp"

namespace kav_test {

void host_read_barrier(tsk::command_buffer_t& command_buffer, tsk::pipeline_stage stage,
                       std::optional<tsk::write_memory_access> access) {
    const vk::MemoryBarrier barrier{
        .srcAccessMask = tsk::to_vk_access_flags(access),
        .dstAccessMask = vk::AccessFlagBits::eHostRead,
    };
    command_buffer.handle().pipelineBarrier(tsk::to_vk_pipeline_stage_flags(stage), vk::PipelineStageFlagBits::eHost,
                                            {}, barrier, {}, {});
}

} // namespace kav_test
