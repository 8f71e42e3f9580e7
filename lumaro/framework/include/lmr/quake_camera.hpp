// A camera that is also a frame-loop element: while it is an enabled element of
// the running composition, the mouse turns it, W/A/S/D/E/Q move it along its own
// axes (left Shift faster, left Control slower) and Ctrl+I prints its placement.
// Enabling it captures the cursor; disabling it gives the arrow back.
#pragma once

#include <glm/glm.hpp>

#include "lmr/camera.hpp"
#include "lmr/invokee.hpp"

namespace lmr {

class quake_camera : public camera, public invokee {
public:
    quake_camera() = default;
    ~quake_camera() override;

    // Reads the frame's input snapshot and time step from the current composition.
    void update() override;
    void handle_enabling() override;
    void handle_disabling() override;

    // Adds multiplier * move speed * time_step * direction to the translation; the
    // multiplier is the fast one while left Shift is held and the slow one while
    // left Control is held (Control wins when both are).
    void translate_by_key(const glm::vec3& direction, double time_step);

    float rotation_speed() const noexcept { return mRotationSpeed; }
    float move_speed() const noexcept { return mMoveSpeed; }
    float fast_multiplier() const noexcept { return mFastMultiplier; }
    float slow_multiplier() const noexcept { return mSlowMultiplier; }
    void set_rotation_speed(float radians_per_unit) noexcept { mRotationSpeed = radians_per_unit; }
    void set_move_speed(float units_per_second) noexcept { mMoveSpeed = units_per_second; }
    void set_fast_multiplier(float factor) noexcept { mFastMultiplier = factor; }
    void set_slow_multiplier(float factor) noexcept { mSlowMultiplier = factor; }

private:
    void print_placement() const;

    float mRotationSpeed = 0.001f; // radians per unit of cursor movement
    float mMoveSpeed = 4.5f;       // world units per second
    float mFastMultiplier = 6.0f;
    float mSlowMultiplier = 0.2f;
};

} // namespace lmr
