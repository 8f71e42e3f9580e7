// The materials pass's three attachments, described once: the main framebuffer
// is made from them, and so are the pipelines that draw into it (the models'
// and the light spheres').
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "Renderer/ColourTargets.hpp"
#include "tsk/attachment.hpp"
#include "tsk/image_view.hpp"
#include "tsk/owning_resource.hpp"

namespace kav {

struct MaterialsAttachment {
    // Also the debug name of its image.
    const char* name;
    vk::Format format;
    // The depth attachment; otherwise the colour output at the attachment's index.
    bool depth;
};

/// Colour 0 is the lit image, colour 1 the bright parts the bloom spreads, then the
/// depth. The colour targets are written through sRGB views of their 8-bit images
/// (Renderer/ColourTargets.hpp), so their attachments take the views' format.
inline constexpr std::array<MaterialsAttachment, 3> materialsAttachments{{
    {"main colour", colour_target_view_format, false},
    {"main bright", colour_target_view_format, false},
    {"main depth", vk::Format::eD32Sfloat, true},
}};

/// The attachments over the framebuffer's views, in the table's order: cleared and
/// stored (the post-processing passes sample all three).
std::vector<tsk::attachment>
materialsFramebufferAttachments(const std::array<tsk::owning_resource<tsk::image_view_t>, 3>& views);

/// The attachments the pipelines declare: cleared, the colours stored and the depth
/// not. A pipeline needs only a render pass compatible with the framebuffer's.
std::vector<tsk::attachment> materialsPipelineAttachments();

} // namespace kav
