// The shadow-map pass on the framework's own context, in a real frame loop
// under Xvfb with the validation layer and synchronization validation on: one
// shadow map per light, cleared once when made and left in the layout it is
// sampled in; every frame a table case says which models are visible and cast
// shadows, and every map is sampled the way the materials pass samples it and
// read back. The process-wide context comes up once per process, so this file
// holds one test.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "../framework/framework_support.hpp"
#include "Light.hpp"
#include "NewModel/NewModel.hpp"
#include "Renderer/LightManager.hpp"
#include "Renderer/ShadowPass.hpp"
#include "lmr/lmr.hpp"
#include "renderer_fixture.hpp"
#include "tsk/descriptor_binding.hpp"
#include "tsk/graphics_pipeline_builder.hpp"
#include "tsk/image.hpp"
#include "tsk/image_sampler.hpp"
#include "tsk/image_view.hpp"

namespace {

using kav::Light;

constexpr std::int32_t map_size = 64;

struct ShadowCase {
    std::string name;
    std::vector<std::string> visible;
    bool occluder_flag;
    std::int32_t casts_shadow;
    std::int32_t light_enabled;
    std::size_t command_buffers; // handed to the window by the shadow pass
    bool occluder_shadow;
    bool character_shadow;
    // How the block is moved along z and the sun turned towards x this frame.
    float block_shift = 0.0f;
    float sun_tilt = 0.0f;
    bool reuse_static_depth = true;
    // The case whose map this one's must equal texel for texel, and one it must differ from.
    int same_as = -1;
    int differs_from = -1;
    // Whether the frame draws the block's static depth anew.
    bool static_depth_drawn = false;
};

std::vector<ShadowCase> shadow_cases() {
    return {
        {"a visible block and a visible skinned character cast their shadows",
         {"block", "goblin"},
         true,
         1,
         1,
         1,
         true,
         true},
        {"a model that is not visible casts none", {"goblin"}, true, 1, 1, 1, false, true},
        {"a visible model whose flag is off casts none", {"block", "goblin"}, false, 1, 1, 1, false, true},
        {"a visible name that matches no model draws nothing", {"nobody"}, true, 1, 1, 1, false, false},
        // The block held still through the frame before, when nothing was visible:
        // its depth is drawn apart (see below).
        {"a light whose casts-shadow field is 2 is rendered too",
         {"block", "goblin"},
         true,
         2,
         1,
         1,
         true,
         true,
         0.0f,
         0.0f,
         true,
         0,
         -1,
         true},
        {"a light that casts no shadow is not rendered and its map keeps the last shadows",
         {},
         true,
         0,
         1,
         0,
         true,
         true},
        {"a switched-off light is not rendered and its map keeps the last shadows", {}, true, 1, 0, 0, true, true},
        {"switched on again, it is rendered in the same frame", {"goblin"}, true, 1, 1, 1, false, true},
        {"rendered again with nothing visible, the map is cleared to the far depth", {}, true, 1, 1, 1, false, false},
        // The block's depth kept while it and the sun hold still, the goblin drawn
        // over it: name, visible, flag, casts, enabled, command buffers, shadows,
        // block shift, sun tilt, reuse, same as, differs from, static depth drawn.
        {"case 4's block depth reused", {"block", "goblin"}, true, 1, 1, 1, true, true, 0.0f, 0.0f, true, 0},
        {"still: reused", {"block", "goblin"}, true, 1, 1, 1, true, true, 0.0f, 0.0f, true, 0},
        {"reuse off: drawn whole", {"block", "goblin"}, true, 1, 1, 1, true, true, 0.0f, 0.0f, false, 0},
        {"the block moves: drawn whole", {"block", "goblin"}, true, 1, 1, 1, true, true, -0.5f, 0.0f, true, -1, 0},
        {"block still: drawn again", {"block", "goblin"}, true, 1, 1, 1, true, true, -0.5f, 0.0f, true, 12, -1, true},
        {"the sun turns: drawn whole", {"block", "goblin"}, true, 1, 1, 1, true, true, -0.5f, 0.3f, true, -1, 13},
        {"sun still: drawn again", {"block", "goblin"}, true, 1, 1, 1, true, true, -0.5f, 0.3f, true, 14, -1, true},
        {"still again: reused", {"block", "goblin"}, true, 1, 1, 1, true, true, -0.5f, 0.3f, true, 14},
        {"the same drawn whole", {"block", "goblin"}, true, 1, 1, 1, true, true, -0.5f, 0.3f, false, 16},
        {"both back, moving: drawn whole", {"block", "goblin"}, true, 1, 1, 1, true, true, 0.0f, 0.0f, true, 0},
        // A slab that never moves joins them: the moving block is drawn over the slab's depth.
        {"slab drawn apart", {"block", "goblin", "slab"}, true, 1, 1, 1, true, true, -0.25f, 0.0f, true, -1, -1, true},
        {"the same drawn whole", {"block", "goblin", "slab"}, true, 1, 1, 1, true, true, -0.25f, 0.0f, false, 19},
        {"slab depth reused", {"block", "goblin", "slab"}, true, 1, 1, 1, true, true, -0.5f, 0.0f, true, -1, 20},
        {"the same drawn whole", {"block", "goblin", "slab"}, true, 1, 1, 1, true, true, -0.5f, 0.0f, false, 21},
        // Both blocks still, far apart: the copied rectangle holds both, over a map
        // that held no slab the frame before.
        {"slab hidden", {"block", "goblin"}, true, 1, 1, 1, true, true, -0.5f, 0.0f, true, 13, -1, true},
        {"both kept anew", {"block", "goblin", "slab"}, true, 1, 1, 1, true, true, -0.5f, 0.0f, true, 21, -1, true},
        {"both reused", {"block", "goblin", "slab"}, true, 1, 1, 1, true, true, -0.5f, 0.0f, true, 21},
    };
}

// Where the shadow map of light 0 holds a world point, in texels.
glm::ivec2 texel_of(const Light& light, glm::vec3 p) {
    const glm::vec4 clip = light.light_space_matrix() * glm::vec4(p, 1.0f);
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    return glm::ivec2((ndc + 1.0f) * 0.5f * static_cast<float>(map_size));
}

// Samples every shadow map through its own image sampler into a float target of
// the map's size, texel for texel, as the materials pass reads the maps.
class MapProbe {
public:
    explicit MapProbe(kav::ShadowPass& pass)
        : mTarget(std::vector{tsk::attachment::declare(vk::Format::eR32G32B32A32Sfloat,
                                                       tsk::attachment_load_operation::clear, tsk::color(0),
                                                       tsk::attachment_store_operation::store)},
                  map_size, map_size),
          mCache(lmr::context().create_descriptor_cache("shadow map probe")) {
        mPipeline = lmr::context().create_graphics_pipeline_for(
            tsk::vertex_shader("shaders/tests/fullscreen_triangle.vert"),
            tsk::fragment_shader("shaders/tests/sample_rendered_image.frag"),
            tsk::viewport_depth_scissors_config::from_extent(map_size, map_size), tsk::culling_mode::disabled,
            tsk::attachment::declare(vk::Format::eR32G32B32A32Sfloat, tsk::attachment_load_operation::clear,
                                     tsk::color(0), tsk::attachment_store_operation::store),
            tsk::descriptor_binding(0, pass.shadow_maps.front()));
    }

