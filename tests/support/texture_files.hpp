// Small texture files written by the tests themselves: pictures encoded into
// BC blocks with stb's block compressors, DDS (legacy or DX10 header) and
// KTX 1.1 writers over them, and PNG and HDR files through stb_image_write.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vulkan/vulkan_core.h>

namespace kav_test {

using rgba_texel = std::array<std::uint8_t, 4>;

// Texels row by row, the top row first.
struct rgba_picture {
    std::uint32_t mWidth = 0;
    std::uint32_t mHeight = 0;
    std::vector<rgba_texel> mTexels;

    rgba_texel at(std::uint32_t x, std::uint32_t y) const { return mTexels.at(std::size_t{y} * mWidth + x); }
};

// A picture of pseudo-random texels, the same for the same seed.
rgba_picture random_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed);
// The picture with its rows in reverse order.
rgba_picture flipped_rows(const rgba_picture& picture);

// The picture in the format's blocks, block rows top first: BC1 (colour), BC2
// (explicit 4-bit alpha and colour), BC3 (interpolated alpha and colour), BC4
// (red), BC5 (red and green) from stb's compressors, or the texels themselves
// for R8G8B8A8. Partial blocks repeat the edge texels. Any other format:
// std::invalid_argument.
std::vector<std::byte> encode(VkFormat format, const rgba_picture& picture);

// The contents of a texture file: for each layer and face, its levels from 0
// (images(layer, face)[level] = that level's bytes).
struct texture_contents {
    VkFormat mFormat = VK_FORMAT_UNDEFINED;
    std::uint32_t mWidth = 0;
    std::uint32_t mHeight = 0;
    std::uint32_t mDepth = 1;
    std::uint32_t mLayers = 1;
    std::uint32_t mFaces = 1;
    std::uint32_t mLevels = 1;
    std::vector<std::vector<std::byte>> mImages; // (layer * faces + face) * levels + level

    std::vector<std::byte>& image(std::uint32_t layer, std::uint32_t face, std::uint32_t level) {
        return mImages.at((std::size_t{layer} * mFaces + face) * mLevels + level);
    }
    const std::vector<std::byte>& image(std::uint32_t layer, std::uint32_t face, std::uint32_t level) const {
        return mImages.at((std::size_t{layer} * mFaces + face) * mLevels + level);
    }
};

// One 2D layer and face whose levels are the pictures, encoded in the format.
texture_contents single_texture(VkFormat format, const std::vector<rgba_picture>& levels);
// Contents whose every image is filled with bytes that tell it apart from the
// others (not meaningful texels), sized for the format and extents.
texture_contents patterned_contents(VkFormat format, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                    std::uint32_t layers, std::uint32_t faces, std::uint32_t levels);

// How a DDS file names its format. Empty fields: derived from the contents'
// format (a four-character code where a legacy one exists, else the DX10 header).
struct dds_naming {
    std::optional<std::uint32_t> mFourCC;     // legacy header with this code
    bool mAlphaPixels = false;                // the legacy alpha-pixels flag
    std::optional<std::uint32_t> mDxgiFormat; // DX10 header with this format

    static dds_naming legacy(std::uint32_t code, bool alpha_pixels = false) {
        dds_naming naming;
        naming.mFourCC = code;
        naming.mAlphaPixels = alpha_pixels;
        return naming;
    }
    static dds_naming dx10(std::uint32_t dxgi_format) {
        dds_naming naming;
        naming.mDxgiFormat = dxgi_format;
        return naming;
    }
};

// Byte offsets of DDS header fields from the start of the file.
namespace dds_field {
inline constexpr std::size_t header_size = 4;
inline constexpr std::size_t height = 12;
inline constexpr std::size_t width = 16;
inline constexpr std::size_t mip_count = 28;
inline constexpr std::size_t pixel_format_size = 76;
inline constexpr std::size_t caps2 = 112;
inline constexpr std::size_t dxgi_format = 128;
inline constexpr std::size_t dx10_array_size = 140;
inline constexpr std::size_t legacy_data = 128;
} // namespace dds_field

std::vector<std::byte> dds_file(const texture_contents& contents, const dds_naming& naming = {});

// Byte offsets of KTX header fields from the start of the file.
namespace ktx_field {
inline constexpr std::size_t endianness = 12;
inline constexpr std::size_t internal_format = 28;
inline constexpr std::size_t width = 36;
inline constexpr std::size_t faces = 52;
inline constexpr std::size_t mip_count = 56;
// The writer puts one key and value pair (an orientation of 28 bytes) before the levels.
inline constexpr std::size_t key_value_data_size = 60;
inline constexpr std::size_t first_level_size = 92;
} // namespace ktx_field

// internal_format empty: the one of the contents' format. swapped: written in
// the other byte order.
std::vector<std::byte> ktx_file(const texture_contents& contents, std::optional<std::uint32_t> internal_format = {},
                                bool swapped = false);

// The word at a byte offset, little endian.
void set_u32(std::vector<std::byte>& bytes, std::size_t offset, std::uint32_t value);
std::uint32_t four_cc(const char (&code)[5]);

void write_file(const std::string& path, const std::vector<std::byte>& bytes);
void write_png(const std::string& path, const rgba_picture& picture);
// RGB floats row by row, top row first.
void write_hdr(const std::string& path, std::uint32_t width, std::uint32_t height, const std::vector<float>& rgb);

} // namespace kav_test
