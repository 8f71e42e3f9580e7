// Images on the device: creation settings by image usage and format, wrapping,
// layout transitions and their no-op cases, checked barriers, and the upload
// path in one command buffer (transition, copy, mip generation by blits,
// transition) under synchronization validation, read back level by level.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_test.hpp"
#include "host_read_barrier.hpp"
#include "tsk/buffer.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/image.hpp"
#include "tsk/sync.hpp"

namespace {

using tsk::image_usage;
using tsk::memory_usage;
using L = vk::ImageLayout;

constexpr auto mip_mapped_texture = static_cast<image_usage>(0x10807); // transfer src+dst, sampled, mip-mapped
// The creation table pins what this usage and the next one lead to: the first yields a colour
// attachment resting in eColorAttachmentOptimal, the second a depth-stencil attachment resting in
// eDepthStencilAttachmentOptimal. Both also carry the transfer and sampled flags, so changing
// either number changes those expected rows.
constexpr auto colour_target = static_cast<image_usage>(2071);
constexpr auto depth_target = static_cast<image_usage>(2087);

using rgba = std::array<std::uint8_t, 4>;

// The chain length depends on the longer side: 3x17 shrinks through 17, 8, 4, 2, 1, which makes 5
// levels. These helpers need no device, so this is a plain TEST without the fixture.
TEST(image_levels, full_chain_and_level_extents) {
    EXPECT_EQ(tsk::full_mip_level_count(1024, 512), 11u);
    EXPECT_EQ(tsk::full_mip_level_count(1, 1), 1u);
    EXPECT_EQ(tsk::full_mip_level_count(3, 17), 5u);
    const vk::ImageCreateInfo info{.extent = {256, 8, 1}};
    // Each axis is shifted right by the level and held at 1 or more: 256 >> 4 is 16, while 8 >> 4
    // would be 0 and becomes 1. A zero extent would not be valid in a copy or a blit.
    EXPECT_EQ(tsk::mip_level_extent(info, 4), (vk::Extent3D{16, 1, 1}));
    EXPECT_EQ(tsk::mip_level_extent(info, 0), (vk::Extent3D{256, 8, 1}));
    EXPECT_EQ(tsk::mip_level_extent(info, 8), (vk::Extent3D{1, 1, 1}));
}

using image_test = kav_test::gpu_test;

TEST_F(image_test, creation_settings_follow_usage_and_format) {
    // One row per creation: the arguments passed in, then what the image must report. The aspect
    // is kept as the raw C flags, so a depth-stencil format is compared as the combined depth and
    // stencil bits (0x6) and a pure depth format as the depth bit alone (0x2).
    struct creation_case {
        std::uint32_t mWidth;
        std::uint32_t mHeight;
        vk::Format mFormat;
        image_usage mUsage;
        std::uint32_t mLevels;
        VkImageAspectFlags mAspect;
        vk::ImageUsageFlags mVkUsage;
        L mTarget;
    };
    using U = vk::ImageUsageFlagBits;
    // The rows separate what usage decides from what format decides. Sampled alone still gains
    // eTransferDst, so that the image can be filled, and the 1x1 row asks for mip mapping yet gets
    // a single level because there is nothing smaller to make. The two depth rows share one usage
    // and differ in format, hence in aspect.
    const std::vector<creation_case> cases{
        {1024, 512, vk::Format::eR8G8B8A8Unorm, mip_mapped_texture, 11, 0x1,
         U::eTransferSrc | U::eTransferDst | U::eSampled, L::eGeneral},
        {64, 32, vk::Format::eR8G8B8A8Unorm, image_usage::sampled, 1, 0x1, U::eTransferDst | U::eSampled, L::eGeneral},
        // A mip chain is blitted from the image itself, so it is a transfer source too.
        {8, 8, vk::Format::eR8G8B8A8Srgb, image_usage::sampled | image_usage::mip_mapped, 4, 0x1,
         U::eTransferSrc | U::eTransferDst | U::eSampled, L::eGeneral},
        {1, 1, vk::Format::eR8G8B8A8Unorm, mip_mapped_texture, 1, 0x1, U::eTransferSrc | U::eTransferDst | U::eSampled,
         L::eGeneral},
        {32, 32, vk::Format::eR16G16B16A16Sfloat, colour_target, 1, 0x1,
         U::eTransferSrc | U::eTransferDst | U::eSampled | U::eColorAttachment, L::eColorAttachmentOptimal},
        {32, 32, vk::Format::eD24UnormS8Uint, depth_target, 1, 0x6,
         U::eTransferSrc | U::eTransferDst | U::eSampled | U::eDepthStencilAttachment,
         L::eDepthStencilAttachmentOptimal},
        {32, 32, vk::Format::eD32Sfloat, depth_target, 1, 0x2,
         U::eTransferSrc | U::eTransferDst | U::eSampled | U::eDepthStencilAttachment,
         L::eDepthStencilAttachmentOptimal},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        auto image = root().create_image(c.mWidth, c.mHeight, c.mFormat, c.mUsage);
        EXPECT_EQ(image->mip_level_count(), c.mLevels) << "case " << i;
        EXPECT_EQ(static_cast<VkImageAspectFlags>(image->aspect_flags()), c.mAspect) << "case " << i;
        EXPECT_EQ(image->usage_config(), c.mVkUsage) << "case " << i;
        EXPECT_EQ(image->target_layout(), c.mTarget) << "case " << i;
        // Creating an image records no transition. The target layout is only where the image is
        // meant to rest, and the current one stays eUndefined until a barrier is recorded.
        EXPECT_EQ(image->current_layout(), L::eUndefined) << "case " << i;
        EXPECT_EQ(image->config().tiling, vk::ImageTiling::eOptimal) << "case " << i;
        EXPECT_EQ(image->config().imageType, vk::ImageType::e2D) << "case " << i;
        EXPECT_EQ(image->layer_count(), 1u) << "case " << i;
        EXPECT_TRUE(image->owns_handle()) << "case " << i;
        EXPECT_TRUE(image->handle()) << "case " << i;
    }
}

TEST_F(image_test, a_depth_format_without_attachment_support_in_any_tiling_is_an_error) {
    // Support for this format varies between devices, so the test asks first. It has something to
    // prove only where neither optimal nor linear tiling offers depth-stencil attachments, since
    // with either one available creation has a tiling to use.
    const auto properties = root().physical_device().getFormatProperties(vk::Format::eD16UnormS8Uint);
    constexpr auto attachment = vk::FormatFeatureFlagBits::eDepthStencilAttachment;
    if ((properties.optimalTilingFeatures & attachment) || (properties.linearTilingFeatures & attachment)) {
        GTEST_SKIP() << "this device supports D16_UNORM_S8_UINT attachments";
    }
    EXPECT_THROW(root().create_image(16, 16, vk::Format::eD16UnormS8Uint, depth_target), tsk::runtime_error);
    // The count shows that the refusal leaves no allocation behind in the allocator, not merely
    // that an exception was thrown.
    EXPECT_EQ(vmaGetAllocationCount(root().allocator()), 0u);
}

TEST_F(image_test, memory_no_type_offers_is_an_error_not_a_null_image) {
    // The failure has to surface as tsk::runtime_error at creation. A null handle returned quietly
    // would show up much later, at the first command that uses the image.
    EXPECT_THROW(root().create_image(4, 4, vk::Format::eR8G8B8A8Unorm, memory_usage::device_local_protected,
                                     image_usage::sampled),
                 tsk::runtime_error);
    EXPECT_EQ(vmaGetAllocationCount(root().allocator()), 0u);
    // The counterpart that must succeed: host-visible memory combined with linear tiling. The
    // check on the tiling shows that the usage flag reached the create info in place of the
    // optimal tiling seen in the creation table.
    auto host_visible = root().create_image(4, 4, vk::Format::eR8G8B8A8Unorm, memory_usage::host_visible,
                                            image_usage::sampled | image_usage::tiling_linear);
    EXPECT_EQ(host_visible->config().tiling, vk::ImageTiling::eLinear);
}

TEST_F(image_test, the_configuration_callback_changes_the_settings_before_creation) {
    int calls = 0;
    // The callback receives the image with its defaults already filled in, here one array layer,
    // and edits the create info in place. Six layers on a square 16x16 image meet what Vulkan asks
    // of a cube-compatible image, so creation succeeds with the changed settings.
    auto image = root().create_image(16, 16, vk::Format::eR8G8B8A8Unorm, image_usage::sampled, [&](tsk::image_t& i) {
        ++calls;
        EXPECT_EQ(i.config().arrayLayers, 1u);
        i.config().arrayLayers = 6;
        i.config().flags |= vk::ImageCreateFlagBits::eCubeCompatible;
    });
    // The count guards against the callback being skipped or run twice. A second run would also
    // trip the layer check inside it, which expects the untouched value of 1.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(image->layer_count(), 6u);
}

TEST_F(image_test, a_wrapped_image_refers_to_the_handle_without_owning_it) {
    const vk::ImageCreateInfo info{
        .imageType = vk::ImageType::e2D,
        .format = vk::Format::eR8G8B8A8Unorm,
        .extent = {4, 4, 1},
        .mipLevels = 1,
        .arrayLayers = 1,
        .samples = vk::SampleCountFlagBits::e1,
        .tiling = vk::ImageTiling::eOptimal,
        .usage = vk::ImageUsageFlagBits::eColorAttachment,
    };
    // The test owns this handle through the unique wrapper. No memory is bound to it, which is
    // enough here because the image is wrapped and destroyed but not used by any command.
    auto raw = device().createImageUnique(info);
    {
        // The inner scope ends the life of both wrapping objects before raw.reset() below. If they
        // destroyed the handle as well, that reset would be a second destruction.
        tsk::image_t wrapped =
            root().wrap_image(*raw, info, static_cast<image_usage>(530), vk::ImageAspectFlagBits::eColor);
        EXPECT_EQ(wrapped.handle(), *raw);
        EXPECT_FALSE(wrapped.owns_handle());
        EXPECT_EQ(wrapped.target_layout(), L::ePresentSrcKHR);
        EXPECT_EQ(wrapped.current_layout(), L::eUndefined);
        // Moving hands the handle on and leaves the source without one, so asking the source for
        // it throws std::bad_variant_access instead of returning a stale handle.
        tsk::image_t moved = std::move(wrapped);
        EXPECT_THROW((void)wrapped.handle(), std::bad_variant_access);
    }
    // Destroying the wrapping objects left the handle alone: destroying it now is valid.
    raw.reset();
}

TEST_F(image_test, transitions_that_change_nothing_record_nothing_but_keep_the_target) {
    auto image = root().create_image(8, 8, vk::Format::eR8G8B8A8Unorm, image_usage::sampled);
    // A not-required sync would fail if anything were recorded.
    for (const L layout : {L::eUndefined, L::ePreinitialized}) {
        // Vulkan does not allow a barrier whose new layout is eUndefined or ePreinitialized, so
        // there is no transition to record for these two. The request is still remembered as the
        // target, which is why target and current layout differ after the call.
        EXPECT_FALSE(image->transition_to_layout(layout, tsk::sync::not_required()).has_value());
        EXPECT_EQ(image->target_layout(), layout);
        EXPECT_EQ(image->current_layout(), L::eUndefined);
    }
    // With barriers returned to the caller, the recorded command buffer comes back and nothing has
    // been submitted yet. The layout checks that follow therefore show that the image's
    // bookkeeping changes at recording time, ahead of the device.
    auto cb = image->transition_to_layout(L::eTransferDstOptimal, tsk::sync::with_barriers_by_return());
    ASSERT_TRUE(cb.has_value());
    EXPECT_EQ(image->current_layout(), L::eTransferDstOptimal) << "set when recorded";
    EXPECT_EQ(image->target_layout(), L::eTransferDstOptimal);
    // Current and target layout are both eTransferDstOptimal by now, so this call with an empty
    // layout has no work and returns no command buffer.
    EXPECT_FALSE(image->transition_to_layout({}, tsk::sync::not_required()).has_value());
    tsk::sync::default_queue->submit(*cb);
    // The command buffer and the image are destroyed when the test ends, and neither may go while
    // the device still uses it, so the queue has to drain first.
    root().graphics_queue().waitIdle();
}

TEST_F(image_test, checked_image_barriers_reject_accesses_in_the_wrong_role) {
    auto image = root().create_image(8, 8, vk::Format::eR8G8B8A8Unorm, image_usage::sampled);
    auto s = tsk::sync::with_barriers_by_return();
    auto& cb = s.get_or_create_command_buffer();
    using tsk::memory_access;
    using tsk::pipeline_stage;
    // Runs one barrier with the given accesses and compares the whole text of the exception. A
    // call that returns normally is reported as a failure too, so a missing check cannot pass
    // unnoticed. Both accesses are optional, which lets a case leave one side out.
    auto expect_message = [&](std::optional<tsk::write_memory_access> write,
                              std::optional<tsk::read_memory_access> read, const std::string& message) {
        try {
            cb.establish_image_memory_barrier_rw(*image, pipeline_stage::transfer, pipeline_stage::transfer, write,
                                                 read);
            ADD_FAILURE() << "expected: " << message;
        } catch (const tsk::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    };
    const std::string read_message =
        "The access flag represented by this instance of read_memory_access is not a read-type access flag.";
    const std::string write_message =
        "The access flag represented by this instance of write_memory_access is not a write-type access flag.";
    expect_message(tsk::write_memory_access{memory_access::memory_read}, {}, write_message);
    expect_message({}, tsk::read_memory_access{memory_access::memory_write}, read_message);
    // Both roles are wrong here and the read message is the one expected, which fixes the order of
    // the checks: the read access is examined before the write access.
    expect_message(tsk::write_memory_access{memory_access::memory_read},
                   tsk::read_memory_access{memory_access::memory_write}, read_message);
    // The checks must run before the barrier is recorded. Recording sets the current layout, so a
    // value still at eUndefined shows that none of the three rejected calls got that far.
    EXPECT_EQ(image->current_layout(), L::eUndefined) << "nothing was recorded";

    // A default-constructed image holds no handle, and the barrier call must fail on it with
    // std::bad_variant_access.
    tsk::image_t empty;
    EXPECT_THROW(cb.establish_image_memory_barrier(empty, pipeline_stage::transfer, pipeline_stage::transfer),
                 std::bad_variant_access);
    auto recorded = s.submit_and_sync();
}

// The next level by a 2x2 box filter (2x1 or 1x2 where an axis is already 1).
std::vector<rgba> box_filtered(const std::vector<rgba>& level, std::uint32_t width, std::uint32_t height) {
    // Halving rounds down but stops at 1, as mip extents do, so a 4x1 level is followed by 2x1 and
    // not by 2x0. The extents used in these tests are powers of two, so no column or row is
    // dropped by the rounding.
    const std::uint32_t w = std::max(1u, width / 2);
    const std::uint32_t h = std::max(1u, height / 2);
    std::vector<rgba> next(w * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                int n = 0;
                // An axis of length 1 contributes one sample rather than two, since a second would
                // lie outside the level. For a 2x1 level the single result averages texels 0 and
                // 1, and n ends at 2.
                for (std::uint32_t dy = 0; dy < (height > 1 ? 2u : 1u); ++dy) {
                    for (std::uint32_t dx = 0; dx < (width > 1 ? 2u : 1u); ++dx) {
                        // Rows of the source are width texels long, not w. For width 4, the target
                        // texel x = 1, y = 0 averages the source indices 2, 3, 6 and 7.
                        sum += level[(2 * y + dy) * width + (2 * x + dx)][c];
                        ++n;
                    }
                }
                next[y * w + x][c] = static_cast<std::uint8_t>(std::lround(sum / n));
            }
        }
    }
    return next;
}

