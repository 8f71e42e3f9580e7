// Descriptor-set layouts and prepared descriptor sets, built in memory from
// binding records: set-index gaps, merged pool-size needs, the prepared writes
// and their stores, and the hashes and equalities the descriptor cache keys on.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "tsk/descriptor_binding.hpp"
#include "tsk/descriptor_cache.hpp"
#include "tsk/descriptor_pool.hpp"
#include "tsk/descriptor_set.hpp"
#include "tsk/descriptor_set_layout.hpp"
#include "tsk/errors.hpp"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Handles that are only compared, never handed to Vulkan.
template <typename Handle> Handle fake(std::uint64_t value) {
    // The value goes through uintptr_t so that it has pointer width before it is reinterpreted as
    // the C handle, which on 64-bit platforms is an opaque pointer. The result names no real
    // object, so it may be compared but not dereferenced or passed to a Vulkan call.
    return Handle(reinterpret_cast<typename Handle::CType>(static_cast<std::uintptr_t>(value)));
}

// The defaults give one sampler visible to all stages and no resource, which is enough for layout
// tests. Tests that prepare a descriptor set must pass a resource, because a record without one is
// rejected there. The count is not derived from the resource, so a caller passing a list has to
// keep the two in step.
tsk::binding_data record(std::uint32_t set, std::uint32_t binding,
                         vk::DescriptorType type = vk::DescriptorType::eSampler, std::uint32_t count = 1,
                         tsk::binding_resource resource = {}) {
    return tsk::binding_data{
        .mSetIndex = set,
        .mLayoutBinding = {.binding = binding,
                           .descriptorType = type,
                           .descriptorCount = count,
                           .stageFlags = tsk::all_shader_stages},
        .mResource = std::move(resource),
    };
}

// Turns pool sizes into plain (type number, count) pairs so that expected values can be written as
// short literals. In Vulkan's numbering 1 is a combined image sampler, 6 a uniform buffer and 7 a
// storage buffer. The input order is kept, so comparing the result also checks how the sizes were
// sorted.
std::vector<std::pair<std::uint32_t, std::uint32_t>> as_pairs(const std::vector<vk::DescriptorPoolSize>& sizes) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (const auto& s : sizes) {
        pairs.emplace_back(static_cast<std::uint32_t>(s.type), s.descriptorCount);
    }
    return pairs;
}

// --- layouts ---

TEST(set_of_descriptor_set_layouts, one_layout_per_set_index_from_zero_by_table) {
    using pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    // An empty inner list in bindings_per_set stands for a layout that exists but has no bindings.
    // The position in the outer list is the set index.
    struct row {
        const char* name;
        std::vector<tsk::binding_data> records;
        std::vector<std::vector<std::uint32_t>> bindings_per_set; // binding numbers of each layout
        std::uint32_t first_set;
        pairs total_needs;
    };
    using T = vk::DescriptorType;
    // In the first row the records use only sets 4 and 2, yet five layouts are expected: 0, 1 and
    // 3 are empty fillers, so a layout's position equals its set index. The first used set is
    // still reported as 2. In the second row the sampler counts 3 and 2 add up to the pair {1, 5}.
    // Without records there is no first set, and the index is 0xFFFFFFFF.
    const row rows[] = {
        {"gaps between set indices",
         {record(4, 0, T::eUniformBuffer), record(2, 0, T::eCombinedImageSampler)},
         {{}, {}, {0}, {}, {0}},
         2,
         {{1, 1}, {6, 1}}},
        {"needs of one type are summed, types ordered",
         {record(0, 2, T::eUniformBuffer, 1), record(0, 0, T::eCombinedImageSampler, 3),
          record(0, 1, T::eCombinedImageSampler, 2)},
         {{0, 1, 2}},
         0,
         {{1, 5}, {6, 1}}},
        {"records given out of order are sorted by set, then binding",
         {record(1, 1, T::eStorageBuffer), record(0, 0, T::eStorageBuffer), record(1, 0, T::eUniformBuffer)},
         {{0}, {0, 1}},
         0,
         {{6, 1}, {7, 2}}},
        {"no records: one empty layout", {}, {{}}, 0xFFFFFFFFu, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The records go in exactly as listed, so the ordering is left to prepare. In the third
        // row (1,1), (0,0), (1,0) must come out as binding 0 in set 0 and bindings 0 and 1 in set
        // 1.
        auto set = tsk::set_of_descriptor_set_layouts::prepare(r.records);
        // This has to be a fatal check: the loop below indexes both the layouts and the expected
        // lists by i, so their sizes must agree first.
        ASSERT_EQ(set.number_of_sets(), r.bindings_per_set.size());
        for (std::size_t i = 0; i < r.bindings_per_set.size(); ++i) {
            std::vector<std::uint32_t> numbers;
            for (const auto& b : set.set_at(i).bindings()) {
                numbers.push_back(b.binding);
            }
            EXPECT_EQ(numbers, r.bindings_per_set[i]) << "set " << i;
            // Preparing only collects the bindings. No Vulkan layout is created, so the handle is
            // still null.
            EXPECT_FALSE(set.set_at(i).handle());
        }
        EXPECT_EQ(set.first_set_index(), r.first_set);
        EXPECT_EQ(as_pairs(set.required_pool_sizes()), r.total_needs);
    }
}

// Checks a single layout on its own, where the counts of equal types are summed within one set: 3
// + 2 combined image samplers give 5, next to 1 uniform buffer.
TEST(descriptor_set_layout, needs_merge_counts_per_type) {
    using T = vk::DescriptorType;
    const std::vector<tsk::binding_data> records{record(0, 0, T::eCombinedImageSampler, 3),
                                                 record(0, 1, T::eUniformBuffer, 1),
                                                 record(0, 2, T::eCombinedImageSampler, 2)};
    const auto layout = tsk::descriptor_set_layout::prepare(records);
    EXPECT_EQ(as_pairs(layout.required_pool_sizes()),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 5}, {6, 1}}));
    // Summing concerns the pool needs alone. The two sampler bindings remain separate entries with
    // their own counts, so three bindings are left.
    ASSERT_EQ(layout.bindings().size(), 3u);
    EXPECT_EQ(layout.bindings()[2].descriptorCount, 2u) << "bindings keep the records' order";
}

