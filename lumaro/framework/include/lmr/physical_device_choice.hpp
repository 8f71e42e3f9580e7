// The choice of the physical device, as a function of what each device reports,
// so it can be checked without the devices themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vulkan/vulkan.hpp>

namespace lmr {

// What the choice reads of one device.
struct physical_device_description {
    std::string mName;
    vk::PhysicalDeviceType mType = vk::PhysicalDeviceType::eOther;
    vk::PhysicalDeviceFeatures mFeatures{};
    vk::PhysicalDeviceVulkan12Features mFeatures12{};
    std::vector<vk::QueueFamilyProperties> mQueueFamilies;
    std::vector<std::string> mExtensions;
    // Set when VK_NV_shading_rate_image is required: what the extended query reports.
    bool mShadingRateImage = false;
    bool mShadingRateCoarseSampleOrder = false;

    static physical_device_description of(vk::PhysicalDevice device);
};

struct physical_device_assessment {
    std::uint32_t mScore = 0;
    bool mHasRequiredExtensions = true;
    // Names of the required extensions the device lacks (with the shading-rate
    // features it lacks, when that extension is required).
    std::vector<std::string> mMissingExtensions;
    bool mHasSamplerAnisotropy = true;
    // Names of the requested features the device lacks.
    std::vector<std::string> mMissingFeatures;
    bool is_eligible() const noexcept { return mHasSamplerAnisotropy && mMissingFeatures.empty() && mScore > 0; }
};

// The names of the features switched on in `requested` that `supported` lacks.
std::vector<std::string> missing_features(const vk::PhysicalDeviceFeatures& requested,
                                          const vk::PhysicalDeviceFeatures& supported);
std::vector<std::string> missing_features(const vk::PhysicalDeviceVulkan12Features& requested,
                                          const vk::PhysicalDeviceVulkan12Features& supported);

// 10 discrete, 5 integrated, 10 a graphics family, 10 a compute family, 1000 the
// hint (any letter case) in the name; 0 without the required extensions.
physical_device_assessment assess_physical_device(const physical_device_description& device,
                                                  const std::string& name_hint,
                                                  const std::vector<const char*>& required_extensions,
                                                  const vk::PhysicalDeviceFeatures& requested_features,
                                                  const vk::PhysicalDeviceVulkan12Features& requested_features12);

// The index of the device to use: the first of the highest score among the
// eligible ones. Logs why devices are passed over; lmr::runtime_error when none is left.
std::size_t choose_physical_device(const std::vector<physical_device_description>& devices,
                                   const std::string& name_hint, const std::vector<const char*>& user_device_extensions,
                                   const std::vector<const char*>& all_required_extensions,
                                   const vk::PhysicalDeviceFeatures& requested_features,
                                   const vk::PhysicalDeviceVulkan12Features& requested_features12);

} // namespace lmr