// Helpers for tests that move texels through the device: fill a staging buffer, record copies back
// out, and compare. Texels are four bytes, so buffer sizes are texel counts times 4 throughout.
class image_upload_test : public image_test {
protected:
    // A host-visible staging buffer with the texels.
    tsk::owning_resource<tsk::buffer_t> staging(const std::vector<rgba>& texels) {
        auto buffer = root().create_buffer(memory_usage::host_visible, vk::BufferUsageFlagBits::eTransferSrc,
                                           tsk::generic_buffer_meta::from_size(texels.size() * 4));
        // The fill must work without a command buffer, as a not-required sync rejects any
        // recording. That holds because the memory is host-visible.
        buffer->fill(texels.data(), 0, tsk::sync::not_required());
        return buffer;
    }

    // Records the copies of the given levels into one readback buffer each.
    std::vector<tsk::owning_resource<tsk::buffer_t>>
    record_level_read_back(tsk::command_buffer_t& cb, tsk::image_t& image, const std::vector<std::uint32_t>& levels) {
        // The copies are only recorded here. The caller must keep the returned buffers alive until
        // the submission has finished, and may read them only after that.
        std::vector<tsk::owning_resource<tsk::buffer_t>> buffers;
        // Holders move without a no-throw guarantee, so a growing vector would copy them.
        buffers.reserve(levels.size());
        for (const std::uint32_t level : levels) {
            const vk::Extent3D extent = tsk::mip_level_extent(image.config(), level);
            // The size comes from the extent of the level, not of the image: level 2 of an 8x8
            // image is 2x2 and needs 16 bytes.
            buffers.push_back(
                root().create_buffer(memory_usage::host_visible_coherent, vk::BufferUsageFlagBits::eTransferDst,
                                     tsk::generic_buffer_meta::from_size(extent.width * extent.height * 4)));
            // The level must already be in eTransferSrcOptimal when this command executes, so
            // callers transition the image first. Row length and image height are left at zero,
            // which in Vulkan means tightly packed rows, matching the y * width + x indexing on
            // the host.
            cb.handle().copyImageToBuffer(image.handle(), L::eTransferSrcOptimal, buffers.back()->handle(),
                                          vk::BufferImageCopy{
                                              .imageSubresource = {.aspectMask = vk::ImageAspectFlagBits::eColor,
                                                                   .mipLevel = level,
                                                                   .baseArrayLayer = 0,
                                                                   .layerCount = 1},
                                              .imageExtent = extent,
                                          });
        }
        return buffers;
    }

