// A Vulkan semaphore with the stage at which submissions wait on it and an
// optional custom deleter, which ties other resources (a submitted command
// buffer, the semaphores its submission waited on) to the semaphore's lifetime.
#pragma once

#include <optional>

#include <vulkan/vulkan.hpp>

#include "tsk/owning_resource.hpp"
#include "tsk/unique_function.hpp"

namespace tsk {

class semaphore_t {
public:
    semaphore_t() = default;
    semaphore_t(semaphore_t&& other) noexcept;
    semaphore_t& operator=(semaphore_t&& other) noexcept;
    semaphore_t(const semaphore_t&) = delete;
    semaphore_t& operator=(const semaphore_t&) = delete;
    // Runs the custom deleter, then destroys the handle.
    ~semaphore_t();

    // Installs a deleter; one installed earlier still runs, after this one.
    semaphore_t& set_custom_deleter(unique_function<void()> deleter);
    bool has_custom_deleter() const noexcept {
        return mCustomDeleter.has_value() && static_cast<bool>(*mCustomDeleter);
    }

    vk::Semaphore handle() const noexcept { return mSemaphore.get(); }
    // The device the semaphore was created on (empty without a handle).
    vk::Device device() const noexcept { return mSemaphore.getOwner(); }
    const vk::Semaphore* handle_addr() const noexcept { return &mSemaphore.get(); }
    vk::SemaphoreCreateInfo& config() noexcept { return mCreateInfo; }
    const vk::SemaphoreCreateInfo& config() const noexcept { return mCreateInfo; }
    vk::PipelineStageFlags semaphore_wait_stage() const noexcept { return mSemaphoreWaitStageForNextCommand; }
    void set_semaphore_wait_stage(vk::PipelineStageFlags stage) noexcept { mSemaphoreWaitStageForNextCommand = stage; }

    // The creation behind tsk::root::create_semaphore, on an explicit device.
    static owning_resource<semaphore_t> create(vk::Device device,
                                               unique_function<void(semaphore_t&)> alter_config = {});

private:
    // Releases what this object holds; a move assignment drops the replaced
    // custom deleter without calling it (`run_deleter` false).
    void release(bool run_deleter = true) noexcept;

    vk::SemaphoreCreateInfo mCreateInfo{};
    vk::UniqueSemaphore mSemaphore;
    vk::PipelineStageFlags mSemaphoreWaitStageForNextCommand = vk::PipelineStageFlagBits::eAllCommands;
    std::optional<unique_function<void()>> mCustomDeleter;
};

} // namespace tsk
