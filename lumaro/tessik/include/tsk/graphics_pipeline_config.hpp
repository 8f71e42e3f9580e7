// Every setting of one graphics pipeline, gathered before the pipeline exists.
// The record holds the layer's own values, never Vulkan create-info structures:
// it checks nothing itself; creation converts and validates every member.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "tsk/attachment.hpp"
#include "tsk/bit_set.hpp"
#include "tsk/descriptor_binding.hpp"
#include "tsk/enums.hpp"
#include "tsk/input_description.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/renderpass.hpp"
#include "tsk/shader.hpp"
#include "tsk/unique_function.hpp"

namespace tsk {

class framebuffer_t;
class graphics_pipeline_t;

// The numbers of these enumerations are fixed; creation maps each valid number
// to the Vulkan value of the same meaning and rejects any other.

enum class primitive_topology : std::uint32_t {
    points = 0,
    lines = 1,
    line_strip = 2,
    triangles = 3,
    triangle_strip = 4,
    triangle_fan = 5,
    lines_with_adjacency = 6,
    line_strip_with_adjacency = 7,
    triangles_with_adjacency = 8,
    triangle_strip_with_adjacency = 9,
    patches = 10,
};

enum class polygon_drawing_mode : std::uint32_t {
    fill = 0,
    line = 1,
    point = 2,
};

enum class culling_mode : std::uint32_t {
    disabled = 0,
    cull_front_faces = 1,
    cull_back_faces = 2,
    cull_front_and_back_faces = 3,
};

enum class front_face : std::uint32_t {
    counter_clockwise = 0,
    clockwise = 1,
};

enum class compare_operation : std::uint32_t {
    never = 0,
    less = 1,
    equal = 2,
    less_or_equal = 3,
    greater = 4,
    not_equal = 5,
    greater_or_equal = 6,
    always = 7,
};

enum class color_blending_operation : std::uint32_t {
    add = 0,
    subtract = 1,
    reverse_subtract = 2,
    min = 3,
    max = 4,
};

enum class blending_logic_operation : std::uint32_t {
    clear = 0,
    and_op = 1,
    and_reverse = 2,
    copy = 3,
    and_inverted = 4,
    no_op = 5,
    xor_op = 6,
    or_op = 7,
    nor = 8,
    equivalent = 9,
    invert = 10,
    or_reverse = 11,
    copy_inverted = 12,
    or_inverted = 13,
    nand = 14,
    set = 15,
};

// Colour channels a blend state writes. Only none, red, green, red and green,
// blue, red-green-blue, alpha and all four are valid combinations.
enum class color_channel : std::uint32_t {
    none = 0,
    red = 1,
    green = 2,
    red_green = 3,
    blue = 4,
    red_green_blue = 7,
    alpha = 8,
    rgba = 15,
};
template <> struct is_bit_set<color_channel> : std::true_type {};

// One viewport with its depth range and scissor, and whether either is a dynamic state.
struct viewport_depth_scissors_config {
    float mPositionX = 0.0f;
    float mPositionY = 0.0f;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    float mMinDepth = 0.0f;
    float mMaxDepth = 1.0f;
    std::int32_t mScissorOffsetX = 0;
    std::int32_t mScissorOffsetY = 0;
    std::uint32_t mScissorWidth = 0;
    std::uint32_t mScissorHeight = 0;
    bool mDynamicViewport = false;
    bool mDynamicScissor = false;

    // Covers a width x height target from (0, 0), depth 0.0 to 1.0, nothing dynamic.
    static viewport_depth_scissors_config from_extent(std::uint32_t width, std::uint32_t height);
    // Covers the whole framebuffer, at the extent it was created with.
    static viewport_depth_scissors_config from_framebuffer(resource_reference<const framebuffer_t> framebuffer);
};

struct depth_test {
    bool mEnabled = true;
    compare_operation mCompareOperation = compare_operation::less;

    static depth_test enabled(compare_operation operation = compare_operation::less) { return {true, operation}; }
    static depth_test disabled() { return {false, compare_operation::less}; }
};

// One push-constant range of the pipeline layout.
struct push_constant_binding_data {
    shader_type mShaderStages = shader_type::none;
    std::uint64_t mOffset = 0;
    std::uint64_t mSize = 0;
};

// A push block described once: a struct with a `static constexpr shader_type
// stages` member naming the stages that read it. The pipeline's range and every
// push take the size and the stages from the struct.
template <typename Block>
concept push_block = std::is_trivially_copyable_v<Block> && requires {
    { Block::stages } -> std::convertible_to<shader_type>;
};
template <push_block Block> push_constant_binding_data push_constant_range_of() {
    return {.mShaderStages = Block::stages, .mOffset = 0, .mSize = sizeof(Block)};
}
template <push_block Block>
void push_constants(vk::CommandBuffer command_buffer, vk::PipelineLayout layout, const Block& block) {
    command_buffer.pushConstants(layout, to_vk_shader_stages(Block::stages), 0, sizeof(Block), &block);
}

// Blending of one colour attachment (the index within the subpass's colour
// attachments) or, without a target, of every colour attachment that has no
// configuration of its own. Default: blending off, all four channels written.
struct color_blending_config {
    std::optional<std::uint32_t> mTargetAttachment;
    bool mEnabled = false;
    color_channel mAffectedColorChannels = color_channel::rgba;
    blending_factor mIncomingColorFactor = blending_factor::one;
    blending_factor mExistingColorFactor = blending_factor::zero;
    color_blending_operation mColorOperation = color_blending_operation::add;
    blending_factor mIncomingAlphaFactor = blending_factor::one;
    blending_factor mExistingAlphaFactor = blending_factor::zero;
    color_blending_operation mAlphaOperation = color_blending_operation::add;

