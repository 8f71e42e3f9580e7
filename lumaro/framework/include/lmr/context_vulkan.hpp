// The process-wide context: the windowing half plus the Vulkan instance, the
// physical device, the device with its queues, the per-thread command pools and
// the memory allocator. It is the framework's implementation of tsk::root.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "lmr/context_generic_glfw.hpp"
#include "lmr/context_settings.hpp"
#include "tsk/command_pool.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/queue.hpp"
#include "tsk/root.hpp"

namespace lmr {

class window;

// The queue create information of a list of queue records, one entry per family
// in ascending order; the priority lists live in `priorities`.
struct queue_create_plan {
    std::vector<vk::DeviceQueueCreateInfo> mCreateInfos;
    std::deque<std::vector<float>> mPriorities;
};
// tsk::runtime_error when a (family, index) pair occurs twice.
queue_create_plan plan_queue_creation(const std::deque<tsk::queue>& queues);

class context_vulkan : public context_generic_glfw, public tsk::root {
public:
    context_vulkan();
    ~context_vulkan() override;
    // Closes the windows and destroys everything Vulkan, in reverse order of
    // creation; at process exit, before the layers loaded with the instance go.
    void release() noexcept;

    // Creates the instance, chooses the physical device, creates the device, its
    // queues, the command pools and the allocator, moving the state from 1 to 32.
    // The acceleration-structure record is accepted for the interface's sake and never chained.
    void initialize(context_settings settings, vk::PhysicalDeviceFeatures features,
                    vk::PhysicalDeviceVulkan12Features features12,
                    vk::PhysicalDeviceAccelerationStructureFeaturesKHR ray_tracing_features = {});
    bool is_initialized() const noexcept { return static_cast<bool>(mDevice); }

    // --- tsk::root ---
    vk::PhysicalDevice& physical_device() override { return mPhysicalDevice; }
    vk::Device& device() override { return mDevice; }
    vk::DispatchLoaderDynamic& dynamic_dispatch() override { return mDispatch; }
    VmaAllocator& memory_allocator() override { return mMemoryAllocator; }
    bool debug_utils_enabled() const override;

    vk::Instance vulkan_instance() const noexcept { return mInstance; }
    const context_settings& settings() const noexcept { return mSettings; }
    const vk::PhysicalDeviceFeatures& requested_features() const noexcept { return mRequestedFeatures; }
    const vk::PhysicalDeviceVulkan12Features& requested_features12() const noexcept { return mRequestedFeatures12; }
    // The features the device was created with.
    const vk::PhysicalDeviceFeatures& enabled_features() const noexcept { return mEnabledFeatures; }
    const vk::PhysicalDeviceVulkan12Features& enabled_features12() const noexcept { return mEnabledFeatures12; }

    // What the instance was created with.
    const std::vector<std::string>& enabled_instance_layers() const noexcept { return mInstanceLayers; }
    const std::vector<std::string>& enabled_instance_extensions() const noexcept { return mInstanceExtensions; }

    std::vector<const char*> supported_validation_layers() const;
    bool is_validation_layer_supported(const char* name) const;
    std::vector<const char*> all_required_device_extensions() const;
    bool supports_required_device_extensions(vk::PhysicalDevice device) const;

    // --- queues ---
    // A queue record filled in by state handlers: its family when the physical
    // device is known (able to present to the window, when one is given), its
    // handle when the device exists. After that, lmr::logic_error.
    tsk::queue& create_queue(vk::QueueFlags flags, tsk::queue_selection_preference preference, window* w,
                             float priority = 0.5f);
    const std::deque<tsk::queue>& queues() const noexcept { return mQueues; }
    std::deque<tsk::queue>& queues() noexcept { return mQueues; }

    // --- windows ---
    window* create_window(const std::string& title);
    // The swap-chain extent for the window's surface and resolution.
    vk::Extent2D get_resolution_for_window(const window& w);
    void create_swap_chain(window& w);

    // --- command pools: one per (thread, family, flags), created on first request; any thread ---
    tsk::command_pool_t& get_command_pool_for_queue_family(std::uint32_t family, vk::CommandPoolCreateFlags flags = {});
    std::size_t number_of_command_pools() const;

    // --- frame-loop states ---
    void begin_composition();
    void begin_frame();
    void update_stage_done();
    void end_frame();
    // State 512, then waits until the device is idle.
    void end_composition();
    void wait_idle();

protected:
    void before_window_destroyed(window& w) noexcept override;

private:
    void create_instance();
    void choose_physical_device();
    void create_device(const vk::PhysicalDeviceAccelerationStructureFeaturesKHR& ray_tracing_features);
    void create_memory_allocator();

    bool mReleased = false;
    context_settings mSettings;
    vk::Instance mInstance;
    vk::PhysicalDevice mPhysicalDevice;
    vk::Device mDevice;
    vk::DispatchLoaderDynamic mDispatch;
    VmaAllocator mMemoryAllocator = VK_NULL_HANDLE;
    std::deque<std::pair<tsk::owning_resource<tsk::command_pool_t>, std::thread::id>> mCommandPools;
    vk::PhysicalDeviceFeatures mRequestedFeatures{};
    vk::PhysicalDeviceVulkan12Features mRequestedFeatures12{};
    vk::PhysicalDeviceFeatures mEnabledFeatures{};
    vk::PhysicalDeviceVulkan12Features mEnabledFeatures12{};
    std::deque<tsk::queue> mQueues;
    std::vector<std::string> mInstanceLayers;
    std::vector<std::string> mInstanceExtensions;
};

// The single context, built on first call and destroyed at process exit.
context_vulkan& context();

// Raises the bindings' error for a non-zero result (for libraries that report through a callback).
void check_vk_result(VkResult result);

} // namespace lmr
