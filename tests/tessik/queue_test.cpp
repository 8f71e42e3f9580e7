// Queue-family selection over synthetic family lists, queue description on the
// device, submissions with and without semaphores, and the custom deleters of
// semaphores and fences.
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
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
using tsk::queue;
using tsk::queue_selection_preference;
using Q = vk::QueueFlagBits;

// The tests compare this text exactly with the error that selection raises.
constexpr const char* no_family_message = "Couldn't find queue families satisfying the given criteria.";

// A family's place in the list is its index, so the numbers expected below can be read off the
// order of the arguments.
std::vector<vk::QueueFamilyProperties> families_of(std::initializer_list<vk::QueueFlags> flags) {
    std::vector<vk::QueueFamilyProperties> result;
    for (const auto f : flags) {
        result.push_back(vk::QueueFamilyProperties{.queueFlags = f, .queueCount = 1});
    }
    return result;
}

const vk::QueueFlags GCT = Q::eGraphics | Q::eCompute | Q::eTransfer;

struct selection_case {
    const char* mName;
    // The position in this vector is the family index used by the three lists of indices below.
    std::vector<vk::QueueFamilyProperties> mFamilies;
    vk::QueueFlags mRequired;
    queue_selection_preference mPreference;
    // An empty set differs from an absent one: there is a surface, but no family can present to
    // it.
    std::optional<std::set<std::uint32_t>> mPresentable; // absent: no surface
    std::vector<std::uint32_t> mExpectedCandidates;      // empty: the selection fails
    std::vector<std::uint32_t> mExpectedPresentQueries;  // families asked, in order, over all tries
};

