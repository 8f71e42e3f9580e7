// The descriptor cache on the device: sets found again instead of allocated,
// one set per set index that occurs, pools kept per thread and chosen by what
// they can still serve, and the retries on an exhausted pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gpu_test.hpp"
#include "tsk/buffer.hpp"
#include "tsk/descriptor_cache.hpp"
#include "tsk/descriptor_pool.hpp"
#include "tsk/descriptor_set_layout.hpp"
#include "tsk/errors.hpp"
#include "tsk/image.hpp"
#include "tsk/image_sampler.hpp"
#include "tsk/image_view.hpp"
#include "tsk/sampler.hpp"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Splits at each newline. A newline that ends the text adds no empty last line, so "a\nb\n" gives
// two lines, while an empty line in the middle is kept. Empty text gives an empty list. The tests
// that compare the number of log lines rely on this.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        // Without a further newline, end is npos and end - start is a huge count, which substr
        // cuts down to the rest of the text.
        lines.push_back(text.substr(start, end - start));
        // npos has to be handled on its own: npos + 1 wraps around to 0, and the loop would start
        // over at the first line forever.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Searching backwards from position 0 can match at index 0 and nowhere else, so a prefix that
// turns up later in the line does not count.
bool starts_with(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}

// Counts lines, not occurrences: the prefix in the middle of a line adds nothing, and a line
// counts at most once.
std::size_t count_lines_starting_with(const std::string& text, const std::string& prefix) {
    const auto lines = lines_of(text);
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return starts_with(l, prefix); }));
}

// Stops at the bracket because the thread id that follows differs from run to run. The test with a
// worker thread appends the id itself to check the rest of the line.
const std::string new_pool_line = "INFO: Allocating new descriptor pool for thread[";

// Sampler descriptors need no memory, which keeps these fixtures small: each
// record binds one of a few real samplers as a VK_DESCRIPTOR_TYPE_SAMPLER.
class descriptor_cache_test : public kav_test::gpu_test {
protected:
    // The base class goes first, because device() and root() are used right after it.
    void SetUp() override {
        gpu_test::SetUp();
        for (auto& s : mSamplerDescriptors) {
            mSamplers.push_back(device().createSamplerUnique(vk::SamplerCreateInfo{.maxLod = 1.0f}));
            // Holds the bare handle only; the owner is the unique handle in mSamplers. Growth of
            // that vector moves the owners but leaves the handle values as they are.
            s.mDescriptorInfo = vk::DescriptorImageInfo{.sampler = mSamplers.back().get()};
        }
        mCache = root().create_descriptor_cache("test cache");
    }
    // Releases in the reverse order of SetUp: the cache with its pools, then the samplers, then
    // the base class with the device. Leaving the members to their destructors would be too late,
    // since gtest destroys the fixture object after TearDown, when the device is already gone.
    void TearDown() override {
        mCache.reset();
        mSamplers.clear();
        gpu_test::TearDown();
    }

    // The record points into mSamplerDescriptors and so is valid as long as the fixture. Two
    // records with the same sampler and binding have equal contents whatever their set index;
    // another sampler or another binding number makes new contents. A sampler index above 2 throws
    // from at().
    tsk::binding_data sampler_at(std::uint32_t set, std::size_t sampler, std::uint32_t binding = 0) {
        return tsk::binding_data{
            .mSetIndex = set,
            .mLayoutBinding = {.binding = binding,
                               .descriptorType = vk::DescriptorType::eSampler,
                               .descriptorCount = 1,
                               .stageFlags = tsk::all_shader_stages},
            .mResource = &mSamplerDescriptors.at(sampler),
        };
    }

    // Keeps the order of the sets, so comparing two of these lists checks the order of the results
    // as well as the handles.
    static std::vector<vk::DescriptorSet> handles_of(const std::vector<tsk::descriptor_set>& sets) {
        std::vector<vk::DescriptorSet> handles;
        for (const auto& s : sets) {
            handles.push_back(s.mHandle);
        }
        return handles;
    }
    static std::vector<std::uint32_t> indices_of(const std::vector<tsk::descriptor_set>& sets) {
        std::vector<std::uint32_t> indices;
        for (const auto& s : sets) {
            indices.push_back(s.mSetIndex);
        }
        return indices;
    }

    // Dereferences the optional without a check, so it may be called only between SetUp and
    // TearDown.
    tsk::descriptor_cache& cache() { return *mCache; }

    // Owns the samplers whose handles are copied into mSamplerDescriptors, and must be cleared
    // before the device goes.
    std::vector<vk::UniqueSampler> mSamplers;
    // An array and not a growing vector, because sampler_at hands out addresses of the elements,
    // which must not move.
    std::array<tsk::sampled_image_descriptor, 3> mSamplerDescriptors{};
    // Optional so that SetUp can fill it once the root exists and TearDown can destroy it while
    // the device still does.
    std::optional<tsk::descriptor_cache> mCache;
};

TEST_F(descriptor_cache_test, second_request_for_the_same_bindings_returns_the_same_sets_and_creates_no_pool) {
    // Set 1 comes before set 0 here, so the check for indices 0, 1 below passes only if the cache
    // puts the result in order.
    const std::vector records{sampler_at(1, 1), sampler_at(0, 0)};
    CaptureStdout();
    const auto first = cache().get_or_create_descriptor_sets(records);
    // Ends the capture as well as returning the text. gtest allows one stdout capture at a time,
    // so this call must come before the next CaptureStdout, even where the text is of no interest.
    const auto first_log = GetCapturedStdout();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(indices_of(first), (std::vector<std::uint32_t>{0, 1})) << "ordered by set index";
    EXPECT_TRUE(first[0].mHandle && first[1].mHandle);
    EXPECT_NE(first[0].mHandle, first[1].mHandle);
    EXPECT_EQ(count_lines_starting_with(first_log, new_pool_line), 1u) << first_log;
    EXPECT_NE(first_log.find("and name['test cache]"), std::string::npos) << first_log;
    // The set index is not part of a layout: both records describe one sampler at binding 0, so
    // one cached layout serves two sets.
    EXPECT_EQ(cache().cached_layout_count(), 1u) << "both sets have the same layout";
    EXPECT_EQ(cache().cached_set_count(), 2u);
    ASSERT_EQ(cache().pools_of_this_thread().size(), 1u);
    const auto pool = cache().pools_of_this_thread().front();

    CaptureStdout();
    const auto second = cache().get_or_create_descriptor_sets(records);
    EXPECT_EQ(GetCapturedStdout(), "") << "no pool and no log line";
    EXPECT_EQ(handles_of(second), handles_of(first));
    EXPECT_EQ(indices_of(second), indices_of(first));
    EXPECT_EQ(cache().cached_set_count(), 2u);
    // Compares shared pointers, so this holds only for the very same pool object, not for another
    // one of equal size.
    EXPECT_EQ(cache().pools_of_this_thread(), std::vector{pool});
    EXPECT_EQ(pool->remaining_set_count(), pool->initial_set_count() - 2) << "nothing more was allocated";
}

