/*
 * Wraps a Vulkan fence together with its create info and an optional custom deleter, and handles
 * creation, waiting, resetting and release. The create functions on the root all end in the same
 * static function.
 */
#include "tsk/fence.hpp"

#include "tsk/root.hpp"

#include "callable_chain.hpp"

namespace tsk {

fence_t::fence_t(fence_t&& other) noexcept
    : mCreateInfo(other.mCreateInfo), mFence(std::move(other.mFence)), mCustomDeleter(std::move(other.mCustomDeleter)) {
    // Moving from the deleter need not leave the source without one, so it is cleared explicitly;
    // otherwise the destructor of `other` could still act on it.
    other.mCustomDeleter.reset();
}

fence_t& fence_t::operator=(fence_t&& other) noexcept {
    if (this != &other) {
        release(false);
        mCreateInfo = other.mCreateInfo;
        mFence = std::move(other.mFence);
        mCustomDeleter = std::move(other.mCustomDeleter);
        other.mCustomDeleter.reset();
    }
    return *this;
}

fence_t::~fence_t() {
    release();
}

// The deleter is dealt with before mFence is reset, so the Vulkan fence still exists at that
// point.
void fence_t::release(bool run_deleter) noexcept {
    if (run_deleter) {
        detail::run_and_drop(mCustomDeleter);
    } else {
        mCustomDeleter.reset();
    }
    mFence.reset();
}

fence_t& fence_t::set_custom_deleter(unique_function<void()> deleter) {
    detail::chain_newest_first(mCustomDeleter, std::move(deleter));
    return *this;
}

// The device comes from the unique handle, so the fence must have been created. The timeout is in
// nanoseconds, and running out of time is reported as eTimeout.
vk::Result fence_t::wait_until_signalled(std::uint64_t timeout) const {
    return mFence.getOwner().waitForFences(mFence.get(), VK_TRUE, timeout);
}

void fence_t::reset() {
    mFence.getOwner().resetFences(mFence.get());
}

owning_resource<fence_t> fence_t::create(vk::Device device, bool signalled,
                                         unique_function<void(fence_t&)> alter_config) {
    fence_t result;
    result.mCreateInfo = vk::FenceCreateInfo{
        .flags = signalled ? vk::FenceCreateFlagBits::eSignaled : vk::FenceCreateFlags{},
    };
    // Runs before the Vulkan fence exists, so it can still change mCreateInfo but must not wait on
    // or reset the fence.
    if (alter_config) {
        alter_config(result);
    }
    result.mFence = device.createFenceUnique(result.mCreateInfo);
    return owning_resource<fence_t>(std::move(result));
}

owning_resource<fence_t> root::create_fence(vk::Device device, bool signalled,
                                            unique_function<void(fence_t&)> alter_config) {
    return fence_t::create(device, signalled, std::move(alter_config));
}

owning_resource<fence_t> root::create_fence(bool signalled, unique_function<void(fence_t&)> alter_config) {
    return fence_t::create(device(), signalled, std::move(alter_config));
}

} // namespace tsk
