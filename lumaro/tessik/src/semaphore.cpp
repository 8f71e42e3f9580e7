/*
 * Manages a Vulkan semaphore together with an optional deleter for things that must live as long
 * as it does. Creation fills in defaults, applies the caller's changes and then makes the handle;
 * both root overloads end in that one path. Moves transfer handle and deleter together, and
 * release ends both.
 */
#include "tsk/semaphore.hpp"

#include "tsk/root.hpp"

#include "callable_chain.hpp"

namespace tsk {

semaphore_t::semaphore_t(semaphore_t&& other) noexcept
    : mCreateInfo(other.mCreateInfo), mSemaphore(std::move(other.mSemaphore)),
      mSemaphoreWaitStageForNextCommand(other.mSemaphoreWaitStageForNextCommand),
      mCustomDeleter(std::move(other.mCustomDeleter)) {
    // Leaves the source without a deleter, so its destruction cannot run the one that moved here.
    other.mCustomDeleter.reset();
}

semaphore_t& semaphore_t::operator=(semaphore_t&& other) noexcept {
    if (this != &other) {
        // The overwritten semaphore's deleter is dropped uncalled, and its old handle is destroyed
        // before the new one arrives.
        release(false);
        mCreateInfo = other.mCreateInfo;
        mSemaphore = std::move(other.mSemaphore);
        mSemaphoreWaitStageForNextCommand = other.mSemaphoreWaitStageForNextCommand;
        mCustomDeleter = std::move(other.mCustomDeleter);
        other.mCustomDeleter.reset();
    }
    return *this;
}

semaphore_t::~semaphore_t() {
    release();
}

void semaphore_t::release(bool run_deleter) noexcept {
    // The deleter first: what it releases may still refer to the handle's work.
    if (run_deleter) {
        detail::run_and_drop(mCustomDeleter);
    } else {
        mCustomDeleter.reset();
    }
    mSemaphore.reset();
}

semaphore_t& semaphore_t::set_custom_deleter(unique_function<void()> deleter) {
    detail::chain_newest_first(mCustomDeleter, std::move(deleter));
    return *this;
}

owning_resource<semaphore_t> semaphore_t::create(vk::Device device, unique_function<void(semaphore_t&)> alter_config) {
    semaphore_t result;
    result.mCreateInfo = vk::SemaphoreCreateInfo{};
    result.mSemaphoreWaitStageForNextCommand = vk::PipelineStageFlagBits::eAllCommands;
    // The callback sees the defaults and may change them, including the wait stage; the handle
    // does not exist yet, so create info edits still count.
    if (alter_config) {
        alter_config(result);
    }
    result.mSemaphore = device.createSemaphoreUnique(result.mCreateInfo);
    return owning_resource<semaphore_t>(std::move(result));
}

owning_resource<semaphore_t> root::create_semaphore(vk::Device device,
                                                    unique_function<void(semaphore_t&)> alter_config) {
    return semaphore_t::create(device, std::move(alter_config));
}

owning_resource<semaphore_t> root::create_semaphore(unique_function<void(semaphore_t&)> alter_config) {
    return semaphore_t::create(device(), std::move(alter_config));
}

} // namespace tsk
