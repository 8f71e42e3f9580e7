// The post-processing passes as the show runs them: set up in the application's
// order against a real window under Xvfb, with the validation layer and
// synchronization validation on, and driven by the frame loop. A small element
// stands in for the materials and shadow passes: it paints the main framebuffer
// and the spot light's shadow map with rectangles (clears inside their render
// passes), then runs the chains. Results are read back from the passes' targets
// and from the screen. Each test brings up the process-wide context, so ctest
// runs each in a process of its own.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "../framework/framework_support.hpp"
#include "Light.hpp"
#include "Renderer/ColourTargets.hpp"
#include "Renderer/LightManager.hpp"
#include "Renderer/PostProcessingPass.hpp"
#include "Renderer/ShadowPass.hpp"
#include "host_memory.hpp"
#include "image_read_back.hpp"
#include "lmr/lmr.hpp"
#include "tsk/attachment.hpp"
#include "tsk/command_pool.hpp"
#include "tsk/image_view.hpp"
#include "tsk/renderpass.hpp"
#include "tsk/sampler.hpp"

namespace {

using image_sampler = tsk::owning_resource<tsk::image_sampler_t>;
using rgba = std::array<std::uint8_t, 4>;

// A rectangle of the main framebuffer: colour, bright colour and depth, set
// inside the render pass.
struct painted_rect {
    vk::Rect2D area;
    std::array<float, 4> colour{};
    std::array<float, 4> bright{};
    float depth = 1.0f;
};

// The camera every test looks through: at the origin, looking down -z.
lmr::camera scene_camera(float width, float height) {
    lmr::camera camera;
    camera.set_translation({0.0f, 0.0f, 0.0f});
    camera.set_perspective_projection(glm::radians(60.0f), width / height, 0.5f, 100.0f);
    return camera;
}

// Pixel (x, y) and depth of a world point as the camera sees it in a target of the given size.
glm::vec3 projected(const lmr::camera& camera, const glm::vec3& world, float width, float height) {
    const glm::vec4 clip = camera.projection_matrix() * camera.view_matrix() * glm::vec4(world, 1.0f);
    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
    return {(ndc.x * 0.5f + 0.5f) * width, (ndc.y * 0.5f + 0.5f) * height, ndc.z};
}

struct switches {
    bool volumetric;
    bool bloom;
};
void PrintTo(const switches& s, std::ostream* os) {
    *os << "volumetric " << (s.volumetric ? "on" : "off") << ", bloom " << (s.bloom ? "on" : "off");
}

// An image read back from a pass's target: RGBA8 texels row by row.
struct read_image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<rgba> texels;
    rgba at(std::uint32_t x, std::uint32_t y) const { return texels.at(std::size_t{y} * width + x); }
};

// The scene every test looks at: a camera at the origin looking down -z, a spot
// light to the left shining along +x across the view at z = -12, with a shadow
// map in which an occluder 4 units in front of the light covers one half of the cone.
struct scene_setup {
    glm::vec3 light_position{-8.0f, 0.0f, -12.0f};
    glm::vec3 light_direction{1.0f, 0.0f, 0.0f};
    std::array<float, 4> background{0.1f, 0.1f, 0.1f, 1.0f};
    std::vector<painted_rect> main_rects;
    bool occluder = true;
    bool volumetric_light = true;
};

constexpr std::int32_t shadow_map_size = 256;

// The show's application in miniature: the light set, the shadow pass, the main
// framebuffer and the eight passes, set up in the application's order; every
// frame one command buffer for the shadow map, one for the main framebuffer,
// then the chains. Read-backs of the passes' results can be asked for by frame.
class chain_element : public lmr::invokee {
public:
    chain_element(lmr::window& w, scene_setup scene, std::vector<switches> schedule)
        : mWindow(w), mScene(std::move(scene)), mSchedule(std::move(schedule)) {}

