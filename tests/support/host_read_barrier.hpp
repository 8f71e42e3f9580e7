// An after-operation handler for tsk::sync that makes what the operation wrote
// visible to the host, for tests that map and read the result once the queue is idle.
#pragma once

#include <optional>

#include "tsk/command_buffer.hpp"
#include "tsk/enums.hpp"

namespace kav_test {

// Records a memory barrier from the operation's stage and write access to host reads.
void host_read_barrier(tsk::command_buffer_t& command_buffer, tsk::pipeline_stage stage,
                       std::optional<tsk::write_memory_access> access);

} // namespace kav_test