    static std::vector<rgba> texels_of(tsk::buffer_t& buffer) {
        std::vector<rgba> texels(buffer.size() / 4);
        // The mapping lasts as long as this object, so the copy out of it has to happen before the
        // function returns. The texels are returned as an independent vector.
        tsk::scoped_mapping mapping(buffer.memory(), tsk::mapping_access::read);
        std::memcpy(texels.data(), mapping.get(), buffer.size());
        return texels;
    }

    // In one command buffer: uploads level 0 of a mip-mapped image, generates the
    // chain with the given target layout (which every level must then be in), and
    // copies every level into a readback buffer of its own; then waits for it.
    std::vector<tsk::owning_resource<tsk::buffer_t>>
    upload_and_generate_chain(tsk::image_t& image, const std::vector<rgba>& level0, L target) {
        // The staging buffer is a local and the recorded copy reads from it, so it must survive
        // until submit_and_sync below has waited for the device. Returning before that would free
        // memory still being read.
        auto source = staging(level0);
        auto master = tsk::sync::wait_idle(true);
        // Installed before recording begins and used at the end: handle_after_operation hands it
        // the stage and access of the last writes, so that the read-back copies become visible to
        // the host.
        master.after_handler() = &kav_test::host_read_barrier;
        // The auxiliary syncs record into the command buffer of master instead of submitting on
        // their own. That keeps the whole sequence in one submission, with barriers alone ordering
        // its steps.
        image.transition_to_layout(L::eTransferDstOptimal, tsk::sync::auxiliary_with_barriers(master, {}, {}));
        tsk::copy_buffer_to_image(source, image, {}, tsk::sync::auxiliary_with_barriers(master, {}, {}));
        // generate_mip_maps takes its final layout from the image's target, so the target has to
        // be set before the call. The transition above left it at eTransferDstOptimal.
        image.set_target_layout(target);
        image.generate_mip_maps(tsk::sync::auxiliary_with_barriers(master, {}, {}));
        EXPECT_EQ(image.current_layout(), target) << "every level rests in the target layout";
        // The read-back needs this layout whatever the chain ended in. When target is already
        // eTransferSrcOptimal there is no layout change left to make.
        image.transition_to_layout(L::eTransferSrcOptimal, tsk::sync::auxiliary_with_barriers(master, {}, {}));
        auto& cb = master.get_or_create_command_buffer();
        std::vector<std::uint32_t> all_levels(image.mip_level_count());
        for (std::uint32_t l = 0; l < all_levels.size(); ++l) {
            all_levels[l] = l;
        }
        auto read_back = record_level_read_back(cb, image, all_levels);
        // Must come after the read-back copies are recorded and before the submit, as it describes
        // their transfer writes to the after-operation handler. Placed earlier, the barrier would
        // not cover them.
        master.handle_after_operation(cb, tsk::pipeline_stage::transfer,
                                      tsk::write_memory_access{tsk::memory_access::transfer_write});
        master.submit_and_sync();
        return read_back;
    }

