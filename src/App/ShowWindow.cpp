#include "App/ShowWindow.hpp"

#include <algorithm>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <fmt/format.h>

#include "lmr/context_vulkan.hpp"
#include "tsk/attachment.hpp"
#include "tsk/log.hpp"

namespace kav {

namespace {

// A window larger than the screen shows only a part of what is drawn into it, at
// the cost of images far larger than needed (beyond what the device and its
// memory allow, for a size like 99999): it is made as large as the screen.
lmr::window_size fitted_to_screen(std::uint32_t width, std::uint32_t height) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    if (mode == nullptr || mode->width <= 0 || mode->height <= 0) {
        return {width, height};
    }
    const auto screen_width = static_cast<std::uint32_t>(mode->width);
    const auto screen_height = static_cast<std::uint32_t>(mode->height);
    if (width <= screen_width && height <= screen_height) {
        return {width, height};
    }
    const lmr::window_size fitted{std::min(width, screen_width), std::min(height, screen_height)};
    tsk::log_warning(fmt::format("The window size {} x {} is larger than the screen ({} x {}); using {} x {} instead.",
                                 width, height, screen_width, screen_height, fitted.mWidth, fitted.mHeight));
    return fitted;
}

} // namespace

ShowWindow open_show_window(std::uint32_t width, std::uint32_t height) {
    auto& ctx = lmr::context();
    lmr::window* window = ctx.create_window(show_title);
    window->set_resolution(fitted_to_screen(width, height));
    window->set_additional_back_buffer_attachments(
        {tsk::attachment::declare(vk::Format::eD32Sfloat, tsk::attachment_load_operation::clear, tsk::depth_stencil(),
                                  tsk::attachment_store_operation::dont_care)});
    window->set_presentaton_mode(lmr::presentation_mode::mailbox);
    window->set_number_of_concurrent_frames(1);
    window->open();

    auto& queue = ctx.create_queue({}, tsk::queue_selection_preference::prefer_multipurpose, window, 0.5f);
    window->add_queue_family_ownership(queue);
    window->set_present_queue(queue);
    return {window, &queue};
}

} // namespace kav