TEST_F(descriptor_cache_test, sets_only_for_the_set_indices_that_occur) {
    // The result has no entry for the unused set 1. A position in the result is therefore not a
    // set index: position 1 holds set 2.
    const auto sets = cache().get_or_create_descriptor_sets({sampler_at(2, 1), sampler_at(0, 0)});
    EXPECT_EQ(indices_of(sets), (std::vector<std::uint32_t>{0, 2}));
    EXPECT_TRUE(sets.at(0).mHandle && sets.at(1).mHandle);
    EXPECT_EQ(cache().cached_set_count(), 2u);
    // No records means no set index occurs, which gives an empty result and not an error.
    EXPECT_TRUE(cache().get_or_create_descriptor_sets({}).empty());
}

TEST_F(descriptor_cache_test, equal_contents_at_two_set_indices_share_one_vulkan_set) {
    const auto sets = cache().get_or_create_descriptor_sets({sampler_at(0, 2), sampler_at(3, 2)});
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(indices_of(sets), (std::vector<std::uint32_t>{0, 3}));
    EXPECT_TRUE(sets[0].mHandle);
    EXPECT_EQ(sets[0].mHandle, sets[1].mHandle);
    EXPECT_EQ(cache().cached_set_count(), 1u);
    // Two entries were returned but one set was taken from the pool, so the count falls by 1 and
    // not by 2.
    EXPECT_EQ(cache().pools_of_this_thread().at(0)->remaining_set_count(),
              cache().pools_of_this_thread().at(0)->initial_set_count() - 1);

    // Found again later under yet another set index.
    const auto again = cache().get_or_create_descriptor_sets({sampler_at(5, 2)});
    EXPECT_EQ(again.at(0).mHandle, sets[0].mHandle);
    // The index in the result comes from the request, not from the cached set, which was first
    // asked for at 0 and 3.
    EXPECT_EQ(again.at(0).mSetIndex, 5u);
}

TEST_F(descriptor_cache_test, a_replaced_resource_gets_a_new_set_and_the_old_one_stays) {
    const auto with_a = cache().get_or_create_descriptor_sets({sampler_at(0, 0)});
    const auto with_b = cache().get_or_create_descriptor_sets({sampler_at(0, 1)});
    EXPECT_NE(with_a.at(0).mHandle, with_b.at(0).mHandle);
    EXPECT_EQ(cache().cached_set_count(), 2u);
    EXPECT_EQ(cache().pools_of_this_thread().size(), 1u) << "the first pool had room for both";
    // Asks for the first contents again after the second were stored, which shows that the newer
    // set did not push out the older one.
    EXPECT_EQ(cache().get_or_create_descriptor_sets({sampler_at(0, 0)}).at(0).mHandle, with_a.at(0).mHandle);
    // Sets handed out keep their pool alive.
    EXPECT_EQ(with_a.at(0).mPool, with_b.at(0).mPool);
    // Two null pointers would also pass the comparison above, so the pool is checked for presence
    // too.
    EXPECT_TRUE(with_a.at(0).mPool);
}

