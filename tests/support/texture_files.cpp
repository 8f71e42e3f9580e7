/*
 * Builds texture files in memory and writes them to disk. A picture goes through encode, which
 * cuts it into 4 x 4 blocks or copies its texels, and single_texture gathers the encoded levels
 * into a texture_contents; patterned_contents fills one with computed bytes instead. dds_file and
 * ktx_file turn such contents into file bytes, which a test can alter with set_u32 before
 * write_file stores them. The image order in texture_contents is shared by all of these, and
 * ktx_file has to rearrange it. PNG and HDR files take a separate path straight through stb.
 */
#include "texture_files.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <stb_dxt.h>
#include <stb_image_write.h>

namespace kav_test {

rgba_picture random_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    rgba_picture picture{width, height, std::vector<rgba_texel>(std::size_t{width} * height)};
    // Unsigned arithmetic wraps modulo 2^32, which keeps the sequence the same on every platform.
    // Seed 0 starts at state 1.
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& texel : picture.mTexels) {
        for (auto& channel : texel) {
            state = state * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods. With seed 0 the first channel is 1015568748 >> 24 = 60.
            channel = static_cast<std::uint8_t>(state >> 24);
        }
    }
    return picture;
}

rgba_picture flipped_rows(const rgba_picture& picture) {
    rgba_picture result = picture;
    for (std::uint32_t y = 0; y < picture.mHeight; ++y) {
        // Reads from the input and not from the copy, whose rows are being overwritten. With a
        // height of 4, row 0 comes from row 3.
        std::copy_n(picture.mTexels.begin() + std::size_t{picture.mHeight - 1 - y} * picture.mWidth, picture.mWidth,
                    result.mTexels.begin() + std::size_t{y} * picture.mWidth);
    }
    return result;
}

namespace {

bool is_block_format(VkFormat format) {
    // Relies on the Vulkan enum numbering the BC formats in one unbroken run from BC1 to BC7, BC6H
    // included.
    return format >= VK_FORMAT_BC1_RGB_UNORM_BLOCK && format <= VK_FORMAT_BC7_SRGB_BLOCK;
}

std::uint32_t block_bytes(VkFormat format) {
    switch (format) {
    case VK_FORMAT_BC1_RGB_UNORM_BLOCK:
    case VK_FORMAT_BC1_RGB_SRGB_BLOCK:
    case VK_FORMAT_BC1_RGBA_UNORM_BLOCK:
    case VK_FORMAT_BC1_RGBA_SRGB_BLOCK:
    case VK_FORMAT_BC4_UNORM_BLOCK:
    case VK_FORMAT_BC4_SNORM_BLOCK:
        return 8;
    default:
        // For a block format this is the size of one 4 x 4 block; for others it is 4, the size of
        // one texel.
        return is_block_format(format) ? 16 : 4;
    }
}

std::size_t image_bytes(VkFormat format, std::uint32_t width, std::uint32_t height, std::uint32_t depth) {
    if (!is_block_format(format)) {
        return std::size_t{width} * height * depth * 4;
    }
    // Width and height round up to whole blocks, but each depth slice has blocks of its own. A 5 x
    // 5 BC1 image takes 2 * 2 * 8 = 32 bytes, and a 1 x 1 level still takes 8.
    return std::size_t{(width + 3) / 4} * ((height + 3) / 4) * depth * block_bytes(format);
}

// The 4 x 4 texels of the block at (bx, by), edge texels repeated past the picture.
std::array<rgba_texel, 16> block_texels(const rgba_picture& picture, std::uint32_t bx, std::uint32_t by) {
    std::array<rgba_texel, 16> texels{};
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            // In a picture 5 texels wide, block 1 covers columns 4 to 7, and all four read column
            // 4.
            texels[y * 4 + x] =
                picture.at(std::min(bx * 4 + x, picture.mWidth - 1), std::min(by * 4 + y, picture.mHeight - 1));
        }
    }
    return texels;
}

