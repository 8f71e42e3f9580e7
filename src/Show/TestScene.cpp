/*
 * Runs a scripted scene in which two goblins, a wolf, the lights and the camera follow their own
 * timelines. start() checks the wolf's clips, places the models and builds four controllers, which
 * update() then calls in a fixed order. Scene-clock seconds since a controller's initialize()
 * decide when its actions begin, while the keyframe tracks are read with the wall clock. The
 * controllers hold no links to each other: they meet in the light records, the model matrices and
 * the visible-model list.
 */
#include "Show/TestScene.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "NewModel/NewModel.hpp"
#include "Renderer/LightManager.hpp"
#include "Show/ControllerSupport.hpp"
#include "Show/SceneMath.hpp"
#include "Show/WallClock.hpp"
#include "lmr/transform.hpp"

namespace kav {

using namespace factors;

namespace {

constexpr std::string_view scene_name = "The test scene";

std::vector<std::string> with_emissive_object() {
    return {"base_plate", "wolf", "goblin_cor", "goblin_dqs", "emissive_object", "wall"};
}

// An event that shows `names`, switches exactly the lights `on` on (one at a
// time, each change uploaded) and sets both effect switches.
testscene_ctrl::TestSceneController::Event lights_event(float time, std::vector<std::string> names,
                                                        std::initializer_list<std::int32_t> on, bool volumetric,
                                                        bool bloom) {
    // The closure owns its copies of the names and the light numbers, because the array behind
    // `on` is gone long before the event fires. The controller arrives as an argument, not a
    // capture, so no closure holds a pointer to a controller that has since been moved.
    return {time, [names = std::move(names), lights_on = std::vector<std::int32_t>(on), volumetric,
                   bloom](float, testscene_ctrl::TestSceneController& c) {
                c.context.set_visible_models(names);
                // Goes through all four lights, so `on` is the complete set and not a change to
                // the previous one: the event at 18 s lists only 3 and thereby turns off light 1,
                // which the event at 4 s had lit.
                for (std::int32_t i = 0; i < 4; ++i) {
                    const bool listed = std::find(lights_on.begin(), lights_on.end(), i) != lights_on.end();
                    set_light_enabled(*c.context.lights, i, listed ? 1 : 0);
                }
                *c.context.volumetric = volumetric;
                *c.context.bloom = bloom;
            }};
}

} // namespace

namespace testscene_ctrl {

// --- the scene's camera and events ---

TestSceneController::TestSceneController(const SceneContext& context_) : context(context_) {}

void TestSceneController::initialize() {
    start_time = scene_clock_now();

    // Without this, a second initialize() on the same object would queue the events twice.
    events.clear();
    next_event_time = 0.0f;
    const std::vector<std::string> four{"base_plate", "wolf", "goblin_cor", "goblin_dqs"};
    // Keep these in ascending time: update() looks only at the front of the queue, so an early
    // event behind a later one would wait for it.
    for (auto& event : {
             lights_event(0.0f, {"base_plate", "wolf", "goblin_cor", "goblin_dqs", "wall"}, {3}, true, true),
             lights_event(4.0f, with_emissive_object(), {1, 3}, true, true),
             lights_event(18.0f, with_emissive_object(), {3}, true, true),
             lights_event(24.0f, with_emissive_object(), {2}, true, true),
             lights_event(30.0f, four, {1, 2}, true, true),
             lights_event(36.0f, {"base_plate", "goblin_cor", "goblin_dqs"}, {1, 2}, true, false),
             lights_event(40.0f, {"base_plate"}, {}, false, false),
             Event{42.0f, [](float, TestSceneController&) {}},
         }) {
        events.push_back(event);
        // The minimum starts at 0 and no event is earlier, so it stays 0 and the first event is
        // due at once.
        next_event_time = std::min(next_event_time, event.time);
    }

    // Positions and directions use the same key times, so change them together. The equal keys at
    // 30 and 32 s hold the camera still until the goblins start to turn; those at 39 and 40 s hold
    // the final view.
    camera_positions.keys = {{{-6.9889698f, 4.16679001f, -9.96224022f}, 0.0},
                             {{-7.07203007f, 1.02251995f, 1.54617f}, 8.0},
                             {{4.36881018f, 0.2f, -6.41567993f}, 16.0},
                             {{2.66581988f, 1.12294996f, 4.86288977f}, 24.0},
                             {{0.0f, 0.65f, 1.8f}, 30.0},
                             {{0.0f, 0.65f, 1.8f}, 32.0},
                             {{0.0f, 5.0f, 8.0f}, 39.0},
                             {{0.0f, 5.0f, 8.0f}, 40.0}};
    camera_positions.start();
    camera_directions.keys = {{{0.436903f, -0.194795996f, 0.878342986f}, 0.0},
                              {{0.950076997f, 0.250369996f, 0.186946005f}, 8.0},
                              {{-0.643682003f, 0.242638007f, 0.726113021f}, 16.0},
                              {{-0.616485f, 0.011001f, -0.787325025f}, 24.0},
                              {{0.0f, 0.0f, -1.0f}, 30.0},
                              {{0.0f, 0.0f, -1.0f}, 32.0},
                              {{0.0f, -0.8f, -1.0f}, 39.0},
                              {{0.0f, -0.8f, -1.0f}, 40.0}};
    camera_directions.start();

    set_up_lights();
}

// Written in place; the event at 0 s switches them and uploads.
void TestSceneController::set_up_lights() {
    // Writes straight into the manager's records; at() throws if there are fewer than four.
    auto& l = context.lights->lights;

    Light& sun = l.at(0);
    // Dividing by the vector's length makes the direction a unit vector: 9 + 36 + 1 = 46.
    sun.direction = glm::vec4(glm::vec3(-3.0f, -6.0f, -1.0f) / std::sqrt(46.0f), 1.0f);
    sun.color = {0.3f, 0.2f, 0.125f, 0.5f};
    sun.second_color = {1.0f, 1.0f, 1.0f, 1.0f};
    sun.third_color = {0.025f, 0.01f, 0.01f, 1.0f};
    // For the two directional lights, position, spot cosines and attenuation are not written here,
    // so those fields keep whatever the record held before.
    sun.type = Light::directional;
    sun.enabled = 1;
    sun.shadow_bias = 0.005f;
    sun.casts_shadow = 1;
    sun.shadow_extent = 32.0f;
    sun.volumetric_enabled = 1;
    sun.volumetric_density = 0.5f;
    sun.volumetric_intensity = 5.0f;
    sun.volumetric_use_phase = 1;
    sun.volumetric_extinction = 0.0f;
    sun.volumetric_cone_falloff = 1.5f;
    sun.volumetric_noise_speed = 2.2f;
    sun.volumetric_noise_scale = 4.0f;
    sun.volumetric_noise_strength = 1.0f;
    sun.volumetric_noise_enabled = 1;
    sun.volumetric_steps = 2;

    Light& blue = l.at(1);
    blue.direction = glm::vec4(glm::vec3(-5.0f, -2.0f, -3.0f) / std::sqrt(38.0f), 1.0f);
    blue.color = {0.08f, 0.16f, 0.4f, 0.8f};
    blue.second_color = {1.0f, 1.0f, 1.0f, 1.0f};
    blue.third_color = {0.0f, 0.0f, 0.0f, 1.0f};
    blue.type = Light::directional;
    blue.enabled = 1;
    blue.shadow_bias = 0.005f;
    blue.casts_shadow = 1;
    blue.shadow_extent = 32.0f;
    blue.volumetric_enabled = 1;
    blue.volumetric_density = 0.75f;
    blue.volumetric_intensity = 1.5f;
    blue.volumetric_use_phase = 1;
    blue.volumetric_extinction = 0.001f;
    blue.volumetric_cone_falloff = 1.0f;
    blue.volumetric_noise_speed = 1.6f;
    blue.volumetric_noise_scale = 4.0f;
    blue.volumetric_noise_strength = 1.0f;
    blue.volumetric_noise_enabled = 1;
    blue.volumetric_steps = 48;

    Light& top = l.at(2);
    top.position = {0.25f, 12.0f, 0.0f, 1.0f};
    // The negated position, so the spot aims at the origin; move one and the other has to follow.
    // The red light is aimed the same way.
    top.direction = {-0.25f, -12.0f, 0.0f, 0.0f};
    top.color = {0.55f, 0.45f, 0.45f, 0.5f};
    top.second_color = {1.0f, 1.0f, 1.0f, 1.0f};
    top.third_color = {0.0f, 0.0f, 0.0f, 1.0f};
    // Cosines of 10 and 15 degrees. The inner angle is the smaller one, so its cosine is the
    // larger of the two.
    top.spot_cos_inner = std::cos(0.17453292f);
    top.spot_cos_outer = std::cos(0.2617994f);
    top.attenuation_constant = 1.0f;
    top.attenuation_linear = 0.025f;
    top.attenuation_quadratic = 0.0001f;
    top.type = Light::spot;
    top.enabled = 1;
    top.shadow_bias = 0.00001f;
    top.casts_shadow = 1;
    top.shadow_extent = 32.0f;
    top.volumetric_enabled = 1;
    top.volumetric_density = 0.05f;
    top.volumetric_intensity = 4.0f;
    top.volumetric_use_phase = 1;
    top.volumetric_extinction = 0.0f;
    top.volumetric_cone_falloff = 1.0f;
    top.volumetric_noise_speed = 2.0f;
    top.volumetric_noise_scale = 4.0f;
    top.volumetric_noise_strength = 1.0f;
    top.volumetric_noise_enabled = 1;
    top.volumetric_steps = 46;

    Light& red = l.at(3);
    red.position = {0.0f, 8.0f, 10.0f, 1.0f};
    red.direction = {0.0f, -8.0f, -10.0f, 0.0f};
    red.color = {1.1f, 0.4f, 0.2f, 1.0f};
    red.second_color = {1.0f, 1.0f, 1.0f, 1.0f};
    red.third_color = {0.0f, 0.0f, 0.0f, 1.0f};
    // A wider cone than the top light's: 20 and 25 degrees.
    red.spot_cos_inner = std::cos(0.34906584f);
    red.spot_cos_outer = std::cos(0.436332315f);
    red.attenuation_constant = 1.0f;
    red.attenuation_linear = 0.05f;
    red.attenuation_quadratic = 0.001f;
    red.type = Light::spot;
    red.enabled = 1;
    red.shadow_bias = 0.00001f;
    red.casts_shadow = 1;
    red.shadow_extent = 32.0f;
    red.volumetric_enabled = 1;
    red.volumetric_density = 0.1f;
    red.volumetric_intensity = 4.0f;
    red.volumetric_use_phase = 1;
    red.volumetric_extinction = 0.0f;
    red.volumetric_cone_falloff = 2.0f;
    red.volumetric_noise_speed = 2.0f;
    red.volumetric_noise_scale = 4.0f;
    red.volumetric_noise_strength = 1.0f;
    red.volumetric_noise_enabled = 1;
    red.volumetric_steps = 64;
}

void TestSceneController::update() {
    const float elapsed = scene_clock_now() - start_time;
    const double t = wall_clock_now();

    // One event per update: a second one that is also due waits for the next.
    if (!events.empty() && elapsed >= next_event_time) {
        // The event leaves the queue and the next time is set before the action runs, so the
        // action finds the queue already up to date. After the last event the time stays at 42,
        // and the empty check alone keeps this block from running again.
        Event event = std::move(events.front());
        events.pop_front();
        if (!events.empty()) {
            next_event_time = events.front().time;
        }
        event.action(elapsed, *this);
    }

    if (!camera_positions.finished) {
        context.camera->set_translation(camera_positions.value_at(t));
        context.camera->update_transform_matrix();
    }
    if (!camera_directions.finished) {
        context.camera->look_along(camera_directions.value_at(t));
    }
}

// --- the goblins ---

GoblinController::GoblinController(const SceneContext& context, std::string_view dqs_name, std::string_view cor_name)
    : dqs(context.model_refs(dqs_name)), cor(context.model_refs(cor_name)) {}

void GoblinController::initialize() {
    start_time = scene_clock_now();
    first_run = true;
    // Half angles of a quarter turn about z, one goblin each way.
    const float half = 0.785398185f;
    // The end key is (0, 0, 0.707, 0.707), which turns the x axis onto y; the other goblin's
    // negative sine turns it onto -y. Between the keys the blend is not a unit quaternion: halfway
    // it is (0, 0, 0.354, 0.854) with a squared norm of 0.854, so the goblin is drawn about 1.17
    // times as large.
    dqs_rotation.keys = {{{0.0f, 0.0f, 0.0f, 1.0f}, 0.0}, {{0.0f, 0.0f, std::sin(half), std::cos(half)}, 1.5}};
    cor_rotation.keys = {{{0.0f, 0.0f, 0.0f, 1.0f}, 0.0}, {{0.0f, 0.0f, std::sin(-half), std::cos(-half)}, 1.5}};
    // Holds still for the first half second of the turn. The last key lies 55 s after the start at
    // 32 s, beyond the 60 s at which update() stops, so the goblins never get the full 50 units
    // away.
    translation.keys = {{{0.0f, 0.0f, 0.0f}, 0.0}, {{0.0f, 0.0f, 0.0f}, 0.5}, {{50.0f, 0.0f, 0.0f}, 55.0}};
}

void GoblinController::update() {
    const float elapsed = scene_clock_now() - start_time;
    // From here on the matrices keep their last values and the animation stands still.
    if (elapsed > 60.0f) {
        return;
    }
    if (elapsed > 32.0f) {
        // The tracks start here and not in initialize(), so that their key time 0 falls on the 32
        // s mark. Starting them again in every update would hold the goblins at the first key.
        if (first_run) {
            dqs_rotation.start();
            cor_rotation.start();
            translation.start();
            first_run = false;
        }
        const double t = wall_clock_now();
        // The blended quaternions are used as they come: the matrix divides by their norm.
        *dqs.a = quaternion_to_matrix(dqs_rotation.value_at(t));
        *cor.a = quaternion_to_matrix(cor_rotation.value_at(t));
        // One track serves both goblins; the negated vector sends the second one the opposite way.
        const glm::vec3 v = translation.value_at(t);
        *dqs.b = translation_matrix(v);
        *cor.b = translation_matrix(-v);
    }
    dqs.model->update_animation_time();
    dqs.model->update_animation();
    cor.model->update_animation_time();
    cor.model->update_animation();
}

// --- the wolf ---

WolfController::WolfController(const SceneContext& context, std::string_view wolf_name, float speed_)
    : target(context.model_refs(wolf_name)), speed(speed_),
      curve(std::make_unique<lmr::bezier_curve>(std::vector<glm::vec3>{
          {0.0f, 0.0f, 4.0f}, {6.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -8.0f}, {-6.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 4.0f}})) {}

void WolfController::initialize() {
    start_time = scene_clock_now();
}

void WolfController::update() {
    // Position on the curve from 0 to 1. With a speed of 0.25 a pass takes 4 s: 1 s in, u is 0.25.
    const float u = (scene_clock_now() - start_time) * speed;
    if (u >= 0.0f && u <= 1.0f) {
        target.model->currentClip = walking_clip;
        *target.b = translation_matrix(curve->value_at(u));
        // Turned along the curve: a fresh transform looking along its tangent.
        lmr::transform heading;
        heading.update_transform_matrix();
        // Matrix a carries only the orientation, and b the position. The product below acts from
        // right to left: first the quarter turn about x, then the heading, then the half turn
        // about y.
        heading.look_along(curve->slope_at(u));
        *target.a = Ry(3.14159274f) * heading.model_matrix() * Rx(-1.57079637f);
    } else {
        // A pass is over: the next one begins in the next frame, while passes are left.
        if (restarts_left > 0) {
            // The curve ends where it begins, at (0, 0, 4), so a new pass starts without a jump.
            // initialize() does not refill restarts_left; a scene restart gets its six back
            // because start() builds a new controller.
            start_time = scene_clock_now();
            --restarts_left;
        }
        // Also selected for the single update between two passes. The matrices are left alone, so
        // the wolf stays where the last pass put it.
        target.model->currentClip = standing_clip;
    }
    target.model->update_animation_time();
    target.model->update_animation();
}

// --- the red spot light ---

LightController::LightController(LightManager& lights_) : lights(&lights_) {}

void LightController::initialize() {
    start_time = scene_clock_now();
    // Only defines the track; update() starts it at 21 s, so the 400 s count from there.
    fade.keys = {{1.0f, 0.0}, {0.0f, 400.0}};
    first_run = true;
}

void LightController::update() {
    if (scene_clock_now() - start_time < 21.0f) {
        return;
    }
    if (first_run) {
        fade.start();
        first_run = false;
    }
    // The factor falls slowly, but it scales the colour the previous frame left,
    // so the light dims within seconds.
    const float factor = fade.value_at(wall_clock_now());
    // Works on a copy of the current record, so the enabled flag set by the events is written back
    // unchanged. The scaling compounds: factors of 0.99 and then 0.98 leave about 0.97 of the
    // colour, so more updates per second dim the light faster. The event at 24 s switches the
    // light off, and set_up_lights() restores the full colour on the next start.
    Light red = lights->lights.at(3);
    red.color *= factor;
    lights->set_light(3, red);
}

} // namespace testscene_ctrl

void TestScene::start() {
    // Before anything changes: the wolf must have the clips its controller selects.
    const NewModel& wolf = context.model("wolf");
    require_clip(wolf, testscene_ctrl::WolfController::walking_clip, scene_name);
    require_clip(wolf, testscene_ctrl::WolfController::standing_clip, scene_name);

    // As the leftmost factor it shrinks offsets as well as sizes: a goblin placed at x = 2 ends up
    // at 0.5, and the 35 unit plate becomes 8.75 wide.
    const glm::mat4 quarter = S(0.25f);
    // place() also resets the controller matrices. Without that a restarted scene would show the
    // goblins apart and turned, since their controller writes no matrix before 32 s.
    context.place("wolf", quarter * S(5.0f));
    context.place("base_plate", quarter * T(0.0f, -0.25f, 0.0f) * S(35.0f, 0.2f, 35.0f));
    context.place("emissive_object", quarter * T(0.0f, -6.0f, -50.0f) * S(15.0f));
    context.place("wall", quarter * T(0.0f, 18.0f, 22.0f) * S(2.0f) * Rx(1.5707964f));
    // The goblins' angle is a little short of a quarter turn.
    context.place("goblin_cor", quarter * T(-2.0f, 1.8f, 0.0f) * Rx(-1.57075f) * S(0.001f));
    context.place("goblin_dqs", quarter * T(2.0f, 1.8f, 0.0f) * Rx(-1.57075f) * S(0.001f));

    // Each call also runs initialize(), so the light records are written here, before the first
    // update can scale the red one.
    place_controller(test_scene_controller, testscene_ctrl::TestSceneController(context));
    place_controller(wolf_controller, testscene_ctrl::WolfController(context, "wolf", 0.25f));
    place_controller(goblin_controller, testscene_ctrl::GoblinController(context, "goblin_dqs", "goblin_cor"));
    place_controller(light_controller, testscene_ctrl::LightController(*context.lights));
}

void TestScene::update() {
    // start() fills all four slots, this one first, so the one check stands for the others too.
    if (!test_scene_controller) {
        return;
    }
    // Runs first so that an event's light switches are in the records before the light controller
    // copies one.
    test_scene_controller->update();
    wolf_controller->update();
    goblin_controller->update();
    light_controller->update();
}

} // namespace kav
