/*
 * Free-flying camera steered by mouse and keyboard. Each update turns the view by the cursor
 * movement first and then moves along the camera's axes for the keys held, scaled by the frame
 * time. Input and time come from the current composition, which is dereferenced unchecked and so
 * must exist whenever an update or an enabling hook runs.
 */
#include "lmr/quake_camera.hpp"

#include <glm/gtc/quaternion.hpp>

#include "lmr/composition_interface.hpp"
#include "lmr/input_snapshot.hpp"
#include "lmr/timer_interface.hpp"
#include "lmr/to_string.hpp"
#include "tsk/log.hpp"

namespace lmr {

quake_camera::~quake_camera() = default;

void quake_camera::print_placement() const {
    const glm::mat4& m = model_matrix();
    tsk::log_info("quake_camera's position: " + to_string(translation()));
    // The camera looks along its negative z axis, hence the minus on the third column.
    tsk::log_info("quake_camera's view-dir: " + to_string(-glm::vec3(m[2])));
    tsk::log_info("quake_camera's up-vec:   " + to_string(glm::vec3(m[1])));
    tsk::log_info("quake_camera's position and orientation:\n" + to_string(m));
    tsk::log_info("quake_camera's view-mat:\n" + to_string(view_matrix()));
}

void quake_camera::update() {
    auto& composition = *current_composition();
    const input_snapshot& input = composition.input();
    const double time_step = composition.time().delta_time();

    if (input.key_pressed(key_i) && (input.key_held(key_left_control) || input.key_held(key_right_control))) {
        print_placement();
    }

    // cursor_delta is previous minus current position: a move to the right gives a
    // negative x, which turns the view to the right about the world vertical; the
    // pitch turns about the camera's own horizontal axis.
    const auto dx = static_cast<float>(input.cursor_delta.first);
    const auto dy = static_cast<float>(input.cursor_delta.second);
    const glm::quat yaw = glm::angleAxis(dx * mRotationSpeed, glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::quat pitch = glm::angleAxis(dy * mRotationSpeed, glm::vec3(1.0f, 0.0f, 0.0f));
    // Yaw on the left acts in world space, pitch on the right in the camera's own space; swapping
    // them would make the horizon tilt.
    set_rotation(yaw * rotation() * pitch);

    struct key_direction {
        key_code key;
        int column;
        float sign;
    };
    // Each column picks a model matrix axis: key_w takes column 2 with sign -1, which is forward.
    // Opposite keys cancel out, and keys for different axes add up.
    static constexpr key_direction moves[] = {
        {key_w, 2, -1.0f}, {key_s, 2, 1.0f}, {key_d, 0, 1.0f}, {key_a, 0, -1.0f}, {key_e, 1, 1.0f}, {key_q, 1, -1.0f},
    };
    for (const auto& move : moves) {
        if (input.key_held(move.key)) {
            translate_by_key(move.sign * glm::vec3(model_matrix()[move.column]), time_step);
        }
    }
}

void quake_camera::translate_by_key(const glm::vec3& direction, double time_step) {
    const input_snapshot& input = current_composition()->input();
    float multiplier = 1.0f;
    if (input.key_held(key_left_shift)) {
        multiplier = mFastMultiplier;
    }
    // Tested after shift, so control wins when both are held.
    if (input.key_held(key_left_control)) {
        multiplier = mSlowMultiplier;
    }
    // This is the distance for one frame: multiplier 1, move speed 4 and a time step of 0.5 give 2
    // units.
    const auto speed = static_cast<float>(multiplier * mMoveSpeed * time_step);
    set_translation(translation() + speed * direction);
}

void quake_camera::handle_enabling() {
    current_composition()->input().requested_cursor_mode = cursor::disabled;
}

// Sets the arrow cursor outright; the mode in use before enabling is not remembered.
void quake_camera::handle_disabling() {
    current_composition()->input().requested_cursor_mode = cursor::arrow_cursor;
}

} // namespace lmr