void encode_block(VkFormat format, const std::array<rgba_texel, 16>& texels, unsigned char* out) {
    // The nested arrays lie in memory as 64 bytes in R, G, B, A order, the input stb expects for a
    // colour block.
    const auto* rgba = reinterpret_cast<const unsigned char*>(texels.data());
    std::array<unsigned char, 32> channels{};
    switch (format) {
    case VK_FORMAT_BC1_RGB_UNORM_BLOCK:
    case VK_FORMAT_BC1_RGB_SRGB_BLOCK:
    case VK_FORMAT_BC1_RGBA_UNORM_BLOCK:
    case VK_FORMAT_BC1_RGBA_SRGB_BLOCK:
        // With the alpha argument 0, stb writes just the 8-byte colour block; with 1, as for BC3,
        // it puts an 8-byte alpha block in front.
        stb_compress_dxt_block(out, rgba, 0, STB_DXT_NORMAL);
        return;
    case VK_FORMAT_BC2_UNORM_BLOCK:
    case VK_FORMAT_BC2_SRGB_BLOCK:
        // Explicit alpha: 4 bits per texel, texel 0 in the low bits of byte 0.
        for (int i = 0; i < 16; i += 2) {
            // Each byte keeps the upper four bits of two alphas. Alphas 0x9C and 0x52 give 0x09 |
            // 0x50 = 0x59.
            out[i / 2] = static_cast<unsigned char>((texels[i][3] >> 4) | (texels[i + 1][3] & 0xF0));
        }
        stb_compress_dxt_block(out + 8, rgba, 0, STB_DXT_NORMAL);
        return;
    case VK_FORMAT_BC3_UNORM_BLOCK:
    case VK_FORMAT_BC3_SRGB_BLOCK:
        stb_compress_dxt_block(out, rgba, 1, STB_DXT_NORMAL);
        return;
    case VK_FORMAT_BC4_UNORM_BLOCK:
        for (int i = 0; i < 16; ++i) {
            channels[i] = texels[i][0];
        }
        stb_compress_bc4_block(out, channels.data());
        return;
    case VK_FORMAT_BC5_UNORM_BLOCK:
        for (int i = 0; i < 16; ++i) {
            // stb takes BC5 input as interleaved red and green pairs, which fills all 32 bytes of
            // channels; BC4 uses the first 16.
            channels[2 * i] = texels[i][0];
            channels[2 * i + 1] = texels[i][1];
        }
        stb_compress_bc5_block(out, channels.data());
        return;
    default:
        // BC6H, BC7 and the signed BC4 and BC5 formats end here although image_bytes can size
        // them, so contents in those formats come from patterned_contents.
        throw std::invalid_argument("no block encoder for format " + std::to_string(format));
    }
}

} // namespace

std::vector<std::byte> encode(VkFormat format, const rgba_picture& picture) {
    if (format == VK_FORMAT_R8G8B8A8_UNORM || format == VK_FORMAT_R8G8B8A8_SRGB) {
        std::vector<std::byte> bytes(picture.mTexels.size() * 4);
        std::memcpy(bytes.data(), picture.mTexels.data(), bytes.size());
        return bytes;
    }
    std::vector<std::byte> bytes(image_bytes(format, picture.mWidth, picture.mHeight, 1));
    const std::uint32_t columns = (picture.mWidth + 3) / 4;
    const std::uint32_t rows = (picture.mHeight + 3) / 4;
    const std::uint32_t size = block_bytes(format);
    for (std::uint32_t by = 0; by < rows; ++by) {
        for (std::uint32_t bx = 0; bx < columns; ++bx) {
            // Blocks are stored row by row. In a BC3 picture 12 texels wide there are 3 columns,
            // so block (1, 2) starts at (2 * 3 + 1) * 16 = 112.
            encode_block(format, block_texels(picture, bx, by),
                         reinterpret_cast<unsigned char*>(bytes.data()) + (std::size_t{by} * columns + bx) * size);
        }
    }
    return bytes;
}

