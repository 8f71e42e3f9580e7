// The 8-bit colour targets the passes hand to one another (the main
// framebuffer's colour and bright colour, the post-processing results).
//
// The passes compute in linear light. Stored linearly in 8 bits, the darks
// would keep only a few steps: the display encoding at the end spreads the
// first linear steps far apart (1/255 is shown as 13/255). So every colour
// target is an R8G8B8A8_UNORM image made with the mutable-format flag and
// written and read through an R8G8B8A8_SRGB view of it: the hardware encodes
// with the sRGB curve where a pass writes and decodes (before filtering)
// where the next one samples, so the bytes hold display-encoded values with
// a step per shown level, while every shader, filter and sum works in linear
// light. Blending, where a pipeline blends, is done in linear light too.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.hpp>

#include "tsk/enums.hpp"
#include "tsk/image_view.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/root.hpp"

namespace kav {

// The format of the targets' images.
inline constexpr vk::Format colour_target_image_format = vk::Format::eR8G8B8A8Unorm;
// The format of the views the passes write and sample, and so of the colour
// attachments of every pipeline that draws into a target.
inline constexpr vk::Format colour_target_view_format = vk::Format::eR8G8B8A8Srgb;

// Throws a runtime error naming what is missing when the device cannot render
// into, blend into or filter the targets' view format (all of which Vulkan
// requires of R8G8B8A8_SRGB with optimal tiling).
void check_colour_target_support(vk::PhysicalDevice physical_device);

// A width x height target image in colour_target_image_format with the usage
// (plus the mutable-format flag), its views limited to the two formats above,
// resting in `target_layout` after each render pass; and its view in
// colour_target_view_format, which owns the image.
tsk::owning_resource<tsk::image_view_t> create_colour_target(tsk::root& root, std::uint32_t width, std::uint32_t height,
                                                             tsk::image_usage usage, vk::ImageLayout target_layout);

} // namespace kav
