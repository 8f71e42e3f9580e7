// The arithmetic of the per-frame animation update: the process-wide animation
// clock, the time inside a clip, and bone matrices as dual quaternions.
#pragma once

#ifndef GLM_ENABLE_EXPERIMENTAL
#define GLM_ENABLE_EXPERIMENTAL
#endif

#include <glm/gtx/dual_quaternion.hpp>
#include <glm/mat4x4.hpp>

namespace kav {

/// The clock every model's animation time derives from, shared by all models:
/// the sum of the steps between successive advances.
class AnimationClock {
public:
    /// Adds the step from the previous advance to `now` (seconds) and returns the
    /// new total. The first advance, or one after a reset, takes no step.
    static float advance(float now);
    static float total();
    /// Back to the state at program start (for tests).
    static void reset();

private:
    static float sLastTime;
    static float sTotalTime;
};

/// The time in seconds at which a clip is evaluated after `totalTime` seconds of
/// play at `speed`: start + r forwards, end - r backwards, r being |speed| x
/// totalTime wrapped into the clip's length. A clip of no length (or an
/// unusable tick rate) plays at its start.
float timeInClip(float totalTime, float speed, double startTicks, double endTicks, double ticksPerSecond);

/// The dual quaternion of a bone matrix: the real part is the rotation of its
/// upper 3x3 block divided by its squared length (so a scale shows in it), the
/// dual part half the translation times the rotation, as glm::dualquat_cast makes it.
glm::dualquat boneDualQuaternion(const glm::mat4& boneMatrix);

} // namespace kav
