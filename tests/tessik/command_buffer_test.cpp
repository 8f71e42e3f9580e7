// Command pools and command buffers on the real device: allocation, recording
// states, the chaining of custom deleters and post-execution handlers, the
// destruction order, and the checked global memory barrier.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_test.hpp"
#include "host_readable_buffer.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/command_pool.hpp"
#include "tsk/errors.hpp"
#include "tsk/fence.hpp"
#include "tsk/queue.hpp"
#include "tsk/semaphore.hpp"

namespace {

using kav_test::gpu_test;
using tsk::memory_access;
using tsk::pipeline_stage;
using tsk::recording_state;

// Fixture that gives each test a fresh pool, made from the shared root for its queue family and
// with no creation flags. Tests allocate from this pool, record, and go through submit_and_wait
// when the commands must have finished before something is checked or destroyed.
class command_buffer_test : public gpu_test {
protected:
    void SetUp() override {
        // The base set-up comes first because the next line already needs root().
        gpu_test::SetUp();
        mPool = root().create_command_pool(root().queue_family_index(), {});
    }
    void TearDown() override {
        // The pool must be gone before the base tear-down, since Vulkan requires a device's child
        // objects to be destroyed before the device. Assigning an empty holder gives up the
        // fixture's share at this point instead of in the destructor, which would be too late.
        mPool = {};
        gpu_test::TearDown();
    }

    // Submits and waits, so that the command buffer may be destroyed afterwards.
    void submit_and_wait(tsk::command_buffer_t& command_buffer) {
        sync_queue().submit(command_buffer);
        // This waits for the whole queue, so no fence is needed. Vulkan forbids freeing a command
        // buffer that is still pending, and the tests let theirs go out of scope soon after this
        // returns.
        sync_queue().handle().waitIdle();
    }

    // Holds one share of the pool handle, and each living command buffer holds another, so a share
    // count of 1 means that no command buffer is left.
    tsk::owning_resource<tsk::command_pool_t> mPool;
};

// Appends to a shared list when destroyed, to show when a hook's captures are released.
struct release_marker {
    // A share of its own keeps the list alive even if this marker is the last thing to be
    // destroyed. It is null after a move, which the destructor relies on.
    std::shared_ptr<std::vector<std::string>> mLog;
    std::string mName;
    release_marker(std::shared_ptr<std::vector<std::string>> log, std::string name)
        : mLog(std::move(log)), mName(std::move(name)) {}
    // A copy keeps a non-null log and so writes its own line when it dies. An extra copy of a hook
    // would therefore show up as a repeated entry in the expected lists.
    release_marker(const release_marker&) = default;
    // Moving empties the source's log pointer, so however often a lambda is moved into place, the
    // final holder alone reports the release.
    release_marker(release_marker&& other) noexcept : mLog(std::move(other.mLog)), mName(std::move(other.mName)) {}
    ~release_marker() {
        if (mLog) {
            mLog->push_back(mName + " released");
        }
    }
};

TEST_F(command_buffer_test, pool_keeps_its_family_and_creation_flags) {
    using flags = vk::CommandPoolCreateFlagBits;
    // These are the four combinations of the two flags, including none, so a flag that was dropped
    // or added by default would show in one of the cases.
    const vk::CommandPoolCreateFlags cases[] = {
        {}, flags::eTransient, flags::eResetCommandBuffer, flags::eTransient | flags::eResetCommandBuffer};
    for (const auto wanted : cases) {
        auto pool = root().create_command_pool(root().queue_family_index(), wanted);
        EXPECT_EQ(pool->create_flags(), wanted) << vk::to_string(wanted);
        EXPECT_EQ(pool->create_info().flags, wanted);
        EXPECT_EQ(pool->queue_family_index(), root().queue_family_index());
        EXPECT_EQ(pool->create_info().queueFamilyIndex, root().queue_family_index());
        EXPECT_TRUE(pool->handle());
    }
}

TEST_F(command_buffer_test, allocation_gives_an_unbegun_primary_buffer_holding_a_pool_share) {
    using usage = vk::CommandBufferUsageFlagBits;
    const vk::CommandBufferUsageFlags cases[] = {{}, usage::eOneTimeSubmit, usage::eSimultaneousUse};
    std::vector<tsk::owning_resource<tsk::command_buffer_t>> alive;
    alive.reserve(std::size(cases)); // a growing vector would copy the holders, which they refuse
    for (const auto wanted : cases) {
        // Read anew in each round because the earlier command buffers are still alive: the count
        // goes from 1 to 2, then 2 to 3, then 3 to 4.
        const long shares_before = mPool->handle_share_count();
        auto command_buffer = mPool->alloc_command_buffer(wanted);
        EXPECT_EQ(mPool->handle_share_count(), shares_before + 1);
        EXPECT_EQ(command_buffer->state(), recording_state::allocated);
        EXPECT_EQ(command_buffer->begin_info().flags, wanted) << vk::to_string(wanted);
        EXPECT_EQ(command_buffer->begin_info().pInheritanceInfo, nullptr);
        EXPECT_EQ(command_buffer->subpass_contents(), vk::SubpassContents::eInline);
        EXPECT_EQ(command_buffer->pool_handle(), mPool->handle());
        EXPECT_TRUE(command_buffer->handle());
        alive.push_back(std::move(command_buffer));
    }
    // Destroying the three command buffers must return their three shares, which leaves the
    // fixture's own.
    alive.clear();
    EXPECT_EQ(mPool->handle_share_count(), 1);
}

TEST_F(command_buffer_test, recording_states_follow_begin_end_and_submission) {
    auto command_buffer = mPool->alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit);
    command_buffer->start_recording();
    EXPECT_EQ(command_buffer->state(), recording_state::recording);
    command_buffer->finish_recording();
    EXPECT_EQ(command_buffer->state(), recording_state::recorded);
    submit_and_wait(command_buffer);
    EXPECT_EQ(command_buffer->state(), recording_state::submitted);
}

