/*
 * Creates colour targets whose images have one format and whose views have another, and checks
 * that a device can use the view format. The check throws on a device without the needed features;
 * creation does not repeat it, so it has to run first.
 */
#include "Renderer/ColourTargets.hpp"

#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "tsk/errors.hpp"
#include "tsk/image.hpp"

namespace kav {

namespace {

// The formats the targets' views may take. Referenced from every target's
// image creation info, so it lives as long as the program.
constexpr std::array<vk::Format, 2> target_view_formats{colour_target_image_format, colour_target_view_format};
constexpr vk::ImageFormatListCreateInfo target_format_list{
    .viewFormatCount = static_cast<std::uint32_t>(target_view_formats.size()),
    .pViewFormats = target_view_formats.data(),
};

} // namespace

void check_colour_target_support(vk::PhysicalDevice physical_device) {
    using F = vk::FormatFeatureFlagBits;
    // Only the view format is queried, because the targets are written and read through their
    // views.
    const vk::FormatFeatureFlags features =
        physical_device.getFormatProperties(colour_target_view_format).optimalTilingFeatures;
    // Collects every missing feature before throwing, so one error names them all: without
    // blending and linear filtering it reads "colour attachment blending, linear filtering".
    std::string missing;
    for (const auto& [feature, name] : std::array<std::pair<F, const char*>, 4>{{
             {F::eColorAttachment, "colour attachment"},
             {F::eColorAttachmentBlend, "colour attachment blending"},
             {F::eSampledImage, "sampled image"},
             {F::eSampledImageFilterLinear, "linear filtering"},
         }}) {
        if (!(features & feature)) {
            missing += missing.empty() ? name : std::string(", ") + name;
        }
    }
    if (!missing.empty()) {
        throw tsk::runtime_error(fmt::format("The colour targets are written and read through {} views, but the "
                                             "device lacks these features of the format with optimal tiling: {}.",
                                             vk::to_string(colour_target_view_format), missing));
    }
}

tsk::owning_resource<tsk::image_view_t> create_colour_target(tsk::root& root, std::uint32_t width, std::uint32_t height,
                                                             tsk::image_usage usage, vk::ImageLayout target_layout) {
    // Vulkan lets a view's format differ from its image's only if the image was created as
    // mutable, so the flag is added to whatever usage the caller passes.
    auto image = root.create_image(width, height, colour_target_image_format, usage | tsk::image_usage::mutable_format,
                                   [target_layout](tsk::image_t& created) {
                                       // Narrows the mutable image to the two listed view formats;
                                       // a view in a third format would be invalid.
                                       created.config().pNext = &target_format_list;
                                       created.set_target_layout(target_layout);
                                   });
    // The image moves into its view, so the caller holds a single resource.
    return root.create_image_view(std::move(image), colour_target_view_format);
}

} // namespace kav