// Pins down how ties are resolved. The keys (1,0), (0,3), (1,0), (0,1) become (0,1), (0,3), (1,0),
// (1,0), and of the two equal ones the storage buffer, given later, ends up ahead of the uniform
// buffer. A stable sort would keep the uniform buffer first and fail the last two checks.
TEST(order_by_set_and_binding, a_later_record_with_an_equal_key_comes_first) {
    using T = vk::DescriptorType;
    const std::vector<tsk::binding_data> records{record(1, 0, T::eUniformBuffer), record(0, 3),
                                                 record(1, 0, T::eStorageBuffer), record(0, 1)};
    const auto ordered = tsk::order_by_set_and_binding(records);
    ASSERT_EQ(ordered.size(), 4u);
    EXPECT_EQ(ordered[0].mLayoutBinding.binding, 1u);
    EXPECT_EQ(ordered[1].mLayoutBinding.binding, 3u);
    EXPECT_EQ(ordered[2].mLayoutBinding.descriptorType, T::eStorageBuffer);
    EXPECT_EQ(ordered[3].mLayoutBinding.descriptorType, T::eUniformBuffer);
}

TEST(descriptor_set_layout_hash, known_value_and_key_contract) {
    using T = vk::DescriptorType;
    // Builds a layout from one binding. The stage flags are overwritten afterwards because
    // record() sets them to all stages and has no parameter for them.
    const auto one = [](std::uint32_t set, vk::ShaderStageFlags stages = tsk::all_shader_stages) {
        auto r = record(set, 0, T::eCombinedImageSampler);
        r.mLayoutBinding.stageFlags = stages;
        return tsk::descriptor_set_layout::prepare(std::vector{r});
    };
    const auto at_set_0 = one(0);
    // Pinning the exact number catches a change in which fields are hashed or in what order, even
    // if equal layouts would still hash alike. A layout without bindings hashes to 0.
    EXPECT_EQ(tsk::hash_value(at_set_0), 0x8F2A003DC5DEF519ull);
    EXPECT_EQ(tsk::hash_value(tsk::descriptor_set_layout{}), 0u);

    // The set index takes no part: the same bindings elsewhere are the same layout.
    const auto at_set_5 = one(5);
    EXPECT_TRUE(at_set_0 == at_set_5);
    EXPECT_EQ(tsk::hash_value(at_set_0), tsk::hash_value(at_set_5));

    // Stage flags, unlike the set index, are part of the key: the same binding limited to the
    // fragment stage must be a different layout.
    const auto fragment_only = one(0, vk::ShaderStageFlagBits::eFragment);
    EXPECT_FALSE(at_set_0 == fragment_only);
    EXPECT_NE(tsk::hash_value(at_set_0), tsk::hash_value(fragment_only));
    EXPECT_FALSE(at_set_0 == tsk::descriptor_set_layout{});
}

