// Buffers on the device, with the allocator presenting a device-local-only type,
// a coherent and a non-coherent host-visible type: creation by metadata kind and
// memory usage, mapped fills (flushed), staged fills (whose staging buffer lives
// as long as the command buffer), copies, mappings and lookups.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_test.hpp"
#include "host_read_barrier.hpp"
#include "tsk/buffer.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/queue.hpp"
#include "tsk/sync.hpp"

namespace {

using tsk::memory_usage;
using bu = vk::BufferUsageFlagBits;
using mp = vk::MemoryPropertyFlagBits;

// Creates buffers of various metadata kinds and memory usages, moves bytes into and between them,
// and checks both the contents and the allocator's counters. Mapped fills need no command buffer,
// while staged fills and copies are driven by a tsk::sync that decides whether the call waits or
// returns a command buffer for the test to submit. Results come back through read_back, which
// copies on the GPU into coherent memory and therefore needs transfer-source usage on the buffer
// it reads. Live allocation counts reveal when staging buffers are made and released. A second
// fixture lowers the allocation limit to provoke a refused creation.
tsk::sync wait_with_default_barrier() {
    auto s = tsk::sync::wait_idle(true);
    s.after_handler() = &tsk::sync::default_handler_after_operation;
    return s;
}

class buffer_test : public kav_test::gpu_test {
protected:
    // The extra types matter to many tests here: without one that is device-local only, a
    // device-local buffer could be host-visible too, and neither staging nor a refused mapping
    // would be certain to occur.
    kav_test::headless_root_options root_options() const override { return {.mExtraMemoryTypes = true}; }

    // Counts everything the root's allocator holds, staging buffers included. Buffers from a
    // separately created allocator do not appear here.
    std::uint32_t live_allocations() { return vmaGetAllocationCount(root().allocator()); }

