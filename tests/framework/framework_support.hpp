// Helpers of the framework tests that bring up the real context: a validation
// messenger installed as soon as the instance exists (every error is counted and
// printed), settings with the validation layer and synchronization validation
// on, a window with its queue as the program entry makes one, and a screenshot
// of a window from the X server.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lmr/context_vulkan.hpp"
#include "lmr/window.hpp"

namespace lmr_test {

// For tests that initialise the process-wide context themselves: ctest runs every
// test in a process of its own; run together in one process, the later ones skip.
#define LMR_TEST_NEEDS_A_FRESH_CONTEXT()                                                                               \
    if (lmr::context().state() != lmr::context_state_none) {                                                           \
        GTEST_SKIP() << "needs a process of its own (ctest runs each test alone)";                                     \
    }

struct validation_log {
    std::atomic<std::uint32_t> mErrors{0};
    std::mutex mMutex;
    std::vector<std::string> mMessages;
    vk::DebugUtilsMessengerEXT mMessenger;
};

inline validation_log& validation() {
    static validation_log log;
    return log;
}

inline VKAPI_ATTR VkBool32 VKAPI_CALL on_validation_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                            VkDebugUtilsMessageTypeFlagsEXT,
                                                            const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    const char* text = data && data->pMessage ? data->pMessage : "(no message)";
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
        ++validation().mErrors;
        std::lock_guard lock(validation().mMutex);
        validation().mMessages.emplace_back(text);
        std::fprintf(stderr, "VALIDATION ERROR: %s\n", text);
    }
    return VK_FALSE;
}

// Creates the messenger when the instance is ready and destroys it when the
// context's destruction begins.
inline void count_validation_errors() {
    auto& ctx = lmr::context();
    ctx.add_event_handler(lmr::instance_ready, [&ctx] {
        const vk::DebugUtilsMessengerCreateInfoEXT info{
            .messageSeverity =
                vk::DebugUtilsMessageSeverityFlagBitsEXT::eError | vk::DebugUtilsMessageSeverityFlagBitsEXT::eWarning,
            .messageType = vk::DebugUtilsMessageTypeFlagBitsEXT::eGeneral |
                           vk::DebugUtilsMessageTypeFlagBitsEXT::eValidation |
                           vk::DebugUtilsMessageTypeFlagBitsEXT::ePerformance,
            .pfnUserCallback = &on_validation_message,
        };
        validation().mMessenger =
            ctx.vulkan_instance().createDebugUtilsMessengerEXT(info, nullptr, ctx.dynamic_dispatch());
        return true;
    });
    ctx.add_event_handler(lmr::destruction_pending, [&ctx] {
        if (validation().mMessenger) {
            ctx.vulkan_instance().destroyDebugUtilsMessengerEXT(validation().mMessenger, nullptr,
                                                                ctx.dynamic_dispatch());
            validation().mMessenger = nullptr;
        }
        return true;
    });
}

inline std::uint32_t validation_error_count() {
    return validation().mErrors.load();
}

// The validation layer with synchronization validation.
inline lmr::context_settings validated_settings(const std::string& name) {
    lmr::context_settings settings;
    settings.application_name = name;
    settings.validation.enabled = true;
    settings.validation.enabled_features = {vk::ValidationFeatureEnableEXT::eSynchronizationValidation};
    settings.required_instance_extensions = {VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME};
    return settings;
}

// A window as the program entry makes one: its size and frames in flight set,
// opened, with a queue that can present to it as owner and presentation queue.
inline lmr::window* open_window_with_queue(const std::string& title, lmr::window_size size, std::int64_t frames) {
    auto& ctx = lmr::context();
    lmr::window* w = ctx.create_window(title);
    w->set_resolution(size);
    w->set_number_of_concurrent_frames(frames);
    w->open();
    auto& queue =
        ctx.create_queue(vk::QueueFlagBits::eGraphics, tsk::queue_selection_preference::prefer_multipurpose, w, 0.5f);
    w->add_queue_family_ownership(queue);
    w->set_present_queue(queue);
    return w;
}

// Brings the context up once per process, with validation counted.
inline void initialize_context_once() {
    auto& ctx = lmr::context();
    if (ctx.is_initialized()) {
        return;
    }
    count_validation_errors();
    ctx.initialize(validated_settings("framework test"), vk::PhysicalDeviceFeatures{},
                   vk::PhysicalDeviceVulkan12Features{});
}

// A window made once the context is ready: it shares the context's first queue
// and gets its surface and swap chain while it opens. Without a presentation
// queue the frame loop leaves it alone (no acquire, no present).
inline lmr::window* open_window(const std::string& title, lmr::window_size size, std::int64_t frames,
                                bool with_present_queue = true) {
    auto& ctx = lmr::context();
    auto& queue = ctx.queues().front();
    lmr::window* w = ctx.create_window(title);
    w->set_resolution(size);
    w->set_number_of_concurrent_frames(frames);
    w->add_queue_family_ownership(queue);
    if (with_present_queue) {
        w->set_present_queue(queue);
    }
    w->open();
    return w;
}

// Polls events until the condition holds, at most `tries` times.
template <typename F> bool poll_until(F&& condition, int tries = 200) {
    for (int i = 0; i < tries; ++i) {
        if (condition()) {
            return true;
        }
        glfwWaitEventsTimeout(0.01);
    }
    return condition();
}

struct rgb {
    std::uint8_t r, g, b;
};

// The window's contents as the X server shows them, row by row (imagemagick's import).
inline std::vector<rgb> screenshot(lmr::window& w, std::uint32_t width, std::uint32_t height) {
    const std::string path = fmt::format("/tmp/lmr_screenshot_{}.rgb", ::getpid());
    const auto x11_window = glfwGetX11Window(w.handle());
    const auto command =
        fmt::format("import -window 0x{:x} -depth 8 rgb:{}", static_cast<unsigned long>(x11_window), path);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    std::vector<rgb> pixels;
    if (bytes.size() != std::size_t{width} * height * 3) {
        ADD_FAILURE() << "screenshot has " << bytes.size() << " bytes, expected " << width * height * 3;
        return pixels;
    }
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        pixels.push_back({static_cast<std::uint8_t>(bytes[i]), static_cast<std::uint8_t>(bytes[i + 1]),
                          static_cast<std::uint8_t>(bytes[i + 2])});
    }
    return pixels;
}

} // namespace lmr_test