TEST_F(descriptor_cache_test, a_pool_is_chosen_by_what_it_can_still_serve) {
    using T = vk::DescriptorType;
    // The row names below refer to the numeric order of the Vulkan types: eSampler is 0,
    // eCombinedImageSampler 1, eSampledImage 2 and eUniformBuffer 6. One missing type thus lies
    // below both entries of the pool and the other between them, which covers a search that walks
    // sorted lists.
    tsk::descriptor_alloc_request capacities{.mSizes = {{.type = T::eCombinedImageSampler, .descriptorCount = 3},
                                                        {.type = T::eUniformBuffer, .descriptorCount = 5}}};
    const auto pool = tsk::descriptor_pool::create(device(), capacities, 2);
    struct row {
        const char* name;
        tsk::descriptor_alloc_request request;
        bool fits;
    };
    // Asking takes nothing out of the pool, so the rows do not affect one another: after the row
    // that wants everything, the next one still finds all 5 uniform buffers. A row fits only if
    // every type it names and its number of sets are covered.
    const row rows[] = {
        {"fewer of one type", {{{.type = T::eCombinedImageSampler, .descriptorCount = 2}}, 1}, true},
        {"all of both types, all sets",
         {{{.type = T::eCombinedImageSampler, .descriptorCount = 3}, {.type = T::eUniformBuffer, .descriptorCount = 5}},
          2},
         true},
        {"only the second type", {{{.type = T::eUniformBuffer, .descriptorCount = 1}}, 1}, true},
        {"more than remain", {{{.type = T::eCombinedImageSampler, .descriptorCount = 4}}, 1}, false},
        {"a type the pool lacks",
         {{{.type = T::eCombinedImageSampler, .descriptorCount = 1}, {.type = T::eSampledImage, .descriptorCount = 1}},
          1},
         false},
        {"a type below all of the pool's", {{{.type = T::eSampler, .descriptorCount = 1}}, 1}, false},
        {"too many sets", {{{.type = T::eCombinedImageSampler, .descriptorCount = 1}}, 3}, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(pool.has_capacity_for(r.request), r.fits) << r.name;
    }
}

TEST_F(descriptor_cache_test, a_new_pool_is_added_once_the_live_pools_cannot_serve) {
    // The driver does not enforce pool limits, so only the pool's own
    // bookkeeping can tell that it is used up. Each set binds one sampler, at a
    // binding number of its own, which makes every set a new content.
    std::vector<std::vector<tsk::descriptor_set>> requests;
    CaptureStdout();
    // Bindings 0 to 4 make five different contents of one sampler each, so none is answered from
    // the cache and all five draw on the pool.
    for (std::uint32_t binding = 0; binding < 5; ++binding) {
        requests.push_back(cache().get_or_create_descriptor_sets({sampler_at(0, 0, binding)}));
    }
    const auto log_of_five = GetCapturedStdout();
    EXPECT_EQ(count_lines_starting_with(log_of_five, new_pool_line), 1u) << log_of_five;
    ASSERT_EQ(cache().pools_of_this_thread().size(), 1u);
    const auto pool = cache().pools_of_this_thread().front();
    // One set of one sampler, with headroom: five times the descriptors, ten times the sets.
    ASSERT_EQ(pool->initial_capacities().size(), 1u);
    EXPECT_EQ(pool->initial_capacities()[0].type, vk::DescriptorType::eSampler);
    EXPECT_EQ(pool->initial_capacities()[0].descriptorCount, 5u);
    EXPECT_EQ(pool->initial_set_count(), 10);
    for (const auto& sets : requests) {
        EXPECT_EQ(sets.at(0).mPool, pool);
    }
    // Five sets of one sampler use up the 5 descriptors, while only 5 of the 10 sets are taken. So
    // it is the descriptor count that runs out here, not the set count.
    EXPECT_EQ(pool->remaining_capacities()[0].descriptorCount, 0u);

    CaptureStdout();
    // Binding 5 is new again and needs 1 descriptor where 0 remain, so the cache has to make a
    // second pool.
    const auto sixth = cache().get_or_create_descriptor_sets({sampler_at(0, 0, 5)});
    const auto log_of_sixth = GetCapturedStdout();
    EXPECT_EQ(count_lines_starting_with(log_of_sixth, new_pool_line), 1u) << log_of_sixth;
    EXPECT_TRUE(sixth.at(0).mHandle);
    EXPECT_NE(sixth.at(0).mPool, pool);
    // The used-up pool is still listed, because the sets in requests and the local pointer keep it
    // alive.
    EXPECT_EQ(cache().pools_of_this_thread(), (std::vector{pool, sixth.at(0).mPool})) << "oldest first";
}

TEST_F(descriptor_cache_test, every_calling_thread_allocates_from_pools_of_its_own) {
    // The same cache used from another thread, one thread at a time.
    std::vector<tsk::descriptor_set> on_worker;
    std::vector<std::shared_ptr<tsk::descriptor_pool>> worker_pools;
    std::ostringstream worker_id;
    CaptureStdout();
    const auto on_main = cache().get_or_create_descriptor_sets({sampler_at(0, 0)});
    // Taken before the worker runs, as the value the main thread's list is compared with at the
    // end.
    const auto main_pools = cache().pools_of_this_thread();
    // The lambda writes to locals of the test by reference. That needs no lock, because the main
    // thread does nothing but wait in join until the worker is done.
    std::thread worker([&] {
        worker_id << std::this_thread::get_id();
        // Sampler 1 and not 0: these contents are not cached yet, so a set has to be allocated and
        // a pool chosen for it.
        on_worker = cache().get_or_create_descriptor_sets({sampler_at(0, 1)});
        // The answer depends on the calling thread, so the worker's pools have to be read inside
        // the worker and carried out.
        worker_pools = cache().pools_of_this_thread();
    });
    worker.join();
    // Back on the main thread, new contents come from the main thread's pool again.
    const auto again_on_main = cache().get_or_create_descriptor_sets({sampler_at(0, 2)});
    // The capture covers the output of the whole process, so the log holds the lines of both
    // threads: one new pool for each, and none for the main thread's second request.
    const auto log = GetCapturedStdout();

    ASSERT_EQ(main_pools.size(), 1u);
    // The main thread's pool would still have room; the worker gets a pool of its own anyway.
    ASSERT_EQ(worker_pools.size(), 1u);
    ASSERT_EQ(on_worker.size(), 1u);
    EXPECT_TRUE(on_worker[0].mHandle);
    EXPECT_EQ(on_worker[0].mPool, worker_pools[0]);
    EXPECT_NE(worker_pools[0], main_pools[0]);
    EXPECT_EQ(again_on_main.at(0).mPool, main_pools[0]);
    EXPECT_EQ(cache().pools_of_this_thread(), main_pools) << "the worker's pool is not the main thread's";
    EXPECT_EQ(count_lines_starting_with(log, new_pool_line), 2u) << log;
    // Ties the pool line to the worker by its id, so two pools both logged for the main thread
    // would not pass.
    EXPECT_NE(log.find(new_pool_line + worker_id.str() + "] and name['test cache]"), std::string::npos) << log;
}

TEST_F(descriptor_cache_test, move_assignment_of_a_pool_destroys_the_pool_held_before) {
    // A pool that nobody destroys is reported by the validation layer when the
    // fixture destroys the device, which fails the test.
    const tsk::descriptor_alloc_request samplers{
        .mSizes = {{.type = vk::DescriptorType::eSampler, .descriptorCount = 2}}};
    // The pools differ in their set counts, 1 and 3, so the checks after the move can tell which
    // of them is held.
    auto pool = tsk::descriptor_pool::create(device(), samplers, 1);
    auto other = tsk::descriptor_pool::create(device(), samplers, 3);
    // Read before the move, since other gives up its handle by it.
    const auto other_handle = other.handle();
    pool = std::move(other);
    EXPECT_EQ(pool.handle(), other_handle);
    EXPECT_EQ(pool.initial_set_count(), 3);
    EXPECT_EQ(pool.remaining_set_count(), 3);

    // prepare only describes the layout. The Vulkan handle comes from allocate, which has to run
    // before a pool can allocate sets with the layout.
    auto layout = tsk::descriptor_set_layout::prepare(std::vector{sampler_at(0, 0)});
    layout.allocate(device());
    EXPECT_EQ(pool.allocate({&layout}).size(), 1u) << "the taken-over pool serves";
}

TEST_F(descriptor_cache_test, pool_bookkeeping_never_goes_below_zero_and_warns_about_unknown_types) {
    // The driver does not enforce pool limits, so it grants more than the pool holds.
    const auto four_samplers = tsk::binding_data{
        .mSetIndex = 0,
        .mLayoutBinding = {.binding = 0,
                           .descriptorType = vk::DescriptorType::eSampler,
                           .descriptorCount = 4,
                           .stageFlags = tsk::all_shader_stages},
    };
    // The record names no resource: the sets made from this layout are allocated but never
    // written.
    auto layout = tsk::descriptor_set_layout::prepare(std::vector{four_samplers});
    layout.allocate(device());

    auto pool = tsk::descriptor_pool::create(
        device(), {.mSizes = {{.type = vk::DescriptorType::eSampler, .descriptorCount = 3}}}, 2);
    CaptureStdout();
    const auto sets = pool.allocate({&layout});
    // Taking more than remains of a type the pool knows is not worth a warning; only the unknown
    // type below gets one.
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(sets.size(), 1u);
    // 4 taken from 3 stops at 0. The count is unsigned, so a plain subtraction would wrap to
    // 4294967295 and the pool would seem able to serve nearly everything.
    EXPECT_EQ(pool.remaining_capacities().at(0).descriptorCount, 0u);
    EXPECT_EQ(pool.initial_capacities().at(0).descriptorCount, 3u);
    // The set count is kept apart from the descriptor counts: one set of the 2 is gone, however
    // many descriptors it holds.
    EXPECT_EQ(pool.remaining_set_count(), 1);

    // This pool lists uniform buffers only, so the samplers of the layout match none of its
    // entries.
    auto other_pool = tsk::descriptor_pool::create(
        device(), {.mSizes = {{.type = vk::DescriptorType::eUniformBuffer, .descriptorCount = 8}}}, 1);
    CaptureStdout();
    (void)other_pool.allocate({&layout});
    const auto log = GetCapturedStdout();
    EXPECT_TRUE(starts_with(log, "WARN: Couldn't find the descriptor type that we have just allocated in "
                                 "mRemainingCapacities. How could this have happened?"))
        << log;
    // The 8 uniform buffers stay untouched because no entry matched, yet the set itself is still
    // counted below: 1 - 1 = 0.
    EXPECT_EQ(other_pool.remaining_capacities().at(0).descriptorCount, 8u);
    EXPECT_EQ(other_pool.remaining_set_count(), 0);
}

TEST_F(descriptor_cache_test, an_exhausted_pool_is_retried_with_a_new_pool_then_with_doubled_sizes) {
    std::vector<tsk::descriptor_pool*> tried_pools;
    std::vector<std::vector<vk::DescriptorPoolSize>> tried_capacities;
    // The function stands in for the step that allocates from a chosen pool, so the cache's own
    // search, retries and logging still run. It refers to locals of this test, so the cache must
    // not allocate through it once the test body has ended; TearDown only destroys the cache.
    cache().set_pool_allocation_function(
        [&](tsk::descriptor_pool& pool, const std::vector<const tsk::descriptor_set_layout*>& layouts) {
            // The address is kept for comparison only. The first two pools are gone by the end of
            // the request, so these pointers must not be followed.
            tried_pools.push_back(&pool);
            tried_capacities.push_back(pool.initial_capacities());
            // The size already includes the current call: calls 1 and 2 see sizes 1 and 2 and
            // throw, call 3 goes through to the real pool.
            if (tried_pools.size() < 3) {
                // The message of a Vulkan-Hpp error goes on with the text of its error code after
                // the string given here, which is why the log lines are compared by their
                // beginnings.
                throw vk::OutOfPoolMemoryError("vk::Device::allocateDescriptorSets");
            }
            return pool.allocate(layouts);
        });
    CaptureStdout();
    const auto sets = cache().get_or_create_descriptor_sets({sampler_at(0, 0), sampler_at(1, 1)});
    const auto lines = lines_of(GetCapturedStdout());

    // Both failures are followed by a new pool, but only the second is preceded by a doubling: the
    // first adds one "Trying again" line, the second adds two. With three pool lines and two
    // errors that makes eight.
    const std::vector<std::string> expected_starts{
        new_pool_line,
        "ERR:  Failed to allocate descriptor sets from pool: vk::Device::allocateDescriptorSets",
        "INFO: Trying again with new pool...",
        new_pool_line,
        "ERR:  Failed to allocate descriptor sets from pool: vk::Device::allocateDescriptorSets",
        "INFO: Trying again with doubled size requirements...",
        "INFO: Trying again with new pool...",
        new_pool_line,
    };
    // Fatal on a mismatch, because the loop below indexes expected_starts by the number of logged
    // lines.
    ASSERT_EQ(lines.size(), expected_starts.size()) << ::testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(starts_with(lines[i], expected_starts[i])) << i << ": " << lines[i];
    }

    // Two samplers: five times that in the first two pools, five times twice that in the third.
    ASSERT_EQ(tried_capacities.size(), 3u);
    EXPECT_EQ(tried_capacities[0].at(0).descriptorCount, 10u);
    EXPECT_EQ(tried_capacities[1].at(0).descriptorCount, 10u);
    EXPECT_EQ(tried_capacities[2].at(0).descriptorCount, 20u);
    EXPECT_NE(tried_pools[0], tried_pools[1]);

    ASSERT_EQ(sets.size(), 2u);
    EXPECT_TRUE(sets[0].mHandle && sets[1].mHandle);
    // The sets carry the pool that served them in the end, not the one tried first.
    EXPECT_EQ(sets[0].mPool.get(), tried_pools[2]);
    EXPECT_EQ(cache().cached_set_count(), 2u);
    // The pools that served nothing are gone; the third lives on through its sets.
    EXPECT_EQ(cache().pools_of_this_thread(), std::vector{sets[0].mPool});
}

