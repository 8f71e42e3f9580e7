// Conversions of the layer's enumerations to Vulkan values, and the format sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tsk/enums.hpp"
#include "tsk/errors.hpp"
#include "tsk/formats.hpp"

namespace {

using L = vk::ImageLayout;

TEST(image_usage_to_vk, layouts_usage_and_tiling_by_table) {
    // The usage is the layer's own bit set and vk_usage the Vulkan bits expected from it. The low
    // six bits carry over unchanged, so 0x817 gives 0x17, while 0xC0 moves up by one bit to 0x180.
    // The bits 0x100 to 0x800 add no Vulkan usage and act on the layout alone.
    struct row {
        std::uint32_t usage;
        std::uint32_t vk_usage;
        // The layout depends on the whole combination. Usage 0x2 alone gives the transfer
        // destination layout, but 0x6 adds a second use and falls back to eGeneral. 0x210 and
        // 0x410 have the same Vulkan usage, 0x10, and differ only in the kind of present layout.
        L layout;
    };
    const row rows[] = {
        {0x0, 0x0, L::eGeneral},
        {0x100, 0x0, L::eShaderReadOnlyOptimal},
        {0x1, 0x1, L::eTransferSrcOptimal},
        {0x1 | 0x10000, 0x1, L::eTransferSrcOptimal}, // mip-mapped is ignored by the rule
        {0x2, 0x2, L::eTransferDstOptimal},
        {0x6, 0x6, L::eGeneral},
        {0x104, 0x4, L::eShaderReadOnlyOptimal},
        {0x817, 0x17, L::eColorAttachmentOptimal},
        {0x827, 0x27, L::eDepthStencilAttachmentOptimal},
        {0x120, 0x20, L::eDepthStencilReadOnlyOptimal},
        {0x124, 0x24, L::eDepthStencilReadOnlyOptimal},
        {0x130, 0x30, L::eDepthStencilAttachmentOptimal},
        {0x210, 0x10, L::ePresentSrcKHR},
        {0x410, 0x10, L::eSharedPresentKHR},
        {0x218, 0x18, L::eGeneral},
        {0x128, 0x28, L::eGeneral},
        {0xC0, 0x180, L::eGeneral},
    };
    for (const auto& r : rows) {
        // The names are bound by position, so they must follow the order in which the result
        // declares its members.
        const auto [create, tiling, layout, usage] = tsk::image_usage_to_vk(static_cast<tsk::image_usage>(r.usage));
        EXPECT_EQ(static_cast<std::uint32_t>(usage), r.vk_usage) << std::hex << r.usage;
        EXPECT_EQ(layout, r.layout) << std::hex << r.usage;
        // No row asks for linear tiling or a create flag, so these two results must keep their
        // defaults throughout.
        EXPECT_EQ(tiling, vk::ImageTiling::eOptimal);
        EXPECT_FALSE(create);
    }
}

TEST(image_usage_to_vk, tiling_and_create_flags) {
    using tsk::image_usage;
    const auto linear = tsk::image_usage_to_vk(image_usage::tiling_linear | image_usage::sampled);
    EXPECT_EQ(linear.mTiling, vk::ImageTiling::eLinear);
    // The flags are combined in one call to show that each adds its own create bit: 0x1 for sparse
    // binding, 0x10 for cube compatible, 0x800 for protected and 0x8 for mutable format.
    const auto flags = tsk::image_usage_to_vk(image_usage::sparse_memory_binding | image_usage::cube_compatible |
                                              image_usage::is_protected | image_usage::mutable_format);
    EXPECT_EQ(static_cast<std::uint32_t>(flags.mCreateFlags), 0x1u | 0x10u | 0x800u | 0x8u);
}

TEST(shader_stage_conversion, single_and_sets) {
    using tsk::shader_type;
    EXPECT_EQ(tsk::to_vk_shader_stage(shader_type::task), vk::ShaderStageFlagBits::eTaskNV);
    EXPECT_EQ(tsk::to_vk_shader_stage(shader_type::ray_generation), vk::ShaderStageFlagBits::eRaygenKHR);
    EXPECT_EQ(tsk::to_vk_shader_stage(shader_type::fragment), vk::ShaderStageFlagBits::eFragment);
    // The single-stage conversion accepts exactly one known stage. Two stages together, no stage,
    // and the bit 0x4000, which maps to no stage, must all be refused.
    for (auto bad :
         {shader_type::vertex | shader_type::fragment, shader_type::none, static_cast<shader_type>(0x4000)}) {
        try {
            (void)tsk::to_vk_shader_stage(bad);
            // A non-fatal failure lets the loop go on to the remaining bad values.
            ADD_FAILURE() << "no error for " << tsk::to_bits(bad);
        } catch (const tsk::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid shader_type");
        }
    }
    // The conversion for sets accepts combinations: vertex 0x1 and fragment 0x10 give 0x11.
    EXPECT_EQ(static_cast<std::uint32_t>(tsk::to_vk_shader_stages(shader_type::vertex | shader_type::fragment)), 0x11u);
    // Here an unknown bit is dropped without an error, unlike in the single-stage conversion, so
    // only the mesh bit 0x80 is left.
    EXPECT_EQ(
        static_cast<std::uint32_t>(tsk::to_vk_shader_stages(shader_type::mesh | static_cast<shader_type>(0x4000))),
        0x80u);
}

// One bit number is fed to both the stage and the access conversion, which have separate mappings.
// Bits 0, 12 and 16 keep their place. From 17 on the two diverge: bit 17 becomes stage bit 24 but
// access bit 25. Bits 26 and 27 exist only as accesses, and 28 and 31 map to nothing in either.
TEST(stage_and_access_conversion, bits_by_table) {
    struct row {
        unsigned bit;
        std::uint32_t vk_stage, vk_access;
    };
    const row rows[] = {
        {0, 1u << 0, 1u << 0},
        {12, 1u << 12, 1u << 12},
        {16, 1u << 16, 1u << 16},
        {17, 1u << 24, 1u << 25},
        {18, 1u << 18, 1u << 26},
        {19, 1u << 17, 1u << 27},
        {20, 1u << 22, 1u << 20},
        {21, 1u << 21, 1u << 17},
        {22, 1u << 25, 1u << 18},
        {23, 1u << 19, 1u << 19},
        {24, 1u << 20, 1u << 23},
        {25, 1u << 23, 1u << 21},
        {26, 0, 1u << 22},
        {27, 0, 1u << 24},
        {28, 0, 0},
        {31, 0, 0},
    };
    for (const auto& r : rows) {
        // The shift uses an unsigned 1 so that bit 31 can be formed without touching a sign bit.
        EXPECT_EQ(
            static_cast<std::uint32_t>(tsk::to_vk_pipeline_stage_flags(static_cast<tsk::pipeline_stage>(1u << r.bit))),
            r.vk_stage)
            << "stage bit " << r.bit;
        EXPECT_EQ(static_cast<std::uint32_t>(tsk::to_vk_access_flags(static_cast<tsk::memory_access>(1u << r.bit))),
                  r.vk_access)
            << "access bit " << r.bit;
    }
}

TEST(memory_access_roles, read_and_write_validity) {
    using tsk::memory_access;
    // The two roles are not mirror images. A read access is valid as long as it contains no write
    // flag, so none is accepted. A write access needs at least one write flag, so none is refused,
    // while a write combined with a read is accepted.
    EXPECT_TRUE((tsk::read_memory_access{memory_access::none}.is_valid()));
    EXPECT_TRUE((tsk::read_memory_access{memory_access::transfer_read | memory_access::shader_read}.is_valid()));
    EXPECT_FALSE((tsk::read_memory_access{memory_access::transfer_write}.is_valid()));
    EXPECT_FALSE((tsk::write_memory_access{memory_access::none}.is_valid()));
    EXPECT_FALSE((tsk::write_memory_access{memory_access::transfer_read}.is_valid()));
    EXPECT_TRUE((tsk::write_memory_access{memory_access::transfer_write | memory_access::transfer_read}.is_valid()));
    // For a single flag exactly one of the roles must be valid. The loop covers bits 0 to 27, so
    // an access flag classed as both read and write, or as neither, would fail here.
    for (unsigned bit = 0; bit < 28; ++bit) {
        const auto access = static_cast<memory_access>(1u << bit);
        EXPECT_NE(tsk::read_memory_access{access}.is_valid(), tsk::write_memory_access{access}.is_valid()) << bit;
    }
    try {
        // Unlike is_valid, validate reports a wrong role by throwing, and the message names the
        // wrapper type that was misused.
        tsk::read_memory_access{memory_access::host_write}.validate();
        ADD_FAILURE();
    } catch (const tsk::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The access flag represented by this instance of read_memory_access is not a read-type "
                               "access flag.");
    }
    try {
        tsk::write_memory_access{memory_access::host_read}.validate();
        ADD_FAILURE();
    } catch (const tsk::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The access flag represented by this instance of write_memory_access is not a "
                               "write-type access flag.");
    }
    // An absent access converts to an empty flag set, so callers need not test the optional first.
    EXPECT_EQ(tsk::to_vk_access_flags(std::optional<tsk::read_memory_access>{}), vk::AccessFlags{});
}

