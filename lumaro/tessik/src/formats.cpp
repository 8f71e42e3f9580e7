/*
 * Answers questions about a vk::Format, such as its component count, numeric kind or image
 * aspects, by looking up its numeric value in fixed sets. The aspect function combines the depth
 * and stencil lookups and treats whatever matches neither as color.
 */
#include "tsk/formats.hpp"

#include <initializer_list>
#include <unordered_set>

namespace tsk {

namespace {
using format_set = std::unordered_set<int>;

format_set make_set(std::initializer_list<int> members) {
    return format_set(members);
}

// Both ends of a range are included, so {131, 146} adds 16 values; `singles` adds values outside
// the ranges.
format_set make_range_set(std::initializer_list<std::pair<int, int>> ranges, std::initializer_list<int> singles = {}) {
    format_set result(singles);
    for (auto [first, last] : ranges) {
        for (int f = first; f <= last; ++f) {
            result.insert(f);
        }
    }
    return result;
}

bool contains(const format_set& set, vk::Format format) {
    return set.count(static_cast<int>(format)) != 0;
}
} // namespace

// Function-local statics: built once on first use, safely against concurrent first use.
bool is_srgb_format(vk::Format format) {
    static const auto set = make_set({15, 22, 29, 36, 43, 50, 57, 132, 134, 136, 138, 146});
    return contains(set, format);
}

// The sRGB values up to 57 are members here too, so a true result does not rule out
// is_srgb_format. No value is in both this set and the int8 set.
bool is_uint8_format(vk::Format format) {
    static const auto set = make_set({9,  11, 13, 15, 16, 18, 20, 22, 23, 25, 27, 29, 30, 32,
                                      34, 36, 37, 39, 41, 43, 44, 46, 48, 50, 51, 53, 55, 57});
    return contains(set, format);
}

bool is_int8_format(vk::Format format) {
    static const auto set =
        make_set({10, 12, 14, 17, 19, 21, 24, 26, 28, 31, 33, 35, 38, 40, 42, 45, 47, 49, 52, 54, 56});
    return contains(set, format);
}

// Holds one value for each component count: 76, 83, 90 and 97 are in the sets for one, two, three
// and four components.
bool is_float16_format(vk::Format format) {
    static const auto set = make_set({76, 83, 90, 97});
    return contains(set, format);
}

bool is_block_compressed_format(vk::Format format) {
    static const auto set = make_range_set({{131, 146}});
    return contains(set, format);
}

bool has_stencil_component(vk::Format format) {
    static const auto set = make_set({128, 129, 130});
    return contains(set, format);
}

bool is_depth_format(vk::Format format) {
    static const auto set = make_set({124, 126, 128, 129, 130});
    return contains(set, format);
}

// The four component sets do not overlap, but a format can be in none of them: 135 to 146 are
// block-compressed and have no component count here.
bool is_1component_format(vk::Format format) {
    static const auto set = make_range_set({{9, 15}, {70, 76}, {98, 100}}, {112});
    return contains(set, format);
}

bool is_2component_format(vk::Format format) {
    static const auto set = make_range_set({{16, 22}, {77, 83}, {101, 103}}, {115});
    return contains(set, format);
}

bool is_3component_format(vk::Format format) {
    static const auto set = make_range_set({{23, 36}, {84, 90}, {104, 106}, {116, 118}}, {4, 5, 122, 131, 132});
    return contains(set, format);
}

bool is_4component_format(vk::Format format) {
    static const auto set = make_range_set({{37, 69}, {91, 97}, {107, 109}, {119, 121}}, {2, 3, 6, 7, 8, 133, 134});
    return contains(set, format);
}

vk::ImageAspectFlags aspect_flags_for_format(vk::Format format) {
    // This format and eS8Uint are not in the depth and stencil sets, so without the early returns
    // they would end up as color.
    if (format == vk::Format::eX8D24UnormPack32) {
        return vk::ImageAspectFlagBits::eDepth;
    }
    if (format == vk::Format::eS8Uint) {
        return vk::ImageAspectFlagBits::eStencil;
    }
    // A value in both sets, such as 129, gets both aspects.
    vk::ImageAspectFlags aspects;
    if (is_depth_format(format)) {
        aspects |= vk::ImageAspectFlagBits::eDepth;
    }
    if (has_stencil_component(format)) {
        aspects |= vk::ImageAspectFlagBits::eStencil;
    }
    return aspects ? aspects : vk::ImageAspectFlags(vk::ImageAspectFlagBits::eColor);
}

} // namespace tsk
