// Recording of render passes, descriptor bindings and indexed draws, drawn for
// real and read back pixel by pixel; the images' recorded layouts follow the
// render pass only once the command buffer is submitted.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include <glm/glm.hpp>

#include "gpu_test.hpp"
#include "image_read_back.hpp"
#include "tsk/attachment.hpp"
#include "tsk/buffer.hpp"
#include "tsk/command_pool.hpp"
#include "tsk/descriptor_cache.hpp"
#include "tsk/framebuffer.hpp"
#include "tsk/graphics_pipeline.hpp"
#include "tsk/graphics_pipeline_builder.hpp"
#include "tsk/image.hpp"
#include "tsk/image_view.hpp"
#include "tsk/input_description.hpp"
#include "tsk/recording.hpp"
#include "tsk/renderpass.hpp"
#include "tsk/shader.hpp"
#include "tsk/sync.hpp"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using rgba = kav_test::pixel_rgba8;

// --- runs of set indices and index types ---

tsk::descriptor_set set_at_index(std::uint32_t index) {
    // Only the index is filled in, since the runs expected below are stated purely in set indices
    // and positions in the list. The handle keeps its default and must not be bound.
    tsk::descriptor_set set;
    set.mSetIndex = index;
    return set;
}

// A run grows only while the next index is the previous one plus one. For {2, 3, 5, 6}, 3 follows
// 2, so the first run starts at position 0 with count 2; 5 breaks it and opens a second run at
// position 2, which 6 extends to count 2.
TEST(consecutive_set_runs, one_bind_call_per_run_of_consecutive_set_indices) {
    using run = tsk::descriptor_set_run;
    struct row {
        std::vector<std::uint32_t> indices;
        std::vector<run> runs;
    };
    // first_position counts places in the given list, while first_set is a set index, so the two
    // differ once there is a gap: in {0, 2} set 2 stands at position 1. A repeated index is no
    // successor of itself and opens a new run, and an empty list gives no runs.
    const row rows[] = {
        {{0, 1, 2}, {{.first_set = 0, .first_position = 0, .count = 3}}},
        {{0, 2},
         {{.first_set = 0, .first_position = 0, .count = 1}, {.first_set = 2, .first_position = 1, .count = 1}}},
        {{2, 3, 5, 6},
         {{.first_set = 2, .first_position = 0, .count = 2}, {.first_set = 5, .first_position = 2, .count = 2}}},
        // Not sorted: the given order is kept.
        {{1, 0},
         {{.first_set = 1, .first_position = 0, .count = 1}, {.first_set = 0, .first_position = 1, .count = 1}}},
        {{0, 0},
         {{.first_set = 0, .first_position = 0, .count = 1}, {.first_set = 0, .first_position = 1, .count = 1}}},
        {{}, {}},
    };
    for (const auto& r : rows) {
        std::vector<tsk::descriptor_set> sets;
        for (const auto i : r.indices) {
            sets.push_back(set_at_index(i));
        }
        EXPECT_EQ(tsk::consecutive_set_runs(sets), r.runs) << ::testing::PrintToString(r.indices);
    }
}

TEST(index_type_for_element_size, two_and_four_bytes_only) {
    EXPECT_EQ(tsk::index_type_for_element_size(2), vk::IndexType::eUint16);
    EXPECT_EQ(tsk::index_type_for_element_size(4), vk::IndexType::eUint32);
    for (const std::uint64_t size : {0u, 1u, 3u, 8u}) {
        // The error is also logged to stdout, so each size gets its own capture. GoogleTest allows
        // one stdout capture at a time; this one has to be ended by GetCapturedStdout before the
        // next round starts.
        CaptureStdout();
        try {
            (void)tsk::index_type_for_element_size(size);
            // ADD_FAILURE does not leave the function, so even a wrongly accepted size reaches the
            // line that ends the capture.
            ADD_FAILURE() << "size " << size << " was accepted";
        } catch (const tsk::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The given size[" + std::to_string(size) + "] does not correspond to a valid vk::IndexType");
        }
        const auto log = GetCapturedStdout();
        EXPECT_NE(log.find("ERR:  !RUNTIME ERROR! The given size[" + std::to_string(size) + "]"), std::string::npos)
            << log;
    }
}

