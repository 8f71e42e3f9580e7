// Sets the default command pool and queue of tsk::sync on a headless root for
// the guard's lifetime, unless they are set already; clears them again only
// when it set them.
#pragma once

#include "headless_root.hpp"
#include "tsk/queue.hpp"

namespace kav_test {

class sync_defaults_guard {
public:
    explicit sync_defaults_guard(headless_root& root);
    ~sync_defaults_guard();
    sync_defaults_guard(const sync_defaults_guard&) = delete;
    sync_defaults_guard& operator=(const sync_defaults_guard&) = delete;

private:
    bool mSetHere = false;
    tsk::queue mQueue;
};

} // namespace kav_test