    void initialize() override {
        const auto resolution = mWindow.resolution();
        mWidth = static_cast<float>(resolution.mWidth);
        mHeight = static_cast<float>(resolution.mHeight);
        camera = scene_camera(mWidth, mHeight);

        create_lights();
        create_shadow_pass();
        create_main_framebuffer();
        volumetric.init_volumetric_lighting(mWidth * 0.5f, mHeight * 0.5f, &lights, &shadows);
        downsampling.init_depth_aware_downsampling(mWidth * 0.5f, mHeight * 0.5f);
        bilateral_blur.init_bilateral_blur(mWidth * 0.5f, mHeight * 0.5f, "shaders/bilateral_blur.frag");
        upsampling.init_upsampling(mWidth, mHeight);
        simple_blend.init_simple_blend(mWidth, mHeight, "shaders/simple_blend.frag");
        gauss_blur.init_gauss_blur(mWidth, mHeight, "shaders/gauss_blur.frag");
        bloom_blend.init_bloom_blend(mWidth, mHeight, "shaders/bloom_blend.frag");
        final.init_final();
    }

    void update() override {
        const auto& state = mSchedule.at(static_cast<std::size_t>(mFrame));
        mSwitches = state;
        if (mFrame + 1 == static_cast<int>(mSchedule.size())) {
            lmr::current_composition()->stop();
        }
    }

    void render() override {
        auto& queue = *mWindow.present_queue();
        paint_shadow_map(queue);
        paint_main_framebuffer(queue);
        kav::run_post_processing_chains(
            queue, {downsampling, volumetric, bilateral_blur, upsampling, simple_blend, gauss_blur, bloom_blend, final},
            main_samplers, camera, mSwitches.volumetric, mSwitches.bloom);
    }

    void render_second_stage() override {
        // One frame in flight: what the window holds now was handed over in this frame.
        command_buffers_per_frame.push_back(mWindow.number_of_command_buffers_in_flight());
        if (auto wanted = read_backs.find(mFrame); wanted != read_backs.end()) {
            for (const auto& [name, target] : wanted->second) {
                results[mFrame][name] = read_back(*target());
            }
        }
        ++mFrame;
    }

    void finalize() override {}

    // Pixel (x, y) of a world point in a target of the given size.
    glm::vec2 pixel_of(const glm::vec3& world, float width, float height) const {
        return glm::vec2(projected(camera, world, width, height));
    }

    lmr::camera camera;
    kav::LightManager lights;
    kav::ShadowPass shadows;
    std::vector<kav::NewModel> models;
    std::vector<std::string> visible_model_names;
    std::vector<glm::mat4> placements, controller_matrices_a, controller_matrices_b;
    std::vector<image_sampler> main_samplers;
    tsk::owning_resource<tsk::framebuffer_t> main_framebuffer;
    kav::PostProcessingPass bloom_blend, gauss_blur, volumetric, final, downsampling, bilateral_blur, upsampling,
        simple_blend;

    std::vector<std::size_t> command_buffers_per_frame;
    // frame -> (name -> the image sampler to read after that frame's chains)
    std::map<int, std::vector<std::pair<std::string, std::function<image_sampler&()>>>> read_backs;
    std::map<int, std::map<std::string, read_image>> results;

private:
    void create_lights() {
        kav::Light spot;
        spot.type = kav::Light::spot;
        spot.position = glm::vec4(mScene.light_position, 1.0f);
        spot.direction = glm::vec4(mScene.light_direction, 1.0f);
        spot.color = {1.0f, 1.0f, 1.0f, 1.0f};
        // A cone of 40 degrees, fully lit within 30.
        spot.spot_cos_outer = std::cos(glm::radians(40.0f));
        spot.spot_cos_inner = std::cos(glm::radians(30.0f));
        spot.attenuation_constant = 1.0f;
        spot.attenuation_linear = 0.01f;
        spot.attenuation_quadratic = 0.0001f;
        spot.casts_shadow = 1;
        spot.shadow_bias = 0.002f;
        spot.volumetric_enabled = mScene.volumetric_light ? 1 : 0;
        spot.volumetric_density = 1.0f;
        spot.volumetric_intensity = 1.0f;
        spot.volumetric_cone_falloff = 1.0f;
        spot.volumetric_steps = 48;
        lights.lights.push_back(spot);
        // A second light without air light, switched off, so the light count
        // and the shadow-map array hold more than one entry.
        kav::Light off;
        off.enabled = 0;
        lights.lights.push_back(off);
        lights.create_light_buffer();
        lights.upload_lights();
        lights.create_matrix_buffers();
        lights.upload_matrices();
    }

