#include "gpu_test.hpp"

#include "tsk/command_pool.hpp"
#include "tsk/sync.hpp"

namespace kav_test {

void gpu_test::SetUp() {
    mRoot = std::make_unique<headless_root>(root_options());

    // --- default queue and command pool of tsk::sync ---
    mSyncQueue = tsk::queue::prepare(mRoot->physical_device(), mRoot->queue_family_index(), 0, 1.0f);
    mSyncQueue.set_device(mRoot->device());
    mSyncQueue.set_handle(mRoot->graphics_queue());
    tsk::sync::default_command_pool = mRoot->create_command_pool(mRoot->queue_family_index(), {});
    tsk::sync::default_queue = &mSyncQueue;
}

void gpu_test::TearDown() {
    // --- default queue and command pool of tsk::sync ---
    // The pool's share goes first; command buffers still alive keep the pool.
    tsk::sync::default_command_pool = tsk::owning_resource<tsk::command_pool_t>();
    tsk::sync::default_queue = nullptr;

    // SetUp failed before the root existed (no device, no validation layer):
    // gtest still tears down, and that failure has been reported already.
    if (!mRoot) {
        return;
    }

    // Fixtures derived from this one release their resources in their own
    // TearDown before calling this one: the device is destroyed here, while the
    // messenger still listens, so anything left on it is reported as well.
    mRoot->destroy_device();
    EXPECT_EQ(mRoot->validation_error_count(), 0u) << "validation errors were reported during the test";
    mRoot.reset();
}

} // namespace kav_test
