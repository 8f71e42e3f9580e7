// The synchronisation strategies on the device: each strategy records, submits
// and finishes a real fill of a host-readable buffer, with the validation layer
// (synchronization validation included) watching.
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_test.hpp"
#include "host_readable_buffer.hpp"
#include "tsk/errors.hpp"
#include "tsk/sync.hpp"

namespace {

using kav_test::fill_through_sync;
using kav_test::gpu_test;
using kav_test::host_readable_buffer;
using tsk::memory_access;
using tsk::pipeline_stage;
using tsk::recording_state;
using tsk::sync;
using tsk::sync_type;

// The expected content of a buffer after a fill: count words that all hold value, for comparison
// with words().
std::vector<std::uint32_t> filled(std::uint32_t count, std::uint32_t value) {
    return std::vector<std::uint32_t>(count, value);
}

// The expected lines include the source position of the logging statement in sync.cpp, so moving
// that statement means updating the constants here.
const std::string not_submitted_line = "ERR:  Command buffer has not been submitted but qz::sync instance is "
                                       "destructed. This must be a bug. | file[sync.cpp] line[139]\n";
const std::string by_return_not_fetched_line =
    "ERR:  Sync is requested 'by_return', but command buffer has not been fetched. | file[sync.cpp] line[136]\n";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What a before- or after-operation handler was called with.
struct handler_call {
    tsk::command_buffer_t* mCommandBuffer;
    pipeline_stage mStage;
    memory_access mAccess;
    // The handle is stored at the time of the call. The sync may hand the command buffer on
    // afterwards, and then the pointer no longer leads to a usable object while the handle still
    // identifies it.
    vk::CommandBuffer mHandle;
    // Reads the handle through the pointer, so the command buffer must not be null and must be
    // alive during the call.
    handler_call(tsk::command_buffer_t* command_buffer, pipeline_stage stage, memory_access access)
        : mCommandBuffer(command_buffer), mStage(stage), mAccess(access), mHandle(command_buffer->handle()) {}
    // Compares all four members, so two equal calls agree on the object, the handle, the stage and
    // the access.
    bool operator==(const handler_call&) const = default;
};

// Shared fixture for the strategies that need a device. It owns the command buffers that lifetime
// handlers receive and ends them in a fixed order: wait for the queue, drop the command buffers,
// then let the base class take down the rest.
class sync_test : public gpu_test {
protected:
    void TearDown() override {
        // Vulkan forbids freeing a command buffer that is still pending, so the queue must be idle
        // before mKept is cleared.
        sync_queue().handle().waitIdle();
        mKept.clear();
        gpu_test::TearDown();
    }

    // A lifetime handler that keeps the command buffers it is given until TearDown.
    tsk::command_buffer_lifetime_handler keep_until_teardown() {
        // The capacity also limits a test to eight kept command buffers. Calling this function
        // again changes nothing while that capacity is there.
        mKept.reserve(8); // a growing vector would copy the holders, which they refuse
        // The handler captures the fixture by pointer, so a sync holding it must not outlive the
        // test.
        return [this](tsk::owning_resource<tsk::command_buffer_t> command_buffer) {
            mKept.push_back(std::move(command_buffer));
        };
    }

    std::vector<tsk::owning_resource<tsk::command_buffer_t>> mKept;
};

// A plain TEST without the GPU fixture: choosing the type has to work on the stored settings
// alone, with no device, pool or queue.
TEST(sync_strategy, effective_type_follows_the_first_rule_that_applies) {
    tsk::command_buffer_t unused; // never recorded: the factories only keep a reference
    const auto semaphore_handler = [](tsk::owning_resource<tsk::semaphore_t>) {};
    const auto lifetime_handler = [](tsk::owning_resource<tsk::command_buffer_t>) {};
    struct type_case {
        const char* mName;
        sync mSync;
        // What the factory stored, as opposed to the type the sync will act on. Empty means that
        // no type was stored and the effective one follows from the handlers.
        std::optional<sync_type> mStoredType;
        sync_type mEffective;
    };
    // The rows show the order of the rules. A semaphore handler wins over an existing command
    // buffer and over a stored type; an existing command buffer wins over the stored type and
    // counts as via_lifetime_handler; with nothing stored and no handler, the result is the wait
    // with a warning. The std::move calls are needed because a sync is moved, not copied, into its
    // row.
    type_case cases[] = {
        {"not required", sync::not_required(), sync_type::not_required, sync_type::not_required},
        {"wait idle", sync::wait_idle(true), sync_type::wait_idle, sync_type::wait_idle},
        {"wait idle with warning", sync::wait_idle(false), std::nullopt, sync_type::wait_idle_with_warning},
        {"lifetime handler", sync::with_barriers(lifetime_handler), std::nullopt, sync_type::via_lifetime_handler},
        {"existing command buffer: the source rule comes before the stored type",
         sync::with_barriers_into_existing_command_buffer(unused), sync_type::by_existing_command_buffer,
         sync_type::via_lifetime_handler},
        {"by return", sync::with_barriers_by_return(), sync_type::by_return, sync_type::by_return},
        {"semaphore handler", sync::with_barriers_via_semaphore(semaphore_handler), std::nullopt,
         sync_type::via_semaphore},
        {"a semaphore handler overrides an existing command buffer",
         std::move(sync::with_barriers_into_existing_command_buffer(unused).set_semaphore_handler(semaphore_handler)),
         sync_type::by_existing_command_buffer, sync_type::via_semaphore},
        {"a semaphore handler overrides a stored type",
         std::move(sync::not_required().set_semaphore_handler(semaphore_handler)), sync_type::not_required,
         sync_type::via_semaphore},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.mSync.type(), c.mStoredType) << c.mName;
        EXPECT_EQ(c.mSync.effective_type(), c.mEffective) << c.mName;
        // Asking for the type must not allocate anything: a sync gets its own command buffer only
        // once one is needed.
        EXPECT_FALSE(c.mSync.has_own_command_buffer()) << c.mName;
    }
}

