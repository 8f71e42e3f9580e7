#include "tsk/image_view.hpp"

#include "tsk/errors.hpp"
#include "tsk/formats.hpp"
#include "tsk/log.hpp"

namespace tsk {

image_view_t::image_view_t(image_view_t&& other) noexcept
    : mImage(std::exchange(other.mImage, std::monostate{})), mCreateInfo(other.mCreateInfo),
      mUsageInfo(std::exchange(other.mUsageInfo, std::nullopt)), mImageView(std::move(other.mImageView)),
      mDescriptorInfo(std::exchange(other.mDescriptorInfo, {})), mUniqueId(std::move(other.mUniqueId)) {
    chain_usage_info();
}

image_view_t& image_view_t::operator=(image_view_t&& other) noexcept {
    if (this != &other) {
        // The old view goes before the image it looked at.
        mImageView = std::move(other.mImageView);
        mImage = std::exchange(other.mImage, std::monostate{});
        mCreateInfo = other.mCreateInfo;
        mUsageInfo = std::exchange(other.mUsageInfo, std::nullopt);
        mDescriptorInfo = std::exchange(other.mDescriptorInfo, {});
        mUniqueId = std::move(other.mUniqueId);
        chain_usage_info();
    }
    return *this;
}

void image_view_t::chain_usage_info() noexcept {
    mCreateInfo.pNext = mUsageInfo ? &*mUsageInfo : nullptr;
}

image_t& image_view_t::get_image() {
    if (auto* holder = std::get_if<owning_resource<image_t>>(&mImage)) {
        return holder->get();
    }
    return std::get<image_t>(mImage);
}

const image_t& image_view_t::get_image() const {
    return const_cast<image_view_t*>(this)->get_image();
}

vk::ImageViewType to_image_view_type(const vk::ImageCreateInfo& info) {
    switch (info.imageType) {
    case vk::ImageType::e1D:
        return info.arrayLayers > 1 ? vk::ImageViewType::e1DArray : vk::ImageViewType::e1D;
    case vk::ImageType::e2D:
        return info.arrayLayers > 1 ? vk::ImageViewType::e2DArray : vk::ImageViewType::e2D;
    case vk::ImageType::e3D:
        return vk::ImageViewType::e3D;
    default:
        throw runtime_error("It might be that the implementation of to_image_view_type(const vk::ImageCreateInfo& "
                            "info) is incomplete. Please complete it!");
    }
}

vk::ImageAspectFlags infer_view_aspect(vk::Format image_format, vk::ImageAspectFlags image_aspect) {
    if (!is_depth_format(image_format)) {
        return image_aspect;
    }
    if (has_stencil_component(image_format)) {
        log_error("Can infer whether the image view shall refer to the depth component or to the stencil component "
                  "=> State it explicitly by using image_view_t::create_depth or image_view_t::create_stencil");
    }
    return vk::ImageAspectFlagBits::eDepth;
}

owning_resource<image_view_t> root::create_image_view(owning_resource<image_t> image, std::optional<vk::Format> format,
                                                      std::optional<image_usage> usage,
                                                      unique_function<void(image_view_t&)> alter_config) {
    const vk::Format view_format = format.value_or(image->format());
    image_view_t view;
    view.mImage = std::move(image);
    finish_image_view(view, view_format, std::nullopt, usage, std::move(alter_config));
    return owning_resource<image_view_t>(std::move(view));
}

owning_resource<image_view_t> root::create_depth_image_view(owning_resource<image_t> image,
                                                            std::optional<vk::Format> format,
                                                            std::optional<image_usage> usage,
                                                            unique_function<void(image_view_t&)> alter_config) {
    const vk::Format view_format = format.value_or(image->format());
    image_view_t view;
    view.mImage = std::move(image);
    finish_image_view(view, view_format, vk::ImageAspectFlags(vk::ImageAspectFlagBits::eDepth), usage,
                      std::move(alter_config));
    return owning_resource<image_view_t>(std::move(view));
}

owning_resource<image_view_t> root::create_image_view(image_t image, std::optional<vk::Format> format,
                                                      std::optional<image_usage> usage) {
    const vk::Format view_format = format.value_or(image.format());
    image_view_t view;
    view.mImage = std::move(image);
    finish_image_view(view, view_format, std::nullopt, usage, {});
    return owning_resource<image_view_t>(std::move(view));
}

void root::finish_image_view(image_view_t& view, vk::Format format, std::optional<vk::ImageAspectFlags> aspect,
                             std::optional<image_usage> usage, unique_function<void(image_view_t&)> alter_config) {
    const image_t& image = view.get_image();
    // The image's own format decides, not the view's: a depth image keeps its depth aspect.
    const vk::ImageAspectFlags view_aspect = aspect ? *aspect : infer_view_aspect(image.format(), image.aspect_flags());
    view.mCreateInfo = vk::ImageViewCreateInfo{
        .image = image.handle(),
        .viewType = to_image_view_type(image.config()),
        .format = format,
        .components =
            vk::ComponentMapping{
                .r = vk::ComponentSwizzle::eIdentity,
                .g = vk::ComponentSwizzle::eIdentity,
                .b = vk::ComponentSwizzle::eIdentity,
                .a = vk::ComponentSwizzle::eIdentity,
            },
        .subresourceRange =
            vk::ImageSubresourceRange{
                .aspectMask = view_aspect,
                .baseMipLevel = 0,
                .levelCount = image.mip_level_count(),
                .baseArrayLayer = 0,
                .layerCount = image.layer_count(),
            },
    };
    view.mUsageInfo.reset();
    if (usage) {
        view.mUsageInfo = vk::ImageViewUsageCreateInfo{.usage = image_usage_to_vk(*usage).mUsage};
    }
    view.chain_usage_info();
    if (alter_config) {
        alter_config(view);
    }
    view.mImageView = device().createImageViewUnique(view.mCreateInfo);
    view.mDescriptorInfo = vk::DescriptorImageInfo{
        .sampler = vk::Sampler{},
        .imageView = view.mImageView.get(),
        .imageLayout = view.get_image().target_layout(),
    };
}

} // namespace tsk
