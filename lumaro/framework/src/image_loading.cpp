/*
 * Makes GPU images from picture files or from a single colour. The format decides how pixels are
 * read: block-compressed data comes through gli, 8-bit and half-float data through stb_image, and
 * each path ends in host-visible staging buffers. The image is created after that, as its size is
 * known only from the file, and then one shared routine records the copies, mip levels and layout
 * changes. The overload without a format picks one from the file and passes the work on.
 */
#include "lmr/image_loading.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <stb_image.h>
#include <vulkan/vulkan_format_traits.hpp>

#include "lmr/lmx_exceptions.hpp"
#include "tsk/buffer.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/formats.hpp"
#include "tsk/log.hpp"

namespace lmr {

namespace {

using buffers = std::vector<tsk::owning_resource<tsk::buffer_t>>;

// What an upload copies: one staging buffer per level it fills (level 0 first),
// and for block formats the number of levels the image is to have.
struct staged_pixels {
    std::uint32_t mWidth = 0;
    std::uint32_t mHeight = 0;
    buffers mLevels;
    // Empty for images read by stb_image. Its presence also tells create_image_from_file that the
    // levels come from the file and none are to be generated.
    std::optional<std::uint32_t> mBlockLevels;
};

// Callers free or drop their pixels soon after this returns, so the data has to be in the buffer
// by then; host-visible memory is written by the CPU, and no GPU work needs waiting for.
tsk::owning_resource<tsk::buffer_t> staging_buffer(tsk::root& root, const void* data, std::size_t size) {
    auto buffer = root.create_buffer(tsk::memory_usage::host_visible, vk::BufferUsageFlagBits::eTransferSrc,
                                     tsk::generic_buffer_meta::from_size(size));
    buffer->fill(data, 0, tsk::sync::not_required());
    return buffer;
}

// Relies on Vulkan numbering these formats without gaps, from 131 to 142. BC6H and BC7 start at
// 143 and fall outside.
bool is_bc1_to_bc5(vk::Format format) {
    const auto value = static_cast<std::uint32_t>(format);
    return value >= VK_FORMAT_BC1_RGB_UNORM_BLOCK && value <= VK_FORMAT_BC5_SNORM_BLOCK;
}

// The same numbering with its end at 138, which leaves out BC4 and BC5. It marks the compressed
// formats that the loader below turns upside down.
bool is_bc1_to_bc3(vk::Format format) {
    const auto value = static_cast<std::uint32_t>(format);
    return value >= VK_FORMAT_BC1_RGB_UNORM_BLOCK && value <= VK_FORMAT_BC3_SRGB_BLOCK;
}

// Reads a DDS or KTX file; a file of that kind that the reader refuses is
// reported, since stb_image will then fail on it too.
gli::texture read_texture(const std::string& path) {
    std::string refusal;
    gli::texture texture = gli::load(path, &refusal);
    if (!refusal.empty()) {
        tsk::log_warning(fmt::format("The texture '{}' can't be read as a DDS or KTX file: {}.", path, refusal));
    }
    return texture;
}

// Stages block-compressed levels exactly as the file holds them. A texture the caller has read
// already is used as it is, which spares a second read; otherwise the file is read here.
staged_pixels stage_blocks(tsk::root& root, const std::string& path, vk::Format format,
                           std::optional<gli::texture> texture, tsk::image_usage image_usage) {
    if (!texture) {
        texture = read_texture(path);
    }
    // A file that couldn't be read shows up as an empty texture, and its extent and format must
    // not be asked for further down.
    if (texture->empty()) {
        throw runtime_error(fmt::format("Couldn't load image from '{}' as a DDS or KTX texture", path));
    }
    if (texture->target() != gli::target::target2d) {
        throw runtime_error(fmt::format("The image '{}' is not intended to be used as 2D image. Can't load it.", path));
    }
    // Blocks are copied without conversion, so the file's format must equal the image's. The cast
    // relies on gli numbering its formats as Vulkan does.
    if (static_cast<vk::Format>(texture->format()) != format) {
        throw runtime_error(fmt::format("The image '{}' holds {} where {} was asked for.", path,
                                        vk::to_string(static_cast<vk::Format>(texture->format())),
                                        vk::to_string(format)));
    }
    staged_pixels staged;
    staged.mWidth = texture->extent(0).x;
    staged.mHeight = texture->extent(0).y;
    // No level beyond the texture's own would get any data, and no level of the
    // texture beyond a full chain has a place in the image.
    const std::uint32_t image_levels = tsk::any_of(image_usage, tsk::image_usage::mip_mapped)
                                           ? tsk::full_mip_level_count(staged.mWidth, staged.mHeight)
                                           : 1;
    // Example for 1024 x 1024, whose full chain has 11 levels: a file with 5 levels gives 5, one
    // with a single level gives 1. Without the mip_mapped usage the result is 1 whatever the file
    // holds.
    staged.mBlockLevels = std::min(image_levels, static_cast<std::uint32_t>(texture->levels()));
    // Holders may not be copied, so the list must not grow by reallocation.
    staged.mLevels.reserve(*staged.mBlockLevels);
    // The first buffer holds every level from the start; the copy of level 0 reads its beginning.
    staged.mLevels.push_back(staging_buffer(root, texture->data(), texture->size()));
    // Starts at 1 because the first buffer already serves level 0. Arguments of data are layer,
    // face and level.
    for (std::uint32_t level = 1; level < *staged.mBlockLevels; ++level) {
        staged.mLevels.push_back(staging_buffer(root, texture->data(0, 0, level), texture->size(level)));
    }
    return staged;
}

// Tells stb_image how many channels to deliver per pixel, so the bytes match the image format
// rather than the file. A format none of the checks recognises is treated as having four.
int component_count(vk::Format format) {
    if (tsk::is_4component_format(format)) {
        return 4;
    }
    if (tsk::is_3component_format(format)) {
        return 3;
    }
    if (tsk::is_2component_format(format)) {
        return 2;
    }
    if (tsk::is_1component_format(format)) {
        return 1;
    }
    return 4;
}

// IEEE half precision, rounded to nearest even; values beyond its range become
// infinities, NaNs stay NaNs.
std::uint16_t to_half(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    std::uint32_t mantissa = bits & 0x7FFFFFu;
    // Infinity keeps an empty mantissa. A NaN gets the top mantissa bit set, so it can't turn into
    // an infinity when its payload is dropped.
    if (exponent == 0xFF) {
        return static_cast<std::uint16_t>(sign | 0x7C00u | (mantissa != 0 ? 0x200u : 0u));
    }
    // Changes the exponent bias from 127 to 15. For 1.0 the stored 127 becomes 15, which ends as
    // 0x3C00.
    const int half_exponent = static_cast<int>(exponent) - 127 + 15;
    // 31 is reserved for infinities and NaNs: 65536.0 has the stored exponent 143, gives 31 and
    // becomes infinity.
    if (half_exponent >= 31) {
        return static_cast<std::uint16_t>(sign | 0x7C00u);
    }
    if (half_exponent <= 0) {
        // Subnormal halves, or zero: shift the mantissa with its implicit bit into place.
        if (half_exponent < -10) {
            // Below half of the smallest half, 2^-24, so it rounds to a zero that keeps its sign.
            // Float zeros and subnormals leave here too, which is why the implicit bit can be
            // added without a check afterwards.
            return sign;
        }
        mantissa |= 0x800000u;
        // Example: 2^-24 has half_exponent -9, so the shift is 23 and 0x800000 becomes 1, the
        // smallest subnormal. 2^-25 gives shift 24 with mantissa 0 and a rest of exactly halfway;
        // 0 is even, so it stays zero.
        const int shift = 14 - half_exponent;
        std::uint32_t half_mantissa = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half_mantissa & 1u))) {
            ++half_mantissa;
        }
        return static_cast<std::uint16_t>(sign | half_mantissa);
    }
    // Example: 65520.0 has half_exponent 30 and mantissa 0x7FF000, which gives 0x7BFF with a rest
    // of 0x1000. That is a tie on an odd value, so it rounds up to 0x7C00, infinity.
    std::uint32_t half = (static_cast<std::uint32_t>(half_exponent) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) {
        ++half; // a carry into the exponent is the right result, up to infinity
    }
    return static_cast<std::uint16_t>(sign | half);
}