// Selection makes up to four tries, each with looser flag tests, and stops at the first that finds
// a family. For graphics with {GCT}, compute and transfer are forbidden together at first; the
// family holds both and passes only once nothing is forbidden.
TEST(queue_family_selection, follows_the_preference_and_its_relaxations) {
    const selection_case cases[] = {
        {"dedicated graphics on an all-purpose family: only the fourth try accepts it",
         families_of({GCT}),
         Q::eGraphics,
         queue_selection_preference::prefer_dedicated,
         std::nullopt,
         {0},
         {}},
        {"dedicated graphics: lacking one forbidden bit (compute) passes the first try",
         families_of({GCT, Q::eGraphics | Q::eTransfer}),
         Q::eGraphics,
         queue_selection_preference::prefer_dedicated,
         std::nullopt,
         {1},
         {}},
        {"dedicated transfer: the first try keeps every family without graphics and compute together",
         families_of({GCT, Q::eTransfer, Q::eCompute | Q::eTransfer}),
         Q::eTransfer,
         queue_selection_preference::prefer_dedicated,
         std::nullopt,
         {1, 2},
         {}},
        {"dedicated compute: rejected only when holding graphics and transfer both",
         families_of({GCT, Q::eGraphics | Q::eCompute, Q::eCompute}),
         Q::eCompute,
         queue_selection_preference::prefer_dedicated,
         std::nullopt,
         {1, 2},
         {}},
        {"dedicated transfer relaxes graphics (no change), then compute",
         families_of({GCT, Q::eGraphics}),
         Q::eTransfer,
         queue_selection_preference::prefer_dedicated,
         std::nullopt,
         {0},
         {}},
        {"dedicated with a missing required bit finds nothing",
         families_of({Q::eGraphics, Q::eCompute}),
         Q::eTransfer,
         queue_selection_preference::prefer_dedicated,
         std::nullopt,
         {},
         {}},
        {"multipurpose prefers the all-purpose family",
         families_of({Q::eTransfer, GCT, GCT}),
         {},
         queue_selection_preference::prefer_multipurpose,
         std::nullopt,
         {1, 2},
         {}},
        {"multipurpose drops graphics first",
         families_of({Q::eTransfer, Q::eCompute | Q::eTransfer, Q::eGraphics}),
         {},
         queue_selection_preference::prefer_multipurpose,
         std::nullopt,
         {1},
         {}},
        {"multipurpose drops compute second",
         families_of({Q::eGraphics, Q::eTransfer, Q::eCompute}),
         {},
         queue_selection_preference::prefer_multipurpose,
         std::nullopt,
         {1},
         {}},
        {"multipurpose ends with the required bits alone",
         families_of({Q::eGraphics, Q::eCompute}),
         Q::eCompute,
         queue_selection_preference::prefer_multipurpose,
         std::nullopt,
         {1},
         {}},
        {"multipurpose with a surface: the lowest all-purpose family that can present",
         families_of({GCT, Q::eTransfer, GCT}),
         {},
         queue_selection_preference::prefer_multipurpose,
         std::set<std::uint32_t>{1, 2},
         {2},
         {0, 2}},
        {"multipurpose with a surface no family can present to: four empty tries",
         families_of({GCT, Q::eTransfer}),
         {},
         queue_selection_preference::prefer_multipurpose,
         std::set<std::uint32_t>{},
         {},
         {0, 0, 0, 1, 0, 1}},
        {"the surface is asked only about families that passed the flag tests",
         families_of({Q::eTransfer, Q::eGraphics, Q::eGraphics | Q::eCompute}),
         Q::eGraphics,
         queue_selection_preference::prefer_dedicated,
         std::set<std::uint32_t>{0, 1, 2},
         {1, 2},
         {1, 2}},
        {"an unknown preference finds nothing and asks nothing",
         families_of({GCT}),
         {},
         static_cast<queue_selection_preference>(2),
         std::set<std::uint32_t>{0},
         {},
         {}},
    };
    // In the case where no family can present, the queries 0, 0, 0, 1, 0, 1 show the four tries.
    // All three bits fit family 0, as do compute with transfer; transfer alone fits 0 and 1, and
    // so does no requirement at all.
    for (const auto& c : cases) {
        std::vector<std::uint32_t> asked;
        // This stays empty when the case has no surface, and then presentation plays no part in
        // the choice.
        tsk::presentation_test can_present;
        if (c.mPresentable) {
            // Recording every question shows which families passed the flag tests in each try,
            // something the final candidates alone would not reveal.
            can_present = [&asked, &c](std::uint32_t family) {
                asked.push_back(family);
                return c.mPresentable->count(family) == 1;
            };
        }
        const auto candidates = queue::families_by_preference(c.mFamilies, c.mRequired, c.mPreference, can_present);
        std::vector<std::uint32_t> indices;
        for (const auto& entry : candidates) {
            indices.push_back(entry.mFamilyIndex);
            // The properties must belong to the family that the index names, which guards against
            // numbering only the families that passed.
            EXPECT_EQ(entry.mProperties.queueFlags, c.mFamilies[entry.mFamilyIndex].queueFlags) << c.mName;
        }
        EXPECT_EQ(indices, c.mExpectedCandidates) << c.mName;
        // This comparison has to come before the selection below, which calls can_present again
        // and adds to the same list.
        EXPECT_EQ(asked, c.mExpectedPresentQueries) << c.mName;

        // The same criteria give an empty list from families_by_preference but an exception from
        // select_queue_family_index.
        if (c.mExpectedCandidates.empty()) {
            try {
                queue::select_queue_family_index(c.mFamilies, c.mRequired, c.mPreference, can_present);
                ADD_FAILURE() << c.mName << ": selection did not fail";
            } catch (const tsk::runtime_error& error) {
                EXPECT_STREQ(error.what(), no_family_message) << c.mName;
            }
        } else {
            // Of several equal candidates the first is taken, which is the one with the lowest
            // index.
            EXPECT_EQ(queue::select_queue_family_index(c.mFamilies, c.mRequired, c.mPreference, can_present),
                      c.mExpectedCandidates.front())
                << c.mName;
        }
    }
}