// --- on the device ---

constexpr std::uint32_t width = 16;
// Both sizes are even, so the halves used by the tests end on pixel borders (x = 8, y = 4). They
// also differ from each other, so mixing up rows and columns in a read-back would show.
constexpr std::uint32_t height = 8;

// Clearing on load gives known values where nothing is drawn, and storing at the end is what makes
// the pixels available to the later copy. The format must stay the one colour_framebuffer gives
// its images and the four-byte pixels that are read back.
tsk::attachment colour_attachment(std::int32_t location = 0) {
    return tsk::attachment::declare(vk::Format::eR8G8B8A8Unorm, tsk::attachment_load_operation::clear,
                                    tsk::color(location), tsk::attachment_store_operation::store);
}

template <typename T> std::vector<T> repeated(T value, std::size_t n) {
    return std::vector<T>(n, value);
}

// Owns whatever recorded commands refer to, so buffers and read-back targets outlive the
// submission even when a test only holds references to them.
class recording_test : public kav_test::gpu_test {
protected:
    void SetUp() override {
        gpu_test::SetUp();
        mPool = root().create_command_pool(root().queue_family_index());
    }
    // The fixture's own resources go before the base tears down. Left to the member destructors
    // they would be released only after TearDown had finished.
    void TearDown() override {
        mKeep.clear();
        mReadBacks.clear();
        mPool = {};
        gpu_test::TearDown();
    }

    // A host-visible buffer of one meta kind filled with the data, kept until TearDown.
    template <typename Meta, typename T> tsk::buffer_t& buffer_of(const std::vector<T>& data) {
        // The meta data is derived from the vector's element type: std::uint16_t indices give an
        // element size of 2, std::uint32_t indices one of 4. draw_indexed depends on that size to
        // pick the index type.
        auto buffer = root().create_buffer(tsk::memory_usage::host_visible, vk::BufferUsageFlagBits::eTransferDst,
                                           Meta::from_vector(data));
        (void)buffer->fill(data.data(), 0, tsk::sync::not_required());
        return keep(std::move(buffer));
    }
    // Sharing has to be enabled before push_back, because an unshared holder refuses to be copied.
    // Tests hold several of the returned references while mKeep still grows, so these must refer
    // to the shared buffer and not to a holder inside the vector.
    tsk::buffer_t& keep(tsk::owning_resource<tsk::buffer_t> buffer) {
        buffer.enable_shared_ownership();
        mKeep.push_back(buffer);
        return mKeep.back().get();
    }

    // Creates one image and view per attachment, in the same order, so view i belongs to
    // attachment i. The views start out unshared; beginning a render pass is what changes that.
    tsk::owning_resource<tsk::framebuffer_t> colour_framebuffer(std::vector<tsk::attachment> attachments = {
                                                                    colour_attachment()}) {
        std::vector<tsk::owning_resource<tsk::image_view_t>> views;
        // Growing the vector would copy the holders, which they refuse while unshared.
        views.reserve(attachments.size());
        for (std::size_t i = 0; i < attachments.size(); ++i) {
            // The transfer source usage is needed by record_read_back, which copies out of the
            // image after the pass has rendered to it.
            auto image = root().create_image(width, height, vk::Format::eR8G8B8A8Unorm,
                                             tsk::image_usage::transfer_source | tsk::image_usage::color_attachment);
            views.push_back(root().create_image_view(std::move(image)));
        }
        return root().create_framebuffer(std::move(attachments), std::move(views));
    }

