// The clock the composition asks once per frame which stages to run, and that
// elements ask for the time.
#pragma once

#include <cstdint>

namespace lmr {

// Bits of what tick returns.
enum timer_frame_type : std::int32_t {
    timer_frame_type_none = 0,
    // Run the fixed-update stage.
    timer_frame_type_fixed = 1,
    // Run the update stage, the window frame work and the render stages.
    timer_frame_type_varying = 2,
    timer_frame_type_any = 3,
};

class timer_interface {
public:
    virtual ~timer_interface() = default;
    virtual std::int32_t tick() = 0;
    virtual float absolute_time() const = 0;
    virtual float time_since_start() const = 0;
    virtual float fixed_delta_time() const = 0;
    virtual float delta_time() const = 0;
    virtual float time_scale() const = 0;
    virtual double absolute_time_dp() const = 0;
    virtual double time_since_start_dp() const = 0;
    virtual double fixed_delta_time_dp() const = 0;
    virtual double delta_time_dp() const = 0;
    virtual double time_scale_dp() const = 0;
};

} // namespace lmr