// The two sets are tested differently: a family needs every required bit, but is rejected only if
// it has all the forbidden ones.
TEST(queue_family_selection, families_with_flags_rejects_only_families_holding_every_forbidden_bit) {
    // The last family has no flags at all, so it passes only when nothing is required.
    const auto families = families_of({GCT, Q::eGraphics | Q::eCompute, Q::eTransfer, {}});
    const auto indices = [&](vk::QueueFlags required, vk::QueueFlags forbidden) {
        std::vector<std::uint32_t> result;
        for (const auto& entry : queue::families_with_flags(families, required, forbidden)) {
            result.push_back(entry.mFamilyIndex);
        }
        return result;
    };
    // An empty forbidden set rejects nothing. Taken literally, every family holds all bits of an
    // empty set, so this case needs its own treatment.
    EXPECT_EQ(indices({}, {}), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(indices(Q::eGraphics, {}), (std::vector<std::uint32_t>{0, 1}));
    // Families 0 and 1 have both graphics and compute and drop out; family 2 has neither.
    EXPECT_EQ(indices({}, Q::eGraphics | Q::eCompute), (std::vector<std::uint32_t>{2, 3}));
    // Only family 0 has all three bits. Family 1 lacks transfer and so stays.
    EXPECT_EQ(indices({}, GCT), (std::vector<std::uint32_t>{1, 2, 3}));
    // Only family 0 has graphics and transfer together, and its compute bit then rules it out.
    EXPECT_EQ(indices(Q::eGraphics | Q::eTransfer, Q::eCompute), (std::vector<std::uint32_t>{}));
}

// --- on the device ---

class queue_test : public gpu_test {
protected:
    // The base class goes first because the pool is created through root().
    void SetUp() override {
        gpu_test::SetUp();
        mPool = root().create_command_pool(root().queue_family_index(), {});
    }
    // This runs after the locals of the test body are gone, so a test has to finish its own work
    // before its command buffers and buffers are released. Here the pool is let go before the base
    // class tears down.
    void TearDown() override {
        sync_queue().handle().waitIdle();
        // Left to the fixture's destructor, the pool would be released only after
        // gpu_test::TearDown.
        mPool = {};
        gpu_test::TearDown();
    }

    // A recorded command buffer that fills the buffer with a value.
    tsk::owning_resource<tsk::command_buffer_t> recorded_fill(const kav_test::host_readable_buffer& buffer,
                                                              std::uint32_t value) {
        // Recorded for a single submission, so a test that fills twice needs two command buffers.
        auto command_buffer = mPool->alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit);
        command_buffer->start_recording();
        buffer.record_fill(command_buffer, value);
        command_buffer->finish_recording();
        // The caller becomes the owner and must keep the command buffer until the device has
        // finished with it.
        return command_buffer;
    }

    tsk::owning_resource<tsk::command_pool_t> mPool;
};

// The physical-device form of the selection must arrive at the family that root() itself uses.
TEST_F(queue_test, selection_and_description_on_the_device) {
    const auto family = queue::select_queue_family_index(root().physical_device(), Q::eGraphics,
                                                         queue_selection_preference::prefer_multipurpose);
    EXPECT_EQ(family, root().queue_family_index());

    // Preparing only describes a queue: family, index, priority and physical device are set, while
    // the logical device and the queue handle stay empty.
    const auto described = queue::prepare(root().physical_device(), family, 0, 0.5f);
    EXPECT_EQ(described.family_index(), family);
    EXPECT_EQ(described.queue_index(), 0u);
    EXPECT_EQ(described.priority(), 0.5f);
    EXPECT_EQ(described.physical_device(), root().physical_device());
    EXPECT_TRUE(described.is_filled_in());
    EXPECT_FALSE(described.device());
    EXPECT_FALSE(described.handle());

    // A default-constructed queue also reports family 0 and index 0, so is_filled_in is what tells
    // it from a real description of that queue.
    const queue blank;
    EXPECT_FALSE(blank.is_filled_in());
    EXPECT_EQ(blank.family_index(), 0u);
    EXPECT_EQ(blank.queue_index(), 0u);
    EXPECT_EQ(blank.priority(), 0.0f);
}