// stb_image keeps its setting for the vertical flip process-wide; it is set before every read.
staged_pixels stage_8bit(tsk::root& root, const std::string& path, vk::Format format, bool flip) {
    const int components = component_count(format);
    stbi_set_flip_vertically_on_load(flip ? 1 : 0);
    int width = 0;
    int height = 0;
    int in_file = 0;
    // The last argument makes stb_image convert to the wanted channel count; in_file receives the
    // file's own count and isn't used.
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &in_file, components);
    if (pixels == nullptr) {
        throw runtime_error(fmt::format("Couldn't load image from '{}' using stbi_load", path));
    }
    staged_pixels staged;
    staged.mWidth = static_cast<std::uint32_t>(width);
    staged.mHeight = static_cast<std::uint32_t>(height);
    // The pixels are plain memory owned by stb_image, so they must be freed on the failing path as
    // well as on the normal one.
    try {
        staged.mLevels.push_back(
            staging_buffer(root, pixels, std::size_t{staged.mWidth} * staged.mHeight * components));
    } catch (...) {
        stbi_image_free(pixels);
        throw;
    }
    stbi_image_free(pixels);
    return staged;
}

// Reads floats and narrows them to halves on the CPU. For a file that isn't HDR, stbi_loadf
// converts the 8-bit values to linear floats by its gamma setting.
staged_pixels stage_float16(tsk::root& root, const std::string& path, vk::Format format, bool flip) {
    const int components = component_count(format);
    stbi_set_flip_vertically_on_load(flip ? 1 : 0);
    int width = 0;
    int height = 0;
    int in_file = 0;
    float* samples = stbi_loadf(path.c_str(), &width, &height, &in_file, components);
    if (samples == nullptr) {
        throw runtime_error(fmt::format("Couldn't load image from '{}' using stbi_loadf", path));
    }
    const std::size_t count = std::size_t(width) * std::size_t(height) * components;
    std::vector<std::uint16_t> halves;
    // Only this allocation can throw while the samples are held. They are freed right after the
    // conversion, before the staging buffer is made, so that step needs no guard.
    try {
        halves.resize(count);
    } catch (...) {
        stbi_image_free(samples);
        throw;
    }
    std::transform(samples, samples + count, halves.begin(), to_half);
    stbi_image_free(samples);
    staged_pixels staged;
    staged.mWidth = static_cast<std::uint32_t>(width);
    staged.mHeight = static_cast<std::uint32_t>(height);
    staged.mLevels.push_back(staging_buffer(root, halves.data(), halves.size() * sizeof(std::uint16_t)));
    return staged;
}