    // The caller has to end the recording with finish_recording. One-time submit means the buffer
    // may be submitted once only; running its post-execution handler again is not a submission.
    tsk::owning_resource<tsk::command_buffer_t> begun_command_buffer() {
        auto cmd = mPool->alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit);
        cmd->start_recording();
        return cmd;
    }

    // Submitting also brings the images' layout records up to date through the post-execution
    // handler. Waiting for the idle queue then guarantees that copies have landed in host memory
    // and that the command buffer may be destroyed.
    void submit_and_wait(tsk::command_buffer_t& cmd) {
        sync_queue().submit(cmd);
        sync_queue().handle().waitIdle();
    }

    // Copies the framebuffer's first image, which the render pass left in
    // `layout`, into a host buffer; read its pixels after submission.
    kav_test::rgba8_read_back& record_read_back(tsk::command_buffer_t& cmd, tsk::framebuffer_t& framebuffer,
                                                vk::ImageLayout layout) {
        // The vector holds pointers, so the returned reference stays valid when further read-backs
        // are added. Call this between finish_render_pass and finish_recording: Vulkan does not
        // allow an image copy inside a render pass.
        auto& read_back = *mReadBacks.emplace_back(std::make_unique<kav_test::rgba8_read_back>(root(), width, height));
        read_back.record_copy(cmd.handle(), framebuffer.image_view_at(0).get_image().handle(), layout);
        return read_back;
    }

    // Pixels come row by row from the top, so (x, y) is at y * width + x; with a width of 16,
    // pixel (3, 2) is number 35.
    static std::vector<rgba> pixels_of(const kav_test::rgba8_read_back& read_back) { return read_back.pixels(); }

    std::vector<std::unique_ptr<kav_test::rgba8_read_back>> mReadBacks;
    // Command buffers taken from the pool are locals of the tests, so they are gone by the time
    // TearDown resets it.
    tsk::owning_resource<tsk::command_pool_t> mPool;
    std::vector<tsk::owning_resource<tsk::buffer_t>> mKeep;
};

// Eight vertices: a quad over the top-left quarter (0 to 3) and one over the
// top-right quarter (4 to 7) of the target; the bottom half stays clear.
const std::vector<glm::vec3> two_quads{{-1, -1, 0}, {0, -1, 0}, {0, 0, 0}, {-1, 0, 0},
                                       {0, -1, 0},  {1, -1, 0}, {1, 0, 0}, {0, 0, 0}};