TEST(blend_factor_conversion, range_and_error) {
    EXPECT_EQ(tsk::to_vk_blend_factor(tsk::blending_factor::one_minus_src_alpha), vk::BlendFactor::eOneMinusSrcAlpha);
    EXPECT_EQ(tsk::to_vk_blend_factor(tsk::blending_factor::src_alpha_saturate), vk::BlendFactor::eSrcAlphaSaturate);
    // A value outside the enumeration can only be made by a cast. It is reported as
    // std::invalid_argument, not as the tsk::runtime_error that the shader stage conversion
    // throws.
    try {
        (void)tsk::to_vk_blend_factor(static_cast<tsk::blending_factor>(15));
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid blend factor value.");
    }
}

TEST(format_sets, membership_by_table) {
    using F = vk::Format;
    struct row {
        F format;
        bool depth, stencil, srgb, uint8, int8, f16, bc;
        int components; // 0 = no component-count set
    };
    // Being in a set means being listed in it, which is narrower than having the property. The
    // stencil set leaves out the stencil-only eS8Uint, and the depth set leaves out
    // eX8D24UnormPack32. Among the component counts, eR64Sfloat is listed but eR64Uint is not, and
    // eBc3UnormBlock and eBc7SrgbBlock have no count at all.
    const row rows[] = {
        {F::eD24UnormS8Uint, true, true, false, false, false, false, false, 0},
        {F::eD32Sfloat, true, false, false, false, false, false, false, 0},
        {F::eS8Uint, false, false, false, false, false, false, false, 0},
        {F::eX8D24UnormPack32, false, false, false, false, false, false, false, 0},
        {F::eR8G8B8A8Srgb, false, false, true, true, false, false, false, 4},
        {F::eR8G8B8A8Unorm, false, false, false, true, false, false, false, 4},
        {F::eB8G8R8A8Snorm, false, false, false, false, true, false, false, 4},
        {F::eR8Unorm, false, false, false, true, false, false, false, 1},
        {F::eR16G16Sfloat, false, false, false, false, false, true, false, 2},
        {F::eR32G32B32Sfloat, false, false, false, false, false, false, false, 3},
        {F::eB10G11R11UfloatPack32, false, false, false, false, false, false, false, 3},
        {F::eBc1RgbSrgbBlock, false, false, true, false, false, false, true, 3},
        {F::eBc1RgbaUnormBlock, false, false, false, false, false, false, true, 4},
        {F::eBc3UnormBlock, false, false, false, false, false, false, true, 0},
        {F::eBc7SrgbBlock, false, false, true, false, false, false, true, 0},
        {F::eR64Uint, false, false, false, false, false, false, false, 0},
        {F::eR64Sfloat, false, false, false, false, false, false, false, 1},
        {F::eA2B10G10R10SintPack32, false, false, false, false, false, false, false, 4},
        {F::eE5B9G9R9UfloatPack32, false, false, false, false, false, false, false, 0},
        {F::eR4G4UnormPack8, false, false, false, false, false, false, false, 0},
    };
    for (const auto& r : rows) {
        const auto name = vk::to_string(r.format);
        EXPECT_EQ(tsk::is_depth_format(r.format), r.depth) << name;
        EXPECT_EQ(tsk::has_stencil_component(r.format), r.stencil) << name;
        EXPECT_EQ(tsk::is_srgb_format(r.format), r.srgb) << name;
        EXPECT_EQ(tsk::is_uint8_format(r.format), r.uint8) << name;
        EXPECT_EQ(tsk::is_int8_format(r.format), r.int8) << name;
        EXPECT_EQ(tsk::is_float16_format(r.format), r.f16) << name;
        EXPECT_EQ(tsk::is_block_compressed_format(r.format), r.bc) << name;
        // Each count is compared with the one expected number, so a row with 0 requires all four
        // predicates to be false.
        EXPECT_EQ(tsk::is_1component_format(r.format), r.components == 1) << name;
        EXPECT_EQ(tsk::is_2component_format(r.format), r.components == 2) << name;
        EXPECT_EQ(tsk::is_3component_format(r.format), r.components == 3) << name;
        EXPECT_EQ(tsk::is_4component_format(r.format), r.components == 4) << name;
    }
}

