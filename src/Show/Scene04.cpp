/*
 * Drives a scene of several stages from one controller, which moves the camera on every update and
 * then does the work of the current stage. For the first 29 s it walks the goblin with a spot
 * light; later stages swap the visible models, switch lights, and finally brighten and turn the
 * sun. Pending flags make the stage changes run once and in order, at most one per update, so a
 * long frame delays a stage instead of skipping it. Stage times are read from the scene clock and
 * tracks from the wall clock. Scene04::start has to write the lights before the controller is
 * initialised, because the sun's tracks take their first keys from light 0.
 */
#include "Show/Scene04.hpp"

#include <cmath>
#include <utility>

#include "NewModel/NewModel.hpp"
#include "Renderer/LightManager.hpp"
#include "Show/ControllerSupport.hpp"
#include "Show/SceneMath.hpp"
#include "Show/WallClock.hpp"

namespace kav {

using namespace factors;

namespace scene04_ctrl {

ObjectsController::ObjectsController(const SceneContext& context, std::string_view tree_name,
                                     std::string_view goblin_name)
    : lights(context.lights), camera(context.camera), visible_model_names(context.visible_model_names),
      bloom(context.bloom) {
    tree = &context.model(tree_name);
    // Keeps pointers into the goblin's model and matrix, which update writes through; the
    // controller owns neither.
    const ModelRefs g = context.model_refs(goblin_name);
    goblin = g.model;
    goblin_b = g.b;
    goblin_walk.loop = true;
}

void ObjectsController::initialize() {
    start_time = scene_clock_now();

    // The walk covers 25 units in 60 s, but update samples it only before 29 s, when z has gone
    // from 10 to about -2.1. The loop end is not reached in that time.
    goblin_walk.keys = {{{-2.42f, 1.2f, 10.0f}, 0.0}, {{-2.42f, 1.2f, -15.0f}, 60.0}};
    goblin_walk.loop = true;
    goblin_walk.start();

    camera_positions.keys = {{{-4.0102f, 1.18442f, 8.2f}, 0.0},          {{-6.71456f, 6.089f, -2.01294f}, 21.8},
                             {{-7.41224f, 2.26717f, -20.0f}, 33.0},      {{-7.3642f, 0.5f, -12.5048f}, 42.0},
                             {{-11.65f, 1.8f, -6.49076f}, 50.0},         {{-12.36632f, 1.97219f, 0.266345f}, 58.0},
                             {{-10.52869f, 1.91591f, -10.32466f}, 67.0}, {{-6.10097f, 14.7159f, -4.66949f}, 90.0}};
    camera_directions.keys = {{{0.628775f, -0.061915f, 0.732168f}, 0.0},  {{0.869638f, -0.482288f, -0.105547f}, 22.0},
                              {{0.843154f, 0.287082f, -0.227703f}, 33.0}, {{0.0578491f, 0.4f, 0.894746f}, 42.0},
                              {{0.570194f, 0.698835f, 0.431876f}, 50.0},  {{0.488645f, 0.534715f, -0.68943f}, 58.0},
                              {{0.249964f, 0.678145f, 0.691194f}, 67.0},  {{-0.0227f, 0.998827f, 0.04335f}, 90.0}};
    camera_positions.start();
    camera_directions.start();

    // From the sun as the start left it; started at 51 s.
    const Light& sun = lights->lights.at(0);
    // The keys copy the light's values now, so the dimming at 42 s does not reach them: when the
    // track starts, red begins at the full 0.0928 again and climbs to 0.45. The ramp takes 11 s,
    // so a start at 51 s ends at 62 s.
    sun_colour.keys = {{sun.color, 0.0}, {{0.45f, 0.444f, 0.432f, 0.6f}, 11.0}};
    sun_direction.keys = {{sun.direction, 0.0}, {{0.5f, -6.0f, 0.5f, 1.0f}, 11.0}};

    stage_29_pending = true;
    // Starts false because enter_stage_29 arms it. This keeps the 42 s stage from running before
    // the 29 s stage has set up light 1.
    stage_42_pending = false;
    stage_51_pending = true;
}

// The goblin has left: the tree shows, and spot light 1 becomes the warm light
// over the far street.
void ObjectsController::enter_stage_29() {
    *visible_model_names = {"city", "tree", "emissive_object"};
    stage_29_pending = false;
    // Light 1 is switched off while its record is rewritten for its new role, and on again once
    // the last field is set.
    set_light_enabled(*lights, 1, 0);

    Light& spot = lights->lights.at(1);
    spot.position = {5.0f, 9.0f, -16.6f, 1.0f};
    spot.direction = {-4.8f, -4.2f, -0.5f, 1.0f};
    spot.color = {0.935f, 0.255f, 0.17f, 0.85f};
    spot.second_color = {1.0f, 1.0f, 1.0f, 1.0f};
    spot.third_color = {0.0f, 0.0f, 0.0f, 1.0f};
    spot.attenuation_constant = 1.0f;
    spot.attenuation_linear = 0.01f;
    spot.attenuation_quadratic = 0.001f;
    // Cone angles in radians, 30 degrees inside and 36 outside, stored as cosines.
    spot.spot_cos_inner = std::cos(0.52359879f);
    spot.spot_cos_outer = std::cos(0.628318548f);
    spot.type = Light::spot;
    spot.enabled = 1;
    spot.shadow_bias = 0.001f;
    spot.casts_shadow = 1;
    spot.shadow_extent = 32.0f;
    spot.volumetric_enabled = 1;
    spot.volumetric_density = 0.1f;
    spot.volumetric_intensity = 4.0f;
    spot.volumetric_use_phase = 0;
    spot.volumetric_extinction = 0.0f;
    spot.volumetric_cone_falloff = 1.8f;
    spot.volumetric_noise_speed = 1.75f;
    spot.volumetric_noise_scale = 5.0f;
    spot.volumetric_noise_strength = 1.0f;
    spot.volumetric_noise_enabled = 0;
    spot.volumetric_steps = 32;

    set_light_enabled(*lights, 1, 1);
    stage_42_pending = true;
    *bloom = false;
}

void ObjectsController::update() {
    const float elapsed = scene_clock_now() - start_time;
    const double t = wall_clock_now();

    camera->set_translation(camera_positions.value_at(t));
    camera->update_transform_matrix();
    camera->look_along(camera_directions.value_at(t));

    if (elapsed < 29.0f) {
        // The goblin walks down the street with its spot light just ahead of it.
        const glm::vec3 v = goblin_walk.value_at(t);
        *goblin_b = translation_matrix(v);
        // The light takes x and z from the goblin but keeps a fixed height of 3, whatever the
        // goblin's y. At the first key it stands at (-2.12, 3.0, 10.22).
        Light spot = lights->lights.at(1);
        spot.position = {v.x + 0.3f, 3.0f, v.z + 0.22f, 1.0f};
        lights->set_light(1, spot);
        goblin->update_animation_time();
        goblin->update_animation();
        // Leaves before the stage chain, so no stage can begin while the goblin walks. After 29 s
        // its matrix and animation are no longer updated.
        return;
    }
    // One branch runs per update. If an update at 28 s were followed by one at 60 s, that update
    // would enter the 29 s stage, the next the 42 s stage and the one after that the 51 s stage.
    if (stage_29_pending) {
        enter_stage_29();
    } else if (stage_42_pending && elapsed > 42.0f) {
        stage_42_pending = false;
        set_light_enabled(*lights, 1, 0);
        set_light_enabled(*lights, 2, 1);
        Light sun = lights->lights.at(0);
        // Multiplies the current colour, so it must run once: red goes from 0.0928 to about 0.037.
        // Clearing the flag first in this branch ensures that.
        sun.color *= 0.4f;
        lights->set_light(0, sun);
        *visible_model_names = {"city", "tree"};
    } else if (stage_51_pending) {
        // The time is tested inside the branch, not in its condition. While this stage is pending
        // the chain ends here, and the last branch cannot write the sun from tracks that have not
        // been started.
        if (elapsed >= 51.0f) {
            set_light_enabled(*lights, 1, 0);
            sun_colour.start();
            sun_direction.start();
            set_light_enabled(*lights, 0, 1);
            stage_51_pending = false;
        }
    } else if (elapsed > 51.0f && elapsed < 70.5f) {
        if (elapsed > 66.5f) {
            // The evening sun: shadows, and the air lit more strongly.
            Light& sun = lights->lights.at(0);
            // These writes repeat on every update in the window, which is harmless because they
            // are plain assignments; a scaling step would not belong here. They go into the record
            // before the copy below is taken, so set_light passes them on with the new direction
            // and colour.
            sun.casts_shadow = 1;
            sun.volumetric_enabled = 1;
            sun.volumetric_density = 0.75f;
            sun.volumetric_intensity = 5.0f;
            sun.volumetric_use_phase = 1;
            sun.volumetric_extinction = 0.00001f;
            sun.volumetric_cone_falloff = 1.6f;
            sun.volumetric_noise_speed = 2.2f;
            sun.volumetric_noise_scale = 4.0f;
            sun.volumetric_noise_strength = 0.75f;
            sun.volumetric_noise_enabled = 1;
            sun.volumetric_steps = 64;
            // Lights 1 and 3 are already off by now, which leaves the sun as the one light
            // switched on.
            set_light_enabled(*lights, 2, 0);
        }
        Light sun = lights->lights.at(0);
        // Halfway through the ramp, 5.5 s after its start, the direction is (-1.75, -4.2, 0.2,
        // 1.0). Once the tracks finish they return their last keys, and from 70.5 s the sun keeps
        // what was written last.
        sun.direction = sun_direction.value_at(t);
        sun.color = sun_colour.value_at(t);
        lights->set_light(0, sun);
    }
}

} // namespace scene04_ctrl

void Scene04::start() {
    context.set_visible_models({"city", "goblin_dqs", "emissive_object"});

    context.place("city", S(0.45f) * Ry(0.0f));
    // The tree is placed now although it is not in the visible list; the 29 s stage only adds its
    // name.
    context.place("tree", T(-7.0f, -0.7f, -5.0f) * S(2.0f));
    context.place("goblin_dqs", Ry(3.14159274f) * Rx(-1.57079637f) * S(0.0001f));
    context.place("emissive_object", T(6.4f, 1.0f, -9.85f) * S(1.32f));

    auto& l = context.lights->lights;
    Light& sun = l.at(0);
    sun.direction = {-4.0f, -2.4f, -0.1f, 1.0f};
    sun.color = {0.0928f, 0.116f, 0.1798f, 0.29f};
    sun.second_color = {1.0f, 1.0f, 1.0f, 1.0f};
    sun.third_color = {0.001f, 0.004f, 0.01f, 0.1f};
    sun.type = Light::directional;
    sun.enabled = 1;
    sun.shadow_bias = 0.005f;
    sun.casts_shadow = 1;
    sun.shadow_extent = 30.0f;
    sun.volumetric_enabled = 1;
    sun.volumetric_density = 0.75f;
    sun.volumetric_intensity = 5.0f;
    sun.volumetric_use_phase = 1;
    sun.volumetric_extinction = 0.00001f;
    sun.volumetric_cone_falloff = 1.35f;
    sun.volumetric_noise_speed = 2.0f;
    sun.volumetric_noise_scale = 4.0f;
    sun.volumetric_noise_strength = 0.75f;
    sun.volumetric_noise_enabled = 1;
    sun.volumetric_steps = 38;

    Light& follow = l.at(1);
    // The controller replaces this position on its first update, when the light begins to follow
    // the goblin.
    follow.position = {-2.1f, 3.0f, 9.0f, 1.0f};
    follow.direction = {-0.1f, -1.0f, -0.2f, 1.0f};
    follow.color = {0.36f, 0.36f, 0.45f, 0.6f};
    follow.second_color = {1.0f, 1.0f, 1.0f, 1.0f};
    follow.third_color = {0.0f, 0.0f, 0.0f, 1.0f};
    follow.spot_cos_inner = std::cos(0.244346097f);
    follow.spot_cos_outer = std::cos(0.314159274f);
    follow.attenuation_constant = 1.0f;
    follow.attenuation_linear = 0.01f;
    follow.attenuation_quadratic = 0.0001f;
    follow.type = Light::spot;
    follow.enabled = 1;
    follow.shadow_bias = 0.005f;
    follow.casts_shadow = 1;
    follow.shadow_extent = 32.0f;
    follow.volumetric_enabled = 1;
    follow.volumetric_density = 0.5f;
    follow.volumetric_intensity = 3.0f;
    follow.volumetric_use_phase = 1;
    follow.volumetric_extinction = 0.0f;
    follow.volumetric_cone_falloff = 1.0f;
    follow.volumetric_noise_speed = 1.0f;
    follow.volumetric_noise_scale = 3.0f;
    follow.volumetric_noise_strength = 2.0f;
    follow.volumetric_noise_enabled = 1;
    follow.volumetric_steps = 44;

    Light& tree_light = l.at(2);
    tree_light.position = {-7.0f, 11.4f, -5.25f, 1.0f};
    tree_light.direction = {-0.05f, -5.0f, 0.1f, 1.0f};
    tree_light.color = {0.3f, 0.3f, 0.825f, 0.75f};
    tree_light.second_color = {1.0f, 1.0f, 1.0f, 1.0f};
    tree_light.third_color = {0.0025f, 0.0025f, 0.005f, 1.0f};
    tree_light.spot_cos_inner = std::cos(0.296705961f);
    tree_light.spot_cos_outer = std::cos(0.401425719f);
    tree_light.attenuation_constant = 1.0f;
    tree_light.attenuation_linear = 0.0001f;
    tree_light.attenuation_quadratic = 0.00001f;
    tree_light.type = Light::spot;
    // Fully set up but off: the 42 s stage only switches this light on, so its settings have to be
    // complete here.
    tree_light.enabled = 0;
    tree_light.shadow_bias = 0.005f;
    tree_light.casts_shadow = 1;
    tree_light.shadow_extent = 32.0f;
    tree_light.volumetric_enabled = 1;
    tree_light.volumetric_density = 0.1f;
    tree_light.volumetric_intensity = 10.6f;
    tree_light.volumetric_use_phase = 0;
    tree_light.volumetric_extinction = 0.0f;
    tree_light.volumetric_cone_falloff = 2.0f;
    tree_light.volumetric_noise_speed = 1.8f;
    tree_light.volumetric_noise_scale = 10.0f;
    tree_light.volumetric_noise_strength = 0.5f;
    tree_light.volumetric_noise_enabled = 0;
    tree_light.volumetric_steps = 60;

    // Repeats the enabled values written above through set_light_enabled and also turns off light
    // 3, which this scene does not configure. Keep both places in step.
    for (const auto& [i, on] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{2, 0}, std::pair{3, 0}}) {
        set_light_enabled(*context.lights, i, on);
    }

    *context.volumetric = true;
    *context.bloom = true;

    context.camera->set_translation({-4.41020012f, 2.08441997f, 6.64176989f});
    context.camera->update_transform_matrix();
    context.camera->look_along({0.628775001f, -0.261914998f, 0.732168019f});

    // Must stay after the light setup, since the controller's initialize copies the sun's colour
    // and direction into its first keys.
    place_controller(objects_controller, scene04_ctrl::ObjectsController(context, "tree", "goblin_dqs"));
}

void Scene04::update() {
    if (objects_controller) {
        objects_controller->update();
    }
}

} // namespace kav
