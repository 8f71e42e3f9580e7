#include "Renderer/ShadowPass.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "NewModel/NewModel.hpp"
#include "NewModel/VertexLayout.hpp"
#include "Renderer/DescriptorSets.hpp"
#include "Renderer/LightManager.hpp"
#include "lmr/context_vulkan.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "lmr/window.hpp"
#include "tsk/attachment.hpp"
#include "tsk/command_pool.hpp"
#include "tsk/debug_name.hpp"
#include "tsk/descriptor_binding.hpp"
#include "tsk/graphics_pipeline_builder.hpp"
#include "tsk/image.hpp"
#include "tsk/image_view.hpp"
#include "tsk/input_description.hpp"
#include "tsk/recording.hpp"
#include "tsk/renderpass.hpp"
#include "tsk/sampler.hpp"
#include "tsk/sync.hpp"

namespace kav {

namespace {

// Transfer source (for inspection) and destination (the static depth is
// copied in), sampled by the materials and volumetric passes, written as the
// depth attachment, and at rest read-only: its target layout is
// DEPTH_STENCIL_READ_ONLY_OPTIMAL, the layout its image sampler names.
constexpr tsk::image_usage shadow_map_usage = tsk::image_usage::transfer_source |
                                              tsk::image_usage::transfer_destination | tsk::image_usage::sampled |
                                              tsk::image_usage::depth_stencil_attachment | tsk::image_usage::read_only;
constexpr vk::ImageLayout shadow_map_rest_layout = vk::ImageLayout::eDepthStencilReadOnlyOptimal;

// Records the move of a depth image from one layout to another, after the
// stages and accesses `before`, ahead of those `after`.
void record_depth_layout_change(tsk::command_buffer_t& command_buffer, vk::Image image, vk::ImageLayout from,
                                vk::ImageLayout to, vk::PipelineStageFlags before_stages, vk::AccessFlags before,
                                vk::PipelineStageFlags after_stages, vk::AccessFlags after) {
    const vk::ImageMemoryBarrier barrier{.srcAccessMask = before,
                                         .dstAccessMask = after,
                                         .oldLayout = from,
                                         .newLayout = to,
                                         .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                         .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                         .image = image,
                                         .subresourceRange = {.aspectMask = vk::ImageAspectFlagBits::eDepth,
                                                              .baseMipLevel = 0,
                                                              .levelCount = 1,
                                                              .baseArrayLayer = 0,
                                                              .layerCount = 1}};
    command_buffer.handle().pipelineBarrier(before_stages, after_stages, {}, {}, {}, barrier);
}

// The push block of the shadow shaders (kav/shadow_constants.glsl).
struct ShadowConstants {
    // The cut-out test reads the material index from the push block as well.
    static constexpr tsk::shader_type stages = tsk::shader_type::vertex | tsk::shader_type::fragment;
    glm::mat4 model;
    std::int32_t material_index;
};
static_assert(offsetof(ShadowConstants, material_index) == 64 && sizeof(ShadowConstants) == 68);

lmr::window& main_window_for(const char* what) {
    lmr::window* window = lmr::context().main_window();
    if (window == nullptr) {
        throw lmr::logic_error(fmt::format(
            "The shadow pass hands its {} to the main window's frames, but the context has no window yet.", what));
    }
    return *window;
}

// What a model's shadow pipelines read: the light's matrix, the bone matrices
// of an animated model, and the textures and materials of the cut-out test.
std::vector<tsk::binding_data> bindings_of(NewModel& model, tsk::owning_resource<tsk::buffer_t>& light_matrix) {
    std::vector<tsk::binding_data> bindings{tsk::descriptor_binding(ShadowSet::lightMatrix, light_matrix)};
    if (model.animated) {
        bindings.push_back(tsk::descriptor_binding(ShadowSet::boneMatrices, model.boneMatricesBuffer));
    }
    bindings.push_back(tsk::descriptor_binding(ShadowSet::textures, std::span(model.textures)));
    bindings.push_back(tsk::descriptor_binding(ShadowSet::materials, model.materialBuffer));
    return bindings;
}

bool is_visible(const std::string& name, const std::vector<std::string>& visible_names) {
    return std::find(visible_names.begin(), visible_names.end(), name) != visible_names.end();
}

} // namespace

void ShadowPass::initialize() {
    descriptor_cache = lmr::context().create_descriptor_cache();
    create_targets();
    create_pipelines();
}

void ShadowPass::create_targets() {
    auto& context = lmr::context();
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    const std::size_t first = framebuffers.size();
    for (std::size_t i = 0; i < light_manager->lights.size(); ++i) {
        auto view = context.create_depth_image_view(
            context.create_image(w, h, vk::Format::eD32Sfloat, 1, tsk::memory_usage::device_local, shadow_map_usage));
        view.enable_shared_ownership();
        tsk::set_debug_name(context, *view, fmt::format("shadow map {}", i));

        // Cleared to the far depth and stored; the pass leaves the map in the
        // layout it is sampled in.
        auto renderpass = context.create_renderpass(
            {tsk::attachment::declare_for(view, tsk::depth_stencil())}, {}, [](tsk::renderpass_t& pass) {
                pass.attachment_descriptions().front().finalLayout = shadow_map_rest_layout;
            });
        renderpass.enable_shared_ownership();
        framebuffers.push_back(context.create_framebuffer(std::move(renderpass), {view}, w, h));
        tsk::set_debug_name(context, *framebuffers.back(), fmt::format("shadow pass {}", i));
        shadow_maps.push_back(context.create_image_sampler(
            view, context.create_sampler(tsk::filter_mode::nearest, tsk::border_handling_mode::clamp_to_edge, 20.0f)));
        light_buffers.push_back(
            context.create_buffer(tsk::memory_usage::host_visible, {}, tsk::uniform_buffer_meta(sizeof(glm::mat4), 1)));
        tsk::set_debug_name(context, *light_buffers.back(), fmt::format("shadow light matrix {}", i));
        command_buffer_names.push_back(fmt::format("shadow map {} commands", i));
        update_light_matrix(static_cast<std::int32_t>(i));
    }
    clear_shadow_maps_from(first);
}

void ShadowPass::clear_shadow_maps_from(std::size_t first) {
    // A map is sampled every frame whether or not its light casts a shadow: clear
    // each once now, so none is ever read undefined or in its attachment layout.
    if (first >= framebuffers.size()) {
        return;
    }
    auto sync = tsk::sync::with_barriers(
        tsk::command_buffer_lifetime_handler(main_window_for("first clear").command_buffer_lifetime_handler()));
    auto& command_buffer = sync.get_or_create_command_buffer();
    tsk::set_debug_name(lmr::context(), command_buffer, "shadow map first clear");
    for (std::size_t i = first; i < framebuffers.size(); ++i) {
        auto& framebuffer = framebuffers[i];
        command_buffer.begin_render_pass_for_framebuffer(framebuffer->renderpass(), framebuffer);
        command_buffer.finish_render_pass();
    }
    (void)sync.submit_and_sync();
}

void ShadowPass::create_pipelines() {
    if (framebuffers.empty()) {
        throw lmr::logic_error("The shadow pipelines take their viewport from the first shadow map, but there is none; "
                               "the light set needs at least one light before the shadow pass is set up.");
    }
    auto& context = lmr::context();
    for (auto& model : *models) {
        // Both pipelines of a model declare the same bindings, so they share one
        // pipeline layout and one set of descriptor sets.
        auto create = [&](const char* fragment_shader) {
            tsk::graphics_pipeline_config config;
            config.mShaderInfos.push_back(
                tsk::vertex_shader(model.animated ? "shaders/shadow_skinning.vert" : "shaders/shadow_static.vert"));
            config.mShaderInfos.push_back(tsk::fragment_shader(fragment_shader));
            config.mInputBindingLocations =
                vertexInputLocations(model.animated ? shadowSkinnedLayout : shadowStaticLayout);
            config.mViewportDepthConfig.push_back(
                tsk::viewport_depth_scissors_config::from_framebuffer(framebuffers.front()));
            config.mFrontFaceWindingOrder = tsk::front_face::counter_clockwise;
            config.mCullingMode = tsk::culling_mode::disabled;
            config.mPushConstantsBindings.push_back(tsk::push_constant_range_of<ShadowConstants>());
            config.mResourceBindings = bindings_of(model, light_buffers.front());
            tsk::provide_renderpass(
                context, config,
                {tsk::attachment::declare(vk::Format::eD32Sfloat, tsk::attachment_load_operation::clear,
                                          tsk::depth_stencil(), tsk::attachment_store_operation::dont_care)});
            auto pipeline = context.create_graphics_pipeline(std::move(config));
            tsk::set_debug_name(context, *pipeline,
                                fmt::format("shadow pipeline {} ({})", model.name, fragment_shader));
            return pipeline;
        };
        // Every face goes into the map, whichever way it is turned: not every
        // model is a closed solid seen from outside, so the faces turned away
        // from a light can be the ones that block it.
        pipelines.push_back(create("shaders/shadow.frag"));
        opaque_pipelines.push_back(create("shaders/shadow_opaque.frag"));
    }
}

void ShadowPass::update_light_matrix(std::int32_t i) {
    if (i < 0 || static_cast<std::size_t>(i) >= light_buffers.size() ||
        static_cast<std::size_t>(i) >= light_manager->lights.size()) {
        throw lmr::logic_error(fmt::format("ShadowPass::update_light_matrix: light {} has no shadow map ({} maps, {} "
                                           "lights).",
                                           i, light_buffers.size(), light_manager->lights.size()));
    }
    const glm::mat4 matrix = light_manager->lights[static_cast<std::size_t>(i)].light_space_matrix();
    (void)light_buffers[static_cast<std::size_t>(i)]->fill(&matrix, 0, tsk::sync::not_required());
    light_matrices.resize(light_buffers.size());
    light_matrices[static_cast<std::size_t>(i)] = matrix;
}

void ShadowPass::render(tsk::queue& queue) {
    auto& context = lmr::context();
    static_depths.resize(framebuffers.size());
    const std::size_t model_count = std::min(models->size(), pipelines.size());
    holding_still.assign(model_count, false);
    for (std::size_t m = 0; m < model_count; ++m) {
        holding_still[m] =
            !(*models)[m].animated && m < previous_matrices.size() && previous_matrices[m] == model_matrix(m);
    }
    for (const std::int32_t index : light_indices) {
        const auto i = static_cast<std::size_t>(index);
        // Lights added after the targets were made have no shadow map.
        if (index < 0 || i >= framebuffers.size() || i >= light_manager->lights.size() ||
            light_manager->lights[i].casts_shadow == 0) {
            continue;
        }
        // A switched-off light is neither shaded nor seen in the air, so its map
        // is not read; it is rendered again in the frame the light comes back on.
        if (light_manager->lights[i].enabled == 0) {
            continue;
        }
        // A map drawn whole and one made of the static depth with the moving
        // models drawn over it hold the same depths: with the depth test each
        // texel keeps the nearest depth any model gives it, whatever the order.
        // The static depth is reused only where the map has models of both
        // kinds, and drawn again only once the light has held still for a
        // frame: a light that moves every frame would pay for it each frame and
        // never reuse it.
        bool reuse = false;
        bool redraw = false;
        if (reuse_static_depth) {
            bool still = false;
            bool moving = false;
            for (std::size_t m = 0; m < model_count; ++m) {
                if (casts_shadow(m)) {
                    (holding_still[m] ? still : moving) = true;
                }
            }
            StaticDepth& kept = static_depths[i];
            StaticDepthKey key = static_depth_key(i);
            redraw = kept.held != key;
            reuse = still && moving && (!redraw || kept.last_light_space == key.light_space);
            kept.last_light_space = key.light_space;
            if (reuse && redraw) {
                kept.held = std::move(key);
            }
        }
        auto command_buffer =
            context.get_command_pool_for_queue_family(queue.family_index(), vk::CommandPoolCreateFlagBits::eTransient)
                .alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit);
        tsk::set_debug_name(context, *command_buffer, command_buffer_names[i]);
        command_buffer->start_recording();
        if (reuse) {
            record_static_depth_reuse(*command_buffer, i, redraw);
        } else {
            command_buffer->begin_render_pass_for_framebuffer(framebuffers[i]->renderpass(), framebuffers[i]);
            record_models(*command_buffer, i);
            command_buffer->finish_render_pass();
        }
        command_buffer->finish_recording();
        queue.submit(command_buffer);
        main_window_for("command buffers").handle_command_buffer_lifetime(std::move(command_buffer));
    }
    previous_matrices.resize(model_count);
    for (std::size_t m = 0; m < model_count; ++m) {
        previous_matrices[m] = model_matrix(m);
    }
}

