/*
 * Reads the time through a replaceable function pointer.
 */
#include "Show/WallClock.hpp"

#include <atomic>

#include <GLFW/glfw3.h>

namespace kav {
namespace {
std::atomic<wall_clock_function> g_clock{nullptr};
} // namespace

double wall_clock_now() {
    // Loaded once, so the null test and the call use the same pointer even if it is replaced
    // meanwhile.
    const wall_clock_function clock = g_clock.load(std::memory_order_relaxed);
    return clock != nullptr ? clock() : glfwGetTime();
}

void set_wall_clock(wall_clock_function clock) {
    g_clock.store(clock, std::memory_order_relaxed);
}

} // namespace kav