    // Source over destination by the incoming alpha, for every colour attachment.
    static color_blending_config enable_alpha_blending_for_all_attachments();
};

struct polygon_drawing_config {
    polygon_drawing_mode mDrawingMode = polygon_drawing_mode::fill;
    float mLineWidth = 1.0f;
    bool mDynamicLineWidth = false;
};

struct depth_clamp_bias_config {
    bool mClampDepthToFrustum = false;
    bool mEnableDepthBias = false;
    float mDepthBiasConstantFactor = 0.0f;
    float mDepthBiasClamp = 0.0f;
    float mDepthBiasSlopeFactor = 0.0f;
    bool mDynamicDepthBias = false;
};

struct depth_bounds_config {
    bool mEnabled = false;
    bool mDynamic = false;
    float mMinBounds = 0.0f;
    float mMaxBounds = 1.0f;
};

struct color_blending_settings {
    std::optional<blending_logic_operation> mLogicOperation;
    std::array<float, 4> mBlendConstants{0.0f, 0.0f, 0.0f, 0.0f};
};

struct per_sample_shading_config {
    bool mEnabled = false;
    float mMinFractionOfSamplesShaded = 1.0f;
};

// A dynamic stencil test makes compare mask, reference and write mask dynamic states.
struct stencil_test {
    bool mEnabled = false;
    bool mDynamic = false;
    vk::StencilOpState mFrontStencilTestActions{};
    vk::StencilOpState mBackStencilTestActions{};
};

// Only this bit of mPipelineSettings is read: create with optimisations disabled.
inline constexpr std::uint32_t pipeline_setting_disable_optimization = 0x4;

class graphics_pipeline_config {
public:
    graphics_pipeline_config() = default;
    // Moving hands over the lists and the render pass; the record is never copied.
    graphics_pipeline_config(graphics_pipeline_config&&) noexcept = default;
    graphics_pipeline_config& operator=(graphics_pipeline_config&&) noexcept = default;
    graphics_pipeline_config(const graphics_pipeline_config&) = delete;
    graphics_pipeline_config& operator=(const graphics_pipeline_config&) = delete;
    ~graphics_pipeline_config() = default;

    // The builder's steps, one per argument kind: each stores its argument and
    // hands the rest on; the last step (no arguments) ends the chain.
    using alter_function = unique_function<void(graphics_pipeline_t&)>;
    void add_config(std::vector<attachment>& attachments, alter_function& alter_config);
    template <typename... Rest>
    void add_config(std::vector<attachment>& attachments, alter_function& alter_config, shader_info first,
                    Rest... rest);
    template <typename... Rest>
    void add_config(std::vector<attachment>& attachments, alter_function& alter_config, std::string first,
                    Rest... rest);
    template <typename... Rest>
    void add_config(std::vector<attachment>& attachments, alter_function& alter_config, const char* first,
                    Rest... rest);
    template <typename... Rest>
    void add_config(std::vector<attachment>& attachments, alter_function& alter_config, vertex_input_location first,
                    Rest... rest);
    template <typename... Rest>
    void add_config(std::vector<attachment>& attachments, alter_function& alter_config, front_face first, Rest... rest);
    template <typename... Rest>
    void add_config(std::vector<attachment>& attachments, alter_function& alter_config, culling_mode first,
                    Rest... rest);
    template <typename... Rest>
    void add_config(std::vector<attachment>& attachments, alter_function& alter_config, depth_test first, Rest... rest);
    template <typename... Rest>
    void add_config(std::vector<attachment>& attachments, alter_function& alter_config,
                    viewport_depth_scissors_config first, Rest... rest);
    template <typename... Rest>
    void add_config(std::vector<attachment>& attachments, alter_function& alter_config, attachment first, Rest... rest);
    template <typename... Rest>
    void add_config(std::vector<attachment>& attachments, alter_function& alter_config,
                    push_constant_binding_data first, Rest... rest);
    template <typename... Rest>
    void add_config(std::vector<attachment>& attachments, alter_function& alter_config, binding_data first,
                    Rest... rest);

