/*
 * Creates images, tracks the layout each one is in, and records the barriers, blits and buffer
 * copies that work on them. An image_t either owns its Vulkan image or wraps a handle from
 * elsewhere, and creation merely notes the layout it is meant to reach. transition_to_layout and
 * generate_mip_maps record the change and update the current layout at once, so tracking follows
 * the order of recording and not the progress of the GPU. Two tables turn layouts into stages and
 * access masks for those barriers. The buffer copies expect the transfer destination layout to be
 * in place already.
 */
#include "tsk/image.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <vulkan/vulkan_format_traits.hpp>

#include "tsk/buffer.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/errors.hpp"
#include "tsk/formats.hpp"
#include "tsk/sync.hpp"

namespace tsk {

// --- image_t ---

image_t::image_t(image_t&& other) noexcept
    : mCreateInfo(other.mCreateInfo), mImage(std::exchange(other.mImage, std::monostate{})),
      mTargetLayout(other.mTargetLayout), mCurrentLayout(other.mCurrentLayout), mImageUsage(other.mImageUsage),
      mAspectFlags(other.mAspectFlags) {}

// The variant destroys what it held when the new image comes in. Layouts and create info travel
// along, since barriers on this object are built from them.
image_t& image_t::operator=(image_t&& other) noexcept {
    if (this != &other) {
        mCreateInfo = other.mCreateInfo;
        // Moving a wrapped vk::Image only copies the handle, so the source is set to monostate
        // explicitly. Otherwise two objects would claim the same image.
        mImage = std::exchange(other.mImage, std::monostate{});
        mTargetLayout = other.mTargetLayout;
        mCurrentLayout = other.mCurrentLayout;
        mImageUsage = other.mImageUsage;
        mAspectFlags = other.mAspectFlags;
    }
    return *this;
}

// Looks for an owned image first and then for a wrapped handle. With neither, as in a moved-from
// image or one that creation hasn't finished, std::get throws std::bad_variant_access.
vk::Image image_t::handle() const {
    if (const auto* owned = std::get_if<image_memory>(&mImage)) {
        return owned->handle();
    }
    return std::get<vk::Image>(mImage);
}

// Counts the halvings until the larger side reaches 1, plus the full-size level. For 1024x512 that
// is 10 + 1 = 11, and for 800x600 the logarithm of about 9.64 is rounded down to give 9 + 1 = 10.
// The 1u in the list keeps a size of 0x0 away from log2(0) and gives one level.
std::uint32_t full_mip_level_count(std::uint32_t width, std::uint32_t height) {
    const double largest = std::max({width, height, 1u});
    return static_cast<std::uint32_t>(std::floor(std::log2(largest))) + 1;
}

// Halves each side once per level, rounding down but never below 1: level 4 of 800x600 is 50x37,
// and level 10 of 1024x512 is 1x1 although the height ran out a level earlier. Shifting a 32-bit
// value by 32 or more is undefined in C++, hence the separate case.
vk::Extent3D mip_level_extent(const vk::ImageCreateInfo& info, std::uint32_t level) {
    auto at_level = [level](std::uint32_t size) { return std::max(1u, level >= 32 ? 0u : size >> level); };
    return {at_level(info.extent.width), at_level(info.extent.height), at_level(info.extent.depth)};
}

// Describes the work that must finish before an image leaves a layout: the stages that may have
// used it there and the writes they may have made. Reads are left out of the mask, because only
// writes have to be made available to later work.
layout_access source_access_for_layout(vk::ImageLayout layout) {
    using L = vk::ImageLayout;
    using ps = pipeline_stage;
    using ma = memory_access;
    switch (layout) {
    case L::eUndefined:
        // An undefined image has no contents worth keeping, so there is nothing to wait for and
        // nothing to flush.
        return {ps::top_of_pipe, ma::none};
    case L::ePreinitialized:
        // Preinitialized contents were written by the CPU through mapped memory, so the host write
        // is what has to become visible.
        return {ps::host, ma::host_write};
    case L::eTransferDstOptimal:
        return {ps::transfer, ma::transfer_write};
    // Earlier work only read: an execution dependency suffices.
    case L::eTransferSrcOptimal:
        return {ps::transfer, ma::none};
    case L::eShaderReadOnlyOptimal:
        return {ps::vertex_shader | ps::fragment_shader | ps::compute_shader, ma::none};
    case L::eDepthStencilReadOnlyOptimal:
    case L::eDepthReadOnlyOptimal:
    case L::eStencilReadOnlyOptimal:
        return {ps::early_fragment_tests | ps::late_fragment_tests | ps::fragment_shader, ma::none};
    case L::eColorAttachmentOptimal:
        return {ps::color_attachment_output, ma::color_attachment_write};
    case L::eDepthStencilAttachmentOptimal:
    case L::eDepthAttachmentOptimal:
    case L::eStencilAttachmentOptimal:
    case L::eDepthAttachmentStencilReadOnlyOptimal:
    case L::eDepthReadOnlyStencilAttachmentOptimal:
        // Depth is tested and written both before and after the fragment shader, so both test
        // stages count. The mixed layouts belong here too, since one of their two aspects can
        // still be written.
        return {ps::early_fragment_tests | ps::late_fragment_tests, ma::depth_stencil_attachment_write};
    case L::ePresentSrcKHR:
        return {ps::all_commands, ma::none};
    default:
        // GENERAL and anything else: whatever may have written it.
        return {ps::all_commands, ma::memory_write};
    }
}

// The counterpart for the layout an image enters: the stages that will use it next and the
// accesses they will make. Unlike the source table it lists reads as well, because a later read
// sees the data only if the barrier names it.
layout_access destination_access_for_layout(vk::ImageLayout layout) {
    using L = vk::ImageLayout;
    using ps = pipeline_stage;
    using ma = memory_access;
    switch (layout) {
    case L::eTransferDstOptimal:
        return {ps::transfer, ma::transfer_write};
    case L::eTransferSrcOptimal:
        return {ps::transfer, ma::transfer_read};
    case L::eShaderReadOnlyOptimal:
        return {ps::vertex_shader | ps::fragment_shader | ps::compute_shader, ma::shader_read};
    case L::eDepthStencilReadOnlyOptimal:
    case L::eDepthReadOnlyOptimal:
    case L::eStencilReadOnlyOptimal:
        // A read-only depth image can serve the depth test and be sampled in a fragment shader at
        // the same time, so both kinds of read are listed.
        return {ps::early_fragment_tests | ps::late_fragment_tests | ps::fragment_shader,
                ma::depth_stencil_attachment_read | ma::shader_read};
    case L::eColorAttachmentOptimal:
        // Reading is included because blending and loading fetch the old colour before the new one
        // is written.
        return {ps::color_attachment_output, ma::color_attachment_read | ma::color_attachment_write};
    case L::eDepthStencilAttachmentOptimal:
    case L::eDepthAttachmentOptimal:
    case L::eStencilAttachmentOptimal:
    case L::eDepthAttachmentStencilReadOnlyOptimal:
    case L::eDepthReadOnlyStencilAttachmentOptimal:
        return {ps::early_fragment_tests | ps::late_fragment_tests,
                ma::depth_stencil_attachment_read | ma::depth_stencil_attachment_write};
    // Presentation waits on a semaphore, which makes the memory available.
    case L::ePresentSrcKHR:
        return {ps::bottom_of_pipe, ma::none};
    default:
        // GENERAL and anything else: any later use.
        return {ps::all_commands, ma::memory_read | ma::memory_write};
    }
}

// --- creation ---

namespace {

// Prefers optimal tiling and falls back to linear only if the device can't use the format as a
// depth attachment otherwise. If neither works it throws here, with a clearer message than a
// failed image creation would give.
vk::ImageTiling tiling_for_depth_attachment(vk::PhysicalDevice physical_device, vk::Format format) {
    const auto properties = physical_device.getFormatProperties(format);
    constexpr auto attachment = vk::FormatFeatureFlagBits::eDepthStencilAttachment;
    if (properties.optimalTilingFeatures & attachment) {
        return vk::ImageTiling::eOptimal;
    }
    if (properties.linearTilingFeatures & attachment) {
        return vk::ImageTiling::eLinear;
    }
    throw runtime_error(fmt::format("The format {} can be used as depth/stencil attachment neither with optimal nor "
                                    "with linear tiling on this device.",
                                    vk::to_string(format)));
}

} // namespace

// Does the work for the other four overloads, which only fill in defaults. The usage decides
// flags, mip count and tiling, the alter-config function may then change the description, and only
// after that are the image and its memory created.
owning_resource<image_t> root::create_image(std::uint32_t width, std::uint32_t height,
                                            std::tuple<vk::Format, vk::SampleCountFlagBits> format_and_samples,
                                            std::uint32_t layer_count, memory_usage memory, image_usage usage,
                                            unique_function<void(image_t&)> alter_config) {
    const auto [format, samples] = format_and_samples;
    const image_usage_vk converted = image_usage_to_vk(usage);
    // Transfer destination is added whatever the caller asked for, so that any image can be filled
    // from a buffer or cleared.
    vk::ImageUsageFlags usage_flags = converted.mUsage | vk::ImageUsageFlagBits::eTransferDst;
    std::uint32_t mip_levels = 1;
    if (any_of(usage, image_usage::mip_mapped)) {
        // Asks for the full chain down to 1x1. The levels exist after creation but hold nothing
        // until generate_mip_maps or copies fill them.
        mip_levels = full_mip_level_count(width, height);
        // Mip generation blits from the image into itself.
        if (mip_levels > 1) {
            usage_flags |= vk::ImageUsageFlagBits::eTransferSrc;
        }
    }
    vk::ImageTiling tiling = converted.mTiling;
    // Only a depth image that would get optimal tiling is looked up; a usage that already led to
    // linear tiling is left as it is.
    if ((usage_flags & vk::ImageUsageFlagBits::eDepthStencilAttachment) && tiling == vk::ImageTiling::eOptimal) {
        tiling = tiling_for_depth_attachment(physical_device(), format);
    }

    image_t image;
    image.mCreateInfo = vk::ImageCreateInfo{
        .flags = converted.mCreateFlags,
        .imageType = vk::ImageType::e2D,
        .format = format,
        .extent = vk::Extent3D{width, height, 1},
        .mipLevels = mip_levels,
        .arrayLayers = layer_count,
        .samples = samples,
        .tiling = tiling,
        .usage = usage_flags,
        .sharingMode = vk::SharingMode::eExclusive,
        .initialLayout = vk::ImageLayout::eUndefined,
    };
    // Records where the image should end up. No command is recorded during creation, so the image
    // really is in the undefined layout until a transition is made.
    image.mTargetLayout = converted.mTargetLayout;
    image.mCurrentLayout = vk::ImageLayout::eUndefined;
    image.mImageUsage = usage;
    // Depth and/or stencil for every depth and stencil format (X8_D24 and S8 too,
    // which a colour aspect would make unusable), colour otherwise.
    image.mAspectFlags = aspect_flags_for_format(format);
    // Runs while there is no Vulkan image yet, so the function can change the create info, layouts
    // or aspect, but handle() would throw.
    if (alter_config) {
        alter_config(image);
    }

    VmaAllocationCreateInfo allocation_info{};
    // With the usage unknown, the allocator picks the memory type by the required flags alone, so
    // the properties of the requested memory kind decide.
    allocation_info.usage = VMA_MEMORY_USAGE_UNKNOWN;
    allocation_info.requiredFlags = static_cast<VkMemoryPropertyFlags>(requirements_of(memory).mMemoryProperties);
    // Converted to the C structure only now, so that it includes what the alter-config function
    // changed.
    const VkImageCreateInfo create_info = image.mCreateInfo;
    VkImage handle = VK_NULL_HANDLE;
    VmaAllocation allocation = VK_NULL_HANDLE;
    VmaAllocationInfo info{};
    const VkResult result =
        vmaCreateImage(memory_allocator(), &create_info, &allocation_info, &handle, &allocation, &info);
    // Nothing is owned at this point, so throwing needs no cleanup.
    if (result != VK_SUCCESS || handle == VK_NULL_HANDLE) {
        throw runtime_error(fmt::format("Couldn't create an image of {}x{} in format {} with usage {}: {}.", width,
                                        height, vk::to_string(image.mCreateInfo.format),
                                        vk::to_string(image.mCreateInfo.usage), describe_allocator_result(result)));
    }
    // The allocator, allocation and handle go into one object, which makes this image the owning
    // kind in handle().
    image.mImage = image_memory(memory_allocator(), allocation_info, allocation, info, handle);
    return owning_resource<image_t>(std::move(image));
}

// Defaults to one layer in device-local memory, while the caller still picks the sample count.
owning_resource<image_t> root::create_image(std::uint32_t width, std::uint32_t height,
                                            std::tuple<vk::Format, vk::SampleCountFlagBits> format_and_samples,
                                            image_usage usage, unique_function<void(image_t&)> alter_config) {
    return create_image(width, height, format_and_samples, 1, memory_usage::device_local, usage,
                        std::move(alter_config));
}

// Defaults to one sample per pixel; layers and memory remain the caller's choice.
owning_resource<image_t> root::create_image(std::uint32_t width, std::uint32_t height, vk::Format format,
                                            std::uint32_t layer_count, memory_usage memory, image_usage usage,
                                            unique_function<void(image_t&)> alter_config) {
    return create_image(width, height, std::make_tuple(format, vk::SampleCountFlagBits::e1), layer_count, memory, usage,
                        std::move(alter_config));
}

owning_resource<image_t> root::create_image(std::uint32_t width, std::uint32_t height, vk::Format format,
                                            image_usage usage, unique_function<void(image_t&)> alter_config) {
    return create_image(width, height, std::make_tuple(format, vk::SampleCountFlagBits::e1), 1,
                        memory_usage::device_local, usage, std::move(alter_config));
}

owning_resource<image_t> root::create_image(std::uint32_t width, std::uint32_t height, vk::Format format,
                                            memory_usage memory, image_usage usage,
                                            unique_function<void(image_t&)> alter_config) {
    return create_image(width, height, std::make_tuple(format, vk::SampleCountFlagBits::e1), 1, memory, usage,
                        std::move(alter_config));
}

// Stores the bare handle without an allocation, so destroying the image_t leaves the Vulkan image
// alone, and its real owner has to keep it alive. The info must describe the image truthfully,
// because later barriers and copies take levels, layers and sizes from it. The layout starts as
// undefined, so the first transition may discard the contents.
image_t root::wrap_image(vk::Image handle, vk::ImageCreateInfo info, image_usage usage, vk::ImageAspectFlags aspect) {
    image_t image;
    image.mCreateInfo = info;
    image.mImage = handle;
    image.mTargetLayout = image_usage_to_vk(usage).mTargetLayout;
    image.mCurrentLayout = vk::ImageLayout::eUndefined;
    image.mImageUsage = usage;
    image.mAspectFlags = aspect;
    return image;
}

// --- barriers ---

void command_buffer_t::establish_image_memory_barrier(image_t& image, pipeline_stage source_stage,
                                                      pipeline_stage destination_stage,
                                                      std::optional<memory_access> source_access,
                                                      std::optional<memory_access> destination_access) {
    // Moves the whole image, with its mip levels and layers, from its current layout to its target
    // layout. A caller who wants another layout must set the target first, as transition_to_layout
    // does. An absent access becomes an empty mask, which leaves a plain execution dependency.
    // Queue ownership is not transferred.
    const vk::ImageMemoryBarrier barrier{
        .srcAccessMask = source_access ? to_vk_access_flags(*source_access) : vk::AccessFlags{},
        .dstAccessMask = destination_access ? to_vk_access_flags(*destination_access) : vk::AccessFlags{},
        .oldLayout = image.current_layout(),
        .newLayout = image.target_layout(),
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image.handle(),
        .subresourceRange =
            vk::ImageSubresourceRange{
                .aspectMask = image.aspect_flags(),
                .baseMipLevel = 0,
                .levelCount = image.mip_level_count(),
                .baseArrayLayer = 0,
                .layerCount = image.layer_count(),
            },
    };
    handle().pipelineBarrier(to_vk_pipeline_stage_flags(source_stage), to_vk_pipeline_stage_flags(destination_stage),
                             {}, {}, {}, barrier);
    // Noted at recording time. The next barrier takes this as its old layout, so command buffers
    // must be submitted in the order in which they were recorded.
    image.set_current_layout(image.target_layout());
}

void command_buffer_t::establish_image_memory_barrier_rw(image_t& image, pipeline_stage source_stage,
                                                         pipeline_stage destination_stage,
                                                         std::optional<write_memory_access> source_access,
                                                         std::optional<read_memory_access> destination_access) {
    // Variant for the usual case of a write followed by a read; the parameter types keep a caller
    // from passing them the wrong way round.
    const auto [source, destination] = checked_barrier_accesses(source_access, destination_access);
    establish_image_memory_barrier(image, source_stage, destination_stage, source, destination);
}

std::optional<owning_resource<command_buffer_t>> image_t::transition_to_layout(std::optional<vk::ImageLayout> layout,
                                                                               sync sync_handler) {
    const vk::ImageLayout target = layout.value_or(mTargetLayout);
    // Stored before the early return, so the new target is remembered even when no barrier is
    // needed.
    mTargetLayout = target;
    // Nothing to do if the image is already there. Vulkan allows neither undefined nor
    // preinitialized as the new layout of a barrier, so these two are skipped as well. No command
    // buffer is requested on this path.
    if (mCurrentLayout == target || target == vk::ImageLayout::eUndefined ||
        target == vk::ImageLayout::ePreinitialized) {
        return std::nullopt;
    }
    auto& command_buffer = sync_handler.get_or_create_command_buffer();
    sync_handler.handle_before_operation(command_buffer, pipeline_stage::transfer,
                                         read_memory_access{memory_access::transfer_read});
    // The masks follow the layouts: what was written in the old one must be
    // visible, and the transition must come before what the new one is for.
    const layout_access before = source_access_for_layout(mCurrentLayout);
    const layout_access after = destination_access_for_layout(target);
    // The transfer stage is added on both sides because the sync handler is told that this
    // operation is a transfer. Its dependencies before and after then chain with the barrier,
    // while the layout's own stages cover work the handler doesn't know about.
    command_buffer.establish_image_memory_barrier(*this, pipeline_stage::transfer | before.mStage,
                                                  pipeline_stage::transfer | after.mStage, before.mAccess,
                                                  after.mAccess);
    sync_handler.handle_after_operation(command_buffer, pipeline_stage::transfer,
                                        write_memory_access{memory_access::transfer_write});
    return sync_handler.submit_and_sync();
}

// Fills each level by blitting the one before it at half the size, and leaves the whole image in
// its target layout. Level 0 must hold the picture already, and the levels must share the tracked
// current layout; from an undefined layout, the contents of level 0 could be discarded. For 8x8
// there are three blits: 8 to 4, 4 to 2 and 2 to 1.
std::optional<owning_resource<command_buffer_t>> image_t::generate_mip_maps(sync sync_handler) {
    const std::uint32_t levels = mip_level_count();
    // A single level has nothing to generate. The image then also stays in its current layout, so
    // a pending change to the target layout still needs transition_to_layout.
    if (levels <= 1) {
        return std::nullopt;
    }
    const vk::Image image = handle();
    auto& command_buffer = sync_handler.get_or_create_command_buffer();
    sync_handler.handle_before_operation(command_buffer, pipeline_stage::transfer,
                                         read_memory_access{memory_access::transfer_read});
    // Both layouts are captured up front. The levels differ in layout during the loop, which the
    // single tracked value can't express.
    const vk::ImageLayout current = mCurrentLayout;
    const vk::ImageLayout target = mTargetLayout;
    constexpr vk::ImageLayout src_layout = vk::ImageLayout::eTransferSrcOptimal;
    constexpr vk::ImageLayout dst_layout = vk::ImageLayout::eTransferDstOptimal;
    const layout_access from_current = source_access_for_layout(current);
    const layout_access into_target = destination_access_for_layout(target);
    const layout_access transfer_read{pipeline_stage::transfer, memory_access::transfer_read};
    const layout_access transfer_write{pipeline_stage::transfer, memory_access::transfer_write};
    // A level that was only read by a blit has no writes to flush, so waiting for the transfer
    // stage is enough.
    const layout_access after_blit_read{pipeline_stage::transfer, memory_access::none};

    // Describes a change for one mip level across all layers. The barrier for the whole image
    // won't do here, because neighbouring levels need different layouts at the same moment.
    auto level_barrier = [&](std::uint32_t level, vk::ImageLayout old_layout, vk::ImageLayout new_layout,
                             const layout_access& source, const layout_access& destination) {
        return vk::ImageMemoryBarrier{
            .srcAccessMask = to_vk_access_flags(source.mAccess),
            .dstAccessMask = to_vk_access_flags(destination.mAccess),
            .oldLayout = old_layout,
            .newLayout = new_layout,
            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .image = image,
            .subresourceRange =
                vk::ImageSubresourceRange{
                    .aspectMask = mAspectFlags,
                    .baseMipLevel = level,
                    .levelCount = 1,
                    .baseArrayLayer = 0,
                    .layerCount = layer_count(),
                },
        };
    };
    // Sends several level changes in one barrier command, which share one pair of stage masks. The
    // masks must therefore cover each barrier in the batch.
    auto record = [&](const std::vector<vk::ImageMemoryBarrier>& barriers, pipeline_stage source_stages,
                      pipeline_stage destination_stages) {
        command_buffer.handle().pipelineBarrier(to_vk_pipeline_stage_flags(source_stages),
                                                to_vk_pipeline_stage_flags(destination_stages), {}, {}, {}, barriers);
    };

    // Level 0 becomes the first blit source, level 1 the first destination.
    record({level_barrier(0, current, src_layout, from_current, transfer_read),
            level_barrier(1, current, dst_layout, from_current, transfer_write)},
           pipeline_stage::transfer | from_current.mStage, pipeline_stage::transfer);

    // The far corner of a level's whole area, as a blit offset.
    auto level_end = [this](std::uint32_t level) {
        // The z end is fixed at 1 because a 2D image is one texel deep at every level. Offsets are
        // signed in Vulkan, hence the casts.
        const vk::Extent3D extent = mip_level_extent(mCreateInfo, level);
        return vk::Offset3D{static_cast<std::int32_t>(extent.width), static_cast<std::int32_t>(extent.height), 1};
    };
    // At the top of each pass, level i - 1 is a transfer source and level i a transfer
    // destination; the barriers at the end set this up for the next pass.
    for (std::uint32_t i = 1; i < levels; ++i) {
        const vk::ImageBlit blit{
            .srcSubresource = {.aspectMask = mAspectFlags,
                               .mipLevel = i - 1,
                               .baseArrayLayer = 0,
                               .layerCount = layer_count()},
            .srcOffsets = std::array<vk::Offset3D, 2>{vk::Offset3D{0, 0, 0}, level_end(i - 1)},
            .dstSubresource = {.aspectMask = mAspectFlags,
                               .mipLevel = i,
                               .baseArrayLayer = 0,
                               .layerCount = layer_count()},
            .dstOffsets = std::array<vk::Offset3D, 2>{vk::Offset3D{0, 0, 0}, level_end(i)},
        };
        // Linear filtering averages the source texels while shrinking, so the format has to
        // support blits and linear filtering on the device.
        command_buffer.handle().blitImage(image, src_layout, image, dst_layout, blit, vk::Filter::eLinear);

        const bool last = i == levels - 1;
        std::vector<vk::ImageMemoryBarrier> barriers;
        // The level just read is done; the level just written becomes the next source.
        barriers.push_back(level_barrier(i - 1, src_layout, target, after_blit_read, into_target));
        // The last level is never read by another blit, so it goes straight to the target layout
        // instead of passing through the source layout.
        barriers.push_back(level_barrier(i, dst_layout, last ? target : src_layout, transfer_write,
                                         last ? into_target : transfer_read));
        pipeline_stage source_stages = pipeline_stage::transfer;
        if (!last) {
            // Readies the level after next to be written. It still rests in the original layout,
            // so its barrier waits for earlier users of the image, and their stages join the
            // source mask. In a four-level chain this happens for levels 2 and 3.
            barriers.push_back(level_barrier(i + 1, current, dst_layout, from_current, transfer_write));
            source_stages = source_stages | from_current.mStage;
        }
        record(barriers, source_stages, pipeline_stage::transfer | into_target.mStage);
    }
    // Every level now rests in the target layout.
    mCurrentLayout = target;

    sync_handler.handle_after_operation(command_buffer, pipeline_stage::transfer,
                                        write_memory_access{memory_access::transfer_write});
    return sync_handler.submit_and_sync();
}

// --- copies ---

namespace {

// A level the image lacks, or a buffer too small for the level's texels, would make
// the copy invalid (the device would read past the buffer): refused before recording.
void check_buffer_to_image_copy(const buffer_t& source, const image_t& destination, std::uint32_t mip_level,
                                vk::ImageAspectFlags aspect) {
    // Levels count from 0, so an image with 4 levels accepts 0 to 3.
    if (mip_level >= destination.mip_level_count()) {
        throw runtime_error(fmt::format("Can't copy into mip level {} of an image with {} mip levels", mip_level,
                                        destination.mip_level_count()));
    }
    // Depth and stencil aspects are laid out in the buffer per aspect; only colour texels are sized here.
    if (aspect != vk::ImageAspectFlagBits::eColor) {
        return;
    }
    const vk::Extent3D extent = mip_level_extent(destination.config(), mip_level);
    const auto block = vk::blockExtent(destination.format());
    // Rounds up, because a partly covered block is still stored whole: 10 texels in blocks of 4
    // need 3 blocks.
    auto blocks = [](std::uint32_t size, std::uint32_t block_size) { return (size + block_size - 1) / block_size; };
    // Counts blocks in each direction and multiplies by the bytes per block. Uncompressed formats
    // have 1x1 blocks, so 256x256 with 4 bytes per texel needs 262144 bytes; 10x6 in 4x4 blocks of
    // 16 bytes needs 3 * 2 * 16 = 96. The first factor is made 64 bits wide, so the whole product
    // is computed that way. One layer is counted, matching the copy region below.
    const vk::DeviceSize needed = vk::DeviceSize{blocks(extent.width, block[0])} * blocks(extent.height, block[1]) *
                                  blocks(extent.depth, block[2]) * vk::blockSize(destination.format());
    // A larger buffer is fine, as the copy reads from its start and ignores the rest.
    if (source.size() < needed) {
        throw runtime_error(fmt::format("Can't copy mip level {} ({}x{} texels of {}, {} bytes) from a buffer of {} "
                                        "bytes",
                                        mip_level, extent.width, extent.height, vk::to_string(destination.format()),
                                        needed, source.size()));
    }
}

} // namespace

// Copies tightly packed texels from the start of the buffer into one mip level of layer 0. The
// image must already be in the transfer destination layout when the copy executes; no barrier for
// it is recorded here. Without a given aspect, the image's own aspects are used.
std::optional<owning_resource<command_buffer_t>>
copy_buffer_to_image_mip_level(resource_reference<const buffer_t> source, resource_reference<image_t> destination,
                               std::uint32_t mip_level, std::optional<vk::ImageAspectFlags> aspect, sync sync_handler) {
    // Runs before the sync handler is asked for a command buffer, so a refused copy leaves no
    // half-recorded commands.
    check_buffer_to_image_copy(*source, *destination, mip_level, aspect.value_or(destination->aspect_flags()));
    auto& command_buffer = sync_handler.get_or_create_command_buffer();
    sync_handler.handle_before_operation(command_buffer, pipeline_stage::transfer,
                                         read_memory_access{memory_access::transfer_read});
    // A row length and image height of 0 tell Vulkan that rows and slices follow each other
    // without padding. The size check assumes the same packing, so the two have to change
    // together.
    const vk::BufferImageCopy region{
        .bufferOffset = 0,
        .bufferRowLength = 0,
        .bufferImageHeight = 0,
        .imageSubresource =
            vk::ImageSubresourceLayers{
                .aspectMask = aspect.value_or(destination->aspect_flags()),
                .mipLevel = mip_level,
                .baseArrayLayer = 0,
                .layerCount = 1,
            },
        .imageOffset = vk::Offset3D{0, 0, 0},
        .imageExtent = mip_level_extent(destination->config(), mip_level),
    };
    // The layout is stated as a fixed value and not taken from the image's tracking, so the caller
    // has to make it true beforehand.
    command_buffer.handle().copyBufferToImage(source->handle(), destination->handle(),
                                              vk::ImageLayout::eTransferDstOptimal, region);
    sync_handler.handle_after_operation(command_buffer, pipeline_stage::transfer,
                                        write_memory_access{memory_access::transfer_write});
    return sync_handler.submit_and_sync();
}

// The common case of filling the full-size level; smaller levels can then be made with
// generate_mip_maps.
std::optional<owning_resource<command_buffer_t>> copy_buffer_to_image(resource_reference<const buffer_t> source,
                                                                      resource_reference<image_t> destination,
                                                                      std::optional<vk::ImageAspectFlags> aspect,
                                                                      sync sync_handler) {
    return copy_buffer_to_image_mip_level(source, destination, 0, aspect, std::move(sync_handler));
}

} // namespace tsk
