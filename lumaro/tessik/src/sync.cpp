#include "tsk/sync.hpp"

#include <exception>
#include <string>
#include <utility>

#include "tsk/errors.hpp"
#include "tsk/log.hpp"

namespace tsk {

owning_resource<command_pool_t> sync::default_command_pool;
queue* sync::default_queue = nullptr;

namespace {

// The locations these reports have always carried, so that logs stay comparable.
constexpr std::uint32_t by_return_not_fetched_line = 136;
constexpr std::uint32_t not_submitted_line = 139;
constexpr std::uint32_t wait_idle_warning_line = 368;

void log_at(const char* prefix, std::int32_t colour, const std::string& message, std::uint32_t line) {
    log_line({format_log_line(prefix, message, location_suffix("sync.cpp", line)), colour, 0, {}});
}

using before_marker = void (*)(command_buffer_t&, pipeline_stage, std::optional<read_memory_access>);
using after_marker = void (*)(command_buffer_t&, pipeline_stage, std::optional<write_memory_access>);

template <typename Marker, typename Handler> bool holds_marker(Handler& handler, Marker marker) {
    auto* stored = handler.template target_callable<Marker>();
    return stored != nullptr && *stored == marker;
}

// Releases wait semaphores that no submission of a sync waited on. Each may
// still be signalled by work in flight and own that work's command buffer (a
// semaphore from submit_and_handle_with_semaphore does), so while one is still
// held the device is waited on first: destroying it at once would free a
// pending command buffer and a semaphore with a pending signal.
void release_unwaited(std::vector<owning_resource<semaphore_t>>& semaphores) noexcept {
    vk::Device device;
    for (const auto& semaphore : semaphores) {
        if (semaphore.has_value() && semaphore->device()) {
            device = semaphore->device();
            break;
        }
    }
    if (device) {
        try {
            device.waitIdle();
        } catch (const vk::SystemError&) {
            // A lost device runs nothing any more; releasing is all that is left.
        }
    }
    semaphores.clear();
}

// Releases the wait semaphores a submission took out of its sync on every way out.
struct unwaited_semaphores_release {
    std::vector<owning_resource<semaphore_t>>& mSemaphores;
    ~unwaited_semaphores_release() { release_unwaited(mSemaphores); }
};

queue& the_default_queue() {
    if (sync::default_queue == nullptr) {
        throw logic_error("tsk::sync::default_queue is not set; there is no queue to submit to.");
    }
    return *sync::default_queue;
}

} // namespace

// --- factories ---

sync sync::not_required() {
    sync result;
    result.mSpecialSync = sync_type::not_required;
    return result;
}

sync sync::wait_idle(bool dont_warn) {
    sync result;
    if (dont_warn) {
        result.mSpecialSync = sync_type::wait_idle;
    }
    return result;
}

sync sync::with_barriers(command_buffer_lifetime_handler lifetime_handler, before_operation_handler before_handler,
                         after_operation_handler after_handler) {
    // Without a target the handler could only fail after the submission, and the
    // command buffer it was meant to keep would be freed while the GPU may run it.
    if (!lifetime_handler) {
        throw logic_error("tsk::sync::with_barriers needs a command buffer lifetime handler that holds a target.");
    }
    sync result;
    result.mCommandBufferRefOrLifetimeHandler = std::move(lifetime_handler);
    result.mBeforeHandler = std::move(before_handler);
    result.mAfterHandler = std::move(after_handler);
    return result;
}

sync sync::with_barriers_into_existing_command_buffer(command_buffer_t& command_buffer,
                                                      before_operation_handler before_handler,
                                                      after_operation_handler after_handler) {
    sync result;
    result.mSpecialSync = sync_type::by_existing_command_buffer;
    result.mCommandBufferRefOrLifetimeHandler = std::ref(command_buffer);
    result.mBeforeHandler = std::move(before_handler);
    result.mAfterHandler = std::move(after_handler);
    return result;
}

sync sync::auxiliary_with_barriers(sync& master, before_operation_handler before_handler,
                                   after_operation_handler after_handler) {
    // A marker stands for "the master's handler": it is taken out of the master at
    // the first call, so of several auxiliary operations only the first records it.
    if (holds_marker(before_handler, static_cast<before_marker>(&sync::use_master_before_handler))) {
        before_handler = [&master](command_buffer_t& command_buffer, pipeline_stage stage,
                                   std::optional<read_memory_access> access) {
            master.handle_before_operation(command_buffer, stage, access);
        };
    }
    if (holds_marker(after_handler, static_cast<after_marker>(&sync::use_master_after_handler))) {
        after_handler = [&master](command_buffer_t& command_buffer, pipeline_stage stage,
                                  std::optional<write_memory_access> access) {
            master.handle_after_operation(command_buffer, stage, access);
        };
    }
    auto& command_buffer = master.get_or_create_command_buffer();
    sync result;
    result.mCommandBufferRefOrLifetimeHandler = std::ref(command_buffer);
    result.mBeforeHandler = std::move(before_handler);
    result.mAfterHandler = std::move(after_handler);
    return result;
}

sync sync::with_barriers_by_return(before_operation_handler before_handler, after_operation_handler after_handler) {
    sync result;
    result.mSpecialSync = sync_type::by_return;
    result.mBeforeHandler = std::move(before_handler);
    result.mAfterHandler = std::move(after_handler);
    return result;
}

sync sync::with_barriers_via_semaphore(semaphore_lifetime_handler semaphore_handler,
                                       std::vector<owning_resource<semaphore_t>> wait_semaphores,
                                       before_operation_handler before_handler, after_operation_handler after_handler) {
    sync result;
    result.mSemaphoreLifetimeHandler = std::move(semaphore_handler);
    result.mWaitBeforeSemaphores = std::move(wait_semaphores);
    result.mBeforeHandler = std::move(before_handler);
    result.mAfterHandler = std::move(after_handler);
    return result;
}

sync& sync::set_semaphore_handler(semaphore_lifetime_handler handler) {
    mSemaphoreLifetimeHandler = std::move(handler);
    return *this;
}

sync& sync::add_wait_semaphore(owning_resource<semaphore_t> semaphore) {
    // The holder moves without throwing, so the list grows by moving its elements.
    mWaitBeforeSemaphores.push_back(std::move(semaphore));
    return *this;
}

// --- preset handlers and markers ---

void sync::default_handler_after_operation(command_buffer_t& command_buffer, pipeline_stage stage,
                                           std::optional<write_memory_access> access) {
    command_buffer.establish_global_memory_barrier_rw(stage, pipeline_stage::all_commands, access,
                                                      read_memory_access{memory_access::memory_read});
}

void sync::use_master_before_handler(command_buffer_t&, pipeline_stage, std::optional<read_memory_access>) {}

void sync::use_master_after_handler(command_buffer_t&, pipeline_stage, std::optional<write_memory_access>) {}

// --- lifetime ---

sync::sync(sync&& other) noexcept
    : mSpecialSync(other.mSpecialSync), mSemaphoreLifetimeHandler(std::move(other.mSemaphoreLifetimeHandler)),
      mWaitBeforeSemaphores(std::move(other.mWaitBeforeSemaphores)),
      mCommandBufferRefOrLifetimeHandler(std::move(other.mCommandBufferRefOrLifetimeHandler)),
      mCommandBuffer(std::move(other.mCommandBuffer)), mBeforeHandler(std::move(other.mBeforeHandler)),
      mAfterHandler(std::move(other.mAfterHandler)) {
    // The source becomes a not-required sync with nothing in it, whose destruction reports nothing.
    other.mSpecialSync = sync_type::not_required;
    other.mSemaphoreLifetimeHandler = nullptr;
    other.mWaitBeforeSemaphores.clear();
    other.mCommandBufferRefOrLifetimeHandler = std::monostate{};
    other.mCommandBuffer.reset();
    other.mBeforeHandler = nullptr;
    other.mAfterHandler = nullptr;
}

sync::~sync() {
    // An error that unwinds past a sync before it submitted (a texture that cannot
    // be read, any failed operation) leaves its command buffer unsubmitted on
    // purpose: the error says what went wrong, and the work is dropped with it.
    if (has_own_command_buffer() && std::uncaught_exceptions() == 0) {
        if (effective_type() == sync_type::by_return) {
            log_at(error_prefix, log_colour_red,
                   "Sync is requested 'by_return', but command buffer has not been fetched.",
                   by_return_not_fetched_line);
        } else {
            log_at(error_prefix, log_colour_red,
                   "Command buffer has not been submitted but qz::sync instance is destructed. This must be a bug.",
                   not_submitted_line);
        }
    }
    // A sync that never submitted still holds the semaphores it was to wait on.
    release_unwaited(mWaitBeforeSemaphores);
    // The other fields, the own command buffer among them (its deleter runs, it
    // is freed unsubmitted), are destroyed after this body.
}

bool sync::has_own_command_buffer() const noexcept {
    return mCommandBuffer && mCommandBuffer->has_value();
}

// --- use by an operation ---

command_buffer_t& sync::get_or_create_command_buffer() {
    if (auto* existing = std::get_if<std::reference_wrapper<command_buffer_t>>(&mCommandBufferRefOrLifetimeHandler)) {
        return existing->get(); // begun by its owner
    }
    if (!has_own_command_buffer()) {
        // An empty default pool raises the uninitialised-holder error here.
        mCommandBuffer = std::make_unique<owning_resource<command_buffer_t>>(
            default_command_pool.get().alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit));
        (*mCommandBuffer)->start_recording();
    }
    return mCommandBuffer->get();
}

