// The project's memory allocator on the real device: memory-type choice, the
// live-allocation limit, counted mapping, and flush and invalidate through a
// presented non-coherent type (whose host view really is separate until flushed
// or invalidated).
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_test.hpp"
#include "vma/vk_mem_alloc.h"

namespace {

// Exercises buffer allocation, mapping and cache control on a live Vulkan device. The fixture
// keeps whatever make_buffer produces in mBuffers until TearDown, so buffers under test and the
// helpers' copy targets count together against the allocation limit. Contents are observed in two
// ways: read_mapped shows the host's view, while device_view has the GPU copy into coherent memory
// first and so shows the device's. The flush tests judge by the device's view, the invalidation
// test by the host's. Tests with fixed byte ranges assert a 64-byte atom first. One test builds
// its own root, because it destroys the device midway.
constexpr VkMemoryPropertyFlags device_local = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags host_visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags host_coherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags host_cached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
constexpr VkMemoryPropertyFlags is_protected = VK_MEMORY_PROPERTY_PROTECTED_BIT;

// Holds the outcome of one creation, successful or not. mInfo stays zeroed unless the allocator
// fills it, so check mResult before relying on its memory type or size.
struct raw_buffer {
    VkBuffer mBuffer = VK_NULL_HANDLE;
    VmaAllocation mAllocation = VK_NULL_HANDLE;
    VmaAllocationInfo mInfo{};
    VkResult mResult = VK_SUCCESS;
};

class allocator_test : public kav_test::gpu_test {
protected:
    kav_test::headless_root_options root_options() const override {
        // Eight is small enough for a test to reach the limit with a short loop. A test in this
        // fixture must stay within eight live buffers, counting the one device_view adds per call.
        return {.mExtraMemoryTypes = true, .mMaxAllocationCount = 8};
    }

    void TearDown() override {
        // Failed requests are in the list too, with both handles null, so the destroy call also
        // receives null pairs. The loop has to run before the base TearDown, while the root's
        // allocator is still there to release into.
        for (auto& b : mBuffers) {
            vmaDestroyBuffer(allocator(), b.mBuffer, b.mAllocation);
        }
        mBuffers.clear();
        gpu_test::TearDown();
    }

    VmaAllocator allocator() { return root().allocator(); }

    // Creates a buffer with memory of its own and records it even when creation fails, so the
    // caller decides from mResult whether failure was expected. The returned reference stays
    // usable while further buffers are added, but the buffer belongs to the fixture.
    raw_buffer& make_buffer(VkDeviceSize size, VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred = 0) {
        VkBufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        info.size = size;
        info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        VmaAllocationCreateInfo allocation{};
        allocation.requiredFlags = required;
        allocation.preferredFlags = preferred;
        raw_buffer b;
        b.mResult = vmaCreateBuffer(allocator(), &info, &allocation, &b.mBuffer, &b.mAllocation, &b.mInfo);
        mBuffers.push_back(b);
        return mBuffers.back();
    }

    // Looks up the properties of the memory type the allocator chose, not those requested. This
    // only makes sense after a successful creation, since a zeroed mInfo would name type 0.
    VkMemoryPropertyFlags type_flags(const raw_buffer& b) {
        VkMemoryPropertyFlags flags = 0;
        vmaGetMemoryTypeProperties(allocator(), b.mInfo.memoryType, &flags);
        return flags;
    }

    // Records with the callable, submits and waits; a final barrier makes transfer
    // writes visible to the host.
    void run_on_gpu(const std::function<void(vk::CommandBuffer)>& record) {
        kav_test::submit_and_wait(root(), [&](vk::CommandBuffer cmd) {
            record(cmd);
            // The barrier must follow the recorded commands, as it covers only transfer writes
            // that precede it. It does not replace invalidation: for non-coherent memory the host
            // still has to invalidate before it sees the new bytes.
            const vk::MemoryBarrier to_host{.srcAccessMask = vk::AccessFlagBits::eTransferWrite,
                                            .dstAccessMask = vk::AccessFlagBits::eHostRead};
            cmd.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eHost, {}, to_host, {},
                                {});
        });
    }

