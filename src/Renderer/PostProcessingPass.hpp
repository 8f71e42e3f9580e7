// One full-screen step of the show's post-processing. The application holds
// eight; each gets exactly one set-up (which fills the members it needs) and
// the matching recording operation, which records, submits and hands over
// its own command buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "lmr/camera.hpp"
#include "tsk/buffer.hpp"
#include "tsk/descriptor_cache.hpp"
#include "tsk/framebuffer.hpp"
#include "tsk/graphics_pipeline.hpp"
#include "tsk/image_sampler.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/queue.hpp"

namespace kav {

class LightManager;
class ShadowPass;

class PostProcessingPass {
public:
    PostProcessingPass();

    void init_depth_aware_downsampling(float width, float height);
    void init_volumetric_lighting(float width, float height, LightManager* lights, ShadowPass* shadows);
    void init_bilateral_blur(float width, float height, std::string fragment_shader);
    void init_upsampling(float width, float height);
    void init_simple_blend(float width, float height, std::string fragment_shader);
    void init_gauss_blur(float width, float height, std::string fragment_shader);
    void init_bloom_blend(float width, float height, std::string fragment_shader);
    // Draws into the main window's back buffers.
    void init_final();
    // The quad's vertex and index buffers; the last step of every set-up.
    void create_quad_buffers();

    void depth_aware_downsampling(tsk::queue& queue, tsk::owning_resource<tsk::image_sampler_t>& depth);
    void volumetric_lighting(tsk::queue& queue, tsk::owning_resource<tsk::image_sampler_t>& downsampled_depth,
                             lmr::camera& camera);
    void bilateral_blur(tsk::queue& queue, tsk::owning_resource<tsk::image_sampler_t>& input,
                        tsk::owning_resource<tsk::image_sampler_t>& downsampled_depth);
    void upsampling(tsk::queue& queue, tsk::owning_resource<tsk::image_sampler_t>& input,
                    tsk::owning_resource<tsk::image_sampler_t>& depth,
                    tsk::owning_resource<tsk::image_sampler_t>& downsampled_depth);
    void simple_blend(tsk::queue& queue, tsk::owning_resource<tsk::image_sampler_t>& scene_color,
                      tsk::owning_resource<tsk::image_sampler_t>& light);
    void gauss_blur(tsk::queue& queue, tsk::owning_resource<tsk::image_sampler_t>& input);
    void bloom_blend(tsk::queue& queue, tsk::owning_resource<tsk::image_sampler_t>& scene_color,
                     tsk::owning_resource<tsk::image_sampler_t>& bloom);
    // Waits on the window's image-available semaphore of the current frame.
    void final_pass(tsk::queue& queue, tsk::owning_resource<tsk::image_sampler_t>& input);

    std::vector<glm::vec3> quad_positions;
    std::vector<std::uint16_t> quad_indices;
    tsk::descriptor_cache descriptor_cache;
    tsk::owning_resource<tsk::graphics_pipeline_t> pipeline;
    tsk::owning_resource<tsk::buffer_t> index_buffer;
    tsk::owning_resource<tsk::buffer_t> vertex_buffer;
    LightManager* light_manager = nullptr;
    ShadowPass* shadow_pass = nullptr;
    tsk::owning_resource<tsk::framebuffer_t> volumetric_framebuffer;
    tsk::owning_resource<tsk::image_sampler_t> volumetric_result;
    tsk::owning_resource<tsk::framebuffer_t> downsampled_depth_framebuffer;
    tsk::owning_resource<tsk::framebuffer_t> upsampled_framebuffer;
    tsk::owning_resource<tsk::image_sampler_t> downsampled_depth;
    tsk::owning_resource<tsk::image_sampler_t> upsampled_result;
    tsk::owning_resource<tsk::framebuffer_t> blend_framebuffer;
    tsk::owning_resource<tsk::image_sampler_t> blend_result;
    tsk::owning_resource<tsk::framebuffer_t> bloom_framebuffer;
    tsk::owning_resource<tsk::image_sampler_t> bloom_result;
    std::vector<tsk::owning_resource<tsk::framebuffer_t>> ping_pong_framebuffers;
    std::vector<tsk::owning_resource<tsk::image_sampler_t>> ping_pong_results;
    std::int32_t last_written = 0;
};

} // namespace kav
