// The base of every element the frame loop drives. An element carries its name,
// its place in the frame order and four switches that decide which of its stage
// operations the invoker calls.
#pragma once

#include <cstdint>
#include <string>

namespace lmr {

class invokee {
public:
    // Named "invokee #<n>" with n taken from a process-wide counter.
    invokee();
    // Named as given; the counter is not touched.
    explicit invokee(std::string name);
    invokee(const invokee&) = delete;
    invokee& operator=(const invokee&) = delete;
    // Moving takes over the name and the four switches and leaves the source
    // with an empty name; no number is drawn from the counter. Compositions hold
    // elements by address, so neither side's place in a composition changes:
    // a target that is in one stays there under the name it took over, and the
    // moved-to object of a move construction is in none.
    invokee(invokee&& other) noexcept;
    invokee& operator=(invokee&& other) noexcept;
    // Takes itself out of the current composition, if there is one, so a
    // destroyed element is never called again.
    virtual ~invokee();

    // Read when the element is inserted into a composition; must not change while it is in one.
    virtual std::int32_t execution_order() const { return 0; }
    virtual void initialize() {}
    virtual void fixed_update() {}
    virtual void update() {}
    virtual void render() {}
    virtual void render_second_stage() {}
    virtual void finalize() {}
    // Switches only; the hooks follow at the next enabling or disabling pass.
    virtual void enable(bool also_render = true);
    virtual void handle_enabling() {}
    virtual void disable(bool also_render = true);
    virtual void handle_disabling() {}

    std::string name;
    bool was_enabled = false;
    bool enabled = true;
    bool render_enabled = true;
    bool render_second_stage_enabled = true;
};

} // namespace lmr