texture_contents single_texture(VkFormat format, const std::vector<rgba_picture>& levels) {
    texture_contents contents;
    contents.mFormat = format;
    // An empty list throws std::out_of_range here. The extents come from level 0 alone, and the
    // sizes of the later pictures are not compared with it, so the caller must pass a proper mip
    // chain.
    contents.mWidth = levels.at(0).mWidth;
    contents.mHeight = levels.at(0).mHeight;
    contents.mLevels = static_cast<std::uint32_t>(levels.size());
    for (const auto& picture : levels) {
        contents.mImages.push_back(encode(format, picture));
    }
    return contents;
}

texture_contents patterned_contents(VkFormat format, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                    std::uint32_t layers, std::uint32_t faces, std::uint32_t levels) {
    texture_contents contents;
    contents.mFormat = format;
    contents.mWidth = width;
    contents.mHeight = height;
    contents.mDepth = depth;
    contents.mLayers = layers;
    contents.mFaces = faces;
    contents.mLevels = levels;
    std::uint32_t image_index = 0;
    // The nesting, with levels innermost, yields the very order that texture_contents::image()
    // computes its index for.
    for (std::uint32_t layer = 0; layer < layers; ++layer) {
        for (std::uint32_t face = 0; face < faces; ++face) {
            for (std::uint32_t level = 0; level < levels; ++level) {
                // Each extent halves per level and stops at 1: an 8 x 2 image has a 2 x 1 level 2.
                std::vector<std::byte> bytes(image_bytes(format, std::max(1u, width >> level),
                                                         std::max(1u, height >> level), std::max(1u, depth >> level)));
                for (std::size_t i = 0; i < bytes.size(); ++i) {
                    // Byte 2 of image 1 is 37 + 22 = 59. As 37 is odd, two images differ at every
                    // position unless their indices are a multiple of 256 apart.
                    bytes[i] = static_cast<std::byte>((image_index * 37 + i * 11) & 0xFF);
                }
                contents.mImages.push_back(std::move(bytes));
                ++image_index;
            }
        }
    }
    return contents;
}

void set_u32(std::vector<std::byte>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        // at() throws std::out_of_range past the end, but bytes written before that stay changed.
        // The value 0x11223344 is stored as 44 33 22 11.
        bytes.at(offset + i) = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
    }
}

std::uint32_t four_cc(const char (&code)[5]) {
    // The first character lands in the lowest byte, so append_u32 writes the letters in reading
    // order: "DXT1" is 0x31545844. The casts to uint8_t stop a negative char from spreading its
    // sign over the higher bytes.
    return std::uint32_t(std::uint8_t(code[0])) | std::uint32_t(std::uint8_t(code[1])) << 8 |
           std::uint32_t(std::uint8_t(code[2])) << 16 | std::uint32_t(std::uint8_t(code[3])) << 24;
}