    // Records the sampling of map i and the copy of what it gave; returns the copy's number.
    std::size_t record(tsk::command_buffer_t& command_buffer, tsk::owning_resource<tsk::image_sampler_t>& map) {
        mTarget.begin(command_buffer);
        command_buffer.handle().bindPipeline(vk::PipelineBindPoint::eGraphics, mPipeline->handle());
        command_buffer.bind_descriptors(mPipeline->layout_handle(),
                                        mCache.get_or_create_descriptor_sets({tsk::descriptor_binding(0, map)}));
        command_buffer.handle().draw(3, 1, 0, 0);
        command_buffer.finish_render_pass();
        return mTarget.record_copy(command_buffer, 0);
    }

    // The depths of a copy, row by row.
    std::vector<float> depths(std::size_t copy) const {
        std::vector<float> result;
        for (const auto& texel : mTarget.read<glm::vec4>(copy)) {
            result.push_back(texel.r);
        }
        return result;
    }

    void release() {
        mPipeline = {};
        mTarget.release();
    }

private:
    kav_test::ReadBackTarget mTarget;
    tsk::descriptor_cache mCache;
    tsk::owning_resource<tsk::graphics_pipeline_t> mPipeline;
};

// Sets the scene up as the application does and runs one table case per frame.
class ShadowElement : public lmr::invokee {
public:
    explicit ShadowElement(lmr::window& window) : mWindow(window) {}

