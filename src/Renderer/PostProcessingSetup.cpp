// The set-ups of the post-processing passes that draw into targets of their
// own: depth-aware downsampling, volumetric lighting, the two blurs, upsampling
// and the two blends. Each makes its targets, then its pipeline over the quad,
// then the quad's buffers.
#include <span>
#include <utility>

#include "Renderer/ColourTargets.hpp"
#include "Renderer/LightManager.hpp"
#include "Renderer/PostProcessingBlocks.hpp"
#include "Renderer/PostProcessingPass.hpp"
#include "Renderer/ShadowPass.hpp"
#include "tsk/descriptor_binding.hpp"

namespace kav {

namespace {

// Transfer source and destination, sampled by the next pass, written as the
// pass's colour or depth attachment.
constexpr tsk::image_usage colour_target_usage = tsk::image_usage::transfer_source |
                                                 tsk::image_usage::transfer_destination | tsk::image_usage::sampled |
                                                 tsk::image_usage::color_attachment;
constexpr tsk::image_usage depth_target_usage = tsk::image_usage::transfer_source |
                                                tsk::image_usage::transfer_destination | tsk::image_usage::sampled |
                                                tsk::image_usage::depth_stencil_attachment;

// The colour targets are 8-bit images written and sampled through their sRGB
// views (Renderer/ColourTargets.hpp); targets and attachments take the view's format.
constexpr vk::Format colour_format = colour_target_view_format;
constexpr vk::Format depth_format = vk::Format::eD32Sfloat;

constexpr std::uint32_t blur_push_constant_size = sizeof(BlurConstants);
constexpr std::uint32_t volumetric_push_constant_size = sizeof(VolumetricConstants);

} // namespace

void PostProcessingPass::init_depth_aware_downsampling(float width, float height) {
    replace_descriptor_cache();
    auto target = create_render_target(width, height, depth_format, depth_target_usage);
    downsampled_depth_framebuffer = std::move(target.framebuffer);
    downsampled_depth = std::move(target.result);
    create_pipeline("shaders/depth_aware_downsampling.vert", "shaders/depth_aware_downsampling.frag",
                    *downsampled_depth_framebuffer, {pipeline_attachment(depth_format)}, 0, layout_only_bindings({0}));
    create_quad_buffers();
}

void PostProcessingPass::init_volumetric_lighting(float width, float height, LightManager* lights,
                                                  ShadowPass* shadows) {
    light_manager = lights;
    shadow_pass = shadows;
    replace_descriptor_cache();
    auto target = create_render_target(width, height, colour_format, colour_target_usage);
    volumetric_framebuffer = std::move(target.framebuffer);
    volumetric_result = std::move(target.result);
    // No set 0. The shadow-map array counts as many maps as the shadow pass holds
    // now; the recording binds the same list every frame.
    std::vector<tsk::binding_data> bindings{
        tsk::descriptor_binding(1),
        tsk::descriptor_binding(2,
                                std::span<const tsk::owning_resource<tsk::image_sampler_t>>(shadow_pass->shadow_maps)),
        tsk::descriptor_binding(3, light_manager->light_buffer),
        tsk::descriptor_binding(4, light_manager->view_matrix_buffer),
        tsk::descriptor_binding(5, light_manager->projection_matrix_buffer)};
    create_pipeline("shaders/simple2.vert", "shaders/volumetric_lighting.frag", *volumetric_framebuffer,
                    {pipeline_attachment(colour_format)}, volumetric_push_constant_size, std::move(bindings));
    create_quad_buffers();
}

void PostProcessingPass::init_bilateral_blur(float width, float height, std::string fragment_shader) {
    replace_descriptor_cache();
    create_ping_pong_targets(width, height);
    create_pipeline("shaders/simple2.vert", std::move(fragment_shader), *ping_pong_framebuffers.front(),
                    {pipeline_attachment(colour_format)}, blur_push_constant_size, layout_only_bindings({0, 1}));
    create_quad_buffers();
}

void PostProcessingPass::init_upsampling(float width, float height) {
    replace_descriptor_cache();
    auto target = create_render_target(width, height, colour_format, colour_target_usage);
    upsampled_framebuffer = std::move(target.framebuffer);
    upsampled_result = std::move(target.result);
    create_pipeline("shaders/upsampling.vert", "shaders/upsampling.frag", *upsampled_framebuffer,
                    {pipeline_attachment(colour_format)}, 0, layout_only_bindings({0, 1, 2}));
    create_quad_buffers();
}

void PostProcessingPass::init_simple_blend(float width, float height, std::string fragment_shader) {
    replace_descriptor_cache();
    auto target = create_render_target(width, height, colour_format, colour_target_usage);
    blend_framebuffer = std::move(target.framebuffer);
    blend_result = std::move(target.result);
    create_pipeline("shaders/simple2.vert", std::move(fragment_shader), *blend_framebuffer,
                    {pipeline_attachment(colour_format)}, 0, layout_only_bindings({0, 1}));
    create_quad_buffers();
}

void PostProcessingPass::init_gauss_blur(float width, float height, std::string fragment_shader) {
    replace_descriptor_cache();
    create_ping_pong_targets(width, height);
    create_pipeline("shaders/simple2.vert", std::move(fragment_shader), *ping_pong_framebuffers.front(),
                    {pipeline_attachment(colour_format)}, blur_push_constant_size, layout_only_bindings({0}));
    create_quad_buffers();
}

void PostProcessingPass::init_bloom_blend(float width, float height, std::string fragment_shader) {
    replace_descriptor_cache();
    auto target = create_render_target(width, height, colour_format, colour_target_usage);
    bloom_framebuffer = std::move(target.framebuffer);
    bloom_result = std::move(target.result);
    create_pipeline("shaders/simple2.vert", std::move(fragment_shader), *bloom_framebuffer,
                    {pipeline_attachment(colour_format)}, 0, layout_only_bindings({0, 1}));
    create_quad_buffers();
}

void PostProcessingPass::create_ping_pong_targets(float width, float height) {
    // Entry 0 first; framebuffer and image sampler of one entry share its image.
    for (int entry = 0; entry < 2; ++entry) {
        auto target = create_render_target(width, height, colour_format, colour_target_usage);
        ping_pong_framebuffers.push_back(std::move(target.framebuffer));
        ping_pong_results.push_back(std::move(target.result));
    }
}

} // namespace kav