TEST_F(sync_test, markers_record_nothing_and_are_told_apart_from_other_handlers) {
    // Called directly, the markers touch nothing: not even a command buffer without a handle.
    tsk::command_buffer_t unused;
    EXPECT_NO_THROW(sync::use_master_before_handler(unused, pipeline_stage::transfer, std::nullopt));
    EXPECT_NO_THROW(sync::use_master_after_handler(unused, pipeline_stage::transfer, std::nullopt));
    EXPECT_FALSE(unused.handle());
    EXPECT_EQ(unused.state(), tsk::recording_state::allocated);

    // Given to an auxiliary sync, a marker stands for the master's handler; a
    // handler that merely calls the marker is a handler of its own.
    for (const bool marker : {true, false}) {
        // The second round is the counterpart of the first: the same functions end up being
        // called, but through lambdas, so the sync sees handlers other than the markers.
        SCOPED_TRACE(marker ? "the markers" : "handlers that call the markers");
        int master_before = 0;
        int master_after = 0;
        // The by-return strategy suits this test because the final submit_and_sync just fetches
        // the command buffer. Nothing reaches the queue, and no unfetched command buffer is left
        // for the destructor to complain about.
        auto master = sync::with_barriers_by_return(
            [&](tsk::command_buffer_t&, pipeline_stage, std::optional<tsk::read_memory_access>) { ++master_before; },
            [&](tsk::command_buffer_t&, pipeline_stage, std::optional<tsk::write_memory_access>) { ++master_after; });
        // The marker function itself is assigned here. That identity is what the auxiliary sync
        // recognises, not what the function does when called.
        tsk::before_operation_handler before = sync::use_master_before_handler;
        tsk::after_operation_handler after = sync::use_master_after_handler;
        if (!marker) {
            before = [](tsk::command_buffer_t& cb, pipeline_stage stage, std::optional<tsk::read_memory_access> a) {
                sync::use_master_before_handler(cb, stage, a);
            };
            after = [](tsk::command_buffer_t& cb, pipeline_stage stage, std::optional<tsk::write_memory_access> a) {
                sync::use_master_after_handler(cb, stage, a);
            };
        }
        {
            auto auxiliary = sync::auxiliary_with_barriers(master, std::move(before), std::move(after));
            // For an auxiliary sync this is the command buffer of the master, so everything
            // recorded here goes into the master's work.
            auto& command_buffer = auxiliary.get_or_create_command_buffer();
            auxiliary.handle_before_operation(command_buffer, pipeline_stage::transfer, std::nullopt);
            auxiliary.handle_after_operation(command_buffer, pipeline_stage::transfer, std::nullopt);
        }
        // No operation of the master has run yet, so a count of 1 can only come from the auxiliary
        // sync having used the master's handler.
        EXPECT_EQ(master_before, marker ? 1 : 0);
        EXPECT_EQ(master_after, marker ? 1 : 0);
        // The master's own handlers are still there exactly when no marker took them.
        EXPECT_EQ(static_cast<bool>(master.before_handler()), !marker);
        EXPECT_EQ(static_cast<bool>(master.after_handler()), !marker);
        (void)master.submit_and_sync();
    }
}

TEST_F(sync_test, wait_idle_submits_waits_and_warns_only_without_the_flag) {
    struct wait_case {
        // True asks for silence; false makes the strategy log a warning each time it waits.
        bool mDontWarn;
        std::string mExpectedLog;
    };
    const wait_case cases[] = {
        {true, ""},
        {false, "WARN: Performing waitIdle on queue 0 in order to sync because no other type of handler is present. "
                "| file[sync.cpp] line[368]\n"},
    };
    for (const auto& c : cases) {
        // A fresh buffer per round, so the words checked at the end cannot stem from the round
        // before.
        host_readable_buffer buffer(root(), 16);
        bool handler_ran = false;
        bool released = false;
        // The before handler reaches the command buffer the sync created for the operation.
        auto strategy = sync::wait_idle(c.mDontWarn);
        // wait_idle is called with the flag alone, so the handler is installed afterwards through
        // the reference that before_handler() returns.
        strategy.before_handler() = [&](tsk::command_buffer_t& command_buffer, pipeline_stage,
                                        std::optional<tsk::read_memory_access>) {
            EXPECT_EQ(command_buffer.state(), recording_state::recording);
            // The command buffer is recorded for a single submission, so it must not be submitted
            // a second time.
            EXPECT_EQ(command_buffer.begin_info().flags,
                      vk::CommandBufferUsageFlags(vk::CommandBufferUsageFlagBits::eOneTimeSubmit));
            // Two separate hooks: the first runs after execution, the second when the command
            // buffer is destroyed. Both write to locals of this round, which is fine because the
            // strategy finishes with the command buffer before the fill returns.
            command_buffer.set_post_execution_handler([&handler_ran] { handler_ran = true; });
            command_buffer.set_custom_deleter([&released] { released = true; });
        };
        testing::internal::CaptureStdout();
        const auto returned = fill_through_sync(buffer, 42, std::move(strategy));
        const auto log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(log, c.mExpectedLog);
        // Only the by-return strategy gives a command buffer back; the others return an empty
        // optional.
        EXPECT_FALSE(returned.has_value());
        EXPECT_TRUE(handler_ran);
        EXPECT_TRUE(released) << "the command buffer is destroyed once the queue is idle";
        // No wait is needed before reading, since the strategy has already waited for the queue.
        EXPECT_EQ(buffer.words(), filled(16, 42));
    }
}