glm::mat4 ShadowPass::model_matrix(std::size_t model) const {
    return (*controller_matrices_b)[model] * (*placements)[model] * (*controller_matrices_a)[model];
}

bool ShadowPass::casts_shadow(std::size_t model) const {
    return is_visible((*models)[model].name, *visible_model_names) && model < enabled.size() && enabled[model];
}

ShadowPass::StaticDepthKey ShadowPass::static_depth_key(std::size_t light) const {
    StaticDepthKey key;
    if (light < light_matrices.size()) {
        key.light_space = light_matrices[light];
    }
    for (std::size_t m = 0; m < holding_still.size(); ++m) {
        if (holding_still[m] && casts_shadow(m)) {
            key.models.emplace_back(m, model_matrix(m));
        }
    }
    return key;
}

vk::Rect2D ShadowPass::static_depth_rect(std::size_t light) {
    const vk::Rect2D whole{.offset = {0, 0},
                           .extent = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)}};
    if (light >= light_matrices.size()) {
        return whole;
    }
    model_boxes.resize(models->size());
    glm::vec2 low(std::numeric_limits<float>::max());
    glm::vec2 high(std::numeric_limits<float>::lowest());
    for (std::size_t m = 0; m < holding_still.size(); ++m) {
        if (!holding_still[m] || !casts_shadow(m)) {
            continue;
        }
        if (!model_boxes[m]) {
            Box box;
            for (const auto& mesh : (*models)[m].meshes) {
                for (const glm::vec3& p : mesh.positions) {
                    box.low = box.empty ? p : glm::min(box.low, p);
                    box.high = box.empty ? p : glm::max(box.high, p);
                    box.empty = false;
                }
            }
            model_boxes[m] = box;
        }
        const Box& box = *model_boxes[m];
        if (box.empty) {
            continue;
        }
        // The corners' projections hold every drawn triangle's; a corner at or
        // behind a perspective light's plane bounds nothing.
        const glm::mat4 to_clip = light_matrices[light] * model_matrix(m);
        for (int corner = 0; corner < 8; ++corner) {
            const glm::vec3 p{(corner & 1) != 0 ? box.high.x : box.low.x, (corner & 2) != 0 ? box.high.y : box.low.y,
                              (corner & 4) != 0 ? box.high.z : box.low.z};
            const glm::vec4 clip = to_clip * glm::vec4(p, 1.0f);
            if (!(clip.w > 1e-6f)) {
                return whole;
            }
            const glm::vec2 ndc = glm::vec2(clip) / clip.w;
            low = glm::min(low, ndc);
            high = glm::max(high, ndc);
        }
    }
    if (low.x > high.x) {
        return vk::Rect2D{.offset = {0, 0}, .extent = {0, 0}};
    }
    // In texels, with two to spare for the rounding of the GPU's products.
    const glm::vec2 size(static_cast<float>(width), static_cast<float>(height));
    const glm::vec2 first = glm::clamp(glm::floor((low * 0.5f + 0.5f) * size) - 2.0f, glm::vec2(0.0f), size);
    const glm::vec2 last = glm::clamp(glm::ceil((high * 0.5f + 0.5f) * size) + 2.0f, first, size);
    return vk::Rect2D{
        .offset = {static_cast<std::int32_t>(first.x), static_cast<std::int32_t>(first.y)},
        .extent = {static_cast<std::uint32_t>(last.x - first.x), static_cast<std::uint32_t>(last.y - first.y)}};
}

