/*
 * Brings up Vulkan for the tests without a window: instance, messenger, physical device, logical
 * device, queue and memory allocator, in that order because each step needs an earlier one. The
 * object's own address is the messenger's user data, which lets on_message add to the error list
 * and count that the query methods read. destroy_device takes down the allocator and the device
 * ahead of the messenger and the instance, which go later with the members that own them.
 * submit_and_wait stands apart and uses only the root's device, queue family and queue.
 */
#include "headless_root.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace kav_test {

namespace {
constexpr const char* validation_layer = "VK_LAYER_KHRONOS_validation";

// Returns the lowest index with the graphics flag: for the families {transfer, graphics and
// compute} that is 1. In Vulkan a graphics family also accepts transfer commands, so the one queue
// made from it can run copies and fills too.
std::uint32_t find_graphics_family(vk::PhysicalDevice device) {
    const auto families = device.getQueueFamilyProperties();
    for (std::uint32_t i = 0; i < families.size(); ++i) {
        if (families[i].queueFlags & vk::QueueFlagBits::eGraphics) {
            return i;
        }
    }
    throw std::runtime_error("headless_root: no graphics queue family");
}
} // namespace

headless_root::headless_root(headless_root_options options) {
    const vk::ApplicationInfo app_info{
        .pApplicationName = "kav tests",
        .applicationVersion = VK_MAKE_API_VERSION(0, 1, 0, 0),
        .pEngineName = "Lumaro",
        .engineVersion = VK_MAKE_API_VERSION(0, 0, 1, 0),
        .apiVersion = VK_API_VERSION_1_2,
    };
    const char* layers[] = {validation_layer};
    const char* extensions[] = {VK_EXT_DEBUG_UTILS_EXTENSION_NAME, VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME};
    const vk::ValidationFeatureEnableEXT sync_validation = vk::ValidationFeatureEnableEXT::eSynchronizationValidation;
    // With the option off the count is 0 and the pointer is not read, so the structure can stay in
    // the chain either way.
    const vk::ValidationFeaturesEXT features{
        .enabledValidationFeatureCount = options.mSynchronizationValidation ? 1u : 0u,
        .pEnabledValidationFeatures = &sync_validation,
    };
    // The chain runs from the instance info to this structure and on to the validation features.
    // All of them are locals linked by pointer, so they must stay alive until the instance has
    // been created.
    const vk::DebugUtilsMessengerCreateInfoEXT messenger_info{
        .pNext = &features,
        .messageSeverity =
            vk::DebugUtilsMessageSeverityFlagBitsEXT::eError | vk::DebugUtilsMessageSeverityFlagBitsEXT::eWarning,
        .messageType = vk::DebugUtilsMessageTypeFlagBitsEXT::eGeneral |
                       vk::DebugUtilsMessageTypeFlagBitsEXT::eValidation |
                       vk::DebugUtilsMessageTypeFlagBitsEXT::ePerformance,
        .pfnUserCallback = &headless_root::on_message,
        .pUserData = this,
    };
    // The messenger in the chain also reports what happens while the instance is created and destroyed.
    const bool validation = options.mValidation;
    mInstance = vk::createInstanceUnique(vk::InstanceCreateInfo{
        .pNext = validation ? &messenger_info : nullptr,
        .pApplicationInfo = &app_info,
        .enabledLayerCount = validation ? 1u : 0u,
        .ppEnabledLayerNames = layers,
        .enabledExtensionCount = validation ? 2u : 0u,
        .ppEnabledExtensionNames = extensions,
    });
    // The debug-utils functions belong to an extension and are looked up through the instance, so
    // the dispatcher has to be loaded before the messenger is created with it.
    mDispatch = vk::DispatchLoaderDynamic(mInstance.get(), vkGetInstanceProcAddr);
    mDebugUtils = validation;
    if (validation) {
        // The validation features extend the instance's creation info, not a messenger's, so this
        // copy is cut off from the chain.
        vk::DebugUtilsMessengerCreateInfoEXT standalone = messenger_info;
        standalone.pNext = nullptr;
        mMessenger = mInstance->createDebugUtilsMessengerEXTUnique(standalone, nullptr, mDispatch);
    }

    const auto devices = mInstance->enumeratePhysicalDevices();
    if (devices.empty()) {
        throw std::runtime_error("headless_root: no Vulkan physical device");
    }
    mPhysicalDevice = devices.front();
    mQueueFamilyIndex = find_graphics_family(mPhysicalDevice);

    // Enable what the device offers (robust access aside, which only slows software rendering),
    // so tests can use anisotropy, wide lines, non-solid fill and the like.
    auto supported = mPhysicalDevice.getFeatures();
    supported.robustBufferAccess = VK_FALSE;
    // getFeatures reports the 1.0 features only; the 1.2 ones come from a second query with their
    // structure chained to it.
    vk::PhysicalDeviceVulkan12Features supported12;
    vk::PhysicalDeviceFeatures2 query{.pNext = &supported12};
    mPhysicalDevice.getFeatures2(&query);
    vk::PhysicalDevicePipelineCreationCacheControlFeaturesEXT cache_control{.pipelineCreationCacheControl = VK_TRUE};
    // A feature not named here stays false and is therefore not enabled. The structure hangs
    // directly on the device info, not behind a PhysicalDeviceFeatures2, because Vulkan does not
    // allow that one together with pEnabledFeatures.
    vk::PhysicalDeviceVulkan12Features features12{
        .pNext = options.mPipelineCreationCacheControl ? &cache_control : nullptr,
        .bufferDeviceAddress = supported12.bufferDeviceAddress,
    };
    // Each value is copied from the query, so a feature the device lacks stays off instead of
    // making device creation fail.
    if (options.mDescriptorIndexing) {
        features12.descriptorIndexing = supported12.descriptorIndexing;
        features12.shaderUniformTexelBufferArrayDynamicIndexing =
            supported12.shaderUniformTexelBufferArrayDynamicIndexing;
        features12.shaderStorageTexelBufferArrayDynamicIndexing =
            supported12.shaderStorageTexelBufferArrayDynamicIndexing;
        features12.descriptorBindingVariableDescriptorCount = supported12.descriptorBindingVariableDescriptorCount;
        features12.runtimeDescriptorArray = supported12.runtimeDescriptorArray;
    }
    const char* cache_control_extension = VK_EXT_PIPELINE_CREATION_CACHE_CONTROL_EXTENSION_NAME;

    const float priority = 1.0f;
    const vk::DeviceQueueCreateInfo queue_info{
        .queueFamilyIndex = mQueueFamilyIndex,
        .queueCount = 1,
        .pQueuePriorities = &priority,
    };
    mDevice = mPhysicalDevice.createDevice(vk::DeviceCreateInfo{
        .pNext = &features12,
        .queueCreateInfoCount = 1,
        .pQueueCreateInfos = &queue_info,
        .enabledExtensionCount = options.mPipelineCreationCacheControl ? 1u : 0u,
        .ppEnabledExtensionNames = &cache_control_extension,
        .pEnabledFeatures = &supported,
    });
    mDispatch.init(mDevice);
    mQueue = mDevice.getQueue(mQueueFamilyIndex, 0);

    // --- memory allocator ---
    const VkMemoryPropertyFlags extra_types[] = {
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
    };
    VmaAllocatorCreateInfo allocator_info{};
    // VMA may use this flag only when the device was created with bufferDeviceAddress, so it
    // follows the enabled feature.
    allocator_info.flags = features12.bufferDeviceAddress ? VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT : 0;
    allocator_info.physicalDevice = mPhysicalDevice;
    allocator_info.device = mDevice;
    allocator_info.instance = mInstance.get();
    allocator_info.vulkanApiVersion = VK_API_VERSION_1_2;
    allocator_info.extraMemoryTypeCount = options.mExtraMemoryTypes ? 3u : 0u;
    allocator_info.pExtraMemoryTypeFlags = extra_types;
    allocator_info.maxAllocationCount = options.mMaxAllocationCount;
    if (vmaCreateAllocator(&allocator_info, &mAllocator) != VK_SUCCESS) {
        throw std::runtime_error("headless_root: the memory allocator could not be created");
    }
}