TEST_F(queue_test, prepare_rejects_a_family_or_queue_the_device_lacks) {
    const auto families = root().physical_device().getQueueFamilyProperties();
    const auto family_count = static_cast<std::uint32_t>(families.size());
    // Indices start at 0, so the count itself is the first index out of range. With 2 queues, 0
    // and 1 exist and 2 is refused. The same holds for the number of families.
    const auto queue_count = families[0].queueCount;
    struct error_case {
        std::uint32_t mFamily;
        std::uint32_t mQueue;
        std::string mMessage;
    };
    const error_case cases[] = {
        {family_count, 0, "Invalid queue family index in queue::prepare"},
        {0, queue_count,
         "Queue family #0 does not provide enough queues (requested index: " + std::to_string(queue_count) + ")"},
    };
    for (const auto& c : cases) {
        try {
            queue::prepare(root().physical_device(), c.mFamily, c.mQueue, 1.0f);
            ADD_FAILURE() << "no error for family " << c.mFamily << ", queue " << c.mQueue;
        } catch (const tsk::runtime_error& error) {
            // The expected message is a std::string, so the texts are compared and not the
            // pointers.
            EXPECT_EQ(error.what(), c.mMessage);
        }
    }
}

TEST_F(queue_test, submit_runs_the_post_execution_handler_and_can_wait_on_a_semaphore) {
    kav_test::host_readable_buffer first(root(), 8);
    kav_test::host_readable_buffer second(root(), 8);
    // The first command buffer is handed over and stays alive inside the returned semaphore, so
    // the test need not keep it.
    auto signalled = sync_queue().submit_and_handle_with_semaphore(recorded_fill(first, 3));

    auto command_buffer = recorded_fill(second, 5);
    int handler_runs = 0;
    // The handler belongs to the submission and not to the end of the device's work: its count is
    // checked before anything waits for the queue.
    command_buffer->set_post_execution_handler([&handler_runs] { ++handler_runs; });
    // This form takes the command buffer by reference and leaves it with the test, which must keep
    // it and the semaphore until the queue is idle.
    sync_queue().submit(command_buffer, signalled);
    EXPECT_EQ(handler_runs, 1);
    EXPECT_EQ(command_buffer->state(), tsk::recording_state::submitted);

    // Reading the words before the queue is idle could show old contents, and the locals must not
    // be destroyed while the device uses them.
    sync_queue().handle().waitIdle();
    EXPECT_EQ(first.words(), std::vector<std::uint32_t>(8, 3u));
    EXPECT_EQ(second.words(), std::vector<std::uint32_t>(8, 5u));
}

// The handler must not run either, since nothing reached a queue.
TEST_F(queue_test, a_described_queue_without_its_handle_refuses_to_submit) {
    auto described = queue::prepare(root().physical_device(), root().queue_family_index(), 0, 1.0f);
    kav_test::host_readable_buffer buffer(root(), 4);
    auto command_buffer = recorded_fill(buffer, 1);
    bool handler_ran = false;
    command_buffer->set_post_execution_handler([&handler_ran] { handler_ran = true; });
    // The failed submission leaves the command buffer with the test, so the next line can hand the
    // same one over.
    EXPECT_THROW(described.submit(command_buffer), tsk::logic_error);
    EXPECT_THROW(described.submit_and_handle_with_semaphore(std::move(command_buffer)), tsk::logic_error);
    EXPECT_FALSE(handler_ran);

    // With its handle but not yet its device, there is no device to create the signal semaphore on.
    auto without_device = described;
    without_device.set_handle(root().graphics_queue());
    // The first command buffer was given away in the failed call, so another one has to be
    // recorded.
    auto second = recorded_fill(buffer, 2);
    second->set_post_execution_handler([&handler_ran] { handler_ran = true; });
    EXPECT_THROW(without_device.submit_and_handle_with_semaphore(std::move(second)), tsk::logic_error);
    EXPECT_FALSE(handler_ran);
}