void ShadowPass::clear_outside(tsk::command_buffer_t& command_buffer, const vk::Rect2D& kept) const {
    // The bands above and below the kept rectangle, and those left and right of it.
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    const auto x0 = static_cast<std::uint32_t>(kept.offset.x);
    const auto y0 = static_cast<std::uint32_t>(kept.offset.y);
    const std::uint32_t x1 = x0 + kept.extent.width;
    const std::uint32_t y1 = y0 + kept.extent.height;
    std::vector<vk::ClearRect> bands;
    const auto add = [&bands](std::uint32_t x, std::uint32_t y, std::uint32_t bw, std::uint32_t bh) {
        if (bw > 0 && bh > 0) {
            bands.push_back(vk::ClearRect{
                .rect = {.offset = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}, .extent = {bw, bh}},
                .baseArrayLayer = 0,
                .layerCount = 1});
        }
    };
    if (kept.extent.width == 0 || kept.extent.height == 0) {
        add(0, 0, w, h);
    } else {
        add(0, 0, w, y0);
        add(0, y1, w, h - y1);
        add(0, y0, x0, y1 - y0);
        add(x1, y0, w - x1, y1 - y0);
    }
    if (bands.empty()) {
        return;
    }
    vk::ClearValue far{};
    far.depthStencil = vk::ClearDepthStencilValue{.depth = 1.0f, .stencil = 0};
    const vk::ClearAttachment far_depth{
        .aspectMask = vk::ImageAspectFlagBits::eDepth, .colorAttachment = 0, .clearValue = far};
    command_buffer.handle().clearAttachments(far_depth, bands);
}

