/*
 * Translates the library's own flag enums into their Vulkan counterparts. Image usage is spread
 * over usage flags, tiling, create flags and a target layout, while shader stages go through a
 * table indexed by bit position. Pipeline stages and memory accesses share one bit-moving helper,
 * fed with a table for the upper bits. Read and write accesses have wrapper types whose validation
 * throws when the flag is of the wrong kind.
 */
#include "tsk/enums.hpp"

#include <stdexcept>

#include "tsk/errors.hpp"

namespace tsk {

void read_memory_access::validate() const {
    if (!is_valid()) {
        throw runtime_error("The access flag represented by this instance of read_memory_access is not a read-type "
                            "access flag.");
    }
}

void write_memory_access::validate() const {
    if (!is_valid()) {
        throw runtime_error("The access flag represented by this instance of write_memory_access is not a write-type "
                            "access flag.");
    }
}

// An absent side is not validated and stays absent in the result. The destination is checked
// first, so its error is the one reported when both sides are invalid. The returned pair has the
// source first, as the parameters do.
std::pair<std::optional<memory_access>, std::optional<memory_access>>
checked_barrier_accesses(std::optional<write_memory_access> source, std::optional<read_memory_access> destination) {
    if (destination) {
        destination->validate();
    }
    if (source) {
        source->validate();
    }
    return {source ? std::optional(source->mMemoryAccess) : std::nullopt,
            destination ? std::optional(destination->mMemoryAccess) : std::nullopt};
}

image_usage_vk image_usage_to_vk(image_usage usage) {
    const auto bits = to_bits(usage);
    // True if at least one bit of `u` is set, whatever else is set beside it.
    const auto has = [bits](image_usage u) { return (bits & to_bits(u)) != 0; };
    // "The only bit set", ignoring the bits of the given mask.
    const auto only = [bits](image_usage u, std::uint32_t ignored) { return (bits & ~ignored) == to_bits(u); };
    constexpr std::uint32_t bits_8_to_16 = 0x1FF00;
    constexpr std::uint32_t bits_0_to_2_and_8_to_15 = 0x7 | 0xFF00;

    image_usage_vk result;
    using U = vk::ImageUsageFlagBits;
    if (has(image_usage::transfer_source))
        result.mUsage |= U::eTransferSrc;
    if (has(image_usage::transfer_destination))
        result.mUsage |= U::eTransferDst;
    if (has(image_usage::sampled))
        result.mUsage |= U::eSampled;
    if (has(image_usage::shader_storage))
        result.mUsage |= U::eStorage;
    if (has(image_usage::color_attachment))
        result.mUsage |= U::eColorAttachment;
    if (has(image_usage::depth_stencil_attachment))
        result.mUsage |= U::eDepthStencilAttachment;
    if (has(image_usage::input_attachment))
        result.mUsage |= U::eInputAttachment;
    if (has(image_usage::shading_rate_image))
        result.mUsage |= U::eShadingRateImageNV;

    // Tiling is optimal unless linear was asked for explicitly.
    result.mTiling = has(image_usage::tiling_linear) ? vk::ImageTiling::eLinear : vk::ImageTiling::eOptimal;

    using C = vk::ImageCreateFlagBits;
    if (has(image_usage::sparse_memory_binding))
        result.mCreateFlags |= C::eSparseBinding;
    if (has(image_usage::cube_compatible))
        result.mCreateFlags |= C::eCubeCompatible;
    if (has(image_usage::is_protected))
        result.mCreateFlags |= C::eProtected;
    if (has(image_usage::mutable_format))
        result.mCreateFlags |= C::eMutableFormat;

    // Each later rule that applies overrides the earlier ones.
    using L = vk::ImageLayout;
    auto layout = has(image_usage::read_only) ? L::eShaderReadOnlyOptimal : L::eGeneral;
    // The optimal transfer layout fits only an image with no other use, so one further usage bit
    // outside bits 8 to 16 falls back to eGeneral.
    if (has(image_usage::transfer_source)) {
        layout = only(image_usage::transfer_source, bits_8_to_16) ? L::eTransferSrcOptimal : L::eGeneral;
    }
    if (has(image_usage::transfer_destination)) {
        layout = only(image_usage::transfer_destination, bits_8_to_16) ? L::eTransferDstOptimal : L::eGeneral;
    }
    // Unlike the transfer rules, this one ignores other usages: a color attachment that is also a
    // transfer source gets the attachment layout here, even though the rule above had chosen
    // eGeneral.
    if (has(image_usage::color_attachment)) {
        layout = L::eColorAttachmentOptimal;
    }
    // The read-only layout needs the read_only bit and no other usage outside the ignored mask;
    // otherwise the image gets the writable attachment layout.
    if (has(image_usage::depth_stencil_attachment)) {
        layout = has(image_usage::read_only) && only(image_usage::depth_stencil_attachment, bits_0_to_2_and_8_to_15)
                     ? L::eDepthStencilReadOnlyOptimal
                     : L::eDepthStencilAttachmentOptimal;
    }
    // Placed after the attachment rules so that a color attachment that is also presentable rests
    // in the present layout.
    if (has(image_usage::presentable)) {
        layout = L::ePresentSrcKHR;
    }
    if (has(image_usage::shared_presentable)) {
        layout = L::eSharedPresentKHR;
    }
    // Has to stay last: shader storage access works in eGeneral, so this wins over the attachment
    // and present layouts chosen above.
    if (has(image_usage::shader_storage)) {
        layout = L::eGeneral;
    }
    result.mTargetLayout = layout;
    return result;
}

namespace {
// Vulkan stage bit of each shader_type bit, in bit order.
constexpr vk::ShaderStageFlagBits shader_stage_table[] = {
    vk::ShaderStageFlagBits::eVertex,
    vk::ShaderStageFlagBits::eTessellationControl,
    vk::ShaderStageFlagBits::eTessellationEvaluation,
    vk::ShaderStageFlagBits::eGeometry,
    vk::ShaderStageFlagBits::eFragment,
    vk::ShaderStageFlagBits::eCompute,
    vk::ShaderStageFlagBits::eRaygenKHR,
    vk::ShaderStageFlagBits::eAnyHitKHR,
    vk::ShaderStageFlagBits::eClosestHitKHR,
    vk::ShaderStageFlagBits::eMissKHR,
    vk::ShaderStageFlagBits::eIntersectionKHR,
    vk::ShaderStageFlagBits::eCallableKHR,
    vk::ShaderStageFlagBits::eTaskNV,
    vk::ShaderStageFlagBits::eMeshNV,
};
// Derived from the table, so a stage appended there is picked up by both shader stage conversions.
constexpr unsigned shader_stage_count = sizeof(shader_stage_table) / sizeof(shader_stage_table[0]);

// Vulkan bit positions of pipeline_stage bits 17 to 25; bits 0 to 16 map one to one.
constexpr unsigned pipeline_stage_high_bits[] = {24, 18, 17, 22, 21, 25, 19, 20, 23};
// Vulkan bit positions of memory_access bits 17 to 27; bits 0 to 16 map one to one.
constexpr unsigned memory_access_high_bits[] = {25, 26, 27, 20, 17, 18, 19, 23, 21, 22, 24};

// Keeps bits 0 to 16 and moves bit 17 + i to position high[i]; bits past the end of the table are
// dropped. With the memory access table, 0x20001 keeps bit 0 and moves bit 17 to bit 25, which
// gives 0x2000001.
template <std::size_t N> std::uint32_t convert_bits(std::uint32_t bits, const unsigned (&high)[N]) {
    std::uint32_t result = bits & 0x1FFFFu;
    for (std::size_t i = 0; i < N; ++i) {
        if (bits & (1u << (17 + i))) {
            result |= 1u << high[i];
        }
    }
    return result;
}
} // namespace

// Accepts exactly one known bit. 0x10 matches at i = 4 and gives eFragment, while zero, a
// combination such as 0x11 or a bit beyond the table throws.
vk::ShaderStageFlagBits to_vk_shader_stage(shader_type type) {
    const auto bits = to_bits(type);
    for (unsigned i = 0; i < shader_stage_count; ++i) {
        if (bits == (1u << i)) {
            return shader_stage_table[i];
        }
    }
    throw runtime_error("Invalid shader_type");
}

// Takes any combination: 0x11 gives vertex and fragment. Zero gives empty flags, and bits beyond
// the table are skipped without an error, unlike in the single-stage conversion.
vk::ShaderStageFlags to_vk_shader_stages(shader_type types) {
    vk::ShaderStageFlags result;
    const auto bits = to_bits(types);
    for (unsigned i = 0; i < shader_stage_count; ++i) {
        if (bits & (1u << i)) {
            result |= shader_stage_table[i];
        }
    }
    return result;
}

vk::PipelineStageFlags to_vk_pipeline_stage_flags(pipeline_stage stages) {
    return vk::PipelineStageFlags(convert_bits(to_bits(stages), pipeline_stage_high_bits));
}

vk::AccessFlags to_vk_access_flags(memory_access access) {
    return vk::AccessFlags(convert_bits(to_bits(access), memory_access_high_bits));
}

// No access becomes empty flags. The value is not validated here; checked_barrier_accesses does
// that.
vk::AccessFlags to_vk_access_flags(std::optional<read_memory_access> access) {
    return access ? to_vk_access_flags(access->mMemoryAccess) : vk::AccessFlags{};
}

vk::AccessFlags to_vk_access_flags(std::optional<write_memory_access> access) {
    return access ? to_vk_access_flags(access->mMemoryAccess) : vk::AccessFlags{};
}

// The numeric value carries over unchanged, so the enum's numbering from 0 to 14 has to stay equal
// to Vulkan's.
vk::BlendFactor to_vk_blend_factor(blending_factor factor) {
    const auto value = static_cast<std::uint32_t>(factor);
    if (value > 14) {
        throw std::invalid_argument("Invalid blend factor value.");
    }
    return static_cast<vk::BlendFactor>(value);
}

} // namespace tsk