// Format numbers from single values and inclusive ranges.
std::vector<int> formats(std::initializer_list<std::pair<int, int>> ranges) {
    std::vector<int> result;
    for (auto [first, last] : ranges) {
        // Both ends are included, so {4, 5} yields 4 and 5, and a single format is written with
        // the same number twice.
        for (int f = first; f <= last; ++f) {
            result.push_back(f);
        }
    }
    return result;
}

// The 8-bit families R8, R8G8, R8G8B8, B8G8R8, R8G8B8A8, B8G8R8A8 and
// A8B8G8R8_PACK32 each list UNORM, SNORM, USCALED, SSCALED, UINT, SINT, SRGB in
// this order, seven numbers from 9 on.
std::vector<int> eight_bit_members(std::initializer_list<int> positions) {
    std::vector<int> result;
    // The families start at 9, 16, 23, 30, 37, 44 and 51, and a position from 0 to 6 is added to
    // the start. Position 6 in the second family is 16 + 6 = 22, the sRGB form of R8G8.
    for (int family = 9; family <= 51; family += 7) {
        for (int position : positions) {
            result.push_back(family + position);
        }
    }
    return result;
}

TEST(format_sets, every_format_against_the_listed_members) {
    using test = bool (*)(vk::Format);
    // Pairs a predicate with its complete member list, written as format numbers. The table above
    // samples chosen formats, whereas this one also exposes a format that was added to a set by
    // mistake.
    struct row {
        test is_member;
        const char* name;
        std::vector<int> members;
    };
    const row rows[] = {
        {&tsk::is_srgb_format, "srgb",
         formats({{15, 15},
                  {22, 22},
                  {29, 29},
                  {36, 36},
                  {43, 43},
                  {50, 50},
                  {57, 57},
                  {132, 132},
                  {134, 134},
                  {136, 136},
                  {138, 138},
                  {146, 146}})},
        {&tsk::is_uint8_format, "uint8", eight_bit_members({0, 2, 4, 6})},
        {&tsk::is_int8_format, "int8", eight_bit_members({1, 3, 5})},
        {&tsk::is_float16_format, "float16", formats({{76, 76}, {83, 83}, {90, 90}, {97, 97}})},
        {&tsk::is_block_compressed_format, "block compressed", formats({{131, 146}})},
        {&tsk::has_stencil_component, "stencil", formats({{128, 130}})},
        {&tsk::is_depth_format, "depth", formats({{124, 124}, {126, 126}, {128, 130}})},
        {&tsk::is_1component_format, "1 component", formats({{9, 15}, {70, 76}, {98, 100}, {112, 112}})},
        {&tsk::is_2component_format, "2 components", formats({{16, 22}, {77, 83}, {101, 103}, {115, 115}})},
        {&tsk::is_3component_format, "3 components",
         formats({{4, 5}, {23, 36}, {84, 90}, {104, 106}, {116, 118}, {122, 122}, {131, 132}})},
        {&tsk::is_4component_format, "4 components",
         formats({{2, 3}, {6, 8}, {37, 69}, {91, 97}, {107, 109}, {119, 121}, {133, 134}})},
    };
    // Every core format, and formats of extensions, which no set holds.
    std::vector<int> candidates = formats({{0, 184}});
    // Extension formats are numbered from 1000000000 upwards, far outside the core range 0 to 184,
    // so a few are added by hand to check that the predicates return false for them too.
    for (int extension_format : {1000054000, 1000066000, 1000156000, 1000330000, 1000340000}) {
        candidates.push_back(extension_format);
    }
    for (const auto& r : rows) {
        for (int f : candidates) {
            // The check works in both directions: it fails for a listed format that the predicate
            // misses and for an unlisted one that it accepts.
            const bool listed = std::find(r.members.begin(), r.members.end(), f) != r.members.end();
            EXPECT_EQ(r.is_member(static_cast<vk::Format>(f)), listed) << r.name << " set, format " << f;
        }
    }
}

