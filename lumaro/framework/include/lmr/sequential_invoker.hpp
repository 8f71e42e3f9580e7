// Calls each stage of the elements one after another, in list order.
#pragma once

#include "lmr/invoker_interface.hpp"

namespace lmr {

class sequential_invoker : public invoker_interface {
public:
    void invoke_handle_enablings(const std::vector<invokee*>& elements) override;
    void invoke_fixed_updates(const std::vector<invokee*>& elements) override;
    void invoke_updates(const std::vector<invokee*>& elements) override;
    void invoke_renders(const std::vector<invokee*>& elements) override;
    void invoke_render_second_stages(const std::vector<invokee*>& elements) override;
    void invoke_handle_disablings(const std::vector<invokee*>& elements) override;
};

} // namespace lmr