void ShadowPass::create_static_depth(std::size_t light) {
    auto& context = lmr::context();
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    StaticDepth& kept = static_depths[light];
    auto view = context.create_depth_image_view(
        context.create_image(w, h, vk::Format::eD32Sfloat, 1, tsk::memory_usage::device_local,
                             tsk::image_usage::transfer_source | tsk::image_usage::depth_stencil_attachment));
    view.enable_shared_ownership();
    tsk::set_debug_name(context, *view, fmt::format("static depth {}", light));
    // Cleared to the far depth and stored; the pass's dependency to what follows
    // covers the copy's read.
    auto renderpass = context.create_renderpass(
        {tsk::attachment::declare_for(view, tsk::depth_stencil())}, {}, [](tsk::renderpass_t& pass) {
            pass.attachment_descriptions().front().finalLayout = vk::ImageLayout::eTransferSrcOptimal;
        });
    kept.framebuffer = context.create_framebuffer(std::move(renderpass), {view}, w, h);
    tsk::set_debug_name(context, *kept.framebuffer, fmt::format("static depth pass {}", light));

    // The map loaded and stored, before and after in the layout it rests in,
    // so making the framebuffer moves no image out of it.
    auto map_view = framebuffers[light]->image_views().front();
    auto loading = context.create_renderpass(
        {tsk::attachment::declare(vk::Format::eD32Sfloat, tsk::attachment_load_operation::load, tsk::depth_stencil(),
                                  tsk::attachment_store_operation::store)},
        {}, [](tsk::renderpass_t& pass) {
            pass.attachment_descriptions().front().initialLayout = shadow_map_rest_layout;
            pass.attachment_descriptions().front().finalLayout = shadow_map_rest_layout;
        });
    kept.loading_framebuffer = context.create_framebuffer(std::move(loading), {map_view}, w, h);
    tsk::set_debug_name(context, *kept.loading_framebuffer, fmt::format("shadow pass {} over the static depth", light));
}

