// The vertical flip as a property: decoding the flipped texture gives the
// decoded picture upside down, level by level down to 1 x 1. Block textures
// are decoded by the device (each level blitted from a block image into an
// RGBA8 image and read back through a buffer), so the check does not rest on
// this code's own reading of the block layout.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "gli/gli.hpp"
#include "gpu_test.hpp"
#include "host_memory.hpp"
#include "texture_files.hpp"

namespace {

using kav_test::flipped_rows;
using kav_test::random_picture;
using kav_test::rgba_picture;

// Level pictures of w x h down to 1 x 1, each of its own random texels.
std::vector<rgba_picture> random_levels(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    // Each level halves the one before, so 8 x 16 gives 8x16, 4x8, 2x4, 1x2 and 1x1, five pictures
    // in all.
    std::vector<rgba_picture> levels;
    // The loop has no bound of its own and ends at the return below. The longer side reaches 1
    // before the shift count could reach 32, so the shifts stay defined.
    for (std::uint32_t level = 0;; ++level) {
        // The shorter side shifts to 0 first and is held at 1: 16 x 2 goes on as 8x1, 4x1, 2x1,
        // 1x1.
        const std::uint32_t w = std::max(1u, width >> level);
        const std::uint32_t h = std::max(1u, height >> level);
        // A different seed for each level makes a flip that takes its rows from the wrong level
        // show up as a mismatch.
        levels.push_back(random_picture(w, h, seed + level));
        if (w == 1 && h == 1) {
            return levels;
        }
    }
}

// Encodes the pictures in the given format and copies them level by level into a texture of one
// layer and one face. The texture is created with the extent, format and level count of the
// encoded contents. The copy length comes from the texture, so the encoded image of a level must
// hold at least that many bytes.
gli::texture texture_of(VkFormat format, const std::vector<rgba_picture>& pictures) {
    const auto contents = kav_test::single_texture(format, pictures);
    gli::texture texture(gli::target::target2d, format, {contents.mWidth, contents.mHeight, 1}, 1, 1, contents.mLevels);
    for (std::uint32_t level = 0; level < contents.mLevels; ++level) {
        std::memcpy(texture.data(0, 0, level), contents.image(0, 0, level).data(), texture.size(level));
    }
    return texture;
}

// The levels are 8x4, 4x2, 2x1 and 1x1, so the last two have a single row and must come through
// unchanged.
TEST(texture_flip, plain_texels_swap_rows_level_by_level) {
    const auto pictures = random_levels(8, 4, 3);
    const auto flipped = gli::flip(texture_of(VK_FORMAT_R8G8B8A8_UNORM, pictures));
    for (std::size_t level = 0; level < pictures.size(); ++level) {
        // The expected bytes come from turning the picture over before it is encoded, not from
        // moving bytes of the texture, so the check has its own way to the answer.
        const auto expected = kav_test::encode(VK_FORMAT_R8G8B8A8_UNORM, flipped_rows(pictures[level]));
        // Must stop the test on a mismatch, because the comparison below reads expected.size()
        // bytes from both sides.
        ASSERT_EQ(flipped.size(level), expected.size());
        EXPECT_EQ(std::memcmp(flipped.data(0, 0, level), expected.data(), expected.size()), 0) << "level " << level;
    }
}

// Needs no device and no decoding: whatever a flip does to the blocks, a second one has to undo it
// bit for bit.
TEST(texture_flip, flipping_twice_gives_the_texture_back) {
    for (const VkFormat format : {VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC2_UNORM_BLOCK, VK_FORMAT_BC3_UNORM_BLOCK,
                                  VK_FORMAT_BC4_UNORM_BLOCK, VK_FORMAT_BC5_UNORM_BLOCK, VK_FORMAT_R8G8B8A8_UNORM}) {
        // 8x16 down to 1x1: heights 16, 8, 4, 2, 1 and widths to 1.
        const auto texture = texture_of(format, random_levels(8, 16, 11));
        const auto once = gli::flip(texture);
        // Without this check a flip that returned its input unchanged would pass the next one. It
        // relies on the random texels, since a picture that is symmetric from top to bottom equals
        // its own flip.
        EXPECT_NE(once, texture) << "format " << format;
        EXPECT_EQ(gli::flip(once), texture) << "format " << format;
    }
}

// The BC1 case needs its second level to fail: 12 rows are three whole rows of blocks, but level 1
// is 6 high. Upside down, its first block would hold rows 5, 4, 3 and 2, of which 5 and 4 lie in
// the second row of blocks and 3 and 2 in the first. No texels are written into these textures, so
// the refusal has to follow from format and extent.
TEST(texture_flip, what_cannot_be_flipped_without_decoding_is_refused) {
    // BC6H and BC7 blocks place their rows by mode; a level 6 high would need rows from two blocks in one.
    const std::vector<gli::texture> cases{
        gli::texture(gli::target::target2d, VK_FORMAT_BC6H_UFLOAT_BLOCK, {8, 8, 1}, 1, 1, 1),
        gli::texture(gli::target::target2d, VK_FORMAT_BC7_UNORM_BLOCK, {8, 8, 1}, 1, 1, 4),
        gli::texture(gli::target::target2d, VK_FORMAT_BC1_RGB_UNORM_BLOCK, {12, 12, 1}, 1, 1, 2),
    };
    for (const auto& texture : cases) {
        EXPECT_THROW(gli::flip(texture), std::invalid_argument) << "format " << texture.format();
    }
    // A plain texture of that height flips, and an empty one gives an empty one.
    EXPECT_NO_THROW(gli::flip(gli::texture(gli::target::target2d, VK_FORMAT_R8G8B8A8_UNORM, {12, 12, 1}, 1, 1, 2)));
    EXPECT_TRUE(gli::flip(gli::texture()).empty());
}

// Adds a decoder run by the device to the fixture, whose base provides device() and root().
class texture_flip_on_device : public kav_test::gpu_test {
protected:
    // The caller owns both results, the image as the return value and its memory through the last
    // parameter. The memory has to stay alive for as long as the image is used.
    vk::UniqueImage make_image(vk::Format format, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                               vk::UniqueDeviceMemory& memory) {
        // One set of usage flags serves both images of decode: the block image is filled by a copy
        // and read by a blit, the RGBA8 image is filled by that blit and read by a copy.
        auto image = device().createImageUnique(vk::ImageCreateInfo{
            .imageType = vk::ImageType::e2D,
            .format = format,
            .extent = {width, height, 1},
            .mipLevels = levels,
            .arrayLayers = 1,
            .samples = vk::SampleCountFlagBits::e1,
            .tiling = vk::ImageTiling::eOptimal,
            .usage = vk::ImageUsageFlagBits::eTransferSrc | vk::ImageUsageFlagBits::eTransferDst,
            .sharingMode = vk::SharingMode::eExclusive,
            .initialLayout = vk::ImageLayout::eUndefined,
        });
        // The size and memory types can only be asked of an existing image, and the memory must be
        // bound before a command uses the image.
        memory = kav_test::allocate_memory(root(), device().getImageMemoryRequirements(*image),
                                           vk::MemoryPropertyFlagBits::eDeviceLocal);
        device().bindImageMemory(*image, *memory, 0);
        return image;
    }