// --- prepared sets ---

TEST(descriptor_set_prepare, one_write_per_record_pointing_into_its_own_store) {
    using T = vk::DescriptorType;
    const tsk::buffer_descriptor uniform{{.buffer = fake<vk::Buffer>(0xB1), .offset = 0, .range = 256}};
    // Each image has its own sampler, view and layout, so a swapped or repeated entry shows up
    // when the infos are compared in list order.
    const tsk::sampled_image_descriptor images[3] = {
        {{.sampler = fake<vk::Sampler>(0x51),
          .imageView = fake<vk::ImageView>(0x61),
          .imageLayout = vk::ImageLayout::eShaderReadOnlyOptimal}},
        {{.sampler = fake<vk::Sampler>(0x52),
          .imageView = fake<vk::ImageView>(0x62),
          .imageLayout = vk::ImageLayout::eGeneral}},
        {{.sampler = fake<vk::Sampler>(0x53),
          .imageView = fake<vk::ImageView>(0x63),
          .imageLayout = vk::ImageLayout::eDepthStencilReadOnlyOptimal}},
    };
    const tsk::texel_buffer_view views[2] = {{fake<vk::BufferView>(0x71)}, {fake<vk::BufferView>(0x72)}};
    const tsk::acceleration_structure accels[2] = {{fake<vk::AccelerationStructureNV>(0x81)},
                                                   {fake<vk::AccelerationStructureNV>(0x82)}};

    // A single resource is passed as a plain pointer and several as a vector of pointers whose
    // length equals the descriptor count. The bindings are listed in ascending order within set 3,
    // so write i below belongs to binding i. The last record reuses the uniform buffer of the
    // first.
    const std::vector<tsk::binding_data> records{
        record(3, 0, T::eUniformBuffer, 1, &uniform),
        record(3, 1, T::eCombinedImageSampler, 3,
               std::vector<const tsk::sampled_image_descriptor*>{&images[0], &images[1], &images[2]}),
        record(3, 2, T::eUniformTexelBuffer, 2, std::vector<const tsk::texel_buffer_view*>{&views[0], &views[1]}),
        record(3, 3, T::eAccelerationStructureNV, 2,
               std::vector<const tsk::acceleration_structure*>{&accels[0], &accels[1]}),
        record(3, 4, T::eUniformBuffer, 1, &uniform),
    };
    const auto set = tsk::descriptor_set::prepare(records);
    EXPECT_EQ(set.mSetIndex, 3u);
    // Preparation is separate from allocation, so neither a set handle nor a pool is assigned yet.
    EXPECT_FALSE(set.mHandle);
    EXPECT_FALSE(set.mPool);
    ASSERT_EQ(set.mWrites.size(), 5u);

    const auto& buffer_write = set.mWrites[0];
    EXPECT_EQ(buffer_write.dstBinding, 0u);
    EXPECT_EQ(buffer_write.dstArrayElement, 0u);
    EXPECT_EQ(buffer_write.descriptorCount, 1u);
    EXPECT_EQ(buffer_write.descriptorType, T::eUniformBuffer);
    // With no set allocated, the write has no destination. It has to be filled in before the write
    // can be given to Vulkan.
    EXPECT_FALSE(buffer_write.dstSet);
    ASSERT_NE(buffer_write.pBufferInfo, nullptr);
    EXPECT_EQ(buffer_write.pBufferInfo->buffer, fake<vk::Buffer>(0xB1));
    EXPECT_EQ(buffer_write.pBufferInfo->range, 256u);
    // Vulkan reads just the pointer that matches the descriptor type. The others are expected to
    // be null, as is pNext, which is used here only for acceleration structures.
    EXPECT_EQ(buffer_write.pImageInfo, nullptr);
    EXPECT_EQ(buffer_write.pTexelBufferView, nullptr);
    EXPECT_EQ(buffer_write.pNext, nullptr);

    const auto& image_write = set.mWrites[1];
    EXPECT_EQ(image_write.descriptorCount, 3u);
    ASSERT_NE(image_write.pImageInfo, nullptr);
    for (int i = 0; i < 3; ++i) {
        // Element i of the info array is descriptor i of the binding, so the order of the pointer
        // list decides which array element a shader sees.
        EXPECT_EQ(image_write.pImageInfo[i], images[i].mDescriptorInfo) << "image info " << i << " in list order";
    }
    EXPECT_EQ(image_write.pBufferInfo, nullptr);

    const auto& view_write = set.mWrites[2];
    EXPECT_EQ(view_write.descriptorCount, 2u);
    ASSERT_NE(view_write.pTexelBufferView, nullptr);
    EXPECT_EQ(view_write.pTexelBufferView[0], fake<vk::BufferView>(0x71));
    EXPECT_EQ(view_write.pTexelBufferView[1], fake<vk::BufferView>(0x72));

    const auto& accel_write = set.mWrites[3];
    EXPECT_EQ(accel_write.descriptorCount, 2u);
    ASSERT_NE(accel_write.pNext, nullptr);
    // A write has no field of its own for acceleration structures, so they travel in a structure
    // chained through pNext. That pointer is untyped, which is why sType is checked after the
    // cast. The chained count must match the write's descriptorCount, here 2.
    const auto& chained = *static_cast<const vk::WriteDescriptorSetAccelerationStructureNV*>(accel_write.pNext);
    EXPECT_EQ(chained.sType, vk::StructureType::eWriteDescriptorSetAccelerationStructureNV);
    EXPECT_EQ(chained.pNext, nullptr);
    ASSERT_EQ(chained.accelerationStructureCount, 2u);
    EXPECT_EQ(chained.pAccelerationStructures[0], fake<vk::AccelerationStructureNV>(0x81));
    EXPECT_EQ(chained.pAccelerationStructures[1], fake<vk::AccelerationStructureNV>(0x82));

    // The same resource bound twice reads the same info for both writes.
    ASSERT_NE(set.mWrites[4].pBufferInfo, nullptr);
    // The contents are compared, not the addresses, so the two writes are free to use separate
    // copies of the info.
    EXPECT_EQ(*set.mWrites[4].pBufferInfo, *buffer_write.pBufferInfo);
}