    void create_shadow_pass() {
        shadows.width = shadow_map_size;
        shadows.height = shadow_map_size;
        shadows.light_manager = &lights;
        shadows.models = &models;
        shadows.visible_model_names = &visible_model_names;
        shadows.placements = &placements;
        shadows.controller_matrices_a = &controller_matrices_a;
        shadows.controller_matrices_b = &controller_matrices_b;
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(lights.lights.size()); ++i) {
            shadows.light_indices.push_back(i);
        }
        shadows.initialize();
    }

    // Colour, bright colour and depth, each ending its render pass ready for
    // sampling; the colour targets are the program's, seen through sRGB views.
    void create_main_framebuffer() {
        auto& ctx = lmr::context();
        const auto w = static_cast<std::uint32_t>(mWidth);
        const auto h = static_cast<std::uint32_t>(mHeight);
        const auto sampled_target = [](tsk::image_t& image) {
            image.set_target_layout(vk::ImageLayout::eShaderReadOnlyOptimal);
        };
        constexpr auto colour_usage = tsk::image_usage::transfer_source | tsk::image_usage::transfer_destination |
                                      tsk::image_usage::sampled | tsk::image_usage::color_attachment;
        constexpr auto depth_usage = tsk::image_usage::transfer_source | tsk::image_usage::transfer_destination |
                                     tsk::image_usage::sampled | tsk::image_usage::depth_stencil_attachment;
        std::vector<tsk::owning_resource<tsk::image_view_t>> views;
        constexpr auto sampled = vk::ImageLayout::eShaderReadOnlyOptimal;
        views.push_back(kav::create_colour_target(ctx, w, h, colour_usage, sampled));
        views.push_back(kav::create_colour_target(ctx, w, h, colour_usage, sampled));
        views.push_back(
            ctx.create_image_view(ctx.create_image(w, h, vk::Format::eD32Sfloat, depth_usage, sampled_target)));
        std::vector<tsk::attachment> attachments{tsk::attachment::declare_for(views[0], tsk::color(0)),
                                                 tsk::attachment::declare_for(views[1], tsk::color(1)),
                                                 tsk::attachment::declare_for(views[2], tsk::depth_stencil())};
        attachments[0].mColorClearValue = mScene.background;
        for (auto& view : views) {
            view.enable_shared_ownership();
        }
        main_framebuffer = ctx.create_framebuffer(std::move(attachments), views);
        const std::array filters{tsk::filter_mode::bilinear, tsk::filter_mode::bilinear, tsk::filter_mode::nearest};
        for (std::size_t i = 0; i < views.size(); ++i) {
            main_samplers.push_back(ctx.create_image_sampler(
                views[i], ctx.create_sampler(filters[i], tsk::border_handling_mode::clamp_to_edge, 20.0f)));
        }
    }

    tsk::owning_resource<tsk::command_buffer_t> begin_command_buffer(tsk::queue& queue) {
        auto command_buffer =
            lmr::context()
                .get_command_pool_for_queue_family(queue.family_index(), vk::CommandPoolCreateFlagBits::eTransient)
                .alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit);
        command_buffer->start_recording();
        return command_buffer;
    }

    void submit(tsk::queue& queue, tsk::owning_resource<tsk::command_buffer_t> command_buffer) {
        command_buffer->finish_recording();
        queue.submit(command_buffer);
        mWindow.handle_command_buffer_lifetime(std::move(command_buffer));
    }

    // The occluder: the half of the spot light's shadow map that the point
    // (0, 1.5, -12) falls into, at the depth of a plane 4 units in front of the light.
    void paint_shadow_map(tsk::queue& queue) {
        auto command_buffer = begin_command_buffer(queue);
        auto& framebuffer = shadows.framebuffers.front();
        command_buffer->begin_render_pass_for_framebuffer(framebuffer->renderpass(), framebuffer);
        if (mScene.occluder) {
            const glm::mat4 light_space = lights.lights.front().light_space_matrix();
            const auto project = [&](const glm::vec3& p) {
                const glm::vec4 clip = light_space * glm::vec4(p, 1.0f);
                return glm::vec3(clip) / clip.w;
            };
            const glm::vec3 upper = project({0.0f, 1.5f, -12.0f});
            const float occluder_depth = project(mScene.light_position + 4.0f * mScene.light_direction).z;
            const auto half = static_cast<std::uint32_t>(shadow_map_size / 2);
            const auto full = static_cast<std::uint32_t>(shadow_map_size);
            vk::Rect2D area;
            if (std::abs(upper.x) > std::abs(upper.y)) {
                area = upper.x < 0 ? vk::Rect2D{{0, 0}, {half, full}} : vk::Rect2D{{int(half), 0}, {half, full}};
            } else {
                area = upper.y < 0 ? vk::Rect2D{{0, 0}, {full, half}} : vk::Rect2D{{0, int(half)}, {full, half}};
            }
            const vk::ClearAttachment clear{.aspectMask = vk::ImageAspectFlagBits::eDepth,
                                            .clearValue = vk::ClearDepthStencilValue{occluder_depth, 0}};
            command_buffer->handle().clearAttachments(clear, vk::ClearRect{area, 0, 1});
        }
        command_buffer->finish_render_pass();
        submit(queue, std::move(command_buffer));
    }

    void paint_main_framebuffer(tsk::queue& queue) {
        auto command_buffer = begin_command_buffer(queue);
        command_buffer->begin_render_pass_for_framebuffer(main_framebuffer->renderpass(), main_framebuffer);
        for (const auto& rect : mScene.main_rects) {
            const std::array clears{vk::ClearAttachment{.aspectMask = vk::ImageAspectFlagBits::eColor,
                                                        .colorAttachment = 0,
                                                        .clearValue = vk::ClearColorValue{rect.colour}},
                                    vk::ClearAttachment{.aspectMask = vk::ImageAspectFlagBits::eColor,
                                                        .colorAttachment = 1,
                                                        .clearValue = vk::ClearColorValue{rect.bright}},
                                    vk::ClearAttachment{.aspectMask = vk::ImageAspectFlagBits::eDepth,
                                                        .clearValue = vk::ClearDepthStencilValue{rect.depth, 0}}};
            command_buffer->handle().clearAttachments(clears, vk::ClearRect{rect.area, 0, 1});
        }
        command_buffer->finish_render_pass();
        submit(queue, std::move(command_buffer));
    }

    // Copies a target, which rests in the shader-read-only layout after its pass,
    // into host memory and waits for it; the target goes back to its layout.
    read_image read_back(tsk::image_sampler_t& target) {
        auto& ctx = lmr::context();
        auto& queue = *mWindow.present_queue();
        const auto& image = target.get_image_view().get_image();
        read_image result{image.width(), image.height(), {}};
        const vk::DeviceSize size = vk::DeviceSize{result.width} * result.height * 4;
        auto storage = kav_test::make_host_buffer(ctx, vk::BufferUsageFlagBits::eTransferDst, size);
        auto command_buffer = begin_command_buffer(queue);
        const auto cb = command_buffer->handle();
        const vk::ImageSubresourceRange range{vk::ImageAspectFlagBits::eColor, 0, 1, 0, 1};
        const vk::ImageMemoryBarrier to_transfer{.srcAccessMask = vk::AccessFlagBits::eColorAttachmentWrite,
                                                 .dstAccessMask = vk::AccessFlagBits::eTransferRead,
                                                 .oldLayout = vk::ImageLayout::eShaderReadOnlyOptimal,
                                                 .newLayout = vk::ImageLayout::eTransferSrcOptimal,
                                                 .image = image.handle(),
                                                 .subresourceRange = range};
        cb.pipelineBarrier(vk::PipelineStageFlagBits::eColorAttachmentOutput |
                               vk::PipelineStageFlagBits::eFragmentShader,
                           vk::PipelineStageFlagBits::eTransfer, {}, {}, {}, to_transfer);
        cb.copyImageToBuffer(image.handle(), vk::ImageLayout::eTransferSrcOptimal, *storage.mBuffer,
                             vk::BufferImageCopy{.imageSubresource = {vk::ImageAspectFlagBits::eColor, 0, 0, 1},
                                                 .imageExtent = {result.width, result.height, 1}});
        const vk::ImageMemoryBarrier back{.srcAccessMask = {},
                                          .dstAccessMask = vk::AccessFlagBits::eShaderRead,
                                          .oldLayout = vk::ImageLayout::eTransferSrcOptimal,
                                          .newLayout = vk::ImageLayout::eShaderReadOnlyOptimal,
                                          .image = image.handle(),
                                          .subresourceRange = range};
        const vk::BufferMemoryBarrier to_host{.srcAccessMask = vk::AccessFlagBits::eTransferWrite,
                                              .dstAccessMask = vk::AccessFlagBits::eHostRead,
                                              .buffer = *storage.mBuffer,
                                              .offset = 0,
                                              .size = VK_WHOLE_SIZE};
        cb.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer,
                           vk::PipelineStageFlagBits::eFragmentShader | vk::PipelineStageFlagBits::eHost, {}, {},
                           to_host, back);
        command_buffer->finish_recording();
        queue.submit(command_buffer);
        queue.handle().waitIdle();
        result.texels.resize(std::size_t{result.width} * result.height);
        const void* mapped = ctx.device().mapMemory(*storage.mMemory, 0, VK_WHOLE_SIZE);
        std::memcpy(result.texels.data(), mapped, static_cast<std::size_t>(size));
        ctx.device().unmapMemory(*storage.mMemory);
        return result;
    }

    lmr::window& mWindow;
    scene_setup mScene;
    std::vector<switches> mSchedule;
    switches mSwitches{false, false};
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    int mFrame = 0;
};