TEST_F(descriptor_cache_test, a_third_failed_try_raises_and_caches_nothing) {
    int tries = 0;
    // The return type is spelled out because the body only throws: a deduced void would not
    // convert to a function that returns a vector.
    cache().set_pool_allocation_function(
        [&](tsk::descriptor_pool&,
            const std::vector<const tsk::descriptor_set_layout*>&) -> std::vector<vk::DescriptorSet> {
            ++tries;
            throw vk::OutOfPoolMemoryError("vk::Device::allocateDescriptorSets");
        });
    CaptureStdout();
    // After the last try the caller gets the library's own error in place of the Vulkan one that
    // caused it.
    EXPECT_THROW((void)cache().get_or_create_descriptor_sets({sampler_at(0, 0)}), tsk::runtime_error);
    const auto log = GetCapturedStdout();
    // The same three steps as in the test above: the first pool, a new one of the same size, and
    // one of doubled size. There is no fourth.
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(count_lines_starting_with(log, "ERR:  Failed to allocate descriptor sets from pool: "), 3u) << log;
    EXPECT_EQ(count_lines_starting_with(log, "ERR:  !RUNTIME ERROR! Descriptor cache 'test cache'"), 1u) << log;
    // Had the failed request left entries behind, the next one for the same bindings would find
    // sets without a handle.
    EXPECT_EQ(cache().cached_set_count(), 0u);

    // Once pools serve again, the same bindings get a real set.
    cache().set_pool_allocation_function({});
    CaptureStdout();
    // The empty function set above brings back the cache's normal allocation. The request equals
    // the failed one, so a valid handle here shows that nothing of the failure was remembered.
    const auto sets = cache().get_or_create_descriptor_sets({sampler_at(0, 0)});
    // The text is not checked, but the capture still has to be ended.
    GetCapturedStdout();
    EXPECT_TRUE(sets.at(0).mHandle);
    EXPECT_EQ(cache().cached_set_count(), 1u);
}

