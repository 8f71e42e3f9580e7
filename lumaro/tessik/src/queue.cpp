#include "tsk/queue.hpp"

#include <string>

#include "tsk/command_buffer.hpp"
#include "tsk/errors.hpp"
#include "tsk/semaphore.hpp"

namespace tsk {

namespace {

// The main capabilities, in the order in which a search relaxes them.
constexpr vk::QueueFlagBits relaxation_order[] = {vk::QueueFlagBits::eGraphics, vk::QueueFlagBits::eCompute,
                                                  vk::QueueFlagBits::eTransfer};
const vk::QueueFlags main_capabilities =
    vk::QueueFlagBits::eGraphics | vk::QueueFlagBits::eCompute | vk::QueueFlagBits::eTransfer;

presentation_test surface_test(vk::PhysicalDevice physical_device, std::optional<vk::SurfaceKHR> surface) {
    if (!surface) {
        return {};
    }
    return [physical_device, surface = *surface](std::uint32_t family_index) {
        return physical_device.getSurfaceSupportKHR(family_index, surface) == VK_TRUE;
    };
}

// Owns what a submission waited on, in a fixed release order: the command
// buffer first (its deleter runs and it is freed), then the semaphores in list order.
struct submitted_work {
    owning_resource<command_buffer_t> mCommandBuffer;
    std::vector<owning_resource<semaphore_t>> mWaitedSemaphores;

