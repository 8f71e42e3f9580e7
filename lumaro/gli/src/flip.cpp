// Vertical flip. A block stores its four texel rows in fixed places (one byte
// of 2-bit colour indices per row in BC1 colour blocks, 16 bits of 4-bit
// alphas per row in BC2, 12 bits of 3-bit indices per row in BC3 alpha and BC4
// and BC5 channel blocks), so a block turns upside down by permuting those
// rows; its endpoints stay. A picture turns upside down by doing that to every
// block and reversing the order of the block rows.
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "gli/gli.hpp"

namespace gli {

namespace {

// Texel row r of the block goes to row order[r].
using row_order = std::array<std::uint32_t, 4>;

// Four rows of 2-bit indices, one byte each, at `rows`.
void flip_colour_rows(std::byte* rows, const row_order& order) {
    std::array<std::byte, 4> source{};
    std::memcpy(source.data(), rows, 4);
    for (std::uint32_t r = 0; r < 4; ++r) {
        rows[order[r]] = source[r];
    }
}

// Four rows of 4-bit alphas, two bytes each, at `rows`.
void flip_explicit_alpha_rows(std::byte* rows, const row_order& order) {
    std::array<std::byte, 8> source{};
    std::memcpy(source.data(), rows, 8);
    for (std::uint32_t r = 0; r < 4; ++r) {
        std::memcpy(rows + 2 * order[r], source.data() + 2 * r, 2);
    }
}

// An 8-byte block of two endpoints and 48 bits of 3-bit indices, little
// endian, 12 bits per row.
void flip_interpolated_channel(std::byte* block, const row_order& order) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) {
        bits |= std::uint64_t{std::to_integer<std::uint8_t>(block[2 + i])} << (8 * i);
    }
    std::uint64_t flipped = 0;
    for (std::uint32_t r = 0; r < 4; ++r) {
        flipped |= ((bits >> (12 * r)) & 0xFFF) << (12 * order[r]);
    }
    for (int i = 0; i < 6; ++i) {
        block[2 + i] = static_cast<std::byte>((flipped >> (8 * i)) & 0xFF);
    }
}

void flip_block(VkFormat format, std::byte* block, const row_order& order) {
    switch (format) {
    case VK_FORMAT_BC1_RGB_UNORM_BLOCK:
    case VK_FORMAT_BC1_RGB_SRGB_BLOCK:
    case VK_FORMAT_BC1_RGBA_UNORM_BLOCK:
    case VK_FORMAT_BC1_RGBA_SRGB_BLOCK:
        flip_colour_rows(block + 4, order);
        break;
    case VK_FORMAT_BC2_UNORM_BLOCK:
    case VK_FORMAT_BC2_SRGB_BLOCK:
        flip_explicit_alpha_rows(block, order);
        flip_colour_rows(block + 12, order);
        break;
    case VK_FORMAT_BC3_UNORM_BLOCK:
    case VK_FORMAT_BC3_SRGB_BLOCK:
        flip_interpolated_channel(block, order);
        flip_colour_rows(block + 12, order);
        break;
    case VK_FORMAT_BC4_UNORM_BLOCK:
    case VK_FORMAT_BC4_SNORM_BLOCK:
        flip_interpolated_channel(block, order);
        break;
    case VK_FORMAT_BC5_UNORM_BLOCK:
    case VK_FORMAT_BC5_SNORM_BLOCK:
        flip_interpolated_channel(block, order);
        flip_interpolated_channel(block + 8, order);
        break;
    default:
        break;
    }
}

bool flips_by_blocks(VkFormat format) {
    return format >= VK_FORMAT_BC1_RGB_UNORM_BLOCK && format <= VK_FORMAT_BC5_SNORM_BLOCK;
}

// The rows of a block that hold texels of a level `height` high: all four, or
// the first `height` of its single row of blocks; they are mirrored, the
// others stay where they are.
row_order rows_to_mirror(std::uint32_t height) {
    const std::uint32_t used = height < 4 ? height : 4;
    row_order order{0, 1, 2, 3};
    for (std::uint32_t r = 0; r < used; ++r) {
        order[r] = used - 1 - r;
    }
    return order;
}

// One image (a level of one face of one layer), slice by slice, from source to destination.
void flip_image(VkFormat format, extent3d extent, const std::byte* source, std::byte* destination) {
    const format_layout layout = layout_of(format);
    const std::size_t row_bytes =
        (std::size_t{extent.x} + layout.block_width - 1) / layout.block_width * layout.block_bytes;
    const std::size_t rows = (std::size_t{extent.y} + layout.block_height - 1) / layout.block_height;
    const std::size_t slice_bytes = row_bytes * rows;
    const bool blocks = layout.block_height > 1;
    const row_order order = rows_to_mirror(extent.y);
    for (std::size_t z = 0; z < extent.z; ++z) {
        const std::byte* from = source + z * slice_bytes;
        std::byte* to = destination + z * slice_bytes;
        for (std::size_t row = 0; row < rows; ++row) {
            std::byte* target_row = to + (rows - 1 - row) * row_bytes;
            std::memcpy(target_row, from + row * row_bytes, row_bytes);
            if (blocks) {
                for (std::size_t offset = 0; offset < row_bytes; offset += layout.block_bytes) {
                    flip_block(format, target_row + offset, order);
                }
            }
        }
    }
}

void check_flippable(const texture& source) {
    const format_layout layout = layout_of(source.format());
    if (layout.block_height == 1) {
        return;
    }
    if (!flips_by_blocks(source.format())) {
        throw std::invalid_argument("Can't flip a texture of format " + std::to_string(source.format()) +
                                    ": only BC1 to BC5 blocks can be flipped without decoding them.");
    }
    for (std::size_t level = 0; level < source.levels(); ++level) {
        const std::uint32_t height = source.extent(level).y;
        // Rows would have to move between blocks with different endpoints.
        if (height > 4 && height % 4 != 0) {
            throw std::invalid_argument("Can't flip block-compressed level " + std::to_string(level) + " of height " +
                                        std::to_string(height) + ": a height above four must be a multiple of four.");
        }
    }
}

} // namespace

texture flip(const texture& source) {
    if (source.empty()) {
        return {};
    }
    check_flippable(source);
    texture result = source;
    for (std::size_t layer = 0; layer < source.layers(); ++layer) {
        for (std::size_t face = 0; face < source.faces(); ++face) {
            for (std::size_t level = 0; level < source.levels(); ++level) {
                flip_image(source.format(), source.extent(level), source.data(layer, face, level),
                           result.data(layer, face, level));
            }
        }
    }
    return result;
}

} // namespace gli
