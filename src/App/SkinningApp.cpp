// The application element's set-up: its members, the show's model table and
// initialisation, in the order the passes depend on one another.
#include "App/SkinningApp.hpp"

#include <numbers>
#include <utility>

#include <glm/ext/matrix_transform.hpp>

#include "lmr/composition_interface.hpp"
#include "lmr/context_vulkan.hpp"
#include "lmr/window.hpp"
#include "tsk/buffer.hpp"
#include "tsk/debug_name.hpp"
#include "tsk/sync.hpp"

namespace kav {

namespace {

glm::mat4 T(float x, float y, float z) {
    return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z));
}
glm::mat4 S(float s) {
    return glm::scale(glm::mat4(1.0f), glm::vec3(s));
}
glm::mat4 S(float x, float y, float z) {
    return glm::scale(glm::mat4(1.0f), glm::vec3(x, y, z));
}
glm::mat4 Rx(float angle) {
    return glm::rotate(glm::mat4(1.0f), angle, glm::vec3(1.0f, 0.0f, 0.0f));
}
glm::mat4 Ry(float angle) {
    return glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0.0f, 1.0f, 0.0f));
}

constexpr float half_pi = std::numbers::pi_v<float> / 2.0f;
// Not exactly -pi/2: the goblins' files are turned by this angle.
constexpr float goblin_angle = -1.57075f;

} // namespace

// The row order fixes each model's index in models, placements, the controller matrices, pipelines
// and the shadow pass's flags, while visible_model_names picks rows by name. Products apply from
// right to left: for goblin_dqs the point (0, 0, 1000) shrinks to (0, 0, 1), turns to about (0, 1,
// 0) and lands near (2, 2.8, 0), so the shift itself is not scaled.
std::vector<ShowModel> show_models() {
    return {
        {"emissive_object", "models/emissiveobject/emissiveobject.gltf", T(0, -6, -50) * S(15), false, 1000, false},
        {"wall", "models/wallwithholes/wallwithholes.fbx", T(0, 18, 22) * S(2) * Rx(half_pi), false, 1000, false},
        {"wolf", "models/wolf/Wolf.fbx", S(5), true, 100, false},
        {"goblin_cor", "models/bone_testing/goblin.dae", T(-2, 1.8f, 0) * Rx(goblin_angle) * S(0.001f), true, 100,
         true},
        {"goblin_dqs", "models/bone_testing/goblin.dae", T(2, 1.8f, 0) * Rx(goblin_angle) * S(0.001f), true, 100,
         false},
        {"base_plate", "models/rotationcube/rotationcube.dae", T(0, -0.25f, 0) * S(35, 0.2f, 35), false, 1000, false},
        {"sponza", "models/sponza/sponza_structure.obj", Ry(half_pi) * S(0.05f), false, 1000, false},
        {"basemodel", "models/basemodel/BASEmodel.fbx", S(0.02f), true, 100, false},
        {"damaged_helmet", "models/glTF/damagedhelmet/DamagedHelmet.gltf", T(-3, 10, -3), false, 1000, false},
        {"infocube", "models/infocube/infocube.gltf", S(2.5f), false, 1000, false},
        {"city", "models/scificity/Center city Sci-Fi/Center City Sci-Fi small6.obj", S(0.045f), false, 1000, false},
        {"tree", "models/Tree/Tree.obj", S(2.5f), false, 1000, false},
    };
}

// Only the address is kept, so the queue must outlive this object.
SkinningApp::SkinningApp(tsk::queue& q) : queue(&q) {}

SkinningApp::~SkinningApp() = default;

void SkinningApp::add_model(const std::string& path, const std::string& name, const glm::mat4& placement, bool animated,
                            std::int32_t max_bones, bool use_centers_of_rotation) {
    // Loaded before it joins the list, so a model that fails to load leaves the
    // four lists of the same length.
    NewModel model;
    model.load(path, name, animated, max_bones, use_centers_of_rotation);
    models.push_back(std::move(model));
    placements.push_back(placement);
    // Identity on both sides, so model_matrix gives just the placement until one of them is
    // changed.
    controller_matrices_a.push_back(glm::mat4(1.0f));
    controller_matrices_b.push_back(glm::mat4(1.0f));
}

void SkinningApp::set_up_camera() {
    camera.set_translation(glm::vec3(0.0f, 0.0f, 4.0f));
    camera.update_transform_matrix();
    const glm::vec3 direction = -camera.translation();
    // A zero vector has no direction to look along. From (0, 0, 4) the direction is (0, 0, -4)
    // with a squared length of 16, so the test passes; it matters if the start position is ever
    // moved to the origin.
    if (glm::dot(direction, direction) > 1.1920929e-7f) {
        camera.look_along(direction);
    }
    const auto size = lmr::context().main_window()->resolution();
    // Both sides are cast before dividing: 1920 / 1080 gives about 1.78 as floats but 1 as
    // integers.
    camera.set_perspective_projection(1.0471976f, static_cast<float>(size.mWidth) / static_cast<float>(size.mHeight),
                                      0.1f, 100.0f);
    camera.update_projection_matrix();
}