TEST_F(command_buffer_test, last_holder_of_the_pool_frees_itself_before_the_pool_goes) {
    // The validation layer reports a command buffer freed into a destroyed pool.
    auto command_buffer = mPool->alloc_command_buffer({});
    command_buffer->start_recording();
    command_buffer->finish_recording();
    submit_and_wait(command_buffer);
    // One share belongs to the fixture and one to the command buffer.
    EXPECT_EQ(mPool->handle_share_count(), 2);
    // The count falls to 1, so the pool handle has to stay valid for the command buffer that still
    // lives in it.
    mPool = {};
    // The command buffer must be freed first and its pool share, now the last one, given up
    // afterwards. The opposite order would free it into a pool that no longer exists.
    command_buffer = {};
}

TEST_F(command_buffer_test, destruction_drops_the_handler_uncalled_then_runs_deleters_newest_first) {
    auto log = std::make_shared<std::vector<std::string>>();
    {
        auto command_buffer = mPool->alloc_command_buffer({});
        // Nothing is recorded or submitted in this test, so an entry "handler ran" could come from
        // destruction alone.
        command_buffer->set_post_execution_handler(
            [log, marker = release_marker(log, "handler")] { log->push_back("handler ran"); });
        command_buffer->set_custom_deleter(
            [log, marker = release_marker(log, "first deleter")] { log->push_back("first deleter ran"); });
        auto& returned = command_buffer->set_custom_deleter(
            [log, marker = release_marker(log, "second deleter")] { log->push_back("second deleter ran"); });
        // The setter returns the command buffer itself, not a copy, so calls can be chained.
        EXPECT_EQ(&returned, &command_buffer.get());
        EXPECT_TRUE(log->empty());
    }
    // Both deleters run before either one's captures are released, so whatever an older deleter
    // captured is still alive while the newer one runs, and the reverse.
    const std::vector<std::string> expected = {"handler released", "second deleter ran", "first deleter ran",
                                               "second deleter released", "first deleter released"};
    EXPECT_EQ(*log, expected);
}

