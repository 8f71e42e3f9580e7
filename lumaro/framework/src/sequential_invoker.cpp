#include "lmr/sequential_invoker.hpp"

#include "lmr/invokee.hpp"

namespace lmr {

namespace {
// By index and re-reading each entry: the composition nulls the entry of an
// element taken out while the pass runs.
template <typename F> void for_each_element(const std::vector<invokee*>& elements, F&& f) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (invokee* element = elements[i]) {
            f(*element);
        }
    }
}
} // namespace

void sequential_invoker::invoke_handle_enablings(const std::vector<invokee*>& elements) {
    for_each_element(elements, [](invokee& e) {
        if (e.enabled && !e.was_enabled) {
            e.handle_enabling();
            // Read after the hook: a hook that disables its element leaves was_enabled false.
            e.was_enabled = e.enabled;
        }
    });
}

void sequential_invoker::invoke_fixed_updates(const std::vector<invokee*>& elements) {
    for_each_element(elements, [](invokee& e) {
        if (e.enabled) {
            e.fixed_update();
        }
    });
}

void sequential_invoker::invoke_updates(const std::vector<invokee*>& elements) {
    for_each_element(elements, [](invokee& e) {
        if (e.enabled) {
            e.update();
        }
    });
}

void sequential_invoker::invoke_renders(const std::vector<invokee*>& elements) {
    for_each_element(elements, [](invokee& e) {
        if (e.render_enabled) {
            e.render();
        }
    });
}

void sequential_invoker::invoke_render_second_stages(const std::vector<invokee*>& elements) {
    for_each_element(elements, [](invokee& e) {
        if (e.render_second_stage_enabled) {
            e.render_second_stage();
        }
    });
}

void sequential_invoker::invoke_handle_disablings(const std::vector<invokee*>& elements) {
    for_each_element(elements, [](invokee& e) {
        if (!e.enabled && e.was_enabled) {
            e.handle_disabling();
            e.was_enabled = e.enabled;
        }
    });
}

} // namespace lmr
