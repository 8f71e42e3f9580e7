// What the scenes' controllers share: the scene clock, the light switches with
// their uploads, the matrix factors the placements are written with, and the
// check that a model has the animation clips a scene is about to select.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include <glm/glm.hpp>

namespace kav {

class LightManager;
class NewModel;
struct SceneContext;

// Seconds since the start of the running composition's timer: the clock scene
// decisions are taken on (tracks read the wall clock instead).
float scene_clock_now();

// Enable word of record `index` := value, then the light and matrix uploads.
void set_light_enabled(LightManager& lights, std::int32_t index, std::int32_t value);
// Every record on or off, one at a time in index order, each change uploaded:
// on exactly when its index is listed.
void switch_lights_on(LightManager& lights, std::initializer_list<std::int32_t> on);

// Raises an error naming the model and the clip when `model` has no animation
// clip `clip`, before a scene selects it.
void require_clip(const NewModel& model, std::int32_t clip, std::string_view scene);

// Matrix factors the placements are written with: uniform and per-axis scale,
// translation, rotations by radians about x and y.
namespace factors {
glm::mat4 S(float s);
glm::mat4 S(float x, float y, float z);
glm::mat4 T(float x, float y, float z);
glm::mat4 Rx(float radians);
glm::mat4 Ry(float radians);
} // namespace factors

} // namespace kav
