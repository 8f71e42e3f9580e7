/*
 * Takes the Vulkan instance, devices, allocator and command pools through a sequence of states and
 * runs waiting event handlers at each step. Queues and windows requested beforehand mostly
 * register handlers; initialize then advances the states, and the handlers open windows, make
 * surfaces, settle queue families and fetch queue handles once the objects they need exist. Queues
 * have to be requested before the device is created, because its queue list is fixed at that
 * moment. The per-frame calls keep handlers running, so a window made later still gets its surface
 * and swap chain. Teardown destroys dependents before what they depend on.
 */
#include "lmr/context_vulkan.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <string_view>

#include <GLFW/glfw3.h>
#include <fmt/format.h>

#include "lmr/lmx_exceptions.hpp"
#include "lmr/physical_device_choice.hpp"
#include "lmr/swap_chain_choices.hpp"
#include "lmr/window.hpp"
#include "tsk/errors.hpp"
#include "tsk/log.hpp"
#include "tsk/sync.hpp"

namespace lmr {

namespace {
const std::vector<const char*> swap_chain_extension{VK_KHR_SWAPCHAIN_EXTENSION_NAME};

// Compares the text and not the pointers, since equal names coming from the settings, GLFW and the
// Vulkan headers may lie at different addresses.
bool contains_name(const std::vector<const char*>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(), [name](const char* n) { return name == n; });
}

// Lets release go on to its next step when one step throws: the exception ends here as a log
// entry, so a failed wait or handler doesn't keep the device and instance from being destroyed.
template <typename F> void logging_errors(const char* what, F&& f) noexcept {
    try {
        f();
    } catch (const std::exception& e) {
        tsk::log_error(fmt::format("{} failed: {}", what, e.what()));
    } catch (...) {
        tsk::log_error(fmt::format("{} failed.", what));
    }
}
} // namespace

// Constructed on the first call. Its destructor calls release as well, which returns at once if
// the exit handler registered in create_instance has run already.
context_vulkan& context() {
    static context_vulkan the_context;
    return the_context;
}

void check_vk_result(VkResult result) {
    context();
    // Positive status codes such as VK_INCOMPLETE differ from VK_SUCCESS too, so they reach
    // resultCheck just like the negative error codes.
    if (result != VK_SUCCESS) {
        vk::resultCheck(static_cast<vk::Result>(result), "check_vk_result");
    }
}

// Turns the prepared queues into one create info per family, in ascending family order. Vulkan
// takes a count and a priority array per family, not single indices, so a family is created with
// as many queues as its highest index requires. Two queues with the same family and index are
// refused with an exception.
queue_create_plan plan_queue_creation(const std::deque<tsk::queue>& queues) {
    // family -> priorities by queue index, with which indices a queue of their own set
    std::map<std::uint32_t, std::pair<std::vector<float>, std::vector<bool>>> families;
    for (const auto& q : queues) {
        // A queue whose family is still undecided has no index to plan for and contributes
        // nothing.
        if (!q.is_filled_in()) {
            continue;
        }
        auto& [priorities, taken] = families[q.family_index()];
        const auto index = q.queue_index();
        if (index < taken.size() && taken[index]) {
            throw tsk::runtime_error(
                fmt::format("Invalid queue configuration: queueFamily[{}] and queueIndex[{}] are set multiple times",
                            q.family_index(), index));
        }
        // Example: index 2 with priority 0.5 arrives first and gives priorities {0.5, 0.5, 0.5}
        // with only slot 2 taken. Index 0 with priority 1.0 then finds the array long enough and
        // its slot free, so the result is {1.0, 0.5, 0.5} and a queue count of 3.
        if (priorities.size() <= index) {
            // Indices without a queue of their own take the priority of the queue that reached them.
            priorities.resize(index + 1, q.priority());
            taken.resize(index + 1, false);
        }
        priorities[index] = q.priority();
        taken[index] = true;
    }
    queue_create_plan plan;
    for (auto& [family, entry] : families) {
        // The priorities move into the plan before their address is taken. Moving a vector keeps
        // its heap block, so pQueuePriorities stays valid when the plan is moved, but a copied
        // plan would still point into the one it was copied from.
        plan.mPriorities.push_back(std::move(entry.first));
        plan.mCreateInfos.push_back(vk::DeviceQueueCreateInfo{
            .queueFamilyIndex = family,
            .queueCount = static_cast<std::uint32_t>(plan.mPriorities.back().size()),
            .pQueuePriorities = plan.mPriorities.back().data(),
        });
    }
    return plan;
}

