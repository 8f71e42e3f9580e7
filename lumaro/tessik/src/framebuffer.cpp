/*
 * Creates framebuffers from a render pass and one image view per attachment. The overloads feed
 * into each other: the one taking attachments builds a render pass, the next takes the size from
 * the first image, and the last does the work. That one checks the view count, fills the create
 * info, lets the caller alter it, checks each view against the result and creates the framebuffer.
 * Only then does it bring the images into the layouts the render pass expects. The framebuffer
 * keeps the render pass and the views it was given.
 */
#include "tsk/framebuffer.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tsk/errors.hpp"
#include "tsk/formats.hpp"
#include "tsk/image.hpp"
#include "tsk/image_view.hpp"
#include "tsk/log.hpp"
#include "tsk/sync.hpp"

namespace tsk {
namespace {

std::string count_mismatch_message(std::size_t attachments, std::size_t views) {
    return fmt::format("Incomplete config for framebuffer creation: number of attachments ({}) does not equal the "
                       "number of image views ({})",
                       attachments, views);
}

// The view list must pair one view with every attachment of the render pass.
void check_view_count(const renderpass_t& renderpass, const std::vector<owning_resource<image_view_t>>& views) {
    // Tested separately from the count, because a render pass without attachments would otherwise
    // match an empty list, 0 against 0.
    if (views.empty()) {
        throw runtime_error("Incomplete config for framebuffer creation: no image views have been passed.");
    }
    if (views.size() != renderpass.number_of_attachments()) {
        throw runtime_error(count_mismatch_message(renderpass.number_of_attachments(), views.size()));
    }
}

// What Vulkan requires of every view against its attachment and against the
// size and layer count the framebuffer is made with (as the alter-config
// function left them), checked before the framebuffer is created.
void check_views_fit(const renderpass_t& renderpass, const std::vector<owning_resource<image_view_t>>& views,
                     const vk::FramebufferCreateInfo& info) {
    if (info.flags & vk::FramebufferCreateFlagBits::eImageless) {
        return; // the views are given when the render pass begins
    }
    // View i belongs to attachment i, so the order of the views matters. Indexing the descriptions
    // relies on check_view_count having matched the two counts.
    for (std::size_t i = 0; i < views.size(); ++i) {
        const image_view_t& view = views[i].get();
        const image_t& image = view.get_image();
        const vk::AttachmentDescription& description = renderpass.attachment_descriptions()[i];
        const vk::ImageSubresourceRange& range = view.config().subresourceRange;
        // It is the format of the view that counts here, which can differ from that of its image.
        if (view.config().format != description.format) {
            throw runtime_error(fmt::format("Invalid config for framebuffer creation: image view[{}] has the format "
                                            "{}, but attachment[{}] of the render pass has {}.",
                                            i, vk::to_string(view.config().format), i,
                                            vk::to_string(description.format)));
        }
        // A view has no sample count of its own, so the image's is compared.
        if (image.sample_count() != description.samples) {
            throw runtime_error(fmt::format("Invalid config for framebuffer creation: image view[{}] has {} samples, "
                                            "but attachment[{}] of the render pass has {}.",
                                            i, static_cast<std::uint32_t>(image.sample_count()), i,
                                            static_cast<std::uint32_t>(description.samples)));
        }
        // VK_REMAINING_MIP_LEVELS stands for all levels from the base on and has to be resolved
        // before counting. For an image with 10 levels, base level 9 leaves 1 and passes, while
        // base level 0 leaves 10 and throws.
        const std::uint32_t levels = range.levelCount == VK_REMAINING_MIP_LEVELS
                                         ? image.mip_level_count() - range.baseMipLevel
                                         : range.levelCount;
        if (levels != 1) {
            throw runtime_error(fmt::format("Invalid config for framebuffer creation: image view[{}] covers {} mip "
                                            "levels; an attachment must view exactly one.",
                                            i, levels));
        }
        // Each mip level halves the size, rounded down but never below 1: a width of 256 at base
        // level 2 is 64, and a width of 5 at base level 3 is 1 instead of 0.
        const std::uint32_t width = std::max(1u, image.width() >> range.baseMipLevel);
        const std::uint32_t height = std::max(1u, image.height() >> range.baseMipLevel);
        // A view larger than the framebuffer is accepted; only a smaller one is an error.
        if (width < info.width || height < info.height) {
            throw runtime_error(fmt::format("Invalid config for framebuffer creation: image view[{}] is {}x{}, "
                                            "smaller than the framebuffer's size of {}x{}.",
                                            i, width, height, info.width, info.height));
        }
        // Resolved like the mip levels: 6 layers from base layer 4 on leave 2, which is enough for
        // a framebuffer of 1 or 2 layers.
        const std::uint32_t layers = range.layerCount == VK_REMAINING_ARRAY_LAYERS
                                         ? image.layer_count() - range.baseArrayLayer
                                         : range.layerCount;
        if (layers < info.layers) {
            throw runtime_error(fmt::format("Invalid config for framebuffer creation: image view[{}] has {} layers, "
                                            "fewer than the framebuffer's {} layers.",
                                            i, layers, info.layers));
        }
    }
}

// Vulkan allows these two layouts only as the starting point of a transition, never as its target.
bool is_real_layout(vk::ImageLayout layout) {
    return layout != vk::ImageLayout::eUndefined && layout != vk::ImageLayout::ePreinitialized;
}

// Brings each image into the layout the render pass expects it in, and records
// the layout the pass leaves it in as the one it rests in afterwards: views and
// image samplers made later describe the image in that layout.
void prepare_image_layouts(const renderpass_t& renderpass, std::vector<owning_resource<image_view_t>>& views) {
    for (std::size_t i = 0; i < views.size(); ++i) {
        image_t& image = views[i]->get_image();
        const vk::ImageLayout initial = renderpass.initial_layout(i);
        // An attachment that starts in UNDEFINED discards the contents anyway: no transition.
        if (is_real_layout(initial) && initial != image.current_layout()) {
            // The returned command buffer (none for a waiting sync) is released at once.
            image.transition_to_layout(initial, sync::wait_idle(false));
        }
        // Recorded even if no transition was needed above, because the render pass changes the
        // layout by itself when it ends.
        image.set_target_layout(renderpass.final_layout(i));
    }
}

} // namespace

framebuffer_t::framebuffer_t() = default;
framebuffer_t::framebuffer_t(framebuffer_t&& other) noexcept = default;
framebuffer_t& framebuffer_t::operator=(framebuffer_t&& other) noexcept = default;
framebuffer_t::~framebuffer_t() = default;

// The index is that of the attachment. One that is out of range throws std::out_of_range.
const image_view_t& framebuffer_t::image_view_at(std::size_t index) const {
    return mImageViews.at(index).get();
}
image_view_t& framebuffer_t::image_view_at(std::size_t index) {
    return mImageViews.at(index).get();
}

// Changes `attachments` as well as checking them, so it has to run before the render pass is built
// from them.
void check_attachments_against_views(std::vector<attachment>& attachments,
                                     const std::vector<owning_resource<image_view_t>>& image_views) {
    if (attachments.size() != image_views.size()) {
        throw runtime_error(count_mismatch_message(attachments.size(), image_views.size()));
    }
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        const image_t& image = image_views[i]->get_image();
        attachment& a = attachments[i];
        // Only a warning: creation goes on with the attachment as described.
        if (is_depth_format(image.format()) && !a.is_used_as_depth_stencil()) {
            log_warning(fmt::format("Possibly misconfigured framebuffer: image[{}] is a depth/stencil format, but it "
                                    "is never indicated to be used as such in the attachment-description[{}].",
                                    i, i));
        }
        // Fills in the image's own usage only if the attachment names neither usage. If just one
        // of them is set, both are left as they are.
        if (!a.mImageUsageBefore && !a.mImageUsageAfter) {
            a.mImageUsageBefore = image.usage();
            a.mImageUsageAfter = image.usage();
        }
    }
}

