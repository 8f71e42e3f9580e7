// Render passes made from attachment descriptions. Creation derives each
// attachment's layouts, the references of every subpass ordered by shader
// location, the clear values and a chain of subpass dependencies; the result
// keeps all of it, because recording and framebuffer creation read it again.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "tsk/attachment.hpp"
#include "tsk/enums.hpp"
#include "tsk/root.hpp"

namespace tsk {

// The attachment references one subpass description points into.
struct subpass_data {
    std::vector<vk::AttachmentReference> mInputAttachments;
    std::vector<vk::AttachmentReference> mColorAttachments;
    std::vector<vk::AttachmentReference> mDepthStencilAttachments;
    std::vector<vk::AttachmentReference> mResolveAttachments;
    std::vector<std::uint32_t> mPreserveAttachments;
};

// One subpass dependency as the creator's handler sees it, before it becomes a
// vk::SubpassDependency. A subpass index of -1 stands for outside the render pass.
struct renderpass_sync {
    static constexpr std::int32_t external = -1;

    pipeline_stage mSourceStage = pipeline_stage::none;
    std::optional<write_memory_access> mSourceAccess; // empty: no writes to make available
    pipeline_stage mDestinationStage = pipeline_stage::none;
    std::optional<read_memory_access> mDestinationAccess; // empty: no accesses wait for them
    std::int32_t mSourceSubpass = external;
    std::int32_t mDestinationSubpass = external;

    bool is_from_outside() const noexcept { return mSourceSubpass == external; }
    bool is_to_outside() const noexcept { return mDestinationSubpass == external; }
};

class renderpass_t {
public:
    renderpass_t() = default;
    // Moving keeps the references' storage, so the subpass descriptions' pointers stay valid.
    renderpass_t(renderpass_t&&) noexcept = default;
    renderpass_t& operator=(renderpass_t&&) noexcept = default;
    renderpass_t(const renderpass_t&) = delete;
    renderpass_t& operator=(const renderpass_t&) = delete;
    // Members go in reverse order: the handle first, the attachment descriptions last.
    ~renderpass_t() = default;

    vk::RenderPass handle() const noexcept { return mRenderPass.get(); }

    // One per attachment, in the order of the attachment list.
    const std::vector<vk::AttachmentDescription>& attachment_descriptions() const noexcept {
        return mAttachmentDescriptions;
    }
    const std::vector<vk::ClearValue>& clear_values() const noexcept { return mClearValues; }
    // One per subpass.
    const std::vector<tsk::subpass_data>& subpass_data() const noexcept { return mSubpassData; }
    const std::vector<vk::SubpassDescription>& subpass_descriptions() const noexcept { return mSubpassDescriptions; }
    const std::vector<vk::SubpassDependency>& subpass_dependencies() const noexcept { return mSubpassDependencies; }

    // For the alter-config function of creation: what it leaves here is what the
    // Vulkan render pass is made from. The subpass descriptions point into
    // subpass_data(); they are not derived again.
    std::vector<vk::AttachmentDescription>& attachment_descriptions() noexcept { return mAttachmentDescriptions; }
    std::vector<vk::ClearValue>& clear_values() noexcept { return mClearValues; }
    std::vector<vk::SubpassDescription>& subpass_descriptions() noexcept { return mSubpassDescriptions; }
    std::vector<vk::SubpassDependency>& subpass_dependencies() noexcept { return mSubpassDependencies; }

    std::size_t number_of_attachments() const noexcept { return mAttachmentDescriptions.size(); }
    std::size_t number_of_subpasses() const noexcept { return mSubpassDescriptions.size(); }
    vk::ImageLayout initial_layout(std::size_t attachment_index) const {
        return mAttachmentDescriptions.at(attachment_index).initialLayout;
    }
    vk::ImageLayout final_layout(std::size_t attachment_index) const {
        return mAttachmentDescriptions.at(attachment_index).finalLayout;
    }

private:
    friend class root;

    std::vector<vk::AttachmentDescription> mAttachmentDescriptions;
    std::vector<vk::ClearValue> mClearValues;
    std::vector<tsk::subpass_data> mSubpassData;
    std::vector<vk::SubpassDescription> mSubpassDescriptions;
    std::vector<vk::SubpassDependency> mSubpassDependencies;
    vk::UniqueRenderPass mRenderPass;
};

} // namespace tsk