// Picks the reader by the wanted format, not by the file. Only the block path uses the texture and
// the usage, and only the stb_image paths use flip; a block texture has to be flipped before it
// arrives here.
staged_pixels stage(tsk::root& root, const std::string& path, vk::Format format, bool flip,
                    std::optional<gli::texture> texture, tsk::image_usage image_usage) {
    if (tsk::is_block_compressed_format(format)) {
        return stage_blocks(root, path, format, std::move(texture), image_usage);
    }
    if (tsk::is_uint8_format(format) || tsk::is_int8_format(format)) {
        return stage_8bit(root, path, format, flip);
    }
    if (tsk::is_float16_format(format)) {
        return stage_float16(root, path, format, flip);
    }
    throw runtime_error("No loader for the given image format implemented.");
}

// Records the upload into the sync's command buffer, between the sync's own
// handlers: every level into TRANSFER_DST_OPTIMAL, the staged levels copied in,
// the rest of a mip chain blitted when nothing was staged for it, and the image
// into the layout it rests in. The staging buffers live as long as the command
// buffer. Then the sync finishes the work by its strategy.
void record_upload(tsk::image_t& image, buffers staged_levels, bool generate_levels, tsk::sync sync) {
    // Read before the first transition, since the image has to end in this layout after being a
    // transfer target.
    const vk::ImageLayout resting_layout = image.target_layout();
    auto& command_buffer = sync.get_or_create_command_buffer();
    sync.handle_before_operation(command_buffer, tsk::pipeline_stage::transfer,
                                 tsk::read_memory_access{tsk::memory_access::transfer_read});
    // Each step gets a sync that records into the same command buffer and adds no barriers of its
    // own, so the whole upload is one submission in the order written here.
    const auto into_same_command_buffer = [&sync] { return tsk::sync::auxiliary_with_barriers(sync, {}, {}); };
    image.transition_to_layout(vk::ImageLayout::eTransferDstOptimal, into_same_command_buffer());
    for (std::uint32_t level = 0; level < staged_levels.size(); ++level) {
        tsk::copy_buffer_to_image_mip_level(staged_levels[level], image, level, {}, into_same_command_buffer());
    }
    // Block formats arrive with generate_levels false because their levels were staged. For the
    // others only level 0 was copied, and the rest is derived from it.
    if (generate_levels && image.mip_level_count() > 1) {
        image.generate_mip_maps(into_same_command_buffer());
    }
    // The deleter does nothing when called; its capture is what counts, keeping the staging
    // buffers until the GPU has finished reading them. The move comes after the last use of the
    // list.
    command_buffer.set_custom_deleter([keep = std::move(staged_levels)]() {});
    image.transition_to_layout(resting_layout, into_same_command_buffer());
    sync.handle_after_operation(command_buffer, tsk::pipeline_stage::transfer,
                                tsk::write_memory_access{tsk::memory_access::transfer_write});
    // A command buffer handed back is released at once: the caller asked for the image only.
    sync.submit_and_sync();
}

} // namespace

