// What elements reach of the running frame loop: time, input and the element list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <typeinfo>

namespace lmr {

class invokee;
class timer_interface;
struct input_snapshot;

class composition_interface {
public:
    virtual ~composition_interface() = default;
    virtual timer_interface& time() = 0;
    virtual input_snapshot& input() = 0;
    virtual invokee* element_at(std::size_t index) = 0;
    virtual invokee* element_by_name(std::string_view name) = 0;
    virtual invokee* element_by_type(const std::type_info& type, std::int32_t index = 0) = 0;
    virtual void add_element(invokee& element) = 0;
    virtual void add_element_immediately(invokee& element) = 0;
    virtual void remove_element(invokee& element) = 0;
    virtual void remove_element_immediately(invokee& element, bool being_destructed = false) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool is_running() const = 0;
    virtual input_snapshot& gathering_input() = 0;
    // True once stop was asked for, until the loop has ended; waits inside a frame give up then.
    virtual bool is_stop_requested() const { return false; }
};

// The composition whose start is running, or none.
composition_interface* current_composition();
void set_current_composition(composition_interface* composition);

} // namespace lmr
