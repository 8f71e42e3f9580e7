// The pure choices behind a swap chain: surface format, presentation mode, image
// count, extent and depth format, from what the surface and device report.
#pragma once

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "lmr/window_types.hpp"

namespace lmr {

class window;

// B8G8R8A8_UNORM with SRGB_NONLINEAR, unless the list offers a format of the asked kind (first one wins).
vk::SurfaceFormatKHR choose_surface_format(const std::vector<vk::SurfaceFormatKHR>& formats, bool srgb);
// The asked mode when offered, else (with a warning) the first one offered.
vk::PresentModeKHR choose_present_mode(const std::vector<vk::PresentModeKHR>& modes, presentation_mode mode);
// Minimum + 1, lowered to the maximum when there is one.
std::uint32_t choose_image_count(const vk::SurfaceCapabilitiesKHR& capabilities);
// The current extent, or the size clamped to the surface's limits when the surface lets the swap chain decide.
vk::Extent2D choose_extent(const vk::SurfaceCapabilitiesKHR& capabilities, window_size size);

// Of the candidates, the first with the most supported features that can be a
// depth attachment in optimal tiling; eUndefined when none can.
vk::Format choose_depth_format_from(const std::vector<std::pair<vk::Format, vk::FormatProperties>>& candidates);
// The format of the window's first additional depth attachment, else the best
// supported depth format (D32_SFLOAT before the context is ready). No window: the main window.
vk::Format choose_depth_format(window* w = nullptr);

} // namespace lmr
