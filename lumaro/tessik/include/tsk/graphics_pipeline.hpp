// A graphics pipeline with its layout, and every create-info structure and array
// it was made from: creation fills them, an alter-config function may still
// change them, and creation re-points their arrays just before the Vulkan calls.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "tsk/descriptor_set_layout.hpp"
#include "tsk/graphics_pipeline_config.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/renderpass.hpp"
#include "tsk/shader.hpp"

namespace tsk {

class graphics_pipeline_t {
public:
    graphics_pipeline_t() = default;
    graphics_pipeline_t(graphics_pipeline_t&&) noexcept = default;
    graphics_pipeline_t& operator=(graphics_pipeline_t&& other) noexcept;
    graphics_pipeline_t(const graphics_pipeline_t&) = delete;
    graphics_pipeline_t& operator=(const graphics_pipeline_t&) = delete;
    // Members go in reverse order: the pipeline, then its layout, the render pass last.
    ~graphics_pipeline_t() = default;

    vk::Pipeline handle() const noexcept { return mPipeline.get(); }
    vk::PipelineLayout layout_handle() const noexcept { return mPipelineLayout.get(); }
    std::uint32_t subpass_id() const noexcept { return mSubpassIndex; }
    const owning_resource<renderpass_t>& renderpass() const noexcept { return mRenderPass; }

    owning_resource<renderpass_t> mRenderPass;
    std::uint32_t mSubpassIndex = 0;
    std::vector<vk::VertexInputBindingDescription> mVertexBindingDescriptions;
    std::vector<vk::VertexInputAttributeDescription> mVertexAttributeDescriptions;
    vk::PipelineVertexInputStateCreateInfo mVertexInputState{};
    vk::PipelineInputAssemblyStateCreateInfo mInputAssemblyState{};
    std::vector<shader_t> mShaders;
    std::vector<vk::PipelineShaderStageCreateInfo> mShaderStageCreateInfos;
    // One per shader; stage infos point into it, so it is never reallocated once filled.
    std::vector<vk::SpecializationInfo> mSpecializationInfos;
    std::vector<vk::Viewport> mViewports;
    std::vector<vk::Rect2D> mScissors;
    vk::PipelineViewportStateCreateInfo mViewportState{};
    vk::PipelineRasterizationStateCreateInfo mRasterizationState{};
    vk::PipelineDepthStencilStateCreateInfo mDepthStencilState{};
    // One per colour attachment reference of the subpass.
    std::vector<vk::PipelineColorBlendAttachmentState> mBlendingAttachmentStates;
    vk::PipelineColorBlendStateCreateInfo mColorBlendState{};
    vk::PipelineMultisampleStateCreateInfo mMultisampleState{};
    std::vector<vk::DynamicState> mDynamicStates;
    vk::PipelineDynamicStateCreateInfo mDynamicStateCreateInfo{};
    set_of_descriptor_set_layouts mDescriptorSetLayouts;
    std::vector<vk::PushConstantRange> mPushConstantRanges;
    vk::PipelineLayoutCreateInfo mPipelineLayoutCreateInfo{};
    std::optional<vk::PipelineTessellationStateCreateInfo> mTessellationState;
    vk::PipelineCreateFlags mPipelineCreateFlags{};
    vk::UniquePipelineLayout mPipelineLayout;
    vk::UniquePipeline mPipeline;
};

// The steps of creation that derive Vulkan state from the configuration, each
// callable on its own. They throw std::invalid_argument for out-of-range values
// and the layer's runtime error for inconsistent configurations.
namespace pipeline_state {
vk::PrimitiveTopology to_vk_topology(primitive_topology topology);
vk::PolygonMode to_vk_polygon_mode(polygon_drawing_mode mode);
vk::CullModeFlags to_vk_cull_mode(culling_mode mode);
vk::FrontFace to_vk_front_face(front_face face);
vk::CompareOp to_vk_compare_operation(compare_operation operation);
vk::ColorComponentFlags to_vk_color_components(color_channel channels);
vk::BlendOp to_vk_blend_operation(color_blending_operation operation);
vk::LogicOp to_vk_logic_operation(blending_logic_operation operation);
vk::PipelineColorBlendAttachmentState to_vk_blend_attachment_state(const color_blending_config& config);
// The viewport rectangle in whole pixels, truncated toward zero.
vk::Rect2D scissor_of_viewport(const viewport_depth_scissors_config& viewport);
} // namespace pipeline_state

} // namespace tsk
