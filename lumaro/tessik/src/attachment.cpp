/*
 * Builds attachment descriptions for render passes and translates their load and store choices
 * into Vulkan's enums. The color and depth_stencil constructors each append one usage entry; both
 * factories take over such a usage description, and is_used_as_depth_stencil later searches its
 * entries.
 */
#include "tsk/attachment.hpp"

#include <algorithm>
#include <stdexcept>

#include "tsk/image.hpp"
#include "tsk/image_view.hpp"

namespace tsk {

color::color(std::int32_t location) {
    mEntries.push_back(usage_type{.mUsedAsColor = true, .mColorLocation = location});
}

depth_stencil::depth_stencil() {
    mEntries.push_back(usage_type{.mUsedAsDepthStencil = true});
}

vk::AttachmentLoadOp to_vk_load_operation(attachment_load_operation operation) {
    switch (operation) {
    case attachment_load_operation::dont_care:
        return vk::AttachmentLoadOp::eDontCare;
    case attachment_load_operation::clear:
        return vk::AttachmentLoadOp::eClear;
    case attachment_load_operation::load:
        return vk::AttachmentLoadOp::eLoad;
    }
    // Reached only by a value outside the cases above, such as an integer cast to the enum.
    // Without a default label, compilers can warn when an enumerator has no case.
    throw std::invalid_argument("Invalid attachment load operation.");
}

vk::AttachmentStoreOp to_vk_store_operation(attachment_store_operation operation) {
    switch (operation) {
    case attachment_store_operation::dont_care:
        return vk::AttachmentStoreOp::eDontCare;
    // Both store the contents in the same way; that the image is meant for presentation survives
    // only in the attachment's mStoreOperation.
    case attachment_store_operation::store:
    case attachment_store_operation::store_for_presentation:
        return vk::AttachmentStoreOp::eStore;
    }
    throw std::invalid_argument("Invalid attachment store operation.");
}

attachment attachment::declare(vk::Format format, attachment_load_operation load_operation, usage_desc usage,
                               attachment_store_operation store_operation) {
    attachment result;
    result.mFormat = format;
    // Without an image to ask, one sample per pixel is assumed; declare_for takes the count from
    // the image instead.
    result.mSampleCount = vk::SampleCountFlagBits::e1;
    result.mLoadOperation = load_operation;
    result.mStoreOperation = store_operation;
    result.mSubpassUsages = std::move(usage);
    return result;
}

attachment attachment::declare_for(resource_reference<const image_view_t> view, usage_desc usage) {
    const image_t& image = view->get_image();
    attachment result;
    // The view's format, which a framebuffer matches against the attachment; it
    // differs from the image's for a view of a mutable-format image.
    result.mFormat = view->config().format;
    result.mSampleCount = image.sample_count();
    result.mLoadOperation = attachment_load_operation::clear;
    result.mStoreOperation = attachment_store_operation::store;
    result.mSubpassUsages = std::move(usage);
    // The image's own usage stands on both sides of the render pass, whereas declare leaves these
    // two fields at their defaults.
    result.mImageUsageBefore = image.usage();
    result.mImageUsageAfter = image.usage();
    return result;
}

// One matching entry is enough, and a description without entries gives false.
bool attachment::is_used_as_depth_stencil() const noexcept {
    return std::any_of(mSubpassUsages.mEntries.begin(), mSubpassUsages.mEntries.end(),
                       [](const usage_type& entry) { return entry.mUsedAsDepthStencil; });
}

} // namespace tsk