context_vulkan::context_vulkan() = default;

context_vulkan::~context_vulkan() {
    release();
}

// Runs once, from the exit handler or the destructor, whichever comes first. The order matters:
// handlers of destruction_pending still find a living device, the allocator and pools go before
// the device, and the device goes before the instance.
void context_vulkan::release() noexcept {
    if (mReleased) {
        return;
    }
    // Set before the work starts, so a handler that leads back here returns at once instead of
    // destroying things twice.
    mReleased = true;
    // Nothing may still run on the device while its objects go.
    logging_errors("Waiting for the device before the context's destruction", [this] { wait_idle(); });
    logging_errors("Running the destruction handlers", [this] { set_state_and_run_handlers(destruction_pending); });
    // Windows (and what they allocated) go before the allocator and the device.
    close_all_windows();
    // Assigning an empty holder gives up the default pool while the device it belongs to still
    // exists; left to static destruction, it would outlive the device.
    tsk::sync::default_command_pool = tsk::owning_resource<tsk::command_pool_t>();
    // Points into mQueues, which is cleared at the end of this method.
    tsk::sync::default_queue = nullptr;
    mCommandPools.clear();
    if (mMemoryAllocator != VK_NULL_HANDLE) {
        vmaDestroyAllocator(mMemoryAllocator);
        mMemoryAllocator = VK_NULL_HANDLE;
    }
    if (mDevice) {
        mDevice.destroy();
        mDevice = nullptr;
    }
    if (mInstance) {
        mInstance.destroy();
        mInstance = nullptr;
    }
    // Handlers of this state run after the device and instance are gone and can't make Vulkan
    // calls on them; the queue objects are still there until the next line.
    logging_errors("Running the handlers of the destroyed state", [this] { set_state_and_run_handlers(destroyed); });
    mQueues.clear();
}

// Does nothing before the device exists, so it may be called at any stage. A lost device makes
// waitIdle throw, which is why the noexcept callers wrap it in logging_errors.
void context_vulkan::wait_idle() {
    if (mDevice) {
        mDevice.waitIdle();
    }
}

// Frames in flight may still use the window's swap chain and surface, hence the wait before they
// are released. If the wait fails, that is logged and the release happens anyway.
void context_vulkan::before_window_destroyed(window& w) noexcept {
    logging_errors("Waiting for the device before a window is destroyed", [this] { wait_idle(); });
    w.release_vulkan_resources();
}

// Answers from the list create_instance stores after the instance was made, so it tells what was
// enabled and not merely what the settings ask for.
bool context_vulkan::debug_utils_enabled() const {
    return std::find(mInstanceExtensions.begin(), mInstanceExtensions.end(), VK_EXT_DEBUG_UTILS_EXTENSION_NAME) !=
           mInstanceExtensions.end();
}

// Asks the loader afresh on each call and logs a warning for a missing layer, so a setting naming
// an absent layer doesn't make instance creation fail.
bool context_vulkan::is_validation_layer_supported(const char* name) const {
    for (const auto& layer : vk::enumerateInstanceLayerProperties()) {
        if (std::string_view(layer.layerName.data()) == name) {
            return true;
        }
    }
    tsk::log_warning(
        fmt::format("Validation layer '{}' is not supported by this Vulkan instance and will not be activated.", name));
    return false;
}

