/*
 * Keeps an element's name and its enabled and render flags, and takes the element out of the
 * current composition when it is destroyed.
 */
#include "lmr/invokee.hpp"

#include <atomic>
#include <utility>

#include "lmr/composition_interface.hpp"

namespace lmr {

namespace {
std::atomic<std::int32_t> unnamed_invokee_counter{0};
}

// fetch_add returns the value before the increment, so the first unnamed element is "invokee #0",
// and elements built on different threads still get different numbers.
invokee::invokee() : name("invokee #" + std::to_string(unnamed_invokee_counter.fetch_add(1))) {}

invokee::invokee(std::string name) : name(std::move(name)) {}

// The source keeps its flags and loses only its name. The composition is not told of the move.
invokee::invokee(invokee&& other) noexcept
    : name(std::exchange(other.name, {})), was_enabled(other.was_enabled), enabled(other.enabled),
      render_enabled(other.render_enabled), render_second_stage_enabled(other.render_second_stage_enabled) {}

invokee& invokee::operator=(invokee&& other) noexcept {
    if (this != &other) {
        name = std::exchange(other.name, {});
        was_enabled = other.was_enabled;
        enabled = other.enabled;
        render_enabled = other.render_enabled;
        render_second_stage_enabled = other.render_second_stage_enabled;
    }
    return *this;
}

invokee::~invokee() {
    if (auto* composition = current_composition()) {
        composition->remove_element_immediately(*this, true);
    }
}

// With also_render false both render flags stay as they were. was_enabled is left alone here and
// in disable.
void invokee::enable(bool also_render) {
    enabled = true;
    if (also_render) {
        render_enabled = true;
        render_second_stage_enabled = true;
    }
}

void invokee::disable(bool also_render) {
    enabled = false;
    if (also_render) {
        render_enabled = false;
        render_second_stage_enabled = false;
    }
}

} // namespace lmr
