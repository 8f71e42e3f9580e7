// One frame of the show: the timeline, the camera upload, the shadow maps, the
// materials pass into the main off-screen framebuffer, the post-processing
// chains that are switched on and the final pass into the window's back buffer.
// Also the main framebuffer and the materials pipelines that initialisation makes.
#include <algorithm>
#include <utility>

#include "App/SkinningApp.hpp"
#include "NewModel/VertexLayout.hpp"
#include "Renderer/ColourTargets.hpp"
#include "Renderer/DescriptorSets.hpp"
#include "Renderer/MaterialsAttachments.hpp"
#include "lmr/context_vulkan.hpp"
#include "lmr/window.hpp"
#include "tsk/attachment.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/command_pool.hpp"
#include "tsk/debug_name.hpp"
#include "tsk/graphics_pipeline_builder.hpp"
#include "tsk/image_view.hpp"
#include "tsk/input_description.hpp"
#include "tsk/log.hpp"
#include "tsk/recording.hpp"
#include "tsk/sampler.hpp"
#include "tsk/shader.hpp"

namespace kav {

namespace {

// Taken from the attachment table, so the depth image and the render pass built from that table
// cannot disagree; entry 2 is the depth target, after the two colour targets.
constexpr vk::Format depth_format = materialsAttachments[2].format;

enum class SkinningMode { static_mesh, dual_quaternions, centers_of_rotation };

// The centres-of-rotation flag counts only for animated models. Pipeline creation, bindings and
// drawing each call this anew, so both flags have to stay as they were when the model's pipeline
// was made; otherwise the bound buffers and vertex layout would no longer fit it.
SkinningMode mode_of(const NewModel& model) {
    if (!model.animated) {
        return SkinningMode::static_mesh;
    }
    return model.useCentersOfRotation ? SkinningMode::centers_of_rotation : SkinningMode::dual_quaternions;
}

const VertexLayout& vertex_layout_of(SkinningMode mode) {
    switch (mode) {
    case SkinningMode::static_mesh:
        return materialsStaticLayout;
    case SkinningMode::dual_quaternions:
        return materialsDualQuaternionLayout;
    case SkinningMode::centers_of_rotation:
        break;
    }
    return materialsCenterOfRotationLayout;
}

// The post-processing passes sample every target of the main framebuffer: its
// render pass ends them in the shader-read-only layout (the layer's rule for
// attachments of sampled images), so the images rest there and their image
// samplers name that layout. This makes the depth target; the two colour
// targets are made by create_colour_target.
tsk::owning_resource<tsk::image_view_t> create_sampled_target(vk::Format format, tsk::image_usage usage,
                                                              lmr::window_size size) {
    auto& ctx = lmr::context();
    auto image = ctx.create_image(size.mWidth, size.mHeight, format, usage, [](tsk::image_t& created) {
        created.set_target_layout(vk::ImageLayout::eShaderReadOnlyOptimal);
    });
    auto view = ctx.create_image_view(std::move(image));
    // The view is held both by the framebuffer and by an image sampler, so it must be shareable
    // before it is copied into them.
    view.enable_shared_ownership();
    return view;
}

} // namespace

// Colour, bright and depth keep one order throughout: in materialsAttachments, in the framebuffer
// and in main_samplers, which the post-processing chains receive as a whole. Reordering one list
// means reordering the others.
void SkinningApp::create_main_framebuffer() {
    auto& ctx = lmr::context();
    const auto size = ctx.main_window()->resolution();
    constexpr auto color_usage = tsk::image_usage::transfer_source | tsk::image_usage::transfer_destination |
                                 tsk::image_usage::sampled | tsk::image_usage::color_attachment;
    constexpr auto depth_usage = tsk::image_usage::transfer_source | tsk::image_usage::transfer_destination |
                                 tsk::image_usage::sampled | tsk::image_usage::depth_stencil_attachment;
    check_colour_target_support(ctx.physical_device());
    auto colour_target = [&] {
        auto view =
            create_colour_target(ctx, size.mWidth, size.mHeight, color_usage, vk::ImageLayout::eShaderReadOnlyOptimal);
        view.enable_shared_ownership();
        return view;
    };
    auto color = colour_target();
    auto bright = colour_target();
    auto depth = create_sampled_target(depth_format, depth_usage, size);

    tsk::set_debug_name(ctx, *color, materialsAttachments[0].name);
    tsk::set_debug_name(ctx, *bright, materialsAttachments[1].name);
    tsk::set_debug_name(ctx, *depth, materialsAttachments[2].name);
    main_framebuffer =
        ctx.create_framebuffer(materialsFramebufferAttachments({color, bright, depth}), {color, bright, depth});
    tsk::set_debug_name(ctx, *main_framebuffer, "materials pass");

    auto bilinear = [&ctx] {
        return ctx.create_sampler(tsk::filter_mode::bilinear, tsk::border_handling_mode::clamp_to_edge, 20.0f);
    };
    // Emptied first, so that a second call would put the new samplers at indices 0 to 2 instead of
    // behind the old ones.
    main_samplers.clear();
    main_samplers.push_back(ctx.create_image_sampler(color, bilinear()));
    main_samplers.push_back(ctx.create_image_sampler(bright, bilinear()));
    // Depth is read with nearest filtering because blending 0.2 and 0.8 across an edge would give
    // 0.5, a depth at which neither surface lies.
    main_samplers.push_back(ctx.create_image_sampler(
        depth, ctx.create_sampler(tsk::filter_mode::nearest, tsk::border_handling_mode::clamp_to_edge, 20.0f)));
}

// The rightmost factor acts first: matrix a moves the model in its own space, the placement puts
// it into the world, and matrix b moves the result there. With a placement that scales by 5, a
// shift of 1 in a moves the model by 5 units, while the same shift in b moves it by 1.
glm::mat4 SkinningApp::model_matrix(std::size_t model_index) const {
    return controller_matrices_b[model_index] * placements[model_index] * controller_matrices_a[model_index];
}

// Builds the one list that serves both as the pipeline's resource bindings and as the source of
// each frame's descriptor sets, so the two stay in step. It reads the light buffers and shadow
// maps, which must exist before the first call.
std::vector<tsk::binding_data> SkinningApp::material_bindings(std::size_t model_index) {
    auto& model = models[model_index];
    std::vector<tsk::binding_data> bindings{tsk::descriptor_binding(MaterialsSet::camera, camera_buffer)};
    if (mode_of(model) != SkinningMode::static_mesh) {
        bindings.push_back(tsk::descriptor_binding(MaterialsSet::dualQuaternions, model.dualQuaternionsBuffer));
        bindings.push_back(tsk::descriptor_binding(MaterialsSet::boneMatrices, model.boneMatricesBuffer));
    }
    bindings.push_back(tsk::descriptor_binding(
        MaterialsSet::textures,
        std::span<const tsk::owning_resource<tsk::image_sampler_t>>(model.textures.data(), model.textures.size())));
    bindings.push_back(tsk::descriptor_binding(MaterialsSet::materials, model.materialBuffer));
    bindings.push_back(tsk::descriptor_binding(MaterialsSet::lights, light_manager.light_buffer));
    bindings.push_back(
        tsk::descriptor_binding(MaterialsSet::lightSpaceMatrices, light_manager.light_space_matrix_buffer));
    bindings.push_back(tsk::descriptor_binding(MaterialsSet::shadowMaps,
                                               std::span<const tsk::owning_resource<tsk::image_sampler_t>>(
                                                   shadow_pass.shadow_maps.data(), shadow_pass.shadow_maps.size())));
    return bindings;
}

// Makes one pipeline per model, since the vertex shader, vertex layout and texture array depend on
// the model. pipelines[i] belongs to models[i], which holds as long as pipelines starts empty and
// no model is added afterwards.
void SkinningApp::create_material_pipelines() {
    auto& ctx = lmr::context();
    for (std::size_t i = 0; i < models.size(); ++i) {
        const auto mode = mode_of(models[i]);
        tsk::graphics_pipeline_config config;
        const char* vertex_shader = mode == SkinningMode::static_mesh ? "shaders/materials_static.vert"
                                    : mode == SkinningMode::dual_quaternions
                                        ? "shaders/materials_skinning_dqs.vert"
                                        : "shaders/materials_skinning_dqs_cor.vert";
        config.mShaderInfos.push_back(tsk::vertex_shader(vertex_shader));
        config.mShaderInfos.push_back(tsk::fragment_shader("shaders/materials_skinning.frag"));
        config.mInputBindingLocations = vertexInputLocations(vertex_layout_of(mode));
        config.mFrontFaceWindingOrder = tsk::front_face::counter_clockwise;
        config.mCullingMode = tsk::culling_mode::cull_back_faces;
        config.mViewportDepthConfig.push_back(tsk::viewport_depth_scissors_config::from_framebuffer(main_framebuffer));
        // The range comes from the same block type that record_materials_pass pushes, so a changed
        // struct changes both sides together.
        config.mPushConstantsBindings.push_back(tsk::push_constant_range_of<MaterialsPushBlock>());
        config.mResourceBindings = material_bindings(i);
        tsk::provide_renderpass(ctx, config, materialsPipelineAttachments());
        pipelines.emplace_back();
        pipelines.back() = ctx.create_graphics_pipeline(std::move(config));
        tsk::set_debug_name(ctx, *pipelines.back(), "materials pipeline " + models[i].name);
    }
}

// Fills a fresh one-time command buffer with the whole pass and submits it at once. It has to come
// after the shadow maps are rendered, because the material bindings include them.
void SkinningApp::record_materials_pass() {
    auto& ctx = lmr::context();
    auto command_buffer =
        ctx.get_command_pool_for_queue_family(queue->family_index(), vk::CommandPoolCreateFlagBits::eTransient)
            .alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit);
    static const std::string commands_name = "materials pass commands";
    tsk::set_debug_name(ctx, *command_buffer, commands_name);
    command_buffer->start_recording();
    command_buffer->begin_render_pass_for_framebuffer(main_framebuffer->renderpass(), main_framebuffer);
    light_manager.draw_light_meshes(*command_buffer, camera_buffer, camera.translation());

