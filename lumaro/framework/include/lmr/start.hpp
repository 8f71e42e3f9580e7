// The call with which a program hands control to the framework once its window
// is open and its elements are built: initialises the context and runs a
// composition over the window and the two elements until it is stopped.
#pragma once

#include <string>

#include <vulkan/vulkan.hpp>

#include "lmr/context_settings.hpp"

namespace lmr {

class window;
class invokee;

// The requested features of a start.
vk::PhysicalDeviceFeatures start_core_features();
vk::PhysicalDeviceVulkan12Features start_vulkan12_features();
// The settings of a start with the given application name (validation off).
context_settings start_settings(const std::string& application_name);

void start(const std::string& application_name, window& main_window, invokee& application, invokee& overlay);
// The same with settings of the caller's (for example with validation on).
void start(context_settings settings, window& main_window, invokee& application, invokee& overlay);

} // namespace lmr