// The record made from a set index alone holds no resource. Preparing a set from it must throw,
// and the same message must also appear on standard output.
TEST(descriptor_set_prepare, a_record_without_a_resource_is_rejected) {
    const std::vector<tsk::binding_data> records{tsk::descriptor_binding(0)};
    // Capturing has to begin before the call, since the message is printed while prepare is
    // failing.
    CaptureStdout();
    try {
        (void)tsk::descriptor_set::prepare(records);
        // If nothing is thrown, the capture must still be ended here: FAIL returns from the test
        // at once, and googletest accepts only one active capture of standard output at a time.
        GetCapturedStdout();
        FAIL() << "expected tsk::runtime_error";
    } catch (const tsk::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Some holds_alternative calls are not implemented.");
    }
    EXPECT_NE(GetCapturedStdout().find("Some holds_alternative calls are not implemented."), std::string::npos);
}

TEST(descriptor_binding, set_only_form_is_a_combined_image_sampler_for_layouts) {
    const auto r = tsk::descriptor_binding(6);
    EXPECT_EQ(r.mSetIndex, 6u);
    EXPECT_EQ(r.mLayoutBinding.binding, 0u);
    EXPECT_EQ(r.mLayoutBinding.descriptorType, vk::DescriptorType::eCombinedImageSampler);
    EXPECT_EQ(r.mLayoutBinding.descriptorCount, 1u);
    // 0x3FFF sets the fourteen lowest stage bits, from vertex up to callable, including the ray
    // tracing, task and mesh stages.
    EXPECT_EQ(r.mLayoutBinding.stageFlags, vk::ShaderStageFlags(0x3FFFu));
    EXPECT_EQ(r.mLayoutBinding.pImmutableSamplers, nullptr);
    // Index 0 is the alternative that holds no resource, so this form can describe a layout but
    // cannot be used to prepare a descriptor set.
    EXPECT_EQ(r.mResource.index(), 0u);
}

