/*
 * Decides the properties of a swap chain and the depth format from what the surface and device
 * report. Most choices are pure functions of the values passed in; choose_depth_format alone
 * consults the context and a window before handing its candidates to choose_depth_format_from.
 */
#include "lmr/swap_chain_choices.hpp"

#include <algorithm>

#include "lmr/context_vulkan.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "lmr/window.hpp"
#include "tsk/formats.hpp"
#include "tsk/log.hpp"

namespace lmr {

vk::SurfaceFormatKHR choose_surface_format(const std::vector<vk::SurfaceFormatKHR>& formats, bool srgb) {
    vk::SurfaceFormatKHR result{.format = vk::Format::eB8G8R8A8Unorm, .colorSpace = vk::ColorSpaceKHR::eSrgbNonlinear};
    // A single undefined entry is how a surface says that it has no preferred format, so the
    // default can be used.
    if (formats.size() == 1 && formats.front().format == vk::Format::eUndefined) {
        return result;
    }
    const auto it = std::find_if(formats.begin(), formats.end(), [srgb](const vk::SurfaceFormatKHR& f) {
        return tsk::is_srgb_format(f.format) == srgb;
    });
    // The first match in the surface's own order wins; without one, or with an empty list, the
    // default is returned.
    return it != formats.end() ? *it : result;
}

vk::PresentModeKHR choose_present_mode(const std::vector<vk::PresentModeKHR>& modes, presentation_mode mode) {
    vk::PresentModeKHR wanted{};
    switch (mode) {
    case presentation_mode::immediate:
        wanted = vk::PresentModeKHR::eImmediate;
        break;
    case presentation_mode::relaxed_fifo:
        wanted = vk::PresentModeKHR::eFifoRelaxed;
        break;
    case presentation_mode::fifo:
        wanted = vk::PresentModeKHR::eFifo;
        break;
    case presentation_mode::mailbox:
        wanted = vk::PresentModeKHR::eMailbox;
        break;
    default:
        throw runtime_error("should not get here");
    }
    if (std::find(modes.begin(), modes.end(), wanted) != modes.end()) {
        return wanted;
    }
    tsk::log_warning("No presentation mode specified or desired presentation mode not available => will select any "
                     "presentation mode");
    // Every surface offers FIFO.
    return modes.empty() ? vk::PresentModeKHR::eFifo : modes.front();
}

std::uint32_t choose_image_count(const vk::SurfaceCapabilitiesKHR& capabilities) {
    // One image above the minimum, capped by the maximum, where 0 stands for no limit: minimum 2
    // gives 3 with maximum 0, but 2 with maximum 2.
    auto count = capabilities.minImageCount + 1;
    if (capabilities.maxImageCount != 0) {
        count = std::min(count, capabilities.maxImageCount);
    }
    return count;
}

vk::Extent2D choose_extent(const vk::SurfaceCapabilitiesKHR& capabilities, window_size size) {
    // This special width means that the swap chain sets the size; any other value must be taken as
    // it is.
    if (capabilities.currentExtent.width != 0xFFFFFFFFu) {
        return capabilities.currentExtent;
    }
    // Clamps each side on its own: a width of 5000 with a maximum of 4096 becomes 4096.
    return vk::Extent2D{
        std::min(std::max(size.mWidth, capabilities.minImageExtent.width), capabilities.maxImageExtent.width),
        std::min(std::max(size.mHeight, capabilities.minImageExtent.height), capabilities.maxImageExtent.height)};
}

vk::Format choose_depth_format_from(const std::vector<std::pair<vk::Format, vk::FormatProperties>>& candidates) {
    vk::Format best = vk::Format::eUndefined;
    std::uint32_t best_score = 0;
    bool found = false;
    for (const auto& [format, properties] : candidates) {
        // Only formats that can be a depth attachment of an optimally tiled image qualify.
        if (!(properties.optimalTilingFeatures & vk::FormatFeatureFlagBits::eDepthStencilAttachment)) {
            continue;
        }
        // Adds the flag masks as numbers and does not count bits: a lone flag of 512 outranks 1 +
        // 128 = 129. On a tie the earlier candidate stays.
        const std::uint32_t score = static_cast<std::uint32_t>(properties.linearTilingFeatures) +
                                    static_cast<std::uint32_t>(properties.optimalTilingFeatures) +
                                    static_cast<std::uint32_t>(properties.bufferFeatures);
        if (!found || score > best_score) {
            best = format;
            best_score = score;
            found = true;
        }
    }
    return best;
}

// A depth attachment configured on the window takes precedence over any query. A null window
// stands for the main window.
vk::Format choose_depth_format(window* w) {
    auto& ctx = context();
    if (w == nullptr) {
        w = ctx.main_window();
    }
    if (w == nullptr) {
        throw logic_error("choose_depth_format needs a window, and there is no main window.");
    }
    if (w->has_additional_attachments_setting()) {
        for (const auto& a : w->additional_attachments()) {
            if (a.is_used_as_depth_stencil()) {
                return a.mFormat;
            }
        }
    }
    // Before the context is ready a fixed format is returned, without querying the physical
    // device.
    if (ctx.state() < context_ready) {
        return vk::Format::eD32Sfloat;
    }
    std::vector<std::pair<vk::Format, vk::FormatProperties>> candidates;
    for (const auto format : {vk::Format::eD32Sfloat, vk::Format::eD24UnormS8Uint, vk::Format::eD16Unorm,
                              vk::Format::eD16UnormS8Uint, vk::Format::eD32SfloatS8Uint}) {
        candidates.emplace_back(format, ctx.physical_device().getFormatProperties(format));
    }
    return choose_depth_format_from(candidates);
}

} // namespace lmr