TEST_F(command_buffer_test, post_execution_handlers_run_oldest_first_at_each_invocation) {
    std::vector<int> calls;
    auto command_buffer = mPool->alloc_command_buffer({});
    EXPECT_FALSE(command_buffer->has_post_execution_handler());
    command_buffer->set_post_execution_handler([&calls] { calls.push_back(1); });
    command_buffer->set_post_execution_handler([&calls] { calls.push_back(2); });
    command_buffer->set_post_execution_handler([&calls] { calls.push_back(3); });
    command_buffer->start_recording();
    command_buffer->finish_recording();
    // Submission runs the chain once on the submitting thread; a later owner may run it again.
    submit_and_wait(command_buffer);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    // Running the chain does not use it up: the second run appends 1, 2, 3 again.
    command_buffer->invoke_post_execution_handler();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 1, 2, 3}));
}

TEST_F(command_buffer_test, moved_from_command_buffer_neither_frees_nor_runs_the_deleter) {
    int deleter_runs = 0;
    auto source = mPool->alloc_command_buffer({});
    // The counter tells the outcomes apart: 0 while ownership is merely passed on, 1 once the
    // final owner dies, and 2 if a moved-from object still ran the deleter.
    source->set_custom_deleter([&deleter_runs] { ++deleter_runs; });
    const vk::CommandBuffer handle = source->handle();
    {
        tsk::command_buffer_t taken(std::move(source.get()));
        source = {}; // destroys the moved-from object
        EXPECT_EQ(deleter_runs, 0);
        EXPECT_EQ(taken.handle(), handle);
        EXPECT_TRUE(taken.has_custom_deleter());
        // Move assignment frees what the target held and drops its deleter uncalled.
        tsk::command_buffer_t other(std::move(mPool->alloc_command_buffer({}).get()));
        int other_runs = 0;
        other.set_custom_deleter([&other_runs] { ++other_runs; });
        // The handle and deleter that began in source now pass from taken to other. At the end of
        // the block other is destroyed first and runs the deleter, then taken, which by now owns
        // nothing.
        other = std::move(taken);
        EXPECT_EQ(other_runs, 0);
        EXPECT_EQ(deleter_runs, 0);
        EXPECT_EQ(other.handle(), handle);
    }
    EXPECT_EQ(deleter_runs, 1);
}

// Move-assigning one owned object over another: the replaced deleter is dropped
// without being called (what it captured is released at once), and the
// incoming one runs when the target is destroyed.
template <typename Make> void check_move_assignment_drops_the_replaced_deleter(Make make) {
    auto log = std::make_shared<std::vector<std::string>>();
    {
        auto target = make();
        target->set_custom_deleter([log, marker = release_marker(log, "replaced")] { log->push_back("replaced ran"); });
        auto source = make();
        source->set_custom_deleter([log, marker = release_marker(log, "incoming")] { log->push_back("incoming ran"); });
        // Going through get() assigns the owned objects themselves. Assigning the holders would
        // exercise the holder's move instead of the one under test.
        target.get() = std::move(source.get());
        EXPECT_EQ(*log, (std::vector<std::string>{"replaced released"}));
        EXPECT_TRUE(target->has_custom_deleter());
        // If source kept its deleter, "incoming ran" would be logged twice, as source is destroyed
        // before target.
        EXPECT_FALSE(source->has_custom_deleter());
    }
    EXPECT_EQ(*log, (std::vector<std::string>{"replaced released", "incoming ran", "incoming released"}));
}

TEST_F(command_buffer_test, move_assignment_drops_the_replaced_deleter_of_a_command_buffer) {
    check_move_assignment_drops_the_replaced_deleter([&] { return mPool->alloc_command_buffer({}); });
}

TEST_F(command_buffer_test, move_assignment_drops_the_replaced_deleter_of_a_semaphore) {
    check_move_assignment_drops_the_replaced_deleter([&] { return root().create_semaphore(); });
}

TEST_F(command_buffer_test, move_assignment_drops_the_replaced_deleter_of_a_fence) {
    check_move_assignment_drops_the_replaced_deleter([&] { return root().create_fence(); });
}