// Two draws share one vertex buffer and one pipeline and differ in index type and in the content
// of set 0. Along the way the test observes when the image's recorded layout changes relative to
// the handlers.
TEST_F(recording_test, draws_quads_from_16_and_32_bit_indices_coloured_by_two_bound_sets) {
    auto& vertices = buffer_of<tsk::vertex_buffer_meta>(two_quads);
    // Read as 16-bit values, the 32-bit list would name vertices 4, 0, 5, 0, ...:
    // only the right index type draws the right quad.
    auto& left_indices = buffer_of<tsk::index_buffer_meta>(std::vector<std::uint16_t>{0, 1, 2, 2, 3, 0});
    auto& right_indices = buffer_of<tsk::index_buffer_meta>(std::vector<std::uint32_t>{4, 5, 6, 6, 7, 4});
    ASSERT_EQ(left_indices.meta<tsk::index_buffer_meta>().element_size(), 2u);
    ASSERT_EQ(right_indices.meta<tsk::index_buffer_meta>().element_size(), 4u);

    const auto uniform_of = [&](glm::vec4 colour) {
        // 16 bytes are the four floats of one glm::vec4.
        auto b = root().create_buffer(tsk::memory_usage::host_visible, {}, tsk::uniform_buffer_meta::from_size(16));
        (void)b->fill(&colour, 0, tsk::sync::not_required());
        return b;
    };
    auto red = uniform_of({1, 0, 0, 0});
    auto green = uniform_of({0, 1, 0, 0});
    auto blue_alpha = root().create_buffer(tsk::memory_usage::host_visible, {},
                                           tsk::storage_buffer_meta::from_vector(std::vector{glm::vec4{0, 0, 1, 1}}));
    const glm::vec4 blue{0, 0, 1, 1};
    (void)blue_alpha->fill(&blue, 0, tsk::sync::not_required());

    // The bindings given here only shape the pipeline layout: set 0 holds a uniform buffer, set 2
    // a storage buffer, and set 1 is skipped. Green is not named, but being the same kind of
    // buffer as red it fits the same layout.
    auto pipeline = root().create_graphics_pipeline_for(
        tsk::vertex_shader("shaders/tests/position_passthrough.vert"),
        tsk::fragment_shader("shaders/tests/colour_from_two_descriptor_sets.frag"),
        tsk::from_buffer_binding(0).stream_per_vertex<glm::vec3>().to_location(0),
        tsk::viewport_depth_scissors_config::from_extent(width, height), tsk::culling_mode::disabled,
        colour_attachment(), tsk::descriptor_binding(0, red), tsk::descriptor_binding(2, blue_alpha));
    auto framebuffer = colour_framebuffer();
    // Beginning the pass moves the views into shared objects: reach the image afresh each time.
    const auto image = [&]() -> tsk::image_t& { return framebuffer->image_view_at(0).get_image(); };
    const auto final_layout = framebuffer->renderpass()->final_layout(0);
    const auto layout_before = image().current_layout();
    // If both layouts were equal, the later checks for "unchanged" and "updated" would pass
    // without proving anything.
    ASSERT_NE(layout_before, final_layout) << "the test needs a layout change to observe";

    auto cache = root().create_descriptor_cache("recording");
    const auto left_sets =
        cache.get_or_create_descriptor_sets({tsk::descriptor_binding(0, red), tsk::descriptor_binding(2, blue_alpha)});
    // The bindings are given in reverse order on purpose of the check below: set 2 is still
    // expected at position 1, so the cache has to return the sets ordered by index.
    const auto right_sets = cache.get_or_create_descriptor_sets(
        {tsk::descriptor_binding(2, blue_alpha), tsk::descriptor_binding(0, green)});
    ASSERT_EQ(left_sets.size(), 2u);
    EXPECT_EQ(right_sets.at(1).mHandle, left_sets.at(1).mHandle) << "set 2 is the same content both times";

    auto cmd = begun_command_buffer();
    std::vector<std::string> handler_order;
    std::optional<vk::ImageLayout> layout_seen_by_earlier_handler;
    // Installed before the pass begins, so it sits ahead of the handler that
    // begin_render_pass_for_framebuffer adds for the layouts. It should therefore still see the
    // old layout when it runs.
    cmd->set_post_execution_handler([&] {
        handler_order.push_back("earlier");
        layout_seen_by_earlier_handler = image().current_layout();
    });
    cmd->begin_render_pass_for_framebuffer(framebuffer->renderpass(), framebuffer);
    cmd->handle().bindPipeline(vk::PipelineBindPoint::eGraphics, pipeline->handle());
    // Indices 0 and 2 are not consecutive, so these sets form two runs, as in the {0, 2} row of
    // the table above.
    cmd->bind_descriptors(pipeline->layout_handle(), left_sets);
    cmd->draw_indexed(left_indices, vertices);
    // Only set 0 changes its content here. The first draw keeps red, because a bind affects just
    // the draws recorded after it.
    cmd->bind_descriptors(pipeline->layout_handle(), right_sets);
    cmd->draw_indexed(right_indices, vertices);
    cmd->finish_render_pass();
    // The layout is passed explicitly because the image's record cannot supply it: during
    // recording it still holds layout_before, whereas the copy executes after the pass has moved
    // the image to final_layout.
    auto& read_back = record_read_back(cmd, framebuffer, final_layout);
    cmd->finish_recording();
    // A handler is not a recorded command, so it can still be added once recording has ended. It
    // has to join the handlers already there instead of replacing them.
    cmd->set_post_execution_handler([&] { handler_order.push_back("later"); });

    EXPECT_EQ(image().current_layout(), layout_before) << "unchanged until the work is submitted";
    submit_and_wait(cmd);
    EXPECT_EQ(image().current_layout(), final_layout);
    EXPECT_EQ(handler_order, (std::vector<std::string>{"earlier", "later"}));
    EXPECT_EQ(layout_seen_by_earlier_handler, layout_before) << "the earlier handler runs before the layout update";

    const auto pixels = pixels_of(read_back);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Left quad: red {1, 0, 0, 0} and blue_alpha {0, 0, 1, 1} together give {1, 0, 1, 1},
            // read back as 255, 0, 255, 255. The right quad has green in place of red. Rows 4 to 7
            // keep the clear value.
            const rgba expected = y >= height / 2 ? rgba{0, 0, 0, 0}
                                  : x < width / 2 ? rgba{255, 0, 255, 255}
                                                  : rgba{0, 255, 255, 255};
            EXPECT_EQ(pixels[y * width + x], expected) << "pixel " << x << ", " << y;
        }
    }
}

