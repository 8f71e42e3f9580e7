/*
 * Builds a Vulkan graphics pipeline from a config, in an object that also keeps the state it was
 * built from. root::create_graphics_pipeline runs the add_ helpers, each of which fills one part
 * of a shared graphics_pipeline_t, while functions such as to_vk_cull_mode translate the layer's
 * enums and throw on values they don't know. The Vulkan structures hold raw pointers into that
 * object's lists, so repoint_arrays runs before the caller's alter-config function and again after
 * it. The render pass and subpass index must be stored first, because blending and multisampling
 * are derived from them.
 */
#include "tsk/graphics_pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "tsk/errors.hpp"
#include "tsk/root.hpp"

namespace tsk {

// The create-info structures are copied along with their raw pointers. Those that point into a
// vector stay right, because moving a vector hands its buffer over and the elements keep their
// addresses. A new member has to be added here by hand, at the place its order of destruction
// demands.
graphics_pipeline_t& graphics_pipeline_t::operator=(graphics_pipeline_t&& other) noexcept {
    // Moving a list or handle onto itself could leave it empty, so self-assignment returns before
    // anything is touched.
    if (this == &other) {
        return *this;
    }
    // What this object still holds goes in the order of destruction: the
    // pipeline before its layout, both before the render pass they were made for.
    mPipeline = std::move(other.mPipeline);
    mPipelineLayout = std::move(other.mPipelineLayout);
    mPipelineCreateFlags = other.mPipelineCreateFlags;
    mTessellationState = other.mTessellationState;
    mPipelineLayoutCreateInfo = other.mPipelineLayoutCreateInfo;
    mPushConstantRanges = std::move(other.mPushConstantRanges);
    mDescriptorSetLayouts = std::move(other.mDescriptorSetLayouts);
    mDynamicStateCreateInfo = other.mDynamicStateCreateInfo;
    mDynamicStates = std::move(other.mDynamicStates);
    mMultisampleState = other.mMultisampleState;
    mColorBlendState = other.mColorBlendState;
    mBlendingAttachmentStates = std::move(other.mBlendingAttachmentStates);
    mDepthStencilState = other.mDepthStencilState;
    mRasterizationState = other.mRasterizationState;
    mViewportState = other.mViewportState;
    mScissors = std::move(other.mScissors);
    mViewports = std::move(other.mViewports);
    mSpecializationInfos = std::move(other.mSpecializationInfos);
    // The stages hold entry-point names that live inside the shaders. Both lists move as a whole,
    // so those strings stay where they are.
    mShaderStageCreateInfos = std::move(other.mShaderStageCreateInfos);
    mShaders = std::move(other.mShaders);
    mInputAssemblyState = other.mInputAssemblyState;
    mVertexInputState = other.mVertexInputState;
    mVertexAttributeDescriptions = std::move(other.mVertexAttributeDescriptions);
    mVertexBindingDescriptions = std::move(other.mVertexBindingDescriptions);
    mSubpassIndex = other.mSubpassIndex;
    mRenderPass = std::move(other.mRenderPass);
    return *this;
}

namespace pipeline_state {

// Accepts 0 to 10, the eleven topologies from point list to patch list; 3, for instance, comes out
// as a triangle list. The cast to an unsigned type turns a negative value into a huge one, so a
// single comparison covers both ends.
vk::PrimitiveTopology to_vk_topology(primitive_topology topology) {
    const auto value = static_cast<std::uint32_t>(topology);
    if (value > 10) {
        throw std::invalid_argument("Invalid primitive topology");
    }
    // The layer's numbering is Vulkan's.
    return static_cast<vk::PrimitiveTopology>(value);
}

vk::PolygonMode to_vk_polygon_mode(polygon_drawing_mode mode) {
    switch (mode) {
    case polygon_drawing_mode::fill:
        return vk::PolygonMode::eFill;
    case polygon_drawing_mode::line:
        return vk::PolygonMode::eLine;
    case polygon_drawing_mode::point:
        return vk::PolygonMode::ePoint;
    }
    // Reached by a number that was cast into the enum without being one of its values. With no
    // default case in the switch, a compiler can still warn about an enumerator that was added but
    // not handled.
    throw std::invalid_argument("Invalid polygon drawing mode.");
}

// The result is a flag mask: eFrontAndBack holds the bits of both eFront and eBack and removes all
// triangles, though points and lines are still drawn.
vk::CullModeFlags to_vk_cull_mode(culling_mode mode) {
    switch (mode) {
    case culling_mode::disabled:
        return vk::CullModeFlagBits::eNone;
    case culling_mode::cull_front_faces:
        return vk::CullModeFlagBits::eFront;
    case culling_mode::cull_back_faces:
        return vk::CullModeFlagBits::eBack;
    case culling_mode::cull_front_and_back_faces:
        return vk::CullModeFlagBits::eFrontAndBack;
    }
    throw std::invalid_argument("Invalid culling mode.");
}

vk::FrontFace to_vk_front_face(front_face face) {
    switch (face) {
    case front_face::counter_clockwise:
        return vk::FrontFace::eCounterClockwise;
    case front_face::clockwise:
        return vk::FrontFace::eClockwise;
    }
    throw std::invalid_argument("Invalid front face winding order.");
}

// Relies on the layer numbering its eight operations as Vulkan does, from never at 0 to always at
// 7, so 1 becomes eLess. Reordering the enum would change meanings silently, since only the range
// is checked.
vk::CompareOp to_vk_compare_operation(compare_operation operation) {
    const auto value = static_cast<std::uint32_t>(operation);
    if (value > 7) {
        throw std::invalid_argument("Invalid compare operation.");
    }
    return static_cast<vk::CompareOp>(value);
}

// Only the listed combinations pass. Red is 1, green 2, blue 4 and alpha 8, so red_green is 3 and
// rgba is 15. A mask such as red with blue, 5, matches no case and throws.
vk::ColorComponentFlags to_vk_color_components(color_channel channels) {
    switch (channels) {
    case color_channel::none:
    case color_channel::red:
    case color_channel::green:
    case color_channel::red_green:
    case color_channel::blue:
    case color_channel::red_green_blue:
    case color_channel::alpha:
    case color_channel::rgba:
        // Same bits as Vulkan's colour components.
        return vk::ColorComponentFlags(static_cast<std::uint32_t>(channels));
    }
    throw std::invalid_argument("Invalid color channel value.");
}

vk::BlendOp to_vk_blend_operation(color_blending_operation operation) {
    switch (operation) {
    case color_blending_operation::add:
        return vk::BlendOp::eAdd;
    case color_blending_operation::subtract:
        return vk::BlendOp::eSubtract;
    case color_blending_operation::reverse_subtract:
        return vk::BlendOp::eReverseSubtract;
    case color_blending_operation::min:
        return vk::BlendOp::eMin;
    case color_blending_operation::max:
        return vk::BlendOp::eMax;
    }
    throw std::invalid_argument("Invalid color blending operation.");
}

// Vulkan's sixteen logic operations fill 0 to 15 without a gap, from clear to set, so a range
// check is enough before the number is passed on unchanged.
vk::LogicOp to_vk_logic_operation(blending_logic_operation operation) {
    const auto value = static_cast<std::uint32_t>(operation);
    if (value > 15) {
        throw std::invalid_argument("Invalid blending logic operation.");
    }
    return static_cast<vk::LogicOp>(value);
}

// Factors and operations are translated even when blending is off, so an operation outside the
// enum throws for a disabled config too. The write mask takes effect whether or not blending is
// enabled.
vk::PipelineColorBlendAttachmentState to_vk_blend_attachment_state(const color_blending_config& config) {
    vk::PipelineColorBlendAttachmentState state{};
    state.colorWriteMask = to_vk_color_components(config.mAffectedColorChannels);
    state.blendEnable = config.mEnabled ? VK_TRUE : VK_FALSE;
    state.srcColorBlendFactor = to_vk_blend_factor(config.mIncomingColorFactor);
    state.dstColorBlendFactor = to_vk_blend_factor(config.mExistingColorFactor);
    state.colorBlendOp = to_vk_blend_operation(config.mColorOperation);
    state.srcAlphaBlendFactor = to_vk_blend_factor(config.mIncomingAlphaFactor);
    state.dstAlphaBlendFactor = to_vk_blend_factor(config.mExistingAlphaFactor);
    state.alphaBlendOp = to_vk_blend_operation(config.mAlphaOperation);
    return state;
}

namespace {
// One axis of a scissor: the start truncated toward zero, the length truncated.
// A negative size (a flipped viewport) covers the same pixels as its mirror, and
// the part before 0 is cut off, since scissor offsets cannot be negative.
std::pair<std::int32_t, std::uint32_t> scissor_axis(float start, float size) {
    // Start 720 with size -720 becomes start 0 with size 720. This has to come before the cut at
    // 0, which needs the true lower end of the range.
    if (size < 0.0f) {
        start += size;
        size = -size;
    }
    // Start -20 with size 100 becomes start 0 with size 80. Start -50 with size 30 lies wholly
    // before 0: the sum is -20, and the max makes it an empty range instead of a negative length
    // that the unsigned result couldn't hold.
    if (start < 0.0f) {
        size = std::max(0.0f, size + start);
        start = 0.0f;
    }
    // Neither value is negative by now, so both fit the target types in sign, and truncating means
    // rounding down: 10.7 and 5.9 become 10 and 5.
    return {static_cast<std::int32_t>(std::trunc(start)), static_cast<std::uint32_t>(std::trunc(size))};
}
} // namespace

// Treats both axes alike. A viewport flipped in y, with x 0, y 720, width 1280 and height -720,
// yields the rectangle at 0, 0 with an extent of 1280 by 720.
vk::Rect2D scissor_of_viewport(const viewport_depth_scissors_config& viewport) {
    const auto [x, width] = scissor_axis(viewport.mPositionX, viewport.mWidth);
    const auto [y, height] = scissor_axis(viewport.mPositionY, viewport.mHeight);
    return vk::Rect2D{.offset = {x, y}, .extent = {width, height}};
}

} // namespace pipeline_state

namespace {

using namespace pipeline_state;

// Vulkan takes 32-bit counts while size() is usually 64 bits wide; the cast keeps the narrowing in
// one place.
template <typename T> std::uint32_t count_of(const std::vector<T>& list) {
    return static_cast<std::uint32_t>(list.size());
}

// The specialization info over the shader's own constants; all zero when it has none.
vk::SpecializationInfo specialization_of(const shader_t& shader) {
    // An info with no entries and no data means the same to Vulkan as having no specialization at
    // all.
    if (!shader.mInfo.mSpecializationConstants.has_value()) {
        return {};
    }
    const auto& constants = *shader.mInfo.mSpecializationConstants;
    // Borrows the shader's own entry and data buffers instead of copying them. The result goes
    // stale as soon as those constants are replaced or resized, so it may not outlive them.
    return vk::SpecializationInfo{
        .mapEntryCount = count_of(constants.mMapEntries),
        .pMapEntries = constants.mMapEntries.data(),
        .dataSize = constants.mData.size(),
        .pData = constants.mData.data(),
    };
}

// Splits the combined input locations into two Vulkan lists, one of distinct bindings and one of
// attributes. Attributes may share a binding as long as they agree on stride and input rate: two
// locations in binding 0 with stride 32 and one in binding 1 with stride 16 give two bindings and
// three attributes. An empty config leaves both lists empty, as suits a vertex shader that makes
// up its own vertices.
void add_vertex_input(graphics_pipeline_t& pipeline, const graphics_pipeline_config& config) {
    using triple = std::tuple<std::uint32_t, std::uint64_t, vk::VertexInputRate>;
    std::vector<triple> bindings;
    bindings.reserve(config.mInputBindingLocations.size());
    for (const auto& location : config.mInputBindingLocations) {
        bindings.emplace_back(location.mBinding, location.mStride, location.mInputRate);
    }
    // unique removes only equal neighbours, so the sort has to come first. Two copies of (0, 32,
    // vertex) shrink to one entry, while (0, 32, vertex) and (0, 24, vertex) both survive and are
    // reported as a conflict below.
    std::sort(bindings.begin(), bindings.end());
    bindings.erase(std::unique(bindings.begin(), bindings.end()), bindings.end());

    pipeline.mVertexBindingDescriptions.reserve(bindings.size());
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const auto& [binding, stride, rate] = bindings[i];
        // Sorted by binding number first, so a conflicting triple is a neighbour.
        const bool conflict = (i > 0 && std::get<0>(bindings[i - 1]) == binding) ||
                              (i + 1 < bindings.size() && std::get<0>(bindings[i + 1]) == binding);
        // Vulkan allows a binding number to be described once. After the duplicates are gone, a
        // repeated number means two different strides or rates, and there is no telling which one
        // was meant.
        if (conflict) {
            throw runtime_error("The input binding #" + std::to_string(binding) +
                                " is defined in multiple times in different ways. Make sure to define it uniformly "
                                "across different bindings/attribute descriptions!");
        }
        // The rate arrives as a raw Vulkan enum and passes through none of the translating
        // functions above, so its range is checked here.
        if (rate != vk::VertexInputRate::eVertex && rate != vk::VertexInputRate::eInstance) {
            throw std::invalid_argument("Invalid vertex input rate");
        }
        pipeline.mVertexBindingDescriptions.push_back(vk::VertexInputBindingDescription{
            .binding = binding,
            .stride = static_cast<std::uint32_t>(stride),
            .inputRate = rate,
        });
    }

