#include "tsk/buffer_meta.hpp"

namespace tsk {

const buffer_meta& as_buffer_meta(const buffer_meta_variant& meta) {
    // std::visit raises the standard bad-variant-access error for an emptied union.
    return std::visit([](const auto& kind) -> const buffer_meta& { return kind; }, meta);
}

} // namespace tsk