void sync::handle_before_operation(command_buffer_t& command_buffer, pipeline_stage stage,
                                   std::optional<read_memory_access> access) {
    if (mBeforeHandler) {
        auto handler = std::exchange(mBeforeHandler, nullptr);
        handler(command_buffer, stage, access);
    }
}

void sync::handle_after_operation(command_buffer_t& command_buffer, pipeline_stage stage,
                                  std::optional<write_memory_access> access) {
    if (mAfterHandler) {
        auto handler = std::exchange(mAfterHandler, nullptr);
        handler(command_buffer, stage, access);
    }
}

sync_type sync::effective_type() const noexcept {
    if (mSemaphoreLifetimeHandler) {
        return sync_type::via_semaphore;
    }
    if (!std::holds_alternative<std::monostate>(mCommandBufferRefOrLifetimeHandler)) {
        return sync_type::via_lifetime_handler;
    }
    if (mSpecialSync) {
        return *mSpecialSync;
    }
    return sync_type::wait_idle_with_warning;
}

std::optional<owning_resource<command_buffer_t>> sync::submit_and_sync() {
    const auto type = effective_type();

    // Taken out of the sync; only the semaphore strategy waits on them. The others release
    // them on the way out, after the work that signals them (release_unwaited).
    auto wait_semaphores = std::exchange(mWaitBeforeSemaphores, {});
    const unwaited_semaphores_release release_on_exit{wait_semaphores};

    // The own command buffer, which the submitting strategies require.
    const auto own_command_buffer = [this]() -> owning_resource<command_buffer_t>& {
        if (!has_own_command_buffer()) {
            throw std::bad_optional_access();
        }
        return *mCommandBuffer;
    };

    std::optional<owning_resource<command_buffer_t>> result;
    switch (type) {
    case sync_type::not_required:
        throw runtime_error("You were wrong with your assumption that there was no sync required! => Provide a "
                            "concrete sync strategy!");
    case sync_type::by_return: {
        if (!has_own_command_buffer()) {
            throw runtime_error("Something went wrong. There is no command buffer.");
        }
        (*mCommandBuffer)->finish_recording();
        result = std::move(*mCommandBuffer);
        mCommandBuffer.reset();
        break;
    }
    case sync_type::by_existing_command_buffer:
        break;
    case sync_type::wait_idle_with_warning:
    case sync_type::wait_idle: {
        // The warning comes first, then the plain wait with its check for a command buffer.
        if (type == sync_type::wait_idle_with_warning) {
            log_at(warning_prefix, log_colour_yellow,
                   "Performing waitIdle on queue " + std::to_string(the_default_queue().queue_index()) +
                       " in order to sync because no other type of handler is present.",
                   wait_idle_warning_line);
        }
        auto& command_buffer = own_command_buffer();
        auto& target = the_default_queue();
        command_buffer->finish_recording();
        target.submit(command_buffer);
        target.handle().waitIdle();
        mCommandBuffer.reset();
        break;
    }
    case sync_type::via_semaphore: {
        auto& command_buffer = own_command_buffer();
        auto& target = the_default_queue();
        // The semaphore's waiters may touch anything this work wrote or read.
        command_buffer->establish_global_memory_barrier(pipeline_stage::all_commands, pipeline_stage::all_commands,
                                                        memory_access::memory_read | memory_access::memory_write,
                                                        memory_access::memory_read | memory_access::memory_write);
        command_buffer->finish_recording();
        std::vector<resource_ownership<semaphore_t>> handed_over;
        handed_over.reserve(wait_semaphores.size());
        for (auto& semaphore : wait_semaphores) {
            handed_over.emplace_back(std::move(semaphore));
        }
        resource_ownership<command_buffer_t> commands(std::move(command_buffer));
        mCommandBuffer.reset();
        auto signalled = target.submit_and_handle_with_semaphore(std::move(commands), std::move(handed_over));
        mSemaphoreLifetimeHandler(std::move(signalled));
        break;
    }
    case sync_type::via_lifetime_handler: {
        auto* lifetime_handler = std::get_if<command_buffer_lifetime_handler>(&mCommandBufferRefOrLifetimeHandler);
        if (lifetime_handler == nullptr) {
            break; // an existing command buffer: its owner submits it
        }
        auto& command_buffer = own_command_buffer();
        auto& target = the_default_queue();
        // The handler holds a target: with_barriers, its only source, refuses one without.
        command_buffer->finish_recording();
        target.submit(command_buffer);
        auto submitted = std::move(command_buffer);
        mCommandBuffer.reset();
        (*lifetime_handler)(std::move(submitted));
        break;
    }
    default:
        throw logic_error("unknown syncType");
    }
    return result;
}

} // namespace tsk
