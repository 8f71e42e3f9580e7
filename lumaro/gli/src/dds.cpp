// DDS files: "DDS ", a 124-byte header with its 32-byte pixel format, an
// optional 20-byte DX10 header (when the pixel format's four-character code is
// "DX10"), then the data of each layer and face with its levels one after
// another, which is the texture's own storage order.
#include <cstring>
#include <string>

#include "byte_reading.hpp"
#include "gli/gli.hpp"

namespace gli {

namespace {

using detail::read_u32;
using detail::refuse;

// Offsets in this reader build on these sizes: the header fields start at byte 4, a DX10 header at
// 4 + 124 = 128, and the texture data at 128, or at 148 when a DX10 header is there.
constexpr std::size_t header_offset = 4;
constexpr std::size_t header_size = 124;
constexpr std::size_t pixel_format_size = 32;
constexpr std::size_t dx10_header_size = 20;

constexpr std::uint32_t pixel_format_alpha_pixels = 0x1;
constexpr std::uint32_t pixel_format_four_cc = 0x4;
constexpr std::uint32_t pixel_format_rgb = 0x40;

// The caps2 bits decide between cube map and volume only when there is no DX10 header; with one,
// its own dimension and misc fields decide. The six face bits are 10 to 15, which together make
// 0xFC00.
constexpr std::uint32_t caps2_cube_map = 0x200;
constexpr std::uint32_t caps2_all_faces = 0xFC00;
constexpr std::uint32_t caps2_volume = 0x200000;

constexpr std::uint32_t dimension_1d = 2;
constexpr std::uint32_t dimension_2d = 3;
constexpr std::uint32_t dimension_3d = 4;
constexpr std::uint32_t misc_texture_cube = 0x4;

// Packs the characters with the first in the lowest byte, so the result compares directly with
// what read_u32 gives: "DXT1" becomes 0x31545844. The array of five takes four characters and the
// terminator, which is not used. The cast through uint8_t keeps a negative char from spreading its
// sign into the higher bytes.
constexpr std::uint32_t four_cc(const char (&code)[5]) {
    return std::uint32_t(std::uint8_t(code[0])) | std::uint32_t(std::uint8_t(code[1])) << 8 |
           std::uint32_t(std::uint8_t(code[2])) << 16 | std::uint32_t(std::uint8_t(code[3])) << 24;
}

std::string four_cc_text(std::uint32_t code) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

// Typeless formats fix the block layout but not how the values are read, so they share the case of
// the unsigned variant: 70 and 71 both give BC1 UNORM, 94 and 95 both BC6H UFLOAT.
// VK_FORMAT_UNDEFINED tells read_shape to refuse the file.
VkFormat format_of_dxgi(std::uint32_t dxgi) {
    switch (dxgi) {
    case 27: // R8G8B8A8 typeless
    case 28:
        return VK_FORMAT_R8G8B8A8_UNORM;
    case 29:
        return VK_FORMAT_R8G8B8A8_SRGB;
    case 70: // BC1 typeless
    case 71:
        return VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
    case 72:
        return VK_FORMAT_BC1_RGBA_SRGB_BLOCK;
    case 73:
    case 74:
        return VK_FORMAT_BC2_UNORM_BLOCK;
    case 75:
        return VK_FORMAT_BC2_SRGB_BLOCK;
    case 76:
    case 77:
        return VK_FORMAT_BC3_UNORM_BLOCK;
    case 78:
        return VK_FORMAT_BC3_SRGB_BLOCK;
    case 79:
    case 80:
        return VK_FORMAT_BC4_UNORM_BLOCK;
    case 81:
        return VK_FORMAT_BC4_SNORM_BLOCK;
    case 82:
    case 83:
        return VK_FORMAT_BC5_UNORM_BLOCK;
    case 84:
        return VK_FORMAT_BC5_SNORM_BLOCK;
    case 94:
    case 95:
        return VK_FORMAT_BC6H_UFLOAT_BLOCK;
    case 96:
        return VK_FORMAT_BC6H_SFLOAT_BLOCK;
    case 97:
    case 98:
        return VK_FORMAT_BC7_UNORM_BLOCK;
    case 99:
        return VK_FORMAT_BC7_SRGB_BLOCK;
    default:
        return VK_FORMAT_UNDEFINED;
    }
}

// A DXT1 file says through the alpha-pixels flag whether its one-bit alpha matters.
VkFormat format_of_four_cc(std::uint32_t code, std::uint32_t pixel_format_flags) {
    if (code == four_cc("DXT1")) {
        return (pixel_format_flags & pixel_format_alpha_pixels) ? VK_FORMAT_BC1_RGBA_UNORM_BLOCK
                                                                : VK_FORMAT_BC1_RGB_UNORM_BLOCK;
    }
    // DXT2 and DXT4 differ from DXT3 and DXT5 only in having colours premultiplied by alpha. The
    // blocks are laid out alike and the texture has no field for the difference, so it is dropped
    // here.
    if (code == four_cc("DXT2") || code == four_cc("DXT3")) {
        return VK_FORMAT_BC2_UNORM_BLOCK;
    }
    if (code == four_cc("DXT4") || code == four_cc("DXT5")) {
        return VK_FORMAT_BC3_UNORM_BLOCK;
    }
    if (code == four_cc("ATI1") || code == four_cc("BC4U")) {
        return VK_FORMAT_BC4_UNORM_BLOCK;
    }
    if (code == four_cc("BC4S")) {
        return VK_FORMAT_BC4_SNORM_BLOCK;
    }
    if (code == four_cc("ATI2") || code == four_cc("BC5U")) {
        return VK_FORMAT_BC5_UNORM_BLOCK;
    }
    if (code == four_cc("BC5S")) {
        return VK_FORMAT_BC5_SNORM_BLOCK;
    }
    return VK_FORMAT_UNDEFINED;
}

// What read_shape fills in and load_dds uses to size and copy the texture. The defaults describe a
// single 2D image straight after the header, so the path without a DX10 header changes only what
// differs. After a refusal the fields may be half filled and must not be used.
struct dds_shape {
    gli::target mTarget = gli::target::target2d;
    VkFormat mFormat = VK_FORMAT_UNDEFINED;
    extent3d mExtent{};
    std::size_t mLayers = 1;
    std::size_t mFaces = 1;
    std::size_t mDataOffset = header_offset + header_size;
};

// The shape a DDS header describes, or the reason it is refused.
std::string read_shape(const std::byte* bytes, std::size_t size, dds_shape& shape) {
    // Covers the field reads through `at` below, the last of which ends at byte 112 of the header,
    // and also the level count that load_dds reads afterwards.
    if (size < header_offset + header_size) {
        return "the file ends inside the DDS header";
    }
    // Field offsets count from the header's start, not the file's: at(12), the width, is read from
    // byte 16 of the file.
    const auto at = [bytes](std::size_t field) { return read_u32(bytes, header_offset + field); };
    if (at(0) != header_size || at(72) != pixel_format_size) {
        return "the DDS header gives wrong sizes for itself or its pixel format";
    }
    const std::uint32_t height = at(8);
    const std::uint32_t width = at(12);
    const std::uint32_t depth = at(20);
    const std::uint32_t pixel_format_flags = at(76);
    const std::uint32_t code = at(80);
    const std::uint32_t caps2 = at(108);
    if (width == 0 || height == 0) {
        return "the DDS header gives a width or height of 0";
    }
    // Depth stays 1 unless the file proves to be a volume, so a stray depth value in a 2D file or
    // cube map does not enlarge the storage or the allowed level count.
    shape.mExtent = {width, height, 1};

    if ((pixel_format_flags & pixel_format_four_cc) && code == four_cc("DX10")) {
        if (size < shape.mDataOffset + dx10_header_size) {
            return "the file ends inside the DX10 header";
        }
        const auto dx10 = [bytes](std::size_t field) { return read_u32(bytes, header_offset + header_size + field); };
        const std::uint32_t dxgi = dx10(0);
        const std::uint32_t dimension = dx10(4);
        const std::uint32_t misc = dx10(8);
        const std::uint32_t array_size = dx10(12);
        shape.mDataOffset += dx10_header_size;
        shape.mFormat = format_of_dxgi(dxgi);
        if (shape.mFormat == VK_FORMAT_UNDEFINED) {
            return "the DXGI format " + std::to_string(dxgi) + " is not one the reader knows";
        }
        if (array_size == 0) {
            return "the DX10 header gives an array size of 0";
        }
        // For a cube map this counts whole cubes, not faces: an array size of 2 gives 2 layers of
        // 6 faces, 12 images in all.
        shape.mLayers = array_size;
        const bool array = array_size > 1;
        if (dimension == dimension_1d) {
            if (height != 1) {
                return "a 1D texture must be 1 texel high";
            }
            shape.mTarget = array ? gli::target::target1d_array : gli::target::target1d;
        } else if (dimension == dimension_2d) {
            if (misc & misc_texture_cube) {
                shape.mFaces = 6;
                shape.mTarget = array ? gli::target::target_cube_array : gli::target::target_cube;
            } else {
                shape.mTarget = array ? gli::target::target2d_array : gli::target::target2d;
            }
        } else if (dimension == dimension_3d) {
            if (array || depth == 0) {
                return "a 3D texture needs a depth and can't be an array";
            }
            shape.mExtent.z = depth;
            shape.mTarget = gli::target::target3d;
        } else {
            return "the DX10 header gives the unknown resource dimension " + std::to_string(dimension);
        }
        // An empty string means success. Returning here also keeps the caps2 bits from overriding
        // what the DX10 header said.
        return {};
    }

    if (pixel_format_flags & pixel_format_four_cc) {
        shape.mFormat = format_of_four_cc(code, pixel_format_flags);
        if (shape.mFormat == VK_FORMAT_UNDEFINED) {
            return "the four-character code '" + four_cc_text(code) + "' is not one the reader knows";
        }
    } else if ((pixel_format_flags & pixel_format_rgb) && (pixel_format_flags & pixel_format_alpha_pixels) &&
               at(84) == 32 && at(88) == 0xFFu && at(92) == 0xFF00u && at(96) == 0xFF0000u && at(100) == 0xFF000000u) {
        // The masks put red in the lowest byte and alpha in the highest, which in little-endian
        // storage is the byte order R, G, B, A. The data is copied without reordering, so a file
        // with red and blue exchanged is refused.
        shape.mFormat = VK_FORMAT_R8G8B8A8_UNORM;
    } else {
        return "the uncompressed pixel layout (flags " + std::to_string(pixel_format_flags) + ", " +
               std::to_string(at(84)) + " bits) is not RGBA with 8 bits each";
    }
    if ((caps2 & caps2_cube_map) && (caps2 & caps2_volume)) {
        return "the DDS header says both cube map and volume";
    }
    if (caps2 & caps2_cube_map) {
        // Compares with the whole mask because a file may hold only some faces, while the storage
        // always has six slots per cube here; a nonzero test would accept a partial cube.
        if ((caps2 & caps2_all_faces) != caps2_all_faces) {
            return "the cube map does not have all six faces";
        }
        shape.mFaces = 6;
        shape.mTarget = gli::target::target_cube;
    } else if (caps2 & caps2_volume) {
        if (depth == 0) {
            return "the volume texture gives a depth of 0";
        }
        shape.mExtent.z = depth;
        shape.mTarget = gli::target::target3d;
    }
    return {};
}

} // namespace

// Works from cheap checks to the copy: signature, shape, level count, then byte count. The texture
// is allocated only after its size is known to fit in the file, so a header with huge extents is
// refused without a huge allocation.
texture load_dds(const void* data, std::size_t size, std::string* refusal) noexcept {
    try {
        const auto* bytes = static_cast<const std::byte*>(data);
        // The size test must come first, since read_u32 reads four bytes without checking any
        // bounds.
        if (size < 4 || read_u32(bytes, 0) != four_cc("DDS ")) {
            return refuse(refusal, "the file does not start with 'DDS '");
        }
        dds_shape shape;
        if (auto reason = read_shape(bytes, size, shape); !reason.empty()) {
            return refuse(refusal, std::move(reason));
        }
        // A count of 0 is what writers of single-level files often leave.
        const std::uint32_t mip_count = read_u32(bytes, header_offset + 24);
        const std::size_t levels = mip_count == 0 ? 1 : mip_count;
        // Must precede storage_bytes, which shifts 32-bit extents by the level number: a full
        // chain has at most 32 levels, so the shift stays below 32. A 256x64 texture may have 9
        // levels, and 10 are refused.
        if (levels > detail::full_chain_levels(shape.mExtent)) {
            return refuse(refusal, "the DDS header gives " + std::to_string(levels) + " levels for " +
                                       std::to_string(shape.mExtent.x) + "x" + std::to_string(shape.mExtent.y) +
                                       " texels");
        }
        const auto needed = detail::storage_bytes(shape.mFormat, shape.mExtent, shape.mLayers, shape.mFaces, levels);
        // The subtraction can't wrap, because read_shape has checked that the file reaches
        // mDataOffset. A 4x4 DXT1 file with 3 levels needs one 8-byte block for each, 24 bytes, so
        // it must be at least 152 bytes long. Extra bytes at the end are accepted and ignored.
        if (!needed || *needed > size - shape.mDataOffset) {
            return refuse(refusal, "the file is shorter than the levels its DDS header describes");
        }
        texture result(shape.mTarget, shape.mFormat, shape.mExtent, shape.mLayers, shape.mFaces, levels);
        // One copy is enough because file and storage share the same order, with no padding
        // between levels or faces.
        std::memcpy(result.data(), bytes + shape.mDataOffset, result.size());
        return result;
    } catch (const std::exception& error) {
        // A failed allocation, for example, ends here as a refusal, since an exception leaving a
        // noexcept function would end the program.
        return refuse(refusal, std::string("the DDS file could not be read: ") + error.what());
    }
}

} // namespace gli