TEST_F(descriptor_cache_test, other_allocation_failures_propagate_unchanged) {
    cache().set_pool_allocation_function(
        [](tsk::descriptor_pool&,
           const std::vector<const tsk::descriptor_set_layout*>&) -> std::vector<vk::DescriptorSet> {
            // Vulkan has separate codes for a fragmented pool and for one that is out of memory.
            // Only the latter starts the retries.
            throw vk::FragmentedPoolError("vk::Device::allocateDescriptorSets");
        });
    CaptureStdout();
    // The original type reaches the caller, not the tsk::runtime_error that ends the retries.
    EXPECT_THROW((void)cache().get_or_create_descriptor_sets({sampler_at(0, 0)}), vk::FragmentedPoolError);
    GetCapturedStdout();
    EXPECT_EQ(cache().cached_set_count(), 0u);
}

TEST_F(descriptor_cache_test, caches_without_a_name_are_numbered_from_one) {
    // The cache made in SetUp has a name and so used up no number; otherwise counting would not
    // start at 1 here.
    const auto first = root().create_descriptor_cache("");
    const auto second = root().create_descriptor_cache();
    const auto named = root().create_descriptor_cache("shadow pass");
    EXPECT_EQ(first.name(), "Descriptor Cache #1");
    EXPECT_EQ(second.name(), "Descriptor Cache #2");
    EXPECT_EQ(named.name(), "shadow pass");
    // A cache constructed directly, not through the root, has a fixed name and takes no number.
    EXPECT_EQ(tsk::descriptor_cache{}.name(), "descriptor cache");
}

TEST_F(descriptor_cache_test, move_assignment_takes_over_the_stored_sets_and_pools) {
    CaptureStdout();
    const auto sets = cache().get_or_create_descriptor_sets({sampler_at(0, 0)});
    tsk::descriptor_cache other;
    // From here on the fixture's cache is a moved-from object, which this test no longer uses and
    // TearDown only destroys.
    other = std::move(cache());
    // Compilers can warn about a variable moved onto itself by name. Going through a reference
    // does the same self-assignment without that warning.
    auto& same = other;
    other = std::move(same); // self-assignment changes nothing
    // Asks for one known set and one new set. The first must come from the stored sets and the
    // second from the moved pool, so the whole log holds just the pool line of the very first
    // request.
    const auto again = other.get_or_create_descriptor_sets({sampler_at(0, 0), sampler_at(1, 1)});
    const auto log = GetCapturedStdout();
    EXPECT_EQ(other.name(), "test cache");
    EXPECT_EQ(again.at(0).mHandle, sets.at(0).mHandle);
    EXPECT_EQ(count_lines_starting_with(log, new_pool_line), 1u) << "the moved pool served the second set too";
    EXPECT_EQ(other.cached_set_count(), 2u);
}

TEST_F(descriptor_cache_test, allocating_a_layout_twice_logs_once_and_keeps_the_first_handle) {
    auto layout = tsk::descriptor_set_layout::prepare(std::vector{sampler_at(0, 0)});
    // prepare makes no Vulkan object, so the handle is null until allocate.
    EXPECT_FALSE(layout.handle());
    layout.allocate(device());
    const auto first = layout.handle();
    ASSERT_TRUE(first);
    CaptureStdout();
    // The second call neither throws nor makes another layout. It logs an error and leaves the
    // object as it was.
    layout.allocate(device());
    const auto log = GetCapturedStdout();
    EXPECT_EQ(layout.handle(), first);
    EXPECT_EQ(count_lines_starting_with(log, "ERR:  descriptor_set_layout's handle already has a value => it most "
                                             "likely has already been allocated. Won't do it again."),
              1u)
        << log;
    // The error is the only output, so the repeated call does not report a new layout either.
    EXPECT_EQ(lines_of(log).size(), 1u);
}

TEST_F(descriptor_cache_test, set_of_layouts_allocates_every_set_for_a_pipeline_layout) {
    // Vulkan finds the layouts of a pipeline layout by their position, so the gap at set 1 has to
    // be filled: sets 2 and 0 give three layouts, 0 to 2. The descriptor cache, in contrast,
    // leaves unused indices out.
    auto layouts = tsk::set_of_descriptor_set_layouts::prepare({sampler_at(2, 0), sampler_at(0, 0)});
    layouts.allocate_all(device());
    const auto handles = layouts.layout_handles();
    ASSERT_EQ(handles.size(), 3u);
    EXPECT_TRUE(handles[0] && handles[1] && handles[2]) << "the empty layout of set 1 gets a handle too";
    auto pipeline_layout = device().createPipelineLayoutUnique(vk::PipelineLayoutCreateInfo{
        .setLayoutCount = static_cast<std::uint32_t>(handles.size()), .pSetLayouts = handles.data()});
    EXPECT_TRUE(pipeline_layout);
}

// --- binding records of buffers ---

using descriptor_binding_test = kav_test::gpu_test;

