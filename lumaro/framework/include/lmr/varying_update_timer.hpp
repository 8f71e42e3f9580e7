// A variable-step clock on the GLFW timer: every tick asks for a fixed update and
// for an update with rendering, and the fixed delta equals the frame's delta.
#pragma once

#include "lmr/timer_interface.hpp"

namespace lmr {

class varying_update_timer : public timer_interface {
public:
    // Makes sure the context (and with it GLFW) exists, then reads the clock.
    varying_update_timer();

    std::int32_t tick() override;
    float absolute_time() const override { return static_cast<float>(mAbsoluteTime); }
    float time_since_start() const override { return static_cast<float>(mTimeSinceStart); }
    float fixed_delta_time() const override { return static_cast<float>(mDeltaTime); }
    float delta_time() const override { return static_cast<float>(mDeltaTime); }
    float time_scale() const override { return 1.0f; }
    double absolute_time_dp() const override { return mAbsoluteTime; }
    double time_since_start_dp() const override { return mTimeSinceStart; }
    double fixed_delta_time_dp() const override { return mDeltaTime; }
    double delta_time_dp() const override { return mDeltaTime; }
    double time_scale_dp() const override { return 1.0; }

private:
    double mStartTime = 0.0;
    double mAbsoluteTime = 0.0;
    double mTimeSinceStart = 0.0;
    double mPreviousTimeSinceStart = 0.0;
    double mDeltaTime = 0.0;
};

} // namespace lmr
