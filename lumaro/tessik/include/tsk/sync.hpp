// Synchronisation strategies. Every operation that records GPU work on its
// caller's behalf takes a sync by value; the sync supplies the command buffer to
// record into, the barriers before and after the operation's commands (two
// optional handlers) and what happens once they are recorded.
//
// The protocol of such an operation:
//   1. Nothing to record: return no command buffer and leave the sync unused.
//   2. cb = sync.get_or_create_command_buffer().
//   3. sync.handle_before_operation(cb, first stage, read access).
//   4. Record the commands.
//   5. sync.handle_after_operation(cb, last stage, write access).
//   6. return sync.submit_and_sync().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "tsk/command_buffer.hpp"
#include "tsk/command_pool.hpp"
#include "tsk/enums.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/queue.hpp"
#include "tsk/semaphore.hpp"
#include "tsk/unique_function.hpp"

namespace tsk {

enum class sync_type : std::uint32_t {
    // The caller asserts that no GPU work will be recorded.
    not_required = 0,
    // The recorded command buffer is given back to the caller, ended but not submitted.
    by_return = 1,
    // The command buffer belongs to someone else, who submits it.
    by_existing_command_buffer = 2,
    // Submit and wait until the queue is idle, with a warning.
    wait_idle_with_warning = 3,
    // Submit and wait until the queue is idle.
    wait_idle = 4,
    // Submit with a new semaphore and hand the semaphore over.
    via_semaphore = 5,
    // Submit and hand the command buffer to a lifetime handler.
    via_lifetime_handler = 6,
};

// Records barriers before an operation: (command buffer, its first stage, its read access).
using before_operation_handler =
    unique_function<void(command_buffer_t&, pipeline_stage, std::optional<read_memory_access>)>;
// Records barriers after an operation: (command buffer, its last stage, its write access).
using after_operation_handler =
    unique_function<void(command_buffer_t&, pipeline_stage, std::optional<write_memory_access>)>;
// Keeps a submitted command buffer until its work is known to be done.
using command_buffer_lifetime_handler = unique_function<void(owning_resource<command_buffer_t>)>;
// Keeps the semaphore a submission signals (and with it the submitted work's resources).
using semaphore_lifetime_handler = unique_function<void(owning_resource<semaphore_t>)>;

class sync {
public:
    // --- process-wide defaults, set and cleared by the owner of the device ---
    // Every command buffer a sync creates comes from this pool.
    static owning_resource<command_pool_t> default_command_pool;
    // Every submission a sync makes goes to this queue.
    static queue* default_queue;

    // --- factories ---
    static sync not_required();
    // true: submit and wait for idle; false: the same with a warning line.
    static sync wait_idle(bool dont_warn = false);
    // Records between the handlers, submits on the default queue and hands the
    // command buffer to the lifetime handler. An empty lifetime handler raises
    // tsk::logic_error at once.
    static sync with_barriers(command_buffer_lifetime_handler lifetime_handler,
                              before_operation_handler before_handler = {}, after_operation_handler after_handler = {});
    // Records into a command buffer that its owner has begun and will submit.
    static sync with_barriers_into_existing_command_buffer(command_buffer_t& command_buffer,
                                                           before_operation_handler before_handler = {},
                                                           after_operation_handler after_handler = {});
    // Records into the master's command buffer (created and begun now when it has
    // none); the master submits everything. The markers below hand the master's
    // handler to the first auxiliary operation that needs it.
    static sync auxiliary_with_barriers(sync& master, before_operation_handler before_handler,
                                        after_operation_handler after_handler);
    // Ends the command buffer and gives it back from submit_and_sync, unsubmitted.
    static sync with_barriers_by_return(before_operation_handler before_handler = {},
                                        after_operation_handler after_handler = {});
    // Submits on the default queue waiting on the given semaphores, and hands the
    // semaphore that the submission signals to the handler.
    static sync with_barriers_via_semaphore(semaphore_lifetime_handler semaphore_handler,
                                            std::vector<owning_resource<semaphore_t>> wait_semaphores = {},
                                            before_operation_handler before_handler = {},
                                            after_operation_handler after_handler = {});

    // --- preset handlers and markers ---
    // A global barrier from the operation's stage and write access to every later read.
    static void default_handler_after_operation(command_buffer_t& command_buffer, pipeline_stage stage,
                                                std::optional<write_memory_access> access);
    // Markers for auxiliary_with_barriers: "use the master's handler". Called directly they do nothing.
    static void use_master_before_handler(command_buffer_t& command_buffer, pipeline_stage stage,
                                          std::optional<read_memory_access> access);
    static void use_master_after_handler(command_buffer_t& command_buffer, pipeline_stage stage,
                                         std::optional<write_memory_access> access);

    sync(sync&& other) noexcept;
    sync& operator=(sync&& other) = delete;
    sync(const sync&) = delete;
    sync& operator=(const sync&) = delete;
    // Logs an error when the sync still holds a command buffer it created.
    ~sync();

    // The command buffer to record into: the existing one, or this sync's own,
    // allocated from the default pool and begun at the first call.
    command_buffer_t& get_or_create_command_buffer();

    // Calls the handler once, when it holds a target, and empties it.
    void handle_before_operation(command_buffer_t& command_buffer, pipeline_stage stage,
                                 std::optional<read_memory_access> access);
    void handle_after_operation(command_buffer_t& command_buffer, pipeline_stage stage,
                                std::optional<write_memory_access> access);

    // Ends the command buffer and carries out the strategy; returns the command
    // buffer only for the by-return strategy.
    std::optional<owning_resource<command_buffer_t>> submit_and_sync();

    // --- what the strategy is made of ---
    std::optional<sync_type> type() const noexcept { return mSpecialSync; }
    // The strategy submit_and_sync carries out, by the first rule that applies:
    // a semaphore handler, a command-buffer source, the set type, a warned wait.
    sync_type effective_type() const noexcept;
    before_operation_handler& before_handler() noexcept { return mBeforeHandler; }
    after_operation_handler& after_handler() noexcept { return mAfterHandler; }
    bool has_own_command_buffer() const noexcept;
    bool records_into_existing_command_buffer() const noexcept {
        return std::holds_alternative<std::reference_wrapper<command_buffer_t>>(mCommandBufferRefOrLifetimeHandler);
    }

    sync& set_semaphore_handler(semaphore_lifetime_handler handler);
    // Only the semaphore strategy makes its submission wait on these; every other
    // way of finishing (or destroying) the sync releases them once the device is idle.
    sync& add_wait_semaphore(owning_resource<semaphore_t> semaphore);

private:
    sync() = default;

    std::optional<sync_type> mSpecialSync;
    semaphore_lifetime_handler mSemaphoreLifetimeHandler;
    std::vector<owning_resource<semaphore_t>> mWaitBeforeSemaphores;
    std::variant<std::monostate, command_buffer_lifetime_handler, std::reference_wrapper<command_buffer_t>>
        mCommandBufferRefOrLifetimeHandler;
    // Kept behind a pointer so that references to it stay valid when the sync is moved.
    std::unique_ptr<owning_resource<command_buffer_t>> mCommandBuffer;
    before_operation_handler mBeforeHandler;
    after_operation_handler mAfterHandler;
};

} // namespace tsk
