#pragma once

// The wall clock that keyframe tracks and scene controllers sample: GLFW's timer
// in the program. Tests replace it with a clock of their own so that track
// behaviour can be checked at exact times without waiting.
namespace kav {

using wall_clock_function = double (*)();

// Seconds on the current wall clock.
double wall_clock_now();

// Replaces the wall clock; nullptr restores GLFW's timer.
void set_wall_clock(wall_clock_function clock);

} // namespace kav