// A transition recorded after the pass in the same command buffer is what the
// image is left in: the pass's final layout must not overwrite it, neither at
// submission nor when the handler runs again at hand-over. The layer records
// that transition from the layout the image had before the pass (its record
// changes only at submission), which synchronization validation reports as a
// hazard of its own; the layouts are what this test is about, and core
// validation still reports every wrong one.
class layout_record_test : public recording_test {
protected:
    // Starts from the base fixture's options so that synchronization validation is the only
    // difference.
    kav_test::headless_root_options root_options() const override {
        auto options = recording_test::root_options();
        options.mSynchronizationValidation = false;
        return options;
    }
};

TEST_F(layout_record_test, a_transition_after_the_pass_keeps_its_layout_in_the_image_record) {
    auto framebuffer = colour_framebuffer();
    const auto image = [&]() -> tsk::image_t& { return framebuffer->image_view_at(0).get_image(); };
    constexpr auto after_pass = vk::ImageLayout::eTransferSrcOptimal;
    // With equal layouts, an overwrite by the pass's final layout would go unnoticed.
    ASSERT_NE(framebuffer->renderpass()->final_layout(0), after_pass);

    auto cmd = begun_command_buffer();
    cmd->begin_render_pass_for_framebuffer(framebuffer->renderpass(), framebuffer);
    cmd->finish_render_pass();
    (void)image().transition_to_layout(after_pass, tsk::sync::with_barriers_into_existing_command_buffer(cmd.get()));
    cmd->finish_recording();
    submit_and_wait(cmd);
    EXPECT_EQ(image().current_layout(), after_pass);
    // Stands for the second run at hand-over. It must not put back the final layout of the pass,
    // which the later transition has replaced.
    cmd->invoke_post_execution_handler();
    EXPECT_EQ(image().current_layout(), after_pass);

    // The next barrier names the real old layout; a wrong one is a validation error.
    (void)image().transition_to_layout(vk::ImageLayout::eGeneral, tsk::sync::wait_idle(true));
    EXPECT_EQ(image().current_layout(), vk::ImageLayout::eGeneral);
}