class idle_element : public lmr::invokee {};

// The program entry's window: one frame in flight, a depth attachment besides the colour.
lmr::window* open_show_window(lmr::window_size size) {
    lmr_test::count_validation_errors();
    lmr::window* w = lmr_test::open_window_with_queue("post-processing test", size, 1);
    w->set_additional_back_buffer_attachments(
        {tsk::attachment::declare(vk::Format::eD32Sfloat, tsk::attachment_load_operation::clear, tsk::depth_stencil(),
                                  tsk::attachment_store_operation::dont_care)});
    return w;
}

void run(lmr::window& w, chain_element& app) {
    idle_element overlay;
    lmr::start(lmr_test::validated_settings("post-processing test"), w, app, overlay);
}

// The targets hold display-encoded values (written through sRGB views): the
// mean of a texel's channels in linear light, out of 255.
int brightness(const rgba& texel) {
    float sum = 0.0f;
    for (int c = 0; c < 3; ++c) {
        sum += kav_test::decoded_srgb(texel[c]);
    }
    return static_cast<int>(std::lround(255.0f * sum / 3.0f));
}

// How the window shows a texel of the finished picture: the stored
// display-encoded values as they are.
int shown_brightness(const rgba& texel) {
    return (texel[0] + texel[1] + texel[2]) / 3;
}

