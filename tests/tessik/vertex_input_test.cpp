// The vertex input chain from_buffer_binding(...).stream_per_vertex(...).to_location(...).
#include <array>
#include <cstdint>
#include <string>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "tsk/errors.hpp"
#include "tsk/input_description.hpp"

namespace {

// Resuming the search at `at + 1` rather than past the match counts overlapping hits too, so "aa"
// occurs twice in "aaa". An empty `part` would match at every position, so callers pass real text.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(vertex_input, a_full_chain_describes_binding_stream_and_location) {
    // The stride is given in bytes: three 32-bit floats make 12. The chain is given no offset, so
    // the location is expected to report 0.
    const auto location =
        tsk::from_buffer_binding(2).stream_per_vertex(vk::Format::eR32G32B32Sfloat, 12).to_location(1);
    EXPECT_EQ(location.mBinding, 2u);
    EXPECT_EQ(location.mStride, 12u);
    EXPECT_EQ(location.mInputRate, vk::VertexInputRate::eVertex);
    EXPECT_EQ(location.mOffset, 0u);
    EXPECT_EQ(location.mFormat, vk::Format::eR32G32B32Sfloat);
    EXPECT_EQ(location.mLocation, 1u);

    // Same chain through the per-instance entry point; the input rate is what must differ, while
    // the explicit stride of 16 still passes through.
    const auto per_instance =
        tsk::from_buffer_binding(3).stream_per_instance(vk::Format::eR32G32B32A32Sfloat, 16).to_location(4);
    EXPECT_EQ(per_instance.mInputRate, vk::VertexInputRate::eInstance);
    EXPECT_EQ(per_instance.mStride, 16u);
}