// The quad covers the whole target, so every pixel depends on all eight streams having reached
// their own binding.
TEST_F(recording_test, eight_vertex_buffers_are_bound_in_argument_order) {
    const std::vector<glm::vec3> quad{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    std::vector<tsk::buffer_t*> streams{&buffer_of<tsk::vertex_buffer_meta>(quad)};
    for (int k = 1; k <= 7; ++k) {
        // Stream k holds the value k at all four vertices, so interpolation leaves it constant,
        // and two swapped streams would deliver different numbers to the shader.
        streams.push_back(&buffer_of<tsk::vertex_buffer_meta>(repeated(static_cast<float>(k), quad.size())));
    }
    auto& indices = buffer_of<tsk::index_buffer_meta>(std::vector<std::uint16_t>{0, 1, 2, 2, 3, 0});

    // Binding numbers 0 to 7 have to match the order in which draw_indexed receives the vertex
    // buffers below, since that order alone decides which buffer lands on which binding.
    auto pipeline =
        root().create_graphics_pipeline_for(tsk::vertex_shader("shaders/tests/eight_vertex_streams.vert"),
                                            tsk::fragment_shader("shaders/tests/interpolated_colour.frag"),
                                            tsk::from_buffer_binding(0).stream_per_vertex<glm::vec3>().to_location(0),
                                            tsk::from_buffer_binding(1).stream_per_vertex<float>().to_location(1),
                                            tsk::from_buffer_binding(2).stream_per_vertex<float>().to_location(2),
                                            tsk::from_buffer_binding(3).stream_per_vertex<float>().to_location(3),
                                            tsk::from_buffer_binding(4).stream_per_vertex<float>().to_location(4),
                                            tsk::from_buffer_binding(5).stream_per_vertex<float>().to_location(5),
                                            tsk::from_buffer_binding(6).stream_per_vertex<float>().to_location(6),
                                            tsk::from_buffer_binding(7).stream_per_vertex<float>().to_location(7),
                                            tsk::viewport_depth_scissors_config::from_extent(width, height),
                                            tsk::culling_mode::disabled, colour_attachment());
    auto framebuffer = colour_framebuffer();

    auto cmd = begun_command_buffer();
    cmd->begin_render_pass_for_framebuffer(framebuffer->renderpass(), framebuffer);
    cmd->handle().bindPipeline(vk::PipelineBindPoint::eGraphics, pipeline->handle());
    cmd->draw_indexed(indices, *streams[0], *streams[1], *streams[2], *streams[3], *streams[4], *streams[5],
                      *streams[6], *streams[7]);
    cmd->finish_render_pass();
    auto& read_back = record_read_back(cmd, framebuffer, framebuffer->renderpass()->final_layout(0));
    cmd->finish_recording();
    submit_and_wait(cmd);

    // ASSERT stops at the first wrong pixel instead of reporting up to 128 of them.
    for (const auto& pixel : pixels_of(read_back)) {
        ASSERT_EQ(pixel, (rgba{255, 255, 255, 255}));
    }
}

TEST_F(recording_test, the_render_area_is_the_whole_framebuffer_unless_an_extent_is_given) {
    // A first pass clears everything to red; a second, which keeps the contents
    // on load, clears only its render area (the left half) to blue.
    auto red = colour_attachment();
    red.mColorClearValue = {1, 0, 0, 1};
    auto framebuffer = colour_framebuffer({red});
    const auto final_layout = framebuffer->renderpass()->final_layout(0);
    auto blue = colour_attachment();
    blue.mColorClearValue = {0, 0, 1, 1};
    // Vulkan may discard an image's contents when a pass starts from the undefined layout. Naming
    // the first pass's final layout matches the layout the image is really in and keeps the red
    // outside the render area.
    auto keeping = root().create_renderpass(
        {blue}, {}, [&](tsk::renderpass_t& pass) { pass.attachment_descriptions()[0].initialLayout = final_layout; });

    auto cmd = begun_command_buffer();
    cmd->begin_render_pass_for_framebuffer(framebuffer->renderpass(), framebuffer);
    cmd->finish_render_pass();
    // The framebuffer was created for another pass, which Vulkan permits because the two are
    // compatible: they differ in clear value and initial layout, not in formats or attachments.
    // The extent of 8 by 8 covers columns 0 to 7.
    cmd->begin_render_pass_for_framebuffer(keeping, framebuffer, {.x = 0, .y = 0},
                                           vk::Extent2D{.width = width / 2, .height = height});
    cmd->finish_render_pass();
    auto& read_back = record_read_back(cmd, framebuffer, keeping->final_layout(0));
    cmd->finish_recording();
    submit_and_wait(cmd);

    const auto pixels = pixels_of(read_back);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const rgba expected = x < width / 2 ? rgba{0, 0, 255, 255} : rgba{255, 0, 0, 255};
            ASSERT_EQ(pixels[y * width + x], expected) << "pixel " << x << ", " << y;
        }
    }
}