namespace {

void append_u32(std::vector<std::byte>& bytes, std::uint32_t value, bool swapped = false) {
    for (int i = 0; i < 4; ++i) {
        // Swapped, the shifts run 24, 16, 8, 0, which puts the highest byte first.
        const int shift = swapped ? 8 * (3 - i) : 8 * i;
        bytes.push_back(static_cast<std::byte>((value >> shift) & 0xFF));
    }
}

void append(std::vector<std::byte>& bytes, const std::vector<std::byte>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

std::optional<std::uint32_t> legacy_four_cc(VkFormat format) {
    switch (format) {
    case VK_FORMAT_BC1_RGB_UNORM_BLOCK:
    case VK_FORMAT_BC1_RGBA_UNORM_BLOCK:
        return four_cc("DXT1");
    case VK_FORMAT_BC2_UNORM_BLOCK:
        return four_cc("DXT3");
    case VK_FORMAT_BC3_UNORM_BLOCK:
        return four_cc("DXT5");
    case VK_FORMAT_BC4_UNORM_BLOCK:
        return four_cc("BC4U");
    case VK_FORMAT_BC5_UNORM_BLOCK:
        return four_cc("ATI2");
    default:
        // No value means dds_file must use the DX10 header; this covers the sRGB block formats,
        // signed BC4 and BC5, BC6H and BC7.
        return std::nullopt;
    }
}

std::uint32_t dxgi_of(VkFormat format) {
    switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM:
        return 28;
    case VK_FORMAT_R8G8B8A8_SRGB:
        return 29;
    case VK_FORMAT_BC1_RGB_UNORM_BLOCK:
    case VK_FORMAT_BC1_RGBA_UNORM_BLOCK:
        // DXGI has one BC1 format for both Vulkan variants, so the file does not record whether
        // the contents were RGB or RGBA.
        return 71;
    case VK_FORMAT_BC1_RGB_SRGB_BLOCK:
    case VK_FORMAT_BC1_RGBA_SRGB_BLOCK:
        return 72;
    case VK_FORMAT_BC2_UNORM_BLOCK:
        return 74;
    case VK_FORMAT_BC2_SRGB_BLOCK:
        return 75;
    case VK_FORMAT_BC3_UNORM_BLOCK:
        return 77;
    case VK_FORMAT_BC3_SRGB_BLOCK:
        return 78;
    case VK_FORMAT_BC4_UNORM_BLOCK:
        return 80;
    case VK_FORMAT_BC4_SNORM_BLOCK:
        return 81;
    case VK_FORMAT_BC5_UNORM_BLOCK:
        return 83;
    case VK_FORMAT_BC5_SNORM_BLOCK:
        return 84;
    case VK_FORMAT_BC6H_UFLOAT_BLOCK:
        return 95;
    case VK_FORMAT_BC6H_SFLOAT_BLOCK:
        return 96;
    case VK_FORMAT_BC7_UNORM_BLOCK:
        return 98;
    case VK_FORMAT_BC7_SRGB_BLOCK:
        return 99;
    default:
        throw std::invalid_argument("no DXGI format for " + std::to_string(format));
    }
}

std::uint32_t gl_internal_format_of(VkFormat format) {
    switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM:
        return 0x8058;
    case VK_FORMAT_R8G8B8A8_SRGB:
        return 0x8C43;
    case VK_FORMAT_BC1_RGB_UNORM_BLOCK:
        return 0x83F0;
    case VK_FORMAT_BC1_RGBA_UNORM_BLOCK:
        return 0x83F1;
    case VK_FORMAT_BC2_UNORM_BLOCK:
        return 0x83F2;
    case VK_FORMAT_BC3_UNORM_BLOCK:
        return 0x83F3;
    case VK_FORMAT_BC4_UNORM_BLOCK:
        return 0x8DBB;
    case VK_FORMAT_BC5_UNORM_BLOCK:
        return 0x8DBD;
    case VK_FORMAT_BC7_UNORM_BLOCK:
        return 0x8E8C;
    default:
        // The sRGB block formats are among those that throw here. ktx_file skips this lookup when
        // its caller supplies an internal format.
        throw std::invalid_argument("no KTX internal format for " + std::to_string(format));
    }
}

} // namespace