    pipeline.mVertexAttributeDescriptions.reserve(config.mInputBindingLocations.size());
    // Attributes keep the order of the config and are not merged. Each refers to its binding by
    // number, so the sorting of the other list doesn't affect them.
    for (const auto& location : config.mInputBindingLocations) {
        pipeline.mVertexAttributeDescriptions.push_back(vk::VertexInputAttributeDescription{
            .location = location.mLocation,
            .binding = location.mBinding,
            .format = location.mFormat,
            .offset = static_cast<std::uint32_t>(location.mOffset),
        });
    }
}

// Creates one shader for each info, plus a stage that borrows from it. The three lists grow in
// step, so index i means the same shader in each of them, and repoint_arrays depends on that.
void add_shaders(root& r, graphics_pipeline_t& pipeline, const graphics_pipeline_config& config) {
    // Stage infos point into the specialization list: room for all of them first.
    const auto count = config.mShaderInfos.size();
    // The shaders need this headroom as well: pName points at the entry-point string inside the
    // stored shader, and a reallocation would move the shader and leave the name dangling.
    pipeline.mShaders.reserve(count);
    pipeline.mShaderStageCreateInfos.reserve(count);
    pipeline.mSpecializationInfos.reserve(count);
    for (const auto& info : config.mShaderInfos) {
        // Searches the shaders added so far, which is cheap for the few stages a pipeline can
        // have. It runs before create_shader, so a duplicate is refused before a shader is made
        // for it.
        const bool duplicate = std::any_of(pipeline.mShaders.begin(), pipeline.mShaders.end(),
                                           [&](const shader_t& s) { return s.mInfo.mShaderType == info.mShaderType; });
        if (duplicate) {
            throw runtime_error("There's already a " +
                                vk::to_string(vk::ShaderStageFlags(to_vk_shader_stage(info.mShaderType))) +
                                "-type shader contained in this graphics pipeline. Can not add another one of the "
                                "same type.");
        }
        pipeline.mShaders.push_back(r.create_shader(info));
        // The stage must borrow from the stored shader, not from info, because the stored one
        // lives as long as the pipeline.
        const shader_t& shader = pipeline.mShaders.back();
        vk::PipelineShaderStageCreateInfo stage{
            .stage = to_vk_shader_stage(shader.mInfo.mShaderType),
            .module = shader.handle(),
            .pName = shader.mInfo.mEntryPoint.c_str(),
        };
        // Pushed for a shader without constants too, as an all-zero info, to keep this list
        // aligned with the shaders.
        pipeline.mSpecializationInfos.push_back(specialization_of(shader));
        if (shader.mInfo.mSpecializationConstants.has_value()) {
            // The address stays valid because the list never grows past its reserved size here.
            // For a shader without constants the pointer keeps its null default.
            stage.pSpecializationInfo = &pipeline.mSpecializationInfos.back();
        }
        pipeline.mShaderStageCreateInfos.push_back(stage);
    }
}

// Vulkan matches viewports and scissors by index, so each pass through the loop adds one of both.
// An empty config gives two empty lists.
void add_viewports(graphics_pipeline_t& pipeline, const graphics_pipeline_config& config) {
    pipeline.mViewports.reserve(config.mViewportDepthConfig.size());
    pipeline.mScissors.reserve(config.mViewportDepthConfig.size());
    for (const auto& viewport : config.mViewportDepthConfig) {
        pipeline.mViewports.push_back(vk::Viewport{
            .x = viewport.mPositionX,
            .y = viewport.mPositionY,
            .width = viewport.mWidth,
            .height = viewport.mHeight,
            .minDepth = viewport.mMinDepth,
            .maxDepth = viewport.mMaxDepth,
        });
        pipeline.mScissors.push_back(scissor_of_viewport(viewport));
    }
}

void add_rasterization(graphics_pipeline_t& pipeline, const graphics_pipeline_config& config) {
    auto& state = pipeline.mRasterizationState;
    state.depthClampEnable = config.mDepthClampBias.mClampDepthToFrustum ? VK_TRUE : VK_FALSE;
    // Only the value 1 makes primitives vanish before rasterization; with any other mode they go
    // on to produce fragments.
    state.rasterizerDiscardEnable = config.mRasterizerGeometryMode == 1 ? VK_TRUE : VK_FALSE;
    state.polygonMode = to_vk_polygon_mode(config.mPolygonDrawing.mDrawingMode);
    state.cullMode = to_vk_cull_mode(config.mCullingMode);
    state.frontFace = to_vk_front_face(config.mFrontFaceWindingOrder);
    // The three bias values below are stored even when the bias is off, in which case Vulkan
    // ignores them. With dynamic depth bias, the command buffer supplies them instead.
    state.depthBiasEnable = config.mDepthClampBias.mEnableDepthBias ? VK_TRUE : VK_FALSE;
    state.depthBiasConstantFactor = config.mDepthClampBias.mDepthBiasConstantFactor;
    state.depthBiasClamp = config.mDepthClampBias.mDepthBiasClamp;
    state.depthBiasSlopeFactor = config.mDepthClampBias.mDepthBiasSlopeFactor;
    state.lineWidth = config.mPolygonDrawing.mLineWidth;
}

void add_depth_stencil(graphics_pipeline_t& pipeline, const graphics_pipeline_config& config) {
    auto& state = pipeline.mDepthStencilState;
    state.depthTestEnable = config.mDepthTest.mEnabled ? VK_TRUE : VK_FALSE;
    // Translated even when the depth test is off, so an unknown operation throws in either case.
    state.depthCompareOp = to_vk_compare_operation(config.mDepthTest.mCompareOperation);
    state.depthWriteEnable = config.mDepthWrite ? VK_TRUE : VK_FALSE;
    state.depthBoundsTestEnable = config.mDepthBounds.mEnabled ? VK_TRUE : VK_FALSE;
    state.minDepthBounds = config.mDepthBounds.mMinBounds;
    state.maxDepthBounds = config.mDepthBounds.mMaxBounds;
    // A stencil config can be absent, or present but switched off, and both end in the else
    // branch. has_value comes first because an empty optional may not be dereferenced.
    if (config.mStencilTest.has_value() && config.mStencilTest->mEnabled) {
        state.stencilTestEnable = VK_TRUE;
        state.front = config.mStencilTest->mFrontStencilTestActions;
        state.back = config.mStencilTest->mBackStencilTestActions;
    } else {
        state.stencilTestEnable = VK_FALSE;
        // Defaults replace the actions of a disabled config, so they don't show up in the stored
        // state.
        state.front = vk::StencilOpState{};
        state.back = vk::StencilOpState{};
    }
}

// Returns the render pass once the subpass index is known to fit: with two subpasses, 0 and 1 pass
// and 2 throws. add_color_blending calls this before it indexes the subpasses. add_multisampling
// indexes them without a check of its own, so it has to run later.
const renderpass_t& checked_subpass(const graphics_pipeline_t& pipeline) {
    const renderpass_t& renderpass = pipeline.mRenderPass.get();
    const auto subpasses = renderpass.subpass_data().size();
    if (pipeline.mSubpassIndex >= subpasses) {
        throw runtime_error(fmt::format("There are fewer subpasses in the renderpass ({}) than the subpass index ({}) "
                                        "indicates. I.e. the subpass index is out of bounds.",
                                        subpasses, pipeline.mSubpassIndex));
    }
    return renderpass;
}

// Chooses one blending config for each colour attachment of the subpass: the one aimed at its
// index, else the universal one, else a default. With three attachments, a universal config and
// one aimed at 1, attachments 0 and 2 get the universal config and 1 gets its own. Vulkan expects
// as many blend states as the subpass has colour references, so the references drive the loop and
// not the configs.
void add_color_blending(graphics_pipeline_t& pipeline, const graphics_pipeline_config& config) {
    const color_blending_config* universal = nullptr;
    for (const auto& blending : config.mColorBlendingPerAttachment) {
        if (blending.mTargetAttachment.has_value()) {
            continue;
        }
        // A second config without a target is refused even if each attachment has a config of its
        // own and neither would be used.
        if (universal != nullptr) {
            throw runtime_error("Ambiguous 'universal' color blending configurations. Either provide only one "
                                "'universal' config (which is not attached to a specific color target) or assign them "
                                "to specific color target attachment ids.");
        }
        universal = &blending;
    }

    const renderpass_t& renderpass = checked_subpass(pipeline);
    const auto& color_references = renderpass.subpass_data()[pipeline.mSubpassIndex].mColorAttachments;
    // Declared outside the loop because chosen may point at it until the state has been converted.
    const color_blending_config default_blending{};
    pipeline.mBlendingAttachmentStates.reserve(color_references.size());
    for (std::uint32_t i = 0; i < color_references.size(); ++i) {
        const color_blending_config* chosen = nullptr;
        for (const auto& blending : config.mColorBlendingPerAttachment) {
            // An empty optional compares unequal to any number, so universal configs drop out here
            // without a test of their own.
            if (blending.mTargetAttachment != i) {
                continue;
            }
            // The search goes on after a hit only to notice a second config for the same
            // attachment. Taking the first one would make the outcome depend on the order of the
            // list.
            if (chosen != nullptr) {
                throw runtime_error("Ambiguous color blending configuration for color attachment at index #" +
                                    std::to_string(i) + ". Provide only one config per color attachment!");
            }
            chosen = &blending;
        }
        if (chosen == nullptr) {
            chosen = universal != nullptr ? universal : &default_blending;
        }
        pipeline.mBlendingAttachmentStates.push_back(to_vk_blend_attachment_state(*chosen));
    }

    auto& state = pipeline.mColorBlendState;
    const auto& logic_operation = config.mColorBlendingSettings.mLogicOperation;
    // The mere presence of an operation switches logic operations on, and Vulkan then applies them
    // in place of blending. Without one, eNoOp only fills the field.
    state.logicOpEnable = logic_operation.has_value() ? VK_TRUE : VK_FALSE;
    state.logicOp = logic_operation.has_value() ? to_vk_logic_operation(*logic_operation) : vk::LogicOp::eNoOp;
    state.blendConstants = config.mColorBlendingSettings.mBlendConstants;
}

// A sample-count bit has the value of the count it names, e4 being 4, so comparing the bits as
// numbers finds the largest. Attachments with 1 and 4 samples give e4; an empty list, or one with
// only unused references, gives e1.
vk::SampleCountFlagBits largest_sample_count(const renderpass_t& renderpass,
                                             const std::vector<vk::AttachmentReference>& references) {
    auto largest = vk::SampleCountFlagBits::e1;
    for (const auto& reference : references) {
        // An unused reference carries a marker value instead of an index, so there is no
        // attachment to look up.
        if (reference.attachment == VK_ATTACHMENT_UNUSED) {
            continue;
        }
        const auto samples = renderpass.attachment_descriptions().at(reference.attachment).samples;
        if (static_cast<std::uint32_t>(samples) > static_cast<std::uint32_t>(largest)) {
            largest = samples;
        }
    }
    return largest;
}

// The pipeline's sample count has to agree with the attachments it draws into, so it is read from
// the render pass and not asked of the caller.
void add_multisampling(graphics_pipeline_t& pipeline, const graphics_pipeline_config& config) {
    const renderpass_t& renderpass = pipeline.mRenderPass.get();
    const auto& subpass = renderpass.subpass_data()[pipeline.mSubpassIndex];
    auto samples = largest_sample_count(renderpass, subpass.mColorAttachments);
    // Depth decides only when colour has nothing above one sample. A depth-only subpass with a
    // 4-sample attachment thus gets 4, where the colour references alone would have said 1.
    if (samples == vk::SampleCountFlagBits::e1) {
        samples = largest_sample_count(renderpass, subpass.mDepthStencilAttachments);
    }
    auto& state = pipeline.mMultisampleState;
    state.rasterizationSamples = samples;
    // A config that is present but disabled still hands over its fraction, which Vulkan reads only
    // while sample shading is on.
    if (config.mPerSampleShading.has_value()) {
        state.sampleShadingEnable = config.mPerSampleShading->mEnabled ? VK_TRUE : VK_FALSE;
        state.minSampleShading = config.mPerSampleShading->mMinFractionOfSamplesShaded;
    } else {
        state.sampleShadingEnable = VK_FALSE;
        state.minSampleShading = 1.0f;
    }
    state.pSampleMask = nullptr;
    state.alphaToCoverageEnable = VK_FALSE;
    state.alphaToOneEnable = VK_FALSE;
}

// Collects the states that command buffers set for themselves; the pipeline's static values for
// them are then ignored. If nothing is asked for, the list stays empty and the create info gets no
// dynamic-state pointer.
void add_dynamic_states(graphics_pipeline_t& pipeline, const graphics_pipeline_config& config) {
    auto& states = pipeline.mDynamicStates;
    const auto& viewports = config.mViewportDepthConfig;
    // Dynamic state applies to the pipeline as a whole, so a single viewport that asks for it
    // makes all of them dynamic.
    if (std::any_of(viewports.begin(), viewports.end(), [](const auto& v) { return v.mDynamicViewport; })) {
        states.push_back(vk::DynamicState::eViewport);
    }
    if (std::any_of(viewports.begin(), viewports.end(), [](const auto& v) { return v.mDynamicScissor; })) {
        states.push_back(vk::DynamicState::eScissor);
    }
    if (config.mPolygonDrawing.mDynamicLineWidth) {
        states.push_back(vk::DynamicState::eLineWidth);
    }
    if (config.mDepthClampBias.mDynamicDepthBias) {
        states.push_back(vk::DynamicState::eDepthBias);
    }
    if (config.mDepthBounds.mDynamic) {
        states.push_back(vk::DynamicState::eDepthBounds);
    }
    // One switch makes the compare mask, reference and write mask dynamic together, so a command
    // buffer has to set all three.
    if (config.mStencilTest.has_value() && config.mStencilTest->mDynamic) {
        states.push_back(vk::DynamicState::eStencilCompareMask);
        states.push_back(vk::DynamicState::eStencilReference);
        states.push_back(vk::DynamicState::eStencilWriteMask);
    }
}

// Whatever the alter-config function did to the lists, the structures point at
// the pipeline's own storage when Vulkan reads them.
void repoint_arrays(graphics_pipeline_t& pipeline, const std::vector<vk::DescriptorSetLayout>& set_layouts) {
    // Each count is set together with its pointer, since a changed list may have a new size and a
    // new buffer. set_layouts belongs to the caller and has to stay alive until the pipeline
    // layout has been created.
    auto& p = pipeline;
    p.mVertexInputState.vertexBindingDescriptionCount = count_of(p.mVertexBindingDescriptions);
    p.mVertexInputState.pVertexBindingDescriptions = p.mVertexBindingDescriptions.data();
    p.mVertexInputState.vertexAttributeDescriptionCount = count_of(p.mVertexAttributeDescriptions);
    p.mVertexInputState.pVertexAttributeDescriptions = p.mVertexAttributeDescriptions.data();

    // The shorter list sets the limit, so no index runs past either one. If the alter-config
    // function appended a third stage without a shader, the first two stages are pointed anew and
    // the third keeps what the function gave it.
    const auto shaders = std::min(p.mShaders.size(), p.mShaderStageCreateInfos.size());
    // One specialization info per shader again, whatever the list was left with;
    // growing it may move it, which is harmless since every stage is pointed anew.
    if (p.mSpecializationInfos.size() < shaders) {
        p.mSpecializationInfos.resize(shaders);
    }
    for (std::size_t i = 0; i < shaders; ++i) {
        auto& stage = p.mShaderStageCreateInfos[i];
        const shader_t& shader = p.mShaders[i];
        // Module and name are taken from the shader again. An alter-config function that wants
        // different ones must change the shader, because a change made to the stage alone is
        // overwritten here.
        stage.module = shader.handle();
        stage.pName = shader.mInfo.mEntryPoint.c_str();
        // A shader without data of its own gets no pointer: anything the stage
        // still points at may have been freed with data that is gone.
        auto& specialization = p.mSpecializationInfos[i];
        specialization = specialization_of(shader);
        stage.pSpecializationInfo = shader.mInfo.mSpecializationConstants.has_value() ? &specialization : nullptr;
    }

    // Vulkan needs these counts even when viewports and scissors are dynamic; in that case it
    // merely ignores the arrays.
    p.mViewportState.viewportCount = count_of(p.mViewports);
    p.mViewportState.pViewports = p.mViewports.data();
    p.mViewportState.scissorCount = count_of(p.mScissors);
    p.mViewportState.pScissors = p.mScissors.data();

    p.mColorBlendState.attachmentCount = count_of(p.mBlendingAttachmentStates);
    p.mColorBlendState.pAttachments = p.mBlendingAttachmentStates.data();

    p.mDynamicStateCreateInfo.dynamicStateCount = count_of(p.mDynamicStates);
    p.mDynamicStateCreateInfo.pDynamicStates = p.mDynamicStates.data();

    // A mask set by the alter-config function doesn't survive this line.
    p.mMultisampleState.pSampleMask = nullptr;

    p.mPipelineLayoutCreateInfo.setLayoutCount = count_of(set_layouts);
    p.mPipelineLayoutCreateInfo.pSetLayouts = set_layouts.data();
    p.mPipelineLayoutCreateInfo.pushConstantRangeCount = count_of(p.mPushConstantRanges);
    p.mPipelineLayoutCreateInfo.pPushConstantRanges = p.mPushConstantRanges.data();
}

} // namespace