headless_root::~headless_root() {
    destroy_device();
}

// The allocator goes first because it frees its memory through the device. Clearing mDevice makes
// a second call do nothing, which the destructor relies on when a test has already called this.
void headless_root::destroy_device() {
    if (mDevice) {
        mDevice.waitIdle();
        // --- memory allocator ---
        vmaDestroyAllocator(mAllocator);
        mAllocator = VK_NULL_HANDLE;
        mDevice.destroy();
        mDevice = nullptr;
    }
}

std::vector<std::string> headless_root::validation_errors() const {
    std::lock_guard lock(mMessagesMutex);
    return mErrors;
}

// Subtracts the number of messages taken instead of setting the count to 0, because on_message
// counts before it stores. With a count of 3 and 2 texts stored, 1 remains, and the third text is
// left for the next call. The count can't drop below zero this way.
std::vector<std::string> headless_root::take_validation_errors() {
    std::lock_guard lock(mMessagesMutex);
    std::vector<std::string> taken;
    taken.swap(mErrors);
    mErrorCount -= static_cast<std::uint32_t>(taken.size());
    return taken;
}

// Runs on whichever thread made the Vulkan call being reported, hence the atomic count and the
// lock around the list. Only errors are counted and kept; warnings are just printed.
VKAPI_ATTR VkBool32 VKAPI_CALL headless_root::on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                         VkDebugUtilsMessageTypeFlagsEXT,
                                                         const VkDebugUtilsMessengerCallbackDataEXT* data, void* self) {
    auto& root = *static_cast<headless_root*>(self);
    const char* text = data && data->pMessage ? data->pMessage : "(no message)";
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
        ++root.mErrorCount;
        std::lock_guard lock(root.mMessagesMutex);
        root.mErrors.emplace_back(text);
        std::fprintf(stderr, "VALIDATION ERROR: %s\n", text);
    } else {
        std::fprintf(stderr, "validation warning: %s\n", text);
    }
    // VK_FALSE lets the Vulkan call that triggered the message carry on; VK_TRUE would make the
    // layer abort it.
    return VK_FALSE;
}