    const auto handle = command_buffer->handle();
    const glm::vec4 camera_position(camera.translation(), 1.0f);
    // Counts switched-off lights as well: with the four lights from initialize the shader gets 4
    // even when all are disabled.
    const auto light_count = static_cast<std::int32_t>(light_manager.lights.size());
    for (std::size_t i = 0; i < models.size(); ++i) {
        auto& model = models[i];
        // Visibility goes by name, not by index; a model missing from the list keeps its pipeline
        // and buffers and is just not drawn.
        if (std::find(visible_model_names.begin(), visible_model_names.end(), model.name) ==
            visible_model_names.end()) {
            continue;
        }
        const glm::mat4 matrix = model_matrix(i);
        auto& pipeline = *pipelines[i];
        handle.bindPipeline(vk::PipelineBindPoint::eGraphics, pipeline.handle());
        command_buffer->bind_descriptors(pipeline.layout_handle(),
                                         descriptor_cache.get_or_create_descriptor_sets(material_bindings(i)));
        const auto& layout = vertex_layout_of(mode_of(model));
        for (auto& mesh : model.meshes) {
            // Pushed per mesh since the material index changes from mesh to mesh; the other three
            // values stay the same for the whole model.
            const MaterialsPushBlock block{matrix, camera_position, mesh.materialIndex, light_count};
            tsk::push_constants(handle, pipeline.layout_handle(), block);
            drawMesh(*command_buffer, mesh, layout);
        }
    }
    command_buffer->finish_render_pass();
    command_buffer->finish_recording();
    queue->submit(command_buffer);
    // The GPU may still be executing the buffer after submit returns, so the window takes it over
    // instead of letting it be destroyed at the end of this function. The move must follow the
    // submit, which still needs the buffer.
    ctx.main_window()->handle_command_buffer_lifetime(std::move(command_buffer));
}

// The timeline runs first because a scene step may move the camera or change what is visible;
// uploading the matrix before it would draw the frame with the previous view.
void SkinningApp::render() {
    advance_scene_timeline();
    upload_camera_matrix();

    // Only lights marked as shadow casters get a new matrix, and they get it before the shadow
    // maps are drawn with it.
    for (std::size_t i = 0; i < light_manager.lights.size(); ++i) {
        if (light_manager.lights[i].casts_shadow == 1) {
            shadow_pass.update_light_matrix(static_cast<std::int32_t>(i));
        }
    }
    shadow_pass.render(*queue);

    record_materials_pass();

    run_post_processing_chains(*queue,
                               PostProcessingPasses{downsampling_pass, volumetric_pass, bilateral_blur_pass,
                                                    upsampling_pass, simple_blend_pass, gauss_blur_pass,
                                                    bloom_blend_pass, final_pass},
                               main_samplers, camera, volumetric, bloom);

    if (++frames_rendered == 1) {
        // Tells a watcher (and the tests that start the program) that the loop runs.
        tsk::log_info("The show is running: its first frame is drawn.");
    }
}

} // namespace kav