    // Level 0 holds what was uploaded, and every further level the box filter of
    // the level the device made before it, each channel within one step.
    static void expect_box_filtered_chain(std::vector<tsk::owning_resource<tsk::buffer_t>>& read_back,
                                          const std::vector<rgba>& level0, std::uint32_t width, std::uint32_t height) {
        // Each expectation is built from the level read back just before, not from an ideal chain
        // computed on the host. A rounding difference in level 1 is therefore not carried on and
        // added up in levels 2, 3 and so on, and a tolerance of one step is enough at any depth.
        std::vector<rgba> expected = level0;
        for (std::uint32_t level = 0; level < read_back.size(); ++level) {
            const auto seen = texels_of(*read_back[level]);
            ASSERT_EQ(seen.size(), expected.size()) << "level " << level;
            for (std::size_t i = 0; i < seen.size(); ++i) {
                for (int c = 0; c < 4; ++c) {
                    ASSERT_NEAR(seen[i][c], expected[i][c], 1)
                        << "level " << level << " texel " << i << " channel " << c;
                }
            }
            // The filter needs the extent of the level just seen, so width and height are halved
            // only after this call.
            expected = box_filtered(seen, width, height);
            width = std::max(1u, width / 2);
            height = std::max(1u, height / 2);
        }
    }
};