TEST(post_processing_pass, the_chains_need_the_main_framebuffers_three_image_samplers) {
    kav::PostProcessingPass passes[8];
    lmr::camera camera;
    tsk::queue queue;
    std::vector<image_sampler> two(2);
    EXPECT_THROW(kav::run_post_processing_chains(
                     queue, {passes[0], passes[1], passes[2], passes[3], passes[4], passes[5], passes[6], passes[7]},
                     two, camera, true, true),
                 lmr::logic_error);
}

TEST(post_processing_pass, every_switch_state_records_the_passes_of_its_chains_without_hazards) {
    // Each state for three frames, the first frame also carrying the set-up's work.
    const std::vector<std::pair<switches, std::size_t>> states = {
        {{false, false}, 1}, {{true, false}, 13}, {{false, true}, 4}, {{true, true}, 16}, {{false, false}, 1}};
    std::vector<switches> schedule;
    for (const auto& [state, count] : states) {
        schedule.insert(schedule.end(), 3, state);
    }
    lmr::window* w = open_show_window({320, 240});
    chain_element app(*w, scene_setup{}, schedule);
    run(*w, app);

    ASSERT_EQ(app.command_buffers_per_frame.size(), schedule.size());
    for (std::size_t frame = 1; frame < schedule.size(); ++frame) {
        const auto& [state, chain_count] = states[frame / 3];
        // Besides the chains: the shadow map and the main framebuffer.
        EXPECT_EQ(app.command_buffers_per_frame[frame], chain_count + 2)
            << "frame " << frame << ", volumetric " << state.volumetric << ", bloom " << state.bloom;
    }
    // Both blurs end on their second target.
    EXPECT_EQ(app.gauss_blur.last_written, 1);
    EXPECT_EQ(app.bilateral_blur.last_written, 1);
    EXPECT_EQ(lmr_test::validation_error_count(), 0u);
}

