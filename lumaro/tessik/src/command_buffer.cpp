/*
 * Holds a primary command buffer together with what must live as long as it does: a share of its
 * pool, a custom deleter and a post-execution handler. Recording is bracketed by start_recording
 * and finish_recording, which also track the state. Deleters and handlers accumulate through the
 * chaining helpers instead of replacing each other, and release takes everything down in a fixed
 * order used by both the destructor and move assignment.
 */
#include "tsk/command_buffer.hpp"

#include "callable_chain.hpp"

namespace tsk {

command_buffer_t::command_buffer_t(command_buffer_t&& other) noexcept
    : mState(other.mState), mBeginInfo(other.mBeginInfo), mCommandBuffer(std::move(other.mCommandBuffer)),
      mSubpassContents(other.mSubpassContents), mCustomDeleter(std::move(other.mCustomDeleter)),
      mPostExecutionHandler(std::move(other.mPostExecutionHandler)), mCommandPool(std::move(other.mCommandPool)) {
    // A moved-from optional still counts as engaged, so both are reset to keep the source from
    // running or reporting callables it no longer has.
    other.mCustomDeleter.reset();
    other.mPostExecutionHandler.reset();
}

command_buffer_t& command_buffer_t::operator=(command_buffer_t&& other) noexcept {
    if (this != &other) {
        // The old contents must go before the new ones arrive, in the order release keeps. With
        // false the old deleter is destroyed without being called; what it captured is still
        // freed.
        release(false);
        mState = other.mState;
        mBeginInfo = other.mBeginInfo;
        mCommandBuffer = std::move(other.mCommandBuffer);
        mSubpassContents = other.mSubpassContents;
        mCustomDeleter = std::move(other.mCustomDeleter);
        other.mCustomDeleter.reset();
        mPostExecutionHandler = std::move(other.mPostExecutionHandler);
        other.mPostExecutionHandler.reset();
        mCommandPool = std::move(other.mCommandPool);
    }
    return *this;
}

command_buffer_t::~command_buffer_t() {
    release();
}

void command_buffer_t::release(bool run_deleter) noexcept {
    // 1. The handler may hold views the work used; it is not run here.
    mPostExecutionHandler.reset();
    // 2. What the deleter keeps (staging buffers) must outlive the recorded work.
    if (run_deleter) {
        // Runs while the command buffer and its pool still exist. An exception from the deleter
        // would end the program, since this path is noexcept.
        detail::run_and_drop(mCustomDeleter);
    } else {
        mCustomDeleter.reset();
    }
    // 3. Free the command buffer while the pool surely exists ...
    mCommandBuffer.reset();
    // 4. ... and only then give up the pool share, which may destroy the pool.
    mCommandPool.reset();
}

void command_buffer_t::start_recording() {
    // Uses the usage flags chosen at allocation. The state changes only after the call returns, so
    // an exception from it leaves the old state standing.
    mCommandBuffer->begin(mBeginInfo);
    mState = recording_state::recording;
}

void command_buffer_t::finish_recording() {
    mCommandBuffer->end();
    mState = recording_state::recorded;
}

void command_buffer_t::finish_render_pass() {
    mCommandBuffer->endRenderPass();
}

command_buffer_t& command_buffer_t::set_custom_deleter(unique_function<void()> deleter) {
    // After two fills into one command buffer, the deleter that keeps the second staging buffer
    // runs first, then the one that keeps the first.
    detail::chain_newest_first(mCustomDeleter, std::move(deleter));
    return *this;
}

command_buffer_t& command_buffer_t::set_post_execution_handler(unique_function<void()> handler) {
    // Unlike deleters, handlers run in the order they were added: A, then B.
    detail::chain_oldest_first(mPostExecutionHandler, std::move(handler));
    return *this;
}

void command_buffer_t::invoke_post_execution_handler() {
    // The handler stays stored after the call, so invoking again runs it again; it is dropped when
    // the command buffer is released or assigned over.
    if (has_post_execution_handler()) {
        (*mPostExecutionHandler)();
    }
}

void command_buffer_t::establish_global_memory_barrier(pipeline_stage source_stage, pipeline_stage destination_stage,
                                                       std::optional<memory_access> source_access,
                                                       std::optional<memory_access> destination_access) {
    // An access left out becomes an empty mask: the barrier then still orders the stages but
    // covers no memory access on that side.
    const vk::MemoryBarrier barrier{
        .srcAccessMask = source_access ? to_vk_access_flags(*source_access) : vk::AccessFlags{},
        .dstAccessMask = destination_access ? to_vk_access_flags(*destination_access) : vk::AccessFlags{},
    };
    // Only the global memory barrier is passed, so no image layout changes and no queue family
    // ownership moves here.
    mCommandBuffer->pipelineBarrier(to_vk_pipeline_stage_flags(source_stage),
                                    to_vk_pipeline_stage_flags(destination_stage), vk::DependencyFlags{}, barrier,
                                    nullptr, nullptr);
}

void command_buffer_t::establish_global_memory_barrier_rw(pipeline_stage source_stage, pipeline_stage destination_stage,
                                                          std::optional<write_memory_access> source_access,
                                                          std::optional<read_memory_access> destination_access) {
    // The parameter types admit only writes as source and reads as destination; both are converted
    // to the general access type before the shared method records them.
    const auto [source, destination] = checked_barrier_accesses(source_access, destination_access);
    establish_global_memory_barrier(source_stage, destination_stage, source, destination);
}

} // namespace tsk