    // Copies through a short-lived mapping and deliberately does not invalidate, so non-coherent
    // memory gives back the host's possibly stale view. The invalidation test depends on that.
    std::vector<unsigned char> read_mapped(const raw_buffer& b, std::size_t size) {
        void* data = nullptr;
        EXPECT_EQ(vmaMapMemory(allocator(), b.mAllocation, &data), VK_SUCCESS);
        std::vector<unsigned char> bytes(size);
        std::memcpy(bytes.data(), data, size);
        vmaUnmapMemory(allocator(), b.mAllocation);
        return bytes;
    }

    // What the device sees of a buffer: copied on the GPU into a coherent buffer.
    std::vector<unsigned char> device_view(const raw_buffer& source, VkDeviceSize size) {
        // The target is coherent so that read_mapped needs no invalidation and the flush and
        // invalidate counters are left alone. It occupies one more allocation until TearDown.
        raw_buffer& target = make_buffer(size, host_visible | host_coherent);
        run_on_gpu([&](vk::CommandBuffer cmd) {
            cmd.copyBuffer(source.mBuffer, target.mBuffer, vk::BufferCopy{.size = size});
        });
        return read_mapped(target, size);
    }

    // Makes a non-coherent buffer of 256 bytes whose device memory is zero, writes
    // 0xAB over all of it on the host but flushes only [offset, offset + size), and
    // checks that the device sees 0xAB in [begin, end) and zero elsewhere.
    void expect_flush_to_reach_exactly(VkDeviceSize offset, VkDeviceSize size, VkDeviceSize begin, VkDeviceSize end) {
        const VkDeviceSize buffer_size = 256;
        const raw_buffer& b = make_buffer(buffer_size, host_visible);
        // Exactly the plain host-visible type is needed here. On a coherent type the unflushed
        // 0xAB bytes would reach the device as well and the comparison would say nothing about
        // flushing.
        ASSERT_EQ(type_flags(b), host_visible);
        void* data = nullptr;
        ASSERT_EQ(vmaMapMemory(allocator(), b.mAllocation, &data), VK_SUCCESS);
        std::memset(data, 0, buffer_size);
        // This first flush gives the device a known zero background, since fresh memory has
        // undefined contents. It also counts as a flush, so one call of this helper adds two when
        // the second range is not empty.
        ASSERT_EQ(vmaFlushAllocation(allocator(), b.mAllocation, 0, VK_WHOLE_SIZE), VK_SUCCESS);
        std::memset(data, 0xAB, buffer_size);
        ASSERT_EQ(vmaFlushAllocation(allocator(), b.mAllocation, offset, size), VK_SUCCESS);
        vmaUnmapMemory(allocator(), b.mAllocation);
        const auto seen = device_view(b, buffer_size);
        for (VkDeviceSize i = 0; i < buffer_size; ++i) {
            // With begin equal to end no index matches, so the pair 0, 0 expects zero in all 256
            // bytes.
            const unsigned char expected = (i >= begin && i < end) ? 0xAB : 0x00;
            ASSERT_EQ(seen[i], expected) << "byte " << i;
        }
    }

    // A deque keeps references to earlier buffers valid while more are made.
    std::deque<raw_buffer> mBuffers;
};