TEST_F(image_upload_test, upload_mip_generation_and_transition_in_one_command_buffer_match_a_box_filter) {
    constexpr std::uint32_t width = 16;
    constexpr std::uint32_t height = 8;
    std::vector<rgba> level0(width * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The channels vary along different directions, so swapped axes or channels would
            // show. Alpha alternates between 255 and 0 by column: its level 1 average is 127.5,
            // which the host rounds to 128 while a device may store 127, and that is what the
            // one-step tolerance absorbs.
            level0[y * width + x] = {static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 32),
                                     static_cast<std::uint8_t>((x * 7 + y * 13) % 256),
                                     static_cast<std::uint8_t>(x % 2 == 0 ? 255 : 0)};
        }
    }
    auto image = root().create_image(width, height, vk::Format::eR8G8B8A8Unorm, mip_mapped_texture);
    // The levels are 16x8, 8x4, 4x2, 2x1 and 1x1. The last step halves one axis only, which
    // exercises the two-texel case of the box filter.
    ASSERT_EQ(image->mip_level_count(), 5u);
    auto read_back = upload_and_generate_chain(*image, level0, L::eTransferDstOptimal);
    expect_box_filtered_chain(read_back, level0, width, height);
}

TEST_F(image_upload_test, a_copy_lands_in_the_chosen_mip_level_only) {
    auto image = root().create_image(8, 8, vk::Format::eR8G8B8A8Unorm, mip_mapped_texture);
    ASSERT_EQ(image->mip_level_count(), 4u);
    // Level 2 of an 8x8 image is 2x2, so four texels fill it exactly.
    const std::vector<rgba> level2{{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}, {130, 140, 150, 160}};
    auto source = staging(level2);
    auto master = tsk::sync::wait_idle(true);
    master.after_handler() = &kav_test::host_read_barrier;
    image->transition_to_layout(L::eTransferDstOptimal, tsk::sync::auxiliary_with_barriers(master, {}, {}));
    auto& cb = master.get_or_create_command_buffer();
    // Level 1 gets a known colour, so that a copy landing in the wrong level shows.
    cb.handle().clearColorImage(image->handle(), L::eTransferDstOptimal,
                                vk::ClearColorValue(std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}),
                                vk::ImageSubresourceRange{.aspectMask = vk::ImageAspectFlagBits::eColor,
                                                          .baseMipLevel = 0,
                                                          .levelCount = 4,
                                                          .baseArrayLayer = 0,
                                                          .layerCount = 1});
    // The clear wrote all four levels, including the one the copy is about to overwrite. Both are
    // transfer writes, and without this barrier their order in level 2 would be undefined.
    const vk::MemoryBarrier after_clear{.srcAccessMask = vk::AccessFlagBits::eTransferWrite,
                                        .dstAccessMask = vk::AccessFlagBits::eTransferWrite};
    cb.handle().pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eTransfer, {},
                                after_clear, {}, {});
    tsk::copy_buffer_to_image_mip_level(source, image, 2, {}, tsk::sync::auxiliary_with_barriers(master, {}, {}));
    image->transition_to_layout(L::eTransferSrcOptimal, tsk::sync::auxiliary_with_barriers(master, {}, {}));
    // The buffers follow the order of the requested levels, not the level numbers: read_back[0]
    // holds level 1 and read_back[1] holds level 2.
    auto read_back = record_level_read_back(cb, *image, {1, 2});
    master.handle_after_operation(cb, tsk::pipeline_stage::transfer,
                                  tsk::write_memory_access{tsk::memory_access::transfer_write});
    master.submit_and_sync();

    EXPECT_EQ(texels_of(*read_back[1]), level2);
    // Level 1 is 4x4, hence 16 texels, and must still hold the cleared zeros.
    EXPECT_EQ(texels_of(*read_back[0]), std::vector<rgba>(16, rgba{0, 0, 0, 0}));
}

