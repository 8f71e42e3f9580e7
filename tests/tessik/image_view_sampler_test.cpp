// Image views (aspects, view types, usage restriction, ownership of the image),
// samplers (filter and border modes, anisotropy limit) and image samplers (their
// descriptor information) on the device.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_test.hpp"
#include "offscreen_render.hpp"
#include "tsk/attachment.hpp"
#include "tsk/buffer.hpp"
#include "tsk/descriptor_binding.hpp"
#include "tsk/descriptor_cache.hpp"
#include "tsk/descriptor_set.hpp"
#include "tsk/graphics_pipeline.hpp"
#include "tsk/graphics_pipeline_builder.hpp"
#include "tsk/graphics_pipeline_config.hpp"
#include "tsk/image.hpp"
#include "tsk/image_sampler.hpp"
#include "tsk/image_view.hpp"
#include "tsk/sampler.hpp"
#include "tsk/shader.hpp"
#include "tsk/sync.hpp"

namespace {

using tsk::border_handling_mode;
using tsk::filter_mode;
using tsk::image_usage;

constexpr auto depth_target = static_cast<image_usage>(2087);
// The text is searched for verbatim in the captured standard output, so it has to match the
// library's message character for character. It is a printed notice and not an exception: the view
// is still created.
const std::string ambiguity_message =
    "Can infer whether the image view shall refer to the depth component or to the stencil component => State it "
    "explicitly by using image_view_t::create_depth or image_view_t::create_stencil";

// Counts matches that do not overlap, since the search resumes behind the one just found: "abab"
// contains "ab" twice. The part must not be empty, because the search advances by its length.
int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

class view_test : public kav_test::gpu_test {};

TEST_F(view_test, aspects_are_inferred_from_the_image_format) {
    // mDepthFactory selects which of the two creation functions is called, and mErrorLines is the
    // number of times the ambiguity message must then be printed.
    struct aspect_case {
        vk::Format mFormat;
        image_usage mUsage;
        bool mDepthFactory;
        vk::ImageAspectFlags mAspect;
        int mErrorLines;
    };
    using A = vk::ImageAspectFlagBits;
    // The first two rows use the same depth-stencil format and end with the same aspect. The
    // general factory picks depth and prints the notice once, while the explicit depth factory is
    // silent. D32 has no stencil component, so there is nothing ambiguous to report.
    const std::vector<aspect_case> cases{
        {vk::Format::eD24UnormS8Uint, depth_target, false, A::eDepth, 1},
        {vk::Format::eD24UnormS8Uint, depth_target, true, A::eDepth, 0},
        {vk::Format::eD32Sfloat, depth_target, false, A::eDepth, 0},
        {vk::Format::eR8G8B8A8Srgb, image_usage::sampled, false, A::eColor, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        auto image = root().create_image(16, 16, c.mFormat, c.mUsage);
        // Capturing starts after the image exists, so output from image creation is not counted.
        // It must be ended before the next iteration, because GoogleTest allows only one capture
        // of standard output at a time.
        testing::internal::CaptureStdout();
        // The view takes over the image, which is why the image is moved in and the later checks
        // go through the view.
        auto view = c.mDepthFactory ? root().create_depth_image_view(std::move(image))
                                    : root().create_image_view(std::move(image));
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(view->config().subresourceRange.aspectMask, c.mAspect) << "case " << i;
        EXPECT_EQ(occurrences(printed, ambiguity_message), c.mErrorLines) << "case " << i << ": " << printed;
        EXPECT_EQ(view->config().format, c.mFormat) << "case " << i;
        EXPECT_TRUE(view->handle()) << "case " << i;
    }
}

TEST_F(view_test, layers_decide_the_view_type_and_cubes_get_arrays) {
    auto cube = root().create_image(16, 16, vk::Format::eR8G8B8A8Unorm, image_usage::sampled, [](tsk::image_t& i) {
        i.config().arrayLayers = 6;
        i.config().flags |= vk::ImageCreateFlagBits::eCubeCompatible;
    });
    auto view = root().create_image_view(std::move(cube));
    // Being cube compatible does not by itself make the view a cube: six layers lead to a 2D array
    // view that covers all of them.
    EXPECT_EQ(view->config().viewType, vk::ImageViewType::e2DArray);
    EXPECT_EQ(view->config().subresourceRange.layerCount, 6u);

    auto mip_mapped =
        root().create_image(16, 16, vk::Format::eR8G8B8A8Unorm, image_usage::sampled | image_usage::mip_mapped);
    auto whole = root().create_image_view(std::move(mip_mapped));
    EXPECT_EQ(whole->config().viewType, vk::ImageViewType::e2D);
    // The view spans the whole chain of a 16x16 image: 16, 8, 4, 2 and 1 make five levels.
    EXPECT_EQ(whole->config().subresourceRange.levelCount, 5u);

    // The type mapping works on a bare create info, so these checks need no image. Several layers
    // turn a 1D image into an array type, while a 3D image with its single layer stays e3D.
    EXPECT_EQ(tsk::to_image_view_type(vk::ImageCreateInfo{.imageType = vk::ImageType::e1D, .arrayLayers = 2}),
              vk::ImageViewType::e1DArray);
    EXPECT_EQ(tsk::to_image_view_type(vk::ImageCreateInfo{.imageType = vk::ImageType::e3D, .arrayLayers = 1}),
              vk::ImageViewType::e3D);
    // A value outside the three image types must raise an error rather than fall through to some
    // default view type. The block after this one repeats the call to compare the message, which
    // EXPECT_THROW cannot do.
    EXPECT_THROW(tsk::to_image_view_type(vk::ImageCreateInfo{.imageType = static_cast<vk::ImageType>(7)}),
                 tsk::runtime_error);
    try {
        (void)tsk::to_image_view_type(vk::ImageCreateInfo{.imageType = static_cast<vk::ImageType>(7)});
    } catch (const tsk::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "It might be that the implementation of to_image_view_type(const "
                                         "vk::ImageCreateInfo& info) is incomplete. Please complete it!");
    }
}

TEST_F(view_test, an_image_usage_narrows_the_view_through_a_chained_extension) {
    auto image = root().create_image(8, 8, vk::Format::eR8G8B8A8Unorm, static_cast<image_usage>(2071));
    // The image was created with a wider usage than the view asks for. Vulkan requires the usage
    // of a view to be a subset of that of its image, which eSampled is here.
    auto narrowed = root().create_image_view(std::move(image), {}, image_usage::sampled);
    ASSERT_TRUE(narrowed->usage_config().has_value());
    EXPECT_EQ(narrowed->usage_config()->usage, vk::ImageUsageFlagBits::eSampled);
    // pNext points at a structure stored with the view itself. That makes the address part of the
    // view's state, so it has to be set again whenever the view's storage changes place, as the
    // move below checks.
    EXPECT_EQ(narrowed->config().pNext, &*narrowed->usage_config());
    // The chain follows the settings when the view moves.
    tsk::owning_resource<tsk::image_view_t> moved = std::move(narrowed);
    EXPECT_EQ(moved->config().pNext, &*moved->usage_config());

    auto plain = root().create_image_view(root().create_image(8, 8, vk::Format::eR8G8B8A8Unorm, image_usage::sampled));
    // Without a usage argument nothing is chained, and the view then inherits the usage of its
    // image.
    EXPECT_FALSE(plain->usage_config().has_value());
    EXPECT_EQ(plain->config().pNext, nullptr);
}

TEST_F(view_test, views_keep_their_image_and_wrapped_images_stay_with_their_owner) {
    auto image = root().create_image(8, 8, vk::Format::eR8G8B8A8Unorm, image_usage::sampled);
    // The handle is noted before the move, since the holder is empty afterwards and could not be
    // asked for it.
    const vk::Image handle = image->handle();
    auto view = root().create_image_view(std::move(image));
    EXPECT_TRUE(image.is_empty());
    EXPECT_EQ(view->get_image().handle(), handle);
    EXPECT_EQ(vmaGetAllocationCount(root().allocator()), 1u);
    // Assigning an empty holder destroys the view, and with it the image the view owns. The
    // allocation count makes this visible by dropping from 1 to 0.
    view = {};
    EXPECT_EQ(vmaGetAllocationCount(root().allocator()), 0u) << "the view released its image";

    const vk::ImageCreateInfo info{.imageType = vk::ImageType::e2D,
                                   .format = vk::Format::eB8G8R8A8Unorm,
                                   .extent = {4, 4, 1},
                                   .mipLevels = 1,
                                   .arrayLayers = 1,
                                   .samples = vk::SampleCountFlagBits::e1,
                                   .tiling = vk::ImageTiling::eOptimal,
                                   .usage = vk::ImageUsageFlagBits::eColorAttachment};
    auto raw = device().createImageUnique(info);
    // Vulkan requires a non-sparse image to have memory bound before a view of it is created. The
    // memory is allocated straight from the device, so it does not appear in the allocator's
    // count.
    const auto requirements = device().getImageMemoryRequirements(*raw);
    auto memory = device().allocateMemoryUnique({.allocationSize = requirements.size, .memoryTypeIndex = 0});
    device().bindImageMemory(*raw, *memory, 0);
    auto wrapped_view = root().create_image_view(
        root().wrap_image(*raw, info, static_cast<image_usage>(530), vk::ImageAspectFlagBits::eColor));
    // The layout in the descriptor information is the image's target layout. For this wrapped
    // image that is the presentation layout, although no transition has been recorded.
    EXPECT_EQ(wrapped_view->descriptor_info().imageLayout, vk::ImageLayout::ePresentSrcKHR);
    // The view has to go before the raw image it refers to. Since the wrapped image does not own
    // its handle, releasing the view leaves the image for the reset that follows.
    wrapped_view = {};
    raw.reset(); // still ours to destroy

    // Two kinds of emptiness raise different errors: an empty holder passed to a factory is a
    // tsk::logic_error, whereas a default-constructed view asked for its image throws
    // std::bad_variant_access.
    EXPECT_THROW(root().create_image_view(tsk::owning_resource<tsk::image_t>{}), tsk::logic_error);
    tsk::image_view_t empty;
    EXPECT_THROW((void)empty.get_image(), std::bad_variant_access);
}

TEST(sampler_modes, filter_and_border_tables) {
    struct filter_case {
        filter_mode mMode;
        vk::Filter mFilter;
        vk::SamplerMipmapMode mMipmap;
        bool mAnisotropy;
        float mMax;
    };
    using F = vk::Filter;
    using M = vk::SamplerMipmapMode;
    // Modes without anisotropy carry a maximum of 1.0. The table values are nominal and know
    // nothing of the device, so 32 and 64 appear here unreduced; the limit is applied when a
    // sampler is created.
    const std::vector<filter_case> filters{
        {filter_mode::nearest, F::eNearest, M::eNearest, false, 1.0f},
        {filter_mode::bilinear, F::eLinear, M::eNearest, false, 1.0f},
        {filter_mode::trilinear, F::eLinear, M::eLinear, false, 1.0f},
        {filter_mode::cubic, static_cast<F>(1000015000), M::eLinear, false, 1.0f},
        {filter_mode::anisotropic_2, F::eLinear, M::eLinear, true, 2.0f},
        {filter_mode::anisotropic_4, F::eLinear, M::eLinear, true, 4.0f},
        {filter_mode::anisotropic_8, F::eLinear, M::eLinear, true, 8.0f},
        {filter_mode::anisotropic_16, F::eLinear, M::eLinear, true, 16.0f},
        {filter_mode::anisotropic_32, F::eLinear, M::eLinear, true, 32.0f},
        {filter_mode::anisotropic_64, F::eLinear, M::eLinear, true, 64.0f},
    };
    for (const auto& c : filters) {
        const auto s = tsk::filter_settings_of(c.mMode);
        EXPECT_EQ(s.mFilter, c.mFilter) << static_cast<int>(c.mMode);
        EXPECT_EQ(s.mMipmapMode, c.mMipmap) << static_cast<int>(c.mMode);
        EXPECT_EQ(s.mAnisotropy, c.mAnisotropy) << static_cast<int>(c.mMode);
        EXPECT_EQ(s.mMaxAnisotropy, c.mMax) << static_cast<int>(c.mMode);
    }
    using A = vk::SamplerAddressMode;
    EXPECT_EQ(tsk::address_mode_of(border_handling_mode::clamp_to_edge), A::eClampToEdge);
    EXPECT_EQ(tsk::address_mode_of(border_handling_mode::mirror_clamp_to_edge), A::eMirrorClampToEdge);
    EXPECT_EQ(tsk::address_mode_of(border_handling_mode::clamp_to_border), A::eClampToBorder);
    EXPECT_EQ(tsk::address_mode_of(border_handling_mode::repeat), A::eRepeat);
    EXPECT_EQ(tsk::address_mode_of(border_handling_mode::mirrored_repeat), A::eMirroredRepeat);
}

class sampler_test : public kav_test::gpu_test {};

TEST_F(sampler_test, invalid_modes_are_reported_filter_first) {
    // Creates a sampler that must fail and compares the full message, so the test tells a rejected
    // filter from a rejected border mode although both raise the same exception type.
    auto expect_message = [&](filter_mode f, border_handling_mode b, const std::string& message) {
        try {
            root().create_sampler(f, b, 1.0f);
            ADD_FAILURE() << "expected: " << message;
        } catch (const tsk::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    };
    expect_message(static_cast<filter_mode>(10), border_handling_mode::repeat, "invalid filter_mode");
    // With both modes invalid the filter is the one reported, which fixes the order of the two
    // checks.
    expect_message(static_cast<filter_mode>(10), static_cast<border_handling_mode>(5), "invalid filter_mode");
    expect_message(filter_mode::bilinear, static_cast<border_handling_mode>(5), "invalid border_handling_mode");
}

TEST_F(sampler_test, samplers_carry_their_settings_and_anisotropy_stays_within_the_device_limit) {
    struct sampler_case {
        filter_mode mFilter;
        border_handling_mode mBorder;
        float mMaxLod;
    };
    // The last value of a row is passed on as maxLod unchanged, including the fractional 4.5. The
    // two anisotropic rows probe the device limit from a common value and from one that many
    // devices do not reach.
    const std::vector<sampler_case> cases{
        {filter_mode::nearest, border_handling_mode::clamp_to_edge, 0.0f},
        {filter_mode::bilinear, border_handling_mode::repeat, 1.0f},
        {filter_mode::trilinear, border_handling_mode::clamp_to_border, 10.0f},
        {filter_mode::anisotropic_16, border_handling_mode::mirrored_repeat, 10.0f},
        {filter_mode::anisotropic_64, border_handling_mode::repeat, 4.5f},
    };
    const float limit = root().physical_device().getProperties().limits.maxSamplerAnisotropy;
    const bool anisotropy_supported = root().physical_device().getFeatures().samplerAnisotropy;
    for (const auto& c : cases) {
        auto sampler = root().create_sampler(c.mFilter, c.mBorder, c.mMaxLod);
        const auto& info = sampler->config();
        const auto expected = tsk::filter_settings_of(c.mFilter);
        const auto address = tsk::address_mode_of(c.mBorder);
        EXPECT_EQ(info.magFilter, expected.mFilter);
        EXPECT_EQ(info.minFilter, expected.mFilter);
        EXPECT_EQ(info.mipmapMode, expected.mMipmapMode);
        EXPECT_EQ(info.addressModeU, address);
        EXPECT_EQ(info.addressModeV, address);
        EXPECT_EQ(info.addressModeW, address);
        EXPECT_EQ(info.maxLod, c.mMaxLod);
        EXPECT_EQ(info.minLod, 0.0f);
        EXPECT_EQ(info.compareEnable, VK_FALSE);
        EXPECT_EQ(info.compareOp, vk::CompareOp::eAlways);
        EXPECT_EQ(info.borderColor, vk::BorderColor::eIntOpaqueBlack);
        // Anisotropy needs both the mode and the device feature. Without the feature the sampler
        // is still created, with anisotropy switched off.
        EXPECT_EQ(info.anisotropyEnable, expected.mAnisotropy && anisotropy_supported ? VK_TRUE : VK_FALSE);
        if (info.anisotropyEnable) {
            // On a device with a limit of 16, anisotropic_64 gives min(64, 16) = 16. The maximum
            // is checked only when anisotropy is enabled, because Vulkan ignores the field
            // otherwise.
            EXPECT_EQ(info.maxAnisotropy, std::min(expected.mMaxAnisotropy, limit));
            EXPECT_LE(info.maxAnisotropy, limit);
        }
        EXPECT_EQ(sampler->descriptor_info().sampler, sampler->handle());
        // A sampler on its own has no image, so its descriptor information carries just the handle
        // and leaves the layout undefined.
        EXPECT_EQ(sampler->descriptor_info().imageLayout, vk::ImageLayout::eUndefined);
    }
}

TEST_F(sampler_test, the_configuration_callback_sees_the_settings_before_creation) {
    auto sampler =
        root().create_sampler(filter_mode::bilinear, border_handling_mode::repeat, 1.0f, [](tsk::sampler_t& s) {
            // Seeing eLinear here shows that the filter mode had been translated into the settings
            // before the callback ran, so a callback can refine them and does not have to fill
            // them in.
            EXPECT_EQ(s.config().magFilter, vk::Filter::eLinear);
            s.config().compareEnable = VK_TRUE;
            s.config().compareOp = vk::CompareOp::eLess;
        });
    EXPECT_EQ(sampler->config().compareOp, vk::CompareOp::eLess);
}

TEST_F(sampler_test, an_image_sampler_carries_view_sampler_and_the_target_layout) {
    auto image = root().create_image(8, 8, vk::Format::eR8G8B8A8Unorm, image_usage::sampled | image_usage::read_only);
    // The read_only usage is what makes eShaderReadOnlyOptimal the target. The descriptor check
    // further down relies on this layout being carried from image to view to image sampler.
    ASSERT_EQ(image->target_layout(), vk::ImageLayout::eShaderReadOnlyOptimal);
    auto view = root().create_image_view(std::move(image));
    auto sampler = root().create_sampler(filter_mode::trilinear, border_handling_mode::clamp_to_edge, 1.0f);
    // Both handles are saved first because the image sampler takes ownership of view and sampler,
    // leaving their holders empty.
    const vk::ImageView view_handle = view->handle();
    const vk::Sampler sampler_handle = sampler->handle();
    auto image_sampler = root().create_image_sampler(std::move(view), std::move(sampler));
    EXPECT_EQ(image_sampler->descriptor_info().imageView, view_handle);
    EXPECT_EQ(image_sampler->descriptor_info().sampler, sampler_handle);
    EXPECT_EQ(image_sampler->descriptor_info().imageLayout, vk::ImageLayout::eShaderReadOnlyOptimal);
    EXPECT_EQ(static_cast<int>(image_sampler->descriptor_type()), 1);
    EXPECT_EQ(image_sampler->view_handle(), view_handle);

    auto another_view =
        root().create_image_view(root().create_image(4, 4, vk::Format::eR8G8B8A8Unorm, image_usage::sampled));
    // An image sampler needs both parts, so leaving out either one is refused. The two calls cover
    // a missing sampler and a missing view in turn.
    EXPECT_THROW(root().create_image_sampler(std::move(another_view), {}), tsk::logic_error);
    EXPECT_THROW(root().create_image_sampler(
                     {}, root().create_sampler(filter_mode::nearest, border_handling_mode::repeat, 1.0f)),
                 tsk::logic_error);
    try {
        root().create_image_sampler(
            root().create_image_view(root().create_image(4, 4, vk::Format::eR8G8B8A8Unorm, image_usage::sampled)), {});
        ADD_FAILURE() << "expected an error";
    } catch (const tsk::logic_error& e) {
        EXPECT_EQ(std::string(e.what()), "This owning_resource is uninitialized, i.e. std::monostate.");
    }
    // The refused calls had taken over views whose images were allocated. A count of 1 shows that
    // those images were released along with the failed creations.
    EXPECT_EQ(vmaGetAllocationCount(root().allocator()), 1u) << "only the first image sampler's image is alive";
}

using sampling_test = kav_test::gpu_test;

TEST_F(sampling_test, an_uploaded_image_is_sampled_in_the_layout_its_image_sampler_recorded) {
    constexpr std::uint32_t size = 4;
    std::vector<kav_test::rgba8> texels(size * size);
    for (std::uint32_t i = 0; i < texels.size(); ++i) {
        // Red rises and green falls by 16 per texel, so the 16 texels all differ and a flipped or
        // shifted image cannot compare equal. The largest step, 15 * 16 = 240, still fits a byte.
        texels[i] = {static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(255 - i * 16),
                     static_cast<std::uint8_t>(i % 2 * 255), 255};
    }
    auto staging = root().create_buffer(tsk::memory_usage::host_visible, vk::BufferUsageFlagBits::eTransferSrc,
                                        tsk::generic_buffer_meta::from_size(texels.size() * 4));
    staging->fill(texels.data(), 0, tsk::sync::not_required());
    auto image = root().create_image(size, size, vk::Format::eR8G8B8A8Unorm,
                                     image_usage::transfer_destination | image_usage::sampled | image_usage::read_only);
    const vk::ImageLayout resting = vk::ImageLayout::eShaderReadOnlyOptimal;
    {
        // Layout changes and copy share one submission. The image must be in eTransferDstOptimal
        // for the copy and in its resting layout before a shader reads it, so the order of these
        // calls matters. submit_and_sync waits, so the upload is complete before rendering starts.
        auto master = tsk::sync::wait_idle(true);
        image->transition_to_layout(vk::ImageLayout::eTransferDstOptimal,
                                    tsk::sync::auxiliary_with_barriers(master, {}, {}));
        tsk::copy_buffer_to_image(staging, image, {}, tsk::sync::auxiliary_with_barriers(master, {}, {}));
        image->transition_to_layout(resting, tsk::sync::auxiliary_with_barriers(master, {}, {}));
        master.submit_and_sync();
    }
    auto view = root().create_image_view(std::move(image));
    // Nearest filtering keeps texel values unblended, which the exact comparison at the end
    // depends on. A maximum level of 0 suits an image with a single level.
    auto image_sampler = root().create_image_sampler(
        std::move(view), root().create_sampler(filter_mode::nearest, border_handling_mode::clamp_to_edge, 0.0f));
    // The descriptor tells the device which layout to expect while sampling. It must equal the
    // layout the upload really left the image in, or sampling would be invalid.
    ASSERT_EQ(image_sampler->descriptor_info().imageLayout, resting);

    // The attachment is cleared on load and stored at the end. Without the store, its contents
    // would be undefined by the time they are read back.
    const auto colour = tsk::attachment::declare(vk::Format::eR8G8B8A8Unorm, tsk::attachment_load_operation::clear,
                                                 tsk::color(0), tsk::attachment_store_operation::store);
    auto pipeline = root().create_graphics_pipeline_for(
        tsk::vertex_shader("shaders/tests/fullscreen_triangle.vert"),
        tsk::fragment_shader("shaders/tests/sample_rendered_image.frag"),
        tsk::viewport_depth_scissors_config::from_extent(size, size), tsk::culling_mode::disabled, colour,
        tsk::descriptor_binding(0, image_sampler));
    auto cache = root().create_descriptor_cache("sampling");
    // The binding repeats the one given to the pipeline, number 0 with the same image sampler. The
    // set's layout has to be compatible with the pipeline layout for the bind call below.
    const auto sets = cache.get_or_create_descriptor_sets({tsk::descriptor_binding(0, image_sampler)});
    ASSERT_EQ(sets.size(), 1u);
    const auto result = kav_test::render_and_read_back(root(), *pipeline, size, size, [&](vk::CommandBuffer cmd) {
        // The single set is bound as set 0 of the pipeline's own layout, and binding has to
        // precede the draw that uses it. The three vertices are drawn without binding a vertex
        // buffer.
        cmd.bindDescriptorSets(vk::PipelineBindPoint::eGraphics, pipeline->layout_handle(), 0, sets[0].handle(), {});
        cmd.draw(3, 1, 0, 0);
    });
    // The target has the same extent as the texture, so each pixel is compared with the texel at
    // the same index, with no tolerance.
    EXPECT_EQ(result.mPixels, texels);
}

} // namespace