TEST_F(recording_test, beginning_a_pass_shares_the_framebuffer_views_with_the_command_buffer) {
    auto framebuffer = colour_framebuffer({colour_attachment(0), colour_attachment(1)});
    // Precondition for the count of 2 below: any sharing seen later comes from beginning the pass.
    for (const auto& view : framebuffer->image_views()) {
        ASSERT_FALSE(view.is_shared());
    }
    {
        // The command buffer lives in an inner scope so that its handler, and the view references
        // held by it, are gone before the last loop counts again.
        auto cmd = begun_command_buffer();
        cmd->begin_render_pass_for_framebuffer(framebuffer->renderpass(), framebuffer);
        for (const auto& view : framebuffer->image_views()) {
            EXPECT_TRUE(view.is_shared());
            EXPECT_EQ(view.use_count(), 2) << "the framebuffer and the command buffer's handler";
        }
        cmd->finish_render_pass();
        cmd->finish_recording();
        submit_and_wait(cmd);
        // A second run of the handler (as when a window takes the command buffer over) sets the same layouts.
        cmd->invoke_post_execution_handler();
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(framebuffer->image_view_at(i).get_image().current_layout(),
                      framebuffer->renderpass()->final_layout(i));
        }
    }
    // Back to the framebuffer as sole owner: a count still at 2 would mean that something keeps
    // the views alive beyond the command buffer.
    for (const auto& view : framebuffer->image_views()) {
        EXPECT_EQ(view.use_count(), 1) << "released with the command buffer";
    }
}

// A framebuffer the pass cannot begin on is refused before anything is recorded:
// no post-execution handler is installed, no view is shared with the command
// buffer, and ending the recording raises no validation error, since no render
// pass was left open.
struct rejected_framebuffer {
    std::string mName;
    std::size_t mAttachments; // colour attachments (and views) of the framebuffer
    // Applied after the framebuffer has been created, so creation still sees valid arguments and
    // only beginning the pass meets the damage.
    std::function<void(tsk::framebuffer_t&)> mSpoil;
    // Begun with a pass of one colour attachment instead of the framebuffer's own.
    bool mSingleAttachmentPass;
    // std::nullopt leaves the render area to its default, the whole framebuffer.
    std::optional<vk::Extent2D> mExtent;
    // EXPECT_THROW needs the exception type at compile time, so each case carries a function with
    // the type built in; see throws().
    std::function<void(const std::function<void()>&)> mExpectThrow;
    std::string mMessage; // in the log, when not empty
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it, failures would not show the case by its name.
void PrintTo(const rejected_framebuffer& c, std::ostream* os) {
    *os << c.mName;
}

// Turns an exception type into a value that can be stored in the table. EXPECT_THROW is not fatal,
// so the checks after the call run even when the wrong exception, or none, was thrown.
template <typename Exception> std::function<void(const std::function<void()>&)> throws() {
    return [](const std::function<void()>& begin) { EXPECT_THROW(begin(), Exception); };
}

class framebuffer_rejected_by_recording : public recording_test,
                                          public testing::WithParamInterface<rejected_framebuffer> {};

TEST_P(framebuffer_rejected_by_recording, before_the_pass_begins_and_changes_nothing) {
    const rejected_framebuffer& c = GetParam();
    std::vector<tsk::attachment> attachments;
    for (std::size_t i = 0; i < c.mAttachments; ++i) {
        attachments.push_back(colour_attachment(static_cast<std::uint32_t>(i)));
    }
    auto framebuffer = colour_framebuffer(std::move(attachments));
    c.mSpoil(*framebuffer);
    auto single = root().create_renderpass({colour_attachment()});
    // The pass is bound by reference, so single is a local that lives as long as the command
    // buffer needs it, even in the cases that do not use it.
    auto& pass = c.mSingleAttachmentPass ? single : framebuffer->renderpass();
    auto cmd = begun_command_buffer();
    CaptureStdout();
    c.mExpectThrow([&] { cmd->begin_render_pass_for_framebuffer(pass, framebuffer, {}, c.mExtent); });
    const auto log = GetCapturedStdout();
    // An empty message means the case makes no claim about the log, as for
    // std::bad_variant_access, which comes from the standard library.
    if (!c.mMessage.empty()) {
        EXPECT_NE(log.find(c.mMessage), std::string::npos) << log;
    }
    EXPECT_FALSE(cmd->has_post_execution_handler()) << "nothing was installed";
    // The cases that clear the views leave no element 0 to look at.
    if (!framebuffer->image_views().empty()) {
        EXPECT_FALSE(framebuffer->image_views()[0].is_shared()) << "nothing was changed either";
    }
    cmd->finish_recording();
    submit_and_wait(cmd);
}

// The case names become part of the test names, so they have to be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    cases, framebuffer_rejected_by_recording,
    testing::Values(
        rejected_framebuffer{"more_views_than_the_pass_has_attachments", 2, [](tsk::framebuffer_t&) {}, true,
                             std::nullopt, throws<tsk::runtime_error>(),
                             "The framebuffer has 2 image views but the render pass describes only 1 attachments."},
        // Without a first view there is no default extent, with or without an extent argument.
        rejected_framebuffer{"no_views", 1, [](tsk::framebuffer_t& fb) { fb.image_views().clear(); }, false,
                             std::nullopt, throws<tsk::runtime_error>(),
                             "Can't begin a render pass on a framebuffer without image views"},
        rejected_framebuffer{"no_views_with_an_extent", 1, [](tsk::framebuffer_t& fb) { fb.image_views().clear(); },
                             false, vk::Extent2D{.width = 4, .height = 4}, throws<tsk::runtime_error>(),
                             "Can't begin a render pass on a framebuffer without image views"},
        rejected_framebuffer{"an_empty_view_holder", 2, [](tsk::framebuffer_t& fb) { fb.image_views()[1] = {}; }, false,
                             std::nullopt, throws<tsk::logic_error>(), tsk::uninitialized_message},
        // The second view's image is only needed once the work is submitted, when
        // its layout is set: a view without one is refused before recording.
        rejected_framebuffer{"a_view_without_an_image", 2,
                             [](tsk::framebuffer_t& fb) {
                                 // Unlike the case before, the holder is not empty: it owns a
                                 // default-constructed view. Checking the holders alone would let
                                 // it through; only reaching for the view's image reveals that
                                 // there is none.
                                 fb.image_views()[1] = tsk::owning_resource<tsk::image_view_t>(tsk::image_view_t{});
                             },
                             false, std::nullopt, throws<std::bad_variant_access>(), ""}),
    [](const auto& info) { return info.param.mName; });