// The returned semaphore keeps the command buffer alive. Releasing the semaphore is what releases
// the command buffer, so it must not happen before the work is done.
TEST_F(queue_test, semaphore_submission_without_waits_owns_only_the_command_buffer) {
    kav_test::host_readable_buffer buffer(root(), 8);
    auto command_buffer = recorded_fill(buffer, 11);
    bool command_buffer_released = false;
    int handler_runs = 0;
    command_buffer->set_custom_deleter([&command_buffer_released] { command_buffer_released = true; });
    command_buffer->set_post_execution_handler([&handler_runs] { ++handler_runs; });

    auto signalled = sync_queue().submit_and_handle_with_semaphore(std::move(command_buffer));
    // Ownership went over with the call, so the caller's holder is empty as soon as the call
    // returns.
    EXPECT_TRUE(command_buffer.is_empty());
    EXPECT_EQ(handler_runs, 1);
    EXPECT_TRUE(signalled->handle());
    // With no other stage set, a later submission that waits on this semaphore holds back all its
    // commands.
    EXPECT_EQ(signalled->semaphore_wait_stage(), vk::PipelineStageFlags(vk::PipelineStageFlagBits::eAllCommands));
    // The command buffer hangs on this deleter, which the submission installed.
    EXPECT_TRUE(signalled->has_custom_deleter());

    // The signal is real: a later submission can wait on it.
    auto waiting = mPool->alloc_command_buffer({});
    // An empty recording is enough, because only the wait matters here.
    waiting->start_recording();
    waiting->finish_recording();
    sync_queue().submit(waiting, signalled);
    // Both submissions use the semaphore, so the queue has to be idle before the semaphore is
    // released below.
    sync_queue().handle().waitIdle();
    EXPECT_EQ(buffer.words(), std::vector<std::uint32_t>(8, 11u));

    // Finishing the work releases nothing by itself; the command buffer stays until its semaphore
    // goes.
    EXPECT_FALSE(command_buffer_released);
    signalled = {};
    EXPECT_TRUE(command_buffer_released);
}

// Submissions form a chain of owners: the last semaphore holds its command buffer and the
// semaphores it waited for, and each of those holds a command buffer in turn.
TEST_F(queue_test, semaphore_submission_releases_the_command_buffer_then_the_waited_semaphores_in_order) {
    kav_test::host_readable_buffer a(root(), 4);
    kav_test::host_readable_buffer b(root(), 4);
    kav_test::host_readable_buffer c(root(), 4);
    auto log = std::make_shared<std::vector<std::string>>();
    // Every deleter keeps its own share of the log, so the list lives as long as any deleter that
    // could write to it.
    const auto logging = [log](const char* name) { return [log, name] { log->push_back(name); }; };

    auto fill_a = recorded_fill(a, 1);
    fill_a->set_custom_deleter(logging("command buffer a"));
    auto fill_b = recorded_fill(b, 2);
    fill_b->set_custom_deleter(logging("command buffer b"));
    auto first = sync_queue().submit_and_handle_with_semaphore(std::move(fill_a));
    // Set after the submission, this deleter is added to the one that owns the command buffer and
    // does not replace it.
    first->set_custom_deleter(logging("semaphore a"));
    auto second = sync_queue().submit_and_handle_with_semaphore(std::move(fill_b));
    second->set_custom_deleter(logging("semaphore b"));
    // Waits at the transfer stage of the semaphore that says so.
    second->set_semaphore_wait_stage(vk::PipelineStageFlagBits::eTransfer);

    auto fill_c = recorded_fill(c, 3);
    fill_c->set_custom_deleter(logging("command buffer c"));
    std::vector<tsk::resource_ownership<tsk::semaphore_t>> waits;
    waits.reserve(2);
    // Each wait takes over its semaphore, and the vector's order decides the order of release at
    // the end.
    waits.emplace_back(std::move(first));
    waits.emplace_back(std::move(second));
    // From here on, last alone keeps all three command buffers and both earlier semaphores alive.
    auto last = sync_queue().submit_and_handle_with_semaphore(std::move(fill_c), std::move(waits));
    EXPECT_TRUE(first.is_empty());
    EXPECT_TRUE(second.is_empty());

    sync_queue().handle().waitIdle();
    EXPECT_EQ(a.words(), std::vector<std::uint32_t>(4, 1u));
    EXPECT_EQ(b.words(), std::vector<std::uint32_t>(4, 2u));
    EXPECT_EQ(c.words(), std::vector<std::uint32_t>(4, 3u));
    // The device has finished, yet nothing may have been released while last still exists.
    EXPECT_TRUE(log->empty());

    // Releasing last runs its deleter: command buffer c goes first, then semaphore a with command
    // buffer a, then semaphore b with command buffer b.
    last = {};
    // Each semaphore runs its newest deleter first, then the one its submission installed.
    const std::vector<std::string> expected = {"command buffer c", "semaphore a", "command buffer a", "semaphore b",
                                               "command buffer b"};
    EXPECT_EQ(*log, expected);
}

