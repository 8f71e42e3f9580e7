// The texture reader on files the tests write: formats and targets of DDS
// (legacy and DX10 headers) and KTX 1.1 files by table, the storage order of
// layers, faces and levels, and the files it refuses without throwing.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gli/gli.hpp"
#include "scratch_folder.hpp"
#include "texture_files.hpp"

namespace {

using kav_test::dds_file;
using kav_test::four_cc;
using kav_test::ktx_file;
using kav_test::patterned_contents;
using kav_test::set_u32;
using kav_test::texture_contents;

// Leaving out the second argument passes a null pointer, for callers that do not ask for the
// reason.
gli::texture read(const std::vector<std::byte>& bytes, std::string* refusal = nullptr) {
    return gli::load(bytes.data(), bytes.size(), refusal);
}

// Every image of the contents is where the texture says it is.
void expect_same_images(const gli::texture& texture, const texture_contents& contents, const std::string& name) {
    // The checks go from shape to bytes, since the loops index the texture by the counts compared
    // here. A failed ASSERT leaves only this function; the calling test goes on with its next
    // case.
    ASSERT_FALSE(texture.empty()) << name;
    ASSERT_EQ(texture.layers(), contents.mLayers) << name;
    ASSERT_EQ(texture.faces(), contents.mFaces) << name;
    ASSERT_EQ(texture.levels(), contents.mLevels) << name;
    std::size_t total = 0;
    for (std::uint32_t layer = 0; layer < contents.mLayers; ++layer) {
        for (std::uint32_t face = 0; face < contents.mFaces; ++face) {
            for (std::uint32_t level = 0; level < contents.mLevels; ++level) {
                const auto& image = contents.image(layer, face, level);
                // Has to hold before the bytes are compared, because the comparison reads
                // image.size() bytes from the texture.
                ASSERT_EQ(texture.size(level), image.size()) << name << " level " << level;
                EXPECT_EQ(std::memcmp(texture.data(layer, face, level), image.data(), image.size()), 0)
                    << name << " layer " << layer << " face " << face << " level " << level;
                total += image.size();
            }
        }
    }
    // The images together must make up the entire storage, so no padding or size field of the file
    // may be left in it. For BC1 at 12 x 8 with four levels that is 48 + 16 + 8 + 8 = 80 bytes.
    EXPECT_EQ(texture.size(), total) << name;
}

enum class container { dds_legacy, dds_dx10, ktx };

// One row of the format table: the code to write into the header and the format the reader must
// make of it.
struct format_case {
    container mContainer;
    std::uint32_t mCode; // four-character code, DXGI format or GL internal format
    // Looked at for legacy DDS files only. There it tells the two DXT1 rows apart: BC1_RGB without
    // it, BC1_RGBA with it.
    bool mAlphaPixels;
    VkFormat mExpected;
};

// Wraps the contents in the container of the case. The contents must already be encoded in the
// format the code stands for, as only the header is chosen here.
std::vector<std::byte> file_for(const format_case& c, const texture_contents& contents) {
    switch (c.mContainer) {
    case container::dds_legacy:
        return dds_file(contents, kav_test::dds_naming::legacy(c.mCode, c.mAlphaPixels));
    case container::dds_dx10:
        return dds_file(contents, kav_test::dds_naming::dx10(c.mCode));
    case container::ktx:
        return ktx_file(contents, c.mCode);
    }
    // None of the three enumerators gets here; the return covers a value outside them.
    return {};
}

TEST(texture_reader, knows_the_block_formats_and_plain_rgba8_in_every_container) {
    using C = container;
    // Several codes may lead to one format: DXT2 and DXT3 both give BC2, and DXGI 27 and 28 both
    // give R8G8B8A8_UNORM. The texture alone therefore does not tell which code the file had.
    const std::vector<format_case> cases{
        {C::dds_legacy, four_cc("DXT1"), false, VK_FORMAT_BC1_RGB_UNORM_BLOCK},
        {C::dds_legacy, four_cc("DXT1"), true, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
        {C::dds_legacy, four_cc("DXT2"), false, VK_FORMAT_BC2_UNORM_BLOCK},
        {C::dds_legacy, four_cc("DXT3"), false, VK_FORMAT_BC2_UNORM_BLOCK},
        {C::dds_legacy, four_cc("DXT4"), false, VK_FORMAT_BC3_UNORM_BLOCK},
        {C::dds_legacy, four_cc("DXT5"), false, VK_FORMAT_BC3_UNORM_BLOCK},
        {C::dds_legacy, four_cc("ATI1"), false, VK_FORMAT_BC4_UNORM_BLOCK},
        {C::dds_legacy, four_cc("BC4U"), false, VK_FORMAT_BC4_UNORM_BLOCK},
        {C::dds_legacy, four_cc("BC4S"), false, VK_FORMAT_BC4_SNORM_BLOCK},
        {C::dds_legacy, four_cc("ATI2"), false, VK_FORMAT_BC5_UNORM_BLOCK},
        {C::dds_legacy, four_cc("BC5U"), false, VK_FORMAT_BC5_UNORM_BLOCK},
        {C::dds_legacy, four_cc("BC5S"), false, VK_FORMAT_BC5_SNORM_BLOCK},
        {C::dds_dx10, 27, false, VK_FORMAT_R8G8B8A8_UNORM},
        {C::dds_dx10, 28, false, VK_FORMAT_R8G8B8A8_UNORM},
        {C::dds_dx10, 29, false, VK_FORMAT_R8G8B8A8_SRGB},
        {C::dds_dx10, 70, false, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
        {C::dds_dx10, 71, false, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
        {C::dds_dx10, 72, false, VK_FORMAT_BC1_RGBA_SRGB_BLOCK},
        {C::dds_dx10, 74, false, VK_FORMAT_BC2_UNORM_BLOCK},
        {C::dds_dx10, 75, false, VK_FORMAT_BC2_SRGB_BLOCK},
        {C::dds_dx10, 77, false, VK_FORMAT_BC3_UNORM_BLOCK},
        {C::dds_dx10, 78, false, VK_FORMAT_BC3_SRGB_BLOCK},
        {C::dds_dx10, 80, false, VK_FORMAT_BC4_UNORM_BLOCK},
        {C::dds_dx10, 81, false, VK_FORMAT_BC4_SNORM_BLOCK},
        {C::dds_dx10, 83, false, VK_FORMAT_BC5_UNORM_BLOCK},
        {C::dds_dx10, 84, false, VK_FORMAT_BC5_SNORM_BLOCK},
        {C::dds_dx10, 95, false, VK_FORMAT_BC6H_UFLOAT_BLOCK},
        {C::dds_dx10, 96, false, VK_FORMAT_BC6H_SFLOAT_BLOCK},
        {C::dds_dx10, 98, false, VK_FORMAT_BC7_UNORM_BLOCK},
        {C::dds_dx10, 99, false, VK_FORMAT_BC7_SRGB_BLOCK},
        {C::ktx, 0x8058, false, VK_FORMAT_R8G8B8A8_UNORM},
        {C::ktx, 0x8C43, false, VK_FORMAT_R8G8B8A8_SRGB},
        {C::ktx, 0x83F0, false, VK_FORMAT_BC1_RGB_UNORM_BLOCK},
        {C::ktx, 0x8C4C, false, VK_FORMAT_BC1_RGB_SRGB_BLOCK},
        {C::ktx, 0x83F1, false, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
        {C::ktx, 0x8C4D, false, VK_FORMAT_BC1_RGBA_SRGB_BLOCK},
        {C::ktx, 0x83F2, false, VK_FORMAT_BC2_UNORM_BLOCK},
        {C::ktx, 0x8C4E, false, VK_FORMAT_BC2_SRGB_BLOCK},
        {C::ktx, 0x83F3, false, VK_FORMAT_BC3_UNORM_BLOCK},
        {C::ktx, 0x8C4F, false, VK_FORMAT_BC3_SRGB_BLOCK},
        {C::ktx, 0x8DBB, false, VK_FORMAT_BC4_UNORM_BLOCK},
        {C::ktx, 0x8DBC, false, VK_FORMAT_BC4_SNORM_BLOCK},
        {C::ktx, 0x8DBD, false, VK_FORMAT_BC5_UNORM_BLOCK},
        {C::ktx, 0x8DBE, false, VK_FORMAT_BC5_SNORM_BLOCK},
        {C::ktx, 0x8E8F, false, VK_FORMAT_BC6H_UFLOAT_BLOCK},
        {C::ktx, 0x8E8E, false, VK_FORMAT_BC6H_SFLOAT_BLOCK},
        {C::ktx, 0x8E8C, false, VK_FORMAT_BC7_UNORM_BLOCK},
        {C::ktx, 0x8E8D, false, VK_FORMAT_BC7_SRGB_BLOCK},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // The rows have no names, so a failure gives the index, counted from 0: case 0 is the
        // first DXT1 row and case 12 the first DX10 one.
        const std::string name = "case " + std::to_string(i);
        // 12 x 8 with four levels: 12x8, 6x4, 3x2, 1x1 (partial blocks included).
        const auto contents = patterned_contents(c.mExpected, 12, 8, 1, 1, 1, 4);
        // Stays empty when a file is read, so a reason appearing here shows what the reader
        // objected to.
        std::string refusal;
        const auto texture = read(file_for(c, contents), &refusal);
        EXPECT_EQ(refusal, "") << name;
        EXPECT_EQ(texture.format(), c.mExpected) << name;
        EXPECT_EQ(texture.target(), gli::target::target2d) << name;
        EXPECT_EQ(texture.extent(0), (gli::extent3d{12, 8, 1})) << name;
        // Extents are in texels and are not rounded up to blocks: 12 >> 2 and 8 >> 2 give 3 x 2,
        // although the level is stored as one whole 4 x 4 block.
        EXPECT_EQ(texture.extent(2), (gli::extent3d{3, 2, 1})) << name;
        EXPECT_EQ(texture.extent(3), (gli::extent3d{1, 1, 1})) << name;
        expect_same_images(texture, contents, name);
    }
}

TEST(texture_reader, a_legacy_dds_with_rgba_masks_is_plain_rgba8) {
    // Two plain levels, 4x2 and 2x1, of 32 and 8 bytes.
    const auto contents = patterned_contents(VK_FORMAT_R8G8B8A8_UNORM, 4, 2, 1, 1, 1, 2);
    const auto texture = read(dds_file(contents));
    EXPECT_EQ(texture.format(), VK_FORMAT_R8G8B8A8_UNORM);
    expect_same_images(texture, contents, "rgba masks");
}

// The expected extent is kept apart from the contents because the two can differ: the 1D case has
// a height of 0 in its contents and 1 in its texture.
struct target_case {
    std::string mName;
    std::vector<std::byte> mFile;
    texture_contents mContents;
    gli::target mTarget;
    gli::extent3d mExtent;
};

TEST(texture_reader, arrays_cube_maps_and_volumes_keep_every_layer_face_and_level_in_place) {
    const auto bc1 = VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
    const auto rgba = VK_FORMAT_R8G8B8A8_UNORM;
    // After the format come width, height, depth, layers, faces and levels. This is one layer of
    // six faces with three levels; the cube array below has two such layers, twelve images a
    // level.
    const auto cube = patterned_contents(bc1, 8, 8, 1, 1, 6, 3);
    const auto array = patterned_contents(bc1, 8, 4, 1, 3, 1, 2);
    const auto cube_array = patterned_contents(rgba, 4, 4, 1, 2, 6, 3);
    // The mip levels of a volume halve in depth as well: 4x4x4, 2x2x2 and 1x1x1, which is 256, 32
    // and 4 bytes.
    const auto volume = patterned_contents(rgba, 4, 4, 4, 1, 1, 3);
    // Blocks are flat, so each slice is compressed on its own: level 0 has two slices of four
    // 16-byte blocks, 128 bytes, and level 1 a single block.
    const auto volume_blocks = patterned_contents(VK_FORMAT_BC3_UNORM_BLOCK, 8, 8, 2, 1, 1, 2);
    // Not const, because the height changes on the next line, after the images have been made with
    // one row of texels.
    auto line = patterned_contents(rgba, 8, 1, 1, 1, 1, 4);
    line.mHeight = 0; // KTX says 1D by a height of 0
    using T = gli::target;
    // DDS stores all levels of a face together, while KTX stores all layers and faces of a level
    // together. The same contents go through both, so the reader has to bring them into one order.
    // In the case with the other byte order the header words are swapped but the blocks are not,
    // so its images must equal those of the plain array.
    const std::vector<target_case> cases{
        {"dds cube", dds_file(cube), cube, T::target_cube, {8, 8, 1}},
        {"dds dx10 cube", dds_file(cube, kav_test::dds_naming::dx10(71)), cube, T::target_cube, {8, 8, 1}},
        {"dds array", dds_file(array), array, T::target2d_array, {8, 4, 1}},
        {"dds cube array", dds_file(cube_array), cube_array, T::target_cube_array, {4, 4, 1}},
        {"dds volume", dds_file(volume), volume, T::target3d, {4, 4, 4}},
        {"dds dx10 volume",
         dds_file(volume_blocks, kav_test::dds_naming::dx10(77)),
         volume_blocks,
         T::target3d,
         {8, 8, 2}},
        {"ktx cube", ktx_file(cube), cube, T::target_cube, {8, 8, 1}},
        {"ktx array", ktx_file(array), array, T::target2d_array, {8, 4, 1}},
        {"ktx cube array", ktx_file(cube_array), cube_array, T::target_cube_array, {4, 4, 1}},
        {"ktx volume", ktx_file(volume), volume, T::target3d, {4, 4, 4}},
        {"ktx 1d", ktx_file(line), line, T::target1d, {8, 1, 1}},
        {"ktx other byte order", ktx_file(array, {}, true), array, T::target2d_array, {8, 4, 1}},
    };
    for (const auto& c : cases) {
        std::string refusal;
        const auto texture = read(c.mFile, &refusal);
        EXPECT_EQ(refusal, "") << c.mName;
        EXPECT_EQ(texture.target(), c.mTarget) << c.mName;
        EXPECT_EQ(texture.extent(0), c.mExtent) << c.mName;
        expect_same_images(texture, c.mContents, c.mName);
    }
}

TEST(texture_reader, a_missing_file_or_a_file_of_another_kind_is_an_empty_texture_without_a_reason) {
    // These files get no reason, unlike the damaged ones further down: a caller can take the
    // silence to mean that the file is not there or is not for this reader.
    kav_test::scratch_folder folder("gli_reader");
    kav_test::write_png(folder.file("picture.png"), kav_test::random_picture(4, 4, 1));
    kav_test::write_file(folder.file("empty.dds"), {});
    for (const std::string name : {"missing.dds", "picture.png", "empty.dds"}) {
        // Starts with text in it, since an empty string could not show whether load had cleared
        // it.
        std::string refusal = "untouched";
        const auto texture = gli::load(folder.file(name), &refusal);
        EXPECT_TRUE(texture.empty()) << name;
        EXPECT_EQ(refusal, "untouched") << name;
    }
    // A file the reader reads, by path.
    const auto contents = patterned_contents(VK_FORMAT_BC3_UNORM_BLOCK, 8, 8, 1, 1, 1, 4);
    // Without a file that does load, the checks above would also pass for a loader that never
    // opened anything.
    kav_test::write_file(folder.file("good.dds"), dds_file(contents));
    expect_same_images(gli::load(folder.file("good.dds")), contents, "by path");
}

struct refusal_case {
    std::string mName;
    std::vector<std::byte> mFile;
};

// Works on a copy, so one good file can serve many cases. The size must not exceed the file's own,
// as resize would then add zero bytes instead of cutting.
std::vector<std::byte> truncated(std::vector<std::byte> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// Overwrites one 32-bit field of a copy. As it returns the bytes, calls can be nested to change
// two fields, as the case with both width and height does.
std::vector<std::byte> patched(std::vector<std::byte> bytes, std::size_t offset, std::uint32_t value) {
    set_u32(bytes, offset, value);
    return bytes;
}

TEST(texture_reader, truncated_files_and_lying_headers_are_refused_with_a_reason) {
    namespace D = kav_test::dds_field;
    namespace K = kav_test::ktx_field;
    // A full chain of 8x8, 4x4, 2x2 and 1x1, so a level count of 5 is one more than the extent
    // allows. The data is 64 + 16 + 16 + 16 = 112 bytes, and cutting one byte hits the last level.
    const auto contents = patterned_contents(VK_FORMAT_BC3_UNORM_BLOCK, 8, 8, 1, 1, 1, 4);
    const auto cube = patterned_contents(VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 4, 4, 1, 1, 6, 1);
    const auto dds = dds_file(contents);
    // The magic and the DDS header take 128 bytes and the DX10 header 20 more, so a cut at 140
    // falls inside the latter, while the cut at 100 falls inside the former.
    const auto dx10 = dds_file(contents, kav_test::dds_naming::dx10(77));
    // A KTX header is 64 bytes, the first 12 of them the identifier, so cuts at 8 and 40 end in
    // different parts of it.
    const auto ktx = ktx_file(contents);
    // The large values aim at overflow. A side of 0xFFFFFFFF is 2^30 blocks, and 2^30 x 2^30 x 16
    // bytes is 2^64, which wraps to 0 in 64 bits and would seem to fit any file. An array of
    // 0x40000000 layers of 112 bytes wraps to 0 in 32 bits. Other cases lie only slightly: a
    // height of 16 needs 128 bytes for level 0 alone, more than the 112 present, and the first
    // level of the KTX file has 64 bytes, not 4.
    const std::vector<refusal_case> cases{
        {"dds magic only", truncated(dds, 4)},
        {"dds ends in its header", truncated(dds, 100)},
        {"dds ends in its last level", truncated(dds, dds.size() - 1)},
        {"dds ends in the dx10 header", truncated(dx10, 140)},
        {"dds header size", patched(dds, D::header_size, 100)},
        {"dds pixel format size", patched(dds, D::pixel_format_size, 31)},
        {"dds more levels than the extent has", patched(dds, D::mip_count, 5)},
        {"dds width 0", patched(dds, D::width, 0)},
        {"dds extent past any file", patched(patched(dds, D::width, 0xFFFFFFFF), D::height, 0xFFFFFFFF)},
        {"dds extent larger than the data", patched(dds, D::height, 16)},
        {"dds unknown four-character code", patched(dds, 84, four_cc("ABCD"))},
        {"dds unknown dxgi format", patched(dx10, D::dxgi_format, 2)},
        {"dds dx10 array size 0", patched(dx10, D::dx10_array_size, 0)},
        {"dds dx10 array larger than the data", patched(dx10, D::dx10_array_size, 0x40000000)},
        {"dds cube map without all faces", patched(dds_file(cube), D::caps2, 0x200 | 0x7C00)},
        {"dds 16-bit plain texels",
         patched(dds_file(patterned_contents(VK_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, 1, 1, 1)), 88, 16)},
        {"ktx ends in its identifier", truncated(ktx, 8)},
        {"ktx ends in its header", truncated(ktx, 40)},
        {"ktx ends in its last level", truncated(ktx, ktx.size() - 2)},
        {"ktx endianness", patched(ktx, K::endianness, 0x01020305)},
        {"ktx unknown internal format", patched(ktx, K::internal_format, 0x1234)},
        {"ktx three faces", patched(ktx, K::faces, 3)},
        {"ktx more levels than the extent has", patched(ktx, K::mip_count, 5)},
        {"ktx key and value data past the end", patched(ktx, K::key_value_data_size, 0x7FFFFFFF)},
        {"ktx level size", patched(ktx, K::first_level_size, 4)},
        {"ktx width past any file", patched(ktx, K::width, 0xFFFFFFF0)},
    };
    // Both signs of a refusal are needed, the empty texture and a reason. The wording is not
    // compared, so messages can change freely. An exception from the reader would fail the test as
    // well.
    for (const auto& c : cases) {
        std::string refusal;
        const auto texture = read(c.mFile, &refusal);
        EXPECT_TRUE(texture.empty()) << c.mName;
        EXPECT_NE(refusal, "") << c.mName;
    }
}

} // namespace
