// What the Vulkan context is initialised with: names and versions for the
// instance, extensions, the device-name hint and the validation layers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan.hpp>

namespace lmr {

struct validation_settings {
    std::vector<const char*> layers{"VK_LAYER_KHRONOS_validation"};
    std::vector<vk::ValidationFeatureEnableEXT> enabled_features;
    std::vector<vk::ValidationFeatureDisableEXT> disabled_features;
    bool enabled = false;
};

struct context_settings {
    std::string device_name_hint;
    std::string application_name = "Vulkan application powered by Lumaro and Tessik";
    std::uint32_t application_version = VK_MAKE_API_VERSION(0, 1, 0, 0);
    std::vector<const char*> required_instance_extensions;
    validation_settings validation;
    std::vector<const char*> required_device_extensions;
};

} // namespace lmr
