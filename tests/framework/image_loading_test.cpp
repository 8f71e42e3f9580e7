// Image loading on the device, read back through buffers: PNG files flipped
// with a blitted mip chain, DDS and KTX block textures with their own levels
// (BC1 to BC3 flipped, BC4 and BC5 not), HDR files as half floats, the
// refusals with their texts, 1-pixel textures, and the sync's handlers around
// the whole upload.
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gli/gli.hpp"
#include "gpu_test.hpp"
#include "host_read_barrier.hpp"
#include "level_read_back.hpp"
#include "lmr/image_loading.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "scratch_folder.hpp"
#include "texture_files.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/sync.hpp"

namespace {

using kav_test::rgba_picture;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The size counts bytes, not elements, so callers multiply by the element size, such as 4 for an
// RGBA8 texel. The result has the type of a read-back level, so the two compare with ==.
std::vector<std::byte> bytes_of(const void* data, std::size_t size) {
    const auto* begin = static_cast<const std::byte*>(data);
    return {begin, begin + size};
}

// The handlers' calls as an upload makes them.
struct handler_calls {
    int mBefore = 0;
    int mAfter = 0;
    // Stage and access keep only the latest call's values. They start as none, so a handler that
    // was never called can't match the expected transfer values.
    tsk::pipeline_stage mBeforeStage = tsk::pipeline_stage::none;
    tsk::memory_access mBeforeAccess = tsk::memory_access::none;
    tsk::pipeline_stage mAfterStage = tsk::pipeline_stage::none;
    tsk::memory_access mAfterAccess = tsk::memory_access::none;
};

// googletest makes a new fixture object for each test, so mCalls starts at zero there. Within one
// test the counts add up over loads, so a loop has to reset mCalls before each load whose handlers
// it checks.
class image_loading_test : public kav_test::gpu_test {
protected:
    // The index into mLevels is the mip level, with the largest level at 0.
    struct loaded {
        tsk::owning_resource<tsk::image_t> mImage;
        std::vector<std::vector<std::byte>> mLevels;
    };

    // Runs the load into the command buffer of a master sync, through an
    // auxiliary sync whose handlers count their calls (the after handler also
    // makes the upload visible to the copies), copies every level into host
    // buffers in the same command buffer, submits and waits.
    loaded load_and_read_back(const std::function<tsk::owning_resource<tsk::image_t>(tsk::sync)>& load) {
        auto master = tsk::sync::wait_idle(true);
        // This handler runs at the closing handle_after_operation call, once the copies are
        // recorded, so it has to be set before that call.
        master.after_handler() = &kav_test::host_read_barrier;
        auto* calls = &mCalls;
        auto image = load(tsk::sync::auxiliary_with_barriers(
            master,
            [calls](tsk::command_buffer_t&, tsk::pipeline_stage stage, std::optional<tsk::read_memory_access> access) {
                // This handler only takes notes and records no barrier, because the load is the
                // first work in the command buffer.
                ++calls->mBefore;
                calls->mBeforeStage = stage;
                // The access is optional; an absent one is noted as the default-constructed access
                // instead of being read from an empty optional.
                calls->mBeforeAccess = access.value_or(tsk::read_memory_access{}).mMemoryAccess;
            },
            [calls](tsk::command_buffer_t& cb, tsk::pipeline_stage stage,
                    std::optional<tsk::write_memory_access> access) {
                ++calls->mAfter;
                calls->mAfterStage = stage;
                calls->mAfterAccess = access.value_or(tsk::write_memory_access{}).mMemoryAccess;
                // A custom handler takes the place of the default one, so the default is called by
                // hand here. Without it the copies that follow would have no barrier against the
                // upload's writes.
                tsk::sync::default_handler_after_operation(cb, stage, access);
            }));
        // This has to be checked before the transition below, which changes the layout that the
        // image reports.
        EXPECT_EQ(image->current_layout(), vk::ImageLayout::eGeneral) << "a texture rests in the general layout";
        // The transition gets an auxiliary sync of its own with empty handlers, so it doesn't add
        // to mCalls and the count of one call per handler stays true for the load alone.
        image->transition_to_layout(vk::ImageLayout::eTransferSrcOptimal,
                                    tsk::sync::auxiliary_with_barriers(master, {}, {}));
        auto& cb = master.get_or_create_command_buffer();
        // The object has to outlive the submission, since it gives access to the buffers that the
        // copies fill. Its levels are read only after submit_and_sync has returned.
        const kav_test::level_read_back read_back(root(), cb, *image, vk::ImageLayout::eTransferSrcOptimal);
        // The access is a transfer write because the copies write into the host buffers. The call
        // belongs after the last copy and before the submission.
        master.handle_after_operation(cb, tsk::pipeline_stage::transfer,
                                      tsk::write_memory_access{tsk::memory_access::transfer_write});
        master.submit_and_sync();
        loaded result{std::move(image), {}};
        for (std::uint32_t level = 0; level < read_back.level_count(); ++level) {
            result.mLevels.push_back(read_back.level(level));
        }
        return result;
    }

