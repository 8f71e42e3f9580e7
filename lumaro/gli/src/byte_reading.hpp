// Helpers of the file readers: little-endian words at an offset, and sizes
// computed without overflow from header values that may be lies.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "gli/gli.hpp"

namespace gli::detail {

inline std::uint32_t read_u32(const std::byte* bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= std::uint32_t{std::to_integer<std::uint8_t>(bytes[offset + i])} << (8 * i);
    }
    return value;
}

inline std::uint32_t byte_swapped(std::uint32_t value) {
    return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
}

// Levels of a full chain for the largest of the extents.
inline std::size_t full_chain_levels(extent3d extent) {
    std::uint32_t largest = std::max({extent.x, extent.y, extent.z, 1u});
    std::size_t levels = 1;
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

// Bytes of every level of one face, or nothing when the count overflows.
inline std::optional<std::size_t> chain_bytes(VkFormat format, extent3d extent, std::size_t levels) {
    std::size_t total = 0;
    for (std::size_t level = 0; level < levels; ++level) {
        const auto at = [level](std::uint32_t size) { return std::max<std::uint32_t>(1u, size >> level); };
        const format_layout layout = layout_of(format);
        const std::size_t columns = (std::size_t{at(extent.x)} + layout.block_width - 1) / layout.block_width;
        const std::size_t rows = (std::size_t{at(extent.y)} + layout.block_height - 1) / layout.block_height;
        std::size_t bytes = 0;
        if (__builtin_mul_overflow(columns, rows, &bytes) || __builtin_mul_overflow(bytes, at(extent.z), &bytes) ||
            __builtin_mul_overflow(bytes, layout.block_bytes, &bytes) || __builtin_add_overflow(total, bytes, &total)) {
            return std::nullopt;
        }
    }
    return total;
}

// Bytes of the whole storage of a texture of these counts, or nothing on overflow.
inline std::optional<std::size_t> storage_bytes(VkFormat format, extent3d extent, std::size_t layers, std::size_t faces,
                                                std::size_t levels) {
    const auto chain = chain_bytes(format, extent, levels);
    std::size_t total = 0;
    if (!chain || __builtin_mul_overflow(*chain, layers, &total) || __builtin_mul_overflow(total, faces, &total)) {
        return std::nullopt;
    }
    return total;
}

// Sets the reason, when asked for one, and gives the empty texture.
inline texture refuse(std::string* refusal, std::string reason) {
    if (refusal != nullptr) {
        *refusal = std::move(reason);
    }
    return {};
}

} // namespace gli::detail