// Runs seven requests, which fit within the fixture's limit of eight because the buffers stay
// alive until TearDown.
TEST_F(allocator_test, chooses_the_memory_type_by_required_and_preferred_flags) {
    struct request_case {
        VkMemoryPropertyFlags mRequired;
        VkMemoryPropertyFlags mPreferred;
        VkMemoryPropertyFlags mExpected;
    };
    // Presented: the device's 0xF, then 0x1, 0x6 and 0x2. The fewest unrequested flags win.
    const std::array cases{
        request_case{device_local, 0, device_local},
        request_case{host_visible, 0, host_visible},
        request_case{host_visible | host_coherent, 0, host_visible | host_coherent},
        request_case{host_visible | host_cached, 0, device_local | host_visible | host_coherent | host_cached},
        request_case{0, device_local, device_local},
        request_case{host_visible, host_coherent, host_visible | host_coherent},
        request_case{host_visible, device_local, device_local | host_visible | host_coherent | host_cached},
    };
    // For host_visible alone, 0x2 adds no unrequested flag, 0x6 adds one and 0xF adds two, so 0x2
    // is expected. With device_local preferred, 0xF is expected although 0x2 still adds nothing:
    // meeting the preference counts for more than two surplus flags. A cached request can only
    // land on 0xF, the one type with that flag.
    for (const auto& c : cases) {
        const raw_buffer& b = make_buffer(64, c.mRequired, c.mPreferred);
        ASSERT_EQ(b.mResult, VK_SUCCESS);
        EXPECT_EQ(type_flags(b), c.mExpected) << "required " << c.mRequired << " preferred " << c.mPreferred;
        EXPECT_NE(b.mBuffer, VK_NULL_HANDLE);
        EXPECT_NE(b.mInfo.deviceMemory, VK_NULL_HANDLE);
        // The allocation may be larger than the 64 bytes asked for, because Vulkan can require
        // more memory than the buffer's size.
        EXPECT_GE(b.mInfo.size, 64u);
    }
}

// None of the presented types 0xF, 0x1, 0x6 and 0x2 has the protected flag, so the required set
// cannot be met. The count of zero shows that the failed request leaves no allocation behind.
TEST_F(allocator_test, a_request_no_type_meets_fails_with_null_handles) {
    const raw_buffer& b = make_buffer(64, device_local | is_protected);
    EXPECT_EQ(b.mResult, VK_ERROR_FEATURE_NOT_PRESENT);
    EXPECT_EQ(b.mBuffer, VK_NULL_HANDLE);
    EXPECT_EQ(b.mAllocation, VK_NULL_HANDLE);
    EXPECT_EQ(vmaGetAllocationCount(allocator()), 0u);
}

TEST_F(allocator_test, refuses_allocations_past_the_limit_until_one_is_freed) {
    for (int i = 0; i < 8; ++i) {
        // Required flags of 0 exclude no type, so the limit is the only thing under test here.
        ASSERT_EQ(make_buffer(16, 0).mResult, VK_SUCCESS);
    }
    EXPECT_EQ(vmaGetAllocationCount(allocator()), 8u);
    const raw_buffer& refused = make_buffer(16, 0);
    EXPECT_EQ(refused.mResult, VK_ERROR_TOO_MANY_OBJECTS);
    EXPECT_EQ(refused.mBuffer, VK_NULL_HANDLE);

    // The entry must leave mBuffers as well, or TearDown would destroy the same buffer a second
    // time. Erasing at the front leaves the reference to the refused entry valid.
    vmaDestroyBuffer(allocator(), mBuffers.front().mBuffer, mBuffers.front().mAllocation);
    mBuffers.erase(mBuffers.begin());
    EXPECT_EQ(vmaGetAllocationCount(allocator()), 7u);
    EXPECT_EQ(make_buffer(16, 0).mResult, VK_SUCCESS);
}

TEST_F(allocator_test, mapping_is_counted_and_device_local_only_memory_cannot_be_mapped) {
    const raw_buffer& b = make_buffer(64, host_visible | host_coherent);
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(vmaMapMemory(allocator(), b.mAllocation, &first), VK_SUCCESS);
    ASSERT_EQ(vmaMapMemory(allocator(), b.mAllocation, &second), VK_SUCCESS);
    EXPECT_EQ(first, second);
    // One of two mappings is given back, so the pointer must still be reported. Only the second
    // unmap may clear it.
    vmaUnmapMemory(allocator(), b.mAllocation);
    VmaAllocationInfo info{};
    vmaGetAllocationInfo(allocator(), b.mAllocation, &info);
    EXPECT_EQ(info.pMappedData, first) << "still mapped once";
    vmaUnmapMemory(allocator(), b.mAllocation);
    vmaGetAllocationInfo(allocator(), b.mAllocation, &info);
    EXPECT_EQ(info.pMappedData, nullptr);

    const raw_buffer& gpu_only = make_buffer(64, device_local);
    // Starts as its own address, hence not null, so the null check below proves that the failing
    // call wrote the pointer.
    void* data = &data;
    EXPECT_EQ(vmaMapMemory(allocator(), gpu_only.mAllocation, &data), VK_ERROR_MEMORY_MAP_FAILED);
    EXPECT_EQ(data, nullptr);
}

