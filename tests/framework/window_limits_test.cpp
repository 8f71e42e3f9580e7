// A window wider than the device can draw into: under Xvfb with the validation
// layer on, its swap chain is made at the widest size the device allows, with a
// warning line, where it used to be refused by the driver (out of memory) after
// a validation error.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "framework_support.hpp"
#include "lmr/context_vulkan.hpp"
#include "lmr/window.hpp"

namespace {

TEST(window_limits, a_window_wider_than_the_device_allows_is_narrowed_with_a_warning) {
    ASSERT_TRUE(lmr::context().is_glfw_initialized()) << "needs a display (run under xvfb-run)";
    lmr_test::initialize_context_once();
    const auto limits = lmr::context().physical_device().getProperties().limits;
    const std::uint32_t widest = std::min(limits.maxImageDimension2D, limits.maxFramebufferWidth);
    // Wider than the device allows, but within what an X window can be.
    const std::uint32_t asked = widest + 1000;
    ASSERT_LT(asked, 32768u) << "the device allows windows wider than X can make";

    testing::internal::CaptureStdout();
    lmr::window* w = lmr_test::open_window("wide", {asked, 48}, 1);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_LE(w->swap_chain_extent().width, widest);
    EXPECT_EQ(w->swap_chain_extent().height, 48u);
    EXPECT_NE(out.find("The window 'wide' of " + std::to_string(asked) +
                       " x 48 pixels is larger than the device can "
                       "draw into"),
              std::string::npos)
        << out;
    EXPECT_EQ(lmr_test::validation_error_count(), 0u);
    lmr::context().close_window(*w);
}

} // namespace