TEST(format_sets, component_sets_do_not_overlap) {
    for (int f = 0; f <= 184; ++f) {
        const auto format = static_cast<vk::Format>(f);
        // The bool results add up as 0 or 1 each, so the sum is the number of component sets
        // holding the format. At most one is required, not exactly one, because formats such as
        // the depth formats are in none of them.
        const int count = tsk::is_1component_format(format) + tsk::is_2component_format(format) +
                          tsk::is_3component_format(format) + tsk::is_4component_format(format);
        EXPECT_LE(count, 1) << f;
    }
}

TEST(format_aspects, depth_stencil_and_colour) {
    using A = vk::ImageAspectFlagBits;
    // The aspects cover more than the depth and stencil sets do. eX8D24UnormPack32 still has the
    // depth aspect and eS8Uint the stencil aspect, although is_depth_format and
    // has_stencil_component are false for them. A colour format gets the colour aspect alone.
    EXPECT_EQ(tsk::aspect_flags_for_format(vk::Format::eD32Sfloat), vk::ImageAspectFlags(A::eDepth));
    EXPECT_EQ(tsk::aspect_flags_for_format(vk::Format::eD24UnormS8Uint), A::eDepth | A::eStencil);
    EXPECT_EQ(tsk::aspect_flags_for_format(vk::Format::eX8D24UnormPack32), vk::ImageAspectFlags(A::eDepth));
    EXPECT_EQ(tsk::aspect_flags_for_format(vk::Format::eS8Uint), vk::ImageAspectFlags(A::eStencil));
    EXPECT_EQ(tsk::aspect_flags_for_format(vk::Format::eR8G8B8A8Unorm), vk::ImageAspectFlags(A::eColor));
}

} // namespace
