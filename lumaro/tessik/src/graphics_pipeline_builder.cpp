#include "tsk/graphics_pipeline_builder.hpp"

namespace tsk {

void provide_renderpass(root& r, graphics_pipeline_config& config, std::vector<attachment> attachments) {
    // A configured render pass must be a real one: an empty holder is misuse.
    const bool has_renderpass =
        config.mRenderPassSubpass.has_value() && config.mRenderPassSubpass->second.get().handle();
    const bool has_attachments = !attachments.empty();
    if (!has_renderpass && !has_attachments) {
        throw runtime_error("No renderpass config provided! Please provide a renderpass or attachments!");
    }
    if (has_renderpass && has_attachments) {
        throw runtime_error("Ambiguous renderpass config! Either set a renderpass XOR provide attachments!");
    }
    if (has_attachments) {
        config.mRenderPassSubpass.emplace(0u, r.create_renderpass(std::move(attachments)));
    }
}

} // namespace tsk
