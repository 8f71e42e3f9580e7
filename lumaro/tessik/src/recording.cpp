#include "tsk/recording.hpp"

#include <fmt/format.h>

#include "tsk/errors.hpp"
#include "tsk/framebuffer.hpp"
#include "tsk/image_view.hpp"
#include "tsk/log.hpp"
#include "tsk/renderpass.hpp"

namespace tsk {

namespace {

// Keeps the framebuffer's views alive with the command buffer and, once the
// work is submitted, records each view's image in its attachment's final layout
// where the image's record still holds what it held when the pass began: a
// transition recorded after the pass has already updated the record to the
// layout the image is really left in, and must not be undone (at submission or
// when the handler runs again at hand-over).
struct renderpass_layout_handler {
    std::vector<vk::AttachmentDescription> mAttachmentDescriptions;
    std::vector<owning_resource<image_view_t>> mViews;
    std::vector<vk::ImageLayout> mLayoutsAtBegin;

    void operator()() {
        // Construction made sure there is a description and a layout for every view.
        for (std::size_t i = 0; i < mViews.size(); ++i) {
            image_t& image = mViews[i]->get_image();
            if (image.current_layout() == mLayoutsAtBegin[i]) {
                image.set_current_layout(mAttachmentDescriptions[i].finalLayout);
                mLayoutsAtBegin[i] = mAttachmentDescriptions[i].finalLayout;
            }
        }
    }
};

} // namespace

void command_buffer_t::begin_render_pass_for_framebuffer(resource_reference<const renderpass_t> renderpass,
                                                         resource_reference<framebuffer_t> framebuffer,
                                                         vk::Offset2D render_area_offset,
                                                         std::optional<vk::Extent2D> render_area_extent,
                                                         bool subpass_contents_inline) {
    auto& views = framebuffer->image_views();
    const auto& descriptions = renderpass->attachment_descriptions();
    // Every check comes before anything is recorded.
    if (views.empty()) {
        throw runtime_error("Can't begin a render pass on a framebuffer without image views: there is no extent.");
    }
    if (views.size() > descriptions.size()) {
        throw runtime_error(fmt::format("The framebuffer has {} image views but the render pass describes only {} "
                                        "attachments.",
                                        views.size(), descriptions.size()));
    }
    for (const auto& view : views) {
        if (view.is_empty()) {
            throw logic_error(uninitialized_message);
        }
        // The handler sets every view's image layout once the work is submitted;
        // a view without an image is refused here rather than from inside the submission.
        (void)view->get_image();
    }
    // The first view's image gives the default extent, so it is read even when an extent is given.
    const auto& first_image = views.front()->get_image();
    const vk::Extent2D default_extent{.width = first_image.width(), .height = first_image.height()};

    // Vulkan reads the clear values while recording: the render pass's own list serves without a copy.
    const auto& clear_values = renderpass->clear_values();
    const vk::RenderPassBeginInfo begin_info{
        .renderPass = renderpass->handle(),
        .framebuffer = framebuffer->handle(),
        .renderArea = {.offset = render_area_offset, .extent = render_area_extent.value_or(default_extent)},
        .clearValueCount = static_cast<std::uint32_t>(clear_values.size()),
        .pClearValues = clear_values.data(),
    };
    mSubpassContents =
        subpass_contents_inline ? vk::SubpassContents::eInline : vk::SubpassContents::eSecondaryCommandBuffers;
    mCommandBuffer->beginRenderPass(begin_info, mSubpassContents);

    renderpass_layout_handler handler;
    handler.mViews.reserve(views.size());
    for (auto& view : views) {
        if (!view.is_shared()) {
            view.enable_shared_ownership();
        }
        handler.mViews.push_back(view);
        handler.mLayoutsAtBegin.push_back(view->get_image().current_layout());
    }
    handler.mAttachmentDescriptions = descriptions;
    set_post_execution_handler(std::move(handler));
}

descriptor_set_run consecutive_set_run_at(std::span<const descriptor_set> sets, std::size_t first_position) {
    descriptor_set_run run{.first_set = sets[first_position].mSetIndex, .first_position = first_position, .count = 1};
    while (first_position + run.count < sets.size() &&
           static_cast<std::uint64_t>(run.first_set) + run.count == sets[first_position + run.count].mSetIndex) {
        ++run.count;
    }
    return run;
}

std::vector<descriptor_set_run> consecutive_set_runs(std::span<const descriptor_set> sets) {
    std::vector<descriptor_set_run> runs;
    for (std::size_t position = 0; position < sets.size(); position += runs.back().count) {
        runs.push_back(consecutive_set_run_at(sets, position));
    }
    return runs;
}

void command_buffer_t::bind_descriptors(vk::PipelineLayout layout, std::vector<descriptor_set> descriptor_sets) {
    if (descriptor_sets.empty()) {
        log_warning(
            "command_buffer_t::bind_descriptors has been called, but there are no descriptor sets to be bound.");
        return;
    }
    std::vector<vk::DescriptorSet> handles;
    handles.reserve(descriptor_sets.size());
    for (const auto& set : descriptor_sets) {
        handles.push_back(set.mHandle);
    }
    // One call per run of consecutive set indices instead of one per set; each
    // run is found where the previous one ended, with no list of runs made.
    for (std::size_t position = 0; position < descriptor_sets.size();) {
        const auto run = consecutive_set_run_at(descriptor_sets, position);
        mCommandBuffer->bindDescriptorSets(vk::PipelineBindPoint::eGraphics, layout, run.first_set, run.count,
                                           handles.data() + run.first_position, 0, nullptr);
        position += run.count;
    }
}

vk::IndexType index_type_for_element_size(std::uint64_t element_size) {
    switch (element_size) {
    case 2:
        return vk::IndexType::eUint16;
    case 4:
        return vk::IndexType::eUint32;
    default:
        throw runtime_error(
            fmt::format("The given size[{}] does not correspond to a valid vk::IndexType", element_size));
    }
}

void record_draw_indexed(vk::CommandBuffer command_buffer, const buffer_t& index_buffer,
                         std::span<const vk::Buffer> vertex_buffers, std::span<const vk::DeviceSize> buffer_offsets,
                         std::uint32_t instance_count, std::uint32_t first_index, std::int32_t vertex_offset,
                         std::uint32_t first_instance) {
    // Everything about the index buffer is checked first, so a rejected one
    // leaves nothing half-recorded behind.
    const auto& index_meta = index_buffer.meta<index_buffer_meta>();
    const auto index_type = index_type_for_element_size(index_meta.element_size());

    // This overload refuses buffers and offsets of different counts before recording.
    command_buffer.bindVertexBuffers(0, vertex_buffers, buffer_offsets);
    command_buffer.bindIndexBuffer(index_buffer.handle(), 0, index_type);
    command_buffer.drawIndexed(static_cast<std::uint32_t>(index_meta.element_count()), instance_count, first_index,
                               vertex_offset, first_instance);
}

} // namespace tsk