// The pool, command buffer and fence live only for this call, so the wait has to succeed before
// they are destroyed on return. If `record` throws, nothing has been submitted and the unique
// handles clean up.
void submit_and_wait(headless_root& root, const std::function<void(vk::CommandBuffer)>& record) {
    vk::Device device = root.device();
    auto pool =
        device.createCommandPoolUnique(vk::CommandPoolCreateInfo{.queueFamilyIndex = root.queue_family_index()});
    auto buffers = device.allocateCommandBuffersUnique(vk::CommandBufferAllocateInfo{
        .commandPool = *pool, .level = vk::CommandBufferLevel::ePrimary, .commandBufferCount = 1});
    const vk::CommandBuffer command_buffer = *buffers.front();
    command_buffer.begin(vk::CommandBufferBeginInfo{.flags = vk::CommandBufferUsageFlagBits::eOneTimeSubmit});
    record(command_buffer);
    command_buffer.end();
    auto fence = device.createFenceUnique({});
    root.graphics_queue().submit(vk::SubmitInfo{.commandBufferCount = 1, .pCommandBuffers = &command_buffer}, *fence);
    if (device.waitForFences(*fence, VK_TRUE, UINT64_MAX) != vk::Result::eSuccess) {
        throw std::runtime_error("waiting for the submitted commands failed");
    }
}

} // namespace kav_test
