// KTX 1.1 files: a 12-byte identifier, thirteen 32-bit header words in the
// writer's byte order (told by the endianness word), key and value data, then
// level after level: the level's byte count, and the images of every array
// element and face, each face and each level padded to four bytes. The
// texture stores faces with their levels one after another, so the images
// are moved into place.
#include <array>
#include <cstring>
#include <string>

#include "byte_reading.hpp"
#include "gli/gli.hpp"

namespace gli {

namespace {

using detail::byte_swapped;
using detail::read_u32;
using detail::refuse;

constexpr std::array<std::uint8_t, 12> identifier{0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31,
                                                  0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
// 12 identifier bytes and 13 words of 4 bytes make 12 + 52 = 64. The key and value data start at
// this offset.
constexpr std::size_t header_end = 64;
// What read_u32 gives when the file's byte order needs no swap. A file in the other order reads as
// 0x01020304, which is byte_swapped of this value.
constexpr std::uint32_t same_endianness = 0x04030201;

// The one pair of type and format accepted for uncompressed texels. Block-compressed files are not
// held to it.
constexpr std::uint32_t gl_unsigned_byte = 0x1401;
constexpr std::uint32_t gl_rgba = 0x1908;

// Gives VK_FORMAT_UNDEFINED for anything not listed, which load_ktx turns into a refusal. A format
// added here needs an entry in layout_of too, or its images would count as 0 bytes.
VkFormat format_of_internal_format(std::uint32_t internal_format) {
    switch (internal_format) {
    case 0x8058: // RGBA8
        return VK_FORMAT_R8G8B8A8_UNORM;
    case 0x8C43: // SRGB8_ALPHA8
        return VK_FORMAT_R8G8B8A8_SRGB;
    case 0x83F0: // COMPRESSED_RGB_S3TC_DXT1
        return VK_FORMAT_BC1_RGB_UNORM_BLOCK;
    case 0x8C4C: // COMPRESSED_SRGB_S3TC_DXT1
        return VK_FORMAT_BC1_RGB_SRGB_BLOCK;
    case 0x83F1: // COMPRESSED_RGBA_S3TC_DXT1
        return VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
    case 0x8C4D: // COMPRESSED_SRGB_ALPHA_S3TC_DXT1
        return VK_FORMAT_BC1_RGBA_SRGB_BLOCK;
    case 0x83F2: // COMPRESSED_RGBA_S3TC_DXT3
        return VK_FORMAT_BC2_UNORM_BLOCK;
    case 0x8C4E: // COMPRESSED_SRGB_ALPHA_S3TC_DXT3
        return VK_FORMAT_BC2_SRGB_BLOCK;
    case 0x83F3: // COMPRESSED_RGBA_S3TC_DXT5
        return VK_FORMAT_BC3_UNORM_BLOCK;
    case 0x8C4F: // COMPRESSED_SRGB_ALPHA_S3TC_DXT5
        return VK_FORMAT_BC3_SRGB_BLOCK;
    case 0x8DBB: // COMPRESSED_RED_RGTC1
        return VK_FORMAT_BC4_UNORM_BLOCK;
    case 0x8DBC: // COMPRESSED_SIGNED_RED_RGTC1
        return VK_FORMAT_BC4_SNORM_BLOCK;
    case 0x8DBD: // COMPRESSED_RG_RGTC2
        return VK_FORMAT_BC5_UNORM_BLOCK;
    case 0x8DBE: // COMPRESSED_SIGNED_RG_RGTC2
        return VK_FORMAT_BC5_SNORM_BLOCK;
    case 0x8E8F: // COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT
        return VK_FORMAT_BC6H_UFLOAT_BLOCK;
    case 0x8E8E: // COMPRESSED_RGB_BPTC_SIGNED_FLOAT
        return VK_FORMAT_BC6H_SFLOAT_BLOCK;
    case 0x8E8C: // COMPRESSED_RGBA_BPTC_UNORM
        return VK_FORMAT_BC7_UNORM_BLOCK;
    case 0x8E8D: // COMPRESSED_SRGB_ALPHA_BPTC_UNORM
        return VK_FORMAT_BC7_SRGB_BLOCK;
    default:
        return VK_FORMAT_UNDEFINED;
    }
}

// Rounds up in whole numbers: 5 gives (5 + 3) / 4 * 4 = 8, while 8 gives 11 / 4 * 4 = 8 and stays
// as it is.
std::size_t padded_to_four(std::size_t size) {
    return (size + 3) / 4 * 4;
}

// The header words the reader uses, already in native byte order. The endianness word is handled
// before this is filled, and the words at offsets 20 and 32 are not read. A 0 carries meaning in
// some fields: no height is a 1D texture, no depth is not a 3D one, and no array elements is not
// an array.
struct ktx_header {
    std::uint32_t mGlType = 0;
    std::uint32_t mGlFormat = 0;
    std::uint32_t mInternalFormat = 0;
    std::uint32_t mWidth = 0;
    std::uint32_t mHeight = 0;
    std::uint32_t mDepth = 0;
    std::uint32_t mArrayElements = 0;
    std::uint32_t mFaces = 0;
    std::uint32_t mLevels = 0;
    std::uint32_t mKeyValueBytes = 0;
};

// Relies on load_ktx having refused cube maps with a depth and arrays of 3D textures, so the order
// of the tests hides no such mix. An element count of 1 still makes an array: 1 face, no depth, no
// height and 1 element give target1d_array, while 0 elements give target1d.
gli::target target_of(const ktx_header& header) {
    const bool array = header.mArrayElements > 0;
    if (header.mFaces == 6) {
        return array ? gli::target::target_cube_array : gli::target::target_cube;
    }
    if (header.mDepth > 0) {
        return gli::target::target3d;
    }
    if (header.mHeight == 0) {
        return array ? gli::target::target1d_array : gli::target::target1d;
    }
    return array ? gli::target::target2d_array : gli::target::target2d;
}

} // namespace

// Works in three stages: check the header, compare the storage it asks for with the file's size,
// and only then allocate the texture and copy level by level. Each failed check leaves through
// refuse with its reason.
texture load_ktx(const void* data, std::size_t size, std::string* refusal) noexcept {
    try {
        const auto* bytes = static_cast<const std::byte*>(data);
        // The size is tested first, so memcmp does not read past the end of a shorter input.
        if (size < identifier.size() || std::memcmp(bytes, identifier.data(), identifier.size()) != 0) {
            return refuse(refusal, "the file does not start with the KTX 1.1 identifier");
        }
        // From here on each header word can be read: the last one starts at 60 and ends at 64.
        if (size < header_end) {
            return refuse(refusal, "the file ends inside the KTX header");
        }
        const std::uint32_t endianness = read_u32(bytes, 12);
        if (endianness != same_endianness && endianness != byte_swapped(same_endianness)) {
            return refuse(refusal, "the KTX endianness word is neither byte order");
        }
        const bool swapped = endianness != same_endianness;
        // Serves the header words and, further down, the byte count in front of each level. The
        // image bytes are copied without any swap.
        const auto word = [bytes, swapped](std::size_t offset) {
            const std::uint32_t value = read_u32(bytes, offset);
            return swapped ? byte_swapped(value) : value;
        };
        ktx_header header{.mGlType = word(16),
                          .mGlFormat = word(24),
                          .mInternalFormat = word(28),
                          .mWidth = word(36),
                          .mHeight = word(40),
                          .mDepth = word(44),
                          .mArrayElements = word(48),
                          .mFaces = word(52),
                          .mLevels = word(56),
                          .mKeyValueBytes = word(60)};

        const VkFormat format = format_of_internal_format(header.mInternalFormat);
        if (format == VK_FORMAT_UNDEFINED) {
            return refuse(refusal, "the internal format " + std::to_string(header.mInternalFormat) +
                                       " is not one the reader knows");
        }
        // Among the formats the reader maps, only the two RGBA8 ones have blocks one texel high;
        // the compressed ones have a block height of 4.
        const bool plain = layout_of(format).block_height == 1;
        if (plain && (header.mGlType != gl_unsigned_byte || header.mGlFormat != gl_rgba)) {
            return refuse(refusal, "the plain texels are not RGBA unsigned bytes");
        }
        // A height of 0 with a depth of 0 passes, since that is how a 1D texture is written.
        if (header.mWidth == 0 || (header.mHeight == 0 && header.mDepth > 0)) {
            return refuse(refusal, "the KTX header gives a width of 0, or a depth without a height");
        }
        if (header.mFaces != 1 && header.mFaces != 6) {
            return refuse(refusal, "the KTX header gives " + std::to_string(header.mFaces) + " faces");
        }
        if (header.mFaces == 6 && header.mDepth > 0) {
            return refuse(refusal, "the KTX header gives a cube map with a depth");
        }
        if (header.mDepth > 0 && header.mArrayElements > 0) {
            return refuse(refusal, "the KTX header gives an array of 3D textures");
        }
        // A missing height or depth counts as 1, since a 0 would make the image sizes 0. The
        // header keeps its zeros because target_of tells the kinds of texture apart by them.
        const extent3d extent{header.mWidth, std::max(header.mHeight, 1u), std::max(header.mDepth, 1u)};
        // 0 asks the reader to make the levels; there is only the first.
        const std::size_t levels = header.mLevels == 0 ? 1 : header.mLevels;
        if (levels > detail::full_chain_levels(extent)) {
            return refuse(refusal, "the KTX header gives " + std::to_string(levels) + " levels for " +
                                       std::to_string(extent.x) + "x" + std::to_string(extent.y) + " texels");
        }
        // A texture that is no array has 0 elements in the header but still stores one layer.
        const std::size_t layers = std::max(header.mArrayElements, 1u);
        // Must come before the texture is built, so a short file with huge dimensions is refused
        // instead of allocated. The subtraction cannot wrap because size is at least header_end
        // here. The bound is a rough one: it leaves out the header and the level counts, so the
        // loop below still checks each read.
        const auto needed = detail::storage_bytes(format, extent, layers, header.mFaces, levels);
        if (header.mKeyValueBytes > size - header_end || !needed || *needed > size) {
            return refuse(refusal, "the file is shorter than the data its KTX header describes");
        }

        texture result(target_of(header), format, extent, layers, header.mFaces, levels);
        // The one case where the byte count covers a single face.
        const bool per_face_count = header.mFaces == 6 && header.mArrayElements == 0;
        // The key and value data are skipped without being looked at.
        std::size_t offset = header_end + header.mKeyValueBytes;
        for (std::size_t level = 0; level < levels; ++level) {
            // Testing offset against size first keeps size - offset from wrapping around to a huge
            // number.
            if (offset > size || size - offset < 4) {
                return refuse(refusal, "the file ends before the size of level " + std::to_string(level));
            }
            const std::size_t image_bytes = result.size(level);
            // A 4x4 RGBA8 level has images of 64 bytes. A plain cube map must then give 64, but a
            // cube array of one element 64 * 1 * 6 = 384.
            const std::size_t expected = per_face_count ? image_bytes : image_bytes * layers * header.mFaces;
            if (word(offset) != expected) {
                return refuse(refusal, "level " + std::to_string(level) + " gives " + std::to_string(word(offset)) +
                                           " bytes where its extent needs " + std::to_string(expected));
            }
            offset += 4;
            for (std::size_t layer = 0; layer < layers; ++layer) {
                for (std::size_t face = 0; face < header.mFaces; ++face) {
                    if (offset > size || size - offset < image_bytes) {
                        return refuse(refusal, "the file ends inside level " + std::to_string(level));
                    }
                    // The file goes level, layer, face, while the texture keeps all levels of a
                    // face together, so each image's destination is looked up by its three
                    // indices.
                    std::memcpy(result.data(layer, face, level), bytes + offset, image_bytes);
                    // Only plain cube maps pad each face. Blocks of 4, 8 or 16 bytes make each
                    // image a multiple of four already, so for the present formats the padding
                    // adds nothing.
                    offset += per_face_count ? padded_to_four(image_bytes) : image_bytes;
                }
            }
            // The cap keeps offset inside the file. If the padding is cut off and another level is
            // due, offset equals size and the size check at the top of the loop refuses the file.
            offset = std::min(size, padded_to_four(offset));
        }
        return result;
    } catch (const std::exception& error) {
        // The function is noexcept, so a standard exception, such as a failed allocation of the
        // texture, has to end here as a refusal.
        return refuse(refusal, std::string("the KTX file could not be read: ") + error.what());
    }
}

} // namespace gli