    // The buffer's contents as the device sees them, copied into coherent memory.
    std::vector<std::uint8_t> read_back(const tsk::buffer_t& buffer) {
        const auto size = static_cast<std::size_t>(buffer.size());
        // Released when the function returns, so calling read_back between two allocation counts
        // does not disturb them.
        auto target = root().create_buffer(memory_usage::host_visible_coherent, bu::eTransferDst,
                                           tsk::generic_buffer_meta::from_size(size));
        // The wait has to finish before the mapping below reads the bytes. The after-handler must
        // be set before the sync is moved into the copy, which then calls it to make the transfer
        // visible to the host.
        auto s = tsk::sync::wait_idle(true);
        s.after_handler() = &kav_test::host_read_barrier;
        tsk::copy_buffer_to_another(buffer, target, {}, {}, size, std::move(s));
        std::vector<std::uint8_t> bytes(size);
        // Declared after the target, so it is destroyed first and the mapping ends while the
        // memory still exists.
        tsk::scoped_mapping mapping(target->memory(), tsk::mapping_access::read);
        std::memcpy(bytes.data(), mapping.get(), size);
        return bytes;
    }
};

TEST(buffer_meta, kinds_give_their_descriptor_type_and_usage) {
    struct kind_case {
        tsk::buffer_meta_variant mMeta;
        // Empty for kinds that are not bound through a descriptor, such as vertex and index
        // buffers.
        std::optional<vk::DescriptorType> mDescriptor;
        // The full expected bit set, not a minimum. The plain and generic kinds give 0, so a
        // buffer made from them takes its usage from elsewhere.
        VkBufferUsageFlags mUsage;
    };
    const std::vector<kind_case> cases{
        {tsk::buffer_meta{}, std::nullopt, 0},
        {tsk::generic_buffer_meta{}, std::nullopt, 0},
        {tsk::uniform_buffer_meta{}, vk::DescriptorType::eUniformBuffer, 0x10},
        {tsk::uniform_texel_buffer_meta{}, vk::DescriptorType::eUniformTexelBuffer, 0x4},
        {tsk::storage_buffer_meta{}, vk::DescriptorType::eStorageBuffer, 0x20},
        {tsk::storage_texel_buffer_meta{}, vk::DescriptorType::eStorageTexelBuffer, 0x8},
        {tsk::vertex_buffer_meta{}, std::nullopt, 0x80},
        {tsk::index_buffer_meta{}, std::nullopt, 0x40},
        {tsk::instance_buffer_meta{}, std::nullopt, 0x80},
        {tsk::aabb_buffer_meta{}, std::nullopt, 0x20400},
        {tsk::geometry_instance_buffer_meta{}, std::nullopt, 0x20400},
        {tsk::query_results_buffer_meta{}, std::nullopt, 0x2},
        {tsk::indirect_buffer_meta{}, std::nullopt, 0x100},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& meta = tsk::as_buffer_meta(cases[i].mMeta);
        EXPECT_EQ(meta.descriptor_type(), cases[i].mDescriptor) << "alternative " << i;
        EXPECT_EQ(static_cast<VkBufferUsageFlags>(meta.buffer_usage_flags()), cases[i].mUsage) << "alternative " << i;
        // Rows must stand in the order of the union's alternatives. Adding, removing or moving a
        // kind means changing the table at the same position.
        EXPECT_EQ(cases[i].mMeta.index(), i) << "the union keeps the kinds in this order";
    }
}

TEST(buffer_meta, factories_take_element_size_and_count) {
    const std::vector<std::array<float, 3>> positions(3);
    const std::vector<std::array<float, 4>> colours(5);
    const std::vector<std::uint16_t> indices(7);
    // Three vertices of three floats give 12 bytes by 3 elements. The vector's type sets the
    // element size and its length the count, whereas from_size(64) below describes one element of
    // 64 bytes.
    const auto vertex = tsk::vertex_buffer_meta::from_vector(positions);
    EXPECT_EQ(vertex.element_size(), 12u);
    EXPECT_EQ(vertex.element_count(), 3u);
    EXPECT_EQ(tsk::storage_buffer_meta::from_vector(colours).element_size(), 16u);
    const auto index = tsk::index_buffer_meta::from_vector(indices);
    EXPECT_EQ(index.element_size(), 2u);
    EXPECT_EQ(index.element_count(), 7u);
    const auto uniform = tsk::uniform_buffer_meta::from_size(64);
    EXPECT_EQ(uniform.element_size(), 64u);
    EXPECT_EQ(uniform.element_count(), 1u);
}

TEST(buffer_sharing, queue_families_decide_exclusive_or_concurrent) {
    EXPECT_EQ(tsk::sharing_for_queue_families({}).mMode, vk::SharingMode::eExclusive);
    // Naming one family twice is still one family, so sharing stays exclusive and the list is left
    // empty.
    const auto same = tsk::sharing_for_queue_families({1, 1});
    EXPECT_EQ(same.mMode, vk::SharingMode::eExclusive);
    EXPECT_TRUE(same.mQueueFamilies.empty());
    // The repeated 2 is dropped and the rest sorted, giving 0 and 2. Vulkan requires the families
    // of a concurrent buffer to be distinct.
    const auto two = tsk::sharing_for_queue_families({2, 0, 2});
    EXPECT_EQ(two.mMode, vk::SharingMode::eConcurrent);
    EXPECT_EQ(two.mQueueFamilies, (std::vector<std::uint32_t>{0, 2}));
}

TEST_F(buffer_test, usage_size_and_memory_follow_kind_and_memory_usage) {
    struct creation_case {
        memory_usage mMemory;
        vk::BufferUsageFlags mAdditional;
        tsk::buffer_meta_variant mMeta;
        vk::DeviceSize mSize;
        // Combines the kind's own usage, the additional flags and what the memory usage brings. A
        // device-local vertex buffer gives 0x80 for the kind plus 0x2 for transfer destination, so
        // 0x82. The readback case adds transfer source as well: 0x8, 0x2 and 0x1 make 0x0B.
        VkBufferUsageFlags mUsage;
        // Properties the chosen type must at least have. It may offer more, which is why the check
        // below masks before comparing.
        vk::MemoryPropertyFlags mMemoryFlags;
    };
    const std::vector<std::array<float, 3>> three_vertices(3);
    const std::vector<std::uint32_t> six_indices(6);
    const std::vector<creation_case> cases{
        {memory_usage::device_local,
         {},
         tsk::vertex_buffer_meta::from_vector(three_vertices),
         36,
         0x82,
         mp::eDeviceLocal},
        {memory_usage::device_local, {}, tsk::index_buffer_meta::from_vector(six_indices), 24, 0x42, mp::eDeviceLocal},
        {memory_usage::host_visible, {}, tsk::uniform_buffer_meta::from_size(64), 64, 0x10, mp::eHostVisible},
        {memory_usage::host_visible_coherent,
         {},
         tsk::storage_buffer_meta::from_size(256),
         256,
         0x20,
         mp::eHostVisible | mp::eHostCoherent},
        {memory_usage::host_visible_cached,
         {},
         tsk::uniform_texel_buffer_meta(4, 8),
         32,
         0x4,
         mp::eHostVisible | mp::eHostCached},
        {memory_usage::device_local_readback, {}, tsk::storage_texel_buffer_meta(4, 4), 16, 0x0B, mp::eDeviceLocal},
        {memory_usage::host_visible, bu::eTransferSrc, tsk::generic_buffer_meta::from_size(100), 100, 0x1,
         mp::eHostVisible},
        {memory_usage::device_local, {}, tsk::instance_buffer_meta(64, 2), 128, 0x82, mp::eDeviceLocal},
        {memory_usage::host_visible, bu::eTransferDst, tsk::buffer_meta(16, 3), 48, 0x2, mp::eHostVisible},
        {memory_usage::device_local, {}, tsk::indirect_buffer_meta(20, 1), 20, 0x102, mp::eDeviceLocal},
        {memory_usage::device_local, {}, tsk::query_results_buffer_meta(8, 4), 32, 0x2, mp::eDeviceLocal},
        // Values outside the enumeration ask for no memory properties and add no usage.
        {static_cast<memory_usage>(6), bu::eStorageBuffer, tsk::generic_buffer_meta::from_size(8), 8, 0x20, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        auto buffer = tsk::buffer_t::create(root().physical_device(), root().device(), root().allocator(), c.mMemory,
                                            c.mAdditional, {c.mMeta});
        // Size is element size times count: three 12-byte vertices make 36, and two 64-byte
        // instances make 128.
        EXPECT_EQ(buffer->size(), c.mSize) << "case " << i;
        EXPECT_EQ(static_cast<VkBufferUsageFlags>(buffer->usage_flags()), c.mUsage) << "case " << i;
        EXPECT_EQ(buffer->config().usage, buffer->usage_flags()) << "case " << i;
        EXPECT_EQ(buffer->memory().memory_properties() & c.mMemoryFlags, c.mMemoryFlags) << "case " << i;
        EXPECT_EQ(buffer->config().sharingMode, vk::SharingMode::eExclusive) << "case " << i;
        // No case asks for shader device address usage, so none may carry an address.
        EXPECT_FALSE(buffer->device_address().has_value()) << "case " << i;
    }
}

TEST_F(buffer_test, the_root_factory_adds_the_usage_of_every_record_and_sizes_by_the_first) {
    auto buffer = root().create_buffer(memory_usage::host_visible, {}, tsk::vertex_buffer_meta(16, 4),
                                       tsk::storage_buffer_meta(4, 1));
    // The first record's 16 bytes by 4 decide the size. The second describes just 4 bytes and
    // contributes only its usage.
    EXPECT_EQ(buffer->size(), 64u);
    EXPECT_EQ(buffer->usage_flags(), bu::eVertexBuffer | bu::eStorageBuffer);
    EXPECT_EQ(buffer->meta_count(), 2u);
    EXPECT_EQ(buffer->meta_at_index(1).element_size(), 4u);
    // Compares addresses, not values: the typed lookup must return the stored record itself rather
    // than a copy.
    EXPECT_EQ(&buffer->meta<tsk::storage_buffer_meta>(), &std::get<tsk::storage_buffer_meta>(buffer->metas()[1]));
}

TEST_F(buffer_test, memory_no_type_offers_is_an_error_not_a_null_buffer) {
    EXPECT_THROW(
        root().create_buffer(memory_usage::device_local_protected, {}, tsk::storage_buffer_meta::from_size(16)),
        tsk::runtime_error);
    // The failed creation must not leave memory behind.
    EXPECT_EQ(live_allocations(), 0u);
    // Vulkan has no buffer without any usage.
    EXPECT_THROW(root().create_buffer(memory_usage::host_visible, {}, tsk::generic_buffer_meta::from_size(16)),
                 tsk::runtime_error);
}

TEST_F(buffer_test, a_missing_kind_or_index_is_reported) {
    auto buffer = root().create_buffer(memory_usage::host_visible, {}, tsk::vertex_buffer_meta(12, 3));
    try {
        (void)buffer->meta<tsk::index_buffer_meta>();
        // FAIL records the failure and returns without throwing, so the handler below cannot
        // mistake it for the expected error.
        FAIL() << "expected an error";
    } catch (const tsk::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Meta data of type 'tsk::index_buffer_meta' not found");
    }
    // Index 1 is the first invalid one, as the buffer has a single record.
    EXPECT_THROW((void)buffer->meta_at_index(1), tsk::runtime_error);
}

TEST_F(buffer_test, device_address_is_taken_when_the_usage_asks_for_it) {
    auto buffer = root().create_buffer(memory_usage::device_local, bu::eShaderDeviceAddress,
                                       tsk::storage_buffer_meta::from_size(64));
    ASSERT_TRUE(buffer->device_address().has_value());
    EXPECT_NE(*buffer->device_address(), 0u);
}

TEST_F(buffer_test, descriptor_info_covers_the_whole_buffer_and_is_kept) {
    auto buffer = root().create_buffer(memory_usage::host_visible, {}, tsk::uniform_buffer_meta::from_size(64));
    const auto& info = buffer->descriptor_info();
    EXPECT_EQ(info.buffer, buffer->handle());
    EXPECT_EQ(info.offset, 0u);
    EXPECT_EQ(info.range, 64u);
    // Asking twice must give the same object, so a reference taken earlier stays good after a
    // later call.
    EXPECT_EQ(&buffer->descriptor_info(), &info);
    EXPECT_EQ(buffer->descriptor_type(), vk::DescriptorType::eUniformBuffer);
}

TEST_F(buffer_test, mapped_fill_of_non_coherent_memory_is_flushed_and_records_nothing) {
    auto buffer =
        root().create_buffer(memory_usage::host_visible, bu::eTransferSrc, tsk::uniform_buffer_meta::from_size(64));
    // Guards the premise: on coherent memory no flush would be counted and the expectation below
    // would fail for an unrelated reason.
    ASSERT_FALSE(buffer->memory().memory_properties() & mp::eHostCoherent);
    std::array<std::uint8_t, 64> data{};
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Gives 64 different values, the largest being 63 times 3, or 189, which still fits a
        // byte. A shifted or repeated copy would therefore be noticed.
        data[i] = static_cast<std::uint8_t>(i * 3);
    }
    // Taken just before the fill, so only the difference matters and earlier flushes cannot upset
    // the check.
    const auto flushes = vmaGetFlushCount(root().allocator());
    // A recording would make the not-required strategy fail.
    auto result = buffer->fill(data.data(), 0, tsk::sync::not_required());
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(vmaGetFlushCount(root().allocator()), flushes + 1);
    // The GPU does the reading, so the bytes match only if the flush really carried them to the
    // device.
    const auto seen = read_back(*buffer);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), seen.begin()));
}

