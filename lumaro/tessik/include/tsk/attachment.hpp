// Descriptions of the attachments of a render pass: format, sample count, what
// happens to the contents at the start and the end of the pass, clear values,
// and how every subpass uses the attachment. Render-pass creation derives the
// Vulkan descriptions, layouts, references and clear values from a list of them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "tsk/enums.hpp"
#include "tsk/owning_resource.hpp"

namespace tsk {

class image_view_t;

// How one attachment is used in one subpass. An entry with none of the three use
// flags means the subpass does not use the attachment.
struct usage_type {
    bool mUsedAsInput = false;
    bool mUsedAsColor = false;
    bool mUsedAsDepthStencil = false;
    bool mPreserved = false;
    std::int32_t mInputLocation = -1; // -1: not specified
    std::int32_t mColorLocation = -1; // -1: not specified
    bool mResolve = false;
    std::int32_t mResolveAttachmentIndex = -1; // -1: none

    // True when the subpass reads or writes the attachment (preserving is not a use).
    bool is_used() const noexcept { return mUsedAsInput || mUsedAsColor || mUsedAsDepthStencil; }
};

// The usage of one attachment across the subpasses of a render pass: entry k
// describes subpass k. The kinds below only fill the entries, so a kind may be
// passed wherever a usage_desc value is expected.
class usage_desc {
public:
    usage_desc() = default;
    explicit usage_desc(std::vector<usage_type> entries) : mEntries(std::move(entries)) {}
    usage_desc(const usage_desc&) = default;
    usage_desc(usage_desc&&) noexcept = default;
    usage_desc& operator=(const usage_desc&) = default;
    usage_desc& operator=(usage_desc&&) noexcept = default;
    virtual ~usage_desc() = default;

    std::vector<usage_type> mEntries;
};

// Colour output at one shader location, in the only subpass.
class color : public usage_desc {
public:
    explicit color(std::int32_t location);
};

// The depth/stencil target of the only subpass.
class depth_stencil : public usage_desc {
public:
    depth_stencil();
};

enum class attachment_load_operation : std::uint32_t {
    dont_care = 0,
    clear = 1,
    load = 2, // the image must already be in the layout of its first use
};

enum class attachment_store_operation : std::uint32_t {
    dont_care = 0,
    store = 1,
    store_for_presentation = 2, // stored, and the pass ends the image in the presentation layout
};

// Conversions to Vulkan; a value outside the enumeration raises std::invalid_argument.
vk::AttachmentLoadOp to_vk_load_operation(attachment_load_operation operation);
vk::AttachmentStoreOp to_vk_store_operation(attachment_store_operation operation);

// The description of one attachment. Its index in a list of attachments is its
// attachment index in the render pass and the index of the framebuffer view bound to it.
struct attachment {
    vk::Format mFormat = vk::Format::eUndefined;
    vk::SampleCountFlagBits mSampleCount = vk::SampleCountFlagBits::e1;
    attachment_load_operation mLoadOperation = attachment_load_operation::dont_care;
    attachment_store_operation mStoreOperation = attachment_store_operation::dont_care;
    std::optional<attachment_load_operation> mStencilLoadOperation;   // empty: as mLoadOperation
    std::optional<attachment_store_operation> mStencilStoreOperation; // empty: as mStoreOperation
    usage_desc mSubpassUsages;
    std::array<float, 4> mColorClearValue{0.0f, 0.0f, 0.0f, 0.0f};
    float mDepthClearValue = 1.0f;
    std::uint32_t mStencilClearValue = 0;
    // How the image is used before and after the pass: hints for the initial and final layouts.
    std::optional<image_usage> mImageUsageBefore;
    std::optional<image_usage> mImageUsageAfter;

    // One sample, no separate stencil operations, clear colour (0, 0, 0, 0),
    // depth 1.0, stencil 0, no image-usage hints.
    static attachment declare(vk::Format format, attachment_load_operation load_operation, usage_desc usage,
                              attachment_store_operation store_operation);

    // For an existing view: the view's format and its image's sample count, cleared
    // and stored, both image-usage hints set to the image's usage.
    static attachment declare_for(resource_reference<const image_view_t> view, usage_desc usage);

    // The number of subpasses the usage description covers.
    std::size_t number_of_subpasses() const noexcept { return mSubpassUsages.mEntries.size(); }
    // True when some subpass uses the attachment as its depth/stencil attachment.
    bool is_used_as_depth_stencil() const noexcept;
};

} // namespace tsk