TEST(descriptor_set_copy, a_copy_points_into_its_own_stores) {
    const tsk::sampled_image_descriptor images[2] = {{{.sampler = fake<vk::Sampler>(0x51)}},
                                                     {{.sampler = fake<vk::Sampler>(0x52)}}};
    const tsk::acceleration_structure accel{fake<vk::AccelerationStructureNV>(0x81)};
    const tsk::buffer_view_descriptor view{fake<vk::BufferView>(0x71)};
    const tsk::buffer_descriptor uniform{{.buffer = fake<vk::Buffer>(0xB1), .offset = 0, .range = 64}};
    const std::vector<tsk::binding_data> records{
        record(1, 0, vk::DescriptorType::eSampler, 2,
               std::vector<const tsk::sampled_image_descriptor*>{&images[0], &images[1]}),
        record(1, 1, vk::DescriptorType::eAccelerationStructureNV, 1, &accel),
        record(1, 2, vk::DescriptorType::eStorageTexelBuffer, 1, &view),
        record(1, 3, vk::DescriptorType::eUniformBuffer, 1, &uniform),
    };
    // The original sits in an optional so that it can be destroyed before the copies are examined.
    // A copy whose writes still pointed into the original's stores would then hold dangling
    // pointers. Copy construction and copy assignment are separate operations, so both are tried.
    std::optional<tsk::descriptor_set> original = tsk::descriptor_set::prepare(records);
    tsk::descriptor_set copy = *original;
    tsk::descriptor_set assigned;
    assigned = *original;
    original.reset();

    for (auto* set : {&copy, &assigned}) {
        set->update_data_pointers(); // idempotent
        ASSERT_EQ(set->mWrites.size(), 4u);
        // Each kind of info has its own store, and its entries are counted per kind. That is why
        // all four writes use entry 0 of their store although their bindings run from 0 to 3.
        EXPECT_EQ(set->mWrites[0].pImageInfo, set->mImageInfoStore.at(0).mInfos.data());
        EXPECT_EQ(set->mWrites[0].pImageInfo[1].sampler, fake<vk::Sampler>(0x52));
        // Acceleration structures need two links inside the same entry: the write's pNext leads to
        // the chained structure, and that structure leads to the handle array. Both must refer to
        // the set's own entry.
        const auto& entry = set->mAccelStructWriteStore.at(0);
        EXPECT_EQ(set->mWrites[1].pNext, &entry.mWrite);
        EXPECT_EQ(entry.mWrite.pAccelerationStructures, entry.mHandles.data());
        EXPECT_EQ(set->mWrites[2].pTexelBufferView, set->mTexelViewStore.at(0).mViews.data());
        EXPECT_EQ(set->mWrites[2].pTexelBufferView[0], fake<vk::BufferView>(0x71));
        EXPECT_EQ(set->mWrites[3].pBufferInfo, set->mBufferInfoStore.at(0).mInfos.data());
        EXPECT_EQ(set->mWrites[3].pBufferInfo->buffer, fake<vk::Buffer>(0xB1));
    }
}

// --- set equality and hash ---

TEST(descriptor_set_equality, hash_and_equality_by_table) {
    using T = vk::DescriptorType;
    const tsk::sampled_image_descriptor a{{.sampler = fake<vk::Sampler>(0x51)}};
    const tsk::sampled_image_descriptor b{{.sampler = fake<vk::Sampler>(0x52)}};
    const tsk::sampled_image_descriptor c{{.sampler = fake<vk::Sampler>(0x53)}};
    const tsk::buffer_descriptor buf{{.buffer = fake<vk::Buffer>(0xB1), .range = 64}};
    using images = std::vector<const tsk::sampled_image_descriptor*>;

    const auto prepare = [](tsk::binding_data r) { return tsk::descriptor_set::prepare(std::vector{std::move(r)}); };
    // Equality and hash have separate expectations because a cache key may collide: unequal sets
    // may share a hash, but equal sets must never have different ones.
    struct row {
        const char* name;
        tsk::descriptor_set x, y;
        bool equal, same_hash;
    };
    const row rows[] = {
        {"same resource at another set index", prepare(record(0, 0, T::eSampler, 1, &a)),
         prepare(record(4, 0, T::eSampler, 1, &a)), true, true},
        {"another resource", prepare(record(0, 0, T::eSampler, 1, &a)), prepare(record(0, 0, T::eSampler, 1, &b)),
         false, false},
        {"another binding number", prepare(record(0, 0, T::eSampler, 1, &a)), prepare(record(0, 1, T::eSampler, 1, &a)),
         false, false},
        // Only the first info takes part in the hash; equality compares them all.
        {"same first image info, different second", prepare(record(0, 0, T::eSampler, 2, images{&a, &b})),
         prepare(record(0, 0, T::eSampler, 2, images{&a, &c})), false, true},
        // Equal binding, type and count, but one carries image infos and the other buffer infos.
        {"image infos against buffer infos", prepare(record(0, 0, T::eUniformBuffer, 1, &a)),
         prepare(record(0, 0, T::eUniformBuffer, 1, &buf)), false, false},
        {"no writes at all", tsk::descriptor_set{}, tsk::descriptor_set{}, true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.x == r.y, r.equal);
        EXPECT_EQ(r.y == r.x, r.equal) << "equality is symmetric";
        // Rows that expect different hashes hold for these particular values; they do not promise
        // that other unequal sets never collide.
        EXPECT_EQ(tsk::hash_value(r.x) == tsk::hash_value(r.y), r.same_hash);
    }
}

