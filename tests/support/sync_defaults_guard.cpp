/*
 * Fills the two tsk::sync defaults from a headless root and empties them again on destruction if
 * this guard filled them.
 */
#include "sync_defaults_guard.hpp"

#include "tsk/command_pool.hpp"
#include "tsk/sync.hpp"

namespace kav_test {

sync_defaults_guard::sync_defaults_guard(headless_root& root) {
    // Both must be present to be kept; if one is missing, both are replaced.
    if (tsk::sync::default_command_pool.has_value() && tsk::sync::default_queue != nullptr) {
        return;
    }
    mQueue = tsk::queue::prepare(root.physical_device(), root.queue_family_index(), 0, 1.0f);
    mQueue.set_device(root.device());
    mQueue.set_handle(root.graphics_queue());
    tsk::sync::default_command_pool = root.create_command_pool(root.queue_family_index(), {});
    // The default points into this object, so it must be cleared before mQueue goes away.
    tsk::sync::default_queue = &mQueue;
    mSetHere = true;
}

sync_defaults_guard::~sync_defaults_guard() {
    if (mSetHere) {
        tsk::sync::default_command_pool = {};
        tsk::sync::default_queue = nullptr;
    }
}

} // namespace kav_test