TEST_F(buffer_test, fill_writes_at_the_offset_and_refuses_what_does_not_fit) {
    auto buffer = root().create_buffer(memory_usage::host_visible_coherent, bu::eTransferSrc,
                                       tsk::storage_buffer_meta::from_size(16));
    const std::array<std::uint8_t, 16> zeros{};
    buffer->fill(zeros.data(), 0, tsk::sync::not_required());
    const std::array<std::uint8_t, 4> four{1, 2, 3, 4};
    // Writes four bytes at offset 8, so positions 8 to 11 change and the zeros around them must
    // survive.
    buffer->fill(four.data(), 0, 8, 4, tsk::sync::not_required());
    const auto seen = read_back(*buffer);
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0}));

    // Offset 13 plus 4 bytes ends at 17, one past the buffer. The next line shows that an offset
    // beyond the end is refused even for zero bytes, and the last that index 1 is refused when
    // there is just one record.
    EXPECT_THROW(buffer->fill(four.data(), 0, 13, 4, tsk::sync::not_required()), tsk::runtime_error);
    EXPECT_THROW(buffer->fill(four.data(), 0, 17, 0, tsk::sync::not_required()), tsk::runtime_error);
    EXPECT_THROW(buffer->fill(four.data(), 1, 0, 4, tsk::sync::not_required()), tsk::runtime_error);
}