// One call of the checked barrier. An absent optional means that no access is given for that role,
// which is accepted, unlike a write access of none.
struct barrier_case {
    const char* mName;
    std::optional<tsk::write_memory_access> mWrite;
    std::optional<tsk::read_memory_access> mRead;
    const char* mExpectedError; // null: accepted and recorded
};

// Both texts are compared character by character with what(), so a change of wording in the
// library must be repeated here.
constexpr const char* read_type_error =
    "The access flag represented by this instance of read_memory_access is not a read-type access flag.";
constexpr const char* write_type_error =
    "The access flag represented by this instance of write_memory_access is not a write-type access flag.";

TEST_F(command_buffer_test, checked_global_barrier_rejects_accesses_in_the_wrong_role) {
    using w = tsk::write_memory_access;
    using r = tsk::read_memory_access;
    // The two roles are judged differently. A write access needs at least one write bit, so
    // shader_read | shader_write passes while memory_read and none fail. A read access of none
    // passes, but memory_write is refused.
    const barrier_case cases[] = {
        {"write and read in their roles", w{memory_access::transfer_write}, r{memory_access::transfer_read}, nullptr},
        {"both absent", std::nullopt, std::nullopt, nullptr},
        {"read access of none", w{memory_access::transfer_write}, r{memory_access::none}, nullptr},
        {"write mixing read and write bits", w{memory_access::shader_read | memory_access::shader_write},
         r{memory_access::memory_read}, nullptr},
        {"write access that only reads", w{memory_access::memory_read}, std::nullopt, write_type_error},
        {"write access of none", w{memory_access::none}, r{memory_access::memory_read}, write_type_error},
        {"read access that writes", std::nullopt, r{memory_access::memory_write}, read_type_error},
        {"both wrong: the read role is checked first", w{memory_access::memory_read}, r{memory_access::memory_write},
         read_type_error},
    };
    auto command_buffer = mPool->alloc_command_buffer({});
    command_buffer->start_recording();
    // All cases share one recording, so a rejected barrier must leave the command buffer still
    // able to record the cases after it.
    for (const auto& c : cases) {
        if (c.mExpectedError == nullptr) {
            EXPECT_NO_THROW(command_buffer->establish_global_memory_barrier_rw(
                pipeline_stage::all_commands, pipeline_stage::all_commands, c.mWrite, c.mRead))
                << c.mName;
            continue;
        }
        // The error is caught by hand because the message matters as well as the type: the last
        // case would throw either way, and the text shows which role was checked first.
        try {
            command_buffer->establish_global_memory_barrier_rw(pipeline_stage::all_commands,
                                                               pipeline_stage::all_commands, c.mWrite, c.mRead);
            ADD_FAILURE() << c.mName << ": no error raised";
        } catch (const tsk::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.mExpectedError) << c.mName;
        }
    }
    command_buffer->finish_recording();
    // Submitting puts the accepted barriers before the device and shows that the rejected calls
    // did not spoil the recording.
    submit_and_wait(command_buffer);
}

TEST_F(command_buffer_test, global_barrier_orders_two_writes_of_one_buffer) {
    // Synchronization validation reports a write-after-write hazard unless the
    // barrier's stages and access masks reach the device as given.
    kav_test::host_readable_buffer buffer(root(), 16);
    // Declared after the buffer it fills, so it is destroyed before that buffer.
    auto command_buffer = mPool->alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit);
    command_buffer->start_recording();
    buffer.record_fill(command_buffer, 1);
    // Both sides name transfer writes because both fills are transfer commands; without this
    // dependency the device could let them overlap.
    command_buffer->establish_global_memory_barrier(pipeline_stage::transfer, pipeline_stage::transfer,
                                                    memory_access::transfer_write, memory_access::transfer_write);
    buffer.record_fill(command_buffer, 7);
    command_buffer->finish_recording();
    submit_and_wait(command_buffer);
    // The queue is idle by now, so both fills are done. Any word left at 1 would mean that the
    // first fill landed after the second.
    EXPECT_EQ(buffer.words(), std::vector<std::uint32_t>(16, 7u));
}

} // namespace
