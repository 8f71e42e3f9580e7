#include "NewModel/AnimationMath.hpp"

#include <cmath>

#include <glm/matrix.hpp>

namespace kav {

float AnimationClock::sLastTime = 0.0f;
float AnimationClock::sTotalTime = 0.0f;

float AnimationClock::advance(float now) {
    // A last time of 0 means no advance yet: the first one takes no step.
    const float step = sLastTime != 0.0f ? now - sLastTime : 0.0f;
    sTotalTime += step;
    sLastTime = now;
    return sTotalTime;
}

float AnimationClock::total() {
    return sTotalTime;
}

void AnimationClock::reset() {
    sLastTime = 0.0f;
    sTotalTime = 0.0f;
}

float timeInClip(float totalTime, float speed, double startTicks, double endTicks, double ticksPerSecond) {
    const auto end = static_cast<float>(endTicks / ticksPerSecond);
    const auto start = static_cast<float>(startTicks / ticksPerSecond);
    const float length = end - start;
    // fmodf by 0 (or by NaN from a tick rate of 0) gives NaN, which would reach
    // every bone.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return start;
    }
    const float r = std::fmod(std::fabs(speed) * totalTime, length);
    return speed < 0.0f ? end - r : start + r;
}

glm::dualquat boneDualQuaternion(const glm::mat4& boneMatrix) {
    // The cast takes the rigid transform as three rows of four: M's first three
    // rows, i.e. the first three columns of the transposed matrix.
    glm::dualquat result = glm::dualquat_cast(glm::mat3x4(glm::transpose(boneMatrix)));
    const float squaredLength = result.real.x * result.real.x + result.real.y * result.real.y +
                                result.real.z * result.real.z + result.real.w * result.real.w;
    result.real.x /= squaredLength;
    result.real.y /= squaredLength;
    result.real.z /= squaredLength;
    result.real.w /= squaredLength;
    return result;
}

} // namespace kav