TEST_F(buffer_test, staged_fill_into_device_local_only_memory_frees_staging_with_the_command_buffer) {
    const std::vector<std::uint32_t> indices{7, 11, 13, 17, 19, 23};
    auto buffer = root().create_buffer(memory_usage::device_local, bu::eTransferSrc,
                                       tsk::index_buffer_meta::from_vector(indices));
    // Memory the host cannot map forces the fill through a staging buffer, which the counts below
    // rely on.
    ASSERT_FALSE(buffer->memory().memory_properties() & mp::eHostVisible);
    ASSERT_EQ(live_allocations(), 1u);

    auto command_buffer = buffer->fill(
        indices.data(), 0, tsk::sync::with_barriers_by_return({}, &tsk::sync::default_handler_after_operation));
    ASSERT_TRUE(command_buffer.has_value());
    EXPECT_EQ(live_allocations(), 2u) << "the staging buffer lives while the command buffer does";
    tsk::sync::default_queue->submit(*command_buffer);
    // The submitted copy reads from the staging buffer, so the queue must be idle before the
    // command buffer, and the staging memory with it, is released.
    root().graphics_queue().waitIdle();
    command_buffer.reset();
    EXPECT_EQ(live_allocations(), 1u) << "the staging buffer went with the command buffer";

    const auto seen = read_back(*buffer);
    std::vector<std::uint32_t> values(indices.size());
    // Both sides are 24 bytes, since the buffer was sized from these six 4-byte indices.
    std::memcpy(values.data(), seen.data(), seen.size());
    EXPECT_EQ(values, indices);
}