    void initialize() override {
        set_up_lights();
        set_up_models();
        auto& pass = mShadowPass;
        pass.width = map_size;
        pass.height = map_size;
        pass.light_manager = &mLights;
        pass.models = &mModels;
        pass.visible_model_names = &mVisible;
        pass.placements = &mPlacements;
        pass.controller_matrices_a = &mA;
        pass.controller_matrices_b = &mB;
        pass.enabled.resize(mModels.size());
        for (std::size_t i = 0; i < mLights.lights.size(); ++i) {
            pass.light_indices.push_back(static_cast<std::int32_t>(i));
        }
        pass.initialize();
        std::fill(pass.enabled.begin(), pass.enabled.end(), true);

        for (auto& map : pass.shadow_maps) {
            mRestLayouts.push_back(map->get_image_view().get_image().current_layout());
            mSampledLayouts.push_back(map->descriptor_info().imageLayout);
        }
        mProbe.emplace(pass);
    }

    void update() override {
        if (mFrame + 1 == static_cast<int>(mCases.size())) {
            lmr::current_composition()->stop();
        }
    }

    void render() override {
        const auto& c = mCases.at(static_cast<std::size_t>(mFrame));
        mVisible = c.visible;
        mShadowPass.enabled[0] = c.occluder_flag;
        mShadowPass.reuse_static_depth = c.reuse_static_depth;
        mB[0] = glm::translate(glm::mat4(1.0f), {0.0f, 0.0f, -1.0f + c.block_shift});
        mLights.lights[0].direction = {c.sun_tilt, -1.0f, 0.0f, 1.0f};
        mLights.lights[0].casts_shadow = c.casts_shadow;
        mLights.lights[0].enabled = c.light_enabled;
        mLights.upload_lights();
        // As the application does: only lights that cast shadows with 1 get their matrix refreshed.
        for (std::size_t i = 0; i < mLights.lights.size(); ++i) {
            if (mLights.lights[i].casts_shadow == 1) {
                mShadowPass.update_light_matrix(static_cast<std::int32_t>(i));
            }
        }
        const std::size_t before = mWindow.number_of_command_buffers_in_flight();
        mShadowPass.render(*mWindow.present_queue());
        mHanded.push_back(mWindow.number_of_command_buffers_in_flight() - before);
        mStaticDepthRenders.push_back(mShadowPass.static_depth_renders);

        auto command_buffer = kav_test::begin_frame_command_buffer(mWindow);
        std::vector<std::size_t> copies;
        for (auto& map : mShadowPass.shadow_maps) {
            copies.push_back(mProbe->record(*command_buffer, map));
        }
        mCopies.push_back(copies);
        kav_test::clear_back_buffer_and_submit(mWindow, std::move(command_buffer));
        ++mFrame;
    }

    std::vector<ShadowCase> mCases = shadow_cases();
    kav::LightManager mLights;
    kav::ShadowPass mShadowPass;
    std::vector<kav::NewModel> mModels;
    std::vector<std::string> mVisible;
    std::vector<glm::mat4> mPlacements;
    std::vector<glm::mat4> mA;
    std::vector<glm::mat4> mB;
    std::optional<MapProbe> mProbe;
    std::vector<vk::ImageLayout> mRestLayouts;
    std::vector<vk::ImageLayout> mSampledLayouts;
    std::vector<std::size_t> mHanded;
    std::vector<std::size_t> mStaticDepthRenders;
    std::vector<std::vector<std::size_t>> mCopies;

private:
    // Four lights; only the first, shining straight down, casts shadows.
    void set_up_lights() {
        Light sun;
        sun.direction = {0.0f, -1.0f, 0.0f, 1.0f};
        sun.shadow_extent = 4.0f;
        sun.casts_shadow = 1;
        Light point;
        point.type = Light::point;
        point.position = {0.0f, 3.0f, 0.0f, 1.0f};
        point.shadow_extent = 4.0f;
        Light spot;
        spot.type = Light::spot;
        spot.position = {0.0f, 5.0f, 0.0f, 1.0f};
        spot.direction = {0.2f, -1.0f, 0.0f, 1.0f};
        spot.spot_cos_outer = 0.8f;
        Light other;
        other.shadow_extent = 4.0f;
        mLights.lights = {sun, point, spot, other};
        mLights.create_light_buffer();
        mLights.upload_lights();
        mLights.create_matrix_buffers();
        mLights.upload_matrices();
    }

