#include "gpu_test.hpp"

namespace kav_test {

void gpu_test::SetUp() { mRoot = std::make_unique<headless_root>(root_options()); }

void gpu_test::TearDown() {
    // Fixtures derived from this one release their resources in their own
    // TearDown before calling this one: the device is destroyed here, while the
    // messenger still listens, so anything left on it is reported as well.
    mRoot->destroy_device();
    EXPECT_EQ(mRoot->validation_error_count(), 0u) << "validation errors were reported during the test";
    mRoot.reset();
}

} // namespace kav_test
