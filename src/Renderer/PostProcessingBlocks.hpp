// The push blocks of the post-processing passes, each one struct with the
// stages that read it: the set-ups size the pipelines' push ranges from them,
// and the recordings push them whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include <glm/glm.hpp>

#include "tsk/enums.hpp"

namespace kav {

// The volumetric shader's push block, written whole every frame.
struct VolumetricConstants {
    static constexpr tsk::shader_type stages = tsk::shader_type::fragment;
    glm::mat4 inverse_view;
    glm::mat4 inverse_projection;
    glm::mat4 view_projection;
    glm::vec3 camera_position;
    float camera_position_w;
    std::int32_t light_count;
    float time;
};
static_assert(sizeof(VolumetricConstants) == 216, "the volumetric shader reads a 216-byte push block");
static_assert(offsetof(VolumetricConstants, camera_position) == 192);
static_assert(offsetof(VolumetricConstants, light_count) == 208);
static_assert(offsetof(VolumetricConstants, time) == 212);

// The blurs' push block: the direction flag (rows 0, columns 1).
struct BlurConstants {
    static constexpr tsk::shader_type stages = tsk::shader_type::fragment;
    std::int32_t direction;
};
static_assert(sizeof(BlurConstants) == 4);

// The passes' pipelines and recordings give every push range to the fragment stage.
static_assert(VolumetricConstants::stages == tsk::shader_type::fragment &&
              BlurConstants::stages == tsk::shader_type::fragment);

} // namespace kav