owning_resource<framebuffer_t> root::create_framebuffer(owning_resource<renderpass_t> renderpass,
                                                        std::vector<owning_resource<image_view_t>> image_views,
                                                        std::uint32_t width, std::uint32_t height,
                                                        unique_function<void(framebuffer_t&)> alter_config) {
    // Checked before anything is moved or created, since the later steps pair views and
    // attachments by index.
    check_view_count(renderpass.get(), image_views);

    framebuffer_t result;
    result.mRenderPass = std::move(renderpass);
    result.mImageViews = std::move(image_views);

    // Only valid during creation, as the create info that points at them.
    std::vector<vk::ImageView> handles;
    handles.reserve(result.mImageViews.size());
    for (const auto& view : result.mImageViews) {
        handles.push_back(view->handle());
    }
    // One layer is the default. The alter-config function can raise it, and check_views_fit then
    // demands that many layers of each view.
    result.mCreateInfo = vk::FramebufferCreateInfo{
        .flags = {},
        .renderPass = result.mRenderPass->handle(),
        .attachmentCount = static_cast<std::uint32_t>(handles.size()),
        .pAttachments = handles.data(),
        .width = width,
        .height = height,
        .layers = 1,
    };
    // The Vulkan framebuffer does not exist yet, so changes to the size, layers or flags take
    // effect and are covered by the check that follows.
    if (alter_config) {
        alter_config(result);
    }
    check_views_fit(result.mRenderPass.get(), result.mImageViews, result.mCreateInfo);
    result.mFramebuffer = device().createFramebufferUnique(result.mCreateInfo);

    // Comes after creation so that a failed check or a failed creation throws before an image has
    // been transitioned or given a new target layout.
    prepare_image_layouts(result.mRenderPass.get(), result.mImageViews);
    return owning_resource<framebuffer_t>(std::move(result));
}

owning_resource<framebuffer_t> root::create_framebuffer(owning_resource<renderpass_t> renderpass,
                                                        std::vector<owning_resource<image_view_t>> image_views,
                                                        unique_function<void(framebuffer_t&)> alter_config) {
    // Needed in addition to check_view_count, which runs only in the overload called below:
    // front() on an empty vector is undefined behavior.
    if (image_views.empty()) {
        throw runtime_error("Incomplete config for framebuffer creation: no image views have been passed, so there "
                            "is no image to take the framebuffer's size from.");
    }
    const image_t& first = image_views.front()->get_image();
    // Read into locals before image_views is moved from, as the order in which call arguments are
    // evaluated is unspecified. This is the size of mip level 0, whereas check_views_fit measures
    // a view at its base level.
    const std::uint32_t width = first.width();
    const std::uint32_t height = first.height();
    return create_framebuffer(std::move(renderpass), std::move(image_views), width, height, std::move(alter_config));
}

owning_resource<framebuffer_t> root::create_framebuffer(std::vector<attachment> attachments,
                                                        std::vector<owning_resource<image_view_t>> image_views,
                                                        unique_function<void(framebuffer_t&)> alter_config) {
    // Has to come first: it fills in missing usages, and the next line moves the attachments into
    // the render pass.
    check_attachments_against_views(attachments, image_views);
    auto renderpass = create_renderpass(std::move(attachments));
    return create_framebuffer(std::move(renderpass), std::move(image_views), std::move(alter_config));
}

} // namespace tsk