TEST_F(buffer_test, staged_fill_at_an_offset_leaves_the_rest) {
    auto buffer =
        root().create_buffer(memory_usage::device_local, bu::eTransferSrc, tsk::storage_buffer_meta::from_size(12));
    const std::array<std::uint8_t, 12> zeros{};
    // Fresh device memory has undefined contents, so the zeros are written first to make "the
    // rest" comparable.
    buffer->fill(zeros.data(), 0, wait_with_default_barrier());
    const std::array<std::uint8_t, 3> three{9, 8, 7};
    // Three bytes from offset 5 occupy positions 5 to 7. The waiting sync completes the transfer
    // inside the call, so read_back can follow at once.
    buffer->fill(three.data(), 0, 5, 3, wait_with_default_barrier());
    EXPECT_EQ(read_back(*buffer), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 9, 8, 7, 0, 0, 0, 0}));
    // Only the buffer itself remains: the staging buffers of both waited fills and the read-back
    // target are gone.
    EXPECT_EQ(live_allocations(), 1u);
}

TEST_F(buffer_test, staged_fill_of_nothing_still_runs_the_handlers_and_finishes) {
    auto buffer = root().create_buffer(memory_usage::device_local, {}, tsk::storage_buffer_meta::from_size(16));
    int before_calls = 0;
    int after_calls = 0;
    // A null source is acceptable only because the size is zero. The handlers must still run,
    // since a caller may depend on the barriers they record.
    auto command_buffer = buffer->fill(
        nullptr, 0, 0, 0,
        tsk::sync::with_barriers_by_return(
            [&](tsk::command_buffer_t&, tsk::pipeline_stage stage, std::optional<tsk::read_memory_access> access) {
                ++before_calls;
                EXPECT_EQ(stage, tsk::pipeline_stage::transfer);
                EXPECT_EQ(access->mMemoryAccess, tsk::memory_access::transfer_read);
            },
            [&](tsk::command_buffer_t&, tsk::pipeline_stage stage, std::optional<tsk::write_memory_access> access) {
                ++after_calls;
                EXPECT_EQ(stage, tsk::pipeline_stage::transfer);
                EXPECT_EQ(access->mMemoryAccess, tsk::memory_access::transfer_write);
            }));
    EXPECT_EQ(before_calls, 1);
    EXPECT_EQ(after_calls, 1);
    ASSERT_TRUE(command_buffer.has_value());
    // Recording has ended but nothing was submitted, so the caller receives a command buffer in
    // the same state as from a fill with data.
    EXPECT_EQ((*command_buffer)->state(), tsk::recording_state::recorded);
    EXPECT_EQ(live_allocations(), 1u) << "no staging buffer for zero bytes";
}

TEST_F(buffer_test, copy_between_buffers_uses_offsets_and_size) {
    const std::array<std::uint8_t, 8> source_bytes{1, 2, 3, 4, 5, 6, 7, 8};
    auto source = root().create_buffer(memory_usage::host_visible_coherent, bu::eTransferSrc,
                                       tsk::generic_buffer_meta::from_size(8));
    source->fill(source_bytes.data(), 0, tsk::sync::not_required());
    auto destination =
        root().create_buffer(memory_usage::device_local, bu::eTransferSrc, tsk::storage_buffer_meta::from_size(8));
    const std::array<std::uint8_t, 8> zeros{};
    destination->fill(zeros.data(), 0, wait_with_default_barrier());
    auto s = wait_with_default_barrier();
    // Makes all earlier memory writes available to the copy's read at the stage and access the
    // sync passes in, so the copy is ordered after the fill of the destination above.
    s.before_handler() = [](tsk::command_buffer_t& cb, tsk::pipeline_stage stage,
                            std::optional<tsk::read_memory_access> access) {
        cb.establish_global_memory_barrier_rw(tsk::pipeline_stage::all_commands, stage,
                                              tsk::write_memory_access{tsk::memory_access::memory_write}, access);
    };
    // Takes 3 bytes from source offset 2, the values 3, 4 and 5, and puts them at destination
    // offset 4. Different offsets would expose the two being swapped.
    tsk::copy_buffer_to_another(source, destination, 2, 4, 3, std::move(s));
    EXPECT_EQ(read_back(*destination), (std::vector<std::uint8_t>{0, 0, 0, 0, 3, 4, 5, 0}));
}

