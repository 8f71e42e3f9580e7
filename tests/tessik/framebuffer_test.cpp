// Framebuffers over the layer's image views: the checks before any Vulkan call,
// the completion of attachment descriptions from the views, the image layouts
// creation leaves behind, and passes that really render, load and sample.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gpu_test.hpp"
#include "image_read_back.hpp"
#include "tsk/attachment.hpp"
#include "tsk/descriptor_binding.hpp"
#include "tsk/descriptor_set_layout.hpp"
#include "tsk/errors.hpp"
#include "tsk/framebuffer.hpp"
#include "tsk/graphics_pipeline.hpp"
#include "tsk/graphics_pipeline_builder.hpp"
#include "tsk/graphics_pipeline_config.hpp"
#include "tsk/image.hpp"
#include "tsk/image_sampler.hpp"
#include "tsk/image_view.hpp"
#include "tsk/renderpass.hpp"
#include "tsk/sampler.hpp"
#include "tsk/shader.hpp"

namespace {

using kav_test::pixel_rgba8;
using testing::HasSubstr;
using tsk::attachment;
using tsk::attachment_load_operation;
using tsk::attachment_store_operation;
using tsk::image_usage;
using tsk::owning_resource;
using L = vk::ImageLayout;

constexpr auto rgba8 = vk::Format::eR8G8B8A8Unorm;
constexpr auto d32 = vk::Format::eD32Sfloat;
// Short names for the operations, so that the attachment declarations and the case tables below
// stay on one line.
constexpr auto clear = attachment_load_operation::clear;
constexpr auto load = attachment_load_operation::load;
constexpr auto store = attachment_store_operation::store;

using views = std::vector<owning_resource<tsk::image_view_t>>;

// Room for every view up front, so that the list is filled without reallocating.
views with_room_for(std::size_t count) {
    views list;
    list.reserve(count);
    return list;
}

class framebuffer_test : public kav_test::gpu_test {
protected:
    owning_resource<tsk::image_view_t> make_view(std::uint32_t width, std::uint32_t height, vk::Format format,
                                                 image_usage usage) {
        // The image is moved into the view, so the caller has just the view to keep; tests reach
        // the image again through get_image() or image_holder().
        auto image = root().create_image(width, height, format, usage);
        return root().create_image_view(std::move(image));
    }
    owning_resource<tsk::image_view_t> make_colour_view(std::uint32_t size = 4,
                                                        image_usage usage = image_usage::color_attachment) {
        return make_view(size, size, rgba8, usage);
    }
    // Takes the view by value and returns it with shared ownership on, which is needed where a
    // test puts the same view into two framebuffers or goes on using it after passing it on.
    owning_resource<tsk::image_view_t> make_shared_view(owning_resource<tsk::image_view_t> view) {
        view.enable_shared_ownership();
        return view;
    }
    // Builds a pass of rgba8 attachments at colour locations 0 to count - 1, all cleared and
    // stored with one sample. The rejection tests below compare their views against exactly this
    // shape.
    owning_resource<tsk::renderpass_t> colour_renderpass(std::size_t count) {
        std::vector<attachment> attachments;
        for (std::size_t i = 0; i < count; ++i) {
            attachments.push_back(attachment::declare(rgba8, clear, tsk::color(static_cast<std::int32_t>(i)), store));
        }
        return root().create_renderpass(std::move(attachments));
    }