TEST_F(allocator_test, non_coherent_writes_reach_the_device_only_in_flushed_atoms) {
    const VkDeviceSize atom = root().physical_device().getProperties().limits.nonCoherentAtomSize;
    ASSERT_EQ(atom, 64u) << "the expected ranges below assume 64-byte atoms";
    // Bytes 70..73 lie in the atom [64, 128) of lavapipe's 64-byte atoms.
    ASSERT_NO_FATAL_FAILURE(expect_flush_to_reach_exactly(70, 4, 64, 128));
    // One flush zeroes the buffer and one covers bytes 70 to 73. The coherent copy target in
    // device_view adds none.
    EXPECT_EQ(vmaGetFlushCount(allocator()), 2u);
}

TEST_F(allocator_test, non_coherent_reads_see_device_writes_only_after_invalidation) {
    const VkDeviceSize size = 128;
    const raw_buffer& b = make_buffer(size, host_visible);
    void* data = nullptr;
    ASSERT_EQ(vmaMapMemory(allocator(), b.mAllocation, &data), VK_SUCCESS);
    std::memset(data, 0x11, size);
    ASSERT_EQ(vmaFlushAllocation(allocator(), b.mAllocation, 0, VK_WHOLE_SIZE), VK_SUCCESS);
    vmaUnmapMemory(allocator(), b.mAllocation);

    // The fill writes a 32-bit word repeatedly, so equal bytes in the word make the expected
    // contents 0x77 throughout, whatever the byte order.
    run_on_gpu([&](vk::CommandBuffer cmd) { cmd.fillBuffer(b.mBuffer, 0, size, 0x77777777u); });
    EXPECT_EQ(read_mapped(b, size), std::vector<unsigned char>(size, 0x11)) << "stale until invalidated";

    // The buffer is not mapped at this point. The refreshed host view therefore has to last until
    // read_mapped maps the memory again.
    ASSERT_EQ(vmaInvalidateAllocation(allocator(), b.mAllocation, 0, VK_WHOLE_SIZE), VK_SUCCESS);
    EXPECT_EQ(read_mapped(b, size), std::vector<unsigned char>(size, 0x77));
    EXPECT_EQ(vmaGetInvalidateCount(allocator()), 1u);
}

// A flush writes back only the atoms the host wrote (each whole, as Vulkan's
// alignment requires): what the device wrote elsewhere in the range stays.
TEST_F(allocator_test, a_flush_writes_back_only_the_atoms_the_host_wrote) {
    const VkDeviceSize atom = root().physical_device().getProperties().limits.nonCoherentAtomSize;
    ASSERT_EQ(atom, 64u) << "the expected ranges below assume 64-byte atoms";
    const VkDeviceSize size = 256;
    const raw_buffer& b = make_buffer(size, host_visible);
    void* data = nullptr;
    ASSERT_EQ(vmaMapMemory(allocator(), b.mAllocation, &data), VK_SUCCESS);
    std::memset(data, 0, size);
    ASSERT_EQ(vmaFlushAllocation(allocator(), b.mAllocation, 0, VK_WHOLE_SIZE), VK_SUCCESS);
    vmaUnmapMemory(allocator(), b.mAllocation);

    run_on_gpu([&](vk::CommandBuffer cmd) { cmd.fillBuffer(b.mBuffer, 0, size, 0x77777777u); });
    ASSERT_EQ(vmaMapMemory(allocator(), b.mAllocation, &data), VK_SUCCESS);
    // Offset 128 starts the third 64-byte atom, and only four of its bytes change. The host's view
    // is still zero everywhere else, so a flush that copied the whole requested range would wipe
    // the device's 0x77 outside this atom.
    std::memset(static_cast<unsigned char*>(data) + 128, 0xAB, 4);
    ASSERT_EQ(vmaFlushAllocation(allocator(), b.mAllocation, 0, VK_WHOLE_SIZE), VK_SUCCESS);
    vmaUnmapMemory(allocator(), b.mAllocation);

    const auto seen = device_view(b, size);
    for (VkDeviceSize i = 0; i < size; ++i) {
        // The written atom [128, 192) carries the host's view of it, stale bytes included.
        const unsigned char expected = i < 128 || i >= 192 ? 0x77 : i < 132 ? 0xAB : 0x00;
        ASSERT_EQ(seen[i], expected) << "byte " << i;
    }
}

