// A Vulkan fence with an optional custom deleter that runs before the handle
// is destroyed.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include <vulkan/vulkan.hpp>

#include "tsk/owning_resource.hpp"
#include "tsk/unique_function.hpp"

namespace tsk {

class fence_t {
public:
    fence_t() = default;
    fence_t(fence_t&& other) noexcept;
    fence_t& operator=(fence_t&& other) noexcept;
    fence_t(const fence_t&) = delete;
    fence_t& operator=(const fence_t&) = delete;
    // Runs the custom deleter, then destroys the handle.
    ~fence_t();

    // Installs a deleter; one installed earlier still runs, after this one.
    fence_t& set_custom_deleter(unique_function<void()> deleter);
    bool has_custom_deleter() const noexcept {
        return mCustomDeleter.has_value() && static_cast<bool>(*mCustomDeleter);
    }

    vk::Fence handle() const noexcept { return mFence.get(); }
    const vk::Fence* handle_addr() const noexcept { return &mFence.get(); }
    vk::FenceCreateInfo& config() noexcept { return mCreateInfo; }
    const vk::FenceCreateInfo& config() const noexcept { return mCreateInfo; }

    // Blocks until the fence is signalled or the timeout (nanoseconds) has passed;
    // returns the result of the wait (eSuccess or eTimeout).
    vk::Result wait_until_signalled(std::uint64_t timeout = std::numeric_limits<std::uint64_t>::max()) const;
    // Puts the fence back into the unsignalled state.
    void reset();

    // The creation behind tsk::root::create_fence, on an explicit device.
    static owning_resource<fence_t> create(vk::Device device, bool signalled,
                                           unique_function<void(fence_t&)> alter_config = {});

private:
    // Releases what this object holds; a move assignment drops the replaced
    // custom deleter without calling it (`run_deleter` false).
    void release(bool run_deleter = true) noexcept;

    vk::FenceCreateInfo mCreateInfo{};
    vk::UniqueFence mFence;
    std::optional<unique_function<void()>> mCustomDeleter;
};

} // namespace tsk
