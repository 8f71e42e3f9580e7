// The parts every post-processing pass shares: the quad, render targets, the
// pipeline over the quad and the common frame of a recording, plus the final
// pass into the window's back buffer. The other set-ups and recordings are in
// PostProcessingSetup.cpp and PostProcessingRecording.cpp.
#include "Renderer/PostProcessingPass.hpp"

#include <algorithm>
#include <utility>

#include "Renderer/ColourTargets.hpp"
#include "lmr/context_vulkan.hpp"
#include "lmr/swap_chain_choices.hpp"
#include "lmr/window.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/command_pool.hpp"
#include "tsk/debug_name.hpp"
#include "tsk/formats.hpp"
#include "tsk/graphics_pipeline_builder.hpp"
#include "tsk/image_view.hpp"
#include "tsk/input_description.hpp"
#include "tsk/recording.hpp"
#include "tsk/renderpass.hpp"
#include "tsk/sampler.hpp"
#include "tsk/semaphore.hpp"
#include "tsk/shader.hpp"
#include "tsk/sync.hpp"

namespace kav {

namespace {

// A pass's objects are named after its fragment shader ("gauss_blur"), the one
// thing every set-up gives that tells the passes apart.
std::string pass_name_of(const std::string& fragment_shader) {
    // For "shaders/gauss_blur.frag" the slash is at 7, so the name starts at 8 and runs to the
    // next dot: "gauss_blur". The dot is searched from the start of the file name, so dots in
    // directories do not matter. Without a slash the name starts at 0; without a dot it runs to
    // the end.
    const auto slash = fragment_shader.find_last_of('/');
    const auto start = slash == std::string::npos ? 0 : slash + 1;
    return fragment_shader.substr(start, fragment_shader.find('.', start) - start);
}

// Either pointer may be null, for a target this pass does not have. The result's name goes on its
// image view.
void name_target(tsk::framebuffer_t* framebuffer, tsk::image_sampler_t* result, const std::string& name) {
    auto& ctx = lmr::context();
    if (framebuffer != nullptr) {
        tsk::set_debug_name(ctx, *framebuffer, name);
    }
    if (result != nullptr) {
        tsk::set_debug_name(ctx, result->get_image_view(), name);
    }
}

// Used for the targets as well as for the pipelines' attachments, so the two agree. Any format
// that is not a depth format becomes colour output 0, which leaves room for one colour attachment
// per pass.
tsk::usage_desc usage_for(vk::Format format) {
    if (tsk::is_depth_format(format)) {
        return tsk::depth_stencil();
    }
    return tsk::color(0);
}

// The pointer is dereferenced as it is, so a main window has to exist before the callers below
// run.
lmr::window& main_window() {
    return *lmr::context().main_window();
}

// A size handed to a target is truncated, but never to 0: a target of half a
// 1-pixel window is still 1 pixel, since Vulkan has no empty images.
std::uint32_t target_extent(float size) {
    // 400.5 becomes 400, and 0.5 is cut to 0 and raised to 1. The size must not be negative: that
    // conversion to an unsigned integer is undefined.
    return std::max(1u, static_cast<std::uint32_t>(size));
}

} // namespace

// The corners span -1 to 1 on both axes, Vulkan's whole visible range. With y pointing down they
// run top left, top right, bottom right, bottom left, and the indices split the quad along the
// diagonal from corner 0 to corner 2. Another order could break the clockwise winding
// create_pipeline declares.
PostProcessingPass::PostProcessingPass()
    : quad_positions{{-1.0f, -1.0f, 0.0f}, {1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {-1.0f, 1.0f, 0.0f}},
      quad_indices{0, 1, 2, 0, 2, 3} {}

void PostProcessingPass::create_quad_buffers() {
    auto& ctx = lmr::context();
    // The sizes must match the arrays: six indices of 2 bytes, and below four positions of 12
    // bytes (three floats). The fills synchronise by waiting for idle, so this belongs in a set-up
    // and not in a frame.
    index_buffer = ctx.create_buffer(tsk::memory_usage::device_local, {}, tsk::index_buffer_meta(2, 6));
    (void)index_buffer->fill(quad_indices.data(), 0, tsk::sync::wait_idle());
    vertex_buffer = ctx.create_buffer(tsk::memory_usage::device_local, {}, tsk::vertex_buffer_meta(12, 4));
    (void)vertex_buffer->fill(quad_positions.data(), 0, tsk::sync::wait_idle());
    // `name` is set by create_pipeline, which therefore has to run before this function, as it
    // does in init_final.
    tsk::set_debug_name(ctx, *index_buffer, name + " quad indices");
    tsk::set_debug_name(ctx, *vertex_buffer, name + " quad positions");
}

PostProcessingPass::RenderTarget PostProcessingPass::create_render_target(float width, float height, vk::Format format,
                                                                          tsk::image_usage usage) {
    auto& ctx = lmr::context();
    const auto w = target_extent(width);
    const auto h = target_extent(height);
    // Every target is sampled by a later pass; its render pass ends it in the
    // shader-read-only layout, so the image sampler must name that layout too.
    constexpr auto sampled = vk::ImageLayout::eShaderReadOnlyOptimal;
    // A colour target in the sRGB view format is an 8-bit image seen through
    // that view (Renderer/ColourTargets.hpp).
    auto view = format == colour_target_view_format
                    ? create_colour_target(ctx, w, h, usage, sampled)
                    : ctx.create_image_view(ctx.create_image(
                          w, h, format, usage, [](tsk::image_t& created) { created.set_target_layout(sampled); }));
    auto description = tsk::attachment::declare_for(view, usage_for(format));
    // The framebuffer and the image sampler both hold this view, so shared ownership has to be
    // enabled before it is handed to either.
    view.enable_shared_ownership();
    RenderTarget target;
    target.framebuffer = ctx.create_framebuffer({std::move(description)}, {view});
    // Clamping keeps a filter that reaches past the border from picking up colours of the opposite
    // edge.
    auto sampler = ctx.create_sampler(tsk::filter_mode::bilinear, tsk::border_handling_mode::clamp_to_edge, 20.0f);
    target.result = ctx.create_image_sampler(view, std::move(sampler));
    return target;
}

void PostProcessingPass::replace_descriptor_cache() {
    descriptor_cache = lmr::context().create_descriptor_cache();
}

tsk::attachment PostProcessingPass::pipeline_attachment(vk::Format format, tsk::attachment_store_operation store) {
    // The attachment is cleared in every case; only storing is the caller's choice, as contents
    // that nothing reads after the pass can be dropped.
    return tsk::attachment::declare(format, tsk::attachment_load_operation::clear, usage_for(format), store);
}

std::vector<tsk::binding_data> PostProcessingPass::layout_only_bindings(std::initializer_list<std::uint32_t> sets) {
    std::vector<tsk::binding_data> bindings;
    // A pipeline layout needs no actual resources, so each entry carries just its set number. The
    // resources come in while recording, and their sets must match these.
    for (const auto set : sets) {
        bindings.push_back(tsk::descriptor_binding(set));
    }
    return bindings;
}

void PostProcessingPass::create_pipeline(std::string vertex_shader, std::string fragment_shader,
                                         const tsk::framebuffer_t& viewport_target,
                                         std::vector<tsk::attachment> attachments, std::uint32_t push_constant_size,
                                         std::vector<tsk::binding_data> bindings) {
    auto& ctx = lmr::context();
    // Comes first because the debug names below are built from it, and because fragment_shader is
    // moved from further down.
    name = pass_name_of(fragment_shader);
    commands_name = name + " commands";
    // Lists of attachments and bindings of any length: the configuration is
    // filled directly instead of through the builder's argument list.
    tsk::graphics_pipeline_config config;
    // One tightly packed position per vertex: three floats, hence the stride of 12 that
    // create_quad_buffers also uses.
    config.mInputBindingLocations.push_back(
        tsk::from_buffer_binding(0).stream_per_vertex(vk::Format::eR32G32B32Sfloat, 12).to_location(0));
    config.mShaderInfos.push_back(tsk::vertex_shader(std::move(vertex_shader)));
    config.mShaderInfos.push_back(tsk::fragment_shader(std::move(fragment_shader)));
    // The quad's triangles wind clockwise in framebuffer coordinates.
    config.mFrontFaceWindingOrder = tsk::front_face::clockwise;
    config.mViewportDepthConfig.push_back(tsk::viewport_depth_scissors_config::from_framebuffer(viewport_target));
    // Vulkan does not allow a push range of size 0, so a pass without push constants declares
    // none. Stage and offset must agree with the pushConstants call in record_full_screen_pass.
    if (push_constant_size > 0) {
        config.mPushConstantsBindings.push_back(tsk::push_constant_binding_data{
            .mShaderStages = tsk::shader_type::fragment, .mOffset = 0, .mSize = push_constant_size});
    }
    config.mResourceBindings = std::move(bindings);
    tsk::provide_renderpass(ctx, config, std::move(attachments));
    pipeline = ctx.create_graphics_pipeline(std::move(config));
    tsk::set_debug_name(ctx, *pipeline, name + " pipeline");
    // Names only the targets that exist by now, so a set-up has to create its targets before its
    // pipeline if they are to carry the pass's name.
    name_targets();
}

void PostProcessingPass::name_targets() {
    // A holder left empty gives a null pointer, which name_target passes over.
    auto get = [](auto& holder) { return holder.has_value() ? &*holder : nullptr; };
    name_target(get(volumetric_framebuffer), get(volumetric_result), name);
    name_target(get(downsampled_depth_framebuffer), get(downsampled_depth), name);
    name_target(get(upsampled_framebuffer), get(upsampled_result), name);
    name_target(get(blend_framebuffer), get(blend_result), name);
    name_target(get(bloom_framebuffer), get(bloom_result), name);
    // Ends with the shorter of the two lists. For "gauss_blur" the first pair is named "gauss_blur
    // ping" and the next "gauss_blur pong".
    for (std::size_t i = 0; i < ping_pong_framebuffers.size() && i < ping_pong_results.size(); ++i) {
        name_target(get(ping_pong_framebuffers[i]), get(ping_pong_results[i]), name + (i == 0 ? " ping" : " pong"));
    }
}

// Needs the pipeline and the quad buffers to exist. It begins the target's own render pass, with
// which the pipeline's has to be compatible, and draws the quad once. The commands are recorded
// into a new one-time command buffer on each call.
void PostProcessingPass::record_full_screen_pass(tsk::queue& queue, tsk::framebuffer_t& target,
                                                 std::vector<tsk::binding_data> bindings,
                                                 std::span<const std::byte> push_constants,
                                                 bool wait_for_image_available) {
    auto& window = main_window();
    auto command_buffer =
        lmr::context()
            .get_command_pool_for_queue_family(queue.family_index(), vk::CommandPoolCreateFlagBits::eTransient)
            .alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit);
    tsk::set_debug_name(lmr::context(), *command_buffer, commands_name);
    command_buffer->start_recording();
    command_buffer->begin_render_pass_for_framebuffer(target.renderpass(), target);
    const auto handle = command_buffer->handle();
    handle.bindPipeline(vk::PipelineBindPoint::eGraphics, pipeline->handle());
    if (!bindings.empty()) {
        command_buffer->bind_descriptors(pipeline->layout_handle(),
                                         descriptor_cache.get_or_create_descriptor_sets(std::move(bindings)));
    }
    // The bytes are pushed from offset 0 and must fit the size create_pipeline was given.
    if (!push_constants.empty()) {
        handle.pushConstants(pipeline->layout_handle(), vk::ShaderStageFlagBits::eFragment, 0,
                             static_cast<std::uint32_t>(push_constants.size()), push_constants.data());
    }
    command_buffer->draw_indexed(*index_buffer, *vertex_buffer);
    command_buffer->finish_render_pass();
    command_buffer->finish_recording();
    // Only a pass that draws into the window's image has to wait until that image has been
    // acquired; passes into targets of their own submit without the semaphore.
    if (wait_for_image_available) {
        // Taken only now: when it was taken already this throws and the recorded
        // command buffer goes unsubmitted.
        auto& image_available = window.consume_current_image_available_semaphore();
        queue.submit(command_buffer, image_available);
    } else {
        queue.submit(command_buffer);
    }
    // The GPU may still be executing the commands when submit returns, so the window takes over
    // the command buffer instead of letting it be destroyed at the end of this function.
    window.handle_command_buffer_lifetime(std::move(command_buffer));
}

void PostProcessingPass::init_final() {
    auto& window = main_window();
    replace_descriptor_cache();
    // Back buffer 0 stands in for all of them when the viewport is set; final_pass draws into
    // whichever is current.
    auto& first_back_buffer = window.back_buffer_at_index(0);
    std::vector<tsk::attachment> attachments{
        pipeline_attachment(window.swap_chain_image_format()),
        pipeline_attachment(lmr::choose_depth_format(&window), tsk::attachment_store_operation::dont_care)};
    create_pipeline("shaders/simple2.vert", "shaders/simple2.frag", *first_back_buffer, std::move(attachments), 0,
                    layout_only_bindings({0}));
    create_quad_buffers();
}

void PostProcessingPass::final_pass(tsk::queue& queue, tsk::owning_resource<tsk::image_sampler_t>& input) {
    auto& window = main_window();
    // Set 0 is the one init_final laid out. As the pass consumes the frame's image-available
    // semaphore, it can run only once per acquired image.
    record_full_screen_pass(queue, *window.current_back_buffer(), {tsk::descriptor_binding(0, input)}, {}, true);
}

} // namespace kav
