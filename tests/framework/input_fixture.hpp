// A stand-in for the running composition that elements reach through
// lmr::current_composition: an input snapshot the test fills and a clock set to
// a fixed time step. It is current while it lives.
#pragma once

#include <initializer_list>

#include "lmr/composition_interface.hpp"
#include "lmr/input_snapshot.hpp"
#include "lmr/timer_interface.hpp"

namespace lmr_test {

// Time stands still unless the test writes mTime: tick() advances nothing. The float and double
// readers share the same two fields, and time since start equals absolute time. Left untouched,
// mDelta reports frames that took 0 seconds.
class set_clock : public lmr::timer_interface {
public:
    std::int32_t tick() override { return lmr::timer_frame_type_any; }
    float absolute_time() const override { return static_cast<float>(mTime); }
    float time_since_start() const override { return static_cast<float>(mTime); }
    float fixed_delta_time() const override { return static_cast<float>(mDelta); }
    float delta_time() const override { return static_cast<float>(mDelta); }
    float time_scale() const override { return 1.0f; }
    double absolute_time_dp() const override { return mTime; }
    double time_since_start_dp() const override { return mTime; }
    double fixed_delta_time_dp() const override { return mDelta; }
    double delta_time_dp() const override { return mDelta; }
    double time_scale_dp() const override { return 1.0; }

    double mTime = 0.0;
    double mDelta = 0.0;
};

class input_composition : public lmr::composition_interface {
public:
    // Registers the object as the current composition for its lifetime. The destructor sets
    // nullptr and does not restore an earlier one, so two of these must not overlap.
    input_composition() { lmr::set_current_composition(this); }
    ~input_composition() override { lmr::set_current_composition(nullptr); }

    lmr::timer_interface& time() override { return mClock; }
    lmr::input_snapshot& input() override { return mInput; }
    // Kept apart from mInput, and nothing here copies one into the other: whatever is written to
    // the gathering snapshot does not show up in input().
    lmr::input_snapshot& gathering_input() override { return mGathering; }
    // Lookups find nothing, adding and removing elements has no effect, and is_running() stays
    // true even after stop().
    lmr::invokee* element_at(std::size_t) override { return nullptr; }
    lmr::invokee* element_by_name(std::string_view) override { return nullptr; }
    lmr::invokee* element_by_type(const std::type_info&, std::int32_t) override { return nullptr; }
    void add_element(lmr::invokee&) override {}
    void add_element_immediately(lmr::invokee&) override {}
    void remove_element(lmr::invokee&) override {}
    void remove_element_immediately(lmr::invokee&, bool) override {}
    void start() override {}
    void stop() override {}
    bool is_running() const override { return true; }

    // A fresh frame: nothing pressed, held or moved.
    void next_frame() { mInput = {}; }
    // Bits are added, not replaced, so repeated calls build up until next_frame() clears the
    // snapshot.
    void hold(std::initializer_list<lmr::key_code> keys) {
        for (auto key : keys) {
            mInput.key_states[key] |= lmr::input_held;
        }
    }
    // Sets both bits, as in the first frame of a key that stays down. For the following frame,
    // call next_frame() and then hold().
    void press(std::initializer_list<lmr::key_code> keys) {
        for (auto key : keys) {
            mInput.key_states[key] |= lmr::input_pressed | lmr::input_held;
        }
    }

    set_clock mClock;
    lmr::input_snapshot mInput;
    lmr::input_snapshot mGathering;
};

} // namespace lmr_test
