/*
 * Picks the GPU to run on and reports, in the log or in an exception, why others were turned down.
 * The driver is queried only in physical_device_description::of, which copies its answers into a
 * plain record. assess_physical_device turns such a record and the caller's wishes into a score
 * plus lists of what is lacking, and choose_physical_device compares those assessments and returns
 * an index. Scoring and choosing make no driver calls, so they work on hand-made records too.
 * Feature checks run over two tables that pair a printable name with a struct member.
 */
#include "lmr/physical_device_choice.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "lmr/lmx_exceptions.hpp"
#include "tsk/log.hpp"

namespace lmr {

namespace {

// Ties a feature's printable name to its place in a Vulkan feature struct. Being a template over
// the struct type, it lets one comparison routine serve both the core and the Vulkan 1.2 structs.
template <typename Record> struct feature_entry {
    const char* mName;
    // A pointer to member holds no value of its own; it is applied to the requested struct and to
    // the supported struct in turn, so one entry reads the same field from both.
    vk::Bool32 Record::*mMember;
};

// Only fields listed here are compared: a feature that is requested but has no row would never be
// reported as missing. The name must match the member beside it, since the name is all that
// reaches the log and the error text. Row order is also the order in which missing features are
// listed.
const feature_entry<vk::PhysicalDeviceFeatures> core_features[] = {
    {"robustBufferAccess", &vk::PhysicalDeviceFeatures::robustBufferAccess},
    {"fullDrawIndexUint32", &vk::PhysicalDeviceFeatures::fullDrawIndexUint32},
    {"imageCubeArray", &vk::PhysicalDeviceFeatures::imageCubeArray},
    {"independentBlend", &vk::PhysicalDeviceFeatures::independentBlend},
    {"geometryShader", &vk::PhysicalDeviceFeatures::geometryShader},
    {"tessellationShader", &vk::PhysicalDeviceFeatures::tessellationShader},
    {"sampleRateShading", &vk::PhysicalDeviceFeatures::sampleRateShading},
    {"dualSrcBlend", &vk::PhysicalDeviceFeatures::dualSrcBlend},
    {"logicOp", &vk::PhysicalDeviceFeatures::logicOp},
    {"multiDrawIndirect", &vk::PhysicalDeviceFeatures::multiDrawIndirect},
    {"drawIndirectFirstInstance", &vk::PhysicalDeviceFeatures::drawIndirectFirstInstance},
    {"depthClamp", &vk::PhysicalDeviceFeatures::depthClamp},
    {"depthBiasClamp", &vk::PhysicalDeviceFeatures::depthBiasClamp},
    {"fillModeNonSolid", &vk::PhysicalDeviceFeatures::fillModeNonSolid},
    {"depthBounds", &vk::PhysicalDeviceFeatures::depthBounds},
    {"wideLines", &vk::PhysicalDeviceFeatures::wideLines},
    {"largePoints", &vk::PhysicalDeviceFeatures::largePoints},
    {"alphaToOne", &vk::PhysicalDeviceFeatures::alphaToOne},
    {"multiViewport", &vk::PhysicalDeviceFeatures::multiViewport},
    {"samplerAnisotropy", &vk::PhysicalDeviceFeatures::samplerAnisotropy},
    {"textureCompressionETC2", &vk::PhysicalDeviceFeatures::textureCompressionETC2},
    {"textureCompressionASTC_LDR", &vk::PhysicalDeviceFeatures::textureCompressionASTC_LDR},
    {"textureCompressionBC", &vk::PhysicalDeviceFeatures::textureCompressionBC},
    {"occlusionQueryPrecise", &vk::PhysicalDeviceFeatures::occlusionQueryPrecise},
    {"pipelineStatisticsQuery", &vk::PhysicalDeviceFeatures::pipelineStatisticsQuery},
    {"vertexPipelineStoresAndAtomics", &vk::PhysicalDeviceFeatures::vertexPipelineStoresAndAtomics},
    {"fragmentStoresAndAtomics", &vk::PhysicalDeviceFeatures::fragmentStoresAndAtomics},
    {"shaderTessellationAndGeometryPointSize", &vk::PhysicalDeviceFeatures::shaderTessellationAndGeometryPointSize},
    {"shaderImageGatherExtended", &vk::PhysicalDeviceFeatures::shaderImageGatherExtended},
    {"shaderStorageImageExtendedFormats", &vk::PhysicalDeviceFeatures::shaderStorageImageExtendedFormats},
    {"shaderStorageImageMultisample", &vk::PhysicalDeviceFeatures::shaderStorageImageMultisample},
    {"shaderStorageImageReadWithoutFormat", &vk::PhysicalDeviceFeatures::shaderStorageImageReadWithoutFormat},
    {"shaderStorageImageWriteWithoutFormat", &vk::PhysicalDeviceFeatures::shaderStorageImageWriteWithoutFormat},
    {"shaderUniformBufferArrayDynamicIndexing", &vk::PhysicalDeviceFeatures::shaderUniformBufferArrayDynamicIndexing},
    {"shaderSampledImageArrayDynamicIndexing", &vk::PhysicalDeviceFeatures::shaderSampledImageArrayDynamicIndexing},
    {"shaderStorageBufferArrayDynamicIndexing", &vk::PhysicalDeviceFeatures::shaderStorageBufferArrayDynamicIndexing},
    {"shaderStorageImageArrayDynamicIndexing", &vk::PhysicalDeviceFeatures::shaderStorageImageArrayDynamicIndexing},
    {"shaderClipDistance", &vk::PhysicalDeviceFeatures::shaderClipDistance},
    {"shaderCullDistance", &vk::PhysicalDeviceFeatures::shaderCullDistance},
    {"shaderFloat64", &vk::PhysicalDeviceFeatures::shaderFloat64},
    {"shaderInt64", &vk::PhysicalDeviceFeatures::shaderInt64},
    {"shaderInt16", &vk::PhysicalDeviceFeatures::shaderInt16},
    {"shaderResourceResidency", &vk::PhysicalDeviceFeatures::shaderResourceResidency},
    {"shaderResourceMinLod", &vk::PhysicalDeviceFeatures::shaderResourceMinLod},
    {"sparseBinding", &vk::PhysicalDeviceFeatures::sparseBinding},
    {"sparseResidencyBuffer", &vk::PhysicalDeviceFeatures::sparseResidencyBuffer},
    {"sparseResidencyImage2D", &vk::PhysicalDeviceFeatures::sparseResidencyImage2D},
    {"sparseResidencyImage3D", &vk::PhysicalDeviceFeatures::sparseResidencyImage3D},
    {"sparseResidency2Samples", &vk::PhysicalDeviceFeatures::sparseResidency2Samples},
    {"sparseResidency4Samples", &vk::PhysicalDeviceFeatures::sparseResidency4Samples},
    {"sparseResidency8Samples", &vk::PhysicalDeviceFeatures::sparseResidency8Samples},
    {"sparseResidency16Samples", &vk::PhysicalDeviceFeatures::sparseResidency16Samples},
    {"sparseResidencyAliased", &vk::PhysicalDeviceFeatures::sparseResidencyAliased},
    {"variableMultisampleRate", &vk::PhysicalDeviceFeatures::variableMultisampleRate},
    {"inheritedQueries", &vk::PhysicalDeviceFeatures::inheritedQueries},
};

// Same rules as the core table. The struct's sType and pNext have no rows, so whatever is chained
// behind a requested struct plays no part in the comparison.
const feature_entry<vk::PhysicalDeviceVulkan12Features> vulkan12_features[] = {
    {"samplerMirrorClampToEdge", &vk::PhysicalDeviceVulkan12Features::samplerMirrorClampToEdge},
    {"drawIndirectCount", &vk::PhysicalDeviceVulkan12Features::drawIndirectCount},
    {"storageBuffer8BitAccess", &vk::PhysicalDeviceVulkan12Features::storageBuffer8BitAccess},
    {"uniformAndStorageBuffer8BitAccess", &vk::PhysicalDeviceVulkan12Features::uniformAndStorageBuffer8BitAccess},
    {"storagePushConstant8", &vk::PhysicalDeviceVulkan12Features::storagePushConstant8},
    {"shaderBufferInt64Atomics", &vk::PhysicalDeviceVulkan12Features::shaderBufferInt64Atomics},
    {"shaderSharedInt64Atomics", &vk::PhysicalDeviceVulkan12Features::shaderSharedInt64Atomics},
    {"shaderFloat16", &vk::PhysicalDeviceVulkan12Features::shaderFloat16},
    {"shaderInt8", &vk::PhysicalDeviceVulkan12Features::shaderInt8},
    {"descriptorIndexing", &vk::PhysicalDeviceVulkan12Features::descriptorIndexing},
    {"shaderInputAttachmentArrayDynamicIndexing",
     &vk::PhysicalDeviceVulkan12Features::shaderInputAttachmentArrayDynamicIndexing},
    {"shaderUniformTexelBufferArrayDynamicIndexing",
     &vk::PhysicalDeviceVulkan12Features::shaderUniformTexelBufferArrayDynamicIndexing},
    {"shaderStorageTexelBufferArrayDynamicIndexing",
     &vk::PhysicalDeviceVulkan12Features::shaderStorageTexelBufferArrayDynamicIndexing},
    {"shaderUniformBufferArrayNonUniformIndexing",
     &vk::PhysicalDeviceVulkan12Features::shaderUniformBufferArrayNonUniformIndexing},
    {"shaderSampledImageArrayNonUniformIndexing",
     &vk::PhysicalDeviceVulkan12Features::shaderSampledImageArrayNonUniformIndexing},
    {"shaderStorageBufferArrayNonUniformIndexing",
     &vk::PhysicalDeviceVulkan12Features::shaderStorageBufferArrayNonUniformIndexing},
    {"shaderStorageImageArrayNonUniformIndexing",
     &vk::PhysicalDeviceVulkan12Features::shaderStorageImageArrayNonUniformIndexing},
    {"shaderInputAttachmentArrayNonUniformIndexing",
     &vk::PhysicalDeviceVulkan12Features::shaderInputAttachmentArrayNonUniformIndexing},
    {"shaderUniformTexelBufferArrayNonUniformIndexing",
     &vk::PhysicalDeviceVulkan12Features::shaderUniformTexelBufferArrayNonUniformIndexing},
    {"shaderStorageTexelBufferArrayNonUniformIndexing",
     &vk::PhysicalDeviceVulkan12Features::shaderStorageTexelBufferArrayNonUniformIndexing},
    {"descriptorBindingUniformBufferUpdateAfterBind",
     &vk::PhysicalDeviceVulkan12Features::descriptorBindingUniformBufferUpdateAfterBind},
    {"descriptorBindingSampledImageUpdateAfterBind",
     &vk::PhysicalDeviceVulkan12Features::descriptorBindingSampledImageUpdateAfterBind},
    {"descriptorBindingStorageImageUpdateAfterBind",
     &vk::PhysicalDeviceVulkan12Features::descriptorBindingStorageImageUpdateAfterBind},
    {"descriptorBindingStorageBufferUpdateAfterBind",
     &vk::PhysicalDeviceVulkan12Features::descriptorBindingStorageBufferUpdateAfterBind},
    {"descriptorBindingUniformTexelBufferUpdateAfterBind",
     &vk::PhysicalDeviceVulkan12Features::descriptorBindingUniformTexelBufferUpdateAfterBind},
    {"descriptorBindingStorageTexelBufferUpdateAfterBind",
     &vk::PhysicalDeviceVulkan12Features::descriptorBindingStorageTexelBufferUpdateAfterBind},
    {"descriptorBindingUpdateUnusedWhilePending",
     &vk::PhysicalDeviceVulkan12Features::descriptorBindingUpdateUnusedWhilePending},
    {"descriptorBindingPartiallyBound", &vk::PhysicalDeviceVulkan12Features::descriptorBindingPartiallyBound},
    {"descriptorBindingVariableDescriptorCount",
     &vk::PhysicalDeviceVulkan12Features::descriptorBindingVariableDescriptorCount},
    {"runtimeDescriptorArray", &vk::PhysicalDeviceVulkan12Features::runtimeDescriptorArray},
    {"samplerFilterMinmax", &vk::PhysicalDeviceVulkan12Features::samplerFilterMinmax},
    {"scalarBlockLayout", &vk::PhysicalDeviceVulkan12Features::scalarBlockLayout},
    {"imagelessFramebuffer", &vk::PhysicalDeviceVulkan12Features::imagelessFramebuffer},
    {"uniformBufferStandardLayout", &vk::PhysicalDeviceVulkan12Features::uniformBufferStandardLayout},
    {"shaderSubgroupExtendedTypes", &vk::PhysicalDeviceVulkan12Features::shaderSubgroupExtendedTypes},
    {"separateDepthStencilLayouts", &vk::PhysicalDeviceVulkan12Features::separateDepthStencilLayouts},
    {"hostQueryReset", &vk::PhysicalDeviceVulkan12Features::hostQueryReset},
    {"timelineSemaphore", &vk::PhysicalDeviceVulkan12Features::timelineSemaphore},
    {"bufferDeviceAddress", &vk::PhysicalDeviceVulkan12Features::bufferDeviceAddress},
    {"bufferDeviceAddressCaptureReplay", &vk::PhysicalDeviceVulkan12Features::bufferDeviceAddressCaptureReplay},
    {"bufferDeviceAddressMultiDevice", &vk::PhysicalDeviceVulkan12Features::bufferDeviceAddressMultiDevice},
    {"vulkanMemoryModel", &vk::PhysicalDeviceVulkan12Features::vulkanMemoryModel},
    {"vulkanMemoryModelDeviceScope", &vk::PhysicalDeviceVulkan12Features::vulkanMemoryModelDeviceScope},
    {"vulkanMemoryModelAvailabilityVisibilityChains",
     &vk::PhysicalDeviceVulkan12Features::vulkanMemoryModelAvailabilityVisibilityChains},
    {"shaderOutputViewportIndex", &vk::PhysicalDeviceVulkan12Features::shaderOutputViewportIndex},
    {"shaderOutputLayer", &vk::PhysicalDeviceVulkan12Features::shaderOutputLayer},
    {"subgroupBroadcastDynamicId", &vk::PhysicalDeviceVulkan12Features::subgroupBroadcastDynamicId},
};

// Walks a table and collects the names of fields that are set in requested but not in supported.
// The table is taken by reference to an array so that its length N is deduced and the range-for
// covers it entirely; as a plain pointer it would lose its length.
template <typename Record, std::size_t N>
std::vector<std::string> missing_of(const feature_entry<Record> (&table)[N], const Record& requested,
                                    const Record& supported) {
    std::vector<std::string> missing;
    for (const auto& entry : table) {
        // Only the combination of wanted and unavailable counts. With geometryShader requested as
        // 1 and supported as 0 its name is added; requested as 0 and supported as 1 it is not, so
        // extra abilities of a device never count against it.
        if (requested.*entry.mMember && !(supported.*entry.mMember)) {
            missing.emplace_back(entry.mName);
        }
    }
    return missing;
}

// Takes its argument by value and changes that copy in place, so the caller's string keeps its
// case.
std::string lower_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Exact, case-sensitive search. The list elements are compared with name by content and not by
// address, so a literal from any source matches.
bool has_extension(const physical_device_description& device, const char* name) {
    return std::find(device.mExtensions.begin(), device.mExtensions.end(), name) != device.mExtensions.end();
}

} // namespace

// Returns the names of requested core features the device lacks, in table order; an empty result
// means that every requested feature with a row in the table is there.
std::vector<std::string> missing_features(const vk::PhysicalDeviceFeatures& requested,
                                          const vk::PhysicalDeviceFeatures& supported) {
    return missing_of(core_features, requested, supported);
}

// Vulkan 1.2 counterpart of the overload above; the argument type alone selects which table is
// used.
std::vector<std::string> missing_features(const vk::PhysicalDeviceVulkan12Features& requested,
                                          const vk::PhysicalDeviceVulkan12Features& supported) {
    return missing_of(vulkan12_features, requested, supported);
}

// Builds the record that the assessment works on. The extension list has to be filled before the
// feature query, because it decides whether the shading rate struct joins the query chain.
physical_device_description physical_device_description::of(vk::PhysicalDevice device) {
    physical_device_description d;
    const auto properties = device.getProperties();
    d.mName = properties.deviceName.data();
    d.mType = properties.deviceType;
    // Value-initialised so that its feature flags read as false if the struct is never linked into
    // the query.
    vk::PhysicalDeviceShadingRateImageFeaturesNV shading_rate{};
    vk::PhysicalDeviceVulkan12Features features12{};
    // The query fills a linked list of structs: features2 points to features12, which may in turn
    // point to shading_rate. All three are locals and have to stay alive until the call has
    // returned.
    vk::PhysicalDeviceFeatures2 features2{.pNext = &features12};
    for (const auto& extension : device.enumerateDeviceExtensionProperties()) {
        d.mExtensions.emplace_back(extension.extensionName.data());
    }
    // Searches the list gathered just above; run before that loop it would find nothing and the
    // shading rate features would be reported as absent.
    const bool knows_shading_rate = has_extension(d, VK_NV_SHADING_RATE_IMAGE_EXTENSION_NAME);
    if (knows_shading_rate) {
        // Linked only for devices that list the extension, as a driver that does not know the
        // struct would not fill it in.
        features12.pNext = &shading_rate;
    }
    device.getFeatures2(&features2);
    d.mFeatures = features2.features;
    d.mFeatures12 = features12;
    // The copied struct still carries the pointer to the local shading_rate, which would dangle
    // once this function returns. Clearing it leaves a record that can be copied and kept.
    d.mFeatures12.pNext = nullptr;
    // Both flags need the extension as well as the feature bit, so a device without the extension
    // ends up with false for each.
    d.mShadingRateImage = knows_shading_rate && shading_rate.shadingRateImage;
    d.mShadingRateCoarseSampleOrder = knows_shading_rate && shading_rate.shadingRateCoarseSampleOrder;
    d.mQueueFamilies = device.getQueueFamilyProperties();
    return d;
}

// Rates one device without rejecting it; acting on the result is left to the caller. A discrete
// GPU with graphics and compute queues scores 10 + 10 + 10 = 30, an integrated one 5 + 10 + 10 =
// 25. A match with the name hint adds 1000, so a hinted integrated GPU at 1025 beats any unhinted
// device. A missing required extension brings the score to 0, whatever was added before.
physical_device_assessment assess_physical_device(const physical_device_description& device,
                                                  const std::string& name_hint,
                                                  const std::vector<const char*>& required_extensions,
                                                  const vk::PhysicalDeviceFeatures& requested_features,
                                                  const vk::PhysicalDeviceVulkan12Features& requested_features12) {
    physical_device_assessment a;
    if (device.mType == vk::PhysicalDeviceType::eDiscreteGpu) {
        a.mScore += 10;
    }
    if (device.mType == vk::PhysicalDeviceType::eIntegratedGpu) {
        a.mScore += 5;
    }
    // Tells whether at least one queue family offers the given capability. The number of such
    // families does not matter, and one family offering both graphics and compute earns both
    // bonuses.
    auto any_family_has = [&](vk::QueueFlagBits bit) {
        return std::any_of(device.mQueueFamilies.begin(), device.mQueueFamilies.end(),
                           [bit](const vk::QueueFamilyProperties& f) { return static_cast<bool>(f.queueFlags & bit); });
    };
    if (any_family_has(vk::QueueFlagBits::eGraphics)) {
        a.mScore += 10;
    }
    if (any_family_has(vk::QueueFlagBits::eCompute)) {
        a.mScore += 10;
    }
    // Part of the name is enough and case is ignored: the hint "abc" matches a device called "My
    // ABC 1". The test for an empty hint is needed because an empty string is found in every name,
    // which would give all devices the bonus.
    if (!name_hint.empty() && lower_case(device.mName).find(lower_case(name_hint)) != std::string::npos) {
        a.mScore += 1000;
    }
    bool needs_shading_rate = false;
    // Goes through the whole list instead of stopping at the first gap, so that the log can name
    // all missing extensions. mHasRequiredExtensions is only ever cleared in this function and
    // therefore relies on starting out true.
    for (const char* name : required_extensions) {
        // The string_view makes this a comparison of characters; comparing the two const char
        // pointers directly would compare addresses.
        needs_shading_rate = needs_shading_rate || std::string_view(name) == VK_NV_SHADING_RATE_IMAGE_EXTENSION_NAME;
        if (!has_extension(device, name)) {
            a.mHasRequiredExtensions = false;
            a.mMissingExtensions.emplace_back(name);
        }
    }
    // Listing the shading rate extension is not enough when it is required: both of its features
    // and shaderStorageImageExtendedFormats must be supported as well, otherwise the device is
    // treated as lacking the extension.
    if (needs_shading_rate && !(device.mShadingRateImage && device.mShadingRateCoarseSampleOrder &&
                                device.mFeatures.shaderStorageImageExtendedFormats)) {
        a.mHasRequiredExtensions = false;
        // If the extension itself is absent, the loop above has already recorded its name; this
        // longer entry is for devices that list it but lack one of the features, so the two cases
        // do not both appear for one device.
        if (has_extension(device, VK_NV_SHADING_RATE_IMAGE_EXTENSION_NAME)) {
            a.mMissingExtensions.emplace_back(
                fmt::format("{} (its shadingRateImage and shadingRateCoarseSampleOrder features with "
                            "shaderStorageImageExtendedFormats)",
                            VK_NV_SHADING_RATE_IMAGE_EXTENSION_NAME));
        }
    }
    // Has to come after all additions, the name hint included, so that a hint cannot rescue a
    // device that lacks a required extension.
    if (!a.mHasRequiredExtensions) {
        a.mScore = 0;
    }
    // Recorded whether or not the caller requested it, because choose_physical_device insists on
    // anisotropy in any case.
    a.mHasSamplerAnisotropy = device.mFeatures.samplerAnisotropy == VK_TRUE;
    a.mMissingFeatures = missing_features(requested_features, device.mFeatures);
    // Core and Vulkan 1.2 gaps end up in one list, core names first, so the caller has a single
    // list to test and print.
    const auto missing12 = missing_features(requested_features12, device.mFeatures12);
    a.mMissingFeatures.insert(a.mMissingFeatures.end(), missing12.begin(), missing12.end());
    return a;
}

// Returns the index into devices of the best usable one, or throws if there is none. A device is
// usable if it has sampler anisotropy, lacks none of the requested features and scores above 0.
// The extension check uses all_required_extensions; user_device_extensions only influences the
// wording of the final error.
std::size_t choose_physical_device(const std::vector<physical_device_description>& devices,
                                   const std::string& name_hint, const std::vector<const char*>& user_device_extensions,
                                   const std::vector<const char*>& all_required_extensions,
                                   const vk::PhysicalDeviceFeatures& requested_features,
                                   const vk::PhysicalDeviceVulkan12Features& requested_features12) {
    if (devices.empty()) {
        throw runtime_error("Failed to find GPUs with Vulkan support.");
    }
    // Together with the strict comparison below, starting at 0 keeps out every device with score
    // 0, which includes those lacking required extensions.
    std::uint32_t best_score = 0;
    std::optional<std::size_t> chosen;
    // Despite its name this gathers the features that at least one rejected device lacked, not
    // those absent from all of them.
    std::vector<std::string> missing_everywhere;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const auto& device = devices[i];
        const auto a = assess_physical_device(device, name_hint, all_required_extensions, requested_features,
                                              requested_features12);
        // There is no continue here: the zero score already rules the device out, and going on
        // lets its feature gaps be logged too.
        if (!a.mHasRequiredExtensions) {
            tsk::log_warning(
                fmt::format("Depreciating physical device \"{}\" because it does not support all required extensions.",
                            device.mName));
            tsk::log_warning(fmt::format("Physical device \"{}\" lacks the required extensions: {}.", device.mName,
                                         fmt::join(a.mMissingExtensions, ", ")));
        }
        if (!a.mHasSamplerAnisotropy) {
            tsk::log_warning(fmt::format("Depreciating physical device \"{}\" because it does not sampler anisotropy.",
                                         device.mName));
            // Leaving at this point means that further feature gaps of this device are neither
            // logged nor added to the list for the final error.
            continue;
        }
        if (!a.mMissingFeatures.empty()) {
            tsk::log_warning(
                fmt::format("Depreciating physical device \"{}\" because it lacks the requested features: {}.",
                            device.mName, fmt::join(a.mMissingFeatures, ", ")));
            for (const auto& name : a.mMissingFeatures) {
                // Keeps each name once, in the order first met: if one device lacks wideLines and
                // the next lacks wideLines and logicOp, the list becomes wideLines, logicOp.
                if (std::find(missing_everywhere.begin(), missing_everywhere.end(), name) == missing_everywhere.end()) {
                    missing_everywhere.push_back(name);
                }
            }
            continue;
        }
        // Strictly greater, so of two devices with equal scores the earlier one in the list wins.
        if (a.mScore > best_score) {
            best_score = a.mScore;
            chosen = i;
        }
    }
    if (chosen) {
        tsk::log_info(fmt::format("Going to use {}", devices[*chosen].mName));
        return *chosen;
    }
    // The most specific explanation goes first: named features if any were collected, then a
    // general message, and the hint at extensions only if the user had asked for some.
    if (!missing_everywhere.empty()) {
        throw runtime_error(fmt::format(
            "Could not find a suitable physical device: no device supports all requested features (missing: {}).",
            fmt::join(missing_everywhere, ", ")));
    }
    if (user_device_extensions.empty()) {
        throw runtime_error("Could not find a suitable physical device.");
    }
    throw runtime_error("Could not find a suitable physical device, most likely because no device supported all "
                        "required device extensions.");
}

} // namespace lmr
