// GPU material records on the device: the record's bytes at the shaders'
// offsets, the shared 1-pixel textures, one texture per distinct cleaned path
// in the order of first use, the samplers, and every upload recorded into the
// caller's one command buffer between its two barriers and submitted once.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_test.hpp"
#include "host_read_barrier.hpp"
#include "level_read_back.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "lmr/material_gpu_data.hpp"
#include "scratch_folder.hpp"
#include "texture_files.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/image.hpp"
#include "tsk/image_sampler.hpp"
#include "tsk/sync.hpp"

namespace {

using samplers = std::vector<tsk::owning_resource<tsk::image_sampler_t>>;
using lmr::material_config;
using lmr::material_gpu_data;

// Tests the conversion of material configurations into GPU records and textures on a real device.
// The fixture's convert() passes in a sync that counts the barrier handlers and keeps the
// submitted command buffer, so a test can check the results as well as how the work was recorded.
// Records are read by byte offset and not by member, because the shaders depend on the offsets.
// The memcpy here makes that work for any trivially copyable type at any offset. Textures are
// checked by copying level 0 back in a separate submission.
template <typename T> T value_at(const material_gpu_data& record, std::size_t offset) {
    T value{};
    std::memcpy(&value, reinterpret_cast<const std::byte*>(&record) + offset, sizeof(T));
    return value;
}

// The 48 floats before the indices take 192 bytes. Slot 5 is therefore at 212, and slot 11 at 236
// ends where the coordinate transforms begin, at 240.
std::int32_t index_at(const material_gpu_data& record, std::size_t slot) {
    return value_at<std::int32_t>(record, 192 + 4 * slot);
}

// GoogleTest builds a new fixture for each test, so the counters start at zero. They add up over
// calls, so the check for a single submission holds only when convert() ran once.
class material_gpu_data_test : public kav_test::gpu_test {
protected:
    void TearDown() override {
        // The fixture's members live until its destructor, which runs after TearDown. The command
        // buffers are released here, before the base class tears down, because Vulkan needs them
        // freed before their device is destroyed.
        mSubmitted.clear();
        gpu_test::TearDown();
    }

    // Converts through a sync that submits and keeps the command buffer, with
    // handlers that count their calls (the after handler also makes the uploads
    // visible to later work), then waits until the device is idle.
    std::pair<std::vector<material_gpu_data>, samplers> convert(const std::vector<material_config>& configurations) {
        auto sync = tsk::sync::with_barriers(
            [this](tsk::owning_resource<tsk::command_buffer_t> submitted) {
                // Keeps the command buffer alive while the device may still be executing it.
                mSubmitted.push_back(std::move(submitted));
            },
            [this](tsk::command_buffer_t&, tsk::pipeline_stage, std::optional<tsk::read_memory_access>) {
                // Only counts and records no barrier.
                ++mBeforeCalls;
            },
            [this](tsk::command_buffer_t& cb, tsk::pipeline_stage stage,
                   std::optional<tsk::write_memory_access> access) {
                ++mAfterCalls;
                // Replacing the handler also replaces its barrier, so the default one is called to
                // record it.
                tsk::sync::default_handler_after_operation(cb, stage, access);
            });
        auto [records, image_samplers] = lmr::convert_for_gpu_usage(root(), configurations, std::move(sync));
        // After this the uploads have finished, so the caller may read the textures back or
        // destroy them.
        device().waitIdle();
        // Structured bindings are not moved implicitly on return, hence the explicit moves.
        return {std::move(records), std::move(image_samplers)};
    }

    // Not for an empty list, where all three counts must stay at zero.
    void expect_one_submission_between_one_pair_of_barriers() const {
        EXPECT_EQ(mSubmitted.size(), 1u) << "one command buffer, submitted once";
        EXPECT_EQ(mBeforeCalls, 1);
        EXPECT_EQ(mAfterCalls, 1);
    }