// Filters the configured layers down to the installed ones, keeping their order; the result is
// empty when validation is switched off. The pointers are those of mSettings, which therefore has
// to outlive the result.
std::vector<const char*> context_vulkan::supported_validation_layers() const {
    std::vector<const char*> result;
    if (!mSettings.validation.enabled) {
        return result;
    }
    for (const char* layer : mSettings.validation.layers) {
        if (is_validation_layer_supported(layer)) {
            result.push_back(layer);
        }
    }
    return result;
}

// The settings' own extensions come first and the swap chain extension is added to a copy, so
// mSettings still shows what the user asked for.
std::vector<const char*> context_vulkan::all_required_device_extensions() const {
    auto result = mSettings.required_device_extensions;
    result.insert(result.end(), swap_chain_extension.begin(), swap_chain_extension.end());
    return result;
}

// Reuses the assessment made for choosing a device with the other criteria left empty, and reads
// only its verdict on extensions.
bool context_vulkan::supports_required_device_extensions(vk::PhysicalDevice device) const {
    return assess_physical_device(physical_device_description::of(device), {}, all_required_device_extensions(), {}, {})
        .mHasRequiredExtensions;
}

// Brings the context from nothing to context_ready. Each state is announced only after its object
// exists, because the handlers use that object straight away. Settings and features are stored
// first since the create steps read them from the members.
void context_vulkan::initialize(context_settings settings, vk::PhysicalDeviceFeatures features,
                                vk::PhysicalDeviceVulkan12Features features12,
                                vk::PhysicalDeviceAccelerationStructureFeaturesKHR ray_tracing_features) {
    // The instance is the first object made, so its presence marks an earlier call.
    if (mInstance) {
        throw logic_error("The Vulkan context is initialized already; initialize may be called once.");
    }
    mSettings = std::move(settings);
    mRequestedFeatures = features;
    mRequestedFeatures12 = features12;
    // The caller's pNext chain may point to objects that are gone later, and create_device builds
    // a chain of its own from this field.
    mRequestedFeatures12.pNext = nullptr;

    create_instance();
    // Handlers waiting for the state the context is still in get their turn now that the instance
    // exists, before the state moves on.
    run_state_handlers();
    set_state_and_run_handlers(instance_ready);

    choose_physical_device();
    set_state_and_run_handlers(physical_device_chosen);

    // Looked up after the physical_device_chosen handlers, which may have opened windows or given
    // them surfaces. The surface lets the default queue's family be chosen with that window in
    // mind.
    window* first_with_surface = nullptr;
    for (window* w : windows()) {
        if (w->is_open() && w->has_surface()) {
            first_with_surface = w;
            break;
        }
    }
    set_state_and_run_handlers(surfaces_ready);

    // Without a requested queue one is made here, since the device, the default command pool and
    // tsk::sync all build on the front of mQueues. It takes index 0 of its family and priority
    // 0.5, and must be in the list before create_device plans the queues.
    const bool default_queue_needed = mQueues.empty();
    if (default_queue_needed) {
        std::optional<vk::SurfaceKHR> surface;
        if (first_with_surface != nullptr) {
            surface = first_with_surface->surface();
        }
        const auto family = tsk::queue::select_queue_family_index(
            mPhysicalDevice, {}, tsk::queue_selection_preference::prefer_multipurpose, surface);
        mQueues.push_back(tsk::queue::prepare(mPhysicalDevice, family, 0, 0.5f));
    }

    create_device(ray_tracing_features);
    if (default_queue_needed) {
        // No handler fetches the handle of a queue made here.
        auto& q = mQueues.front();
        q.set_device(mDevice);
        q.set_handle(mDevice.getQueue(q.family_index(), q.queue_index()));
    }
    set_state_and_run_handlers(device_ready);

    // These defaults are set before context_ready is announced, so handlers of that state can
    // already record and submit work through them.
    tsk::sync::default_command_pool = create_command_pool(mQueues.front().family_index(), {});
    tsk::sync::default_queue = &mQueues.front();

    create_memory_allocator();
    set_state_and_run_handlers(context_ready);
}