TEST(descriptor_set_equality, a_set_with_infos_never_equals_one_without) {
    // The hash folds in the first info when a write has one, so a set whose
    // write lacks the info must compare unequal from either side, or two equal
    // keys could hash differently.
    const tsk::sampled_image_descriptor a{{.sampler = fake<vk::Sampler>(0x51)}};
    const auto with_info = tsk::descriptor_set::prepare(std::vector{record(0, 0, vk::DescriptorType::eSampler, 1, &a)});
    auto without_info = with_info;
    // Clearing the store destroys the infos but leaves the write's pointer as it was. Only the
    // following update_data_pointers call resets it to null, so the two steps belong together, and
    // the assertion confirms the result before the sets are compared.
    without_info.mImageInfoStore.clear();
    without_info.update_data_pointers();
    ASSERT_EQ(without_info.mWrites[0].pImageInfo, nullptr);
    EXPECT_FALSE(with_info == without_info);
    EXPECT_FALSE(without_info == with_info);
}

// --- pool sizing and size requests ---

TEST(descriptor_alloc_request, add_size_requirements_keeps_types_ordered_and_summed) {
    // The sizes arrive unsorted and with a repeated type. Storage buffers are added as 2 and then
    // 3, giving one entry of 5, and the list must end up ordered by type number: {1, 1}, {6, 4},
    // {7, 5}.
    tsk::descriptor_alloc_request request;
    for (auto [type, count] :
         std::vector<std::pair<vk::DescriptorType, std::uint32_t>>{{vk::DescriptorType::eStorageBuffer, 2},
                                                                   {vk::DescriptorType::eCombinedImageSampler, 1},
                                                                   {vk::DescriptorType::eStorageBuffer, 3},
                                                                   {vk::DescriptorType::eUniformBuffer, 4}}) {
        request.add_size_requirements({.type = type, .descriptorCount = count});
    }
    EXPECT_EQ(as_pairs(request.mSizes), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}, {6, 4}, {7, 5}}));
}

TEST(descriptor_cache_pool_sizing, headroom_by_vendor) {
    using pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    struct row {
        std::uint32_t vendor;
        pairs sizes;
        std::uint32_t sets;
    };
    // The request is for one set with two combined image samplers, and the sizing call below gets
    // 5 as its last argument. For vendor 0x12D2 the sampler count stays at 2 and the set count
    // becomes 5. For the other two vendors the samplers grow to 2 * 5 = 10 and the sets to 10,
    // twice as many.
    const tsk::descriptor_alloc_request request{
        .mSizes = {{.type = vk::DescriptorType::eCombinedImageSampler, .descriptorCount = 2}}, .mSetCount = 1};
    for (const auto& r : {row{0x10005, {{1, 10}}, 10}, row{0x12D2, {{1, 2}}, 5}, row{0x1002, {{1, 10}}, 10}}) {
        const auto sizing = tsk::descriptor_cache::new_pool_sizing(request, r.vendor, 5);
        EXPECT_EQ(as_pairs(sizing.mSizes), r.sizes) << std::hex << r.vendor;
        EXPECT_EQ(sizing.mSetCount, r.sets) << std::hex << r.vendor;
    }
}

} // namespace
