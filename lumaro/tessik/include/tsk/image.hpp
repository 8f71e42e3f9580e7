// A two-dimensional Vulkan image with what the layer needs to use it correctly:
// its creation settings, the layout it is in (as last recorded), the layout it
// rests in between uses (the target layout), its tsk::image_usage and aspect.
// Images either own device memory from the allocator or wrap a handle that
// something else owns (swap-chain images).
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include <vulkan/vulkan.hpp>

#include "tsk/allocated_memory.hpp"
#include "tsk/enums.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/root.hpp"
#include "vma/vk_mem_alloc.h"

namespace tsk {

class sync;
class command_buffer_t;
class buffer_t;

class image_t {
public:
    // None, an image the layer created (and destroys), or a handle it only refers to.
    using handle_kind = std::variant<std::monostate, image_memory, vk::Image>;

    image_t() = default;
    image_t(image_t&& other) noexcept;
    image_t& operator=(image_t&& other) noexcept;
    image_t(const image_t&) = delete;
    image_t& operator=(const image_t&) = delete;
    ~image_t() = default;

    // The Vulkan image; the standard bad-variant-access error when there is none.
    vk::Image handle() const;
    bool owns_handle() const noexcept { return std::holds_alternative<image_memory>(mImage); }
    const handle_kind& handle_alternatives() const noexcept { return mImage; }

    const vk::ImageCreateInfo& config() const noexcept { return mCreateInfo; }
    // For configuration callbacks, before the image is created.
    vk::ImageCreateInfo& config() noexcept { return mCreateInfo; }
    vk::Format format() const noexcept { return mCreateInfo.format; }
    std::uint32_t width() const noexcept { return mCreateInfo.extent.width; }
    std::uint32_t height() const noexcept { return mCreateInfo.extent.height; }
    std::uint32_t mip_level_count() const noexcept { return mCreateInfo.mipLevels; }
    std::uint32_t layer_count() const noexcept { return mCreateInfo.arrayLayers; }
    vk::SampleCountFlagBits sample_count() const noexcept { return mCreateInfo.samples; }
    vk::ImageUsageFlags usage_config() const noexcept { return mCreateInfo.usage; }

    vk::ImageLayout target_layout() const noexcept { return mTargetLayout; }
    vk::ImageLayout current_layout() const noexcept { return mCurrentLayout; }
    void set_target_layout(vk::ImageLayout layout) noexcept { mTargetLayout = layout; }
    void set_current_layout(vk::ImageLayout layout) noexcept { mCurrentLayout = layout; }
    image_usage usage() const noexcept { return mImageUsage; }
    vk::ImageAspectFlags aspect_flags() const noexcept { return mAspectFlags; }
    void set_aspect_flags(vk::ImageAspectFlags aspect) noexcept { mAspectFlags = aspect; }

    // Records the barrier from the current layout into the layout (or the target
    // layout), which becomes the target. Nothing is recorded when the image is in
    // it already or it is UNDEFINED or PREINITIALIZED.
    std::optional<owning_resource<command_buffer_t>> transition_to_layout(std::optional<vk::ImageLayout> layout,
                                                                          sync sync_handler);
    // Fills every level from level 0 by linear blits and leaves every level in the
    // target layout, which becomes the current layout.
    std::optional<owning_resource<command_buffer_t>> generate_mip_maps(sync sync_handler);

private:
    friend class root;

    vk::ImageCreateInfo mCreateInfo{};
    handle_kind mImage;
    vk::ImageLayout mTargetLayout = vk::ImageLayout::eUndefined;
    vk::ImageLayout mCurrentLayout = vk::ImageLayout::eUndefined;
    image_usage mImageUsage = image_usage::none;
    vk::ImageAspectFlags mAspectFlags;
};

// Levels of a full mip chain: floor(log2(max(width, height))) + 1.
std::uint32_t full_mip_level_count(std::uint32_t width, std::uint32_t height);
// The extent of a mip level: per axis the larger of 1 and size / 2^level.
vk::Extent3D mip_level_extent(const vk::ImageCreateInfo& info, std::uint32_t level);

// The stages and accesses a barrier needs around a layout: what earlier work in
// the old layout may have written (source), and what later work in the new
// layout does (destination).
struct layout_access {
    pipeline_stage mStage = pipeline_stage::none;
    memory_access mAccess = memory_access::none;
};
layout_access source_access_for_layout(vk::ImageLayout layout);
layout_access destination_access_for_layout(vk::ImageLayout layout);

// Copies a tightly packed buffer from offset 0 into one mip level (layer 0) of an
// image in TRANSFER_DST_OPTIMAL, between the sync's handlers. Aspect empty: the
// image's own. Layouts are unchanged. A level the image lacks, or a buffer
// smaller than the level's colour texels, raises tsk::runtime_error before
// anything is recorded.
std::optional<owning_resource<command_buffer_t>>
copy_buffer_to_image_mip_level(resource_reference<const buffer_t> source, resource_reference<image_t> destination,
                               std::uint32_t mip_level, std::optional<vk::ImageAspectFlags> aspect, sync sync_handler);
std::optional<owning_resource<command_buffer_t>> copy_buffer_to_image(resource_reference<const buffer_t> source,
                                                                      resource_reference<image_t> destination,
                                                                      std::optional<vk::ImageAspectFlags> aspect,
                                                                      sync sync_handler);

} // namespace tsk
