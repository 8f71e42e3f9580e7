// A headless tsk::root on the machine's Vulkan device (lavapipe in CI): an
// instance with API 1.2 and the validation layer, a debug messenger that counts
// validation errors, the physical device and a device with one graphics queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "tsk/root.hpp"

namespace kav_test {

struct headless_root_options {
    // Synchronization validation finds hazards that in-order software rendering hides.
    bool mSynchronizationValidation = true;
    // Memory types the allocator presents besides lavapipe's single all-purpose one:
    // device-local only, host-visible coherent and host-visible non-coherent, so that
    // staging, flush and invalidate paths run.
    bool mExtraMemoryTypes = false;
    // A live-allocation limit below the device's (0: the device's).
    std::uint32_t mMaxAllocationCount = 0;
    // VK_EXT_pipeline_creation_cache_control with its feature, so a pipeline can
    // be asked to fail instead of compiling.
    bool mPipelineCreationCacheControl = false;
    // The validation layer and its messenger. The layer wraps every handle in
    // one of its own that is never reused; without it the driver's handles are
    // seen, which lavapipe hands out again as soon as an object is destroyed.
    bool mValidation = true;
    // The Vulkan 1.2 descriptor-indexing features the program's context requests
    // (runtime-sized descriptor arrays and the like), where the device has them.
    bool mDescriptorIndexing = false;
};

class headless_root final : public tsk::root {
public:
    explicit headless_root(headless_root_options options = {});
    ~headless_root();
    headless_root(const headless_root&) = delete;
    headless_root& operator=(const headless_root&) = delete;

    vk::PhysicalDevice& physical_device() override { return mPhysicalDevice; }
    vk::Device& device() override { return mDevice; }
    vk::DispatchLoaderDynamic& dynamic_dispatch() override { return mDispatch; }
    VmaAllocator& memory_allocator() override { return mAllocator; }
    // With validation, the instance has the debug-utils extension.
    bool debug_utils_enabled() const override { return mDebugUtils; }

    vk::Instance instance() const { return mInstance.get(); }
    std::uint32_t queue_family_index() const { return mQueueFamilyIndex; }
    vk::Queue graphics_queue() const { return mQueue; }

    // Waits for idle and destroys the device while the messenger still listens,
    // so objects left alive on it are reported. Idempotent.
    void destroy_device();

    // Validation messages of error severity received so far.
    std::uint32_t validation_error_count() const { return mErrorCount.load(); }
    std::vector<std::string> validation_errors() const;
    // The error messages received so far, which then no longer count: for a test
    // that provokes an error on purpose and checks that it is reported.
    std::vector<std::string> take_validation_errors();

    // --- memory allocator (set up by the allocator's owner) ---
    // The allocator is created after the device and destroyed by destroy_device before it.
    VmaAllocator allocator() const { return mAllocator; }

    // --- default queue and command pool of tsk::sync ---
    // gpu_test sets tsk::sync::default_queue (a tsk::queue of this root's one queue) and
    // tsk::sync::default_command_pool (a pool of its family) after creating the root, and
    // clears both before destroy_device; tests that use a root alone set them themselves.

private:
    static VKAPI_ATTR VkBool32 VKAPI_CALL on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                     VkDebugUtilsMessageTypeFlagsEXT types,
                                                     const VkDebugUtilsMessengerCallbackDataEXT* data, void* self);

    // Declared first, destroyed last: the messenger may still report while the
    // instance is destroyed.
    std::atomic<std::uint32_t> mErrorCount{0};
    mutable std::mutex mMessagesMutex;
    std::vector<std::string> mErrors;
    vk::UniqueInstance mInstance;
    vk::DispatchLoaderDynamic mDispatch;
    vk::UniqueHandle<vk::DebugUtilsMessengerEXT, vk::DispatchLoaderDynamic> mMessenger;
    vk::PhysicalDevice mPhysicalDevice;
    std::uint32_t mQueueFamilyIndex = 0;
    vk::Device mDevice;
    vk::Queue mQueue;
    VmaAllocator mAllocator = VK_NULL_HANDLE;
    bool mDebugUtils = false;
};

// Records into a fresh one-time command buffer of the root's queue family,
// submits it and waits for it to finish.
void submit_and_wait(headless_root& root, const std::function<void(vk::CommandBuffer)>& record);

} // namespace kav_test
