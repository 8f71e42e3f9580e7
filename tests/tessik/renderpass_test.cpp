// Render passes derived from attachment descriptions: layouts, references by
// location, clear values and dependencies, each created on the device with the
// validation layer watching.
#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gpu_test.hpp"
#include "tsk/attachment.hpp"
#include "tsk/errors.hpp"
#include "tsk/renderpass.hpp"

namespace {

using kav_test::gpu_test;
using testing::HasSubstr;
using tsk::attachment;
using tsk::attachment_load_operation;
using tsk::attachment_store_operation;
using tsk::usage_desc;
using tsk::usage_type;
using L = vk::ImageLayout;

// Short names for the operation enumerators keep the table rows readable. The load operations and
// the store operations both have a dont_care, so the store one is called discard here.
constexpr auto rgba8 = vk::Format::eR8G8B8A8Unorm;
constexpr auto d32 = vk::Format::eD32Sfloat;
constexpr auto clear = attachment_load_operation::clear;
constexpr auto load = attachment_load_operation::load;
constexpr auto dont_care = attachment_load_operation::dont_care;
constexpr auto store = attachment_store_operation::store;
constexpr auto discard = attachment_store_operation::dont_care;
constexpr auto present = attachment_store_operation::store_for_presentation;
// Vulkan's marker for a reference that points at no attachment. The tables expect it in colour
// slots nobody fills and in the resolve slot of a colour attachment that is not resolved.
constexpr std::uint32_t unused = VK_ATTACHMENT_UNUSED;

// Usage entries spelled out, for descriptions the two ready-made kinds cannot express.
usage_type color_at(std::int32_t location) {
    // Designated initialisers set only the named fields, so everything else about the use keeps
    // its default. A negative location such as -1 passes through unchanged, which is how the tests
    // ask for a use without a location.
    return {.mUsedAsColor = true, .mColorLocation = location};
}
usage_type input_at(std::int32_t location) {
    return {.mUsedAsInput = true, .mInputLocation = location};
}
usage_type preserved() {
    return {.mPreserved = true};
}
// An entry with no use set still counts as one subpass. It keeps an attachment's list as long as
// the others in subpasses that do not touch it.
usage_type not_used() {
    return {};
}
// Position in the list is the subpass index: entries({color_at(0), input_at(0)}) means drawn in
// subpass 0 and read in subpass 1.
usage_desc entries(std::vector<usage_type> list) {
    return usage_desc(std::move(list));
}

// The attachment is taken by value, so the caller's object stays as it was and the changed copy is
// returned. Passing std::nullopt leaves that side without a hint, which one row uses to give only
// the usage before the pass.
attachment with_hints(attachment a, std::optional<tsk::image_usage> before, std::optional<tsk::image_usage> after) {
    a.mImageUsageBefore = before;
    a.mImageUsageAfter = after;
    return a;
}

using refs = std::vector<std::pair<std::uint32_t, L>>;

// Flattens the references to (attachment index, layout) pairs and keeps their order. Order matters
// because the position in a colour or input list is the shader location, so comparing whole lists
// checks locations, indices and layouts together.
refs as_pairs(const std::vector<vk::AttachmentReference>& references) {
    refs result;
    for (const auto& r : references) {
        result.emplace_back(r.attachment, r.layout);
    }
    return result;
}

// Every list defaults to empty, and the test compares every list. A field left out of a table row
// therefore states that the subpass must have no such reference, not that it goes unchecked.
struct expected_subpass {
    refs mColors{};
    refs mResolves{};
    refs mInputs{};
    refs mDepthStencil{};
    std::vector<std::uint32_t> mPreserved{};
};

// One row of the success table. The attachments come from a function, so they are built inside the
// running test rather than when the table is set up. The order of that list fixes the indices used
// in mLayouts and in the references.
struct renderpass_case {
    const char* mName;
    std::function<std::vector<attachment>()> mAttachments;
    std::vector<std::pair<L, L>> mLayouts; // (initial, final) per attachment
    std::vector<expected_subpass> mSubpasses;
};
// GoogleTest finds this by argument-dependent lookup and uses it whenever it prints the parameter.
// Without it, a failure would show the row as raw bytes.
void PrintTo(const renderpass_case& c, std::ostream* os) {
    *os << c.mName;
}

// The table is a function-local static, so it is built on the first call and does not depend on
// the order in which namespace-scope objects are initialised.
const std::vector<renderpass_case>& renderpass_cases() {
    static const std::vector<renderpass_case> cases = {
        {"single_cleared_colour",
         [] { return std::vector{attachment::declare(rgba8, clear, tsk::color(0), store)}; },
         {{L::eUndefined, L::eColorAttachmentOptimal}},
         {{.mColors = {{0, L::eColorAttachmentOptimal}}, .mResolves = {{unused, L::eColorAttachmentOptimal}}}}},
        {"colour_and_depth",
         [] {
             // The depth attachment has index 1 but appears only in the depth/stencil list, so the
             // colour and resolve lists keep a single slot. Its final layout follows its use even
             // though its contents are discarded.
             return std::vector{attachment::declare(rgba8, clear, tsk::color(0), store),
                                attachment::declare(d32, clear, tsk::depth_stencil(), discard)};
         },
         {{L::eUndefined, L::eColorAttachmentOptimal}, {L::eUndefined, L::eDepthStencilAttachmentOptimal}},
         {{.mColors = {{0, L::eColorAttachmentOptimal}},
           .mResolves = {{unused, L::eColorAttachmentOptimal}},
           .mDepthStencil = {{1, L::eDepthStencilAttachmentOptimal}}}}},
        {"gap_between_colour_locations_holds_an_unused_reference",
         [] {
             // Locations 0 and 2 need three slots. Slot 1 is a hole and gets layout eUndefined in
             // both lists, whereas the unresolved slots 0 and 2 carry the colour layout in the
             // resolve list. The two kinds of unused reference differ only in that layout.
             return std::vector{attachment::declare(rgba8, clear, tsk::color(0), store),
                                attachment::declare(rgba8, clear, tsk::color(2), store)};
         },
         {{L::eUndefined, L::eColorAttachmentOptimal}, {L::eUndefined, L::eColorAttachmentOptimal}},
         {{.mColors = {{0, L::eColorAttachmentOptimal}, {unused, L::eUndefined}, {1, L::eColorAttachmentOptimal}},
           .mResolves = {{unused, L::eColorAttachmentOptimal},
                         {unused, L::eUndefined},
                         {unused, L::eColorAttachmentOptimal}}}}},
        {"unlocated_colour_fills_the_first_gap",
         [] {
             // The attachment with location 1 keeps slot 1, and the one with -1 drops into free
             // slot 0. The colour list therefore reads attachment 1, then attachment 0, the
             // reverse of the declaration order.
             return std::vector{attachment::declare(rgba8, clear, tsk::color(1), store),
                                attachment::declare(rgba8, clear, tsk::color(-1), store)};
         },
         {{L::eUndefined, L::eColorAttachmentOptimal}, {L::eUndefined, L::eColorAttachmentOptimal}},
         {{.mColors = {{1, L::eColorAttachmentOptimal}, {0, L::eColorAttachmentOptimal}},
           .mResolves = {{unused, L::eColorAttachmentOptimal}, {unused, L::eColorAttachmentOptimal}}}}},
        {"three_subpasses_with_input_and_preserve",
         [] {
             // Written in 0, read as input in 1, kept through 2; the second target is drawn in 1 and 2.
             return std::vector{
                 attachment::declare(rgba8, clear, entries({color_at(0), input_at(0), preserved()}), store),
                 attachment::declare(rgba8, clear, entries({not_used(), color_at(0), color_at(0)}), store)};
         },
         {{L::eUndefined, L::eShaderReadOnlyOptimal}, {L::eUndefined, L::eColorAttachmentOptimal}},
         {{.mColors = {{0, L::eColorAttachmentOptimal}}, .mResolves = {{unused, L::eColorAttachmentOptimal}}},
          {.mColors = {{1, L::eColorAttachmentOptimal}},
           .mResolves = {{unused, L::eColorAttachmentOptimal}},
           .mInputs = {{0, L::eShaderReadOnlyOptimal}}},
          {.mColors = {{1, L::eColorAttachmentOptimal}},
           .mResolves = {{unused, L::eColorAttachmentOptimal}},
           .mPreserved = {0}}}},
        {"multisampled_colour_resolved_into_a_second_attachment",
         [] {
             // The resolve index 1 names the second attachment in the returned list. That
             // attachment then shows up in the resolve list at the slot of the colour it is
             // resolved from, here slot 0.
             auto multisampled = attachment::declare(rgba8, clear,
                                                     tsk::usage_desc({usage_type{
                                                         .mUsedAsColor = true,
                                                         .mColorLocation = 0,
                                                         .mResolve = true,
                                                         .mResolveAttachmentIndex = 1,
                                                     }}),
                                                     discard);
             // The count has to be set after declare, which gives one sample. The target keeps
             // that single sample, as a resolve target must. With no use in any subpass, the
             // target is expected to end in the shader-read layout.
             multisampled.mSampleCount = vk::SampleCountFlagBits::e4;
             // The resolve target is written by the resolve only, so no subpass lists it as used.
             return std::vector{multisampled, attachment::declare(rgba8, dont_care, entries({not_used()}), store)};
         },
         {{L::eUndefined, L::eColorAttachmentOptimal}, {L::eUndefined, L::eShaderReadOnlyOptimal}},
         {{.mColors = {{0, L::eColorAttachmentOptimal}}, .mResolves = {{1, L::eColorAttachmentOptimal}}}}},
        {"presentation_store_wins_over_a_sampled_hint",
         [] {
             // Both hints say sampled, yet neither shows in the result: the clear makes the
             // initial layout undefined, and the presentation store makes the final layout
             // ePresentSrcKHR.
             return std::vector{with_hints(attachment::declare(rgba8, clear, tsk::color(0), present),
                                           tsk::image_usage::sampled, tsk::image_usage::sampled)};
         },
         {{L::eUndefined, L::ePresentSrcKHR}},
         {{.mColors = {{0, L::eColorAttachmentOptimal}}, .mResolves = {{unused, L::eColorAttachmentOptimal}}}}},
        {"sampled_hint_ends_in_shader_read_and_storage_in_general",
         [] {
             // The two hints after the pass give different final layouts: sampled alone ends in
             // shader-read, but sampled combined with storage needs eGeneral, since storage access
             // is not possible in the read-only layout. The hints before the pass have no effect,
             // because both attachments are cleared.
             return std::vector{with_hints(attachment::declare(rgba8, clear, tsk::color(0), store),
                                           tsk::image_usage::sampled, tsk::image_usage::sampled),
                                with_hints(attachment::declare(rgba8, clear, tsk::color(1), store),
                                           tsk::image_usage::shader_storage | tsk::image_usage::sampled,
                                           tsk::image_usage::shader_storage | tsk::image_usage::sampled)};
         },
         {{L::eUndefined, L::eShaderReadOnlyOptimal}, {L::eUndefined, L::eGeneral}},
         {{.mColors = {{0, L::eColorAttachmentOptimal}, {1, L::eColorAttachmentOptimal}},
           .mResolves = {{unused, L::eColorAttachmentOptimal}, {unused, L::eColorAttachmentOptimal}}}}},
        {"initial_layout_from_load_or_from_the_hint_before",
         [] {
             // The rows separate the sources of an initial layout. Loading without a hint starts
             // in the layout of the first use, dont_care without a hint starts undefined, and
             // dont_care with a sampled hint starts in shader-read. The hint therefore counts for
             // dont_care, although the rows above show it does not for clear.
             return std::vector{attachment::declare(rgba8, load, tsk::color(0), store),
                                attachment::declare(rgba8, dont_care, tsk::color(1), store),
                                with_hints(attachment::declare(rgba8, dont_care, tsk::color(2), store),
                                           tsk::image_usage::sampled, std::nullopt),
                                // Loaded but unused: it must already rest in the layout the pass leaves it in.
                                attachment::declare(rgba8, load, entries({not_used()}), store)};
         },
         {{L::eColorAttachmentOptimal, L::eColorAttachmentOptimal},
          {L::eUndefined, L::eColorAttachmentOptimal},
          {L::eShaderReadOnlyOptimal, L::eColorAttachmentOptimal},
          {L::eShaderReadOnlyOptimal, L::eShaderReadOnlyOptimal}},
         {{.mColors = {{0, L::eColorAttachmentOptimal},
                       {1, L::eColorAttachmentOptimal},
                       {2, L::eColorAttachmentOptimal}},
           .mResolves = {{unused, L::eColorAttachmentOptimal},
                         {unused, L::eColorAttachmentOptimal},
                         {unused, L::eColorAttachmentOptimal}}}}},
    };
    return cases;
}

// The default masks of a dependency, by its place in the chain.
struct expected_masks {
    vk::PipelineStageFlags mSourceStages;
    vk::AccessFlags mSourceAccess;
    vk::PipelineStageFlags mDestinationStages;
    vk::AccessFlags mDestinationAccess;
};
// Every attachment and shader read, plus the attachment writes that must not overtake earlier ones.
const vk::AccessFlags next_users_accesses(0x807BF);
// Source access for the dependencies that leave a subpass: only the writes a subpass makes to its
// attachments have to be made available to whoever comes next.
const vk::AccessFlags attachment_writes =
    vk::AccessFlagBits::eColorAttachmentWrite | vk::AccessFlagBits::eDepthStencilAttachmentWrite;
// What came before the pass is unknown, so the first dependency waits for all commands and all
// memory writes before any graphics stage of subpass 0 starts.
const expected_masks into_first_subpass{vk::PipelineStageFlagBits::eAllCommands, vk::AccessFlagBits::eMemoryWrite,
                                        vk::PipelineStageFlagBits::eAllGraphics, next_users_accesses};
// Both ends lie inside the pass, so graphics stages are enough on either side. Of the rows in the
// table, only the one with three subpasses reaches these masks.
const expected_masks between_subpasses{vk::PipelineStageFlagBits::eAllGraphics, attachment_writes,
                                       vk::PipelineStageFlagBits::eAllGraphics, next_users_accesses};
// The mirror image of the entry dependency: the user after the pass is unknown, so the attachment
// writes are made visible to any read in any command.
const expected_masks out_of_last_subpass{vk::PipelineStageFlagBits::eAllGraphics, attachment_writes,
                                         vk::PipelineStageFlagBits::eAllCommands, vk::AccessFlagBits::eMemoryRead};

// gpu_test supplies the fixture with the device, and WithParamInterface adds GetParam, which
// TEST_P needs.
class renderpass_creation : public gpu_test, public testing::WithParamInterface<renderpass_case> {};

// Creates the render pass from one table row and compares what was derived in three steps: layouts
// per attachment, references per subpass, then the chain of dependencies. The row is the only
// input, so new behaviour is usually covered by adding a row.
TEST_P(renderpass_creation, derives_layouts_references_and_dependencies) {
    const auto& c = GetParam();
    auto renderpass = root().create_renderpass(c.mAttachments());
    // This reference points into the object renderpass owns, so it must not outlive that variable.
    const tsk::renderpass_t& rp = renderpass.get();
    EXPECT_TRUE(rp.handle());

    // The sizes are asserted, not just expected, because the loop indexes both lists and would
    // read past the end if the derived one were shorter.
    ASSERT_EQ(rp.attachment_descriptions().size(), c.mLayouts.size());
    for (std::size_t i = 0; i < c.mLayouts.size(); ++i) {
        // The trace adds the index to any failure message in the loop body, which otherwise would
        // not tell which attachment differed.
        SCOPED_TRACE(i);
        EXPECT_EQ(rp.attachment_descriptions()[i].initialLayout, c.mLayouts[i].first);
        EXPECT_EQ(rp.attachment_descriptions()[i].finalLayout, c.mLayouts[i].second);
    }
    // There is one clear value for each attachment, cleared or not, because Vulkan looks clear
    // values up by attachment index. Leaving one out would shift the values of all later
    // attachments.
    EXPECT_EQ(rp.clear_values().size(), c.mLayouts.size());

    // The reference lists and the Vulkan descriptions are parallel arrays indexed by subpass, so
    // both lengths have to match before the loop reads them side by side.
    ASSERT_EQ(rp.subpass_data().size(), c.mSubpasses.size());
    ASSERT_EQ(rp.subpass_descriptions().size(), c.mSubpasses.size());
    for (std::size_t j = 0; j < c.mSubpasses.size(); ++j) {
        SCOPED_TRACE(j);
        const auto& data = rp.subpass_data()[j];
        const auto& expected = c.mSubpasses[j];
        // For the gap row this compares {0, colour}, {unused, undefined}, {1, colour}, so a
        // missing placeholder or a swapped slot fails here even if the right attachments are
        // present.
        EXPECT_EQ(as_pairs(data.mColorAttachments), expected.mColors);
        EXPECT_EQ(as_pairs(data.mResolveAttachments), expected.mResolves);
        EXPECT_EQ(as_pairs(data.mInputAttachments), expected.mInputs);
        EXPECT_EQ(as_pairs(data.mDepthStencilAttachments), expected.mDepthStencil);
        EXPECT_EQ(data.mPreserveAttachments, expected.mPreserved);
        // The description handed to Vulkan points at exactly these references.
        const auto& description = rp.subpass_descriptions()[j];
        EXPECT_EQ(description.colorAttachmentCount, data.mColorAttachments.size());
        // Comparing addresses, not contents, shows that the description borrows the storage of
        // this subpass's vector. If that vector reallocated after the description was filled in,
        // the pointer would dangle.
        EXPECT_EQ(description.pColorAttachments, data.mColorAttachments.data());
        EXPECT_EQ(description.inputAttachmentCount, data.mInputAttachments.size());
        // Vulkan takes no count for the depth/stencil reference, so null is the way to say there
        // is none. The data() of an empty vector need not be null, hence the explicit choice.
        EXPECT_EQ(description.pDepthStencilAttachment,
                  data.mDepthStencilAttachments.empty() ? nullptr : data.mDepthStencilAttachments.data());
        // Null means that nothing is resolved. A non-null array has no count of its own and is
        // read with colorAttachmentCount, so the resolve list needs a slot for every colour slot.
        EXPECT_EQ(description.pResolveAttachments,
                  data.mResolveAttachments.empty() ? nullptr : data.mResolveAttachments.data());
        EXPECT_EQ(description.preserveAttachmentCount, data.mPreserveAttachments.size());
    }

    // outside -> 0, 0 -> 1, ..., last -> outside, each with the masks of its place in the chain
    const auto n = static_cast<std::uint32_t>(c.mSubpasses.size());
    // n subpasses have n - 1 links between them plus one at each end. With three subpasses the
    // chain is outside to 0, 0 to 1, 1 to 2 and 2 to outside: four dependencies.
    ASSERT_EQ(rp.subpass_dependencies().size(), n + 1);
    for (std::uint32_t k = 0; k <= n; ++k) {
        SCOPED_TRACE(k);
        const auto& dependency = rp.subpass_dependencies()[k];
        // Dependency k leads into subpass k from the one before it. With n = 3, k = 2 gives 1 to
        // 2, and k = 3 gives 2 to outside.
        EXPECT_EQ(dependency.srcSubpass, k == 0 ? VK_SUBPASS_EXTERNAL : k - 1);
        EXPECT_EQ(dependency.dstSubpass, k == n ? VK_SUBPASS_EXTERNAL : k);
        // The two ends never fall on the same k, because each row has at least one subpass. With n
        // = 1, k = 0 takes the entry masks, k = 1 takes the exit masks, and the middle set is not
        // used.
        const expected_masks& masks = k == 0 ? into_first_subpass : k == n ? out_of_last_subpass : between_subpasses;
        EXPECT_EQ(dependency.srcStageMask, masks.mSourceStages);
        EXPECT_EQ(dependency.srcAccessMask, masks.mSourceAccess);
        EXPECT_EQ(dependency.dstStageMask, masks.mDestinationStages);
        EXPECT_EQ(dependency.dstAccessMask, masks.mDestinationAccess);
        EXPECT_EQ(dependency.dependencyFlags, vk::DependencyFlags{});
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique, so mName in a new row must follow that.
INSTANTIATE_TEST_SUITE_P(cases, renderpass_creation, testing::ValuesIn(renderpass_cases()),
                         [](const auto& info) { return std::string(info.param.mName); });

class renderpass_test : public gpu_test {};

// Three attachments show the cases side by side: stencil operations left unset copy the main ones,
// explicit ones stand on their own, and a store for presentation becomes an ordinary eStore.
TEST_F(renderpass_test, stencil_operations_follow_the_main_ones_unless_given) {
    auto follows = attachment::declare(vk::Format::eD24UnormS8Uint, clear, tsk::depth_stencil(), discard);
    auto own = attachment::declare(vk::Format::eD24UnormS8Uint, load, tsk::depth_stencil(), store);
    // These two fields are optional and empty after declare; giving them a value is what separates
    // them from the main operations. Load and store stay on the main side, so a mix-up between the
    // pairs would show.
    own.mStencilLoadOperation = dont_care;
    own.mStencilStoreOperation = discard;
    auto presented = attachment::declare(rgba8, dont_care, tsk::color(0), present);
    // Two depth uses in one subpass: only the first becomes the depth/stencil attachment.
    auto renderpass = root().create_renderpass({follows, own, presented});
    const auto& d = renderpass->attachment_descriptions();
    EXPECT_EQ(d[0].loadOp, vk::AttachmentLoadOp::eClear);
    EXPECT_EQ(d[0].storeOp, vk::AttachmentStoreOp::eDontCare);
    EXPECT_EQ(d[0].stencilLoadOp, vk::AttachmentLoadOp::eClear);
    EXPECT_EQ(d[0].stencilStoreOp, vk::AttachmentStoreOp::eDontCare);
    EXPECT_EQ(d[1].loadOp, vk::AttachmentLoadOp::eLoad);
    EXPECT_EQ(d[1].storeOp, vk::AttachmentStoreOp::eStore);
    EXPECT_EQ(d[1].stencilLoadOp, vk::AttachmentLoadOp::eDontCare);
    EXPECT_EQ(d[1].stencilStoreOp, vk::AttachmentStoreOp::eDontCare);
    EXPECT_EQ(d[2].loadOp, vk::AttachmentLoadOp::eDontCare);
    EXPECT_EQ(d[2].storeOp, vk::AttachmentStoreOp::eStore) << "presentation stores the contents";
    // Both depth references are kept in the subpass data, but the description's single pointer
    // leads to the first element, so attachment 0 is the one Vulkan uses.
    EXPECT_EQ(renderpass->subpass_data()[0].mDepthStencilAttachments.size(), 2u);
    EXPECT_EQ(renderpass->subpass_descriptions()[0].pDepthStencilAttachment->attachment, 0u);
}

// A Vulkan clear value is a union of colour and depth/stencil, so the kind of an attachment's
// first use has to decide which member is filled. The test declares a colour use, a depth use and
// no use at all.
TEST_F(renderpass_test, clear_value_follows_the_first_use) {
    auto colour = attachment::declare(rgba8, clear, tsk::color(0), store);
    // These values are exact in binary floating point, which is why the checks below can compare
    // with plain equality.
    colour.mColorClearValue = {0.25f, 0.5f, 0.75f, 1.0f};
    auto depth = attachment::declare(d32, clear, tsk::depth_stencil(), discard);
    depth.mDepthClearValue = 0.5f;
    depth.mStencilClearValue = 7;
    auto untouched = attachment::declare(rgba8, dont_care, entries({not_used()}), discard);
    untouched.mColorClearValue = {1.0f, 1.0f, 1.0f, 1.0f};
    auto renderpass = root().create_renderpass({colour, depth, untouched});
    const auto& clears = renderpass->clear_values();
    ASSERT_EQ(clears.size(), 3u);
    EXPECT_EQ(clears[0].color.float32[0], 0.25f);
    EXPECT_EQ(clears[0].color.float32[1], 0.5f);
    EXPECT_EQ(clears[0].color.float32[2], 0.75f);
    EXPECT_EQ(clears[0].color.float32[3], 1.0f);
    EXPECT_EQ(clears[1].depthStencil.depth, 0.5f);
    EXPECT_EQ(clears[1].depthStencil.stencil, 7u);
    // An attachment no subpass uses gets zeros, not its declared colour.
    for (float channel : clears[2].color.float32) {
        EXPECT_EQ(channel, 0.0f);
    }
}

// The second attachment has no location, which is accepted with a warning instead of an error.
// Creation has to happen between the two capture calls, or the message would go to the real
// standard output and the check would see nothing.
TEST_F(renderpass_test, location_less_colour_logs_a_warning_naming_the_subpass) {
    testing::internal::CaptureStdout();
    auto renderpass = root().create_renderpass({attachment::declare(rgba8, clear, tsk::color(1), store),
                                                attachment::declare(rgba8, clear, tsk::color(-1), store)});
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_THAT(output, HasSubstr("No layout location is specified for a color attachment in subpass 0. This might be "
                                  "problematic. Consider declaring it 'unused'."));
}

TEST_F(renderpass_test, location_less_input_logs_a_warning_naming_the_subpass_and_fills_the_first_gap) {
    testing::internal::CaptureStdout();
    // Drawn in subpass 0; read in subpass 1 at location 1 and without a location.
    auto renderpass =
        root().create_renderpass({attachment::declare(rgba8, clear, entries({color_at(0), input_at(1)}), store),
                                  attachment::declare(rgba8, clear, entries({color_at(1), input_at(-1)}), store),
                                  attachment::declare(rgba8, clear, entries({not_used(), color_at(0)}), store)});
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_THAT(output, HasSubstr("No layout location is specified for an input attachment in subpass 1. This might "
                                  "be problematic. Consider declaring it 'unused'."));
    // The colour uses in subpass 0 all have locations, so a message naming that subpass would mean
    // the index was reported wrongly.
    EXPECT_THAT(output, testing::Not(HasSubstr("in subpass 0")));
    EXPECT_EQ(as_pairs(renderpass->subpass_data()[1].mInputAttachments),
              (refs{{1, L::eShaderReadOnlyOptimal}, {0, L::eShaderReadOnlyOptimal}}));
}

// A single subpass gives two dependencies, in and out, so the handler is expected to run twice. It
// edits only the incoming record; the outgoing one must keep its default masks.
TEST_F(renderpass_test, sync_handler_changes_only_the_record_it_is_given) {
    int calls = 0;
    auto renderpass = root().create_renderpass(
        {attachment::declare(rgba8, clear, tsk::color(0), store)}, [&](tsk::renderpass_sync& record) {
            ++calls;
            if (record.is_from_outside()) {
                // As an overlay drawn over earlier contents does it.
                record.mSourceStage = tsk::pipeline_stage::color_attachment_output;
                record.mSourceAccess = tsk::write_memory_access{tsk::memory_access::color_attachment_write};
                record.mDestinationStage = tsk::pipeline_stage::color_attachment_output;
                // An empty optional means no access at all, which arrives in the dependency as an
                // access mask of zero.
                record.mDestinationAccess.reset();
            }
        });
    EXPECT_EQ(calls, 2);
    const auto& deps = renderpass->subpass_dependencies();
    EXPECT_EQ(deps[0].srcStageMask, vk::PipelineStageFlagBits::eColorAttachmentOutput);
    EXPECT_EQ(deps[0].srcAccessMask, vk::AccessFlagBits::eColorAttachmentWrite);
    EXPECT_EQ(deps[0].dstAccessMask, vk::AccessFlags{});
    // The outgoing dependency still has its default source stages and destination access, so the
    // edit to the first record did not leak into it.
    EXPECT_EQ(deps[1].srcStageMask, vk::PipelineStageFlagBits::eAllGraphics);
    EXPECT_EQ(deps[1].dstAccessMask, vk::AccessFlagBits::eMemoryRead);
}

TEST_F(renderpass_test, alter_config_sees_the_derived_data_and_its_changes_are_created) {
    std::size_t dependencies_seen = 0;
    // The empty braces stand for no sync handler, which leaves the default dependencies in place:
    // two of them for one subpass, as the callback counts.
    auto renderpass = root().create_renderpass({attachment::declare(rgba8, clear, tsk::color(0), store)}, {},
                                               [&](tsk::renderpass_t& rp) {
                                                   dependencies_seen = rp.subpass_dependencies().size();
                                                   // Without this line the final layout would be
                                                   // eColorAttachmentOptimal, so the transfer layout
                                                   // read back below can only come from the callback.
                                                   rp.attachment_descriptions()[0].finalLayout = L::eTransferSrcOptimal;
                                               });
    EXPECT_EQ(dependencies_seen, 2u);
    EXPECT_EQ(renderpass->final_layout(0), L::eTransferSrcOptimal);
    EXPECT_TRUE(renderpass->handle());
}

// The descriptions hold raw pointers into the reference vectors. Moving a vector hands over its
// buffer, so those pointers stay valid in the new object; copying the vectors would leave them
// pointing at the old ones.
TEST_F(renderpass_test, moving_keeps_the_descriptions_pointing_at_the_references) {
    auto renderpass = root().create_renderpass({attachment::declare(rgba8, clear, tsk::color(0), store)});
    tsk::renderpass_t moved = std::move(renderpass.get());
    EXPECT_EQ(moved.subpass_descriptions()[0].pColorAttachments, moved.subpass_data()[0].mColorAttachments.data());
    EXPECT_TRUE(moved.handle());
    // The moved-from object is read on purpose: its handle must be empty, so that only one object
    // owns the Vulkan render pass.
    EXPECT_FALSE(renderpass->handle());
}

// One row of the failure table. A null mSyncHandler keeps the default dependencies. For layer
// errors mMessage needs to be only a part of the text, but for std::invalid_argument it must be
// the whole text.
struct failure_case {
    const char* mName;
    std::function<std::vector<attachment>()> mAttachments;
    std::function<void(tsk::renderpass_sync&)> mSyncHandler;
    bool mLayerError; // tsk::runtime_error, else std::invalid_argument
    const char* mMessage;
};
void PrintTo(const failure_case& c, std::ostream* os) {
    *os << c.mName;
}

// The cast lets a row put in a number that the conversion to Vulkan rejects, such as 3, which
// could not be written with the named operations.
attachment with_load(attachment a, std::uint32_t value) {
    a.mLoadOperation = static_cast<attachment_load_operation>(value);
    return a;
}
// Storing a value fills the optional, so the stencil operation is converted by itself instead of
// following the main store operation.
attachment with_stencil_store(attachment a, std::uint32_t value) {
    a.mStencilStoreOperation = static_cast<attachment_store_operation>(value);
    return a;
}

const std::vector<failure_case>& failure_cases() {
    static const std::vector<failure_case> cases = {
        {"empty_list", [] { return std::vector<attachment>{}; }, nullptr, true,
         "No attachments have been passed to the creation of a renderpass."},
        {"first_attachment_without_usage_entries",
         [] { return std::vector{attachment::declare(rgba8, clear, usage_desc{}, store)}; }, nullptr, true,
         "The first attachment has no usage entries"},
        {"later_attachment_with_fewer_entries",
         [] {
             // The first attachment sets the number of subpasses to two, and the second has no
             // entries at all. The same empty list on the first attachment gives a different
             // message, as the row above shows.
             return std::vector{attachment::declare(rgba8, clear, entries({color_at(0), color_at(0)}), store),
                                attachment::declare(rgba8, clear, usage_desc{}, store)};
         },
         nullptr, true, "All attachments must have the exact same number of subpasses!"},
        {"two_entries_next_to_one",
         [] {
             return std::vector{attachment::declare(rgba8, clear, tsk::color(0), store),
                                attachment::declare(rgba8, clear, entries({color_at(1), color_at(1)}), store)};
         },
         nullptr, true, "All attachments must have the exact same number of subpasses!"},
        // The operations are converted before the entries are counted.
        {"invalid_load_operation_beside_a_wrong_entry_count",
         [] {
             // This row has two faults, and the expected error type tells which is found first:
             // std::invalid_argument comes from the operation, while the entry count would raise
             // tsk::runtime_error.
             return std::vector{
                 attachment::declare(rgba8, clear, tsk::color(0), store),
                 with_load(attachment::declare(rgba8, clear, entries({color_at(1), color_at(1)}), store), 3)};
         },
         nullptr, false, "Invalid attachment load operation."},
        {"load_operation_3",
         [] { return std::vector{with_load(attachment::declare(rgba8, clear, tsk::color(0), store), 3)}; }, nullptr,
         false, "Invalid attachment load operation."},
        {"stencil_store_operation_3",
         [] {
             // The main store operation is valid, so the error can only come from the stencil one.
             // It is converted even though this format has no stencil part.
             return std::vector{with_stencil_store(attachment::declare(d32, clear, tsk::depth_stencil(), store), 3)};
         },
         nullptr, false, "Invalid attachment store operation."},
        {"duplicate_colour_location",
         [] {
             return std::vector{attachment::declare(rgba8, clear, tsk::color(0), store),
                                attachment::declare(rgba8, clear, tsk::color(0), store)};
         },
         nullptr, true,
         "Layout location 0 is used multiple times for a color attachments in subpass 0. This is not allowed."},
        {"duplicate_input_location",
         [] {
             // The colour locations in subpass 0 differ, so the clash is confined to input
             // location 1 in subpass 1. The same location number in different subpasses, or for
             // colour and input, is no conflict.
             return std::vector{attachment::declare(rgba8, load, entries({color_at(0), input_at(1)}), store),
                                attachment::declare(rgba8, load, entries({color_at(1), input_at(1)}), store),
                                attachment::declare(rgba8, clear, entries({not_used(), color_at(0)}), store)};
         },
         nullptr, true,
         "Layout location 1 is used multiple times for an input attachments in subpass 1. This is not allowed."},
        {"colour_location_below_minus_one",
         [] { return std::vector{attachment::declare(rgba8, clear, tsk::color(-2), store)}; }, nullptr, true,
         "Attachment[0] has the color location -2 in subpass 0"},
        {"colour_location_beyond_the_device_limit",
         [] { return std::vector{attachment::declare(rgba8, clear, tsk::color(INT32_MAX), store)}; }, nullptr, true,
         "Attachment[0] has the color location 2147483647 in subpass 0, but the device supports only"},
        {"input_location_beyond_the_device_limit",
         [] {
             // The expected text stops before the limit itself, because that number depends on the
             // device running the test.
             return std::vector{attachment::declare(rgba8, clear, tsk::color(0), store),
                                attachment::declare(rgba8, load, entries({input_at(INT32_MAX)}), store)};
         },
         nullptr, true, "Attachment[1] has the input location 2147483647 in subpass 0, but the device supports only"},
        {"resolve_into_an_attachment_beyond_the_list",
         [] {
             // With one attachment in the list, index 0 is the only valid one, so index 1 is the
             // smallest that lies beyond the end.
             return std::vector{attachment::declare(
                 rgba8, clear,
                 entries({{.mUsedAsColor = true, .mColorLocation = 0, .mResolve = true, .mResolveAttachmentIndex = 1}}),
                 store)};
         },
         nullptr, true,
         "Attachment[0] is resolved into attachment[1] in subpass 0, but the renderpass has only 1 attachments."},
        {"resolve_into_itself",
         [] {
             auto multisampled = attachment::declare(
                 rgba8, clear,
                 entries({{.mUsedAsColor = true, .mColorLocation = 0, .mResolve = true, .mResolveAttachmentIndex = 0}}),
                 store);
             // Four samples make the source a proper one for resolving, so the only thing wrong is
             // that the index names the attachment itself.
             multisampled.mSampleCount = vk::SampleCountFlagBits::e4;
             return std::vector{multisampled};
         },
         nullptr, true, "Attachment[0] is resolved into itself in subpass 0"},
        {"resolve_into_a_multisampled_attachment",
         [] {
             auto multisampled = attachment::declare(
                 rgba8, clear,
                 entries({{.mUsedAsColor = true, .mColorLocation = 0, .mResolve = true, .mResolveAttachmentIndex = 1}}),
                 discard);
             multisampled.mSampleCount = vk::SampleCountFlagBits::e4;
             auto target = attachment::declare(rgba8, dont_care, entries({not_used()}), store);
             // This line alone makes the row fail: with the single sample from declare, the pair
             // would match the accepted resolve case in the other table.
             target.mSampleCount = vk::SampleCountFlagBits::e4;
             return std::vector{multisampled, target};
         },
         nullptr, true,
         "Attachment[0] is resolved into attachment[1] in subpass 0, which has 4 samples; a resolve target must have "
         "one sample."},
        {"read_access_as_dependency_source",
         [] { return std::vector{attachment::declare(rgba8, clear, tsk::color(0), store)}; },
         [](tsk::renderpass_sync& record) {
             record.mSourceAccess = tsk::write_memory_access{tsk::memory_access::shader_read};
         },
         true, "The access flag represented by this instance of write_memory_access is not a write-type access flag."},
        // Subpass fields the handler leaves that no render pass of this size can have.
        {"dependency_from_below_minus_one",
         [] { return std::vector{attachment::declare(rgba8, clear, tsk::color(0), store)}; },
         [](tsk::renderpass_sync& record) {
             // Subpass numbers in the record are signed, and -1 stands for outside the pass. That
             // makes -2 the first value below the valid range; the outgoing record is left alone.
             if (record.is_from_outside()) {
                 record.mSourceSubpass = -2;
             }
         },
         true, "The subpass dependency from subpass -2 to subpass 0 names a subpass the render pass does not have"},
        {"dependency_into_a_subpass_beyond_the_last",
         [] { return std::vector{attachment::declare(rgba8, clear, tsk::color(0), store)}; },
         [](tsk::renderpass_sync& record) {
             // The record leading outside has -1 as its destination. Changing it to 1 names a
             // second subpass in a pass that has only subpass 0.
             if (record.is_to_outside()) {
                 record.mDestinationSubpass = 1;
             }
         },
         true, "The subpass dependency from subpass 0 to subpass 1 names a subpass the render pass does not have"},
        {"dependency_from_outside_to_outside",
         [] { return std::vector{attachment::declare(rgba8, clear, tsk::color(0), store)}; },
         [](tsk::renderpass_sync& record) { record.mDestinationSubpass = -1; }, true,
         "The subpass dependency from subpass -1 to subpass -1 leads from outside the render pass to outside it"},
        {"dependency_backwards",
         [] {
             // Two subpasses are needed here, because a pass with one has no dependency between
             // subpasses that could be turned round.
             return std::vector{attachment::declare(rgba8, clear, entries({color_at(0), color_at(0)}), store)};
         },
         [](tsk::renderpass_sync& record) {
             // The condition picks the inner record, 0 to 1, and the swap makes it 1 to 0. The
             // entry and exit records stay untouched, so the message can only be about the
             // reversed one.
             if (!record.is_from_outside() && !record.is_to_outside()) {
                 std::swap(record.mSourceSubpass, record.mDestinationSubpass);
             }
         },
         true, "The subpass dependency from subpass 1 to subpass 0 leads backwards"},
    };
    return cases;
}

class renderpass_failure : public gpu_test, public testing::WithParamInterface<failure_case> {};

// Runs one row that has to fail. The type of the exception and its text are both checked, and an
// exception of another type leaves the body and is reported by GoogleTest as a failure.
TEST_P(renderpass_failure, is_rejected_with_its_message) {
    const auto& c = GetParam();
    tsk::unique_function<void(tsk::renderpass_sync&)> handler;
    // Only a handler that is set gets copied over, so rows with nullptr pass on a
    // default-constructed one and keep the standard dependencies.
    if (c.mSyncHandler) {
        handler = c.mSyncHandler;
    }
    try {
        auto renderpass = root().create_renderpass(c.mAttachments(), std::move(handler));
        // Reached only if creation succeeds. FAIL returns from the test body, so a row that raises
        // no error cannot pass unnoticed.
        FAIL() << "no error";
    } catch (const tsk::runtime_error& e) {
        EXPECT_TRUE(c.mLayerError);
        // A part is enough here, since some of these messages go on with device-dependent numbers;
        // the other branch compares the complete text.
        EXPECT_THAT(e.what(), HasSubstr(c.mMessage));
    } catch (const std::invalid_argument& e) {
        EXPECT_FALSE(c.mLayerError);
        EXPECT_STREQ(e.what(), c.mMessage);
    }
}

INSTANTIATE_TEST_SUITE_P(cases, renderpass_failure, testing::ValuesIn(failure_cases()),
                         [](const auto& info) { return std::string(info.param.mName); });

// The two ready-made kinds are plain data, so this test and the ones below do without the device
// fixture. Each kind stands for exactly one subpass, and the locations it does not use stay at -1.
TEST(usage_kinds, hold_one_entry_with_their_location) {
    const tsk::color c(3);
    ASSERT_EQ(c.mEntries.size(), 1u);
    EXPECT_TRUE(c.mEntries[0].mUsedAsColor);
    EXPECT_FALSE(c.mEntries[0].mUsedAsInput || c.mEntries[0].mUsedAsDepthStencil || c.mEntries[0].mPreserved);
    EXPECT_EQ(c.mEntries[0].mColorLocation, 3);
    EXPECT_EQ(c.mEntries[0].mInputLocation, -1);
    EXPECT_EQ(c.mEntries[0].mResolveAttachmentIndex, -1);

    const tsk::depth_stencil d;
    ASSERT_EQ(d.mEntries.size(), 1u);
    EXPECT_TRUE(d.mEntries[0].mUsedAsDepthStencil);
    EXPECT_FALSE(d.mEntries[0].mUsedAsColor);
    EXPECT_EQ(d.mEntries[0].mColorLocation, -1);
    EXPECT_EQ(d.mEntries[0].mInputLocation, -1);
}

// Fixes the defaults the rows above rely on. Changing the single sample would break the resolve
// rows, and a hint set by default would alter the expected layouts.
TEST(attachment_declare, gives_one_sample_default_clears_and_no_hints) {
    const auto a = attachment::declare(rgba8, clear, tsk::color(0), store);
    EXPECT_EQ(a.mSampleCount, vk::SampleCountFlagBits::e1);
    EXPECT_EQ(a.mColorClearValue, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(a.mDepthClearValue, 1.0f);
    EXPECT_EQ(a.mStencilClearValue, 0u);
    // The optionals are tested for holding a value, not for which value they hold, so even a
    // stencil operation equal to the main one would fail here.
    EXPECT_FALSE(a.mStencilLoadOperation || a.mStencilStoreOperation);
    EXPECT_FALSE(a.mImageUsageBefore || a.mImageUsageAfter);
}

// Changes the copy in both ways that shared storage would reveal: writing to an existing entry and
// adding a new one. The original must keep its one entry at location 0.
TEST(attachment_copy, has_its_own_usage_entries) {
    const auto original = attachment::declare(rgba8, clear, tsk::color(0), store);
    auto copy = original;
    copy.mSubpassUsages.mEntries[0].mColorLocation = 5;
    copy.mSubpassUsages.mEntries.push_back(not_used());
    EXPECT_EQ(original.mSubpassUsages.mEntries.size(), 1u);
    EXPECT_EQ(original.mSubpassUsages.mEntries[0].mColorLocation, 0);
}

} // namespace