TEST_F(descriptor_binding_test, a_buffer_is_bound_with_the_descriptor_type_of_its_first_meta) {
    struct row {
        tsk::owning_resource<tsk::buffer_t> buffer;
        vk::DescriptorType type;
        vk::DeviceSize size;
    };
    // The second buffer has two metas, storage first. It must be bound as a storage buffer of 432
    // * 3 = 1296 bytes, not as the uniform buffer of 16 bytes that its second meta describes.
    row rows[] = {
        {root().create_buffer(tsk::memory_usage::host_visible, {}, tsk::uniform_buffer_meta::from_size(256)),
         vk::DescriptorType::eUniformBuffer, 256},
        {root().create_buffer(tsk::memory_usage::host_visible, {}, tsk::storage_buffer_meta::from_size(432 * 3),
                              tsk::uniform_buffer_meta::from_size(16)),
         vk::DescriptorType::eStorageBuffer, 432 * 3},
    };
    for (auto& r : rows) {
        // Called without a binding number, just set index and resource, which gives binding 0.
        const auto record = tsk::descriptor_binding(3, r.buffer);
        EXPECT_EQ(record.mSetIndex, 3u);
        EXPECT_EQ(record.mLayoutBinding.binding, 0u);
        EXPECT_EQ(record.mLayoutBinding.descriptorType, r.type);
        EXPECT_EQ(record.mLayoutBinding.descriptorCount, 1u);
        EXPECT_EQ(record.mLayoutBinding.stageFlags, vk::ShaderStageFlags(0x3FFFu));
        EXPECT_EQ(record.mLayoutBinding.pImmutableSamplers, nullptr);

        // Bound twice, the buffer gives both writes the same whole-buffer info.
        auto second = record;
        second.mLayoutBinding.binding = 1;
        // Preparing a set fills in its index and its writes without a cache or a pool. Both
        // records name set 3, which becomes the index of the set.
        const auto set = tsk::descriptor_set::prepare(std::vector{record, second});
        EXPECT_EQ(set.mSetIndex, 3u);
        ASSERT_EQ(set.mWrites.size(), 2u);
        for (const auto& write : set.mWrites) {
            EXPECT_EQ(write.descriptorType, r.type);
            // Fatal, because the following checks read through the pointer.
            ASSERT_NE(write.pBufferInfo, nullptr);
            EXPECT_EQ(write.pBufferInfo->buffer, r.buffer->handle());
            EXPECT_EQ(write.pBufferInfo->offset, 0u);
            // The range is the size in bytes, 256 or 1296, and not the VK_WHOLE_SIZE marker.
            EXPECT_EQ(write.pBufferInfo->range, r.size);
        }
    }
}

TEST_F(descriptor_binding_test, buffers_that_cannot_be_bound_are_rejected) {
    tsk::owning_resource<tsk::buffer_t> empty;
    CaptureStdout();
    // The holder owns no buffer, so there is no handle or type to read. The call logs the message
    // and throws instead of returning a record.
    EXPECT_THROW((void)tsk::descriptor_binding(0, empty), tsk::logic_error);
    EXPECT_NE(GetCapturedStdout().find(tsk::uninitialized_message), std::string::npos);

    // This buffer exists but has only a vertex meta, which gives no descriptor type. It fails on
    // the empty optional, with another exception than an empty holder.
    auto vertices = root().create_buffer(tsk::memory_usage::host_visible, {}, tsk::vertex_buffer_meta::from_size(12));
    EXPECT_THROW((void)tsk::descriptor_binding(0, vertices), std::bad_optional_access);
}

TEST_F(descriptor_binding_test, the_cache_writes_real_buffers_into_sets) {
    // Both buffers are declared outside the block below, so they outlive the cache and the sets
    // that were written with them.
    auto uniform = root().create_buffer(tsk::memory_usage::host_visible, {}, tsk::uniform_buffer_meta::from_size(64));
    auto storage = root().create_buffer(tsk::memory_usage::host_visible, {}, tsk::storage_buffer_meta::from_size(176));
    {
        auto cache = root().create_descriptor_cache("buffers");
        const auto sets = cache.get_or_create_descriptor_sets(
            {tsk::descriptor_binding(0, uniform), tsk::descriptor_binding(5, storage)});
        ASSERT_EQ(sets.size(), 2u);
        EXPECT_TRUE(sets[0].mHandle && sets[1].mHandle);
        // Both records use binding 0 with one descriptor, so the type alone is enough to make two
        // layouts.
        EXPECT_EQ(cache.cached_layout_count(), 2u) << "uniform and storage layouts differ";
    }
}

// --- binding records of images ---

class image_binding_test : public kav_test::gpu_test {
protected:
    // The image samplers must be released while the device still exists, so they go before the
    // base class tears it down.
    void TearDown() override {
        mImageSamplers.clear();
        gpu_test::TearDown();
    }
    // Ownership passes along a chain: the view takes the image, and the image sampler takes the
    // view and the sampler. The returned holder therefore keeps all of them alive, and destroying
    // it releases them together.
    tsk::owning_resource<tsk::image_sampler_t> make_image_sampler(tsk::image_usage usage) {
        auto image = root().create_image(4, 4, vk::Format::eR8G8B8A8Unorm, usage);
        auto view = root().create_image_view(std::move(image));
        auto sampler = root().create_sampler(tsk::filter_mode::nearest, tsk::border_handling_mode::clamp_to_edge, 1.0f);
        return root().create_image_sampler(std::move(view), std::move(sampler));
    }
    // A member and not a local of the tests, so that TearDown decides when the images go.
    std::vector<tsk::owning_resource<tsk::image_sampler_t>> mImageSamplers;
};