TEST_F(queue_test, semaphore_submission_with_an_empty_holder_submits_nothing) {
    // Nothing may be submitted: the command buffer is released with the argument
    // that held it, which the validation layer would report if it were pending.
    kav_test::host_readable_buffer buffer(root(), 4);
    auto command_buffer = recorded_fill(buffer, 9);
    bool handler_ran = false;
    bool released = false;
    command_buffer->set_post_execution_handler([&handler_ran] { handler_ran = true; });
    command_buffer->set_custom_deleter([&released] { released = true; });
    std::vector<tsk::resource_ownership<tsk::semaphore_t>> waits;
    // The wrapper accepts an empty holder; the error comes only from the submission.
    waits.emplace_back(tsk::owning_resource<tsk::semaphore_t>());
    try {
        sync_queue().submit_and_handle_with_semaphore(std::move(command_buffer), std::move(waits));
        ADD_FAILURE() << "no error for an empty semaphore holder";
    } catch (const tsk::logic_error& error) {
        EXPECT_STREQ(error.what(), tsk::uninitialized_message);
    }
    EXPECT_FALSE(handler_ran);
    // The command buffer had already been handed over, so it is released although the call failed.
    EXPECT_TRUE(released);

    try {
        // An empty command buffer holder gives the same error as an empty semaphore holder.
        sync_queue().submit_and_handle_with_semaphore(tsk::owning_resource<tsk::command_buffer_t>());
        ADD_FAILURE() << "no error for an empty command buffer holder";
    } catch (const tsk::logic_error& error) {
        EXPECT_STREQ(error.what(), tsk::uninitialized_message);
    }
}

TEST_F(queue_test, a_raising_post_execution_handler_leaves_no_work_in_flight_for_its_holders_to_free) {
    // The handler runs after the submission: when it raises, the command buffer
    // (and the new semaphore) are released by their holders while the error
    // passes, which the validation layer reports unless the work has finished.
    struct submit_case {
        const char* mName;
        bool mWithSemaphore;
    };
    // One buffer serves both cases, so it has to outlive the work of each.
    kav_test::host_readable_buffer buffer(root(), 8);
    for (const auto c : {submit_case{"plain submission", false}, submit_case{"semaphore submission", true}}) {
        // Each case fills with its own value, 1 and then 2, so the second cannot pass on what the
        // first left behind.
        auto command_buffer = recorded_fill(buffer, c.mWithSemaphore ? 2u : 1u);
        bool released = false;
        command_buffer->set_custom_deleter([&released] { released = true; });
        command_buffer->set_post_execution_handler([] { throw std::runtime_error("handler failed"); });
        // Only errors reported during this case count, whatever was reported before.
        const auto errors_before = root().validation_error_count();
        try {
            // The two forms differ in who holds the command buffer when the error passes: the
            // call's own argument in the first, this test in the second.
            if (c.mWithSemaphore) {
                sync_queue().submit_and_handle_with_semaphore(std::move(command_buffer));
            } else {
                sync_queue().submit(command_buffer);
            }
            ADD_FAILURE() << c.mName << ": the handler's error did not pass";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "handler failed") << c.mName;
        }
        // In the plain case this is the release under test. In the semaphore case the holder is
        // already empty and nothing more happens.
        command_buffer = {};
        EXPECT_TRUE(released) << c.mName;
        EXPECT_EQ(root().validation_error_count(), errors_before) << c.mName;
        // The words are read without waiting here, because the submission must have finished its
        // work before the error left it.
        EXPECT_EQ(buffer.words(), std::vector<std::uint32_t>(8, c.mWithSemaphore ? 2u : 1u)) << c.mName;
    }
}