std::vector<std::byte> dds_file(const texture_contents& contents, const dds_naming& naming) {
    const bool plain = !is_block_format(contents.mFormat);
    std::optional<std::uint32_t> code = naming.mFourCC;
    std::optional<std::uint32_t> dxgi = naming.mDxgiFormat;
    // The legacy header has no array size and no sRGB marking. BC3 UNORM with one layer is
    // therefore named "DXT5", while two layers of it need the DX10 header with format 77.
    const bool needs_dx10 = contents.mLayers > 1 || (contents.mFormat != VK_FORMAT_R8G8B8A8_UNORM && plain) ||
                            (!plain && !legacy_four_cc(contents.mFormat));
    // A name given by the caller is written even if it contradicts the contents, and it switches
    // off the derivation. If both fields are set, the DX10 one wins below.
    if (!code && !dxgi) {
        if (needs_dx10) {
            dxgi = dxgi_of(contents.mFormat);
        } else if (!plain) {
            code = legacy_four_cc(contents.mFormat);
        }
    }

    // The magic word and the 124-byte header put the data at offset 128; the DX10 extension adds
    // 20 bytes and moves it to 148. The offsets in dds_field depend on this order of appends.
    std::vector<std::byte> bytes;
    append_u32(bytes, four_cc("DDS "));
    append_u32(bytes, 124);
    append_u32(bytes,
               0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | (contents.mDepth > 1 ? 0x800000 : 0)); // caps, sizes, format, mips
    append_u32(bytes, contents.mHeight);
    append_u32(bytes, contents.mWidth);
    append_u32(bytes, static_cast<std::uint32_t>(contents.mImages.empty() ? 0 : contents.mImages[0].size()));
    append_u32(bytes, contents.mDepth > 1 ? contents.mDepth : 0);
    append_u32(bytes, contents.mLevels);
    for (int i = 0; i < 11; ++i) {
        append_u32(bytes, 0);
    }
    // Pixel format.
    append_u32(bytes, 32);
    // Each branch appends seven words, which with the size word make the 32 bytes announced, so
    // the fields after them keep their offsets.
    if (dxgi) {
        append_u32(bytes, 0x4);
        append_u32(bytes, four_cc("DX10"));
        for (int i = 0; i < 5; ++i) {
            append_u32(bytes, 0);
        }
    } else if (code) {
        append_u32(bytes, 0x4 | (naming.mAlphaPixels ? 0x1 : 0));
        append_u32(bytes, *code);
        for (int i = 0; i < 5; ++i) {
            append_u32(bytes, 0);
        }
    } else {
        append_u32(bytes, 0x40 | 0x1);
        append_u32(bytes, 0);
        append_u32(bytes, 32);
        // The masks apply to a little-endian word, so red is the first byte of a texel, as in
        // rgba_texel.
        append_u32(bytes, 0xFF);
        append_u32(bytes, 0xFF00);
        append_u32(bytes, 0xFF0000);
        append_u32(bytes, 0xFF000000);
    }
    // 0x200 marks a cube map and 0xFC00 sets the bits of all six faces; 0x200000 marks a volume.
    const std::uint32_t caps2 = (contents.mFaces == 6 ? 0x200 | 0xFC00 : 0) | (contents.mDepth > 1 ? 0x200000 : 0);
    append_u32(bytes, 0x1000 | (contents.mLevels > 1 ? 0x400008 : 0)); // texture, mip map, complex
    append_u32(bytes, caps2);
    append_u32(bytes, 0);
    append_u32(bytes, 0);
    append_u32(bytes, 0);
    if (dxgi) {
        append_u32(bytes, *dxgi);
        append_u32(bytes, contents.mDepth > 1 ? 4 : 3); // 3D or 2D
        append_u32(bytes, contents.mFaces == 6 ? 0x4 : 0);
        // For cube maps this counts whole cubes, not faces: two cubes write 2 although 12 faces
        // follow.
        append_u32(bytes, contents.mLayers);
        append_u32(bytes, 0);
    }
    // DDS stores the whole mip chain of a face before the next face, which is already the order of
    // mImages.
    for (const auto& image : contents.mImages) {
        append(bytes, image);
    }
    return bytes;
}

