// The stages of the context's life and of every frame. Handlers are registered
// on a mask of these bits and run when the context is in a state the mask holds.
#pragma once

#include <cstdint>

namespace lmr {

enum context_state : std::int32_t {
    context_state_none = 0,
    instance_ready = 1,
    physical_device_chosen = 2,
    surfaces_ready = 4,
    device_ready = 8,
    context_ready = 32,
    begin_frame_stage = 64,
    update_stage_finished = 128,
    end_frame_stage = 256,
    composition_end_stage = 512,
    composition_begin_stage = 1024,
    destruction_pending = 4096,
    destroyed = 8192,
};

// Every state a handler can see.
inline constexpr std::int32_t all_context_states = instance_ready | physical_device_chosen | surfaces_ready |
                                                   device_ready | context_ready | begin_frame_stage |
                                                   update_stage_finished | end_frame_stage | composition_end_stage |
                                                   composition_begin_stage | destruction_pending | destroyed;

} // namespace lmr