// The callback runs after the defaults are set and before the Vulkan object is created, so the
// handle is still empty and changes to the settings take effect.
TEST_F(queue_test, creation_callbacks_see_the_defaults_and_may_change_them) {
    bool semaphore_seen = false;
    auto semaphore = root().create_semaphore([&semaphore_seen](tsk::semaphore_t& s) {
        semaphore_seen = true;
        EXPECT_EQ(s.config().flags, vk::SemaphoreCreateFlags{});
        EXPECT_EQ(s.semaphore_wait_stage(), vk::PipelineStageFlags(vk::PipelineStageFlagBits::eAllCommands));
        EXPECT_FALSE(s.handle());
        // The wait stage is kept in the semaphore_t, and the check after creation shows that this
        // change survives.
        s.set_semaphore_wait_stage(vk::PipelineStageFlagBits::eTransfer);
    });
    EXPECT_TRUE(semaphore_seen);
    EXPECT_TRUE(semaphore->handle());
    EXPECT_EQ(semaphore->semaphore_wait_stage(), vk::PipelineStageFlags(vk::PipelineStageFlagBits::eTransfer));

    // The callback's change of the creation settings reaches the fence.
    auto fence = root().create_fence(false, [](tsk::fence_t& f) {
        EXPECT_EQ(f.config().flags, vk::FenceCreateFlags{});
        f.config().flags = vk::FenceCreateFlagBits::eSignaled;
    });
    // The fence was asked for unsignalled and no submission ever signals it, so success at a zero
    // timeout can only come from the flag set in the callback.
    EXPECT_EQ(fence->wait_until_signalled(0), vk::Result::eSuccess);
    // The static form needs only the logical device and works without a callback.
    auto by_device = tsk::root::create_semaphore(device());
    EXPECT_TRUE(by_device->handle());
}

// The signalled argument has to show both in the creation flags and in the state of the fence
// itself.
TEST_F(queue_test, fence_created_signalled_is_signalled_from_the_start) {
    struct fence_case {
        bool mSignalled;
        vk::Result mFirstWait;
    };
    for (const auto c : {fence_case{true, vk::Result::eSuccess}, fence_case{false, vk::Result::eTimeout}}) {
        auto fence = root().create_fence(c.mSignalled);
        EXPECT_EQ(fence->config().flags,
                  c.mSignalled ? vk::FenceCreateFlags(vk::FenceCreateFlagBits::eSignaled) : vk::FenceCreateFlags{});
        // A zero timeout only asks for the status: nothing here depends on time.
        EXPECT_EQ(fence->wait_until_signalled(0), c.mFirstWait) << "signalled: " << c.mSignalled;
        // The static form takes the device explicitly and must behave like the member form.
        auto static_form = tsk::root::create_fence(device(), c.mSignalled);
        EXPECT_EQ(static_form->wait_until_signalled(0), c.mFirstWait);
    }

    // A fence reset and signalled by a submission.
    auto fence = root().create_fence(true);
    // Resetting takes back the signalled state that the fence was created with, which the timeout
    // on the next line confirms.
    fence->reset();
    EXPECT_EQ(fence->wait_until_signalled(0), vk::Result::eTimeout);
    // A submission without command buffers still signals its fence, so no recording is needed.
    sync_queue().handle().submit(vk::SubmitInfo{}, fence->handle());
    // Unlike the status checks above, this call really waits, since the signal may arrive a little
    // later. It also makes sure that the queue has finished with the fence before it is destroyed.
    EXPECT_EQ(fence->wait_until_signalled(), vk::Result::eSuccess);
}

