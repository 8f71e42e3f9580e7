/*
 * Turns the table of attachments into declarations, once over the framebuffer's actual views and
 * once from the formats alone for the pipelines, with the same usages in the same order.
 */
#include "Renderer/MaterialsAttachments.hpp"

namespace kav {

namespace {

// The table index doubles as the colour output number, which works because the colours stand
// before the depth: entries 0 and 1 become outputs 0 and 1, entry 2 the depth. A new colour has to
// go in before the depth as well.
tsk::usage_desc usageOf(std::size_t index) {
    if (materialsAttachments[index].depth) {
        return tsk::depth_stencil();
    }
    return tsk::color(static_cast<std::int32_t>(index));
}

} // namespace

std::vector<tsk::attachment>
materialsFramebufferAttachments(const std::array<tsk::owning_resource<tsk::image_view_t>, 3>& views) {
    std::vector<tsk::attachment> attachments;
    for (std::size_t i = 0; i < materialsAttachments.size(); ++i) {
        attachments.push_back(tsk::attachment::declare_for(views[i], usageOf(i)));
    }
    return attachments;
}

std::vector<tsk::attachment> materialsPipelineAttachments() {
    std::vector<tsk::attachment> attachments;
    for (std::size_t i = 0; i < materialsAttachments.size(); ++i) {
        const auto& a = materialsAttachments[i];
        attachments.push_back(tsk::attachment::declare(a.format, tsk::attachment_load_operation::clear, usageOf(i),
                                                       a.depth ? tsk::attachment_store_operation::dont_care
                                                               : tsk::attachment_store_operation::store));
    }
    return attachments;
}

} // namespace kav
