/*
 * Brings up the framework for one window and two elements, then runs the frame loop. The context
 * is initialised before the composition is built, and the start overload taking a name merely
 * wraps it in settings and forwards them.
 */
#include "lmr/start.hpp"

#include "lmr/composition.hpp"
#include "lmr/context_vulkan.hpp"
#include "lmr/invokee.hpp"
#include "lmr/sequential_invoker.hpp"
#include "lmr/varying_update_timer.hpp"

namespace lmr {

// Members not named here stay VK_FALSE. Designated initialisers must follow the struct's
// declaration order, so a new feature has to be inserted at its proper place.
vk::PhysicalDeviceFeatures start_core_features() {
    return vk::PhysicalDeviceFeatures{
        .geometryShader = VK_TRUE,
        .tessellationShader = VK_TRUE,
        .sampleRateShading = VK_TRUE,
        .fillModeNonSolid = VK_TRUE,
        .samplerAnisotropy = VK_TRUE,
        .vertexPipelineStoresAndAtomics = VK_TRUE,
        .fragmentStoresAndAtomics = VK_TRUE,
        .shaderStorageImageExtendedFormats = VK_TRUE,
    };
}

vk::PhysicalDeviceVulkan12Features start_vulkan12_features() {
    return vk::PhysicalDeviceVulkan12Features{
        .descriptorIndexing = VK_TRUE,
        .shaderUniformTexelBufferArrayDynamicIndexing = VK_TRUE,
        .shaderStorageTexelBufferArrayDynamicIndexing = VK_TRUE,
        .descriptorBindingVariableDescriptorCount = VK_TRUE,
        .runtimeDescriptorArray = VK_TRUE,
    };
}

context_settings start_settings(const std::string& application_name) {
    context_settings settings;
    settings.application_name = application_name;
    return settings;
}

void start(const std::string& application_name, window& main_window, invokee& application, invokee& overlay) {
    start(start_settings(application_name), main_window, application, overlay);
}

void start(context_settings settings, window& main_window, invokee& application, invokee& overlay) {
    context();
    // Built now: the first frame's delta includes the context's initialisation.
    varying_update_timer timer;
    // Timer and invoker are declared before the loop, so they are destroyed after it.
    sequential_invoker invoker;
    std::vector<window*> windows{&main_window};
    // The application comes before the overlay, and sequential_invoker calls elements in list
    // order.
    std::vector<invokee*> elements{&application, &overlay};
    context().initialize(std::move(settings), start_core_features(), start_vulkan12_features(),
                         vk::PhysicalDeviceAccelerationStructureFeaturesKHR{});
    composition loop(timer, invoker, std::move(windows), std::move(elements));
    loop.start();
}

} // namespace lmr
