// One full-screen step of the show's post-processing. The application holds
// eight; each gets exactly one set-up (which fills the members it needs) and
// the matching recording operation, which records, submits and hands over
// its own command buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "lmr/camera.hpp"
#include "tsk/attachment.hpp"
#include "tsk/buffer.hpp"
#include "tsk/descriptor_binding.hpp"
#include "tsk/descriptor_cache.hpp"
#include "tsk/enums.hpp"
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

    // --- shared by the set-ups ---

    // What a set-up makes of one render target: the framebuffer a pass draws into
    // and the image sampler later passes read it through, both over one view.
    struct RenderTarget {
        tsk::owning_resource<tsk::framebuffer_t> framebuffer;
        tsk::owning_resource<tsk::image_sampler_t> result;
    };
    // An image of width x height (truncated, at least 1) in the format, its view, a framebuffer
    // whose render pass clears it and leaves it in the shader-read-only layout,
    // and a bilinear, edge-clamped image sampler that names that layout. Depth
    // formats become depth/stencil targets, every other format colour location 0.
    static RenderTarget create_render_target(float width, float height, vk::Format format, tsk::image_usage usage);
    // The first step of every set-up: a fresh descriptor cache from the context.
    void replace_descriptor_cache();
    // An attachment of a pipeline's render pass, declared directly: one sample,
    // cleared, stored unless told otherwise; depth/stencil for depth formats,
    // colour location 0 otherwise.
    static tsk::attachment
    pipeline_attachment(vk::Format format,
                        tsk::attachment_store_operation store = tsk::attachment_store_operation::store);
    // One combined-image-sampler binding without a resource per set, for layouts.
    static std::vector<tsk::binding_data> layout_only_bindings(std::initializer_list<std::uint32_t> sets);
    // The blurs' two RGBA8 targets, appended to the ping-pong vectors, entry 0 first.
    void create_ping_pong_targets(float width, float height);
    // The pass's pipeline over the quad (location 0, three floats, stride 12):
    // clockwise front faces, viewport and scissor covering `viewport_target`, the
    // attachments in order, a fragment push range of `push_constant_size` bytes
    // (none for 0) and the bindings' set layouts. Stored in `pipeline`.
    void create_pipeline(std::string vertex_shader, std::string fragment_shader,
                         const tsk::framebuffer_t& viewport_target, std::vector<tsk::attachment> attachments,
                         std::uint32_t push_constant_size, std::vector<tsk::binding_data> bindings);

    // Names the targets the set-up made after the pass (the blurs' two "ping" and "pong").
    void name_targets();

    // --- shared by the recordings ---

    // One execution of the pass: a fresh one-time command buffer from the thread's
    // transient pool for the queue's family, the target's render pass over the whole
    // target, the pipeline, the descriptor sets of `bindings` from this pass's cache,
    // the push block (fragment stage, offset 0; none when empty), the quad, then the
    // submission on the queue and the hand-over to the main window's current frame.
    // With `wait_for_image_available` the submission waits on the window's
    // image-available semaphore of this frame, taken after recording has ended.
    void record_full_screen_pass(tsk::queue& queue, tsk::framebuffer_t& target, std::vector<tsk::binding_data> bindings,
                                 std::span<const std::byte> push_constants = {}, bool wait_for_image_available = false);
    // The blurs: `iterations` executions alternating between the two ping-pong
    // targets, entry 0 first, each reading what the one before wrote (the input
    // first); every execution also binds `guide` at set 1 when there is one.
    void run_ping_pong_iterations(tsk::queue& queue, tsk::owning_resource<tsk::image_sampler_t>& input,
                                  std::int32_t iterations, tsk::owning_resource<tsk::image_sampler_t>* guide);
    // The bytes of a push block, for record_full_screen_pass.
    template <typename Block> static std::span<const std::byte> push_constant_bytes(const Block& block) {
        return std::as_bytes(std::span<const Block, 1>(&block, 1));
    }

    std::vector<glm::vec3> quad_positions;
    std::vector<std::uint16_t> quad_indices;
    tsk::descriptor_cache descriptor_cache;
    tsk::owning_resource<tsk::graphics_pipeline_t> pipeline;
    // The debug name of the pass's objects, after its fragment shader, and that of
    // its per-frame command buffers.
    std::string name;
    std::string commands_name;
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

// The show's eight passes as the application holds them, each set up by its own
// set-up operation.
struct PostProcessingPasses {
    PostProcessingPass& downsampling;
    PostProcessingPass& volumetric;
    PostProcessingPass& bilateral_blur;
    PostProcessingPass& upsampling;
    PostProcessingPass& simple_blend;
    PostProcessingPass& gauss_blur;
    PostProcessingPass& bloom_blend;
    PostProcessingPass& final;
};

// Everything after the materials pass: the volumetric chain when `volumetric`
// is on, the bloom chain when `bloom` is on, and always the final pass into the
// main window's current back buffer, reading the last result. `main_samplers`
// holds the main framebuffer's colour, bright colour and depth, in this order.
// Records 1 command buffer with both off, 13 with the volumetric chain, 4 with
// bloom, 16 with both.
void run_post_processing_chains(tsk::queue& queue, const PostProcessingPasses& passes,
                                std::vector<tsk::owning_resource<tsk::image_sampler_t>>& main_samplers,
                                lmr::camera& camera, bool volumetric, bool bloom);

} // namespace kav