void ShadowPass::record_static_depth_reuse(tsk::command_buffer_t& command_buffer, std::size_t light, bool redraw) {
    StaticDepth& kept = static_depths[light];
    if (kept.framebuffer.is_empty()) {
        create_static_depth(light);
    }
    if (redraw) {
        command_buffer.begin_render_pass_for_framebuffer(kept.framebuffer->renderpass(), kept.framebuffer);
        record_models(command_buffer, light, draws::still);
        command_buffer.finish_render_pass();
        ++static_depth_renders;
    }
    const vk::Image source = kept.framebuffer->image_views().front()->get_image().handle();
    const vk::Image map = framebuffers[light]->image_views().front()->get_image().handle();
    // The frame before sampled the map; nothing it read is kept.
    record_depth_layout_change(command_buffer, map, shadow_map_rest_layout, vk::ImageLayout::eTransferDstOptimal,
                               vk::PipelineStageFlagBits::eAllCommands, {}, vk::PipelineStageFlagBits::eTransfer,
                               vk::AccessFlagBits::eTransferWrite);
    const vk::ImageSubresourceLayers layers{
        .aspectMask = vk::ImageAspectFlagBits::eDepth, .mipLevel = 0, .baseArrayLayer = 0, .layerCount = 1};
    // Only the texels the still models can reach are copied; the rest of the
    // map is cleared to the far depth, which the static depth holds there.
    const vk::Rect2D reached = static_depth_rect(light);
    if (reached.extent.width > 0 && reached.extent.height > 0) {
        const vk::Offset3D at{reached.offset.x, reached.offset.y, 0};
        const vk::ImageCopy region{.srcSubresource = layers,
                                   .srcOffset = at,
                                   .dstSubresource = layers,
                                   .dstOffset = at,
                                   .extent = {reached.extent.width, reached.extent.height, 1}};
        command_buffer.handle().copyImage(source, vk::ImageLayout::eTransferSrcOptimal, map,
                                          vk::ImageLayout::eTransferDstOptimal, region);
    }
    record_depth_layout_change(
        command_buffer, map, vk::ImageLayout::eTransferDstOptimal, shadow_map_rest_layout,
        vk::PipelineStageFlagBits::eTransfer, vk::AccessFlagBits::eTransferWrite,
        vk::PipelineStageFlagBits::eEarlyFragmentTests | vk::PipelineStageFlagBits::eLateFragmentTests,
        vk::AccessFlagBits::eDepthStencilAttachmentRead | vk::AccessFlagBits::eDepthStencilAttachmentWrite);
    command_buffer.begin_render_pass_for_framebuffer(kept.loading_framebuffer->renderpass(), kept.loading_framebuffer);
    clear_outside(command_buffer, reached);
    record_models(command_buffer, light, draws::moving);
    command_buffer.finish_render_pass();
}

