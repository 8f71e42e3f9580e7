// What the composition hands its element list to, stage by stage. The list is in
// execution order; an entry becomes null when its element is taken out of the
// composition while a pass walks the list, and a pass skips null entries.
#pragma once

#include <vector>

namespace lmr {

class invokee;

class invoker_interface {
public:
    virtual ~invoker_interface() = default;
    virtual void invoke_handle_enablings(const std::vector<invokee*>& elements) = 0;
    virtual void invoke_fixed_updates(const std::vector<invokee*>& elements) = 0;
    virtual void invoke_updates(const std::vector<invokee*>& elements) = 0;
    virtual void invoke_renders(const std::vector<invokee*>& elements) = 0;
    virtual void invoke_render_second_stages(const std::vector<invokee*>& elements) = 0;
    virtual void invoke_handle_disablings(const std::vector<invokee*>& elements) = 0;
};

} // namespace lmr
