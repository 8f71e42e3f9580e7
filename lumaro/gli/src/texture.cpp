/*
 * Computes how many bytes the images of a texture take and where each one lies in a single block
 * of storage. The constructor adds up the sizes of the levels from layout_of and image_size, and
 * the data methods later turn those sums into addresses.
 */
#include <algorithm>

#include "gli/gli.hpp"

namespace gli {

bool is_known_format(VkFormat format) noexcept {
    return layout_of(format).block_bytes != 0;
}

format_layout layout_of(VkFormat format) noexcept {
    switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_SRGB:
        return {1, 1, 4};
    case VK_FORMAT_BC1_RGB_UNORM_BLOCK:
    case VK_FORMAT_BC1_RGB_SRGB_BLOCK:
    case VK_FORMAT_BC1_RGBA_UNORM_BLOCK:
    case VK_FORMAT_BC1_RGBA_SRGB_BLOCK:
    case VK_FORMAT_BC4_UNORM_BLOCK:
    case VK_FORMAT_BC4_SNORM_BLOCK:
        return {4, 4, 8};
    case VK_FORMAT_BC2_UNORM_BLOCK:
    case VK_FORMAT_BC2_SRGB_BLOCK:
    case VK_FORMAT_BC3_UNORM_BLOCK:
    case VK_FORMAT_BC3_SRGB_BLOCK:
    case VK_FORMAT_BC5_UNORM_BLOCK:
    case VK_FORMAT_BC5_SNORM_BLOCK:
    case VK_FORMAT_BC6H_UFLOAT_BLOCK:
    case VK_FORMAT_BC6H_SFLOAT_BLOCK:
    case VK_FORMAT_BC7_UNORM_BLOCK:
    case VK_FORMAT_BC7_SRGB_BLOCK:
        return {4, 4, 16};
    default:
        return {};
    }
}

// Partly filled blocks count in full: a 5x5 BC1 image has (5 + 3) / 4 = 2 columns and 2 rows, so 2
// * 2 * 8 = 32 bytes. An unknown format gives 0, which also avoids dividing by its block width of
// 0.
std::size_t image_size(VkFormat format, extent3d extent) noexcept {
    const format_layout layout = layout_of(format);
    if (layout.block_bytes == 0) {
        return 0;
    }
    const std::size_t columns = (std::size_t{extent.x} + layout.block_width - 1) / layout.block_width;
    const std::size_t rows = (std::size_t{extent.y} + layout.block_height - 1) / layout.block_height;
    return columns * rows * extent.z * layout.block_bytes;
}

namespace {

// Halves once per level, down to 1: 5 gives 2, 1, 1. Shifting a 32-bit value by 32 or more is
// undefined, hence the test.
std::uint32_t at_level(std::uint32_t size, std::size_t level) {
    return std::max(1u, level >= 32 ? 0u : size >> level);
}

} // namespace

texture::texture(gli::target target, VkFormat format, extent3d extent, std::size_t layers, std::size_t faces,
                 std::size_t levels)
    : mTarget(target), mFormat(format), mExtent(extent), mLayers(layers), mFaces(faces), mLevels(levels) {
    mLevelOffsets.reserve(levels);
    for (std::size_t level = 0; level < levels; ++level) {
        mLevelOffsets.push_back(mFaceBytes);
        mFaceBytes += image_size(format, this->extent(level));
    }
    mStorage.resize(mFaceBytes * faces * layers);
}

extent3d texture::extent(std::size_t level) const noexcept {
    return {at_level(mExtent.x, level), at_level(mExtent.y, level), at_level(mExtent.z, level)};
}

std::size_t texture::size(std::size_t level) const noexcept {
    return level < mLevels ? image_size(mFormat, extent(level)) : 0;
}

// The indices must be in range, as none is checked. With 6 faces of RGBA8, 4x4 and 3 levels, a
// face takes 64 + 16 + 4 = 84 bytes; layer 1, face 2, level 1 lies at (1 * 6 + 2) * 84 + 64 = 736.
std::size_t texture::offset_of(std::size_t layer, std::size_t face, std::size_t level) const noexcept {
    return (layer * mFaces + face) * mFaceBytes + mLevelOffsets[level];
}

std::byte* texture::data(std::size_t layer, std::size_t face, std::size_t level) noexcept {
    return mStorage.data() + offset_of(layer, face, level);
}

const std::byte* texture::data(std::size_t layer, std::size_t face, std::size_t level) const noexcept {
    return mStorage.data() + offset_of(layer, face, level);
}

} // namespace gli
