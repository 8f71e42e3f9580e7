// Sampled images from files and of one colour. Files in the DDS or KTX
// container are read by the project's texture reader and keep their block
// format and levels; every other image goes through stb_image and gets its mip
// chain by blits. Images are turned upside down on load, so that the first
// row in memory is the picture's bottom row; BC4 and BC5 textures (normal and
// height maps) keep the file's row order. All work is recorded into the
// command buffer of the sync the caller hands over, so that several uploads
// can share one submission.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vulkan/vulkan.hpp>

#include "gli/gli.hpp"
#include "tsk/enums.hpp"
#include "tsk/image.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/root.hpp"
#include "tsk/sync.hpp"

namespace lmr {

// Transfer source and destination, sampled, bit 0x800 and mip-mapped: the
// image usage of every texture; the image rests in the general layout.
inline constexpr auto texture_image_usage = static_cast<tsk::image_usage>(0x10807);

// Loads the file into a new image of the format, memory usage and image usage.
// Block-compressed formats take the texture (read from the file when none is
// given), which must be a plain 2D texture of that format; the image gets the
// texture's levels, as many as the image usage allows (all of a full chain
// when it says mip-mapped, else one). 8-bit and 16-bit float formats load
// through stb_image, flipped vertically when `flip` is set, with the format's
// component count, and get their further levels by blits. Failures raise
// lmr::runtime_error naming the path before anything is recorded.
tsk::owning_resource<tsk::image_t> create_image_from_file(tsk::root& root, const std::string& path, vk::Format format,
                                                          bool flip, tsk::memory_usage memory_usage,
                                                          tsk::image_usage image_usage, tsk::sync sync,
                                                          std::optional<gli::texture> texture = {});

// Chooses the format from the file: a DDS or KTX file with BC1 to BC5 blocks
// keeps its format (BC1 to BC3 flipped by blocks), a high-dynamic-range file
// becomes R16G16B16A16_SFLOAT, anything else R8G8B8A8 (SRGB when asked for,
// else UNORM); then loads it flipped into device-local memory with
// texture_image_usage.
tsk::owning_resource<tsk::image_t> create_image_from_file(tsk::root& root, const std::string& path, bool load_as_srgb,
                                                          tsk::sync sync);

// A 1 x 1 image holding the colour's four bytes (red, green, blue, alpha) as
// its texel; the format must take four bytes per texel (lmr::runtime_error
// otherwise, before anything is recorded).
tsk::owning_resource<tsk::image_t> create_1px_texture(tsk::root& root, std::array<std::uint8_t, 4> color,
                                                      vk::Format format, tsk::memory_usage memory_usage,
                                                      tsk::image_usage image_usage, tsk::sync sync);

// The path with spaces trimmed at both ends, backslashes turned into "/" and
// each run of "/" reduced to one, so one file is recognised under several spellings.
std::string clean_up_path(std::string_view path);

} // namespace lmr