    void add_model(const char* path, const char* name, glm::mat4 placement, bool animated, std::int32_t max_bones) {
        mModels.emplace_back();
        mModels.back().load(path, name, animated, max_bones, false);
        mPlacements.push_back(placement);
        mA.emplace_back(1.0f);
        mB.emplace_back(1.0f);
    }

    void set_up_models() {
        // The base plate's block (2 x 1 x 2) made a 2 x 1 x 1 block by its controller
        // matrix A and moved along z by B: drawn with B x placement x A it covers x 0.5
        // to 2.5 and z -1.5 to -0.5.
        add_model("models/rotationcube/rotationcube.dae", "block", glm::translate(glm::mat4(1.0f), {1.5f, 1.0f, 0.0f}),
                  false, 1000);
        mA.back() = glm::scale(glm::mat4(1.0f), {1.0f, 1.0f, 0.5f});
        mB.back() = glm::translate(glm::mat4(1.0f), {0.0f, 0.0f, -1.0f});
        // The same block as a slab over x 0.5 to 2.5 and z 1.5 to 2.5, away from every probed point.
        add_model("models/rotationcube/rotationcube.dae", "slab", glm::translate(glm::mat4(1.0f), {1.5f, 1.0f, 2.0f}),
                  false, 1000);
        mA.back() = glm::scale(glm::mat4(1.0f), {1.0f, 1.0f, 0.5f});
        // Standing upright with its feet at the height of the show's base plate, at x = -2.
        add_model("models/bone_testing/goblin.dae", "goblin",
                  glm::translate(glm::mat4(1.0f), {-2.0f, 1.8f, 0.0f}) *
                      glm::rotate(glm::mat4(1.0f), -1.57075f, {1.0f, 0.0f, 0.0f}) *
                      glm::scale(glm::mat4(1.0f), glm::vec3(0.001f)),
                  true, 100);
        for (auto& model : mModels) {
            model.update_animation_time();
            if (model.animated) {
                model.update_animation();
            }
        }
    }

