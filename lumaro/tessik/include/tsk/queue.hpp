// One device queue: its family, its index within the family and its priority,
// chosen and described before the device exists and filled in with the device
// and the queue handle afterwards; submits recorded command buffers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "tsk/owning_resource.hpp"

namespace tsk {

class command_buffer_t;
class semaphore_t;

enum class queue_selection_preference : std::uint32_t {
    // Families that lack the other main capabilities (graphics, compute, transfer).
    prefer_dedicated = 0,
    // Families that have graphics, compute and transfer besides the required bits.
    prefer_multipurpose = 1,
};

// One candidate of a family search.
struct queue_family_entry {
    vk::QueueFamilyProperties mProperties;
    std::uint32_t mFamilyIndex = 0;
};

// Whether the family of the given index can present to the surface in question.
using presentation_test = std::function<bool(std::uint32_t family_index)>;

class queue {
public:
    // --- family selection: the physical-device forms read the device's families
    // and ask vkGetPhysicalDeviceSurfaceSupportKHR when a surface is given ---
    static std::vector<queue_family_entry> families_with_flags(vk::PhysicalDevice physical_device,
                                                               vk::QueueFlags required, vk::QueueFlags forbidden,
                                                               std::optional<vk::SurfaceKHR> surface = {});
    static std::vector<queue_family_entry> families_by_preference(vk::PhysicalDevice physical_device,
                                                                  vk::QueueFlags required,
                                                                  queue_selection_preference preference,
                                                                  std::optional<vk::SurfaceKHR> surface = {});
    static std::uint32_t select_queue_family_index(vk::PhysicalDevice physical_device, vk::QueueFlags required,
                                                   queue_selection_preference preference,
                                                   std::optional<vk::SurfaceKHR> surface = {});

    // The same searches over a given family list (in family-index order); an empty
    // test stands for "no surface", and the test is asked only of families that
    // passed the flag tests.
    static std::vector<queue_family_entry> families_with_flags(const std::vector<vk::QueueFamilyProperties>& families,
                                                               vk::QueueFlags required, vk::QueueFlags forbidden,
                                                               const presentation_test& can_present = {});
    static std::vector<queue_family_entry>
    families_by_preference(const std::vector<vk::QueueFamilyProperties>& families, vk::QueueFlags required,
                           queue_selection_preference preference, const presentation_test& can_present = {});
    static std::uint32_t select_queue_family_index(const std::vector<vk::QueueFamilyProperties>& families,
                                                   vk::QueueFlags required, queue_selection_preference preference,
                                                   const presentation_test& can_present = {});

    // Describes queue `queue_index` of family `family_index`; device and handle stay empty.
    static queue prepare(vk::PhysicalDevice physical_device, std::uint32_t family_index, std::uint32_t queue_index,
                         float priority);

    // Submits one command buffer, optionally waiting on a semaphore at its wait
    // stage; runs the command buffer's post-execution handler and marks it
    // submitted. The caller keeps both alive until the work is done. A handler
    // that raises leaves the queue idle before its error passes on.
    void submit(resource_reference<command_buffer_t> command_buffer,
                std::optional<resource_reference<semaphore_t>> wait_semaphore = {});

    // Submits one command buffer waiting on the given semaphores and returns a new
    // semaphore that the submission signals. The returned semaphore owns the
    // command buffer and the waited semaphores: they are released with it. The
    // queue needs its device as well as its handle here (tsk::logic_error otherwise).
    owning_resource<semaphore_t>
    submit_and_handle_with_semaphore(resource_ownership<command_buffer_t> command_buffer,
                                     std::vector<resource_ownership<semaphore_t>> wait_semaphores = {});

    std::uint32_t family_index() const noexcept { return mQueueFamilyIndex; }
    std::uint32_t queue_index() const noexcept { return mQueueIndex; }
    float priority() const noexcept { return mPriority; }
    vk::PhysicalDevice physical_device() const noexcept { return mPhysicalDevice; }
    vk::Device device() const noexcept { return mDevice; }
    vk::Queue handle() const noexcept { return mQueue; }
    const vk::Queue* handle_addr() const noexcept { return &mQueue; }
    // A default record is all zero; one whose physical device is set has been prepared.
    bool is_filled_in() const noexcept { return static_cast<bool>(mPhysicalDevice); }

    // Set by the owner of the device once it exists.
    void set_device(vk::Device device) noexcept { mDevice = device; }
    void set_handle(vk::Queue handle) noexcept { mQueue = handle; }

private:
    // Raises tsk::logic_error when the queue handle has not been set.
    void require_handle(const char* operation) const;

    std::uint32_t mQueueFamilyIndex = 0;
    std::uint32_t mQueueIndex = 0;
    float mPriority = 0.0f;
    vk::PhysicalDevice mPhysicalDevice;
    vk::Device mDevice;
    vk::Queue mQueue;
};

} // namespace tsk