    submitted_work(owning_resource<command_buffer_t> command_buffer,
                   std::vector<owning_resource<semaphore_t>> waited_semaphores)
        : mCommandBuffer(std::move(command_buffer)), mWaitedSemaphores(std::move(waited_semaphores)) {}
    // The callable holder requires a copyable type; it only ever moves this one.
    submitted_work(const submitted_work&) = default;
    submitted_work(submitted_work&&) = default;
    submitted_work& operator=(const submitted_work&) = default;
    submitted_work& operator=(submitted_work&&) = default;
    ~submitted_work() {
        mCommandBuffer = owning_resource<command_buffer_t>();
        for (auto& semaphore : mWaitedSemaphores) {
            semaphore = owning_resource<semaphore_t>();
        }
    }
    // Keeping is all it does.
    void operator()() const noexcept {}
};

// Submits, runs the command buffer's post-execution handler and marks the
// command buffer submitted. The handler runs on the submitting thread right
// after the call: it does not wait for the GPU. A handler's error passes on to
// callers that release the command buffer (and a signal semaphore) while it
// unwinds, so the queue is waited on first: nothing they free is then still in flight.
void submit_and_run_handler(vk::Queue target, const vk::SubmitInfo& submission, command_buffer_t& command_buffer) {
    target.submit(submission, vk::Fence{});
    try {
        command_buffer.invoke_post_execution_handler();
    } catch (...) {
        command_buffer.set_state(recording_state::submitted);
        try {
            target.waitIdle();
        } catch (const vk::SystemError&) {
            // A lost device runs nothing any more; the handler's error is the one to report.
        }
        throw;
    }
    command_buffer.set_state(recording_state::submitted);
}

} // namespace

void queue::require_handle(const char* operation) const {
    // A queue that was only described has no handle; submitting to it would crash in the driver.
    if (!mQueue) {
        throw logic_error(std::string(operation) + " on queue " + std::to_string(mQueueIndex) + " of family #" +
                          std::to_string(mQueueFamilyIndex) + ", which has no queue handle yet.");
    }
}

std::vector<queue_family_entry> queue::families_with_flags(const std::vector<vk::QueueFamilyProperties>& families,
                                                           vk::QueueFlags required, vk::QueueFlags forbidden,
                                                           const presentation_test& can_present) {
    std::vector<queue_family_entry> result;
    for (std::uint32_t index = 0; index < families.size(); ++index) {
        const auto flags = families[index].queueFlags;
        const bool has_required = !required || (flags & required) == required;
        // A family is rejected only when it holds every forbidden bit: one that
        // lacks any of them still counts as dedicated enough.
        const bool holds_all_forbidden = forbidden && (flags & forbidden) == forbidden;
        if (!has_required || holds_all_forbidden) {
            continue;
        }
        if (can_present && !can_present(index)) {
            continue;
        }
        result.push_back({.mProperties = families[index], .mFamilyIndex = index});
    }
    return result;
}

std::vector<queue_family_entry> queue::families_by_preference(const std::vector<vk::QueueFamilyProperties>& families,
                                                              vk::QueueFlags required,
                                                              queue_selection_preference preference,
                                                              const presentation_test& can_present) {
    std::vector<queue_family_entry> result;
    switch (preference) {
    case queue_selection_preference::prefer_dedicated: {
        auto forbidden = main_capabilities & ~required;
        result = families_with_flags(families, required, forbidden, can_present);
        for (std::size_t relaxations = 0; result.empty() && relaxations < 3; ++relaxations) {
            forbidden &= ~vk::QueueFlags(relaxation_order[relaxations]);
            result = families_with_flags(families, required, forbidden, can_present);
        }
        break;
    }
    case queue_selection_preference::prefer_multipurpose: {
        auto extra = main_capabilities;
        result = families_with_flags(families, required | extra, {}, can_present);
        for (std::size_t relaxations = 0; result.empty() && relaxations < 3; ++relaxations) {
            extra &= ~vk::QueueFlags(relaxation_order[relaxations]);
            result = families_with_flags(families, required | extra, {}, can_present);
        }
        break;
    }
    default:
        break; // an unknown preference selects nothing, without a try
    }
    return result;
}

std::uint32_t queue::select_queue_family_index(const std::vector<vk::QueueFamilyProperties>& families,
                                               vk::QueueFlags required, queue_selection_preference preference,
                                               const presentation_test& can_present) {
    const auto candidates = families_by_preference(families, required, preference, can_present);
    if (candidates.empty()) {
        throw runtime_error("Couldn't find queue families satisfying the given criteria.");
    }
    return candidates.front().mFamilyIndex;
}

std::vector<queue_family_entry> queue::families_with_flags(vk::PhysicalDevice physical_device, vk::QueueFlags required,
                                                           vk::QueueFlags forbidden,
                                                           std::optional<vk::SurfaceKHR> surface) {
    return families_with_flags(physical_device.getQueueFamilyProperties(), required, forbidden,
                               surface_test(physical_device, surface));
}

std::vector<queue_family_entry> queue::families_by_preference(vk::PhysicalDevice physical_device,
                                                              vk::QueueFlags required,
                                                              queue_selection_preference preference,
                                                              std::optional<vk::SurfaceKHR> surface) {
    return families_by_preference(physical_device.getQueueFamilyProperties(), required, preference,
                                  surface_test(physical_device, surface));
}

std::uint32_t queue::select_queue_family_index(vk::PhysicalDevice physical_device, vk::QueueFlags required,
                                               queue_selection_preference preference,
                                               std::optional<vk::SurfaceKHR> surface) {
    return select_queue_family_index(physical_device.getQueueFamilyProperties(), required, preference,
                                     surface_test(physical_device, surface));
}

queue queue::prepare(vk::PhysicalDevice physical_device, std::uint32_t family_index, std::uint32_t queue_index,
                     float priority) {
    const auto families = physical_device.getQueueFamilyProperties();
    if (family_index >= families.size()) {
        throw runtime_error("Invalid queue family index in queue::prepare");
    }
    if (queue_index >= families[family_index].queueCount) {
        throw runtime_error("Queue family #" + std::to_string(family_index) +
                            " does not provide enough queues (requested index: " + std::to_string(queue_index) + ")");
    }
    queue result;
    result.mQueueFamilyIndex = family_index;
    result.mQueueIndex = queue_index;
    result.mPriority = priority;
    result.mPhysicalDevice = physical_device;
    return result;
}

void queue::submit(resource_reference<command_buffer_t> command_buffer,
                   std::optional<resource_reference<semaphore_t>> wait_semaphore) {
    require_handle("tsk::queue::submit");
    const vk::PipelineStageFlags wait_stage =
        wait_semaphore ? (*wait_semaphore)->semaphore_wait_stage() : vk::PipelineStageFlags{};
    const vk::SubmitInfo submission{
        .waitSemaphoreCount = wait_semaphore ? 1u : 0u,
        .pWaitSemaphores = wait_semaphore ? (*wait_semaphore)->handle_addr() : nullptr,
        .pWaitDstStageMask = wait_semaphore ? &wait_stage : nullptr,
        .commandBufferCount = 1,
        .pCommandBuffers = command_buffer->handle_addr(),
    };
    submit_and_run_handler(mQueue, submission, command_buffer);
}

owning_resource<semaphore_t>
queue::submit_and_handle_with_semaphore(resource_ownership<command_buffer_t> command_buffer,
                                        std::vector<resource_ownership<semaphore_t>> wait_semaphores) {
    require_handle("tsk::queue::submit_and_handle_with_semaphore");
    // The signal semaphore is created on the queue's device, which a handle alone does not give.
    if (!mDevice) {
        throw logic_error("tsk::queue::submit_and_handle_with_semaphore on queue " + std::to_string(mQueueIndex) +
                          " of family #" + std::to_string(mQueueFamilyIndex) + ", which has no device yet.");
    }
    auto signalled = semaphore_t::create(mDevice);

    // Reaching an empty holder raises the uninitialised-holder error before anything is submitted.
    auto& commands = command_buffer.get();
    std::vector<vk::Semaphore> wait_handles;
    std::vector<vk::PipelineStageFlags> wait_stages;
    wait_handles.reserve(wait_semaphores.size());
    wait_stages.reserve(wait_semaphores.size());
    for (auto& semaphore : wait_semaphores) {
        wait_handles.push_back(semaphore.get().handle());
        wait_stages.push_back(semaphore.get().semaphore_wait_stage());
    }

    const vk::SubmitInfo submission{
        .waitSemaphoreCount = static_cast<std::uint32_t>(wait_handles.size()),
        .pWaitSemaphores = wait_handles.empty() ? nullptr : wait_handles.data(),
        .pWaitDstStageMask = wait_stages.empty() ? nullptr : wait_stages.data(),
        .commandBufferCount = 1,
        .pCommandBuffers = commands.handle_addr(),
        .signalSemaphoreCount = 1,
        .pSignalSemaphores = signalled->handle_addr(),
    };
    submit_and_run_handler(mQueue, submission, commands);

    std::vector<owning_resource<semaphore_t>> waited;
    waited.reserve(wait_semaphores.size());
    for (auto& semaphore : wait_semaphores) {
        waited.push_back(semaphore.own());
    }
    signalled->set_custom_deleter(submitted_work{command_buffer.own(), std::move(waited)});
    return signalled;
}

} // namespace tsk
