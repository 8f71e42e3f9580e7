// A Vulkan sampler made from a filter mode and a border handling mode plus a
// maximum level of detail.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.hpp>

#include "tsk/resource_id.hpp"
#include "tsk/root.hpp"

namespace tsk {

enum class filter_mode : std::uint32_t {
    nearest = 0,
    bilinear = 1,
    trilinear = 2,
    cubic = 3,
    anisotropic_2 = 4,
    anisotropic_4 = 5,
    anisotropic_8 = 6,
    anisotropic_16 = 7,
    anisotropic_32 = 8,
    anisotropic_64 = 9,
};

// The address mode applies to U, V and W alike.
enum class border_handling_mode : std::uint32_t {
    clamp_to_edge = 0,
    mirror_clamp_to_edge = 1,
    clamp_to_border = 2,
    repeat = 3,
    mirrored_repeat = 4,
};

struct filter_settings {
    vk::Filter mFilter = vk::Filter::eNearest; // magnification and minification
    vk::SamplerMipmapMode mMipmapMode = vk::SamplerMipmapMode::eNearest;
    bool mAnisotropy = false;
    float mMaxAnisotropy = 1.0f;
};

// tsk::runtime_error "invalid filter_mode" for values outside the enumeration.
filter_settings filter_settings_of(filter_mode mode);
// tsk::runtime_error "invalid border_handling_mode" for values outside the enumeration.
vk::SamplerAddressMode address_mode_of(border_handling_mode mode);

class sampler_t {
public:
    sampler_t() = default;
    sampler_t(sampler_t&&) noexcept = default;
    sampler_t& operator=(sampler_t&&) noexcept = default;
    sampler_t(const sampler_t&) = delete;
    sampler_t& operator=(const sampler_t&) = delete;
    ~sampler_t() = default;

    vk::Sampler handle() const noexcept { return mSampler.get(); }
    const vk::SamplerCreateInfo& config() const noexcept { return mCreateInfo; }
    // For configuration callbacks, before the sampler is created.
    vk::SamplerCreateInfo& config() noexcept { return mCreateInfo; }
    // This sampler, no view, layout UNDEFINED.
    const vk::DescriptorImageInfo& descriptor_info() const noexcept { return mDescriptorInfo; }
    // Names this object apart from every other, even one with a reused handle.
    std::uint64_t unique_id() const noexcept { return mUniqueId.value(); }

private:
    friend class root;

    vk::SamplerCreateInfo mCreateInfo{};
    vk::UniqueSampler mSampler;
    vk::DescriptorImageInfo mDescriptorInfo{};
    resource_id mUniqueId;
};

} // namespace tsk