TEST_F(image_upload_test, a_single_level_image_needs_no_mip_generation) {
    auto image = root().create_image(1, 1, vk::Format::eR8G8B8A8Unorm, mip_mapped_texture);
    // A 1x1 image has one level even with mip mapping requested. The call must return without a
    // command buffer, and the not-required sync would fail if a blit or barrier were recorded.
    EXPECT_FALSE(image->generate_mip_maps(tsk::sync::not_required()).has_value());
}

} // namespace

namespace {

// Mip generation leaves every level in the target layout, whatever it is and
// whatever the extent, hazard-free, and each level holds the filtered previous one.
TEST_F(image_upload_test, mip_chains_of_any_extent_rest_in_the_target_layout) {
    struct chain_case {
        std::uint32_t mWidth;
        std::uint32_t mHeight;
        L mTarget; // the target layout while the chain is made
    };
    // The first two extents reach 1 on one axis while the other still shrinks: 16x4 goes through
    // 8x2, 4x1, 2x1 and 1x1. The 2x1 case has a single generation step. The targets include both
    // layouts that blits themselves use and two that they leave.
    const std::vector<chain_case> cases{
        {16, 4, L::eTransferDstOptimal},
        {4, 16, L::eGeneral},
        {8, 8, L::eShaderReadOnlyOptimal},
        {2, 1, L::eTransferSrcOptimal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mWidth << "x" << c.mHeight << " into " << vk::to_string(c.mTarget));
        std::vector<rgba> level0(c.mWidth * c.mHeight);
        for (std::size_t i = 0; i < level0.size(); ++i) {
            // The remainder is taken before the subtraction, so the blue value stays between 0 and
            // 255. The last channel steps through 0, 100 and 200.
            level0[i] = {static_cast<std::uint8_t>(i * 37 % 256), static_cast<std::uint8_t>(i * 11 % 256),
                         static_cast<std::uint8_t>(255 - i * 5 % 256), static_cast<std::uint8_t>(i % 3 * 100)};
        }
        auto image = root().create_image(c.mWidth, c.mHeight, vk::Format::eR8G8B8A8Unorm, mip_mapped_texture);
        auto read_back = upload_and_generate_chain(*image, level0, c.mTarget);
        // A fatal assertion inside the helper only returns from the helper. This wrapper ends the
        // test as well, so later cases do not run on after a broken chain.
        ASSERT_NO_FATAL_FAILURE(expect_box_filtered_chain(read_back, level0, c.mWidth, c.mHeight));
    }
}

} // namespace