    // Level 0 of the texture, read back in a submission of its own.
    std::vector<std::byte> level0_of(tsk::image_sampler_t& image_sampler) {
        auto& image = image_sampler.get_image_view().get_image();
        auto master = tsk::sync::wait_idle(true);
        // The copied bytes are read by the CPU, so the closing barrier has to make them visible to
        // the host.
        master.after_handler() = &kav_test::host_read_barrier;
        // Has to come before the copy, which expects the image in the transfer source layout.
        image.transition_to_layout(vk::ImageLayout::eTransferSrcOptimal,
                                   tsk::sync::auxiliary_with_barriers(master, {}, {}));
        auto& cb = master.get_or_create_command_buffer();
        const kav_test::level_read_back read_back(root(), cb, image, vk::ImageLayout::eTransferSrcOptimal);
        // Names the transfer write as the access to wait for. It follows the copy and precedes the
        // submission, and the bytes are fetched only after submit_and_sync() has returned.
        master.handle_after_operation(cb, tsk::pipeline_stage::transfer,
                                      tsk::write_memory_access{tsk::memory_access::transfer_write});
        master.submit_and_sync();
        return read_back.level(0);
    }

    // A small PNG in the scratch folder; returns its path.
    std::string texture_file(const std::string& name, std::uint32_t seed) {
        const auto path = mFolder.file(name);
        // The seed determines the picture, so a test can generate the same one again for
        // comparison, and different seeds keep the files apart.
        kav_test::write_png(path, kav_test::random_picture(4, 4, seed));
        return path;
    }

    // Magnification and minification are expected to use the same filter. The 1-pixel textures use
    // nearest and the file textures linear, while repeat addressing and the level limit are the
    // same for both.
    static void expect_sampler(const tsk::image_sampler_t& image_sampler, vk::Filter filter, vk::SamplerMipmapMode mip,
                               const std::string& name) {
        const auto& config = image_sampler.get_sampler().config();
        EXPECT_EQ(config.magFilter, filter) << name;
        EXPECT_EQ(config.minFilter, filter) << name;
        EXPECT_EQ(config.mipmapMode, mip) << name;
        EXPECT_EQ(config.addressModeU, vk::SamplerAddressMode::eRepeat) << name;
        EXPECT_EQ(config.addressModeV, vk::SamplerAddressMode::eRepeat) << name;
        EXPECT_EQ(config.maxLod, 20.0f) << name;
    }