TEST_F(sync_test, with_barriers_hands_the_submitted_command_buffer_to_the_lifetime_handler) {
    host_readable_buffer buffer(root(), 16);
    std::vector<handler_call> before_calls;
    std::vector<handler_call> after_calls;
    // Keeps the command buffer alive past the handler call. Letting it go inside the handler would
    // free it while the queue may still be executing it.
    std::optional<tsk::owning_resource<tsk::command_buffer_t>> kept;
    auto strategy = sync::with_barriers(
        [&kept](tsk::owning_resource<tsk::command_buffer_t> command_buffer) {
            // The handler is called after the submission, so what it receives may still be running
            // and must be kept until the queue is done with it.
            EXPECT_EQ(command_buffer->state(), recording_state::submitted);
            kept = std::move(command_buffer);
        },
        [&before_calls](tsk::command_buffer_t& cb, pipeline_stage stage, std::optional<tsk::read_memory_access> a) {
            // An absent access is recorded as none, which makes it differ from the transfer_read
            // expected below.
            before_calls.push_back({&cb, stage, a ? a->mMemoryAccess : memory_access::none});
        },
        [&after_calls](tsk::command_buffer_t& cb, pipeline_stage stage, std::optional<tsk::write_memory_access> a) {
            after_calls.push_back({&cb, stage, a ? a->mMemoryAccess : memory_access::none});
            // A handler given here replaces the default one, so it has to call the default itself
            // for the barrier after the fill to be recorded.
            sync::default_handler_after_operation(cb, stage, a);
        });
    testing::internal::CaptureStdout();
    const auto returned = fill_through_sync(buffer, 7, std::move(strategy));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(returned.has_value());
    // An assertion that ends the test, because the optional is dereferenced below.
    ASSERT_TRUE(kept.has_value());
    // The handlers saw the command buffer while the sync held it; the handle tells it is the same one.
    ASSERT_EQ(before_calls.size(), 1u);
    ASSERT_EQ(after_calls.size(), 1u);
    EXPECT_EQ(before_calls.front().mCommandBuffer, after_calls.front().mCommandBuffer);
    EXPECT_EQ(before_calls.front().mHandle, (*kept)->handle());
    EXPECT_EQ(before_calls.front().mStage, pipeline_stage::transfer);
    EXPECT_EQ(before_calls.front().mAccess, memory_access::transfer_read);
    EXPECT_EQ(after_calls.front().mStage, pipeline_stage::transfer);
    EXPECT_EQ(after_calls.front().mAccess, memory_access::transfer_write);
    // This strategy does not wait, so the test must do so before it reads the buffer on the host.
    sync_queue().handle().waitIdle();
    EXPECT_EQ(buffer.words(), filled(16, 7));
}

TEST_F(sync_test, with_barriers_rejects_an_empty_lifetime_handler_before_anything_is_recorded) {
    // The count is taken before the call and compared after it, so a command buffer that took a
    // share of the pool and kept it would show up.
    const long shares = tsk::sync::default_command_pool->handle_share_count();
    EXPECT_THROW(sync::with_barriers(tsk::command_buffer_lifetime_handler{}), tsk::logic_error);
    EXPECT_EQ(tsk::sync::default_command_pool->handle_share_count(), shares);
}