// Both calls must succeed, so callers need not ask about coherence first, and neither counter may
// move, since coherent memory has nothing to write back or refresh.
TEST_F(allocator_test, flush_and_invalidate_do_nothing_for_coherent_memory) {
    const raw_buffer& b = make_buffer(64, host_visible | host_coherent);
    EXPECT_EQ(vmaFlushAllocation(allocator(), b.mAllocation, 0, VK_WHOLE_SIZE), VK_SUCCESS);
    EXPECT_EQ(vmaInvalidateAllocation(allocator(), b.mAllocation, 0, VK_WHOLE_SIZE), VK_SUCCESS);
    EXPECT_EQ(vmaGetFlushCount(allocator()), 0u);
    EXPECT_EQ(vmaGetInvalidateCount(allocator()), 0u);
}

TEST(allocator_on_the_device_alone, presents_only_the_devices_types_and_frees_on_destroy) {
    kav_test::headless_root r;
    const VkPhysicalDeviceMemoryProperties* props = nullptr;
    vmaGetMemoryProperties(r.allocator(), &props);
    EXPECT_EQ(props->memoryTypeCount, r.physical_device().getMemoryProperties().memoryTypeCount);
    // Destroying the device while the root lives lets the next line still ask for validation
    // errors. Vulkan's validation reports objects left alive at this point, so a leak in the
    // allocator would show up in the count.
    r.destroy_device();
    EXPECT_EQ(r.validation_error_count(), 0u);
}

} // namespace

namespace {

class flush_range_test : public allocator_test {
protected:
    // Replaces the parent's options without its limit of eight. The six ranges below make two
    // buffers apiece, one under test and one for reading back, and all twelve live until TearDown.
    kav_test::headless_root_options root_options() const override { return {.mExtraMemoryTypes = true}; }
};

// Flushed ranges widen to whole atoms and end at the allocation, whatever the size asks for.
TEST_F(flush_range_test, flushed_ranges_are_widened_to_atoms_and_clamped_to_the_allocation) {
    const VkDeviceSize atom = root().physical_device().getProperties().limits.nonCoherentAtomSize;
    ASSERT_EQ(atom, 64u) << "the expected ranges below assume 64-byte atoms";
    struct range_case {
        VkDeviceSize mOffset;
        VkDeviceSize mSize;
        VkDeviceSize mBegin; // what reaches the device: [begin, end)
        VkDeviceSize mEnd;
    };
    // Range 200 with size 1000 starts at 192, the atom boundary below it, and stops at the
    // buffer's end, 256. In the wrapping case 64 plus the size overflows to 31, which lies before
    // the offset, so comparing the plain sum with the end would miss that the range runs past it.
    const std::array cases{
        range_case{70, 4, 64, 128},
        range_case{0, VK_WHOLE_SIZE, 0, 256},
        range_case{200, 1000, 192, 256},
        // A size whose sum with the offset wraps around still reaches the end.
        range_case{64, ~VkDeviceSize{0} - 32, 64, 256},
        range_case{128, 0, 0, 0},
        // An empty range is nothing, even at an offset inside an atom.
        range_case{130, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.mOffset << " size " << c.mSize);
        // A failed ASSERT in the helper returns only from the helper. This wrapper ends the test
        // too, and the trace above names the range.
        ASSERT_NO_FATAL_FAILURE(expect_flush_to_reach_exactly(c.mOffset, c.mSize, c.mBegin, c.mEnd));
    }
}

} // namespace
