/*
 * Stages a timed scene: Scene02::start writes the shared lights, placements, flags and camera,
 * then builds three controllers, which Scene02::update runs in a fixed order. Start has to come
 * first, because the light controller copies whole light records and changes a few fields, leaving
 * the rest as start set them. Two clocks are in use: the keyframe tracks are started and sampled
 * on the wall clock, while the noise steps are timed on the scene clock. The controllers hold
 * plain pointers to the light manager, the model and the camera, which must outlive them.
 */
#include "Show/Scene02.hpp"

#include <utility>

#include "NewModel/NewModel.hpp"
#include "Renderer/LightManager.hpp"
#include "Show/ControllerSupport.hpp"
#include "Show/WallClock.hpp"

namespace kav {

using namespace factors;

namespace scene02_ctrl {

glm::mat4 scene_offset() {
    return T(-2.0f, -6.0f, 6.0f);
}

// --- the lights ---

LightController::LightController(LightManager& lights_) : lights(&lights_) {}

void LightController::initialize() {
    start_time = scene_clock_now();
    // Blends for 10 s and then holds the last key. Halfway, at 5 s, the direction is (1.0, -2.5,
    // -1.0, 1.0).
    direction.keys = {{{1.5f, -2.0f, 2.0f, 1.0f}, 0.0}, {{0.5f, -3.0f, -4.0f, 1.0f}, 10.0}};
    direction.start();
    // The two equal black keys hold the light dark for 4 s. At 5 s the blend gives (0, 0, 0.175,
    // 1), the brightest key is at 12 s, and from 18 s the dim last key stays.
    colour.keys = {{{0.0f, 0.0f, 0.0f, 1.0f}, 0.0},
                   {{0.0f, 0.0f, 0.0f, 1.0f}, 4.0},
                   {{0.0f, 0.0f, 0.35f, 1.0f}, 6.0},
                   {{0.4f, 0.4f, 0.65f, 1.0f}, 12.0},
                   {{0.1f, 0.1f, 0.2f, 1.0f}, 18.0}};
    colour.start();
}

void LightController::update() {
    const float elapsed = scene_clock_now() - start_time;
    const double t = wall_clock_now();

    // Work on a copy and hand it back through set_light, so the fields not touched here keep the
    // values from Scene02::start.
    Light sun = lights->lights.at(0);
    sun.direction = direction.value_at(t);
    // From 31 s on the noise word steps through 2, 3 and 0, every 1.5 s, and rests at 1.
    if (elapsed >= 35.5f) {
        // The thresholds are tested from the latest down, so the first match is the current step:
        // 33 s fails 35.5 and 34 and lands on 3. Before 31 s no branch runs and the value set by
        // start stays.
        sun.volumetric_noise_enabled = 1;
    } else if (elapsed >= 34.0f) {
        sun.volumetric_noise_enabled = 0;
    } else if (elapsed >= 32.5f) {
        sun.volumetric_noise_enabled = 3;
    } else if (elapsed >= 31.0f) {
        sun.volumetric_noise_enabled = 2;
    }
    lights->set_light(0, sun);

    Light fill = lights->lights.at(1);
    fill.color = colour.value_at(t);
    lights->set_light(1, fill);
}

// --- the base character ---

BaseModelController::BaseModelController(const SceneContext& context, std::string_view model_name)
    : model(&context.model(model_name)) {}

void BaseModelController::initialize() {
    start_time = scene_clock_now();
}

void BaseModelController::update() {
    model->update_animation_time();
    model->update_animation();
}

// --- the camera ---

CameraController::CameraController(lmr::transform& camera_) : camera(&camera_) {}

void CameraController::initialize() {
    start_time = scene_clock_now();
    const glm::vec3 first_position{9.85797024f, 11.2351999f, -24.0347004f};
    // Repeating the first position at 10 s makes the hold, since blending equal values changes
    // nothing. At 20 s the camera is halfway, near (-0.33, 11.56, -24.41) before the scene offset.
    positions.keys = {{first_position, 0.0}, {first_position, 10.0}, {{-10.5178003f, 11.8879004f, -24.7943993f}, 30.0}};
    positions.start();
    const glm::vec3 first_direction{-0.719682992f, 0.00999855995f, 0.694240987f};
    directions.keys = {
        {first_direction, 0.0}, {first_direction, 10.0}, {{0.808579981f, -0.171157002f, 0.562956989f}, 30.0}};
    directions.start();
}

void CameraController::update() {
    const double t = wall_clock_now();
    const glm::vec3 p = positions.value_at(t);
    // The w of 1 lets the offset act on the point: the first key (9.858, 11.235, -24.035) becomes
    // (7.858, 5.235, -18.035). Directions are passed on without the offset.
    camera->set_translation(glm::vec3(scene_offset() * glm::vec4(p, 1.0f)));
    camera->update_transform_matrix();
    camera->look_along(directions.value_at(t));
}

} // namespace scene02_ctrl

void Scene02::start() {
    context.set_visible_models({"sponza", "basemodel"});

    const glm::mat4 offset = scene02_ctrl::scene_offset();
    context.place("sponza", offset * S(0.25f) * Ry(1.5707964f) * S(0.08f));
    context.place("basemodel", offset * T(1.6f, 8.2f, -21.6f) * S(4.0f) * S(0.25f) * Ry(1.5707964f) * Rx(-1.5707964f));

    auto& l = context.lights->lights;
    Light& sun = l.at(0);
    sun.direction = {1.0f, -2.0f, -4.0f, 1.0f};
    sun.color = {0.4f, 0.35f, 0.35f, 0.5f};
    sun.second_color = {1.0f, 1.0f, 1.0f, 1.0f};
    sun.third_color = {0.018f, 0.012f, 0.008f, 0.2f};
    sun.type = Light::directional;
    sun.enabled = 1;
    sun.shadow_bias = 0.0035f;
    sun.casts_shadow = 1;
    sun.shadow_extent = 35.0f;
    sun.volumetric_enabled = 1;
    sun.volumetric_density = 0.75f;
    sun.volumetric_intensity = 5.0f;
    sun.volumetric_use_phase = 1;
    sun.volumetric_extinction = 0.005f;
    sun.volumetric_cone_falloff = 1.6f;
    sun.volumetric_noise_speed = 2.2f;
    sun.volumetric_noise_scale = 4.0f;
    sun.volumetric_noise_strength = 0.75f;
    sun.volumetric_noise_enabled = 1;
    sun.volumetric_steps = 42;

    Light& fill = l.at(1);
    fill.direction = {2.0f, -4.0f, 0.1f, 1.0f};
    fill.color = {0.375f, 0.375f, 0.5625f, 0.75f};
    fill.second_color = {1.0f, 1.0f, 1.0f, 1.0f};
    fill.third_color = {0.0075f, 0.0075f, 0.03f, 0.75f};
    fill.type = Light::directional;
    fill.enabled = 1;
    fill.shadow_bias = 0.005f;
    fill.casts_shadow = 1;
    fill.shadow_extent = 32.0f;
    fill.volumetric_enabled = 1;
    fill.volumetric_density = 0.5f;
    fill.volumetric_intensity = 5.0f;
    fill.volumetric_use_phase = 1;
    fill.volumetric_extinction = 0.0f;
    fill.volumetric_cone_falloff = 1.5f;
    fill.volumetric_noise_speed = 2.2f;
    fill.volumetric_noise_scale = 4.0f;
    fill.volumetric_noise_strength = 1.0f;
    fill.volumetric_noise_enabled = 0;
    fill.volumetric_steps = 18;

    // The light array is shared state and Scene03::start turns these two on, so they are switched
    // off here.
    l.at(2).enabled = 0;
    l.at(3).enabled = 0;
    // Both uploads follow the last edit, because the references above write straight into the
    // array without set_light.
    context.lights->upload_lights();
    context.lights->upload_matrices();

    *context.volumetric = true;
    *context.bloom = false;

    // The camera controller's first update, in the same frame, replaces this pose.
    context.camera->set_translation({9.85797024f, 11.2351999f, -24.0347004f});
    context.camera->update_transform_matrix();
    context.camera->look_along({-0.719682992f, 0.00999855995f, 0.694240987f});

    place_controller(light_controller, scene02_ctrl::LightController(*context.lights));
    place_controller(base_model_controller, scene02_ctrl::BaseModelController(context, "basemodel"));
    place_controller(camera_controller, scene02_ctrl::CameraController(*context.camera));
}

void Scene02::update() {
    // One test is enough, as start fills the three controllers together.
    if (!light_controller) {
        return;
    }
    light_controller->update();
    base_model_controller->update();
    camera_controller->update();
}

} // namespace kav