    loaded load_file(const std::string& path, bool srgb = false) {
        return load_and_read_back(
            [&](tsk::sync sync) { return lmr::create_image_from_file(root(), path, srgb, std::move(sync)); });
    }

    // One call each is expected however many levels were uploaded or blitted: the before handler
    // sees a transfer read, the after handler a transfer write.
    void expect_one_call_of_each_handler_around_a_transfer() const {
        EXPECT_EQ(mCalls.mBefore, 1);
        EXPECT_EQ(mCalls.mAfter, 1);
        EXPECT_EQ(mCalls.mBeforeStage, tsk::pipeline_stage::transfer);
        EXPECT_EQ(mCalls.mBeforeAccess, tsk::memory_access::transfer_read);
        EXPECT_EQ(mCalls.mAfterStage, tsk::pipeline_stage::transfer);
        EXPECT_EQ(mCalls.mAfterAccess, tsk::memory_access::transfer_write);
    }

    kav_test::scratch_folder mFolder{"lmr_image_loading"};
    handler_calls mCalls;
};

TEST_F(image_loading_test, a_png_is_flipped_into_rgba8_with_a_full_blitted_chain) {
    // Rows that differ from each other in every texel.
    rgba_picture picture{1024, 512, {}};
    // Red and green hold the low 8 bits of x and y, and blue packs the remaining high bits, so no
    // two texels are equal. For x = 700 and y = 300 that gives red 188, green 44 and blue 2 | (1
    // << 4) = 18.
    for (std::uint32_t y = 0; y < 512; ++y) {
        for (std::uint32_t x = 0; x < 1024; ++x) {
            picture.mTexels.push_back({static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                       static_cast<std::uint8_t>((x >> 8) | ((y >> 8) << 4)), 200});
        }
    }
    const auto path = mFolder.file("wide.png");
    kav_test::write_png(path, picture);

    const auto result = load_file(path);
    const auto& image = *result.mImage;
    EXPECT_EQ(image.format(), vk::Format::eR8G8B8A8Unorm);
    EXPECT_EQ(image.width(), 1024u);
    EXPECT_EQ(image.height(), 512u);
    // Halving 1024 down to 1 takes 10 steps, hence 11 levels. The assertion stops the test before
    // level 10 is indexed below.
    ASSERT_EQ(image.mip_level_count(), 11u);
    const auto flipped = kav_test::flipped_rows(picture);
    EXPECT_EQ(result.mLevels[0], bytes_of(flipped.mTexels.data(), flipped.mTexels.size() * 4))
        << "the first row in memory is the picture's bottom row";
    // At level 10 the width is 1024 >> 10 = 1, while 512 >> 10 would be 0 and has to be held at 1.
    // One RGBA8 texel makes 4 bytes.
    EXPECT_EQ(result.mLevels[10].size(), 4u) << "the last level is 1 x 1";
    expect_one_call_of_each_handler_around_a_transfer();
}

TEST_F(image_loading_test, levels_of_a_wide_picture_stay_at_least_one_texel_high) {
    // With a single colour, averaging texels changes nothing, so the blitted levels can be
    // compared exactly as well.
    const rgba_picture picture{256, 64, std::vector<kav_test::rgba_texel>(256 * 64, {10, 120, 250, 255})};
    const auto path = mFolder.file("strip.png");
    kav_test::write_png(path, picture);
    const auto result = load_file(path, true);
    EXPECT_EQ(result.mImage->format(), vk::Format::eR8G8B8A8Srgb);
    ASSERT_EQ(result.mLevels.size(), 9u);
    for (std::uint32_t level = 0; level < 9; ++level) {
        // The clamp matters from level 7 on, where 64 >> 7 is 0: that level is 2 x 1 texels, or 8
        // bytes.
        const std::size_t texels = std::size_t{std::max(1u, 256u >> level)} * std::max(1u, 64u >> level);
        const std::vector<kav_test::rgba_texel> expected(texels, {10, 120, 250, 255});
        EXPECT_EQ(result.mLevels[level], bytes_of(expected.data(), texels * 4)) << "level " << level;
    }
}

enum class container { dds, ktx };

// mFileLevels is both the number of levels written to the file and the number expected on the
// image, so a generated or dropped level fails the test.
struct block_case {
    container mContainer;
    VkFormat mFormat;
    std::uint32_t mFileLevels;
    bool mFlipped;
};

TEST_F(image_loading_test, block_textures_keep_format_and_their_own_levels_and_only_bc1_to_bc3_are_flipped) {
    const std::vector<block_case> cases{
        {container::dds, VK_FORMAT_BC3_UNORM_BLOCK, 5, true}, // 16x16 down to 1x1: a full chain
        {container::dds, VK_FORMAT_BC3_UNORM_BLOCK, 3, true}, // fewer levels than a full chain
        {container::ktx, VK_FORMAT_BC1_RGB_UNORM_BLOCK, 5, true}, {container::dds, VK_FORMAT_BC2_UNORM_BLOCK, 1, true},
        {container::dds, VK_FORMAT_BC5_UNORM_BLOCK, 5, false},    {container::ktx, VK_FORMAT_BC4_UNORM_BLOCK, 4, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        std::vector<rgba_picture> pictures;
        for (std::uint32_t level = 0; level < c.mFileLevels; ++level) {
            // The shift needs no clamp as long as a case has at most 5 levels: 16 >> 4 is 1, but a
            // sixth level would be 0 x 0.
            pictures.push_back(kav_test::random_picture(16u >> level, 16u >> level, static_cast<std::uint32_t>(i)));
        }
        const auto contents = kav_test::single_texture(c.mFormat, pictures);
        const auto path = mFolder.file("case" + std::to_string(i) + (c.mContainer == container::dds ? ".dds" : ".ktx"));
        kav_test::write_file(path, c.mContainer == container::dds ? kav_test::dds_file(contents)
                                                                  : kav_test::ktx_file(contents));
        // The expected bytes come from the written file as gli reads it, so they are already
        // compressed. gli::load returns an empty texture on failure, which is ruled out before its
        // data is used.
        const gli::texture in_file = gli::load(path);
        ASSERT_FALSE(in_file.empty()) << "case " << i;
        const gli::texture expected = c.mFlipped ? gli::flip(in_file) : in_file;

        mCalls = {};
        const auto result = load_file(path);
        EXPECT_EQ(static_cast<VkFormat>(result.mImage->format()), c.mFormat) << "case " << i;
        ASSERT_EQ(result.mLevels.size(), c.mFileLevels) << "case " << i;
        for (std::uint32_t level = 0; level < c.mFileLevels; ++level) {
            // The arguments of data are layer, face and level. Levels smaller than a block still
            // take a whole one: the five BC3 levels are 256, 64, 16, 16 and 16 bytes.
            EXPECT_EQ(result.mLevels[level], bytes_of(expected.data(0, 0, level), expected.size(level)))
                << "case " << i << " level " << level;
        }
        expect_one_call_of_each_handler_around_a_transfer();
    }
}

TEST_F(image_loading_test, an_hdr_file_becomes_half_floats_bottom_row_first_with_alpha_one) {
    // Values that the file's shared exponents hold exactly; the last row has
    // half-float subnormals, a tie and a value past the largest half.
    const float tiny = 0x1p-20f;
    // Three floats make a pixel and four pixels a row, so each row spans two lines here.
    const std::vector<float> rgb{
        0.25f,    0.5f,     0.75f,    1,        2,        3,
        4,        0.5f,     0,        0.125f,   0.25f,    0.0625f, // top row
        1000,     512,      768,      6,        5,        4.5f,
        0.5f,     0.5f,     0.5f,     8,        16,       24, // middle row
        tiny,     tiny,     tiny,     0x1p-14f, 0x1p-15f, 0x1p-16f,
        0x3p-26f, 0x1p-25f, 0x1p-25f, 0x1p17f,  0x1p17f,  0x1p17f, // bottom
    };
    // Half-float subnormals are multiples of 2^-24. So 2^-20 is 16 of them (0x0010), 3 * 2^-26 is
    // 0.75 and rounds up to 0x0001, and 2^-25 is a tie that goes to the even 0x0000. 2^17 exceeds
    // the largest half, 65504, and becomes infinity (0x7C00). Every fourth value is alpha, 0x3C00
    // for 1.0.
    const std::vector<std::uint16_t> expected{
        0x0010, 0x0010, 0x0010, 0x3C00, 0x0400, 0x0200, 0x0100, 0x3C00, // bottom row first
        0x0001, 0x0000, 0x0000, 0x3C00, 0x7C00, 0x7C00, 0x7C00, 0x3C00, //
        0x63D0, 0x6000, 0x6200, 0x3C00, 0x4600, 0x4500, 0x4480, 0x3C00, // middle row
        0x3800, 0x3800, 0x3800, 0x3C00, 0x4800, 0x4C00, 0x4E00, 0x3C00, //
        0x3400, 0x3800, 0x3A00, 0x3C00, 0x3C00, 0x4000, 0x4200, 0x3C00, // top row
        0x4400, 0x3800, 0x0000, 0x3C00, 0x3000, 0x3400, 0x2C00, 0x3C00, //
    };
    const auto path = mFolder.file("light.hdr");
    kav_test::write_hdr(path, 4, 3, rgb);
    const auto result = load_file(path);
    EXPECT_EQ(result.mImage->format(), vk::Format::eR16G16B16A16Sfloat);
    // A 4 x 3 picture has levels 4 x 3, 2 x 1 and 1 x 1. Only the first is compared by value.
    EXPECT_EQ(result.mLevels.size(), 3u);
    std::vector<std::uint16_t> seen(result.mLevels[0].size() / 2);
    std::memcpy(seen.data(), result.mLevels[0].data(), seen.size() * 2);
    EXPECT_EQ(seen, expected);
}

// mFile is a name within the scratch folder, and the missing files are simply never written.
// mMessage is the beginning of the expected text, which may go on with a reason.
struct failure_case {
    std::string mName;
    std::function<tsk::owning_resource<tsk::image_t>(tsk::root&, const std::string&, tsk::sync)> mLoad;
    std::string mFile;
    std::string mMessage; // {} stands for the path
};

TEST_F(image_loading_test, refused_files_raise_their_text_with_the_path_before_anything_is_recorded) {
    const auto cube = kav_test::patterned_contents(VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 8, 8, 1, 1, 6, 1);
    const auto bc3 = kav_test::patterned_contents(VK_FORMAT_BC3_UNORM_BLOCK, 8, 8, 1, 1, 1, 4);
    const auto array = kav_test::patterned_contents(VK_FORMAT_BC3_UNORM_BLOCK, 8, 8, 1, 2, 1, 1);
    // The header is changed to claim 9 levels, while the file holds the 4 levels of an 8 x 8
    // texture.
    auto lying = kav_test::dds_file(bc3);
    kav_test::set_u32(lying, kav_test::dds_field::mip_count, 9);
    // Level 1 is 4 x 6 texels, one and a half blocks high. Turned upside down, its first block
    // would need rows 5 to 2, which lie in two different blocks.
    const auto odd_height = kav_test::patterned_contents(VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 8, 12, 1, 1, 1, 2);
    kav_test::write_file(mFolder.file("cube.dds"), kav_test::dds_file(cube));
    kav_test::write_file(mFolder.file("array.ktx"), kav_test::ktx_file(array));
    kav_test::write_file(mFolder.file("lying.dds"), lying);
    kav_test::write_file(mFolder.file("bc3.dds"), kav_test::dds_file(bc3));
    kav_test::write_file(mFolder.file("odd.dds"), kav_test::dds_file(odd_height));
    kav_test::write_file(mFolder.file("bc7.dds"),
                         kav_test::dds_file(kav_test::patterned_contents(VK_FORMAT_BC7_UNORM_BLOCK, 8, 8, 1, 1, 1, 1)));

    const auto front_end = [](tsk::root& r, const std::string& path, tsk::sync sync) {
        return lmr::create_image_from_file(r, path, false, std::move(sync));
    };
    const auto as_format = [](vk::Format format) {
        // The format is captured by value because the returned lambda is called long after
        // as_format has returned.
        return [format](tsk::root& r, const std::string& path, tsk::sync sync) {
            return lmr::create_image_from_file(r, path, format, true, tsk::memory_usage::device_local,
                                               lmr::texture_image_usage, std::move(sync));
        };
    };
    // The last case names a valid file on purpose, so the refusal can only come from the requested
    // format.
    const std::vector<failure_case> cases{
        {"missing", front_end, "missing.png", "Couldn't load image from '{}' using stbi_load"},
        {"cube map", front_end, "cube.dds", "The image '{}' is not intended to be used as 2D image. Can't load it."},
        {"array", front_end, "array.ktx", "The image '{}' is not intended to be used as 2D image. Can't load it."},
        {"unreadable dds", front_end, "lying.dds", "Couldn't load image from '{}' using stbi_load"},
        {"bc7 left to stb", front_end, "bc7.dds", "Couldn't load image from '{}' using stbi_load"},
        {"block rows across blocks", front_end, "odd.dds", "The image '{}' can't be turned upside down: "},
        {"missing as blocks", as_format(vk::Format::eBc3UnormBlock), "missing.dds",
         "Couldn't load image from '{}' as a DDS or KTX texture"},
        {"other block format", as_format(vk::Format::eBc1RgbUnormBlock), "bc3.dds",
         "The image '{}' holds Bc3UnormBlock where Bc1RgbUnormBlock was asked for."},
        {"missing as floats", as_format(vk::Format::eR16G16B16A16Sfloat), "missing.hdr",
         "Couldn't load image from '{}' using stbi_loadf"},
        {"no loader", as_format(vk::Format::eR32G32B32A32Sfloat), "bc3.dds",
         "No loader for the given image format implemented."},
    };
    for (const auto& c : cases) {
        const auto path = mFolder.file(c.mFile);
        std::string expected = c.mMessage;
        // The text without a placeholder is left as it is.
        if (const auto at = expected.find("{}"); at != std::string::npos) {
            expected.replace(at, 2, path);
        }
        int before = 0;
        CaptureStdout();
        try {
            // A by-return sync that would complain, when destroyed, about a command buffer it made.
            c.mLoad(
                root(), path,
                tsk::sync::with_barriers_by_return([&before](tsk::command_buffer_t&, tsk::pipeline_stage,
                                                             std::optional<tsk::read_memory_access>) { ++before; }));
            // Both this path and the catch below go on to GetCapturedStdout. googletest allows one
            // stdout capture at a time, so each has to end before the next case starts another.
            ADD_FAILURE() << c.mName << ": no error";
        } catch (const lmr::runtime_error& error) {
            // Only as many characters as expected has are compared, which lets the message
            // continue after them.
            EXPECT_EQ(std::string(error.what()).substr(0, expected.size()), expected) << c.mName;
        }
        const std::string log = GetCapturedStdout();
        // The sync's before handler would run ahead of the first recorded operation, so zero calls
        // show that the refusal came earlier.
        EXPECT_EQ(before, 0) << c.mName;
        // The sync was a temporary of the call and is gone by the time the exception is caught, so
        // a complaint from its destructor would already be in the captured log.
        EXPECT_EQ(log.find("command buffer has not been fetched"), std::string::npos) << c.mName;
        EXPECT_NE(log.find(expected.substr(0, 20)), std::string::npos) << c.mName << ": the error is logged";
        if (c.mName == "unreadable dds") {
            EXPECT_NE(log.find("can't be read as a DDS or KTX file"), std::string::npos) << "the reader's refusal";
        }
        if (c.mName == "bc7 left to stb") {
            EXPECT_NE(log.find("holds Bc7UnormBlock, which is not uploaded as it is"), std::string::npos);
        }
    }
}

struct one_pixel_case {
    std::array<std::uint8_t, 4> mColour;
    vk::Format mFormat;
};

// The bytes are stored as given, whatever the format: for B8G8R8A8 the first byte, 0x10, stays
// first and so becomes blue, and for sRGB no conversion is applied.
TEST_F(image_loading_test, a_one_pixel_texture_holds_the_colour_bytes_in_order_in_one_level) {
    const std::vector<one_pixel_case> cases{
        {{127, 127, 255, 0}, vk::Format::eR8G8B8A8Unorm},
        {{255, 255, 255, 255}, vk::Format::eR8G8B8A8Unorm},
        {{1, 2, 3, 4}, vk::Format::eR8G8B8A8Srgb},
        {{0x10, 0x20, 0x30, 0x40}, vk::Format::eB8G8R8A8Unorm},
    };
    for (const auto& c : cases) {
        mCalls = {};
        const auto result = load_and_read_back([&](tsk::sync sync) {
            return lmr::create_1px_texture(root(), c.mColour, c.mFormat, tsk::memory_usage::device_local,
                                           lmr::texture_image_usage, std::move(sync));
        });
        EXPECT_EQ(result.mImage->format(), c.mFormat);
        EXPECT_EQ(result.mImage->width(), 1u);
        ASSERT_EQ(result.mLevels.size(), 1u);
        EXPECT_EQ(result.mLevels[0], bytes_of(c.mColour.data(), 4));
        expect_one_call_of_each_handler_around_a_transfer();
    }
}

TEST_F(image_loading_test, a_one_pixel_texture_refuses_a_format_of_another_texel_size) {
    // The colour has 4 bytes. These formats take 8 bytes per texel, 2 bytes per texel and 8 bytes
    // per block, so none fits.
    for (const auto format : {vk::Format::eR16G16B16A16Sfloat, vk::Format::eR8G8Unorm, vk::Format::eBc1RgbUnormBlock}) {
        CaptureStdout();
        EXPECT_THROW(lmr::create_1px_texture(root(), {1, 2, 3, 4}, format, tsk::memory_usage::device_local,
                                             lmr::texture_image_usage, tsk::sync::wait_idle(true)),
                     lmr::runtime_error)
            << vk::to_string(format);
        // The captured text is not looked at, but the capture has to be ended before the next
        // round starts one.
        GetCapturedStdout();
    }
}

TEST(path_clean_up, trims_spaces_and_joins_separators) {
    // The literal holds two backslashes, which become a single forward slash.
    EXPECT_EQ(lmr::clean_up_path(" textures\\\\wood.png "), "textures/wood.png");
    // Nothing but spaces leaves an empty path.
    EXPECT_EQ(lmr::clean_up_path("   "), "");
    // A run of mixed separators, here a backslash followed by a slash, also counts as one.
    EXPECT_EQ(lmr::clean_up_path("a//b\\/c"), "a/b/c");
    EXPECT_EQ(lmr::clean_up_path("\ta b\t"), "\ta b\t") << "only spaces are trimmed";
}

} // namespace