TEST_F(image_binding_test, a_list_of_image_samplers_makes_one_write_with_their_infos_in_order) {
    using U = tsk::image_usage;
    mImageSamplers.reserve(3);
    mImageSamplers.push_back(make_image_sampler(U::sampled | U::read_only));
    mImageSamplers.push_back(make_image_sampler(U::sampled | U::mip_mapped | U::transfer_source));
    mImageSamplers.push_back(make_image_sampler(U::sampled));

    // A list becomes one binding with an array of descriptors, here a count of 3, not three
    // bindings.
    const auto record = tsk::descriptor_binding(7, mImageSamplers);
    EXPECT_EQ(record.mSetIndex, 7u);
    EXPECT_EQ(record.mLayoutBinding.binding, 0u);
    EXPECT_EQ(record.mLayoutBinding.descriptorType, vk::DescriptorType::eCombinedImageSampler);
    EXPECT_EQ(record.mLayoutBinding.descriptorCount, 3u);
    EXPECT_EQ(record.mLayoutBinding.stageFlags, vk::ShaderStageFlags(0x3FFFu));

    const auto set = tsk::descriptor_set::prepare(std::vector{record});
    ASSERT_EQ(set.mWrites.size(), 1u);
    EXPECT_EQ(set.mWrites[0].descriptorCount, 3u);
    ASSERT_NE(set.mWrites[0].pImageInfo, nullptr);
    // pImageInfo points to as many infos as descriptorCount says, one for each array element, so
    // the index is the position in the list.
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& info = set.mWrites[0].pImageInfo[i];
        EXPECT_EQ(info.sampler, mImageSamplers[i]->get_sampler().handle()) << i;
        EXPECT_EQ(info.imageView, mImageSamplers[i]->get_image_view().handle()) << i;
        EXPECT_EQ(info.imageLayout, mImageSamplers[i]->descriptor_info().imageLayout) << i;
    }
    // With equal layouts everywhere, the loop above could not notice one layout being used for all
    // the elements.
    EXPECT_NE(set.mWrites[0].pImageInfo[0].imageLayout, set.mWrites[0].pImageInfo[1].imageLayout)
        << "the fixture gives the images different layouts";

    // Written into a real set by the cache.
    auto cache = root().create_descriptor_cache("images");
    // The records name sets 7 and 3, so sets[0] is set 3 with the single image sampler. The cache
    // is local and goes at the end of the test, before TearDown releases the images.
    const auto sets = cache.get_or_create_descriptor_sets({record, tsk::descriptor_binding(3, mImageSamplers[1])});
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_TRUE(sets[0].mHandle && sets[1].mHandle);
}

TEST_F(image_binding_test, single_image_samplers_views_and_samplers_carry_their_own_infos) {
    mImageSamplers.push_back(make_image_sampler(tsk::image_usage::sampled));
    const auto& image_sampler = *mImageSamplers[0];
    const auto single = tsk::descriptor_binding(1, mImageSamplers[0]);
    EXPECT_EQ(single.mLayoutBinding.descriptorType, vk::DescriptorType::eCombinedImageSampler);
    EXPECT_EQ(single.mLayoutBinding.descriptorCount, 1u);

    // The records for the bare sampler and the bare view are written by hand. They name no shader
    // stages, which does not matter here because no Vulkan layout is made from them.
    const auto sampler_only = tsk::binding_data{
        .mSetIndex = 1,
        .mLayoutBinding = {.binding = 1, .descriptorType = vk::DescriptorType::eSampler, .descriptorCount = 1},
        .mResource = &image_sampler.get_sampler(),
    };
    const auto view_only = tsk::binding_data{
        .mSetIndex = 1,
        .mLayoutBinding = {.binding = 2, .descriptorType = vk::DescriptorType::eSampledImage, .descriptorCount = 1},
        .mResource = &image_sampler.get_image_view(),
    };
    // The three records use bindings 0, 1 and 2 of the same set, so the writes stand in the order
    // of the list, and index i below is binding i.
    const auto set = tsk::descriptor_set::prepare(std::vector{single, sampler_only, view_only});
    ASSERT_EQ(set.mWrites.size(), 3u);
    EXPECT_EQ(*set.mWrites[0].pImageInfo, image_sampler.descriptor_info());
    // A bare sampler has neither a view nor an image layout. Vulkan reads only the sampler of such
    // a descriptor, so the other members stay empty.
    EXPECT_EQ(*set.mWrites[1].pImageInfo, (vk::DescriptorImageInfo{.sampler = image_sampler.get_sampler().handle(),
                                                                   .imageLayout = vk::ImageLayout::eUndefined}));
    EXPECT_EQ(*set.mWrites[2].pImageInfo, image_sampler.get_image_view().descriptor_info());
    EXPECT_FALSE(set.mWrites[2].pImageInfo->sampler);
}

TEST_F(image_binding_test, an_empty_image_sampler_holder_is_rejected) {
    mImageSamplers.reserve(2);
    mImageSamplers.push_back(make_image_sampler(tsk::image_usage::sampled));
    // Adds a holder without an image sampler. One such element after a good one is enough to have
    // the whole list rejected.
    mImageSamplers.emplace_back();
    CaptureStdout();
    EXPECT_THROW((void)tsk::descriptor_binding(0, mImageSamplers), tsk::logic_error);
    EXPECT_THROW((void)tsk::descriptor_binding(0, mImageSamplers[1]), tsk::logic_error);
    EXPECT_NE(GetCapturedStdout().find(tsk::uninitialized_message), std::string::npos);
}

TEST_F(image_binding_test, an_empty_list_of_image_samplers_gets_a_set_without_invalid_writes) {
    // A model without textures, or a light set without lights, binds an empty
    // list: its layout reserves the binding with no descriptors, and neither the
    // pool nor the write may hand Vulkan a count of 0 (the validation layer
    // reports both).
    mImageSamplers.push_back(make_image_sampler(tsk::image_usage::sampled));
    const std::vector<tsk::owning_resource<tsk::image_sampler_t>> none;
    struct row {
        const char* name;
        std::vector<tsk::binding_data> records;
    };
    const row rows[] = {
        {"the empty list alone", {tsk::descriptor_binding(3, none)}},
        {"beside a filled binding of the same type",
         {tsk::descriptor_binding(3, none), tsk::descriptor_binding(1, mImageSamplers[0])}},
    };
    // A new cache for each row: sharing one would let the second row find the empty list's set
    // from the first, and no pool would be made for it.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto cache = root().create_descriptor_cache("empty lists");
        CaptureStdout();
        const auto sets = cache.get_or_create_descriptor_sets(r.records);
        GetCapturedStdout();
        // Holds because each record of a row has a set index of its own.
        ASSERT_EQ(sets.size(), r.records.size());
        // The result is ordered by set index, so set 3 comes last in both rows, although the
        // second row lists it first.
        const auto& empty_set = sets.back();
        EXPECT_EQ(empty_set.mSetIndex, 3u);
        EXPECT_TRUE(empty_set.mHandle);
        // The set keeps its write with a count of 0, so its contents still describe the empty
        // binding.
        ASSERT_EQ(empty_set.mWrites.size(), 1u);
        EXPECT_EQ(empty_set.mWrites[0].descriptorCount, 0u);
        // The pool still lists the type, so later requests find it by type.
        const auto& capacities = empty_set.mPool->initial_capacities();
        // In the second row both bindings are combined image samplers, so they share one entry of
        // the pool: 0 + 1 descriptors of that type, not two entries.
        ASSERT_EQ(capacities.size(), 1u);
        EXPECT_EQ(capacities[0].type, vk::DescriptorType::eCombinedImageSampler);
        // Found again without a second set.
        EXPECT_EQ(cache.get_or_create_descriptor_sets(r.records).back().mHandle, empty_set.mHandle);
    }
    // The real proof that no count of 0 reached Vulkan: the validation layer's messages are
    // collected by the root and do not appear as a failed call.
    EXPECT_EQ(root().validation_error_count(), 0u) << ::testing::PrintToString(root().validation_errors());
}