    kav_test::scratch_folder mFolder{"lmr_materials"};
    std::vector<tsk::owning_resource<tsk::command_buffer_t>> mSubmitted;
    int mBeforeCalls = 0;
    int mAfterCalls = 0;
};

TEST_F(material_gpu_data_test, the_record_carries_every_value_at_its_offset_without_padding) {
    material_config config;
    // Each float gets its own value, counting up from 100 in record order, so float k must read
    // 100 + k and any swapped or shifted member shows up. The assignments below must therefore
    // stay in the order of the record.
    float next = 100;
    const auto four = [&next] {
        const glm::vec4 value{next, next + 1, next + 2, next + 3};
        next += 4;
        return value;
    };
    config.mDiffuseColor = four();
    config.mAmbientColor = four();
    config.mSpecularColor = four();
    config.mEmissiveColor = four();
    config.mTransparentColor = four();
    config.mReflectiveColor = four();
    config.mExtraColor = four();
    // The seven colours used up 100 to 127, so the opacity gets 128 and the reflectivity 133.
    for (float* scalar : {&config.mOpacity, &config.mBumpScaling, &config.mShininess, &config.mShininessStrength,
                          &config.mRefractionIndex, &config.mReflectivity}) {
        *scalar = next++;
    }
    for (float& scalar : config.mExtraScalars) {
        scalar = next++;
    }
    config.mCustomData0 = four();
    config.mCustomData1 = four();
    // Starts again at 1000, so a value from the transforms cannot be mistaken for one from the
    // first block.
    next = 1000;
    for (std::size_t slot = 0; slot < material_config::texture_slot_count; ++slot) {
        config.texture_offset_tiling(slot) = four();
    }

    const auto [records, image_samplers] = convert({config});
    ASSERT_EQ(records.size(), 1u);
    const auto& record = records[0];
    // 192 bytes of floats, 48 of indices and 192 of transforms add up to 432, which leaves no room
    // for padding.
    EXPECT_EQ(sizeof(material_gpu_data), 432u);
    // Offsets 0 to 188: seven colours, six scalars, six further scalars, two free vectors.
    for (std::size_t k = 0; k < 48; ++k) {
        EXPECT_EQ(value_at<float>(record, 4 * k), 100.0f + static_cast<float>(k)) << "offset " << 4 * k;
    }
    // Seven colours of 16 bytes put the opacity at 112, which is float 28 and so holds 128.
    EXPECT_EQ(value_at<float>(record, 112), 128.0f) << "opacity";
    EXPECT_EQ(value_at<float>(record, 116), 129.0f) << "bump scaling";
    // Offsets 240 to 428: the coordinate transform of slot k at 240 + 16k.
    for (std::size_t k = 0; k < 48; ++k) {
        EXPECT_EQ(value_at<float>(record, 240 + 4 * k), 1000.0f + static_cast<float>(k)) << "offset " << 240 + 4 * k;
    }
    for (std::size_t slot = 0; slot < material_config::texture_slot_count; ++slot) {
        // Slot 5 is the normal map. Without a file it points to the flat normal pixel at index 1,
        // and the other slots to the white pixel at index 0.
        EXPECT_EQ(index_at(record, slot), slot == 5 ? 1 : 0) << "slot " << slot;
    }
}

TEST_F(material_gpu_data_test, an_empty_list_gives_two_empty_lists_and_records_nothing) {
    // Captures what is printed while the sync is handed over and dropped unused, which must happen
    // silently.
    testing::internal::CaptureStdout();
    const auto [records, image_samplers] = convert({});
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(image_samplers.empty());
    EXPECT_TRUE(mSubmitted.empty());
    EXPECT_EQ(mBeforeCalls, 0);
    EXPECT_EQ(mAfterCalls, 0);
    EXPECT_EQ(log, "") << "no report of an unsubmitted command buffer";
}

TEST_F(material_gpu_data_test, a_default_configuration_uses_a_white_and_a_flat_normal_pixel) {
    auto [records, image_samplers] = convert({material_config{}});
    ASSERT_EQ(records.size(), 1u);
    const auto& record = records[0];
    // The diffuse, ambient and specular colours.
    for (const std::size_t offset : {0u, 16u, 32u}) {
        EXPECT_EQ(value_at<glm::vec4>(record, offset), glm::vec4(1, 1, 1, 1)) << "colour at " << offset;
    }
    EXPECT_EQ(value_at<float>(record, 112), 1.0f);
    EXPECT_EQ(value_at<float>(record, 116), 1.0f);
    for (std::size_t slot = 0; slot < material_config::texture_slot_count; ++slot) {
        EXPECT_EQ(index_at(record, slot), slot == 5 ? 1 : 0) << "slot " << slot;
        EXPECT_EQ(value_at<glm::vec4>(record, 240 + 16 * slot), glm::vec4(0, 0, 1, 1)) << "slot " << slot;
    }
    ASSERT_EQ(image_samplers.size(), 2u);
    // The formats are unorm, so the bytes are plain fractions: 0xFF reads as 1 and 0x7F as
    // 127/255, about 0.498.
    const std::vector<std::vector<std::byte>> texels{
        {std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}},
        {std::byte{0x7F}, std::byte{0x7F}, std::byte{0xFF}, std::byte{0x00}},
    };
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& image = image_samplers[i]->get_image_view().get_image();
        EXPECT_EQ(image.format(), vk::Format::eR8G8B8A8Unorm);
        EXPECT_EQ(image.width(), 1u);
        EXPECT_EQ(image.mip_level_count(), 1u);
        expect_sampler(*image_samplers[i], vk::Filter::eNearest, vk::SamplerMipmapMode::eNearest,
                       "1-pixel texture " + std::to_string(i));
        // The read-back uses its own sync, so it does not affect the counts checked at the end.
        EXPECT_EQ(level0_of(*image_samplers[i]), texels[i]) << "texture " << i;
    }
    expect_one_submission_between_one_pair_of_barriers();
}