TEST(vertex_input, element_types_give_format_and_stride) {
    struct expected {
        vk::Format mFormat;
        std::uint64_t mStride;
    };
    // Finishes a chain and keeps only the two values that depend on the element type. The location
    // number plays no part here, so 0 serves for each case.
    auto of = [](auto chain) {
        const auto l = chain.to_location(0);
        return expected{l.mFormat, l.mStride};
    };
    // Class template argument deduction needs every element to have the same pair type, which is
    // why `of` returns `expected` as well. Strides follow from component count times four bytes,
    // e.g. `glm::uvec4` gives 4 * 4 = 16. `std::array<float, 3>` must map exactly like
    // `glm::vec3`.
    const std::array cases{
        std::pair{of(tsk::from_buffer_binding(0).stream_per_vertex<glm::vec2>()),
                  expected{vk::Format::eR32G32Sfloat, 8}},
        std::pair{of(tsk::from_buffer_binding(0).stream_per_vertex<glm::vec3>()),
                  expected{vk::Format::eR32G32B32Sfloat, 12}},
        std::pair{of(tsk::from_buffer_binding(0).stream_per_vertex<glm::vec4>()),
                  expected{vk::Format::eR32G32B32A32Sfloat, 16}},
        std::pair{of(tsk::from_buffer_binding(0).stream_per_vertex<glm::uvec4>()),
                  expected{vk::Format::eR32G32B32A32Uint, 16}},
        std::pair{of(tsk::from_buffer_binding(0).stream_per_vertex<std::array<float, 3>>()),
                  expected{vk::Format::eR32G32B32Sfloat, 12}},
        std::pair{of(tsk::from_buffer_binding(0).stream_per_vertex<glm::ivec2>()),
                  expected{vk::Format::eR32G32Sint, 8}},
        std::pair{of(tsk::from_buffer_binding(0).stream_per_vertex<float>()), expected{vk::Format::eR32Sfloat, 4}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // `expected` has no equality operator, so the fields are compared one by one; the trace
        // adds the index of the failing case to the message.
        EXPECT_EQ(cases[i].first.mFormat, cases[i].second.mFormat);
        EXPECT_EQ(cases[i].first.mStride, cases[i].second.mStride);
    }
}

TEST(vertex_input, a_second_stream_warns_once_and_wins) {
    auto chain = tsk::from_buffer_binding(0);
    // Each call gets its own capture, so output can be attributed to one of them. GoogleTest
    // permits one stdout capture at a time, so the first must be fetched before the second starts.
    testing::internal::CaptureStdout();
    chain.stream_per_vertex(vk::Format::eR32G32Sfloat, 8);
    const auto first = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    // The returned value is ignored on purpose: the call modifies `chain` itself, and that state
    // is read again below.
    chain.stream_per_vertex(vk::Format::eR32G32B32A32Sfloat, 16);
    const auto second = testing::internal::GetCapturedStdout();

    EXPECT_EQ(first, "");
    EXPECT_EQ(count_of(second, "Member meta data is already set. This is probably because stream_per_instance or "
                               "stream_per_vertex has been called previously. The existing data will be overwritten."),
              1u)
        << second;
    // Counting the level prefix separately also catches an additional warning with different
    // wording.
    EXPECT_EQ(count_of(second, "WARN: "), 1u);
    const auto location = chain.to_location(0);
    EXPECT_EQ(location.mFormat, vk::Format::eR32G32B32A32Sfloat);
    EXPECT_EQ(location.mStride, 16u);
}

TEST(vertex_input, incomplete_chains_are_refused_and_stay_unchanged) {
    const std::string not_started = "You must initiate the creation of vertex input binding with "
                                    "`from_buffer_binding(...)` and call ` -> stream_per_instance(...)` subsequently.";
    const std::string incomplete = "Vertex input binding has not been configured completely. Have you invoked ` -> "
                                   "stream_per_vertex(...)` or ` -> stream_per_instance(...)` before invoking ` -> "
                                   "to_location(...)`?";
    // Passes only if the action throws `tsk::logic_error` with exactly this text. An exception of
    // another type is not caught here and fails the test through GoogleTest. The comparison is by
    // content, since `message` is a `std::string`.
    auto expect_logic_error = [](auto action, const std::string& message) {
        try {
            action();
            ADD_FAILURE() << "no error";
        } catch (const tsk::logic_error& e) {
            EXPECT_EQ(e.what(), message);
        }
    };

    tsk::vertex_input_binding never_started;
    // The refusal has to come before any write: both optionals must still be empty after the
    // throw.
    expect_logic_error([&] { never_started.stream_per_vertex(vk::Format::eR32Sfloat, 4); }, not_started);
    EXPECT_FALSE(never_started.mBufferBinding.has_value());
    EXPECT_FALSE(never_started.mMember.has_value());
    expect_logic_error([&] { (void)never_started.to_location(0); }, incomplete);

    // The binding is known but no stream was described, so `to_location` must refuse with the same
    // message as for a chain that never started.
    const auto started = tsk::from_buffer_binding(5);
    expect_logic_error([&] { (void)started.to_location(0); }, incomplete);
    // A fatal assertion, because the next lines dereference the optional and doing so while empty
    // is undefined behaviour.
    ASSERT_TRUE(started.mBufferBinding.has_value());
    EXPECT_EQ(started.mBufferBinding->mBinding, 5u);
    // The stride stays 0 until a stream call supplies one.
    EXPECT_EQ(started.mBufferBinding->mStride, 0u);
    EXPECT_FALSE(started.mMember.has_value());
}

TEST(vertex_input, one_chain_finishes_into_locations_that_differ_only_in_location) {
    auto chain = tsk::from_buffer_binding(1);
    chain.stream_per_vertex(vk::Format::eR32G32Sfloat, 8);
    // Not const, because its location is overwritten below. Finishing does not use up the chain,
    // so a second call can follow.
    auto a = chain.to_location(0);
    const auto b = chain.to_location(1);
    EXPECT_EQ(a.mLocation, 0u);
    EXPECT_EQ(b.mLocation, 1u);
    // With the one intended difference levelled out, 0 becoming 1, the tuples must match in all
    // six listed fields. A field added to the location type has to be added to both ties to be
    // covered.
    a.mLocation = 1;
    EXPECT_EQ(std::tie(a.mBinding, a.mStride, a.mInputRate, a.mOffset, a.mFormat, a.mLocation),
              std::tie(b.mBinding, b.mStride, b.mInputRate, b.mOffset, b.mFormat, b.mLocation));
}

} // namespace