TEST_F(recording_test, index_buffers_are_checked_before_anything_is_recorded) {
    auto& vertices = buffer_of<tsk::vertex_buffer_meta>(two_quads);
    // Six elements of three bytes each: a proper index meta whose size matches neither 2 nor 4, so
    // the failure comes from choosing the index type and not from looking up the meta data.
    auto& three_byte_indices =
        keep(root().create_buffer(tsk::memory_usage::host_visible, {}, tsk::index_buffer_meta(3, 6)));
    // No render pass is begun here, so a draw recorded in spite of the exception would be invalid
    // outside a pass.
    auto cmd = begun_command_buffer();
    CaptureStdout();
    EXPECT_THROW(cmd->draw_indexed(three_byte_indices, vertices), tsk::runtime_error);
    // The vertex buffer is passed as index buffer too, so the lookup of the index meta is what
    // fails.
    EXPECT_THROW(cmd->draw_indexed(vertices, vertices), tsk::runtime_error) << "no index meta at all";
    const auto log = GetCapturedStdout();
    EXPECT_NE(log.find("The given size[3] does not correspond to a valid vk::IndexType"), std::string::npos) << log;
    EXPECT_NE(log.find("Meta data of type '"), std::string::npos) << log;
    cmd->finish_recording();
    submit_and_wait(cmd);
}

TEST_F(recording_test, binding_no_sets_only_warns) {
    auto cmd = begun_command_buffer();
    CaptureStdout();
    // A null pipeline layout would be invalid in a real bind, so the call has to return on the
    // empty list before it reaches Vulkan.
    cmd->bind_descriptors(vk::PipelineLayout{}, {});
    const auto log = GetCapturedStdout();
    // rfind with position 0 can match only at the start, so a result of 0 means that the log
    // begins with the warning.
    EXPECT_EQ(log.rfind("WARN: command_buffer_t::bind_descriptors has been called, but there are no descriptor sets "
                        "to be bound.",
                        0),
              0u)
        << log;
    cmd->finish_recording();
}

} // namespace