    lmr::window& mWindow;
    int mFrame = 0;
};

float at(const std::vector<float>& depths, glm::ivec2 texel) {
    return depths.at(static_cast<std::size_t>(texel.y) * map_size + static_cast<std::size_t>(texel.x));
}

// The nearest depth in the square of +-radius texels around the texel.
float nearest_around(const std::vector<float>& depths, glm::ivec2 texel, int radius) {
    float nearest = std::numeric_limits<float>::max();
    for (int y = texel.y - radius; y <= texel.y + radius; ++y) {
        for (int x = texel.x - radius; x <= texel.x + radius; ++x) {
            nearest = std::min(nearest, at(depths, {x, y}));
        }
    }
    return nearest;
}

TEST(shadow_pass, refuses_pipelines_without_a_shadow_map_and_matrices_of_lights_without_one) {
    kav::LightManager lights;
    lights.lights.resize(2);
    std::vector<kav::NewModel> models;
    kav::ShadowPass pass;
    pass.light_manager = &lights;
    pass.models = &models;
    // The pipelines take their viewport from the first map.
    EXPECT_THROW(pass.create_pipelines(), std::logic_error);
    // Two lights but no targets yet, and indices outside the list.
    for (const std::int32_t i : {-1, 0, 1, 2}) {
        EXPECT_THROW(pass.update_light_matrix(i), std::logic_error) << i;
    }
}

TEST(shadow_pass, renders_one_map_per_shadow_casting_light_and_every_map_is_always_sampleable) {
    lmr::context();
    lmr_test::count_validation_errors();
    lmr::window* window = lmr_test::open_window_with_queue("shadow pass test", {160, 120}, 1);
    ShadowElement element(*window);
    kav_test::IdleOverlay overlay;
    lmr::start(lmr_test::validated_settings("shadow pass test"), *window, element, overlay);

    const auto& pass = element.mShadowPass;
    ASSERT_EQ(pass.shadow_maps.size(), 4u);
    EXPECT_EQ(pass.framebuffers.size(), 4u);
    EXPECT_EQ(pass.light_buffers.size(), 4u);
    EXPECT_EQ(pass.pipelines.size(), 3u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("map " + std::to_string(i));
        const auto& image = pass.shadow_maps[i]->get_image_view().get_image();
        EXPECT_EQ(image.format(), vk::Format::eD32Sfloat);
        EXPECT_EQ(image.config().extent, (vk::Extent3D{map_size, map_size, 1}));
        // Cleared once at creation: at rest in the layout the image sampler names.
        EXPECT_EQ(element.mRestLayouts[i], vk::ImageLayout::eDepthStencilReadOnlyOptimal);
        EXPECT_EQ(element.mSampledLayouts[i], vk::ImageLayout::eDepthStencilReadOnlyOptimal);
        EXPECT_EQ(image.current_layout(), vk::ImageLayout::eDepthStencilReadOnlyOptimal);
    }

    const Light& sun = element.mLights.lights[0];
    // Inside and around the block's footprint (x 0.5 to 2.5, z -1.5 to -0.5), and
    // where the goblin stands.
    const std::vector<glm::vec3> under_block{{1.5f, 0.0f, -1.0f}, {0.75f, 0.0f, -1.0f}, {2.25f, 0.0f, -1.3f}};
    const std::vector<glm::vec3> beside_block{{1.5f, 0.0f, 0.0f}, {3.0f, 0.0f, -1.0f}, {0.0f, 0.0f, -1.0f}};
    const glm::ivec2 goblin = texel_of(sun, {-2.0f, 0.0f, 0.0f});

    ASSERT_EQ(element.mCopies.size(), element.mCases.size());
    for (std::size_t f = 0; f < element.mCases.size(); ++f) {
        const auto& c = element.mCases[f];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(element.mHanded[f], c.command_buffers);
        const auto depths = element.mProbe->depths(element.mCopies[f][0]);
        const std::size_t drawn_before = f == 0 ? 0 : element.mStaticDepthRenders[f - 1];
        EXPECT_EQ(element.mStaticDepthRenders[f] - drawn_before, c.static_depth_drawn ? 1u : 0u);
        if (c.same_as >= 0) {
            // Exactly equal: no texel may differ at all.
            EXPECT_EQ(depths, element.mProbe->depths(element.mCopies.at(static_cast<std::size_t>(c.same_as))[0]))
                << "against case " << c.same_as;
        }
        if (c.differs_from >= 0) {
            EXPECT_NE(depths, element.mProbe->depths(element.mCopies.at(static_cast<std::size_t>(c.differs_from))[0]))
                << "against case " << c.differs_from;
        }
        if (c.block_shift != 0.0f || c.sun_tilt != 0.0f) {
            continue; // the footprints below are those of the block and sun at rest
        }
        for (const auto& p : under_block) {
            const float d = at(depths, texel_of(sun, p));
            if (c.occluder_shadow) {
                // The block's top (y 1.5), the face turned to the light, not its bottom (y 0.5).
                const float top = (sun.light_space_matrix() * glm::vec4(p.x, 1.5f, p.z, 1.0f)).z;
                const float bottom = (sun.light_space_matrix() * glm::vec4(p.x, 0.5f, p.z, 1.0f)).z;
                EXPECT_NEAR(d, top, 0.25f * std::abs(bottom - top)) << "under the block at " << p.x << ", " << p.z;
            } else {
                EXPECT_EQ(d, 1.0f) << "no block at " << p.x << ", " << p.z;
            }
        }
        for (const auto& p : beside_block) {
            EXPECT_EQ(at(depths, texel_of(sun, p)), 1.0f) << "beside the block at " << p.x << ", " << p.z;
        }
        if (c.character_shadow) {
            EXPECT_LT(nearest_around(depths, goblin, 3), 1.0f) << "under the goblin";
        } else {
            EXPECT_EQ(nearest_around(depths, goblin, 3), 1.0f) << "no goblin";
        }
        // The map's border is far everywhere.
        for (int i = 0; i < map_size; ++i) {
            for (const glm::ivec2 t :
                 {glm::ivec2{i, 0}, glm::ivec2{i, map_size - 1}, glm::ivec2{0, i}, glm::ivec2{map_size - 1, i}}) {
                ASSERT_EQ(at(depths, t), 1.0f) << "border texel " << t.x << ", " << t.y;
            }
        }
        // The maps of the lights that never cast a shadow hold the far depth from their first clear.
        for (std::size_t map = 1; map < 4; ++map) {
            const auto others = element.mProbe->depths(element.mCopies[f][map]);
            EXPECT_EQ(*std::min_element(others.begin(), others.end()), 1.0f) << "map " << map;
        }
    }

    element.mProbe->release();
    EXPECT_EQ(lmr_test::validation_error_count(), 0u);
}

} // namespace
