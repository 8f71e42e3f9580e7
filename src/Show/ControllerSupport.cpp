/*
 * Helpers that act at once on the lights or clock they are given and keep no state of their own,
 * while the matrix factors are pure functions whose results are multiplied together.
 */
#include "Show/ControllerSupport.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <glm/ext/matrix_transform.hpp>

#include "NewModel/NewModel.hpp"
#include "Renderer/LightManager.hpp"
#include "lmr/composition_interface.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "lmr/timer_interface.hpp"

namespace kav {

// Needs a current composition, since the pointer is used without a null check.
float scene_clock_now() {
    return lmr::current_composition()->time().time_since_start();
}

// A negative index wraps to a huge one, so at() throws for it too, before anything is uploaded.
void set_light_enabled(LightManager& lights, std::int32_t index, std::int32_t value) {
    lights.lights.at(static_cast<std::size_t>(index)).enabled = value;
    lights.upload_lights();
    lights.upload_matrices();
}

// With {0, 2} the four records get 1, 0, 1, 0. Listed indices outside 0 to 3 are ignored.
void switch_lights_on(LightManager& lights, std::initializer_list<std::int32_t> on) {
    for (std::int32_t i = 0; i < 4; ++i) {
        set_light_enabled(lights, i, std::find(on.begin(), on.end(), i) != on.end() ? 1 : 0);
    }
}

// The shorter list decides: with 3 clips but 2 animations, clip 2 throws.
void require_clip(const NewModel& model, std::int32_t clip, std::string_view scene) {
    const auto available = std::min(model.clips.size(), model.animations.size());
    if (clip < 0 || static_cast<std::size_t>(clip) >= available) {
        throw lmr::runtime_error(fmt::format("{} needs animation clip {} of model '{}', which has {} clip{}.", scene,
                                             clip, model.name, available, available == 1 ? "" : "s"));
    }
}

namespace factors {

glm::mat4 S(float s) {
    return glm::scale(glm::mat4(1.0f), glm::vec3(s));
}

glm::mat4 S(float x, float y, float z) {
    return glm::scale(glm::mat4(1.0f), glm::vec3(x, y, z));
}

// The rightmost factor applies first: T(1, 0, 0) * S(2) takes x = 1 to 3.
glm::mat4 T(float x, float y, float z) {
    return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z));
}

// A positive angle turns +y towards +z.
glm::mat4 Rx(float radians) {
    return glm::rotate(glm::mat4(1.0f), radians, glm::vec3(1.0f, 0.0f, 0.0f));
}

// A positive angle turns +z towards +x.
glm::mat4 Ry(float radians) {
    return glm::rotate(glm::mat4(1.0f), radians, glm::vec3(0.0f, 1.0f, 0.0f));
}

} // namespace factors

} // namespace kav
