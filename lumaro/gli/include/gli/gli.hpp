// The project's own reader of DDS and KTX 1.1 textures (see ../../README.md):
// a texture in host memory with its levels, layers and faces, loading that
// never throws, and the vertical flip of every level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan_core.h>

namespace gli {

enum class target : std::uint32_t {
    target1d,
    target1d_array,
    target2d,
    target2d_array,
    target3d,
    target_cube,
    target_cube_array,
};

struct extent3d {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t z = 0;
    friend bool operator==(const extent3d&, const extent3d&) = default;
};

// How a format stores its texels: blocks of block_width x block_height texels,
// block_bytes each (1 x 1 blocks for the plain formats).
struct format_layout {
    std::uint32_t block_width = 1;
    std::uint32_t block_height = 1;
    std::uint32_t block_bytes = 0;
};

// True for the formats the reader knows: BC1 to BC7 (131 to 146) and
// R8G8B8A8 UNORM and SRGB (37, 43).
bool is_known_format(VkFormat format) noexcept;
// The layout of a known format; block_bytes 0 for any other.
format_layout layout_of(VkFormat format) noexcept;
// Bytes of one w x h x d image of a known format (partial blocks count whole).
std::size_t image_size(VkFormat format, extent3d extent) noexcept;

class texture {
public:
    texture() = default;
    // Zero-filled storage for every layer, face and level of a known format.
    // Level l has the extent max(1, extent >> l) on each axis.
    texture(gli::target target, VkFormat format, extent3d extent, std::size_t layers, std::size_t faces,
            std::size_t levels);

    // No storage, or storage of no bytes.
    bool empty() const noexcept { return mStorage.empty(); }
    gli::target target() const noexcept { return mTarget; }
    VkFormat format() const noexcept { return mFormat; }
    extent3d extent(std::size_t level = 0) const noexcept;
    std::size_t layers() const noexcept { return mLayers; }
    std::size_t faces() const noexcept { return mFaces; }
    std::size_t levels() const noexcept { return mLevels; }

    // Bytes of the whole storage.
    std::size_t size() const noexcept { return mStorage.size(); }
    // Bytes of one level of one face of one layer.
    std::size_t size(std::size_t level) const noexcept;

    // The storage is ordered layer by layer, each layer face by face, and each
    // face holds its levels one after another from level 0; data() is the start
    // of level 0 of face 0 of layer 0.
    std::byte* data() noexcept { return mStorage.data(); }
    const std::byte* data() const noexcept { return mStorage.data(); }
    std::byte* data(std::size_t layer, std::size_t face, std::size_t level) noexcept;
    const std::byte* data(std::size_t layer, std::size_t face, std::size_t level) const noexcept;

    friend bool operator==(const texture&, const texture&) = default;

private:
    std::size_t offset_of(std::size_t layer, std::size_t face, std::size_t level) const noexcept;

    gli::target mTarget = gli::target::target2d;
    VkFormat mFormat = VK_FORMAT_UNDEFINED;
    extent3d mExtent{};
    std::size_t mLayers = 0;
    std::size_t mFaces = 0;
    std::size_t mLevels = 0;
    // Where each level starts within one face's chain, and the chain's length.
    std::vector<std::size_t> mLevelOffsets;
    std::size_t mFaceBytes = 0;
    std::vector<std::byte> mStorage;
};

// Reads a DDS or KTX 1.1 file, chosen by its leading bytes. A missing file or
// a file of another kind gives an empty texture and leaves `refusal` alone; a
// DDS or KTX file that cannot be read (unknown format, a header that
// contradicts itself or the file's length) gives an empty texture and the
// reason in `refusal`. Never throws.
texture load(const std::string& path, std::string* refusal = nullptr) noexcept;
// The same for a file's bytes in memory.
texture load(const void* bytes, std::size_t size, std::string* refusal = nullptr) noexcept;
texture load_dds(const void* bytes, std::size_t size, std::string* refusal = nullptr) noexcept;
texture load_ktx(const void* bytes, std::size_t size, std::string* refusal = nullptr) noexcept;

// The texture with every level of every face and layer turned upside down, so
// that its first row is the source's last. Plain formats swap rows; BC1 to BC5
// swap block rows and the texel rows inside each block, and a level less than
// four texels high swaps its rows inside its one row of blocks. An empty
// texture gives an empty one. BC6H and BC7, and block levels whose height is
// above four and not a multiple of four, cannot be flipped without decoding:
// std::invalid_argument.
texture flip(const texture& source);

} // namespace gli