TEST_F(sync_test, into_an_existing_command_buffer_records_and_leaves_the_rest_to_its_owner) {
    host_readable_buffer buffer(root(), 16);
    auto command_buffer = tsk::sync::default_command_pool->alloc_command_buffer({});
    // The caller begins the recording itself; the sync adds its commands to a command buffer that
    // is already open.
    command_buffer->start_recording();
    bool before_ran = false;
    testing::internal::CaptureStdout();
    {
        auto strategy = sync::with_barriers_into_existing_command_buffer(
            command_buffer, [&before_ran](tsk::command_buffer_t&, pipeline_stage,
                                          std::optional<tsk::read_memory_access>) { before_ran = true; });
        // The addresses are compared because the sync must work on the caller's object itself, not
        // on another command buffer.
        EXPECT_EQ(&strategy.get_or_create_command_buffer(), &command_buffer.get());
        // The sync only refers to the command buffer. This is what separates it from strategies
        // that must submit and hand over what they own.
        EXPECT_FALSE(strategy.has_own_command_buffer());
        EXPECT_FALSE(fill_through_sync(buffer, 5, std::move(strategy)).has_value());
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the sync logs nothing when destroyed";
    EXPECT_TRUE(before_ran);
    // Work added by the caller after the fill could still go into the same command buffer.
    EXPECT_EQ(command_buffer->state(), recording_state::recording) << "neither ended nor submitted";

    // Ending, submitting and waiting are left to the caller, in this order: a command buffer has
    // to be ended before it may be submitted, and the host may read the result only after the
    // wait.
    command_buffer->finish_recording();
    sync_queue().submit(command_buffer);
    sync_queue().handle().waitIdle();
    EXPECT_EQ(buffer.words(), filled(16, 5));
}

TEST_F(sync_test, auxiliary_syncs_record_into_the_master_and_take_its_before_handler_once) {
    host_readable_buffer first(root(), 16);
    host_readable_buffer second(root(), 16);
    host_readable_buffer own(root(), 16);
    std::vector<handler_call> master_before_calls;
    auto master = sync::with_barriers(
        keep_until_teardown(),
        [&master_before_calls](tsk::command_buffer_t& cb, pipeline_stage stage,
                               std::optional<tsk::read_memory_access> a) {
            master_before_calls.push_back({&cb, stage, a ? a->mMemoryAccess : memory_access::none});
        },
        sync::default_handler_after_operation);
    // The master allocates on demand, so at this point it has nothing to submit.
    EXPECT_FALSE(master.has_own_command_buffer());

    {
        // Making the auxiliary sync already allocates and begins the master's command buffer.
        auto unused = sync::auxiliary_with_barriers(master, sync::use_master_before_handler, {});
        ASSERT_TRUE(master.has_own_command_buffer());
        EXPECT_EQ(master.get_or_create_command_buffer().state(), recording_state::recording);
        // This sync asks for the before handler but never runs an operation. The master's handler
        // must survive that, since the first fill below still finds it and the total stays at one
        // call.
        EXPECT_TRUE(unused.records_into_existing_command_buffer());
    }
    // Address and handle are noted now, while the master still owns the command buffer, for
    // comparison after the master is moved and after the submission.
    tsk::command_buffer_t* master_command_buffer = &master.get_or_create_command_buffer();
    const vk::CommandBuffer master_handle = master_command_buffer->handle();

    // Two fills of different buffers: no barrier is needed between them.
    const auto barrier_after = [](tsk::command_buffer_t& cb, pipeline_stage stage,
                                  std::optional<tsk::write_memory_access> a) {
        sync::default_handler_after_operation(cb, stage, a);
    };
    EXPECT_FALSE(fill_through_sync(
                     first, 1, sync::auxiliary_with_barriers(master, sync::use_master_before_handler, barrier_after))
                     .has_value());
    // The first fill has already used up the master's before handler, so the marker finds nothing
    // to take here and the operation runs without one.
    EXPECT_FALSE(fill_through_sync(
                     second, 2, sync::auxiliary_with_barriers(master, sync::use_master_before_handler, barrier_after))
                     .has_value());
    // Exactly one call from two fills, and it names the master's command buffer although an
    // auxiliary sync made the call.
    EXPECT_EQ(master_before_calls, (std::vector<handler_call>{{master_command_buffer, pipeline_stage::transfer,
                                                               memory_access::transfer_read}}));
    EXPECT_FALSE(master.before_handler()) << "the master's before handler was taken over";
    EXPECT_TRUE(master.after_handler()) << "the after handler was not asked for";
    EXPECT_EQ(master_command_buffer->state(), recording_state::recording) << "nothing submitted yet";
    EXPECT_EQ(mKept.size(), 0u);

    // The master's own operation submits everything at once.
    // Moving the master keeps its command buffer where it is.
    sync moved_master(std::move(master));
    EXPECT_EQ(&moved_master.get_or_create_command_buffer(), master_command_buffer);
    EXPECT_FALSE(fill_through_sync(own, 3, std::move(moved_master)).has_value());
    // The count stays at one: the handler was taken over earlier, so the master's own operation
    // has none left to run.
    EXPECT_EQ(master_before_calls.size(), 1u);
    // One command buffer for three fills: the auxiliary syncs did not submit anything of their
    // own. The assertion must hold before front() is used.
    ASSERT_EQ(mKept.size(), 1u);
    EXPECT_EQ(mKept.front()->handle(), master_handle);
    EXPECT_EQ(mKept.front()->state(), recording_state::submitted);
    sync_queue().handle().waitIdle();
    EXPECT_EQ(first.words(), filled(16, 1));
    EXPECT_EQ(second.words(), filled(16, 2));
    EXPECT_EQ(own.words(), filled(16, 3));
}

// Which of the master's handlers an auxiliary sync takes over follows the handlers
// it is given: only the marker functions themselves ask for the master's handlers.
// A handler that merely calls a marker, or another plain function of the same
// signature, is an ordinary handler and leaves the master's handler where it is.
enum class aux_handler { none, marker, wrapped_marker, plain };

// One combination of handlers for the auxiliary sync, and which of the master's two handlers it
// should take over as a result.
struct handler_takeover_case {
    std::string mName;
    aux_handler mBefore;
    aux_handler mAfter;
    // The master's before and after handlers taken over by the auxiliary sync.
    bool mBeforeTaken;
    bool mAfterTaken;
};

void PrintTo(const handler_takeover_case& c, std::ostream* os) {
    *os << c.mName;
}

// Combines the GPU fixture and its kept command buffers with a parameter. TestWithParam is not
// used because sync_test already brings the GoogleTest base.
class sync_handler_takeover : public sync_test, public testing::WithParamInterface<handler_takeover_case> {};

TEST_P(sync_handler_takeover, runs_each_master_handler_once_in_the_sync_that_takes_it) {
    const handler_takeover_case& c = GetParam();
    // Two buffers, one for the auxiliary operation and one for the master's, so each fill can be
    // checked on its own.
    host_readable_buffer first(root(), 16);
    host_readable_buffer own(root(), 16);
    int master_before_calls = 0;
    int master_after_calls = 0;
    int wrapped_calls = 0;
    auto master = sync::with_barriers(
        keep_until_teardown(),
        [&master_before_calls](tsk::command_buffer_t&, pipeline_stage, std::optional<tsk::read_memory_access>) {
            ++master_before_calls;
        },
        [&master_after_calls](tsk::command_buffer_t& cb, pipeline_stage stage,
                              std::optional<tsk::write_memory_access> a) {
            ++master_after_calls;
            // Counting replaces the default behaviour, so the barrier is still recorded by calling
            // the default handler.
            sync::default_handler_after_operation(cb, stage, a);
        });

    tsk::before_operation_handler before;
    // The none case leaves the handler empty, which is different from passing a marker: an empty
    // handler asks for nothing.
    switch (c.mBefore) {
    case aux_handler::none:
        break;
    case aux_handler::marker:
        before = sync::use_master_before_handler;
        break;
    case aux_handler::wrapped_marker:
        before = [&wrapped_calls](tsk::command_buffer_t& cb, pipeline_stage stage,
                                  std::optional<tsk::read_memory_access> a) {
            // Shows that the wrapper really ran. The call to the marker after it does nothing, so
            // the master's handler must stay untouched.
            ++wrapped_calls;
            sync::use_master_before_handler(cb, stage, a);
        };
        break;
    case aux_handler::plain:
        before = [](tsk::command_buffer_t&, pipeline_stage, std::optional<tsk::read_memory_access>) {};
        break;
    }
    tsk::after_operation_handler after;
    switch (c.mAfter) {
    case aux_handler::none:
        break;
    case aux_handler::marker:
        after = sync::use_master_after_handler;
        break;
    case aux_handler::wrapped_marker:
        after = [&wrapped_calls](tsk::command_buffer_t& cb, pipeline_stage stage,
                                 std::optional<tsk::write_memory_access> a) {
            ++wrapped_calls;
            sync::use_master_after_handler(cb, stage, a);
        };
        break;
    case aux_handler::plain:
        // An ordinary function with the same signature as the marker. It shows that being a plain
        // function is not enough to count as one.
        after = sync::default_handler_after_operation;
        break;
    }
    // Each wrapper is expected to run once, since a single operation goes through the auxiliary
    // sync: the row before_handler_calling_the_marker gives 1 + 0 = 1, and plain_handlers gives 0.
    const int wrappers =
        (c.mBefore == aux_handler::wrapped_marker ? 1 : 0) + (c.mAfter == aux_handler::wrapped_marker ? 1 : 0);

    // The auxiliary sync is a temporary, so it is gone before the master's handlers are inspected.
    fill_through_sync(first, 1, sync::auxiliary_with_barriers(master, std::move(before), std::move(after)));
    EXPECT_EQ(wrapped_calls, wrappers);
    EXPECT_EQ(master_before_calls, c.mBeforeTaken ? 1 : 0);
    EXPECT_EQ(master_after_calls, c.mAfterTaken ? 1 : 0);
    // A handler that was taken leaves an empty slot in the master; that is what prevents it from
    // running twice.
    EXPECT_EQ(static_cast<bool>(master.before_handler()), !c.mBeforeTaken);
    EXPECT_EQ(static_cast<bool>(master.after_handler()), !c.mAfterTaken);

    // The master's own operation runs the handlers it still has; the taken ones ran
    // once, in the auxiliary sync. Its fill follows the first one's barrier when the
    // after handler was taken, and the two writes are of different buffers anyway.
    fill_through_sync(own, 2, std::move(master));
    // The total is one in every row, only the place differs: in before_marker the auxiliary sync
    // accounts for the call (1 + 0), in plain_handlers the master does (0 + 1).
    EXPECT_EQ(master_before_calls, 1);
    EXPECT_EQ(master_after_calls, 1);
    sync_queue().handle().waitIdle();
    EXPECT_EQ(first.words(), filled(16, 1));
    EXPECT_EQ(own.words(), filled(16, 2));
}

// Two rows use one marker each, so that a mix-up of the before and after sides would show;
// both_markers takes both handlers, and the last three rows take neither. The names must be
// unique, as they become part of the test names.
INSTANTIATE_TEST_SUITE_P(
    cases, sync_handler_takeover,
    testing::Values(handler_takeover_case{"before_marker", aux_handler::marker, aux_handler::plain, true, false},
                    handler_takeover_case{"after_marker", aux_handler::none, aux_handler::marker, false, true},
                    handler_takeover_case{"both_markers", aux_handler::marker, aux_handler::marker, true, true},
                    handler_takeover_case{"before_handler_calling_the_marker", aux_handler::wrapped_marker,
                                          aux_handler::plain, false, false},
                    handler_takeover_case{"after_handler_calling_the_marker", aux_handler::none,
                                          aux_handler::wrapped_marker, false, false},
                    handler_takeover_case{"plain_handlers", aux_handler::plain, aux_handler::plain, false, false}),
    [](const auto& info) { return info.param.mName; });

TEST_F(sync_test, by_return_gives_back_the_ended_command_buffer_unsubmitted) {
    host_readable_buffer buffer(root(), 16);
    auto returned = fill_through_sync(buffer, 8, sync::with_barriers_by_return());
    ASSERT_TRUE(returned.has_value());
    // The state is recorded, not recording: the sync has ended the command buffer, so the caller
    // can submit it without another step.
    EXPECT_EQ((*returned)->state(), recording_state::recorded);
    // From here the caller is responsible. The optional keeps the command buffer alive over the
    // wait, so it is freed only after the queue has finished with it.
    sync_queue().submit(*returned);
    sync_queue().handle().waitIdle();
    EXPECT_EQ(buffer.words(), filled(16, 8));
}

TEST_F(sync_test, via_semaphore_hands_over_a_semaphore_that_owns_the_work_and_its_waits) {
    host_readable_buffer earlier(root(), 16);
    host_readable_buffer buffer(root(), 16);
    // The log is shared so that each deleter holds it by value and may run at any later time. The
    // order of its entries is the order of destruction.
    auto log = std::make_shared<std::vector<std::string>>();

    // An earlier submission whose semaphore this one waits on.
    auto earlier_semaphore = sync_queue().submit_and_handle_with_semaphore([&] {
        // The lambda is called at once and its result is passed straight to the queue, which
        // leaves no name behind for a command buffer the test no longer owns.
        auto command_buffer = tsk::sync::default_command_pool->alloc_command_buffer({});
        command_buffer->start_recording();
        earlier.record_fill(command_buffer, 1);
        command_buffer->finish_recording();
        return command_buffer;
    }());
    // Runs when the semaphore is destroyed, which makes the end of its life visible in the log.
    earlier_semaphore->set_custom_deleter([log] { log->push_back("waited semaphore"); });
    std::vector<tsk::owning_resource<tsk::semaphore_t>> waits;
    waits.push_back(std::move(earlier_semaphore));

    std::optional<tsk::owning_resource<tsk::semaphore_t>> handed_over;
    auto strategy = sync::with_barriers_via_semaphore(
        [&handed_over](tsk::owning_resource<tsk::semaphore_t> semaphore) { handed_over = std::move(semaphore); },
        std::move(waits),
        [log](tsk::command_buffer_t& cb, pipeline_stage, std::optional<tsk::read_memory_access>) {
            // The command buffer is created inside the sync, so the before handler is where the
            // test can reach it and attach a deleter.
            cb.set_custom_deleter([log] { log->push_back("command buffer"); });
        });
    // Nothing is returned, because the result goes to the semaphore handler instead.
    EXPECT_FALSE(fill_through_sync(buffer, 2, std::move(strategy)).has_value());
    ASSERT_TRUE(handed_over.has_value());
    EXPECT_TRUE((*handed_over)->handle());

    sync_queue().handle().waitIdle();
    EXPECT_EQ(earlier.words(), filled(16, 1));
    EXPECT_EQ(buffer.words(), filled(16, 2));
    // The queue is idle here, so both objects could have been released by now; the handed-over
    // semaphore is what keeps them.
    EXPECT_TRUE(log->empty()) << "the work lives as long as the semaphore";
    handed_over.reset();
    // The order counts: the command buffer that waited goes first, then the semaphore it waited
    // on.
    EXPECT_EQ(*log, (std::vector<std::string>{"command buffer", "waited semaphore"}));
}

TEST_F(sync_test, strategies_without_a_semaphore_release_the_wait_semaphores) {
    host_readable_buffer buffer(root(), 16);
    bool released = false;
    // Nothing ever signals this semaphore, so a submission that waited on it could not complete.
    // The strategy must let go of it without waiting on it.
    auto semaphore = root().create_semaphore();
    semaphore->set_custom_deleter([&released] { released = true; });
    auto strategy = sync::wait_idle(true);
    strategy.add_wait_semaphore(std::move(semaphore));
    fill_through_sync(buffer, 3, std::move(strategy));
    // Released by the time the fill has returned, so the holder does not pile up semaphores nobody
    // waits for.
    EXPECT_TRUE(released);
    EXPECT_EQ(buffer.words(), filled(16, 3));
}

TEST_F(sync_test, wait_semaphores_a_strategy_does_not_wait_on_outlive_the_work_that_signals_them) {
    // Each wait semaphore comes from an earlier submission that may still run and
    // owns that submission's command buffer: releasing it at once would destroy a
    // semaphore with a pending signal and free a pending command buffer, which the
    // validation layer reports.
    using waits_t = std::vector<tsk::owning_resource<tsk::semaphore_t>>;
    struct release_case {
        const char* mName;
        // Takes the semaphores by value, so each row decides how they enter its strategy: through
        // add_wait_semaphore or straight through the factory.
        std::function<sync(waits_t)> mMake;
        bool mRecord; // false: the sync is destroyed without having been used
    };
    // For factories that are called without wait semaphores: adds them one by one and passes the
    // finished sync on.
    const auto with = [](sync strategy, waits_t waits) {
        for (auto& semaphore : waits) {
            strategy.add_wait_semaphore(std::move(semaphore));
        }
        return strategy;
    };
    // The rows cover four ways for a sync to end without waiting on its semaphores: the work is
    // submitted, is handed back, is refused with an error, or was never recorded.
    const release_case cases[] = {
        {"lifetime handler", [&](waits_t w) { return with(sync::with_barriers(keep_until_teardown()), std::move(w)); },
         true},
        {"by return", [&](waits_t w) { return with(sync::with_barriers_by_return(), std::move(w)); }, true},
        {"not required, raising", [&](waits_t w) { return with(sync::not_required(), std::move(w)); }, true},
        {"semaphore strategy never used",
         [](waits_t w) {
             return sync::with_barriers_via_semaphore([](tsk::owning_resource<tsk::semaphore_t>) {}, std::move(w));
         },
         false},
    };
    host_readable_buffer earlier(root(), 16);
    host_readable_buffer buffer(root(), 16);
    for (const auto& c : cases) {
        // Each round begins with a real submission, so the semaphore it yields has a signal
        // pending when the strategy under test receives it.
        auto command_buffer = tsk::sync::default_command_pool->alloc_command_buffer({});
        command_buffer->start_recording();
        earlier.record_fill(command_buffer, 1);
        command_buffer->finish_recording();
        auto pending = sync_queue().submit_and_handle_with_semaphore(std::move(command_buffer));
        bool released = false;
        // The deleter has to be attached before the semaphore is moved into the vector, as the
        // name pending is empty afterwards.
        pending->set_custom_deleter([&released] { released = true; });
        waits_t waits;
        waits.push_back(std::move(pending));
        auto strategy = c.mMake(std::move(waits));
        // The counter belongs to the root and keeps what earlier steps added, so only the
        // difference over this round is of interest.
        const auto errors_before = root().validation_error_count();

        testing::internal::CaptureStdout();
        if (c.mRecord) {
            try {
                auto returned = fill_through_sync(buffer, 2, std::move(strategy));
                // Only the by-return row gets here. The inner scope ends the life of the command
                // buffer, so the wait has to come before the closing brace.
                if (returned) {
                    sync_queue().submit(**returned);
                    sync_queue().handle().waitIdle();
                }
            } catch (const tsk::runtime_error&) {
                // not_required refuses the recorded work
            }
        } else {
            // Moving into a local of this block destroys the sync at once, without any command
            // buffer having been requested.
            sync unused(std::move(strategy));
        }
        // Ends the capture and drops the text. What the strategies log is covered by other tests;
        // this one is about lifetimes.
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(released) << c.mName;
        EXPECT_EQ(root().validation_error_count(), errors_before) << c.mName;
        // The earlier fill must have completed with its result intact, even though its semaphore
        // has already been released.
        sync_queue().handle().waitIdle();
        EXPECT_EQ(earlier.words(), filled(16, 1)) << c.mName;
    }
}

TEST_F(sync_test, not_required_with_recorded_work_raises_and_frees_the_unsubmitted_command_buffer_quietly) {
    host_readable_buffer buffer(root(), 16);
    bool released = false;
    auto strategy = sync::not_required();
    // The handler runs as part of the operation, so work is recorded before the strategy finds out
    // that it may not submit it.
    strategy.before_handler() = [&released](tsk::command_buffer_t& cb, pipeline_stage,
                                            std::optional<tsk::read_memory_access>) {
        cb.set_custom_deleter([&released] { released = true; });
    };
    testing::internal::CaptureStdout();
    try {
        // The error comes from finishing the sync, not from creating it: not_required is accepted
        // as long as nothing was recorded.
        fill_through_sync(buffer, 1, std::move(strategy));
        ADD_FAILURE() << "no error under not_required";
    } catch (const tsk::runtime_error& error) {
        EXPECT_STREQ(error.what(), "You were wrong with your assumption that there was no sync required! => "
                                   "Provide a concrete sync strategy!");
    }
    // The capture ends only after the catch block, so it includes whatever the destructor of the
    // sync logged while the error unwound.
    const auto log = testing::internal::GetCapturedStdout();
    // The error unwound past the sync: its own line says what is wrong, and no
    // second line calls the dropped command buffer a bug.
    EXPECT_FALSE(contains(log, not_submitted_line)) << log;
    EXPECT_TRUE(released) << "the unsubmitted command buffer is freed with the sync";
}

TEST_F(sync_test, destroying_a_sync_that_still_holds_its_command_buffer_logs_an_error) {
    struct unfinished_case {
        const char* mName;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        sync (*mMake)();
        // Which line appears depends on the strategy: by-return complains that nobody fetched the
        // command buffer, the two waits that it was not submitted.
        std::string mExpectedLog;
    };
    const unfinished_case cases[] = {
        {"by return, never fetched", [] { return sync::with_barriers_by_return(); }, by_return_not_fetched_line},
        {"wait idle, never submitted", [] { return sync::wait_idle(true); }, not_submitted_line},
        {"warned wait idle, never submitted", [] { return sync::wait_idle(false); }, not_submitted_line},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        {
            auto strategy = c.mMake();
            // Creating the command buffer is all it takes; the sync then owns something
            // unfinished, even with no command recorded.
            strategy.get_or_create_command_buffer();
        }
        // The whole output is compared, so the warned wait must not print its waiting message
        // here: it never came to waiting.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.mExpectedLog) << c.mName;
    }
}

TEST_F(sync_test, moving_a_sync_hands_over_everything_and_leaves_a_silent_not_required_sync) {
    host_readable_buffer buffer(root(), 16);
    auto source = sync::wait_idle(true);
    // This reference is used again after the move, which relies on the command buffer staying at
    // the same address.
    auto& command_buffer = source.get_or_create_command_buffer();
    buffer.record_fill(command_buffer, 9);
    testing::internal::CaptureStdout();
    {
        sync target(std::move(source));
        // The source is read after the move on purpose. It has to be a valid sync with nothing to
        // submit, or its destructor would report a command buffer that now belongs to the target.
        EXPECT_EQ(source.type(), sync_type::not_required);
        EXPECT_FALSE(source.has_own_command_buffer());
        EXPECT_FALSE(source.before_handler());
        EXPECT_EQ(target.type(), sync_type::wait_idle);
        EXPECT_EQ(&target.get_or_create_command_buffer(), &command_buffer);
        // The target does the work the source had begun: the fill was recorded before the move and
        // is submitted only now.
        EXPECT_FALSE(target.submit_and_sync().has_value());
    }
    // The target is destroyed inside the block, so the capture would include a complaint from its
    // destructor.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(buffer.words(), filled(16, 9));
}

TEST_F(sync_test, default_after_handler_makes_the_operations_writes_visible_to_later_reads) {
    // Synchronization validation reports a read-after-write hazard on the source
    // buffer unless the handler's barrier covers the fill's stage and write access.
    host_readable_buffer source(root(), 16);
    host_readable_buffer destination(root(), 16);
    auto command_buffer = tsk::sync::default_command_pool->alloc_command_buffer({});
    command_buffer->start_recording();
    source.record_fill(command_buffer, 21);
    // The barrier has to sit between the fill and the copy, as it orders the commands before it
    // against those after it.
    sync::default_handler_after_operation(command_buffer, pipeline_stage::transfer,
                                          tsk::write_memory_access{memory_access::transfer_write});
    source.record_copy_to(command_buffer, destination);
    command_buffer->finish_recording();
    sync_queue().submit(command_buffer);
    sync_queue().handle().waitIdle();
    // Matching words alone would not prove the barrier, because the copy may happen to read the
    // right data without it.
    EXPECT_EQ(destination.words(), filled(16, 21));
}

TEST_F(sync_test, default_after_handler_rejects_a_write_access_that_only_reads) {
    auto command_buffer = tsk::sync::default_command_pool->alloc_command_buffer({});
    command_buffer->start_recording();
    // The wrapper type does not keep a read-only flag out, so the mistake is found at run time and
    // reported as an error.
    EXPECT_THROW(sync::default_handler_after_operation(command_buffer, pipeline_stage::transfer,
                                                       tsk::write_memory_access{memory_access::memory_read}),
                 tsk::runtime_error);
    // The failed call leaves the command buffer in the recording state, and it can still be ended
    // normally.
    command_buffer->finish_recording();
}

TEST_F(sync_test, a_missing_default_pool_is_reported_when_a_command_buffer_is_needed) {
    // The default pool is static and used by every sync that needs a command buffer of its own, so
    // emptying it affects all of them.
    tsk::sync::default_command_pool = {};
    // Creating the strategy still succeeds: the pool is looked up when the command buffer is
    // requested, not in the factory.
    auto strategy = sync::wait_idle(true);
    try {
        strategy.get_or_create_command_buffer();
        ADD_FAILURE() << "no error without a default pool";
    } catch (const tsk::logic_error& error) {
        EXPECT_STREQ(error.what(), tsk::uninitialized_message);
    }
    // After the failure the sync owns nothing, so its destructor has nothing to report.
    EXPECT_FALSE(strategy.has_own_command_buffer());
}

TEST_F(sync_test, a_missing_default_queue_is_reported_before_anything_is_submitted) {
    host_readable_buffer buffer(root(), 16);
    // Only the queue is taken away. The pool is still set, so the command buffer is allocated and
    // the fill recorded before the missing queue is noticed.
    tsk::sync::default_queue = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_THROW(fill_through_sync(buffer, 1, sync::wait_idle(true)), tsk::logic_error);
    EXPECT_THROW(fill_through_sync(buffer, 2, sync::with_barriers(keep_until_teardown())), tsk::logic_error);
    const auto log = testing::internal::GetCapturedStdout();
    // Each sync still held its unsubmitted command buffer when the error unwound
    // past it; that is no bug of the sync's.
    EXPECT_FALSE(contains(log, not_submitted_line)) << log;
    // The lifetime handler is for submitted command buffers, so it must not have been called when
    // the submission never took place.
    EXPECT_TRUE(mKept.empty());
}

TEST_F(sync_test, submitting_strategies_without_their_command_buffer_raise_bad_optional_access) {
    const auto lifetime_handler = [](tsk::owning_resource<tsk::command_buffer_t>) {};
    const auto semaphore_handler = [](tsk::owning_resource<tsk::semaphore_t>) {};
    // No operation was recorded, so the optional that would hold the command buffer is empty, and
    // taking its value raises the standard exception.
    EXPECT_THROW(sync::wait_idle(true).submit_and_sync(), std::bad_optional_access);
    EXPECT_THROW(sync::with_barriers(lifetime_handler).submit_and_sync(), std::bad_optional_access);
    EXPECT_THROW(sync::with_barriers_via_semaphore(semaphore_handler).submit_and_sync(), std::bad_optional_access);
    // By-return raises the library's own error instead, so callers cannot handle all strategies
    // with a single exception type from the standard library.
    EXPECT_THROW(sync::with_barriers_by_return().submit_and_sync(), tsk::runtime_error);

    // The warned wait says what it is about to do before it finds nothing to submit.
    testing::internal::CaptureStdout();
    EXPECT_THROW(sync::wait_idle(false).submit_and_sync(), std::bad_optional_access);
    // Only the start of the line is compared, which keeps this check independent of the source
    // position at its end.
    EXPECT_TRUE(contains(testing::internal::GetCapturedStdout(), "WARN: Performing waitIdle on queue 0 "));
}

} // namespace