namespace {

class image_limit_test : public kav_test::gpu_test {
protected:
    // The limit of one live allocation makes a second image fail on any device, without having to
    // exhaust the real device limit.
    kav_test::headless_root_options root_options() const override { return {.mMaxAllocationCount = 1}; }
};

TEST_F(image_limit_test, creation_past_the_allocation_limit_says_so) {
    // This image must stay alive during the attempt below, because it holds the one permitted
    // allocation.
    auto first = root().create_image(4, 4, vk::Format::eR8G8B8A8Unorm, image_usage::sampled);
    try {
        root().create_image(4, 4, vk::Format::eR8G8B8A8Unorm, image_usage::sampled);
        FAIL() << "expected an error";
    } catch (const tsk::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("limit of live memory allocations"), std::string::npos) << e.what();
    }
    // The remaining allocation belongs to the first image. A count of 2 would mean that the failed
    // creation leaked.
    EXPECT_EQ(vmaGetAllocationCount(root().allocator()), 1u) << "the refused image left nothing behind";
}

} // namespace

namespace {

// Copies the device would make past the buffer or into a missing level are refused
// before the sync records anything (its before-operation handler is never reached).
TEST_F(image_upload_test, copies_into_a_missing_level_or_from_a_too_small_buffer_are_refused) {
    auto image = root().create_image(8, 4, vk::Format::eR8G8B8A8Unorm, mip_mapped_texture);
    ASSERT_EQ(image->mip_level_count(), 4u);
    auto compressed = root().create_image(8, 8, vk::Format::eBc1RgbaUnormBlock, image_usage::sampled);
    struct copy_case {
        const char* mName;
        // Borrowed pointers: both images are declared outside the loop and outlive the table.
        // Several rows share one image, so its layout state carries over from case to case.
        tsk::image_t* mImage;
        std::size_t mTexels; // four bytes each
        std::uint32_t mLevel;
        bool mRefused;
    };
    // The level 0 rows sit on either side of the limit, as 8x4 needs 32 texels. Levels run from 0
    // to 3, so level 4 is refused although the buffer is large enough. For the compressed image, 4
    // texels supply 16 bytes of the 32 needed, and 8 texels supply exactly 32.
    const std::vector<copy_case> cases{
        {"level 0 from a buffer one texel short", &*image, 31, 0, true},
        {"level 0 from a buffer that fits", &*image, 32, 0, false},
        {"the last level from one texel", &*image, 1, 3, false},
        {"a level the image lacks", &*image, 32, 4, true},
        // Four 8-byte blocks of 4x4 texels each.
        {"a compressed level from half its blocks", &*compressed, 4, 0, true},
        {"a compressed level from all its blocks", &*compressed, 8, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        auto source = staging(std::vector<rgba>(c.mTexels));
        int before_calls = 0;
        auto s = tsk::sync::wait_idle(true);
        // This handler replaces the barrier the sync would otherwise place before the copy and
        // counts its calls. The count tells whether the copy got as far as recording, which the
        // exception alone would not.
        s.before_handler() = [&](tsk::command_buffer_t& cb, tsk::pipeline_stage,
                                 std::optional<tsk::read_memory_access>) {
            ++before_calls;
            // What the copy needs: its image in the transfer-destination layout.
            c.mImage->set_target_layout(L::eTransferDstOptimal);
            cb.establish_image_memory_barrier(*c.mImage, tsk::pipeline_stage::top_of_pipe,
                                              tsk::pipeline_stage::transfer, {}, tsk::memory_access::transfer_write);
        };
        if (c.mRefused) {
            EXPECT_THROW(tsk::copy_buffer_to_image_mip_level(source, *c.mImage, c.mLevel, {}, std::move(s)),
                         tsk::runtime_error);
            // Zero calls means the size and level checks came before any recording, so a refused
            // copy leaves no half-recorded command buffer.
            EXPECT_EQ(before_calls, 0);
        } else {
            // An earlier accepted case left the image in the transfer layout. Declaring it
            // undefined lets the handler's barrier start from eUndefined, which Vulkan accepts
            // from any actual layout at the price of the old contents, and these are not needed
            // here.
            c.mImage->set_current_layout(L::eUndefined);
            tsk::copy_buffer_to_image_mip_level(source, *c.mImage, c.mLevel, {}, std::move(s));
            EXPECT_EQ(before_calls, 1);
        }
    }
}

} // namespace
