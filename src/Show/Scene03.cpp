/*
 * Plays a timed scene in which the wolf's run, the camera's path and the lighting changes are
 * separate timelines that have to agree. Scene03::start checks the clips, writes the shared
 * lights, placements, flags and camera, and then builds four controllers; Scene03::update runs
 * them in the order wolf, helmet, camera, light. Keyframe tracks run on the wall clock, while the
 * clip change, the helmet's turn and the light events compare the scene clock with each
 * controller's start time. Moving a key therefore often means moving a threshold in another
 * controller too. The controllers change models, lights and flags they do not own, so start has to
 * set those again for a replay.
 */
#include "Show/Scene03.hpp"

#include <cmath>
#include <utility>

#include <glm/ext/matrix_transform.hpp>

#include "NewModel/NewModel.hpp"
#include "Renderer/LightManager.hpp"
#include "Show/ControllerSupport.hpp"
#include "Show/SceneMath.hpp"
#include "Show/WallClock.hpp"

namespace kav {

using namespace factors;

namespace {
constexpr std::string_view scene_name = "Scene 03";
}

namespace scene03_ctrl {

// --- the wolf ---

WolfController::WolfController(const SceneContext& context, std::string_view wolf_name)
    : target(context.model_refs(wolf_name)) {}

void WolfController::initialize() {
    start_time = scene_clock_now();
    // The clip is a field of the shared model, and update changes it in one direction, from
    // walking to running. Without this reset a second run of the scene would begin with the
    // running clip.
    target.model->currentClip = walking_clip;
    const float x = -9.35589981f;
    // Only z changes, so the key spacing sets the pace: 2 units per second at first, about 0.6
    // from 4 s to 7.2 s, about 1.2 up to 14 s, then 7.25 and 7.75. The jump in speed at the 14 s
    // key belongs to the clip change in update.
    translation.keys = {{{x, 0.0f, -28.0f}, 0.0},  {{x, 0.0f, -20.0f}, 4.0}, {{x, 0.0f, -18.0f}, 7.2},
                        {{x, 0.0f, -10.0f}, 14.0}, {{x, 0.0f, 19.0f}, 18.0}, {{x, 0.0f, 50.0f}, 22.0}};
    translation.start();
}

void WolfController::update() {
    *target.b = translation_matrix(translation.value_at(wall_clock_now()));
    // This threshold has to match the 14 s key of the translation track, or the legs and the
    // ground speed disagree. The clip is chosen before the two animation calls so that the same
    // update already uses it.
    if (scene_clock_now() - start_time >= 14.0f) {
        target.model->currentClip = running_clip;
    }
    target.model->update_animation_time();
    target.model->update_animation();
}

// --- the helmet ---

HelmetController::HelmetController(const SceneContext& context, std::string_view helmet_name, float speed_)
    : target(context.model_refs(helmet_name)), speed(speed_) {}

void HelmetController::initialize() {
    start_time = scene_clock_now();
}

void HelmetController::update() {
    // The angle comes from the elapsed time and replaces the matrix, so the frame rate does not
    // affect it and no error builds up. With the speed of 0.6 set by start it turns 54 degrees per
    // second, which is 540 degrees at 10 s. After 49 s the last matrix written stays.
    const float elapsed = scene_clock_now() - start_time;
    if (elapsed <= 49.0f) {
        *target.a = glm::rotate(glm::mat4(1.0f), elapsed * 1.5707964f * speed, glm::vec3(0.0f, 0.0f, 1.0f));
    }
}

// --- the camera ---

CameraController::CameraController(lmr::transform& camera_) : camera(&camera_) {}

void CameraController::initialize() {
    start_time = scene_clock_now();
    const glm::vec3 entrance{-9.35589981f, 3.23662996f, -11.6391001f};
    const glm::vec3 gallery{-9.69221973f, 3.31030011f, 20.261f};
    const glm::vec3 corner{-4.16058016f, 2.11788988f, -17.642f};
    // Neighbouring keys with equal positions are holds: 0 to 7 s, 17.5 to 17.6 s, 19 to 19.5 s and
    // 36 to 39 s. The rise of 4 units that peaks at 18 s lifts the camera over the wolf, which is
    // at z 19 then and passes the camera's z of 20.261 about 0.16 s later. Retiming either track
    // breaks this meeting.
    positions.keys = {{entrance, 0.0},
                      {entrance, 7.0},
                      {{-9.69221973f, 3.31030011f, 0.261f}, 14.1},
                      {gallery, 17.5},
                      {gallery, 17.6},
                      {{-9.69221973f, 7.31029987f, 20.261f}, 18.0},
                      {gallery, 19.0},
                      {gallery, 19.5},
                      {{0.0637004003f, 2.13404989f, 14.3304996f}, 26.0},
                      {{0.358700007f, 2.41999006f, -5.51767015f}, 32.0},
                      {corner, 36.0},
                      {corner, 39.0},
                      {{-0.851215005f, 2.38946009f, -14.9061003f}, 44.0}};
    positions.start();
    const glm::vec3 back{-0.0674790964f, -0.397233993f, -0.91523701f};
    const glm::vec3 round{0.596476972f, -0.05448f, 0.800836027f};
    // The key at 4 s takes the turn round through positive x. A direct blend from the first key to
    // the one at 7 s would nearly cancel halfway, at about (0.04, -0.24, 0.04), and point mostly
    // down. This track has its own key at 34 s, so the camera turns ahead of its stop at 36 s.
    directions.keys = {{{0.143055007f, -0.0794060975f, 0.986600995f}, 0.0},
                       {{2.0f, -0.397233993f, 0.0f}, 4.0},
                       {back, 7.0},
                       {back, 19.0},
                       {back, 19.5},
                       {{0.0263413005f, -0.0674491972f, -0.997375011f}, 26.0},
                       {{0.054347001f, -0.039494399f, -0.997740984f}, 32.0},
                       {{0.844510972f, -0.0774270967f, -0.529911995f}, 34.0},
                       {round, 36.0},
                       {round, 39.0},
                       {{0.720050991f, 0.145972997f, 0.678395987f}, 44.0}};
    directions.start();
}

void CameraController::update() {
    // One time is used for both tracks, so position and direction belong to the same moment.
    const double t = wall_clock_now();
    camera->set_translation(positions.value_at(t));
    camera->update_transform_matrix();
    camera->look_along(directions.value_at(t));
}

// --- bloom and the late light change ---

LightController::LightController(bool& bloom_, LightManager& lights_) : bloom(&bloom_), lights(&lights_) {}

void LightController::initialize() {
    start_time = scene_clock_now();
    bloom_pending = true;
    light_change_pending = true;
}

void LightController::update() {
    const float elapsed = scene_clock_now() - start_time;
    if (bloom_pending && elapsed >= 25.0f) {
        *bloom = true;
        // Clearing the flag does two things: it stops this branch from repeating, and it arms the
        // switch-off test at the end of the method.
        bloom_pending = false;
    }
    if (light_change_pending && elapsed >= 44.0f) {
        // A reference, so the edits land in the shared record itself; the set_light_enabled calls
        // come after the last of them.
        Light& spot = lights->lights.at(3);
        spot.casts_shadow = 1;
        spot.volumetric_enabled = 1;
        spot.volumetric_density = 0.05f;
        spot.volumetric_intensity = 4.0f;
        spot.volumetric_use_phase = 1;
        spot.volumetric_extinction = 0.0f;
        spot.volumetric_cone_falloff = 1.0f;
        spot.volumetric_noise_speed = 2.0f;
        spot.volumetric_noise_scale = 4.0f;
        spot.volumetric_noise_strength = 1.0f;
        spot.volumetric_noise_enabled = 1;
        spot.volumetric_steps = 64;
        // Scales whatever colour is there, all four components: (0.55, 0.45, 0.45, 0.5) from start
        // becomes (0.1375, 0.1125, 0.1125, 0.125). The pending flag must keep this block to one
        // run, or the light would get darker with every update.
        spot.color *= 0.25f;
        // This value and the noise speed below replace the ones assigned a few lines above, so
        // these are the ones in effect.
        spot.volumetric_cone_falloff = 2.0f;
        spot.volumetric_noise_speed = 3.5f;
        set_light_enabled(*lights, 0, 0);
        set_light_enabled(*lights, 1, 0);
        set_light_enabled(*lights, 2, 0);
        set_light_enabled(*lights, 3, 1);
        light_change_pending = false;
    }
    // Tested after the switch on: from 50.5 s on every update turns bloom on and
    // off again, so no frame shows it.
    if (!bloom_pending && elapsed >= 50.5f) {
        *bloom = false;
        bloom_pending = true;
    }
}

} // namespace scene03_ctrl

void Scene03::start() {
    // Before anything changes: the wolf must have the clips its controller selects.
    const NewModel& wolf = context.model("wolf");
    require_clip(wolf, scene03_ctrl::WolfController::walking_clip, scene_name);
    require_clip(wolf, scene03_ctrl::WolfController::running_clip, scene_name);

    context.set_visible_models({"sponza", "wolf", "damaged_helmet"});

    context.place("sponza", S(0.25f) * Ry(1.5707964f) * S(0.08f));
    context.place("wolf", S(0.25f) * S(25.0f) * Rx(-1.5707964f));
    context.place("damaged_helmet", T(0.5f, 2.5f, -14.0f) * S(0.25f) * S(2.6f) * Rx(1.5707964f));

    auto& l = context.lights->lights;
    // One row per light, in index order. The inner and outer cone angles are in radians and are
    // turned into cosines in the loop below.
    struct SpotSetup {
        glm::vec4 position, direction, colour, ambient;
        float inner, outer, linear;
        std::int32_t enabled;
        float bias;
        std::int32_t shadow;
        std::int32_t air;
    };
    const SpotSetup setups[4] = {
        {{-9.5f, 3.2f, -21.0f, 1.0f},
         {0.25f, -0.6f, 8.0f, 1.0f},
         {0.14f, 0.14f, 0.385f, 0.35f},
         {0.0055f, 0.0055f, 0.011f, 2.2f},
         0.34906584f,
         0.488692194f,
         0.01f,
         1,
         0.002f,
         1,
         1},
        {{2.0f, 4.0f, 2.0f, 1.0f},
         {-1.0f, -0.1f, -0.05f, 1.0f},
         {0.12f, 0.116f, 0.116f, 0.2f},
         {0.0f, 0.0f, 0.0f, 1.0f},
         0.733038306f,
         0.802851439f,
         0.01f,
         0,
         0.005f,
         1,
         1},
        {{-8.0f, 6.5f, 19.0f, 1.0f},
         {0.1f, -2.0f, -0.8f, 1.0f},
         {0.175f, 0.07f, 0.07f, 0.35f},
         {0.0f, 0.0f, 0.0f, 1.0f},
         0.907571197f,
         0.977384388f,
         0.01f,
         1,
         0.005f,
         0,
         0},
        {{0.1f, 8.0f, -15.0f, 1.0f},
         {0.01f, -1.0f, 0.2f, 1.0f},
         {0.55f, 0.45f, 0.45f, 0.5f},
         {0.0025f, 0.0025f, 0.0025f, 0.25f},
         0.17453292f,
         0.261799395f,
         0.025f,
         1,
         0.002f,
         1,
         1},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const SpotSetup& s = setups[i];
        Light& spot = l.at(i);
        spot.position = s.position;
        spot.direction = s.direction;
        spot.color = s.colour;
        spot.second_color = {1.0f, 1.0f, 1.0f, 1.0f};
        spot.third_color = s.ambient;
        // The smaller angle has the larger cosine: for light 0, 20 and 28 degrees give about 0.94
        // and 0.88. Keep inner below outer so that this order holds.
        spot.spot_cos_inner = std::cos(s.inner);
        spot.spot_cos_outer = std::cos(s.outer);
        spot.attenuation_constant = 1.0f;
        spot.attenuation_linear = s.linear;
        spot.attenuation_quadratic = 0.0001f;
        spot.type = Light::spot;
        // The same on and off values are given to set_light_enabled further down, so a change in
        // the table needs the same change there.
        spot.enabled = s.enabled;
        spot.shadow_bias = s.bias;
        spot.casts_shadow = s.shadow;
        spot.shadow_extent = 32.0f;
        spot.volumetric_enabled = s.air;
    }
    // The volumetric settings; light 2 keeps the ones it had.
    struct AirSetup {
        float density, intensity;
        float falloff, noise_speed, noise_strength;
        std::int32_t steps;
    };
    // Each entry carries its light index because light 2 is skipped; its row above has the
    // volumetric flag at 0.
    const std::pair<std::size_t, AirSetup> airs[3] = {
        {0, {0.05f, 4.0f, 1.5f, 2.5f, 1.0f, 32}},
        {1, {0.1f, 8.0f, 1.2f, 1.2f, 0.5f, 16}},
        {3, {0.05f, 4.0f, 1.0f, 2.0f, 1.0f, 32}},
    };
    for (const auto& [i, air] : airs) {
        Light& spot = l.at(i);
        spot.volumetric_density = air.density;
        spot.volumetric_intensity = air.intensity;
        spot.volumetric_use_phase = 1;
        spot.volumetric_extinction = 0.0f;
        spot.volumetric_cone_falloff = air.falloff;
        spot.volumetric_noise_speed = air.noise_speed;
        spot.volumetric_noise_scale = 4.0f;
        spot.volumetric_noise_strength = air.noise_strength;
        spot.volumetric_noise_enabled = 1;
        spot.volumetric_steps = air.steps;
    }
    for (const auto& [i, on] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{2, 1}, std::pair{3, 1}}) {
        set_light_enabled(*context.lights, i, on);
    }

    *context.volumetric = true;
    *context.bloom = false;

    // This pose lasts until the camera controller's first update, which moves z to -11.639, the
    // first key of its track.
    context.camera->set_translation({-9.35589981f, 3.23662996f, -12.6391001f});
    context.camera->update_transform_matrix();
    context.camera->look_along({0.143055007f, -0.0794060975f, 0.986600995f});

    place_controller(wolf_controller, scene03_ctrl::WolfController(context, "wolf"));
    place_controller(helmet_controller, scene03_ctrl::HelmetController(context, "damaged_helmet", 0.6f));
    place_controller(camera_controller, scene03_ctrl::CameraController(*context.camera));
    place_controller(light_controller, scene03_ctrl::LightController(*context.bloom, *context.lights));
}

void Scene03::update() {
    // The wolf controller stands for all four, since start fills them together.
    if (!wolf_controller) {
        return;
    }
    wolf_controller->update();
    helmet_controller->update();
    camera_controller->update();
    light_controller->update();
}

} // namespace kav