TEST_F(buffer_test, read_mapping_invalidates_non_coherent_memory_and_coherent_memory_needs_nothing) {
    auto target =
        root().create_buffer(memory_usage::host_visible, bu::eTransferDst, tsk::generic_buffer_meta::from_size(64));
    {
        // Take the host's view once, so that it is stale after the device writes.
        tsk::scoped_mapping first(target->memory(), tsk::mapping_access::write);
        std::memset(first.get(), 0, 64);
    }
    // Drives the sync by hand, because the fill is recorded directly on the Vulkan handle. The
    // handler is set first and travels with the move, after which only cb_sync may be used.
    auto s = tsk::sync::wait_idle(true);
    s.after_handler() = &kav_test::host_read_barrier;
    auto cb_sync = std::move(s);
    auto& cb = cb_sync.get_or_create_command_buffer();
    cb.handle().fillBuffer(target->handle(), 0, 64, 0x5A5A5A5Au);
    // No library operation runs here to call the after-handler, so the test must do it, after the
    // fill and before submission. Without it the host-read barrier would not be recorded.
    cb_sync.handle_after_operation(cb, tsk::pipeline_stage::transfer,
                                   tsk::write_memory_access{tsk::memory_access::transfer_write});
    cb_sync.submit_and_sync();

    // Read after the device has finished, so the difference belongs to the read mapping alone.
    const auto invalidations = vmaGetInvalidateCount(root().allocator());
    {
        tsk::scoped_mapping reading(target->memory(), tsk::mapping_access::read);
        // Looks at the last of the 64 bytes, which shows that the refreshed range reaches the
        // buffer's end.
        EXPECT_EQ(reading.as<std::uint8_t>()[63], 0x5A);
    }
    EXPECT_EQ(vmaGetInvalidateCount(root().allocator()), invalidations + 1);

    auto coherent = root().create_buffer(memory_usage::host_visible_coherent, bu::eTransferSrc,
                                         tsk::generic_buffer_meta::from_size(8));
    { tsk::scoped_mapping reading(coherent->memory(), tsk::mapping_access::read | tsk::mapping_access::write); }
    // Unchanged since the previous check, although this mapping asked for both reading and
    // writing.
    EXPECT_EQ(vmaGetInvalidateCount(root().allocator()), invalidations + 1);
}

} // namespace

namespace {

// Device-local usage lands on a type without the host-visible flag, so the mapping has to throw
// from its constructor instead of handing out a null pointer.
TEST_F(buffer_test, mapping_memory_that_is_not_host_visible_is_an_error) {
    auto buffer = root().create_buffer(memory_usage::device_local, {}, tsk::storage_buffer_meta::from_size(16));
    EXPECT_THROW(tsk::scoped_mapping(buffer->memory(), tsk::mapping_access::write), tsk::runtime_error);
}

TEST_F(buffer_test, a_device_address_from_an_allocator_without_them_is_an_error) {
    // No flags are set, so this allocator is created without support for buffer device addresses,
    // although the device is the same one the root uses.
    VmaAllocatorCreateInfo info{};
    info.physicalDevice = root().physical_device();
    info.device = root().device();
    info.instance = root().instance();
    VmaAllocator without_addresses = VK_NULL_HANDLE;
    ASSERT_EQ(vmaCreateAllocator(&info, &without_addresses), VK_SUCCESS);
    EXPECT_THROW(tsk::buffer_t::create(root().physical_device(), root().device(), without_addresses,
                                       memory_usage::device_local, bu::eShaderDeviceAddress,
                                       {tsk::storage_buffer_meta::from_size(16)}),
                 tsk::runtime_error);
    // Asks this allocator and not live_allocations, which would count the root's buffers and miss
    // a leak here.
    EXPECT_EQ(vmaGetAllocationCount(without_addresses), 0u) << "the half-made buffer was released";
    vmaDestroyAllocator(without_addresses);
}

class buffer_limit_test : public kav_test::gpu_test {
protected:
    // Two buffers are enough to fill the limit, so the third request fails in the allocator and
    // not for lack of real memory.
    kav_test::headless_root_options root_options() const override { return {.mMaxAllocationCount = 2}; }
};

TEST_F(buffer_limit_test, creation_past_the_allocation_limit_is_an_error) {
    auto first = root().create_buffer(memory_usage::host_visible, {}, tsk::uniform_buffer_meta::from_size(16));
    auto second = root().create_buffer(memory_usage::host_visible, {}, tsk::uniform_buffer_meta::from_size(16));
    try {
        root().create_buffer(memory_usage::host_visible, {}, tsk::uniform_buffer_meta::from_size(16));
        FAIL() << "expected an error";
    } catch (const tsk::runtime_error& e) {
        // Matches only a part of the message, so its remaining wording can change without breaking
        // the test.
        EXPECT_NE(std::string(e.what()).find("limit of live memory allocations"), std::string::npos) << e.what();
    }
    // Dropping the handle releases the buffer and its allocation, which makes room for one more
    // while the second buffer still holds its place.
    first = {};
    EXPECT_NO_THROW(root().create_buffer(memory_usage::host_visible, {}, tsk::uniform_buffer_meta::from_size(16)));
}

} // namespace

