// Fixed classification sets of Vulkan formats.
#pragma once

#include <vulkan/vulkan.hpp>

namespace tsk {

bool is_srgb_format(vk::Format format);
bool is_uint8_format(vk::Format format);
bool is_int8_format(vk::Format format);
bool is_float16_format(vk::Format format);
bool is_block_compressed_format(vk::Format format);
bool has_stencil_component(vk::Format format);
bool is_depth_format(vk::Format format);
bool is_1component_format(vk::Format format);
bool is_2component_format(vk::Format format);
bool is_3component_format(vk::Format format);
bool is_4component_format(vk::Format format);

// The aspects an image of this format has: depth and/or stencil for the depth and
// stencil formats (X8_D24 included, S8 stencil only), colour otherwise.
vk::ImageAspectFlags aspect_flags_for_format(vk::Format format);

} // namespace tsk
