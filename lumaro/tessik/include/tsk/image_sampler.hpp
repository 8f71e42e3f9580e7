// An image view and a sampler bound together as a combined image sampler, with
// the descriptor information ready for descriptor writes.
#pragma once

#include <vulkan/vulkan.hpp>

#include "tsk/image_view.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/resource_id.hpp"
#include "tsk/sampler.hpp"

namespace tsk {

class image_sampler_t {
public:
    image_sampler_t() = default;
    image_sampler_t(image_sampler_t&&) noexcept = default;
    image_sampler_t& operator=(image_sampler_t&&) noexcept = default;
    image_sampler_t(const image_sampler_t&) = delete;
    image_sampler_t& operator=(const image_sampler_t&) = delete;
    // The sampler is released first, then the view (and with it the image).
    ~image_sampler_t() = default;

    image_view_t& get_image_view() { return mImageView.get(); }
    const image_view_t& get_image_view() const { return mImageView.get(); }
    sampler_t& get_sampler() { return mSampler.get(); }
    const sampler_t& get_sampler() const { return mSampler.get(); }
    owning_resource<image_view_t>& image_view_holder() noexcept { return mImageView; }
    owning_resource<sampler_t>& sampler_holder() noexcept { return mSampler; }

    vk::ImageView view_handle() const { return mImageView->handle(); }
    vk::Sampler sampler_handle() const { return mSampler->handle(); }
    // The sampler, the view and the target layout of the view's image when this was made.
    const vk::DescriptorImageInfo& descriptor_info() const noexcept { return mDescriptorInfo; }
    // Names this object apart from every other, even one with a reused handle.
    std::uint64_t unique_id() const noexcept { return mUniqueId.value(); }
    vk::DescriptorType descriptor_type() const noexcept { return mDescriptorType; }

private:
    friend class root;

    owning_resource<image_view_t> mImageView;
    owning_resource<sampler_t> mSampler;
    vk::DescriptorImageInfo mDescriptorInfo{};
    vk::DescriptorType mDescriptorType = vk::DescriptorType::eCombinedImageSampler;
    resource_id mUniqueId;
};

} // namespace tsk
