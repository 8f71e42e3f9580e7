/*
 * Measures time with GLFW's clock: construction records the start, and a tick derives the time
 * since then and the step from the previous tick.
 */
#include "lmr/varying_update_timer.hpp"

#include <GLFW/glfw3.h>

#include "lmr/context_vulkan.hpp"

namespace lmr {

varying_update_timer::varying_update_timer() {
    context();
    mStartTime = glfwGetTime();
    mAbsoluteTime = mStartTime;
}

std::int32_t varying_update_timer::tick() {
    context();
    mAbsoluteTime = glfwGetTime();
    mTimeSinceStart = mAbsoluteTime - mStartTime;
    mDeltaTime = mTimeSinceStart - mPreviousTimeSinceStart;
    mPreviousTimeSinceStart = mTimeSinceStart;
    return timer_frame_type_fixed | timer_frame_type_varying;
}

} // namespace lmr
