// Base fixture of every GPU test: a fresh headless root per test, and a failure
// whenever the validation layer reported an error during the test. Derived
// fixtures release the Vulkan objects they keep in their TearDown, before
// calling gpu_test::TearDown, which destroys the device.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "headless_root.hpp"
#include "tsk/queue.hpp"

namespace kav_test {

class gpu_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Options for the root made in SetUp; override to change them.
    virtual headless_root_options root_options() const { return {}; }

    headless_root& root() { return *mRoot; }
    vk::Device device() { return mRoot->device(); }

    std::unique_ptr<headless_root> mRoot;

    // --- default queue and command pool of tsk::sync ---
    // Set in SetUp as the framework sets them (a queue record of the root's one
    // queue, a pool of its family without creation flags), cleared in TearDown
    // before the device is destroyed.
    tsk::queue& sync_queue() { return mSyncQueue; }
    tsk::queue mSyncQueue;
};

} // namespace kav_test