std::vector<std::byte> ktx_file(const texture_contents& contents, std::optional<std::uint32_t> internal_format,
                                bool swapped) {
    const bool plain = !is_block_format(contents.mFormat);
    std::vector<std::byte> bytes;
    for (const unsigned char c : {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A}) {
        bytes.push_back(static_cast<std::byte>(c));
    }
    // A reader that sees 0x01020304 here knows that the file has the other byte order. Only the
    // 32-bit words are swapped; the identifier, the text and the image data are single bytes and
    // stay as they are.
    append_u32(bytes, 0x04030201, swapped);
    append_u32(bytes, plain ? 0x1401 : 0, swapped); // glType: unsigned byte
    append_u32(bytes, 1, swapped);                  // glTypeSize
    append_u32(bytes, plain ? 0x1908 : 0, swapped); // glFormat: RGBA
    append_u32(bytes, internal_format ? *internal_format : gl_internal_format_of(contents.mFormat), swapped);
    append_u32(bytes, plain ? 0x1908 : (contents.mFormat == VK_FORMAT_BC4_UNORM_BLOCK ? 0x1903 : 0x1908), swapped);
    append_u32(bytes, contents.mWidth, swapped);
    append_u32(bytes, contents.mHeight, swapped);
    // KTX 1.1 marks a texture without a third dimension, or one that is not an array, with 0 and
    // not 1.
    append_u32(bytes, contents.mDepth > 1 ? contents.mDepth : 0, swapped);
    append_u32(bytes, contents.mLayers > 1 ? contents.mLayers : 0, swapped);
    append_u32(bytes, contents.mFaces, swapped);
    append_u32(bytes, contents.mLevels, swapped);
    // One key and value pair: its byte count, "KTXorientation\0S=r,T=d\0", padding to four.
    const std::string key_value("KTXorientation\0S=r,T=d\0", 23);
    // The 28 bytes are 4 for the length word, 23 of text and 1 of padding. The string is built
    // with an explicit length because it contains null characters. After the 64-byte header this
    // puts the first level's size at offset 92, matching ktx_field::first_level_size.
    append_u32(bytes, 28, swapped);
    append_u32(bytes, static_cast<std::uint32_t>(key_value.size()), swapped);
    for (const char c : key_value) {
        bytes.push_back(static_cast<std::byte>(c));
    }
    bytes.push_back(std::byte{0});

    // KTX 1.1 gives the size of a single face for a cube map that is not an array, and of the
    // whole level otherwise. With 64-byte faces one cube writes 64, but two layers of cubes write
    // 64 * 2 * 6 = 768.
    const bool per_face_count = contents.mFaces == 6 && contents.mLayers == 1;
    // KTX groups images by level first, unlike mImages, so each one is looked up by its indices.
    for (std::uint32_t level = 0; level < contents.mLevels; ++level) {
        // The first image stands for the level, so all layers and faces must have equal sizes.
        // Sizes from image_bytes are multiples of 4, which is why no padding follows the images.
        const std::size_t face_bytes = contents.image(0, 0, level).size();
        append_u32(
            bytes,
            static_cast<std::uint32_t>(per_face_count ? face_bytes : face_bytes * contents.mLayers * contents.mFaces),
            swapped);
        for (std::uint32_t layer = 0; layer < contents.mLayers; ++layer) {
            for (std::uint32_t face = 0; face < contents.mFaces; ++face) {
                append(bytes, contents.image(layer, face, level));
            }
        }
    }
    return bytes;
}

void write_file(const std::string& path, const std::vector<std::byte>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream does not throw by itself; a failed open also leaves it in the failed state, so
    // this one test covers both opening and writing.
    if (!file) {
        throw std::runtime_error("could not write " + path);
    }
}

void write_png(const std::string& path, const rgba_picture& picture) {
    // The last argument is the row stride in bytes, here without gaps. stb reports failure by
    // returning 0.
    if (stbi_write_png(path.c_str(), static_cast<int>(picture.mWidth), static_cast<int>(picture.mHeight), 4,
                       picture.mTexels.data(), static_cast<int>(picture.mWidth * 4)) == 0) {
        throw std::runtime_error("could not write " + path);
    }
}

void write_hdr(const std::string& path, std::uint32_t width, std::uint32_t height, const std::vector<float>& rgb) {
    // stb gets a bare pointer and cannot check its length, so rgb must hold at least width *
    // height * 3 floats.
    if (stbi_write_hdr(path.c_str(), static_cast<int>(width), static_cast<int>(height), 3, rgb.data()) == 0) {
        throw std::runtime_error("could not write " + path);
    }
}

} // namespace kav_test