    std::uint32_t mPipelineSettings = 0;
    // The subpass index, then the render pass the pipeline is made for.
    std::optional<std::pair<std::uint32_t, owning_resource<renderpass_t>>> mRenderPassSubpass;
    std::vector<vertex_input_location> mInputBindingLocations;
    primitive_topology mPrimitiveTopology = primitive_topology::triangles;
    std::vector<shader_info> mShaderInfos;
    std::vector<viewport_depth_scissors_config> mViewportDepthConfig;
    // 0: primitives are rasterised; 1: they are discarded before rasterisation.
    std::uint32_t mRasterizerGeometryMode = 0;
    polygon_drawing_config mPolygonDrawing;
    culling_mode mCullingMode = culling_mode::cull_back_faces;
    front_face mFrontFaceWindingOrder = front_face::counter_clockwise;
    depth_clamp_bias_config mDepthClampBias;
    depth_test mDepthTest;
    bool mDepthWrite = true;
    depth_bounds_config mDepthBounds;
    std::vector<color_blending_config> mColorBlendingPerAttachment;
    color_blending_settings mColorBlendingSettings;
    std::vector<binding_data> mResourceBindings;
    std::vector<push_constant_binding_data> mPushConstantsBindings;
    std::optional<std::uint32_t> mTessellationControlPoints;
    std::optional<per_sample_shading_config> mPerSampleShading;
    std::optional<stencil_test> mStencilTest;
};

// --- the builder's steps ---

inline void graphics_pipeline_config::add_config(std::vector<attachment>&, alter_function&) {}

template <typename... Rest>
void graphics_pipeline_config::add_config(std::vector<attachment>& attachments, alter_function& alter_config,
                                          shader_info first, Rest... rest) {
    mShaderInfos.push_back(std::move(first));
    add_config(attachments, alter_config, std::move(rest)...);
}

template <typename... Rest>
void graphics_pipeline_config::add_config(std::vector<attachment>& attachments, alter_function& alter_config,
                                          std::string first, Rest... rest) {
    // The file ending decides the stage.
    mShaderInfos.push_back(shader_info::describe(std::move(first), "main"));
    add_config(attachments, alter_config, std::move(rest)...);
}

template <typename... Rest>
void graphics_pipeline_config::add_config(std::vector<attachment>& attachments, alter_function& alter_config,
                                          const char* first, Rest... rest) {
    add_config(attachments, alter_config, std::string(first), std::move(rest)...);
}

template <typename... Rest>
void graphics_pipeline_config::add_config(std::vector<attachment>& attachments, alter_function& alter_config,
                                          vertex_input_location first, Rest... rest) {
    mInputBindingLocations.push_back(first);
    add_config(attachments, alter_config, std::move(rest)...);
}

template <typename... Rest>
void graphics_pipeline_config::add_config(std::vector<attachment>& attachments, alter_function& alter_config,
                                          front_face first, Rest... rest) {
    mFrontFaceWindingOrder = first;
    add_config(attachments, alter_config, std::move(rest)...);
}

template <typename... Rest>
void graphics_pipeline_config::add_config(std::vector<attachment>& attachments, alter_function& alter_config,
                                          culling_mode first, Rest... rest) {
    mCullingMode = first;
    add_config(attachments, alter_config, std::move(rest)...);
}

template <typename... Rest>
void graphics_pipeline_config::add_config(std::vector<attachment>& attachments, alter_function& alter_config,
                                          depth_test first, Rest... rest) {
    mDepthTest = first;
    add_config(attachments, alter_config, std::move(rest)...);
}

template <typename... Rest>
void graphics_pipeline_config::add_config(std::vector<attachment>& attachments, alter_function& alter_config,
                                          viewport_depth_scissors_config first, Rest... rest) {
    mViewportDepthConfig.push_back(first);
    add_config(attachments, alter_config, std::move(rest)...);
}

template <typename... Rest>
void graphics_pipeline_config::add_config(std::vector<attachment>& attachments, alter_function& alter_config,
                                          attachment first, Rest... rest) {
    // Attachments make the render pass, not a setting of the record.
    attachments.push_back(std::move(first));
    add_config(attachments, alter_config, std::move(rest)...);
}

template <typename... Rest>
void graphics_pipeline_config::add_config(std::vector<attachment>& attachments, alter_function& alter_config,
                                          push_constant_binding_data first, Rest... rest) {
    mPushConstantsBindings.push_back(first);
    add_config(attachments, alter_config, std::move(rest)...);
}

template <typename... Rest>
void graphics_pipeline_config::add_config(std::vector<attachment>& attachments, alter_function& alter_config,
                                          binding_data first, Rest... rest) {
    mResourceBindings.push_back(std::move(first));
    add_config(attachments, alter_config, std::move(rest)...);
}

} // namespace tsk