// A second deleter is added in front of the first instead of replacing it, and the handle is
// destroyed only after both have run.
TEST_F(queue_test, deleters_set_twice_run_newest_first_before_the_handle_is_destroyed) {
    std::vector<std::string> calls;
    {
        auto semaphore = root().create_semaphore();
        // The raw handle is copied, so the deleter can use it without going back through the
        // holder that is being released.
        const vk::Semaphore semaphore_handle = semaphore->handle();
        semaphore->set_custom_deleter([&calls, this, semaphore_handle] {
            // Naming a destroyed handle is reported by the validation layer.
            device().setDebugUtilsObjectNameEXT(
                vk::DebugUtilsObjectNameInfoEXT{
                    .objectType = vk::ObjectType::eSemaphore,
                    .objectHandle = reinterpret_cast<std::uint64_t>(static_cast<VkSemaphore>(semaphore_handle)),
                    .pObjectName = "still alive",
                },
                root().dynamic_dispatch());
            calls.push_back("semaphore first");
        });
        semaphore->set_custom_deleter([&calls] { calls.push_back("semaphore second"); });

        auto fence = root().create_fence(true);
        // Device and handle are captured by value, because the fence's own holder is already being
        // destroyed when the deleter runs.
        const vk::Fence handle = fence->handle();
        const vk::Device dev = device();
        fence->set_custom_deleter([&calls, dev, handle] {
            // The handle must still be valid here; the validation layer would report it otherwise.
            EXPECT_EQ(dev.getFenceStatus(handle), vk::Result::eSuccess);
            calls.push_back("fence first");
        });
        fence->set_custom_deleter([&calls] { calls.push_back("fence second"); });
    }
    // Locals are destroyed in reverse order of declaration, so the fence goes before the
    // semaphore, each with its newest deleter first.
    const std::vector<std::string> expected = {"fence second", "fence first", "semaphore second", "semaphore first"};
    EXPECT_EQ(calls, expected);
}

// A move has to carry the deleter along and leave none behind, or it would run twice.
TEST_F(queue_test, moved_semaphore_and_fence_run_their_deleter_once) {
    int semaphore_runs = 0;
    int fence_runs = 0;
    {
        auto semaphore = root().create_semaphore();
        semaphore->set_custom_deleter([&semaphore_runs] { ++semaphore_runs; });
        // This moves the resource out from inside the holder, so the holder still contains a
        // semaphore_t, now a moved-from one.
        tsk::semaphore_t taken(std::move(semaphore.get()));
        // Clearing the holder destroys that moved-from value, which must neither run the deleter
        // nor destroy the handle that taken now owns.
        semaphore = {};
        auto fence = root().create_fence(false);
        fence->set_custom_deleter([&fence_runs] { ++fence_runs; });
        tsk::fence_t taken_fence(std::move(fence.get()));
        fence = {};
        EXPECT_EQ(semaphore_runs, 0);
        EXPECT_EQ(fence_runs, 0);
        // The handles went along with the move and survived the clearing of both holders.
        EXPECT_TRUE(taken.handle());
        EXPECT_TRUE(taken_fence.handle());
    }
    // The single run comes from taken and taken_fence, which were destroyed at the end of the
    // block.
    EXPECT_EQ(semaphore_runs, 1);
    EXPECT_EQ(fence_runs, 1);
}

} // namespace
