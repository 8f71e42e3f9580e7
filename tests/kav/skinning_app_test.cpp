// The application element in the framework's own frame loop, as the program
// runs it, under Xvfb with the validation layer and synchronization validation
// on: it sets up every show model and pass, and the goblin drawn with dual
// quaternions and around centers of rotation is read back from the main
// framebuffer's colour target. The process-wide context comes up once per
// process, so this file holds one test. It opens the show's window
// (create_window) and so holds the X screen, where other tests send keys.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../framework/framework_support.hpp"
#include "App/ShowWindow.hpp"
#include "App/SkinningApp.hpp"
#include "lmr/composition_interface.hpp"
#include "lmr/imgui_manager.hpp"
#include "lmr/start.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/command_pool.hpp"
#include "tsk/image_view.hpp"

namespace {

namespace fs = std::filesystem;

using image = std::vector<std::uint8_t>; // RGBA8, row by row

constexpr std::uint32_t width = 400;
constexpr std::uint32_t height = 300;
constexpr std::size_t goblin_cor = 3;
constexpr std::size_t goblin_dqs = 4;

// What one frame draws and which image it is read back into.
struct frame_plan {
    const char* visible;
    bool bent;
};
constexpr frame_plan frames[] = {
    {"goblin_cor", false},
    {"goblin_dqs", false},
    {"goblin_cor", true},
    {"goblin_dqs", true},
};
constexpr std::size_t frame_count = std::size(frames);

// A working directory of its own: the run-time tree's assets through links, so
// the centers-of-rotation cache is computed and written here.
fs::path make_working_directory() {
    std::string pattern = (fs::temp_directory_path() / "kav_skinning_app_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    const fs::path directory = pattern;
    for (const char* folder : {"models", "shaders", "sound"}) {
        fs::create_directory_symlink(fs::current_path() / folder, directory / folder);
    }
    return directory;
}

// Every bone slot of the model at rest: identity matrices and dual quaternions.
void write_bind_pose(kav::NewModel& model) {
    std::fill(model.boneMatrices.begin(), model.boneMatrices.end(), glm::mat4(1.0f));
    const glm::dualquat identity(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::quat(0.0f, 0.0f, 0.0f, 0.0f));
    std::fill(model.dualQuaternions.begin(), model.dualQuaternions.end(), identity);
    (void)model.boneMatricesBuffer->fill(model.boneMatrices.data(), 0, 0, sizeof(glm::mat4) * model.boneMatrices.size(),
                                         tsk::sync::not_required());
    (void)model.dualQuaternionsBuffer->fill(model.dualQuaternions.data(), 0, 0,
                                            sizeof(glm::dualquat) * model.dualQuaternions.size(),
                                            tsk::sync::not_required());
}

// A third into the scurry: knees and elbows folded.
void write_bent_pose(kav::NewModel& model) {
    const auto& clip = model.clips.at(0);
    model.playing = true;
    model.animationTime = 0.3f * static_cast<float>(clip.mEndTicks / clip.mTicksPerSecond);
    model.update_animation();
}

// Runs the application element's stages and steers it: after its update it sets
// what the planned frame draws, after its render it reads the main colour target
// back, one planned frame after the other.
class GoblinCapture : public lmr::invokee {
public:
    explicit GoblinCapture(kav::SkinningApp& app) : lmr::invokee("goblin capture"), mApp(app) {}

    // Then as if debug mode had been entered by key, but without the free-flying
    // camera: no scene, no timeline, no mouse moves what the capture sets up.
    void initialize() override {
        mApp.initialize();
        mApp.stop_automatic_show();
        mApp.debug_mode = true;
    }
    void update() override {
        mApp.update();
        if (mFrame >= frame_count) {
            return;
        }
        if (mFrame == 0) {
            place_goblins_and_light();
        }
        const auto& plan = frames[mFrame];
        for (auto index : {goblin_cor, goblin_dqs}) {
            plan.bent ? write_bent_pose(mApp.models[index]) : write_bind_pose(mApp.models[index]);
        }
        mApp.visible_model_names = {plan.visible};
        // After the free-flying camera's own update.
        mApp.camera.set_translation(mCameraPosition);
        mApp.camera.set_rotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        mApp.camera.update_transform_matrix();
    }

    void render() override {
        mApp.render();
        if (mFrame >= frame_count) {
            return;
        }
        mImages.push_back(read_back_main_colour());
        if (++mFrame == frame_count) {
            lmr::current_composition()->stop();
        }
    }

    std::vector<image> mImages;
    vk::ImageUsageFlags mColourUsage;

private:
    // Both goblins stand where the dual-quaternion one stands, so their pictures
    // can be compared pixel by pixel; the camera looks at it along -z under a
    // directional light from behind the camera.
    void place_goblins_and_light() {
        mApp.placements[goblin_cor] = mApp.placements[goblin_dqs];
        const auto& mesh = mApp.models[goblin_dqs].meshes.at(0);
        glm::vec3 low(1e30f), high(-1e30f);
        for (const auto& p : mesh.positions) {
            const glm::vec3 world = glm::vec3(mApp.placements[goblin_dqs] * glm::vec4(p, 1.0f));
            low = glm::min(low, world);
            high = glm::max(high, world);
        }
        const glm::vec3 centre = 0.5f * (low + high);
        const float extent = std::max(high.x - low.x, high.y - low.y);
        // The 60-degree field of view covers about 1.15 x the distance: the goblin fills most of the height.
        mCameraPosition = centre + glm::vec3(0.0f, 0.0f, 0.5f * (high.z - low.z) + 0.95f * extent);

        auto& light = mApp.light_manager.lights.at(0);
        light.type = kav::Light::directional;
        light.enabled = 1;
        light.direction = glm::vec4(glm::normalize(glm::vec3(0.3f, -0.4f, -1.0f)), 1.0f);
        mApp.light_manager.upload_lights();
        mApp.light_manager.upload_matrices();
    }

    image read_back_main_colour() {
        auto& ctx = lmr::context();
        auto& target = mApp.main_samplers.at(0)->get_image_view().get_image();
        mColourUsage = target.usage_config();
        auto buffer = ctx.create_buffer(tsk::memory_usage::host_visible_coherent, vk::BufferUsageFlagBits::eTransferDst,
                                        tsk::generic_buffer_meta::from_size(std::size_t{width} * height * 4));
        auto& queue = *mApp.queue;
        auto command_buffer = ctx.get_command_pool_for_queue_family(queue.family_index())
                                  .alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit);
        command_buffer->start_recording();
        const vk::ImageSubresourceRange colour{vk::ImageAspectFlagBits::eColor, 0, 1, 0, 1};
        // After the materials pass's writes and the final pass's reads.
        const vk::ImageMemoryBarrier to_transfer{
            .srcAccessMask = vk::AccessFlagBits::eColorAttachmentWrite,
            .dstAccessMask = vk::AccessFlagBits::eTransferRead,
            .oldLayout = vk::ImageLayout::eShaderReadOnlyOptimal,
            .newLayout = vk::ImageLayout::eTransferSrcOptimal,
            .image = target.handle(),
            .subresourceRange = colour,
        };
        const auto cb = command_buffer->handle();
        cb.pipelineBarrier(vk::PipelineStageFlagBits::eColorAttachmentOutput |
                               vk::PipelineStageFlagBits::eFragmentShader,
                           vk::PipelineStageFlagBits::eTransfer, {}, {}, {}, to_transfer);
        const vk::BufferImageCopy region{
            .imageSubresource = {vk::ImageAspectFlagBits::eColor, 0, 0, 1},
            .imageExtent = {width, height, 1},
        };
        cb.copyImageToBuffer(target.handle(), vk::ImageLayout::eTransferSrcOptimal, buffer->handle(), region);
        // Back to where the image rests, for the next frame's passes.
        const vk::ImageMemoryBarrier back{
            .srcAccessMask = vk::AccessFlagBits::eTransferRead,
            .dstAccessMask = {},
            .oldLayout = vk::ImageLayout::eTransferSrcOptimal,
            .newLayout = vk::ImageLayout::eShaderReadOnlyOptimal,
            .image = target.handle(),
            .subresourceRange = colour,
        };
        const vk::MemoryBarrier to_host{.srcAccessMask = vk::AccessFlagBits::eTransferWrite,
                                        .dstAccessMask = vk::AccessFlagBits::eHostRead};
        cb.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer,
                           vk::PipelineStageFlagBits::eHost | vk::PipelineStageFlagBits::eColorAttachmentOutput, {},
                           to_host, {}, back);
        command_buffer->finish_recording();
        queue.submit(command_buffer);
        queue.handle().waitIdle();
        image pixels(std::size_t{width} * height * 4);
        tsk::scoped_mapping mapping(buffer->memory(), tsk::mapping_access::read);
        std::memcpy(pixels.data(), mapping.get(), pixels.size());
        return pixels;
    }