void ShadowPass::record_models(tsk::command_buffer_t& command_buffer, std::size_t light, draws which) {
    for (std::size_t m = 0; m < models->size() && m < pipelines.size(); ++m) {
        NewModel& model = (*models)[m];
        if (!casts_shadow(m)) {
            continue;
        }
        if (which != draws::all) {
            const bool still = m < holding_still.size() && holding_still[m];
            if (still != (which == draws::still)) {
                continue;
            }
        }
        const glm::mat4 matrix = model_matrix(m);
        const vk::PipelineLayout layout = pipelines[m]->layout_handle();
        command_buffer.bind_descriptors(
            layout, descriptor_cache.get_or_create_descriptor_sets(bindings_of(model, light_buffers[light])));
        const tsk::graphics_pipeline_t* bound = nullptr;
        for (const auto& mesh : model.meshes) {
            // A material the model does not describe counts as one that may cut out.
            const auto material = static_cast<std::size_t>(mesh.materialIndex);
            const bool may_cut_out = material >= model.materialsMayCutOut.size() || model.materialsMayCutOut[material];
            const tsk::graphics_pipeline_t* pipeline =
                may_cut_out || m >= opaque_pipelines.size() ? &*pipelines[m] : &*opaque_pipelines[m];
            if (pipeline != bound) {
                command_buffer.handle().bindPipeline(vk::PipelineBindPoint::eGraphics, pipeline->handle());
                bound = pipeline;
            }
            const ShadowConstants constants{matrix, mesh.materialIndex};
            tsk::push_constants(command_buffer.handle(), layout, constants);
            drawMesh(command_buffer, mesh, model.animated ? shadowSkinnedLayout : shadowStaticLayout);
        }
    }
}

} // namespace kav