// Called during set-up and then in each frame after the timeline step. The buffer holds exactly
// this one matrix, so its size in initialize must change along with what is written here.
void SkinningApp::upload_camera_matrix() {
    const glm::mat4 view_projection = camera.projection_matrix() * camera.view_matrix();
    // A mapped write: no command buffer comes back.
    (void)camera_buffer->fill(&view_projection, 0, tsk::sync::not_required());
}

// The steps depend on what earlier ones made: the light meshes need the camera buffer, the shadow
// pass needs the models and lights, and the material pipelines need the framebuffer, the models
// and the shadow maps.
void SkinningApp::initialize() {
    auto& ctx = lmr::context();
    volumetric = false;
    bloom = false;
    descriptor_cache = ctx.create_descriptor_cache();
    create_main_framebuffer();
    camera_buffer =
        ctx.create_buffer(tsk::memory_usage::host_visible, {}, tsk::uniform_buffer_meta::from_size(sizeof(glm::mat4)));
    tsk::set_debug_name(ctx, *camera_buffer, "camera");
    set_up_camera();
    if (debug_mode) {
        lmr::current_composition()->add_element(camera);
    }
    upload_camera_matrix();

    // Debug mode toggles lights by index 0 to 3 with a checked access, so with fewer than four a
    // key press would throw.
    std::vector<Light> lights(4);
    for (auto& light : lights) {
        light.enabled = 0;
    }
    light_manager.lights = std::move(lights);
    light_manager.create_light_buffer();
    light_manager.upload_lights();
    light_manager.create_matrix_buffers();
    light_manager.upload_matrices();
    std::vector<float> display_factors(light_manager.lights.size(), 1.0f);
    light_manager.init_light_meshes(camera_buffer, display_factors);

    for (const auto& entry : show_models()) {
        add_model(entry.path, entry.name, entry.placement, entry.animated, entry.max_bones,
                  entry.use_centers_of_rotation);
    }
    // Every animated model has valid bone buffers before the first frame.
    for (auto& model : models) {
        model.update_animation_time();
        if (model.animated) {
            model.update_animation();
        }
    }
    visible_model_names = {"base_plate"};

    shadow_pass.width = 2000;
    shadow_pass.height = 2000;
    // The shadow pass gets addresses of members, not copies, so later changes to the visible names
    // or matrices reach it without another call.
    shadow_pass.light_manager = &light_manager;
    shadow_pass.models = &models;
    shadow_pass.visible_model_names = &visible_model_names;
    shadow_pass.placements = &placements;
    shadow_pass.controller_matrices_a = &controller_matrices_a;
    shadow_pass.controller_matrices_b = &controller_matrices_b;
    // Sized after the loading loop so that there is one flag per model; the flags are set to true
    // only once the pass is initialised.
    shadow_pass.enabled.resize(models.size());
    for (std::size_t i = 0; i < light_manager.lights.size(); ++i) {
        shadow_pass.light_indices.push_back(static_cast<std::int32_t>(i));
    }
    shadow_pass.initialize();
    for (std::size_t i = 0; i < shadow_pass.enabled.size(); ++i) {
        shadow_pass.enabled[i] = true;
    }

    create_material_pipelines();

    const auto size = ctx.main_window()->resolution();
    const float w = static_cast<float>(size.mWidth);
    const float h = static_cast<float>(size.mHeight);
    // The first three passes are set up at half the window's size, 960 x 540 for 1920 x 1080; the
    // upsampling and the blends after it use the full size.
    volumetric_pass.init_volumetric_lighting(w * 0.5f, h * 0.5f, &light_manager, &shadow_pass);
    downsampling_pass.init_depth_aware_downsampling(w * 0.5f, h * 0.5f);
    bilateral_blur_pass.init_bilateral_blur(w * 0.5f, h * 0.5f, "shaders/bilateral_blur.frag");
    upsampling_pass.init_upsampling(w, h);
    simple_blend_pass.init_simple_blend(w, h, "shaders/simple_blend.frag");
    gauss_blur_pass.init_gauss_blur(w, h, "shaders/gauss_blur.frag");
    bloom_blend_pass.init_bloom_blend(w, h, "shaders/bloom_blend.frag");
    final_pass.init_final();

    info_scene.init(camera, visible_model_names, models, placements, controller_matrices_a, controller_matrices_b,
                    light_manager, volumetric, bloom);
    for (SceneContext* context : {&test_scene.context, &scene02.context, &scene03.context, &scene04.context}) {
        context->init(camera, visible_model_names, models, placements, controller_matrices_a, controller_matrices_b,
                      light_manager, volumetric, bloom);
    }

    music.set_master_volume(1.0f);
    // The name has to equal the one start_automatic_show plays, and the sound has to be registered
    // before that call below.
    music.add_sound("sound", "sound/kav_sound_padded.mp3");

    // The show's start time is taken here, after all loading, so loading does not eat into the
    // first scene.
    if (!debug_mode) {
        start_automatic_show();
    }
}

} // namespace kav