    kav::SkinningApp& mApp;
    std::size_t mFrame = 0;
    glm::vec3 mCameraPosition{0.0f};
};

bool is_background(const image& pixels, std::size_t pixel) {
    return pixels[pixel * 4] == 0 && pixels[pixel * 4 + 1] == 0 && pixels[pixel * 4 + 2] == 0;
}

// Apart by more than rounding: two levels, or on bright pixels a few percent
// (a surface turned by a hundredth of a radian changes its shade that much).
bool differs(const image& a, const image& b, std::size_t pixel) {
    for (std::size_t c = 0; c < 3; ++c) {
        const int x = a[pixel * 4 + c], y = b[pixel * 4 + c];
        if (std::abs(x - y) > std::max(2, std::max(x, y) / 16)) {
            return true;
        }
    }
    return false;
}

struct comparison {
    std::size_t covered = 0;   // pixels either goblin covers
    std::size_t different = 0; // of those, pixels whose colours differ
    // Bounding box of the covered pixels.
    std::uint32_t left = width, right = 0, top = height, bottom = 0;
    std::vector<bool> different_at;
    // Differing pixels in the box's middle fifth of columns and its top fifth of
    // rows: the head, moved by one bone alone (the raised hands reach higher, at the sides).
    std::size_t different_in_head() const {
        const auto box_width = right - left;
        std::size_t count = 0;
        for (auto y = top; y <= top + (bottom - top) / 5; ++y) {
            for (auto x = left + 2 * box_width / 5; x <= left + 3 * box_width / 5; ++x) {
                count += different_at[std::size_t{y} * width + x] ? 1 : 0;
            }
        }
        return count;
    }
};

