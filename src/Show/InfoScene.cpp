#include "Show/InfoScene.hpp"

#include <cmath>
#include <utility>

#include <glm/ext/matrix_transform.hpp>

#include "Renderer/LightManager.hpp"
#include "Show/SceneMath.hpp"
#include "Show/WallClock.hpp"
#include "lmr/composition_interface.hpp"
#include "lmr/timer_interface.hpp"

namespace kav {

namespace {

constexpr glm::vec4 identity_rotation{0.0f, 0.0f, 0.0f, 1.0f};
// The page light's colour, which page 0 fades in from black.
constexpr glm::vec4 page_light_color{0.1f, 0.105f, 0.225f, 0.25f};

float composition_time() {
    lmr::composition_interface* composition = lmr::current_composition();
    return composition != nullptr ? composition->time().time_since_start() : 0.0f;
}

void upload(LightManager& lights) {
    lights.upload_lights();
    lights.upload_matrices();
}

} // namespace

Light info_page_light(const Light& base) {
    Light light = base;
    light.direction = {0.25f, -0.6f, 1.5f, 1.0f};
    light.color = page_light_color;
    light.second_color = {1.0f, 1.0f, 1.0f, 1.0f};
    light.third_color = {0.001f, 0.001f, 0.001f, 1.0f};
    light.type = Light::directional;
    light.enabled = 1;
    light.shadow_bias = 0.005f;
    light.casts_shadow = 1;
    light.shadow_extent = 32.0f;
    light.volumetric_enabled = 1;
    light.volumetric_density = 0.75f;
    light.volumetric_intensity = 1.5f;
    light.volumetric_use_phase = 1;
    light.volumetric_extinction = 0.0f;
    light.volumetric_cone_falloff = 1.0f;
    light.volumetric_noise_speed = 1.6f;
    light.volumetric_noise_scale = 4.0f;
    light.volumetric_noise_strength = 1.0f;
    light.volumetric_noise_enabled = 1;
    light.volumetric_steps = 64;
    return light;
}

namespace infoscene_ctrl {

SceneController::SceneController(std::int32_t p, const SceneContext& c, std::size_t index)
    : page(p), context(c), infocube_index(index) {}

// The invokee base takes the controller out of a running composition; with none
// current (at shutdown) it does nothing, so destruction is always safe.
SceneController::~SceneController() = default;

void SceneController::initialize() {
    start_time = composition_time();

    std::vector<Keyframe<glm::vec4>> keys1{{identity_rotation, 0.0}, {identity_rotation, 0.1}};
    std::vector<Keyframe<glm::vec4>> keys2 = keys1;
    // Quaternions (axis * sin(a / 2), cos(a / 2)), the half angles as stored.
    switch (page) {
    case 1: // a half turn about x
        keys1.push_back({{std::sin(-1.5707964f), 0.0f, 0.0f, std::cos(-1.5707964f)}, 2.0});
        break;
    case 2:
    case 3:
    case 4: // -90 degrees about y
        keys1.push_back({{0.0f, std::sin(-0.785398185f), 0.0f, std::cos(-0.785398185f)}, 2.0});
        break;
    case 5: // +90 degrees about x, then -90 degrees about z
        keys1.push_back({{std::sin(0.785398185f), 0.0f, 0.0f, std::cos(0.785398185f)}, 2.0});
        keys2.push_back({{0.0f, 0.0f, std::sin(-0.785398185f), std::cos(-0.785398185f)}, 2.0});
        break;
    default:
        break;
    }
    rotation_track_1.keys = keys1;
    rotation_track_2.keys = keys2;
    color_track.keys = {{{0.0f, 0.0f, 0.0f, 1.0f}, 0.0}, {{0.0f, 0.0f, 0.0f, 1.0f}, 0.5}, {page_light_color, 5.0}};

    if (page != 0) {
        rotation_track_1.start();
        rotation_track_2.start();
    } else {
        color_track.start();
    }
}

void SceneController::update() {
    const double t = wall_clock_now();
    glm::mat4 m(1.0f);
    if (page == 0) {
        Light light = context.lights->lights.at(0);
        light.color = color_track.value_at(t);
        context.lights->set_light(0, light);
    } else {
        const glm::vec4 q1 = glm::normalize(rotation_track_1.value_at(t));
        const glm::vec4 q2 = glm::normalize(rotation_track_2.value_at(t));
        m = quaternion_to_matrix(q2) * quaternion_to_matrix(q1);
    }
    (*context.placements)[infocube_index] = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)) * m;
}

} // namespace infoscene_ctrl

void InfoScene::start(std::int32_t p) {
    page = p;
    // Looked up first: a show without the cube changes nothing before the error.
    const std::size_t infocube = context.model_index("infocube");

    context.set_visible_models({"infocube"});
    // Every controller update rewrites the placement, the first one in the same frame.
    context.place("infocube", glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)));

    LightManager& lights = *context.lights;
    lights.lights.at(0) = info_page_light(lights.lights.at(0));
    upload(lights);
    for (std::size_t i = 1; i < 4; ++i) {
        lights.lights.at(i).enabled = 0;
        upload(lights);
    }

    *context.volumetric = true;
    *context.bloom = false;

    context.camera->set_translation(glm::vec3(0.0f, 0.0f, 10.0f));
    context.camera->update_transform_matrix();
    context.camera->look_along(glm::vec3(0.0f, 0.0f, -1.0f));

    place_controller(controller, infoscene_ctrl::SceneController(page, context, infocube));
}

void InfoScene::update() {
    if (controller.has_value()) {
        controller->update();
    }
}

} // namespace kav