    // Records one render pass over the framebuffer with its clear values and nothing inside.
    static void record_empty_pass(vk::CommandBuffer command_buffer, const tsk::framebuffer_t& framebuffer,
                                  const std::function<void(vk::CommandBuffer)>& inside = {}) {
        // The pass and its clear values come from the framebuffer itself, so the count given to
        // Vulkan matches the attachments the pass was made with. Load and clear operations take
        // effect even when nothing is drawn.
        const auto& renderpass = framebuffer.renderpass().get();
        const auto& clears = renderpass.clear_values();
        command_buffer.beginRenderPass(
            vk::RenderPassBeginInfo{
                .renderPass = renderpass.handle(),
                .framebuffer = framebuffer.handle(),
                .renderArea = {.offset = {.x = 0, .y = 0}, .extent = framebuffer.extent()},
                .clearValueCount = static_cast<std::uint32_t>(clears.size()),
                .pClearValues = clears.data(),
            },
            vk::SubpassContents::eInline);
        // The default argument is an empty std::function, which tests false; calling it would
        // throw std::bad_function_call.
        if (inside) {
            inside(command_buffer);
        }
        command_buffer.endRenderPass();
    }
};

TEST_F(framebuffer_test, declare_for_takes_the_views_format_and_the_samples_and_usage_of_its_image) {
    const auto usage = image_usage::color_attachment | image_usage::sampled;
    // The tuple carries format and sample count together. Four samples differ from the usual one,
    // so the check below proves the count was read from the image.
    auto image = root().create_image(4, 4, std::tuple{rgba8, vk::SampleCountFlagBits::e4}, usage);
    auto view = root().create_image_view(std::move(image));
    const auto a = attachment::declare_for(view, tsk::color(2));
    EXPECT_EQ(a.mFormat, rgba8);
    EXPECT_EQ(a.mSampleCount, vk::SampleCountFlagBits::e4);
    EXPECT_EQ(a.mLoadOperation, clear);
    EXPECT_EQ(a.mStoreOperation, store);
    // Both stencil operations are optional and stay empty for a colour format; the expression is
    // true if either one is set.
    EXPECT_FALSE(a.mStencilLoadOperation || a.mStencilStoreOperation);
    EXPECT_EQ(a.mImageUsageBefore, usage);
    EXPECT_EQ(a.mImageUsageAfter, usage);
    // Defaults when the caller gives no clear values: transparent black for colour and 1.0, the
    // far end of the range, for depth.
    EXPECT_EQ(a.mColorClearValue, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(a.mDepthClearValue, 1.0f);
    // An ASSERT, because the next line indexes entry 0 and must not run on an empty list.
    ASSERT_EQ(a.mSubpassUsages.mEntries.size(), 1u);
    EXPECT_EQ(a.mSubpassUsages.mEntries[0].mColorLocation, 2);

    // A view in another format of a mutable-format image: the attachment takes
    // the view's format, which the framebuffer then accepts.
    auto mutable_image = root().create_image(4, 4, rgba8, image_usage::color_attachment | image_usage::mutable_format);
    auto srgb_view = root().create_image_view(std::move(mutable_image), vk::Format::eR8G8B8A8Srgb);
    // The view is copied into the list below while this handle stays in use, so sharing has to be
    // enabled first.
    srgb_view.enable_shared_ownership();
    auto srgb = attachment::declare_for(srgb_view, tsk::color(0));
    EXPECT_EQ(srgb.mFormat, vk::Format::eR8G8B8A8Srgb);
    views list;
    list.push_back(srgb_view);
    // Had the attachment taken the image's own format, rgba8, creation would throw on the mismatch
    // with the sRGB view, as the format row of the unfitting views shows.
    EXPECT_NO_THROW(root().create_framebuffer({srgb}, std::move(list)));
}

// One row of the rejection table: a render pass with a number of attachments, a list of square
// views, and the message expected when the two are put together.
struct rejected_framebuffer {
    const char* mName;
    std::size_t mRenderpassAttachments;
    // Edge lengths, one view per entry: {8, 4} makes an 8x8 view followed by a 4x4 one. An empty
    // list passes no views.
    std::vector<std::uint32_t> mViewSizes;
    std::optional<std::uint32_t> mFramebufferSize; // empty: sized after the first view
    // Matched as a substring, so a row need not repeat the prefix of the full message.
    const char* mMessage;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name for the parameter;
// without it the struct would be shown as raw bytes.
void PrintTo(const rejected_framebuffer& c, std::ostream* os) {
    *os << c.mName;
}

class framebuffer_rejection : public framebuffer_test, public testing::WithParamInterface<rejected_framebuffer> {};

TEST_P(framebuffer_rejection, raises_a_runtime_error_before_creating_anything) {
    const auto& c = GetParam();
    auto renderpass = colour_renderpass(c.mRenderpassAttachments);
    views list = with_room_for(c.mViewSizes.size());
    for (auto size : c.mViewSizes) {
        list.push_back(make_colour_view(size));
    }
    try {
        // Picks the overload: with a size, the framebuffer is made that wide and high; without
        // one, the size is taken from the first view. One branch runs, so the moves in the other
        // do not matter.
        auto framebuffer = c.mFramebufferSize ? root().create_framebuffer(std::move(renderpass), std::move(list),
                                                                          *c.mFramebufferSize, *c.mFramebufferSize)
                                              : root().create_framebuffer(std::move(renderpass), std::move(list));
        FAIL() << "no error";
    } catch (const tsk::runtime_error& e) {
        // Just tsk::runtime_error is caught. Another exception type, such as the logic_error
        // raised for empty holders, would escape and fail the test.
        EXPECT_THAT(e.what(), HasSubstr(c.mMessage));
    }
}

// Most rows break a single rule. In the first, both 4x4 views fit the explicit size of 4, so the
// counts 1 and 2 are all that differ. With {8, 4} the first view sets the size to 8x8 and view 1
// is then too small. The rows without views also have unequal counts, 1 and 0, yet expect the
// message about missing views, so that check must come before the count check.
INSTANTIATE_TEST_SUITE_P(
    cases, framebuffer_rejection,
    testing::Values(rejected_framebuffer{"more_views_than_attachments",
                                         1,
                                         {4, 4},
                                         4u,
                                         "number of attachments (1) does not equal the number of image views (2)"},
                    rejected_framebuffer{"fewer_views_than_attachments",
                                         2,
                                         {4},
                                         std::nullopt,
                                         "number of attachments (2) does not equal the number of image views (1)"},
                    rejected_framebuffer{
                        "no_views_to_take_the_size_from", 1, {}, std::nullopt, "no image views have been passed"},
                    rejected_framebuffer{"no_views_at_an_explicit_size", 1, {}, 4u, "no image views have been passed"},
                    rejected_framebuffer{"second_view_smaller_than_the_first",
                                         2,
                                         {8, 4},
                                         std::nullopt,
                                         "image view[1] is 4x4, smaller than the framebuffer's size of 8x8"},
                    rejected_framebuffer{"views_smaller_than_the_explicit_size",
                                         1,
                                         {4},
                                         16u,
                                         "image view[0] is 4x4, smaller than the framebuffer's size of 16x16"}),
    [](const auto& info) { return std::string(info.param.mName); });

// Views Vulkan could not bind to the render pass at the size and layer count the
// framebuffer is finally made with, alter-config function included.
struct unfitting_view {
    const char* mName;
    // A function and not a finished view, because the table is built before the tests run, while
    // the root that creates images is handed over by the running test.
    std::function<owning_resource<tsk::image_view_t>(tsk::root&)> mView;
    // Runs on the framebuffer's config before creation; nullptr in a row means the config is left
    // as it is.
    std::function<void(tsk::framebuffer_t&)> mAlterConfig;
    const char* mMessage;
};
void PrintTo(const unfitting_view& c, std::ostream* os) {
    *os << c.mName;
}

// Wraps an image in a view of its default format, so that the table's lambdas can be single
// expressions. The image passes into the view.
owning_resource<tsk::image_view_t> view_of(tsk::root& r, owning_resource<tsk::image_t> image) {
    return r.create_image_view(std::move(image));
}

class framebuffer_unfitting_view : public framebuffer_test, public testing::WithParamInterface<unfitting_view> {};

TEST_P(framebuffer_unfitting_view, raises_a_runtime_error_before_the_framebuffer_is_created) {
    const auto& c = GetParam();
    views list;
    list.push_back(c.mView(root()));
    tsk::unique_function<void(tsk::framebuffer_t&)> alter;
    // Rows with nullptr leave alter empty, so creation receives no function at all and not a
    // wrapper around an empty one.
    if (c.mAlterConfig) {
        alter = c.mAlterConfig;
    }
    try {
        // The pass has one rgba8 attachment with one sample and the size is 4x4. The images in the
        // table are 4x4 too, so each row fails on just the property it names.
        auto framebuffer = root().create_framebuffer(colour_renderpass(1), std::move(list), 4, 4, std::move(alter));
        FAIL() << "no error";
    } catch (const tsk::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.mMessage));
    }
}

// The first two rows fit at 4x4 with one layer and stop fitting once the config is altered: width
// 16 gives 16x4, and layers 2 exceeds the view's single layer. They pass only if the checks run
// after the alter function. The other rows differ from the attachment in format, sample count or
// mip levels and need no alteration.
INSTANTIATE_TEST_SUITE_P(
    cases, framebuffer_unfitting_view,
    testing::Values(
        unfitting_view{
            "altered_width_beyond_the_view",
            [](tsk::root& r) { return view_of(r, r.create_image(4, 4, rgba8, image_usage::color_attachment)); },
            [](tsk::framebuffer_t& fb) { fb.create_info().width = 16; },
            "image view[0] is 4x4, smaller than the framebuffer's size of 16x4"},
        unfitting_view{
            "altered_layer_count_beyond_the_view",
            [](tsk::root& r) { return view_of(r, r.create_image(4, 4, rgba8, image_usage::color_attachment)); },
            [](tsk::framebuffer_t& fb) { fb.create_info().layers = 2; },
            "image view[0] has 1 layers, fewer than the framebuffer's 2 layers"},
        unfitting_view{"format_other_than_the_attachment",
                       [](tsk::root& r) {
                           // The same channels in sRGB encoding: size and sample count fit, so the
                           // format alone causes the error.
                           return view_of(
                               r, r.create_image(4, 4, vk::Format::eR8G8B8A8Srgb, image_usage::color_attachment));
                       },
                       nullptr,
                       "image view[0] has the format R8G8B8A8Srgb, but attachment[0] of the render pass has "
                       "R8G8B8A8Unorm"},
        unfitting_view{"sample_count_other_than_the_attachment",
                       [](tsk::root& r) {
                           return view_of(r, r.create_image(4, 4, std::tuple{rgba8, vk::SampleCountFlagBits::e4},
                                                            image_usage::color_attachment));
                       },
                       nullptr, "image view[0] has 4 samples, but attachment[0] of the render pass has 1"},
        unfitting_view{"view_of_several_mip_levels",
                       [](tsk::root& r) {
                           // A full mip chain of a 4x4 image has the sizes 4x4, 2x2 and 1x1, hence
                           // the 3 levels in the message.
                           return view_of(
                               r, r.create_image(4, 4, rgba8, image_usage::color_attachment | image_usage::mip_mapped));
                       },
                       nullptr, "image view[0] covers 3 mip levels; an attachment must view exactly one"}),
    [](const auto& info) { return std::string(info.param.mName); });

// Every way of reaching a view's image refuses a view that has none to give.
TEST_F(framebuffer_test, empty_view_or_image_holder_is_a_logic_error_in_every_form) {
    // Keeps the image alive beside the view whose holder of it is emptied.
    owning_resource<tsk::image_t> kept_image;
    // Makes an intact view and then empties its image holder, giving a view that exists but has no
    // image to return.
    auto without_image = [&] {
        auto view = make_colour_view();
        // Bound by reference, so that the assignment below empties the holder inside the view and
        // not a copy.
        auto& holder = *view->image_holder();
        // Sharing must be on before the holder is copied to kept_image. The copy keeps the image
        // from being destroyed when the view's holder is overwritten, while the Vulkan view still
        // refers to it.
        holder.enable_shared_ownership();
        kept_image = holder;
        holder = owning_resource<tsk::image_t>();
        return view;
    };
    // Stored as functions because the calls below consume their view, so each check needs a fresh
    // broken one.
    const std::vector<std::pair<const char*, std::function<owning_resource<tsk::image_view_t>()>>> broken_views = {
        {"empty view holder", [] { return owning_resource<tsk::image_view_t>(); }},
        {"view with an empty image holder", without_image},
    };
    const auto colour = attachment::declare(rgba8, clear, tsk::color(0), store);
    for (const auto& [name, broken_view] : broken_views) {
        // Adds the kind of broken view to failure messages, since the same five checks run for
        // both kinds.
        SCOPED_TRACE(name);
        // Builds a one-element list, matching the single attachment used below. The counts agree,
        // so the error cannot be a count mismatch.
        auto single = [&] {
            views list;
            list.push_back(broken_view());
            return list;
        };
        // The five checks cover declaring an attachment from the view, checking a list directly,
        // and creating a framebuffer from attachments, from a render pass sized after the view,
        // and from a render pass at an explicit size. In the last form no size has to be read from
        // the view, and it must still be refused.
        EXPECT_THROW(attachment::declare_for(broken_view(), tsk::color(0)), tsk::logic_error);
        std::vector<attachment> attachments{colour};
        EXPECT_THROW(tsk::check_attachments_against_views(attachments, single()), tsk::logic_error);
        EXPECT_THROW(root().create_framebuffer({colour}, single()), tsk::logic_error);
        EXPECT_THROW(root().create_framebuffer(colour_renderpass(1), single()), tsk::logic_error);
        EXPECT_THROW(root().create_framebuffer(colour_renderpass(1), single(), 4, 4), tsk::logic_error);
    }
}

TEST_F(framebuffer_test, attachment_count_mismatch_names_both_counts) {
    views list = with_room_for(3);
    for (int i = 0; i < 3; ++i) {
        list.push_back(make_colour_view());
    }
    // Two attachments against three valid views, so the count is the sole thing wrong.
    std::vector<attachment> attachments{attachment::declare(rgba8, clear, tsk::color(0), store),
                                        attachment::declare(rgba8, clear, tsk::color(1), store)};
    try {
        auto framebuffer = root().create_framebuffer(std::move(attachments), std::move(list));
        FAIL() << "no error";
    } catch (const tsk::runtime_error& e) {
        // The whole message is compared here, prefix included, where the table above looks for a
        // substring.
        EXPECT_STREQ(e.what(), "Incomplete config for framebuffer creation: number of attachments (2) does not equal "
                               "the number of image views (3)");
    }
}

TEST_F(framebuffer_test, depth_view_without_depth_use_is_a_warning_and_still_created) {
    views list = with_room_for(2);
    list.push_back(make_colour_view());
    list.push_back(make_view(4, 4, d32, image_usage::depth_stencil_attachment));
    // The depth image is in the pass but no subpass touches it, which Vulkan allows.
    std::vector<attachment> attachments{attachment::declare(rgba8, clear, tsk::color(0), store),
                                        attachment::declare(d32, clear, tsk::usage_desc({tsk::usage_type{}}), store)};
    // The warning is written to standard output, so the capture encloses just the creation; it has
    // to end before the text can be examined.
    testing::internal::CaptureStdout();
    auto framebuffer = root().create_framebuffer(std::move(attachments), std::move(list));
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_THAT(output, HasSubstr("Possibly misconfigured framebuffer: image[1] is a depth/stencil format, but it is "
                                  "never indicated to be used as such in the attachment-description[1]."));
    // The colour image at index 0 is used as its attachment says and must not be warned about.
    EXPECT_THAT(output, testing::Not(HasSubstr("image[0]")));
    EXPECT_TRUE(framebuffer->handle());
}

TEST_F(framebuffer_test, attachments_without_hints_take_the_image_usage_of_their_view) {
    views list = with_room_for(2);
    list.push_back(make_colour_view(4, image_usage::color_attachment | image_usage::sampled));
    list.push_back(make_colour_view(4, image_usage::color_attachment | image_usage::sampled));
    std::vector<attachment> attachments{attachment::declare(rgba8, clear, tsk::color(0), store),
                                        attachment::declare(rgba8, clear, tsk::color(1), store)};
    // A hint given by the caller is kept, and the other one stays empty.
    attachments[1].mImageUsageAfter = image_usage::color_attachment;
    // Changes the attachments in place. It is called directly here because they are moved away on
    // creation and could not be inspected afterwards.
    tsk::check_attachments_against_views(attachments, list);
    EXPECT_EQ(attachments[0].mImageUsageBefore, image_usage::color_attachment | image_usage::sampled);
    EXPECT_EQ(attachments[0].mImageUsageAfter, image_usage::color_attachment | image_usage::sampled);
    EXPECT_FALSE(attachments[1].mImageUsageBefore.has_value());
    EXPECT_EQ(attachments[1].mImageUsageAfter, image_usage::color_attachment);

    auto framebuffer = root().create_framebuffer(std::move(attachments), std::move(list));
    // The usage after the pass decides the final layout. Both images can be sampled, but
    // attachment 1 kept its hint of colour use alone, so it ends in the colour layout while
    // attachment 0 ends ready for shader reads.
    EXPECT_EQ(framebuffer->renderpass()->final_layout(0), L::eShaderReadOnlyOptimal);
    EXPECT_EQ(framebuffer->renderpass()->final_layout(1), L::eColorAttachmentOptimal);
}

TEST_F(framebuffer_test, sized_after_the_first_view_whatever_the_others) {
    views list = with_room_for(2);
    // The order matters: with 4x4 first the framebuffer is 4x4 and the 8x8 view is large enough.
    // The reverse order would ask for 8x8 and be rejected because of the 4x4 view.
    list.push_back(make_colour_view(4));
    list.push_back(make_colour_view(8));
    auto framebuffer = root().create_framebuffer({attachment::declare(rgba8, clear, tsk::color(0), store),
                                                  attachment::declare(rgba8, clear, tsk::color(1), store)},
                                                 std::move(list));
    EXPECT_EQ(framebuffer->width(), 4u);
    EXPECT_EQ(framebuffer->height(), 4u);
    EXPECT_EQ(framebuffer->layers(), 1u);
    EXPECT_EQ(framebuffer->image_views().size(), 2u);
    EXPECT_EQ(framebuffer->renderpass()->number_of_attachments(), 2u);
}

TEST_F(framebuffer_test, alter_config_can_ask_for_two_layers) {
    // The argument 2 is the image's layer count. It lets the altered config pass the layer check
    // that refuses a one-layer image in the table of unfitting views.
    auto image = root().create_image(4, 4, rgba8, 2, tsk::memory_usage::device_local, image_usage::color_attachment);
    views list;
    list.push_back(root().create_image_view(std::move(image)));
    auto framebuffer = root().create_framebuffer(colour_renderpass(1), std::move(list),
                                                 [](tsk::framebuffer_t& fb) { fb.create_info().layers = 2; });
    EXPECT_EQ(framebuffer->layers(), 2u);
    EXPECT_EQ(framebuffer->create_info().layers, 2u);
}

// For each attachment kind: what creation leaves in the image's layout record.
struct layout_case {
    const char* mName;
    attachment_load_operation mLoad;
    image_usage mUsage;
    L mCurrentAfterCreation; // UNDEFINED: nothing was recorded
    // The layout the image is in once the pass has run, which the test also compares with the
    // pass's own final layout.
    L mTargetAfterCreation;
    // The default lets the colour rows leave the format out; it has to stay the last member for
    // that.
    vk::Format mFormat = rgba8; // a depth format is used as the depth/stencil attachment
};
void PrintTo(const layout_case& c, std::ostream* os) {
    *os << c.mName;
}

class framebuffer_layouts : public framebuffer_test, public testing::WithParamInterface<layout_case> {};

TEST_P(framebuffer_layouts, image_rests_in_the_layout_the_pass_leaves_it_in) {
    const auto& c = GetParam();
    views list;
    list.push_back(make_view(4, 4, c.mFormat, c.mUsage));
    // Both branches must give the same type, so the depth use is converted explicitly. The choice
    // rests on the format being d32; another depth format in a row would be treated as colour.
    const tsk::usage_desc use = c.mFormat == d32 ? tsk::usage_desc(tsk::depth_stencil()) : tsk::color(0);
    auto framebuffer =
        root().create_framebuffer({attachment::declare(c.mFormat, c.mLoad, use, store)}, std::move(list));
    // No pass is recorded in this test: the layouts read here are what creation alone left in the
    // image's record.
    const tsk::image_t& image = framebuffer->image_view_at(0).get_image();
    EXPECT_EQ(image.current_layout(), c.mCurrentAfterCreation);
    EXPECT_EQ(image.target_layout(), c.mTargetAfterCreation);
    EXPECT_EQ(image.target_layout(), framebuffer->renderpass()->final_layout(0));
}

// A cleared attachment discards its old contents, so nothing is transitioned and the current
// layout stays undefined. A loaded one must already be in the layout of its first use, so creation
// brings it there. The target layout depends on the usage: with sampled it is the shader-read
// layout, otherwise the attachment layout. A loaded, sampled colour image therefore has colour as
// current and shader-read as target.
INSTANTIATE_TEST_SUITE_P(
    cases, framebuffer_layouts,
    testing::Values(layout_case{"cleared_colour_target_needs_no_transition", clear, image_usage::color_attachment,
                                L::eUndefined, L::eColorAttachmentOptimal},
                    layout_case{"cleared_sampled_target_rests_in_shader_read", clear,
                                image_usage::color_attachment | image_usage::sampled, L::eUndefined,
                                L::eShaderReadOnlyOptimal},
                    layout_case{"loaded_target_is_brought_into_its_first_use_layout", load,
                                image_usage::color_attachment, L::eColorAttachmentOptimal, L::eColorAttachmentOptimal},
                    layout_case{"loaded_sampled_target_starts_in_colour_and_rests_in_shader_read", load,
                                image_usage::color_attachment | image_usage::sampled, L::eColorAttachmentOptimal,
                                L::eShaderReadOnlyOptimal},
                    layout_case{"loaded_depth_target_is_brought_into_the_depth_attachment_layout", load,
                                image_usage::depth_stencil_attachment, L::eDepthStencilAttachmentOptimal,
                                L::eDepthStencilAttachmentOptimal, d32},
                    layout_case{"cleared_sampled_depth_target_rests_in_shader_read", clear,
                                image_usage::depth_stencil_attachment | image_usage::sampled, L::eUndefined,
                                L::eShaderReadOnlyOptimal, d32}),
    [](const auto& info) { return std::string(info.param.mName); });

TEST_F(framebuffer_test, second_pass_that_loads_keeps_what_the_first_one_cleared) {
    // Shared because both framebuffers use this one view; transfer_source is needed for the copy
    // into the read-back buffer.
    auto view = make_shared_view(make_colour_view(4, image_usage::color_attachment | image_usage::transfer_source));
    auto clearing = attachment::declare(rgba8, clear, tsk::color(0), store);
    clearing.mColorClearValue = {0.2f, 0.4f, 0.6f, 1.0f};
    auto loading = attachment::declare(rgba8, load, tsk::color(0), store);
    // Would show up if the load were turned into a clear.
    loading.mColorClearValue = {1.0f, 0.0f, 0.0f, 1.0f};
    auto clear_pass = root().create_framebuffer({clearing}, {view});
    auto load_pass = root().create_framebuffer({loading}, {view});
    // The loading pass must expect the layout the clearing pass leaves behind. An undefined
    // initial layout would allow the contents to be discarded.
    ASSERT_EQ(load_pass->renderpass()->initial_layout(0), L::eColorAttachmentOptimal);

    kav_test::rgba8_read_back read_back(root(), 4, 4);
    kav_test::submit_and_wait(root(), [&](vk::CommandBuffer cb) {
        // Both passes go into one command buffer in this order; the second has nothing inside, so
        // the pixels afterwards are the ones it loaded.
        record_empty_pass(cb, clear_pass.get());
        record_empty_pass(cb, load_pass.get());
        read_back.record_copy(cb, view->get_image().handle(), load_pass->renderpass()->final_layout(0));
    });
    for (const pixel_rgba8& pixel : read_back.pixels()) {
        // The clear colour in 8-bit steps: 0.2 * 255 = 51, 0.4 * 255 = 102, 0.6 * 255 = 153 and
        // 1.0 * 255 = 255. A clear in the second pass would give 255, 0, 0, 255.
        EXPECT_EQ(pixel, (pixel_rgba8{51, 102, 153, 255}));
    }
}

TEST_F(framebuffer_test, image_sampler_made_afterwards_samples_the_rendered_image_in_its_final_layout) {
    // The rendered target: cleared to a colour, then sampled by a second pass.
    auto source_view = make_shared_view(make_colour_view(4, image_usage::color_attachment | image_usage::sampled));
    auto source_attachment = attachment::declare_for(source_view, tsk::color(0));
    source_attachment.mColorClearValue = {0.0f, 1.0f, 0.0f, 1.0f};
    // Creating the framebuffer also sets the image's target layout to shader-read, so this has to
    // come before the image sampler is made below.
    auto source_pass = root().create_framebuffer({source_attachment}, {source_view});
    ASSERT_EQ(source_pass->renderpass()->final_layout(0), L::eShaderReadOnlyOptimal);

    auto sampler = root().create_sampler(tsk::filter_mode::nearest, tsk::border_handling_mode::clamp_to_edge, 1.0f);
    auto image_sampler = root().create_image_sampler(source_view, std::move(sampler));
    EXPECT_EQ(image_sampler->descriptor_info().imageLayout, L::eShaderReadOnlyOptimal);

    // The second pass renders into an image of its own, since the source is being sampled
    // meanwhile. This one is copied out afterwards, hence transfer_source.
    auto target_view =
        make_shared_view(make_colour_view(4, image_usage::color_attachment | image_usage::transfer_source));
    auto target_pass =
        root().create_framebuffer({attachment::declare(rgba8, clear, tsk::color(0), store)}, {target_view});
    // The pipeline is declared with the same attachment as target_pass, which keeps it compatible
    // with that render pass. Viewport and scissors follow the framebuffer's size, and culling is
    // off so that the triangle's winding does not matter.
    auto pipeline = root().create_graphics_pipeline_for(
        tsk::vertex_shader("shaders/tests/fullscreen_triangle.vert"),
        tsk::fragment_shader("shaders/tests/sample_rendered_image.frag"),
        tsk::viewport_depth_scissors_config::from_framebuffer(target_pass), tsk::culling_mode::disabled,
        attachment::declare(rgba8, clear, tsk::color(0), store), tsk::descriptor_binding(0));

    const vk::Device dev = device();
    const vk::DescriptorPoolSize pool_size{.type = vk::DescriptorType::eCombinedImageSampler, .descriptorCount = 1};
    // The set is allocated from this pool and freed with it, so the pool must live until the
    // submitted commands have finished; it is released at the end of the test.
    auto pool = dev.createDescriptorPoolUnique(
        vk::DescriptorPoolCreateInfo{.maxSets = 1, .poolSizeCount = 1, .pPoolSizes = &pool_size});
    const auto set_layouts = pipeline->mDescriptorSetLayouts.layout_handles();
    // Guards the access to set_layouts[0] below, which would be out of range if the pipeline had
    // no descriptor set.
    ASSERT_FALSE(set_layouts.empty());
    const auto sets = dev.allocateDescriptorSets(vk::DescriptorSetAllocateInfo{
        .descriptorPool = *pool, .descriptorSetCount = 1, .pSetLayouts = &set_layouts[0]});
    // The layout the shader sees is the one the image sampler recorded.
    const vk::DescriptorImageInfo image_info = image_sampler->descriptor_info();
    // Vulkan reads image_info through the pointer during this call, so the local variable need not
    // outlive it. The write must come before the set is bound in the command buffer.
    dev.updateDescriptorSets(vk::WriteDescriptorSet{.dstSet = sets[0],
                                                    .dstBinding = 0,
                                                    .descriptorCount = 1,
                                                    .descriptorType = vk::DescriptorType::eCombinedImageSampler,
                                                    .pImageInfo = &image_info},
                             {});

    kav_test::rgba8_read_back read_back(root(), 4, 4);
    kav_test::submit_and_wait(root(), [&](vk::CommandBuffer cb) {
        // The source has to be rendered first: this pass fills it with green and leaves it in the
        // shader-read layout that the descriptor names.
        record_empty_pass(cb, source_pass.get());
        record_empty_pass(cb, target_pass.get(), [&](vk::CommandBuffer inside) {
            inside.bindPipeline(vk::PipelineBindPoint::eGraphics, pipeline->handle());
            inside.bindDescriptorSets(vk::PipelineBindPoint::eGraphics, pipeline->layout_handle(), 0, sets[0], {});
            // Three vertices without any vertex buffer bound; the vertex shader has to produce the
            // positions by itself.
            inside.draw(3, 1, 0, 0);
        });
        read_back.record_copy(cb, target_view->get_image().handle(), target_pass->renderpass()->final_layout(0));
    });
    for (const pixel_rgba8& pixel : read_back.pixels()) {
        // Green is the clear colour of the source, and no clear colour is set for the target here,
        // so finding it in all the pixels shows that the draw covered the image and sampled the
        // source.
        EXPECT_EQ(pixel, (pixel_rgba8{0, 255, 0, 255}));
    }
}

} // namespace