comparison compare(const image& a, const image& b) {
    comparison result;
    result.different_at.assign(std::size_t{width} * height, false);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t p = std::size_t{y} * width + x;
            if (is_background(a, p) && is_background(b, p)) {
                continue;
            }
            ++result.covered;
            result.left = std::min(result.left, x);
            result.right = std::max(result.right, x);
            result.top = std::min(result.top, y);
            result.bottom = std::max(result.bottom, y);
            if (differs(a, b, p)) {
                ++result.different;
                result.different_at[p] = true;
            }
        }
    }
    return result;
}

// With KAV_TEST_IMAGE_DIR set, the read-back pictures are written there as PPM files to be looked at.
void keep_pictures(const std::vector<image>& images) {
    const char* folder = std::getenv("KAV_TEST_IMAGE_DIR");
    if (folder == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
        std::ofstream out(fs::path(folder) / ("goblin_" + std::to_string(i) + ".ppm"), std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (std::size_t p = 0; p < std::size_t{width} * height; ++p) {
            out.write(reinterpret_cast<const char*>(&images[i][p * 4]), 3);
        }
    }
}

TEST(skinning_app, draws_the_goblin_alike_at_rest_and_apart_at_the_joints_when_bent_without_validation_errors) {
    const fs::path runtime = fs::current_path();
    const fs::path directory = make_working_directory();
    ASSERT_FALSE(directory.empty());
    fs::current_path(directory);
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    lmr::context();
    lmr_test::count_validation_errors();
    const auto show = kav::open_show_window(width, height);
    {
        kav::SkinningApp app(*show.queue);
        GoblinCapture capture(app);
        lmr::imgui_manager overlay(*show.queue, "imgui");
        lmr::start(lmr_test::validated_settings("skinning app test"), *show.window, capture, overlay);
        ASSERT_EQ(capture.mImages.size(), frame_count);
        keep_pictures(capture.mImages);
        EXPECT_TRUE(capture.mColourUsage & vk::ImageUsageFlagBits::eTransferSrc);
        EXPECT_EQ(app.models.size(), 12u);
        EXPECT_EQ(app.pipelines.size(), app.models.size());
        const auto cache = std::find_if(fs::directory_iterator(directory), fs::directory_iterator(),
                                        [](const fs::directory_entry& e) { return e.path().extension() == ".cors"; });
        EXPECT_NE(cache, fs::directory_iterator()) << "the goblin's centers are cached in the working directory";

        const auto rest = compare(capture.mImages[0], capture.mImages[1]);
        const auto bent = compare(capture.mImages[2], capture.mImages[3]);
        // The goblin fills a good part of the picture, lit.
        EXPECT_GT(rest.covered, std::size_t{width} * height / 20);
        EXPECT_EQ(rest.different, 0u) << "the two methods must agree at rest";
        // Bent, the blended skin around the joints parts; the rest of the body,
        // moved rigidly by single bones, stays alike.
        EXPECT_GT(bent.different, 150u);
        EXPECT_LT(bent.different, bent.covered / 4);
        EXPECT_EQ(bent.different_in_head(), 0u);
    }
    fs::current_path(runtime);
    fs::remove_all(directory);
    EXPECT_EQ(lmr_test::validation_error_count(), 0u);
}

} // namespace