tsk::owning_resource<tsk::image_t> create_image_from_file(tsk::root& root, const std::string& path, vk::Format format,
                                                          bool flip, tsk::memory_usage memory_usage,
                                                          tsk::image_usage image_usage, tsk::sync sync,
                                                          std::optional<gli::texture> texture) {
    // Staging comes first because it yields the width, height and level count the image is created
    // with. It also means a file that can't be read throws before an image exists.
    staged_pixels staged = stage(root, path, format, flip, std::move(texture), image_usage);
    const std::optional<std::uint32_t> block_levels = staged.mBlockLevels;
    auto image = root.create_image(staged.mWidth, staged.mHeight, format, memory_usage, image_usage,
                                   [block_levels](tsk::image_t& created) {
                                       if (block_levels) {
                                           // Replaces the level count the image would get by
                                           // default, so it has no level without data when the
                                           // file's chain is short.
                                           created.config().mipLevels = *block_levels;
                                       }
                                   });
    record_upload(*image, std::move(staged.mLevels), !block_levels.has_value(), std::move(sync));
    return image;
}

// Chooses the format from the file. BC1 to BC5 data keeps its own format, and load_as_srgb has no
// say in it; an HDR file becomes half float, and the rest becomes 8-bit RGBA, sRGB or not as
// asked.
tsk::owning_resource<tsk::image_t> create_image_from_file(tsk::root& root, const std::string& path, bool load_as_srgb,
                                                          tsk::sync sync) {
    gli::texture texture = read_texture(path);
    // False for files gli can't read, such as a PNG. file_format means nothing then, so the
    // conditions below test this flag first.
    const bool read = !texture.empty();
    const auto file_format = static_cast<vk::Format>(texture.format());
    // Uncompressed textures and BC1 to BC3 are flipped here. BC4 and BC5 are uploaded in the
    // file's own orientation, as the flip argument passed on below doesn't reach block data.
    if (read && (!tsk::is_block_compressed_format(file_format) || is_bc1_to_bc3(file_format))) {
        try {
            texture = gli::flip(texture);
        } catch (const std::invalid_argument& error) {
            throw runtime_error(fmt::format("The image '{}' can't be turned upside down: {}", path, error.what()));
        }
    }
    if (read && !is_bc1_to_bc5(file_format)) {
        tsk::log_warning(fmt::format("The texture '{}' holds {}, which is not uploaded as it is; the file is left to "
                                     "stb_image.",
                                     path, vk::to_string(file_format)));
    }
    vk::Format format = vk::Format::eR8G8B8A8Unorm;
    if (read && is_bc1_to_bc5(file_format)) {
        format = file_format;
    } else if (stbi_is_hdr(path.c_str()) != 0) {
        format = vk::Format::eR16G16B16A16Sfloat;
    } else if (load_as_srgb) {
        format = vk::Format::eR8G8B8A8Srgb;
    }
    // Handing the texture on avoids a second read and keeps the flip made above. If the format
    // chosen is not a block format, stage ignores it and stb_image reads the path.
    std::optional<gli::texture> passed;
    if (read) {
        passed = std::move(texture);
    }
    return create_image_from_file(root, path, format, true, tsk::memory_usage::device_local, texture_image_usage,
                                  std::move(sync), std::move(passed));
}

// Uploads one texel from four bytes, taken in memory order: with a BGRA format the first byte is
// blue. No mip levels are generated.
tsk::owning_resource<tsk::image_t> create_1px_texture(tsk::root& root, std::array<std::uint8_t, 4> color,
                                                      vk::Format format, tsk::memory_usage memory_usage,
                                                      tsk::image_usage image_usage, tsk::sync sync) {
    const auto block = vk::blockExtent(format);
    // Both tests are needed: the size must equal the four bytes staged, and a block of 1 x 1 rules
    // out compressed formats, whose smallest unit covers more than one texel.
    if (vk::blockSize(format) != color.size() || block[0] != 1 || block[1] != 1) {
        throw runtime_error(
            fmt::format("A 1-pixel texture needs a format of four bytes per texel, not {}.", vk::to_string(format)));
    }
    buffers staged;
    staged.push_back(staging_buffer(root, color.data(), color.size()));
    auto image = root.create_image(1, 1, format, memory_usage, image_usage);
    record_upload(*image, std::move(staged), false, std::move(sync));
    return image;
}

std::string clean_up_path(std::string_view path) {
    return tsk::clean_up_path(path);
}

} // namespace lmr
