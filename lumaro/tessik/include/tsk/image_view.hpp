// A Vulkan image view that holds the image it looks at, so that a view can be
// handed to framebuffers, descriptor sets and render passes without the image
// getting lost. Its descriptor information carries the image's target layout
// at the time the view was made.
#pragma once

#include <optional>
#include <variant>

#include <vulkan/vulkan.hpp>

#include "tsk/image.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/resource_id.hpp"

namespace tsk {

class image_view_t {
public:
    // None; a wrapped image held by value (swap-chain images); a created image in its holder.
    using image_kind = std::variant<std::monostate, image_t, owning_resource<image_t>>;

    image_view_t() = default;
    image_view_t(image_view_t&& other) noexcept;
    image_view_t& operator=(image_view_t&& other) noexcept;
    image_view_t(const image_view_t&) = delete;
    image_view_t& operator=(const image_view_t&) = delete;
    // The view handle goes first, then the image it holds.
    ~image_view_t() = default;

    // The image, through whichever alternative holds it; the standard
    // bad-variant-access error when there is none.
    image_t& get_image();
    const image_t& get_image() const;
    bool has_image() const noexcept { return mImage.index() != 0; }
    // The holder of a created image, for sharing it; null for the other alternatives.
    owning_resource<image_t>* image_holder() noexcept { return std::get_if<owning_resource<image_t>>(&mImage); }

    vk::ImageView handle() const noexcept { return mImageView.get(); }
    const vk::ImageViewCreateInfo& config() const noexcept { return mCreateInfo; }
    // For configuration callbacks, before the view is created.
    vk::ImageViewCreateInfo& config() noexcept { return mCreateInfo; }
    // Present when the view was made for a narrower image usage; chained behind config().
    const std::optional<vk::ImageViewUsageCreateInfo>& usage_config() const noexcept { return mUsageInfo; }
    const vk::DescriptorImageInfo& descriptor_info() const noexcept { return mDescriptorInfo; }
    // Names this object apart from every other, even one with a reused handle.
    std::uint64_t unique_id() const noexcept { return mUniqueId.value(); }

private:
    friend class root;
    // Re-points the creation settings at this object's own usage settings.
    void chain_usage_info() noexcept;

    image_kind mImage;
    vk::ImageViewCreateInfo mCreateInfo{};
    std::optional<vk::ImageViewUsageCreateInfo> mUsageInfo;
    vk::UniqueImageView mImageView;
    vk::DescriptorImageInfo mDescriptorInfo{};
    resource_id mUniqueId;
};

// The view type for an image: 1D or 2D (arrays with more than one layer) or 3D;
// tsk::runtime_error for any other image type. Cube-compatible images get no cube type.
vk::ImageViewType to_image_view_type(const vk::ImageCreateInfo& info);

// The aspect a view of an image in this format sees, given the image's aspect:
// depth for depth formats (with an error line when the format also has stencil,
// since the choice is then ambiguous), else the image's aspect.
vk::ImageAspectFlags infer_view_aspect(vk::Format image_format, vk::ImageAspectFlags image_aspect);

} // namespace tsk