TEST(post_processing_pass, volumetric_light_brightens_the_lit_air_of_the_cone_and_not_its_shadowed_part) {
    constexpr lmr::window_size size{1365, 767};
    // Frame 0 with both chains off; frames 1 and 2 with the volumetric chain;
    // frames 3 and 4 with bloom as well, whose blend then starts from the volumetric blend.
    const std::vector<switches> schedule{{false, false}, {true, false}, {true, false}, {true, true}, {true, true}};

    // A dark red surface 2 units in front of the camera, before a lit stretch of
    // the beam: the view rays end there, long before they reach the cone.
    const lmr::camera camera = scene_camera(float(size.mWidth), float(size.mHeight));
    const glm::vec3 behind_surface{3.0f, -1.5f, -12.0f};
    const glm::ivec2 surface_centre{projected(camera, behind_surface, float(size.mWidth), float(size.mHeight))};
    const float surface_depth = projected(camera, {0.0f, 0.0f, -2.0f}, 1.0f, 1.0f).z;
    constexpr int surface_half_width = 40;
    constexpr int surface_half_height = 30;
    scene_setup scene;
    scene.main_rects.push_back(
        {vk::Rect2D{{surface_centre.x - surface_half_width, surface_centre.y - surface_half_height},
                    {2 * surface_half_width, 2 * surface_half_height}},
         {0.3f, 0.0f, 0.0f, 1.0f},
         {0.0f, 0.0f, 0.0f, 0.0f},
         surface_depth});
    lmr::window* w = open_show_window(size);
    chain_element app(*w, scene, schedule);
    app.read_backs[2] = {{"volumetric", [&]() -> image_sampler& { return app.volumetric.volumetric_result; }},
                         {"blend", [&]() -> image_sampler& { return app.simple_blend.blend_result; }}};
    app.read_backs[4] = {{"bloom", [&]() -> image_sampler& { return app.bloom_blend.bloom_result; }}};
    run(*w, app);
    ASSERT_EQ(lmr_test::validation_error_count(), 0u);

    // Half-size targets of a 1365 x 767 window: 682.5 x 383.5, truncated.
    const std::vector<std::pair<const char*, const tsk::owning_resource<tsk::framebuffer_t>*>> half_size = {
        {"downsampled depth", &app.downsampling.downsampled_depth_framebuffer},
        {"volumetric", &app.volumetric.volumetric_framebuffer},
        {"bilateral 0", &app.bilateral_blur.ping_pong_framebuffers.at(0)},
        {"bilateral 1", &app.bilateral_blur.ping_pong_framebuffers.at(1)}};
    for (const auto& [name, framebuffer] : half_size) {
        EXPECT_EQ((*framebuffer)->width(), 682u) << name;
        EXPECT_EQ((*framebuffer)->height(), 383u) << name;
    }
    EXPECT_EQ(app.upsampling.upsampled_framebuffer->width(), 1365u);
    EXPECT_EQ(app.upsampling.upsampled_framebuffer->height(), 767u);

    // Looking across the beam at x = 0, 8 units from the light: its lower half is
    // lit, its upper half lies behind the occluder, and above the cone is dark air.
    const glm::vec3 lit_air{0.0f, -1.2f, -12.0f};
    const glm::vec3 shadowed_air{0.0f, 1.2f, -12.0f};
    const glm::vec3 outside_cone{0.0f, 6.0f, -12.0f};
    const auto& blend = app.results.at(2).at("blend");
    const auto& half = app.results.at(2).at("volumetric");
    const auto full_at = [&](const read_image& image, const glm::vec3& world) {
        const glm::vec2 p = app.pixel_of(world, float(image.width), float(image.height));
        return image.at(static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y));
    };
    const int background = brightness(full_at(blend, outside_cone));
    EXPECT_NEAR(background, 26, 3) << "the scene colour alone where no light reaches the air";
    EXPECT_GT(brightness(full_at(blend, lit_air)), background + 40);
    EXPECT_GT(brightness(full_at(blend, lit_air)), brightness(full_at(blend, shadowed_air)) + 30);
    // The half-size volumetric target holds the light through its sRGB view too.
    const auto half_linear = [&](const glm::vec3& world) { return brightness(full_at(half, world)); };
    EXPECT_LT(half_linear(shadowed_air), half_linear(lit_air) / 2);
    EXPECT_LT(half_linear(outside_cone), 4);

    // The near surface keeps its own colour, up to its edges, and the air light
    // goes on right beside it: the depth-guided blur and upsampling keep the edge.
    const auto green_at = [&](int x, int y) {
        return 255.0f * kav_test::decoded_srgb(blend.at(std::uint32_t(x), std::uint32_t(y))[1]);
    };
    const int cx = surface_centre.x;
    const int cy = surface_centre.y;
    EXPECT_LT(green_at(cx, cy), 6);
    for (const int side : {-1, 1}) {
        const int edge = cx + side * surface_half_width;
        EXPECT_LT(green_at(edge - side * 5, cy), 12) << "inside, side " << side;
        EXPECT_GT(green_at(edge + side * 5, cy), background + 40) << "outside, side " << side;
    }

    // With both chains on, the bloom blend starts from the volumetric blend.
    const auto& bloom = app.results.at(4).at("bloom");
    EXPECT_NEAR(brightness(full_at(bloom, lit_air)), brightness(full_at(blend, lit_air)), 12);

    // And the window shows the last result.
    const auto screen = lmr_test::screenshot(*w, size.mWidth, size.mHeight);
    ASSERT_EQ(screen.size(), std::size_t{size.mWidth} * size.mHeight);
    const auto screen_at = [&](const glm::vec3& world) {
        const glm::vec2 p = app.pixel_of(world, float(size.mWidth), float(size.mHeight));
        const auto s = screen[std::size_t(p.y) * size.mWidth + std::size_t(p.x)];
        return (s.r + s.g + s.b) / 3;
    };
    EXPECT_NEAR(screen_at(lit_air), shown_brightness(full_at(bloom, lit_air)), 6);
    EXPECT_NEAR(screen_at(outside_cone), shown_brightness(full_at(bloom, outside_cone)), 6);
}