// --- resources destroyed and made again ---

// Without the validation layer, whose wrapped handles are never reused, so the
// driver's handle of a destroyed resource comes back for the next one.
class descriptor_reuse_test : public kav_test::gpu_test {
protected:
    // Takes over the options of the base fixture and changes validation alone.
    kav_test::headless_root_options root_options() const override {
        auto options = gpu_test::root_options();
        options.mValidation = false;
        return options;
    }
};

// One kind of resource for the test below. The second parameter of mMake receives the ownership as
// shared_ptr<void>, so a buffer and an image sampler fit the same signature, and resetting that
// pointer destroys the resource.
struct reuse_case {
    const char* mName;
    // Makes a resource, binds it at set 0 and gives its descriptor handles.
    std::function<std::pair<tsk::binding_data, std::vector<std::uint64_t>>(kav_test::headless_root&,
                                                                           std::shared_ptr<void>&)>
        mMake;
};
// gtest finds this through the namespace of its argument, so it has to stay in the same namespace
// as reuse_case. Without it a failing case would be printed as raw bytes.
void PrintTo(const reuse_case& c, std::ostream* os) {
    *os << c.mName;
}

class descriptor_reuse_table : public descriptor_reuse_test, public testing::WithParamInterface<reuse_case> {};

TEST_P(descriptor_reuse_table, a_new_resource_with_the_handle_of_a_destroyed_one_gets_a_set_of_its_own) {
    auto cache = root().create_descriptor_cache("reuse");
    std::shared_ptr<void> first;
    const auto [first_record, first_handles] = GetParam().mMake(root(), first);
    const auto first_sets = cache.get_or_create_descriptor_sets({first_record});
    // Destroys the resource while the cache still holds the set written for it, which frees the
    // handle for the next resource. first_record must not be used after this.
    first.reset();
    std::shared_ptr<void> second;
    const auto [second_record, second_handles] = GetParam().mMake(root(), second);
    // With different handles the second request would get a new set anyway, and the test would
    // pass without showing anything.
    if (second_handles != first_handles) {
        GTEST_SKIP() << "the driver gave the new resource new handles (an allocator with quarantine), so there is "
                        "nothing to tell apart";
    }
    // The records now agree in binding, type and Vulkan handles. A cache that compares only these
    // would return the set of the destroyed resource, so it has to tell the resources apart by
    // something else.
    const auto second_sets = cache.get_or_create_descriptor_sets({second_record});
    EXPECT_EQ(cache.cached_set_count(), 2u) << "the set written for the destroyed resource was handed out again";
    EXPECT_NE(second_sets.at(0).mHandle, first_sets.at(0).mHandle);
    // The same live resource still finds its set.
    EXPECT_EQ(cache.get_or_create_descriptor_sets({second_record}).at(0).mHandle, second_sets.at(0).mHandle);
}

// The function given last makes the case name part of the test name, so a case name may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    kinds, descriptor_reuse_table,
    testing::Values(reuse_case{"uniform_buffer",
                               [](kav_test::headless_root& root, std::shared_ptr<void>& keep) {
                                   // The holder lives on the heap because the record refers to the
                                   // resource and is used after this function has returned.
                                   auto buffer = std::make_shared<tsk::owning_resource<tsk::buffer_t>>(
                                       root.create_buffer(tsk::memory_usage::host_visible, {},
                                                          tsk::uniform_buffer_meta::from_size(64)));
                                   // The shared_ptr<void> shares ownership with the typed pointer
                                   // and keeps its deleter, so resetting it in the test still
                                   // destroys the buffer properly.
                                   keep = buffer;
                                   // The handle becomes a plain number, so it can be compared
                                   // after the buffer is gone. The cast needs Vulkan handles that
                                   // are pointers, as on 64-bit platforms.
                                   const auto handle = reinterpret_cast<std::uint64_t>(
                                       static_cast<VkBuffer>((*buffer)->descriptor_info().buffer));
                                   return std::pair{tsk::descriptor_binding(0, *buffer), std::vector{handle}};
                               }},
                    reuse_case{"image_sampler",
                               [](kav_test::headless_root& root, std::shared_ptr<void>& keep) {
                                   auto image =
                                       root.create_image(4, 4, vk::Format::eR8G8B8A8Unorm,
                                                         tsk::image_usage::sampled | tsk::image_usage::read_only);
                                   auto view = root.create_image_view(std::move(image));
                                   auto sampler = root.create_sampler(tsk::filter_mode::nearest,
                                                                      tsk::border_handling_mode::clamp_to_edge, 1.0f);
                                   auto image_sampler = std::make_shared<tsk::owning_resource<tsk::image_sampler_t>>(
                                       root.create_image_sampler(std::move(view), std::move(sampler)));
                                   // Through the holder this also keeps the view, the image and
                                   // the sampler, so one reset in the test destroys all of them.
                                   keep = image_sampler;
                                   const auto& info = (*image_sampler)->descriptor_info();
                                   // Both handles go into the written descriptor, so both must
                                   // come back for the new resource to look like the old one. If
                                   // only one does, the test is skipped.
                                   std::vector<std::uint64_t> handles{
                                       reinterpret_cast<std::uint64_t>(static_cast<VkImageView>(info.imageView)),
                                       reinterpret_cast<std::uint64_t>(static_cast<VkSampler>(info.sampler))};
                                   return std::pair{tsk::descriptor_binding(0, *image_sampler), handles};
                               }}),
    [](const auto& info) { return std::string(info.param.mName); });

} // namespace