namespace {

TEST_F(buffer_test, several_staged_fills_into_one_command_buffer_keep_every_staging_buffer_until_it_goes) {
    const std::array<std::uint32_t, 4> first{1, 2, 3, 4};
    const std::array<std::uint32_t, 4> second{5, 6, 7, 8};
    auto a =
        root().create_buffer(memory_usage::device_local, bu::eTransferSrc, tsk::storage_buffer_meta::from_size(16));
    auto b =
        root().create_buffer(memory_usage::device_local, bu::eTransferSrc, tsk::storage_buffer_meta::from_size(16));
    // Owns the single command buffer that both fills record into. The auxiliary syncs only refer
    // to it, so it has to outlive them and is submitted once at the end.
    auto master = tsk::sync::with_barriers_by_return({}, &tsk::sync::default_handler_after_operation);
    a->fill(first.data(), 0, tsk::sync::auxiliary_with_barriers(master, {}, {}));
    b->fill(second.data(), 0, tsk::sync::auxiliary_with_barriers(master, {}, {}));
    auto& cb = master.get_or_create_command_buffer();
    // The fills were given empty handlers and add no barrier of their own, so this one call after
    // both covers their transfer writes together.
    master.handle_after_operation(cb, tsk::pipeline_stage::transfer,
                                  tsk::write_memory_access{tsk::memory_access::transfer_write});
    auto command_buffer = master.submit_and_sync();
    ASSERT_TRUE(command_buffer.has_value());
    // Two device-local buffers plus a staging buffer for each make four. Releasing staging after
    // the first fill would leave the later submission reading freed memory.
    EXPECT_EQ(live_allocations(), 4u) << "both staging buffers are held by the one command buffer";
    tsk::sync::default_queue->submit(*command_buffer);
    // Waiting first is essential: the reset below frees both staging buffers, and the GPU must
    // have finished with them.
    root().graphics_queue().waitIdle();
    command_buffer.reset();
    EXPECT_EQ(live_allocations(), 2u);

    const auto seen_a = read_back(*a);
    const auto seen_b = read_back(*b);
    EXPECT_EQ(std::memcmp(seen_a.data(), first.data(), 16), 0);
    EXPECT_EQ(std::memcmp(seen_b.data(), second.data(), 16), 0);
}

} // namespace

