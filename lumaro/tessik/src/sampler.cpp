/*
 * Turns a filter mode and a border mode into a Vulkan sampler. Two lookup functions translate the
 * modes into Vulkan terms and throw on a value they have no case for. The creating method joins
 * their results with what the physical device reports, lets the caller edit the create info, and
 * only then makes the handle.
 */
#include "tsk/sampler.hpp"

#include <algorithm>

#include "tsk/errors.hpp"

namespace tsk {

// Values in order: the filter used for both magnifying and minifying, the mipmap mode, whether
// anisotropy is wanted, and its upper bound. anisotropic_8 thus gives linear, linear, true, 8.0.
filter_settings filter_settings_of(filter_mode mode) {
    using F = vk::Filter;
    using M = vk::SamplerMipmapMode;
    switch (mode) {
    case filter_mode::nearest:
        return {F::eNearest, M::eNearest, false, 1.0f};
    case filter_mode::bilinear:
        return {F::eLinear, M::eNearest, false, 1.0f};
    case filter_mode::trilinear:
        return {F::eLinear, M::eLinear, false, 1.0f};
    case filter_mode::cubic:
        // Cubic filtering is not core Vulkan: it needs a device extension, whose presence is a
        // precondition here.
        return {F::eCubicIMG, M::eLinear, false, 1.0f};
    case filter_mode::anisotropic_2:
        return {F::eLinear, M::eLinear, true, 2.0f};
    case filter_mode::anisotropic_4:
        return {F::eLinear, M::eLinear, true, 4.0f};
    case filter_mode::anisotropic_8:
        return {F::eLinear, M::eLinear, true, 8.0f};
    case filter_mode::anisotropic_16:
        return {F::eLinear, M::eLinear, true, 16.0f};
    case filter_mode::anisotropic_32:
        return {F::eLinear, M::eLinear, true, 32.0f};
    case filter_mode::anisotropic_64:
        return {F::eLinear, M::eLinear, true, 64.0f};
    }
    throw runtime_error("invalid filter_mode");
}

vk::SamplerAddressMode address_mode_of(border_handling_mode mode) {
    switch (mode) {
    case border_handling_mode::clamp_to_edge:
        return vk::SamplerAddressMode::eClampToEdge;
    case border_handling_mode::mirror_clamp_to_edge:
        return vk::SamplerAddressMode::eMirrorClampToEdge;
    case border_handling_mode::clamp_to_border:
        return vk::SamplerAddressMode::eClampToBorder;
    case border_handling_mode::repeat:
        return vk::SamplerAddressMode::eRepeat;
    case border_handling_mode::mirrored_repeat:
        return vk::SamplerAddressMode::eMirroredRepeat;
    }
    throw runtime_error("invalid border_handling_mode");
}

owning_resource<sampler_t> root::create_sampler(filter_mode filter, border_handling_mode border, float max_lod,
                                                unique_function<void(sampler_t&)> alter_config) {
    // The filter mode is examined first, so its error wins when both are invalid.
    const filter_settings filtering = filter_settings_of(filter);
    const vk::SamplerAddressMode address = address_mode_of(border);
    // Anisotropy beyond the device's limit is invalid; more than it offers cannot be had anyway.
    const float max_anisotropy =
        std::min(filtering.mMaxAnisotropy, physical_device().getProperties().limits.maxSamplerAnisotropy);
    // A device without anisotropic filtering gets the plain linear filter of the mode.
    const bool anisotropy = filtering.mAnisotropy && physical_device().getFeatures().samplerAnisotropy;

    sampler_t sampler;
    // With a device limit of 16, anisotropic_64 ends up as min(64, 16) = 16; without the feature
    // the pair becomes VK_FALSE and 1.0. The border colour matters only for clamp_to_border.
    sampler.mCreateInfo = vk::SamplerCreateInfo{
        .magFilter = filtering.mFilter,
        .minFilter = filtering.mFilter,
        .mipmapMode = filtering.mMipmapMode,
        .addressModeU = address,
        .addressModeV = address,
        .addressModeW = address,
        .mipLodBias = 0.0f,
        .anisotropyEnable = anisotropy ? VK_TRUE : VK_FALSE,
        .maxAnisotropy = anisotropy ? max_anisotropy : 1.0f,
        .compareEnable = VK_FALSE,
        .compareOp = vk::CompareOp::eAlways,
        .minLod = 0.0f,
        .maxLod = max_lod,
        .borderColor = vk::BorderColor::eIntOpaqueBlack,
        .unnormalizedCoordinates = VK_FALSE,
    };
    // Runs after the clamping and before the creation, so edits to the create info reach the
    // handle, but an anisotropy set here is not clamped again.
    if (alter_config) {
        alter_config(sampler);
    }
    sampler.mSampler = device().createSamplerUnique(sampler.mCreateInfo);
    // Needs the finished handle, hence built last. The handle value stays the same when the
    // sampler is moved into its holder, so this copy remains valid.
    sampler.mDescriptorInfo = vk::DescriptorImageInfo{
        .sampler = sampler.mSampler.get(),
        .imageView = vk::ImageView{},
        .imageLayout = vk::ImageLayout::eUndefined,
    };
    return owning_resource<sampler_t>(std::move(sampler));
}

} // namespace tsk