    // Every level of the texture as the device decodes it.
    std::vector<rgba_picture> decode(const gli::texture& texture) {
        // The texture goes from a host buffer into a block image, by blit into an RGBA8 image,
        // from there into a second host buffer, and at last into one picture per level.
        const auto levels = static_cast<std::uint32_t>(texture.levels());
        const auto extent = texture.extent(0);
        // Declared ahead of the images so that they are destroyed after them; locals go in reverse
        // order, and memory should not be freed under a live image.
        vk::UniqueDeviceMemory block_memory;
        vk::UniqueDeviceMemory rgba_memory;
        // The cast works because vk::Format has the same numeric values as VkFormat.
        auto blocks = make_image(static_cast<vk::Format>(texture.format()), extent.x, extent.y, levels, block_memory);
        auto rgba = make_image(vk::Format::eR8G8B8A8Unorm, extent.x, extent.y, levels, rgba_memory);
        // Holds the texture's whole storage as it is, so a level's offset in the buffer equals its
        // offset from texture.data().
        auto source = kav_test::make_host_buffer(root(), vk::BufferUsageFlagBits::eTransferSrc,
                                                 std::span(texture.data(), texture.size()));
        std::vector<std::size_t> read_back_offsets;
        std::size_t read_back_size = 0;
        // Packs the decoded levels one after another at 4 bytes a texel. For 8 x 8 the offsets are
        // 0, 256, 320 and 336 and the buffer is 340 bytes long.
        for (std::uint32_t level = 0; level < levels; ++level) {
            read_back_offsets.push_back(read_back_size);
            read_back_size += std::size_t{texture.extent(level).x} * texture.extent(level).y * 4;
        }
        auto read_back = kav_test::make_host_buffer(root(), vk::BufferUsageFlagBits::eTransferDst, read_back_size);

        // Covers all mip levels, so a single barrier moves a whole image to its next layout.
        const vk::ImageSubresourceRange all_levels{.aspectMask = vk::ImageAspectFlagBits::eColor,
                                                   .baseMipLevel = 0,
                                                   .levelCount = levels,
                                                   .baseArrayLayer = 0,
                                                   .layerCount = 1};
        auto barrier = [&](vk::Image image, vk::ImageLayout from, vk::ImageLayout to, vk::AccessFlags source_access,
                           vk::AccessFlags destination_access) {
            return vk::ImageMemoryBarrier{.srcAccessMask = source_access,
                                          .dstAccessMask = destination_access,
                                          .oldLayout = from,
                                          .newLayout = to,
                                          .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                          .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                          .image = image,
                                          .subresourceRange = all_levels};
        };
        auto layers_of = [](std::uint32_t level) {
            return vk::ImageSubresourceLayers{
                .aspectMask = vk::ImageAspectFlagBits::eColor, .mipLevel = level, .baseArrayLayer = 0, .layerCount = 1};
        };
        using L = vk::ImageLayout;
        using A = vk::AccessFlagBits;
        constexpr auto transfer = vk::PipelineStageFlagBits::eTransfer;
        // The mapped read further down needs these commands to have finished by the time this call
        // returns.
        kav_test::submit_and_wait(root(), [&](vk::CommandBuffer cb) {
            // Starting from eUndefined drops the old contents, which is fine here because each
            // level is then written in full.
            cb.pipelineBarrier(transfer, transfer, {}, {}, {},
                               {barrier(*blocks, L::eUndefined, L::eTransferDstOptimal, {}, A::eTransferWrite),
                                barrier(*rgba, L::eUndefined, L::eTransferDstOptimal, {}, A::eTransferWrite)});
            for (std::uint32_t level = 0; level < levels; ++level) {
                const auto e = texture.extent(level);
                const auto offset = static_cast<std::size_t>(texture.data(0, 0, level) - texture.data());
                // The extent is in texels, not blocks. A 2 x 2 level still takes a whole 4 x 4
                // block from the buffer, and Vulkan accepts the smaller extent because it reaches
                // the edge of the level.
                cb.copyBufferToImage(*source.mBuffer, *blocks, L::eTransferDstOptimal,
                                     vk::BufferImageCopy{.bufferOffset = offset,
                                                         .imageSubresource = layers_of(level),
                                                         .imageExtent = {e.x, e.y, 1}});
            }
            // The blit must not start before the copies have landed, and it needs the block image
            // in the layout for reading.
            cb.pipelineBarrier(
                transfer, transfer, {}, {}, {},
                barrier(*blocks, L::eTransferDstOptimal, L::eTransferSrcOptimal, A::eTransferWrite, A::eTransferRead));
            for (std::uint32_t level = 0; level < levels; ++level) {
                const auto e = texture.extent(level);
                const vk::Offset3D end{static_cast<std::int32_t>(e.x), static_cast<std::int32_t>(e.y), 1};
                // The blit is the step that decodes, as it converts between the two formats. Both
                // regions have the same size, so nearest filtering takes texel for texel and mixes
                // no neighbours.
                cb.blitImage(*blocks, L::eTransferSrcOptimal, *rgba, L::eTransferDstOptimal,
                             vk::ImageBlit{.srcSubresource = layers_of(level),
                                           .srcOffsets = std::array<vk::Offset3D, 2>{vk::Offset3D{0, 0, 0}, end},
                                           .dstSubresource = layers_of(level),
                                           .dstOffsets = std::array<vk::Offset3D, 2>{vk::Offset3D{0, 0, 0}, end}},
                             vk::Filter::eNearest);
            }
            cb.pipelineBarrier(
                transfer, transfer, {}, {}, {},
                barrier(*rgba, L::eTransferDstOptimal, L::eTransferSrcOptimal, A::eTransferWrite, A::eTransferRead));
            for (std::uint32_t level = 0; level < levels; ++level) {
                const auto e = texture.extent(level);
                cb.copyImageToBuffer(*rgba, L::eTransferSrcOptimal, *read_back.mBuffer,
                                     vk::BufferImageCopy{.bufferOffset = read_back_offsets[level],
                                                         .imageSubresource = layers_of(level),
                                                         .imageExtent = {e.x, e.y, 1}});
            }
            // Makes the copied bytes visible to the host. Waiting for the commands to finish does
            // not do that by itself.
            const vk::MemoryBarrier to_host{.srcAccessMask = A::eTransferWrite, .dstAccessMask = A::eHostRead};
            cb.pipelineBarrier(transfer, vk::PipelineStageFlagBits::eHost, {}, to_host, {}, {});
        });

        std::vector<rgba_picture> pictures;
        const auto* mapped = static_cast<const std::byte*>(device().mapMemory(*read_back.mMemory, 0, VK_WHOLE_SIZE));
        for (std::uint32_t level = 0; level < levels; ++level) {
            const auto e = texture.extent(level);
            // The texels are allocated first and then filled as raw bytes, so rgba_texel has to be
            // 4 bytes with its channels in the order of the RGBA8 image.
            rgba_picture picture{e.x, e.y, std::vector<kav_test::rgba_texel>(std::size_t{e.x} * e.y)};
            std::memcpy(picture.mTexels.data(), mapped + read_back_offsets[level], picture.mTexels.size() * 4);
            pictures.push_back(std::move(picture));
        }
        device().unmapMemory(*read_back.mMemory);
        return pictures;
    }
};

// Compares decoded with decoded, not with the random pictures, so the loss from block compression
// plays no part. A flip only reorders texels within and between blocks and leaves their colours
// alone, which is why the comparison can be exact.
TEST_F(texture_flip_on_device, decoding_the_flipped_texture_gives_the_decoded_picture_upside_down) {
    for (const VkFormat format : {VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC2_UNORM_BLOCK, VK_FORMAT_BC3_UNORM_BLOCK,
                                  VK_FORMAT_BC4_UNORM_BLOCK, VK_FORMAT_BC5_UNORM_BLOCK}) {
        // Levels 8x8, 4x4, 2x2 and 1x1; a 16x2 texture adds levels 2 and 1 high in a wide row of blocks.
        for (const auto& [width, height] : {std::pair{8u, 8u}, std::pair{16u, 2u}}) {
            // The format's number doubles as the seed, so each format gets texels of its own.
            const auto texture = texture_of(format, random_levels(width, height, format));
            const auto decoded = decode(texture);
            const auto decoded_flipped = decode(gli::flip(texture));
            ASSERT_EQ(decoded.size(), decoded_flipped.size());
            for (std::size_t level = 0; level < decoded.size(); ++level) {
                // The low levels are the delicate ones: at 2 x 2 the flip has to swap rows 0 and 1
                // of the block. Swapping row 0 with row 3, as in a full block, would bring padding
                // into the picture.
                EXPECT_EQ(decoded_flipped[level].mTexels, flipped_rows(decoded[level]).mTexels)
                    << "format " << format << ", " << width << "x" << height << " level " << level;
            }
        }
    }
}

} // namespace