// Takes the config by value and moves its render pass and resource bindings out, so neither may be
// read from it afterwards. The alter-config function runs once the description is complete but
// before the pipeline layout and pipeline exist, so it can still override nearly everything. If a
// step throws, the local pipeline releases what it has gathered.
owning_resource<graphics_pipeline_t>
root::create_graphics_pipeline(graphics_pipeline_config config,
                               unique_function<void(graphics_pipeline_t&)> alter_config) {
    graphics_pipeline_t pipeline;

    // Throws std::bad_optional_access when no render pass was configured. provide_renderpass can
    // fill this in beforehand from a list of attachments.
    auto& renderpass_subpass = config.mRenderPassSubpass.value();
    pipeline.mRenderPass = std::move(renderpass_subpass.second);
    pipeline.mSubpassIndex = renderpass_subpass.first;

    add_vertex_input(pipeline, config);
    pipeline.mInputAssemblyState.topology = to_vk_topology(config.mPrimitiveTopology);
    pipeline.mInputAssemblyState.primitiveRestartEnable = VK_FALSE;
    add_shaders(*this, pipeline, config);
    add_viewports(pipeline, config);
    add_rasterization(pipeline, config);
    add_depth_stencil(pipeline, config);
    add_color_blending(pipeline, config);
    add_multisampling(pipeline, config);
    add_dynamic_states(pipeline, config);

    if ((config.mPipelineSettings & pipeline_setting_disable_optimization) != 0) {
        pipeline.mPipelineCreateFlags = vk::PipelineCreateFlagBits::eDisableOptimization;
    }
    // Left empty, the state turns into a null pointer in the create info, as is right for a
    // pipeline without tessellation shaders.
    if (config.mTessellationControlPoints.has_value()) {
        pipeline.mTessellationState =
            vk::PipelineTessellationStateCreateInfo{.patchControlPoints = *config.mTessellationControlPoints};
    }

    pipeline.mDescriptorSetLayouts = set_of_descriptor_set_layouts::prepare(std::move(config.mResourceBindings));
    // Has to happen before layout_handles is asked for the handles that the pipeline layout is
    // made from.
    pipeline.mDescriptorSetLayouts.allocate_all(device());

    pipeline.mPushConstantRanges.reserve(config.mPushConstantsBindings.size());
    // One range for each binding, in the order of the config; overlapping or adjacent ranges are
    // not merged.
    for (const auto& range : config.mPushConstantsBindings) {
        pipeline.mPushConstantRanges.push_back(vk::PushConstantRange{
            .stageFlags = to_vk_shader_stages(range.mShaderStages),
            .offset = static_cast<std::uint32_t>(range.mOffset),
            .size = static_cast<std::uint32_t>(range.mSize),
        });
    }
    auto set_layouts = pipeline.mDescriptorSetLayouts.layout_handles();
    // The alter-config function sees every structure filled over its list.
    repoint_arrays(pipeline, set_layouts);

    // The function is optional; an empty one is skipped, since calling it would fail.
    if (alter_config) {
        alter_config(pipeline);
        // The function may have replaced the layouts.
        set_layouts = pipeline.mDescriptorSetLayouts.layout_handles();
    }

    // The alter-config function may have grown or replaced lists, so the pointers set before it
    // can be stale. The set layouts were fetched anew for the same reason.
    repoint_arrays(pipeline, set_layouts);
    // Created after the alter-config function so that its changes to push constants and set
    // layouts count, and before the pipeline, which needs the handle.
    pipeline.mPipelineLayout = device().createPipelineLayoutUnique(pipeline.mPipelineLayoutCreateInfo);
    // Points at members of the local pipeline object, so it has to be used before that object is
    // moved away at the end. The last two fields say that no base pipeline is derived from.
    const vk::GraphicsPipelineCreateInfo create_info{
        .flags = pipeline.mPipelineCreateFlags,
        .stageCount = count_of(pipeline.mShaderStageCreateInfos),
        .pStages = pipeline.mShaderStageCreateInfos.data(),
        .pVertexInputState = &pipeline.mVertexInputState,
        .pInputAssemblyState = &pipeline.mInputAssemblyState,
        .pTessellationState = pipeline.mTessellationState.has_value() ? &*pipeline.mTessellationState : nullptr,
        .pViewportState = &pipeline.mViewportState,
        .pRasterizationState = &pipeline.mRasterizationState,
        .pMultisampleState = &pipeline.mMultisampleState,
        .pDepthStencilState = &pipeline.mDepthStencilState,
        .pColorBlendState = &pipeline.mColorBlendState,
        .pDynamicState = pipeline.mDynamicStates.empty() ? nullptr : &pipeline.mDynamicStateCreateInfo,
        .layout = pipeline.mPipelineLayout.get(),
        .renderPass = pipeline.mRenderPass->handle(),
        .subpass = pipeline.mSubpassIndex,
        .basePipelineHandle = {},
        .basePipelineIndex = -1,
    };
    // No pipeline cache is used. Vulkan-Hpp reports real errors by throwing, but hands back the
    // success codes other than eSuccess as a value, which is why the result still has to be
    // checked.
    auto created = device().createGraphicsPipelineUnique(nullptr, create_info);
    if (created.result != vk::Result::eSuccess) {
        // "Compile required" leaves no pipeline behind: nothing usable was made.
        throw runtime_error("vk::Device::createGraphicsPipelineUnique returned " + vk::to_string(created.result) +
                            " without creating the pipeline.");
    }
    pipeline.mPipeline = std::move(created.value);
    return owning_resource<graphics_pipeline_t>(std::move(pipeline));
}

} // namespace tsk