// Builds the instance from what GLFW needs, what the settings name and the validation layers that
// are installed. The structures passed by pointer are named locals, so they live until
// createInstance returns.
void context_vulkan::create_instance() {
    // The dispatcher first knows the loader's global functions, then the instance's, then the device's.
    mDispatch.init(vkGetInstanceProcAddr);

    const vk::ApplicationInfo application{
        .pApplicationName = mSettings.application_name.c_str(),
        .applicationVersion = mSettings.application_version,
        .pEngineName = "Lumaro",
        .engineVersion = VK_MAKE_API_VERSION(0, 0, 1, 0),
        .apiVersion = VK_API_VERSION_1_2,
    };
    std::vector<const char*> extensions;
    // Without GLFW there is no window to present to and no surface extension is added. GLFW
    // returns null when it finds no usable Vulkan surface support; the list then holds only the
    // settings' extensions.
    if (is_glfw_initialized()) {
        std::uint32_t count = 0;
        const char** glfw_extensions = glfwGetRequiredInstanceExtensions(&count);
        if (glfw_extensions != nullptr) {
            extensions.assign(glfw_extensions, glfw_extensions + count);
        }
    }
    extensions.insert(extensions.end(), mSettings.required_instance_extensions.begin(),
                      mSettings.required_instance_extensions.end());
    const auto layers = supported_validation_layers();
    // Active layers bring the debug utils extension with them, unless GLFW or the settings have
    // named it already, so it isn't listed twice on account of the layers.
    if (!layers.empty() && !contains_name(extensions, VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    }
    const auto& validation = mSettings.validation;
    const vk::ValidationFeaturesEXT validation_features{
        .enabledValidationFeatureCount = static_cast<std::uint32_t>(validation.enabled_features.size()),
        .pEnabledValidationFeatures = validation.enabled_features.data(),
        .disabledValidationFeatureCount = static_cast<std::uint32_t>(validation.disabled_features.size()),
        .pDisabledValidationFeatures = validation.disabled_features.data(),
    };
    const bool chain_validation_features =
        !validation.enabled_features.empty() || !validation.disabled_features.empty();
    // The validation structure is chained only if it enables or disables something; otherwise
    // pNext stays null.
    const vk::InstanceCreateInfo info{
        .pNext = chain_validation_features ? &validation_features : nullptr,
        .pApplicationInfo = &application,
        .enabledLayerCount = static_cast<std::uint32_t>(layers.size()),
        .ppEnabledLayerNames = layers.data(),
        .enabledExtensionCount = static_cast<std::uint32_t>(extensions.size()),
        .ppEnabledExtensionNames = extensions.data(),
    };
    mInstance = vk::createInstance(info);
    mInstanceLayers.assign(layers.begin(), layers.end());
    mInstanceExtensions.assign(extensions.begin(), extensions.end());
    // Instance-level functions, enumeratePhysicalDevices among them, are reachable through the
    // dispatcher only after this step.
    mDispatch.init(mInstance);
    // Layers loaded with the instance register their own exit-time destructors;
    // one registered now runs before them, while the layers still work.
    std::atexit([] { context().release(); });
}

// The descriptions are built in the order of the devices, so the index chosen among them is valid
// for both lists. The lmr:: prefix is needed because this method hides the free function of the
// same name.
void context_vulkan::choose_physical_device() {
    const auto devices = mInstance.enumeratePhysicalDevices();
    std::vector<physical_device_description> descriptions;
    for (const auto& d : devices) {
        descriptions.push_back(physical_device_description::of(d));
    }
    const auto index =
        lmr::choose_physical_device(descriptions, mSettings.device_name_hint, mSettings.required_device_extensions,
                                    all_required_device_extensions(), mRequestedFeatures, mRequestedFeatures12);
    mPhysicalDevice = devices[index];
}

// Creates the logical device with the planned queues and a feature chain that takes in optional
// structures only when they are both asked for by extension and supported by the device.
void context_vulkan::create_device(const vk::PhysicalDeviceAccelerationStructureFeaturesKHR&) {
    const auto extensions = all_required_device_extensions();
    const auto layers = supported_validation_layers();
    const auto supported = physical_device_description::of(mPhysicalDevice);

    mEnabledFeatures = mRequestedFeatures;
    // The resource layer's samplers use anisotropy, and the materials shader indexes
    // its texture array by a value read from memory: both need their feature.
    mEnabledFeatures.samplerAnisotropy |= supported.mFeatures.samplerAnisotropy;
    mEnabledFeatures.shaderSampledImageArrayDynamicIndexing |=
        supported.mFeatures.shaderSampledImageArrayDynamicIndexing;
    mEnabledFeatures12 = mRequestedFeatures12;

    vk::PhysicalDeviceShadingRateImageFeaturesNV shading_rate{.shadingRateImage = VK_TRUE,
                                                              .shadingRateCoarseSampleOrder = VK_TRUE};
    vk::PhysicalDeviceMeshShaderFeaturesNV mesh_shader{.taskShader = VK_TRUE, .meshShader = VK_TRUE};
    // Core features travel inside the chain, and Vulkan then demands that pEnabledFeatures be
    // null, so the create info leaves that field unset.
    vk::PhysicalDeviceFeatures2 core{.features = mEnabledFeatures};
    // A copy carries the chain, so mEnabledFeatures12 doesn't keep pointers to locals of this
    // method. From here on, tail is the address of the pNext field the next structure gets hooked
    // into.
    vk::PhysicalDeviceVulkan12Features features12 = mEnabledFeatures12;

    // Chain: 1.2 features -> mesh shader -> core features -> shading rate.
    void** tail = &features12.pNext;
    if (contains_name(extensions, VK_NV_MESH_SHADER_EXTENSION_NAME)) {
        vk::PhysicalDeviceMeshShaderFeaturesNV reported{};
        vk::PhysicalDeviceFeatures2 query{.pNext = &reported};
        mPhysicalDevice.getFeatures2(&query);
        // Both features are required together because mesh_shader switches both on, and enabling
        // an unsupported feature makes createDevice fail.
        if (reported.taskShader && reported.meshShader) {
            *tail = &mesh_shader;
            tail = &mesh_shader.pNext;
        }
    }
    *tail = &core;
    tail = &core.pNext;
    // Last link, so tail needn't move on. With neither optional extension the chain is just the
    // 1.2 features followed by the core features.
    if (contains_name(extensions, VK_NV_SHADING_RATE_IMAGE_EXTENSION_NAME) && supported.mShadingRateImage &&
        supported.mShadingRateCoarseSampleOrder) {
        *tail = &shading_rate;
    }

    // Kept in a local until createDevice returns, because the create infos point to priorities
    // that the plan owns.
    const auto plan = plan_queue_creation(mQueues);
    const vk::DeviceCreateInfo info{
        .pNext = &features12,
        .queueCreateInfoCount = static_cast<std::uint32_t>(plan.mCreateInfos.size()),
        .pQueueCreateInfos = plan.mCreateInfos.data(),
        .enabledLayerCount = static_cast<std::uint32_t>(layers.size()),
        .ppEnabledLayerNames = layers.data(),
        .enabledExtensionCount = static_cast<std::uint32_t>(extensions.size()),
        .ppEnabledExtensionNames = extensions.data(),
    };
    mDevice = mPhysicalDevice.createDevice(info);
    // Loads device functions directly for this device, which also makes the extension functions
    // enabled above callable.
    mDispatch.init(mInstance, vkGetInstanceProcAddr, mDevice);
}

// Needs the device and instance, so it runs after create_device. The API version repeats the one
// create_instance asked for.
void context_vulkan::create_memory_allocator() {
    VmaAllocatorCreateInfo info{};
    // VMA must be told in advance that buffers may have their address taken, because such memory
    // is allocated with an extra flag; the flag is valid only with the matching feature enabled.
    info.flags = contains_name(mSettings.required_device_extensions, VK_KHR_BUFFER_DEVICE_ADDRESS_EXTENSION_NAME)
                     ? VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT
                     : 0;
    info.physicalDevice = mPhysicalDevice;
    info.device = mDevice;
    info.instance = mInstance;
    info.vulkanApiVersion = VK_API_VERSION_1_2;
    vk::resultCheck(static_cast<vk::Result>(vmaCreateAllocator(&info, &mMemoryAllocator)), "vmaCreateAllocator");
}

// Returns a queue that is only a placeholder at first: one handler settles its family and index
// once a physical device is chosen, a second fetches its handle when the device is ready. The
// reference and the captured pointer stay valid as more queues are added, because a deque doesn't
// move its elements when it grows at the end.
tsk::queue& context_vulkan::create_queue(vk::QueueFlags flags, tsk::queue_selection_preference preference, window* w,
                                         float priority) {
    if (mDevice) {
        throw logic_error("create_queue was called after the device was created: queues must be requested before "
                          "the context is initialized.");
    }
    run_state_handlers();
    mQueues.emplace_back();
    tsk::queue* q = &mQueues.back();
    // The handler keeps the id and looks the window up again, since the window may be gone by the
    // time it runs.
    const std::optional<std::uint32_t> window_id = w ? std::optional(w->id()) : std::nullopt;
    add_event_handler(physical_device_chosen | surfaces_ready, [this, q, flags, preference, window_id, priority] {
        std::optional<vk::SurfaceKHR> surface;
        if (window_id) {
            window* target = window_by_id(*window_id);
            if (target == nullptr) {
                return false;
            }
            // A queue meant for a window can't be chosen before there is a surface to test
            // against. Returning false leaves the handler waiting; the window's own handler makes
            // the surface once the window is open.
            if (!target->has_surface()) {
                if (!target->is_open()) {
                    tsk::log_info(
                        "Have to open window which the queue depends on during initialization! Opening now...");
                    target->open();
                }
                return false;
            }
            surface = target->surface();
        }
        // The index is the number of queues already settled in that family, this one left out.
        // With two others in family 0 it becomes 2, so indices stay gapless and don't clash in
        // plan_queue_creation.
        const auto family = tsk::queue::select_queue_family_index(mPhysicalDevice, flags, preference, surface);
        const auto index =
            static_cast<std::uint32_t>(std::count_if(mQueues.begin(), mQueues.end(), [&](const tsk::queue& other) {
                return &other != q && other.is_filled_in() && other.family_index() == family;
            }));
        *q = tsk::queue::prepare(mPhysicalDevice, family, index, priority);
        return true;
    });
    add_event_handler(device_ready, [this, q] {
        q->set_device(mDevice);
        q->set_handle(mDevice.getQueue(q->family_index(), q->queue_index()));
        return true;
    });
    return *q;
}

// Prepares a window without opening it and registers two handlers, for its surface and its swap
// chain, that wait until their conditions hold.
window* context_vulkan::create_window(const std::string& title) {
    run_state_handlers();
    if (is_glfw_initialized()) {
        // By default GLFW gives a window an OpenGL context, and a Vulkan surface can't be made for
        // such a window.
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    }
    window* w = prepare_window();
    w->set_title(title);
    const auto id = w->id();
    // Begins at instance_ready, as a surface needs the instance. The frame stages are included so
    // that a window created or opened while the program runs is served at the next stage.
    constexpr std::int32_t surface_states = instance_ready | physical_device_chosen | surfaces_ready | device_ready |
                                            context_ready | begin_frame_stage | update_stage_finished |
                                            end_frame_stage | composition_end_stage | composition_begin_stage;
    // Both handlers are done once their window is gone (closed before they succeeded).
    add_event_handler(surface_states, [this, id] {
        window* target = window_by_id(id);
        if (target == nullptr) {
            return true;
        }
        if (!target->is_open()) {
            return false;
        }
        VkSurfaceKHR surface = VK_NULL_HANDLE;
        if (glfwCreateWindowSurface(mInstance, target->handle(), nullptr, &surface) != VK_SUCCESS) {
            throw runtime_error(fmt::format("Failed to create surface for window '{}'!", target->title()));
        }
        // The window owns the surface from here on. The deleter holds mInstance, so the surface
        // must go before the instance does, which release ensures by closing the windows early.
        target->set_surface(vk::UniqueSurfaceKHR(vk::SurfaceKHR(surface),
                                                 vk::ObjectDestroy<vk::Instance, vk::DispatchLoaderStatic>(mInstance)));
        return true;
    });
    // Begins later than the surface's states because a swap chain needs the logical device.
    constexpr std::int32_t swap_chain_states = context_ready | begin_frame_stage | update_stage_finished |
                                               end_frame_stage | composition_end_stage | composition_begin_stage;
    add_event_handler(swap_chain_states, [this, id] {
        window* target = window_by_id(id);
        if (target == nullptr) {
            return true;
        }
        if (!target->is_open() || !target->has_surface()) {
            return false;
        }
        // A surface without area (a minimised window) gets its swap chain once it has a size.
        const auto extent = get_resolution_for_window(*target);
        if (extent.width == 0 || extent.height == 0) {
            return false;
        }
        create_swap_chain(*target);
        return true;
    });
    return w;
}

// Asks the surface for its capabilities on each call, so a resize is seen, and combines them with
// the window's own resolution.
vk::Extent2D context_vulkan::get_resolution_for_window(const window& w) {
    return choose_extent(mPhysicalDevice.getSurfaceCapabilitiesKHR(w.surface()), w.resolution());
}

void context_vulkan::create_swap_chain(window& w) {
    w.create_swap_chain();
}

// Gives each thread its own pool, because Vulkan forbids using one pool from several threads at
// once without locking. Family and flags have to match exactly: two threads asking for family 0
// without flags get two pools, and a request with another flag adds a third. The mutex guards the
// list, not the recording done with a pool.
tsk::command_pool_t& context_vulkan::get_command_pool_for_queue_family(std::uint32_t family,
                                                                       vk::CommandPoolCreateFlags flags) {
    std::lock_guard lock(command_pool_mutex());
    const auto thread = std::this_thread::get_id();
    for (auto& [pool, owner] : mCommandPools) {
        if (owner == thread && pool->queue_family_index() == family && pool->create_flags() == flags) {
            return *pool;
        }
    }
    mCommandPools.emplace_back(create_command_pool(family, flags), thread);
    return *mCommandPools.back().first;
}

// Counts the pools handed out per thread; the default pool is held by tsk::sync and isn't in this
// list.
std::size_t context_vulkan::number_of_command_pools() const {
    std::lock_guard lock(command_pool_mutex());
    return mCommandPools.size();
}

// This and the following stage calls announce a point of the frame, which gives handlers still
// waiting, such as those of a late window, another chance to finish.
void context_vulkan::begin_composition() {
    set_state_and_run_handlers(composition_begin_stage);
}
void context_vulkan::begin_frame() {
    set_state_and_run_handlers(begin_frame_stage);
}
void context_vulkan::update_stage_done() {
    set_state_and_run_handlers(update_stage_finished);
}
void context_vulkan::end_frame() {
    set_state_and_run_handlers(end_frame_stage);
}

// The handlers run first, then the wait, so work they submitted has finished too when this returns
// and the caller may destroy what the frames used.
void context_vulkan::end_composition() {
    set_state_and_run_handlers(composition_end_stage);
    wait_idle();
}

} // namespace lmr