namespace {

// Copies that Vulkan would reject are refused before the sync records anything
// (its before-operation handler is never reached).
TEST_F(buffer_test, copies_outside_a_buffer_or_without_transfer_usage_are_refused_before_recording) {
    auto source = root().create_buffer(memory_usage::host_visible_coherent, bu::eTransferSrc,
                                       tsk::generic_buffer_meta::from_size(16));
    // Device-local usage adds transfer destination by itself, so this buffer is a valid target and
    // its 8 bytes are the only obstacle.
    auto destination = root().create_buffer(memory_usage::device_local, {}, tsk::storage_buffer_meta::from_size(8));
    auto unreadable = root().create_buffer(memory_usage::host_visible, {}, tsk::uniform_buffer_meta::from_size(16));
    // Has transfer source but not destination usage, the reverse of what a copy target needs. The
    // buffer before it has neither.
    auto unwritable =
        root().create_buffer(memory_usage::host_visible, bu::eTransferSrc, tsk::uniform_buffer_meta::from_size(16));
    struct copy_case {
        const char* mName;
        // Borrowed from the buffers above, which outlive the table.
        tsk::buffer_t* mSource;
        tsk::buffer_t* mDestination;
        vk::DeviceSize mSourceOffset;
        vk::DeviceSize mDestinationOffset;
        // An empty value means the size comes from the source's record: here 16 bytes, too many
        // for the 8-byte destination.
        std::optional<vk::DeviceSize> mSize;
    };
    // The first case ends at 12 plus 8, or 20, past the 16-byte source, and the second at 4 plus
    // 8, or 12, past the 8-byte destination. Offset 17 is refused although nothing would be
    // copied. The last two ranges fit, so only the usage can be the reason for refusing them.
    const std::vector<copy_case> cases{
        {"past the source's end", &*source, &*destination, 12, 0, 8},
        {"past the destination's end", &*source, &*destination, 0, 4, 8},
        {"the source's whole record into a smaller buffer", &*source, &*destination, 0, 0, std::nullopt},
        {"an offset beyond the source", &*source, &*destination, 17, 0, 0},
        {"from a buffer without transfer-source usage", &*unreadable, &*destination, 0, 0, 4},
        {"into a buffer without transfer-destination usage", &*source, &*unwritable, 0, 0, 4},
    };
    for (const auto& c : cases) {
        int before_calls = 0;
        auto s = tsk::sync::with_barriers_by_return([&](tsk::command_buffer_t&, tsk::pipeline_stage,
                                                        std::optional<tsk::read_memory_access>) { ++before_calls; });
        EXPECT_THROW(tsk::copy_buffer_to_another(*c.mSource, *c.mDestination, c.mSourceOffset, c.mDestinationOffset,
                                                 c.mSize, std::move(s)),
                     tsk::runtime_error)
            << c.mName;
        // A count of zero shows that the checks come before the sync is touched, so a refused copy
        // leaves no half-recorded command buffer.
        EXPECT_EQ(before_calls, 0) << c.mName;
    }
}

TEST_F(buffer_test, a_copy_of_nothing_records_no_copy_but_runs_the_handlers) {
    // Both buffers are 16 bytes, and the copy below starts at 16 in each. An offset equal to the
    // size is allowed for an empty copy, whereas 17 is refused in the previous test.
    auto source = root().create_buffer(memory_usage::host_visible_coherent, bu::eTransferSrc,
                                       tsk::generic_buffer_meta::from_size(16));
    auto destination = root().create_buffer(memory_usage::device_local, {}, tsk::storage_buffer_meta::from_size(16));
    int handler_calls = 0;
    auto s = tsk::sync::wait_idle(true);
    s.before_handler() = [&](tsk::command_buffer_t&, tsk::pipeline_stage, std::optional<tsk::read_memory_access>) {
        ++handler_calls;
    };
    s.after_handler() = [&](tsk::command_buffer_t&, tsk::pipeline_stage, std::optional<tsk::write_memory_access>) {
        ++handler_calls;
    };
    // Vulkan has no empty copy region: validation fails the test if one is recorded.
    tsk::copy_buffer_to_another(source, destination, 16, 16, 0, std::move(s));
    // Both handlers share the counter, so two stands for one call before and one after the skipped
    // copy.
    EXPECT_EQ(handler_calls, 2);
}

TEST_F(buffer_test, a_staged_fill_into_a_buffer_without_transfer_destination_usage_is_refused) {
    // No memory properties asked for: the allocator takes its device-local-only type.
    auto buffer =
        root().create_buffer(static_cast<memory_usage>(6), bu::eStorageBuffer, tsk::storage_buffer_meta::from_size(16));
    // Confirms that the fill cannot simply map the memory and has to consider staging.
    ASSERT_FALSE(buffer->memory().memory_properties() & mp::eHostVisible);
    const std::array<std::uint8_t, 16> bytes{};
    // The memory usage value adds no transfer destination flag, unlike device_local, so a staged
    // copy could not legally write here. The fill must notice this before it allocates, which the
    // count below verifies.
    EXPECT_THROW(buffer->fill(bytes.data(), 0, tsk::sync::not_required()), tsk::runtime_error);
    EXPECT_EQ(live_allocations(), 1u) << "no staging buffer was made";
}

} // namespace