TEST(post_processing_pass, bloom_spreads_an_emissive_square_beyond_its_edge) {
    constexpr lmr::window_size size{320, 240};
    scene_setup scene;
    scene.volumetric_light = false;
    // An emissive square in the middle, nearer than the background.
    scene.main_rects.push_back(
        {vk::Rect2D{{140, 100}, {40, 40}}, {0.6f, 0.6f, 0.6f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, 0.5f});
    const std::vector<switches> schedule{{false, false}, {false, true}, {false, true}};
    lmr::window* w = open_show_window(size);
    chain_element app(*w, scene, schedule);
    app.read_backs[2] = {{"bloom", [&]() -> image_sampler& { return app.bloom_blend.bloom_result; }},
                         {"blurred", [&]() -> image_sampler& { return app.gauss_blur.ping_pong_results.at(1); }}};
    run(*w, app);
    ASSERT_EQ(lmr_test::validation_error_count(), 0u);

    EXPECT_EQ(app.gauss_blur.ping_pong_framebuffers.size(), 2u);
    EXPECT_EQ(app.gauss_blur.ping_pong_results.size(), 2u);
    EXPECT_EQ(app.bilateral_blur.ping_pong_framebuffers.size(), 2u);
    EXPECT_EQ(app.bilateral_blur.ping_pong_results.size(), 2u);

    const auto& bloom = app.results.at(2).at("bloom");
    const int background = brightness(bloom.at(20, 20));
    EXPECT_NEAR(background, 26, 2);
    // Inside the square: its colour and its own glow, saturating.
    EXPECT_GT(brightness(bloom.at(160, 120)), 200);
    // The glow reaches past every edge of the square and fades with distance.
    struct probe {
        std::uint32_t x, y;
    };
    const std::vector<std::pair<probe, probe>> beside_and_farther = {
        {{136, 120}, {128, 120}}, {{183, 120}, {191, 120}}, {{160, 96}, {160, 88}}, {{160, 143}, {160, 151}}};
    for (const auto& [beside, farther] : beside_and_farther) {
        const int near_glow = brightness(bloom.at(beside.x, beside.y));
        const int far_glow = brightness(bloom.at(farther.x, farther.y));
        EXPECT_GT(near_glow, background + 25) << beside.x << "," << beside.y;
        EXPECT_GT(near_glow, far_glow) << beside.x << "," << beside.y;
        EXPECT_GE(far_glow, background) << farther.x << "," << farther.y;
    }
    // Far from the square, nothing is added.
    EXPECT_NEAR(brightness(bloom.at(300, 20)), background, 1);
    // The blurred bright colour is blurred both ways: symmetric about the square's centre.
    const auto& blurred = app.results.at(2).at("blurred");
    EXPECT_NEAR(brightness(blurred.at(134, 120)), brightness(blurred.at(185, 120)), 3);
    EXPECT_NEAR(brightness(blurred.at(134, 120)), brightness(blurred.at(160, 94)), 3);
}

// The darkest levels the display shows, 1 to 24 out of 255, are linear light
// below 0.01: stored linearly in the 8-bit targets they would come out as
// 0, 13 and 22 only. Painted into the main framebuffer as 25 stripes of
// levels 0 to 24 (the clear values are linear light, encoded by the targets'
// sRGB views), every level must reach the screen on each path through the
// chains. Each switch state runs in a process of its own.
class dark_steps : public testing::TestWithParam<switches> {};

TEST_P(dark_steps, every_dark_level_of_the_scene_reaches_the_screen) {
    constexpr lmr::window_size size{320, 240};
    constexpr std::int32_t stripe_width = 12;
    constexpr std::int32_t levels = 25;
    scene_setup scene;
    scene.volumetric_light = false;
    scene.occluder = false;
    scene.background = {0.0f, 0.0f, 0.0f, 1.0f};
    for (std::int32_t level = 0; level < levels; ++level) {
        const float linear = kav_test::decoded_srgb(static_cast<std::uint8_t>(level));
        scene.main_rects.push_back({vk::Rect2D{{10 + level * stripe_width, 40}, {stripe_width, 160}},
                                    {linear, linear, linear, 1.0f},
                                    {0.0f, 0.0f, 0.0f, 0.0f},
                                    0.5f});
    }
    const switches state = GetParam();
    lmr::window* w = open_show_window(size);
    chain_element app(*w, scene, std::vector<switches>(3, state));
    run(*w, app);
    ASSERT_EQ(lmr_test::validation_error_count(), 0u);

    const auto screen = lmr_test::screenshot(*w, size.mWidth, size.mHeight);
    ASSERT_EQ(screen.size(), std::size_t{size.mWidth} * size.mHeight);
    for (std::int32_t level = 0; level < levels; ++level) {
        // The middle of the stripe, clear of what the blurs spread across its edges.
        const auto x = static_cast<std::size_t>(10 + level * stripe_width + stripe_width / 2);
        const auto& shown = screen[std::size_t{120} * size.mWidth + x];
        EXPECT_EQ(int(shown.r), level) << "level " << level;
        EXPECT_EQ(int(shown.g), level) << "level " << level;
        EXPECT_EQ(int(shown.b), level) << "level " << level;
    }
}

INSTANTIATE_TEST_SUITE_P(switch_states, dark_steps,
                         testing::Values(switches{false, false}, switches{true, false}, switches{false, true},
                                         switches{true, true}),
                         [](const testing::TestParamInfo<switches>& info) {
                             return std::string(info.param.volumetric ? "volumetric" : "no_volumetric") + "_" +
                                    (info.param.bloom ? "bloom" : "no_bloom");
                         });

} // namespace