TEST_F(material_gpu_data_test, spellings_of_one_path_share_one_texture) {
    const std::string path = texture_file("wood.png", 5);
    std::string backslashes = path;
    // Replaces the separators of the whole path and not just the last one.
    std::replace(backslashes.begin(), backslashes.end(), '/', '\\');
    // Combines two differences in one spelling: spaces at both ends and a doubled slash before the
    // file name.
    const std::string doubled = " " + mFolder.path().string() + "//wood.png ";
    material_config first;
    first.mDiffuseTex = path;
    material_config second;
    second.mDiffuseTex = backslashes;
    second.mNormalsTex = doubled;

    auto [records, image_samplers] = convert({first, second});
    ASSERT_EQ(image_samplers.size(), 3u) << "white, flat normal (the first lacks a normal map), the file";
    // White is 0, the flat normal 1 and the file 2. All three spellings must lead to 2, including
    // the one used as a normal map.
    EXPECT_EQ(index_at(records[0], 0), 2);
    EXPECT_EQ(index_at(records[1], 0), 2);
    EXPECT_EQ(index_at(records[1], 5), 2);
    EXPECT_EQ(index_at(records[0], 5), 1);
    // The second material has no specular texture, so this slot falls back to white.
    EXPECT_EQ(index_at(records[1], 1), 0);

    auto& file_texture = *image_samplers[2];
    const auto& image = file_texture.get_image_view().get_image();
    EXPECT_EQ(image.format(), vk::Format::eR8G8B8A8Unorm) << "no sRGB";
    // A 4 by 4 picture has levels of 4, 2 and 1 pixels.
    EXPECT_EQ(image.mip_level_count(), 3u);
    expect_sampler(file_texture, vk::Filter::eLinear, vk::SamplerMipmapMode::eLinear, "file texture");
    // The same seed gives the picture that was written. Its rows are reversed because the texture
    // holds the image upside down compared with the file.
    const auto picture = kav_test::flipped_rows(kav_test::random_picture(4, 4, 5));
    const auto* texels = reinterpret_cast<const std::byte*>(picture.mTexels.data());
    // 4 by 4 texels of 4 bytes each make 64 bytes.
    EXPECT_EQ(level0_of(file_texture), std::vector<std::byte>(texels, texels + 64));
    expect_one_submission_between_one_pair_of_barriers();
}

TEST_F(material_gpu_data_test, files_are_numbered_in_the_order_of_first_use_after_the_white_pixel) {
    std::vector<std::string> paths;
    for (std::uint32_t i = 0; i < 11; ++i) {
        paths.push_back(texture_file("slot" + std::to_string(i) + ".png", i));
    }
    material_config forwards;
    material_config backwards;
    // Leaves out slot 11, the extra one, so that the white pixel is still needed.
    for (std::size_t slot = 0; slot < 11; ++slot) {
        forwards.texture_path(slot) = paths[slot];
        // The same files in reverse, so the second material brings no new texture and must reuse
        // the numbers given by the first.
        backwards.texture_path(slot) = paths[10 - slot];
    }

    const auto [records, image_samplers] = convert({forwards, backwards});
    // Both materials fill slot 5, so the flat normal pixel is not created and the files start
    // right after white.
    EXPECT_EQ(image_samplers.size(), 12u) << "white for the extra slot, no flat normal, eleven files";
    for (std::size_t slot = 0; slot < 11; ++slot) {
        EXPECT_EQ(index_at(records[0], slot), static_cast<std::int32_t>(slot) + 1) << "slot " << slot;
        // Slot 0 of the second material holds the last file, paths[10], and so has index 11, while
        // slot 10 has index 1.
        EXPECT_EQ(index_at(records[1], slot), static_cast<std::int32_t>(10 - slot) + 1) << "slot " << slot;
    }
    EXPECT_EQ(index_at(records[0], 11), 0);
    EXPECT_EQ(index_at(records[1], 11), 0);
    expect_one_submission_between_one_pair_of_barriers();
}

TEST_F(material_gpu_data_test, a_single_texture_is_recorded_through_the_callers_sync) {
    const std::string path = texture_file("only.png", 9);
    material_config config;
    // Fills all slots, the extra one and the normal map included, so neither 1-pixel texture is
    // needed and the file itself gets index 0.
    for (std::size_t slot = 0; slot < material_config::texture_slot_count; ++slot) {
        config.texture_path(slot) = path;
    }
    const auto [records, image_samplers] = convert({config, config});
    EXPECT_EQ(image_samplers.size(), 1u);
    for (const auto& record : records) {
        for (std::size_t slot = 0; slot < material_config::texture_slot_count; ++slot) {
            EXPECT_EQ(index_at(record, slot), 0) << "slot " << slot;
        }
    }
    expect_one_submission_between_one_pair_of_barriers();
}

TEST_F(material_gpu_data_test, a_texture_that_cannot_be_loaded_ends_the_conversion_with_its_error) {
    material_config config;
    // Only a path: no file of this name is written.
    config.mDiffuseTex = mFolder.file("missing.png");
    testing::internal::CaptureStdout();
    try {
        convert({config});
        // Reached only if the conversion returns normally, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const lmr::runtime_error& error) {
        // The message has to name the file, so that a user can tell which texture is missing.
        EXPECT_NE(std::string(error.what()).find(mFolder.file("missing.png")), std::string::npos) << error.what();
    }
    // Ends the capture whether or not the error came, and discards the text.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(mSubmitted.empty()) << "nothing is submitted for the failed conversion";
}

} // namespace
