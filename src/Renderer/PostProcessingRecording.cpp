// The recordings of the post-processing passes that draw into targets of their
// own, the ping-pong iterations of the two blurs, and the chains the frame runs
// after the materials pass. Each execution records, submits and hands over its
// own command buffer; the passes follow each other on the one queue, ordered by
// their render passes' dependencies.
#include <cstddef>
#include <span>

#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <glm/glm.hpp>

#include "Renderer/LightManager.hpp"
#include "Renderer/PostProcessingBlocks.hpp"
#include "Renderer/PostProcessingPass.hpp"
#include "Renderer/ShadowPass.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "tsk/descriptor_binding.hpp"

namespace kav {

namespace {

using image_sampler = tsk::owning_resource<tsk::image_sampler_t>;

// One iteration over the rows and one over the columns. This count and the next one must be even
// and above zero, because run_ping_pong_iterations reports entry 1 as the last written whatever
// the count.
constexpr std::int32_t gauss_blur_iterations = 2;
constexpr std::int32_t bilateral_blur_iterations = 8;

} // namespace

// The set number used here must match the layout the set-up declared, which is set 0 alone; the
// same holds for the other recordings and their set-ups.
void PostProcessingPass::depth_aware_downsampling(tsk::queue& queue, image_sampler& depth) {
    record_full_screen_pass(queue, *downsampled_depth_framebuffer, {tsk::descriptor_binding(0, depth)});
}

void PostProcessingPass::volumetric_lighting(tsk::queue& queue, image_sampler& downsampled_depth_input,
                                             lmr::camera& camera) {
    // Set numbers start at 1 because the pipeline's layout has no set 0. The set-up must have run
    // first, as light_manager and shadow_pass are null until then, and the shadow-map list must
    // still have the length it had when the layout was made.
    std::vector<tsk::binding_data> bindings{
        tsk::descriptor_binding(1, downsampled_depth_input),
        tsk::descriptor_binding(2, std::span<const image_sampler>(shadow_pass->shadow_maps)),
        tsk::descriptor_binding(3, light_manager->light_buffer),
        tsk::descriptor_binding(4, light_manager->view_matrix_buffer),
        tsk::descriptor_binding(5, light_manager->projection_matrix_buffer)};
    // The camera is read anew at each recording. The light count covers the whole list,
    // switched-off lights included, and the time is GLFW's clock in seconds.
    const VolumetricConstants constants{
        .inverse_view = glm::inverse(camera.view_matrix()),
        .inverse_projection = glm::inverse(camera.projection_matrix()),
        .view_projection = camera.projection_matrix() * camera.view_matrix(),
        .camera_position = camera.translation(),
        .camera_position_w = 1.0f,
        .light_count = static_cast<std::int32_t>(light_manager->lights.size()),
        .time = static_cast<float>(glfwGetTime()),
    };
    // The bytes passed are a view of `constants`, not a copy, so the block has to stay alive until
    // the call returns.
    record_full_screen_pass(queue, *volumetric_framebuffer, std::move(bindings), push_constant_bytes(constants));
}

void PostProcessingPass::bilateral_blur(tsk::queue& queue, image_sampler& input,
                                        image_sampler& downsampled_depth_input) {
    // Eight iterations make four row and column pairs, with the downsampled depth bound as guide
    // in each.
    run_ping_pong_iterations(queue, input, bilateral_blur_iterations, &downsampled_depth_input);
}

void PostProcessingPass::upsampling(tsk::queue& queue, image_sampler& input, image_sampler& depth,
                                    image_sampler& downsampled_depth_input) {
    record_full_screen_pass(queue, *upsampled_framebuffer,
                            {tsk::descriptor_binding(0, input), tsk::descriptor_binding(1, depth),
                             tsk::descriptor_binding(2, downsampled_depth_input)});
}

void PostProcessingPass::simple_blend(tsk::queue& queue, image_sampler& scene_color, image_sampler& light) {
    record_full_screen_pass(queue, *blend_framebuffer,
                            {tsk::descriptor_binding(0, scene_color), tsk::descriptor_binding(1, light)});
}

void PostProcessingPass::gauss_blur(tsk::queue& queue, image_sampler& input) {
    // No guide: this pipeline's layout declares set 0 only, so there is no set 1 to bind.
    run_ping_pong_iterations(queue, input, gauss_blur_iterations, nullptr);
}

void PostProcessingPass::bloom_blend(tsk::queue& queue, image_sampler& scene_color, image_sampler& bloom) {
    record_full_screen_pass(queue, *bloom_framebuffer,
                            {tsk::descriptor_binding(0, scene_color), tsk::descriptor_binding(1, bloom)});
}

void PostProcessingPass::run_ping_pong_iterations(tsk::queue& queue, image_sampler& input, std::int32_t iterations,
                                                  image_sampler* guide) {
    // With the input called A, iteration 0 reads A and writes entry 0, iteration 1 reads 0 and
    // writes 1, iteration 2 reads 1 and writes 0. Source and target thus always differ, so no
    // iteration samples the image it is drawing into.
    for (std::int32_t i = 0; i < iterations; ++i) {
        const std::int32_t target = i & 1;
        // The first iteration reads the input, every later one what the one before wrote.
        image_sampler& source = i == 0 ? input : ping_pong_results.at(static_cast<std::size_t>((i + 1) % 2));
        // Built afresh in each iteration, since the recording call below takes the list by move.
        std::vector<tsk::binding_data> bindings{tsk::descriptor_binding(0, source)};
        if (guide != nullptr) {
            bindings.push_back(tsk::descriptor_binding(1, *guide));
        }
        // The flag picks the direction: rows in even iterations, columns in odd ones.
        const BlurConstants direction{target};
        record_full_screen_pass(queue, *ping_pong_framebuffers.at(static_cast<std::size_t>(target)),
                                std::move(bindings), push_constant_bytes(direction));
    }
    // True for an even count: the final index is then odd, such as 7 of 8, and odd iterations
    // write entry 1.
    last_written = 1;
}

void run_post_processing_chains(tsk::queue& queue, const PostProcessingPasses& passes,
                                std::vector<image_sampler>& main_samplers, lmr::camera& camera, bool volumetric,
                                bool bloom) {
    // Checked before anything is recorded, and for all three entries even when both chains are off
    // and only the colour is read.
    if (main_samplers.size() < 3) {
        throw lmr::logic_error(fmt::format("The post-processing chains read the main framebuffer's colour, bright "
                                           "colour and depth, but {} image samplers were given.",
                                           main_samplers.size()));
    }
    image_sampler& scene_colour = main_samplers[0];
    image_sampler& bright_colour = main_samplers[1];
    image_sampler& depth = main_samplers[2];

    // A pointer, so that each chain that runs can redirect it to its own result.
    image_sampler* final_input = &scene_colour;
    if (volumetric) {
        // Bound before the pass below fills it; the volumetric, blur and upsampling passes then
        // all read this one image.
        auto& downsampled = passes.downsampling.downsampled_depth;
        passes.downsampling.depth_aware_downsampling(queue, depth);
        passes.volumetric.volumetric_lighting(queue, downsampled, camera);
        passes.bilateral_blur.bilateral_blur(queue, passes.volumetric.volumetric_result, downsampled);
        // Looked up after the blur has run, because the blur sets last_written.
        auto& blurred =
            passes.bilateral_blur.ping_pong_results.at(static_cast<std::size_t>(passes.bilateral_blur.last_written));
        passes.upsampling.upsampling(queue, blurred, depth, downsampled);
        passes.simple_blend.simple_blend(queue, scene_colour, passes.upsampling.upsampled_result);
        final_input = &passes.simple_blend.blend_result;
    }
    if (bloom) {
        // The bloom's source is the main framebuffer's bright colour, so light added by the
        // volumetric blend does not itself bloom.
        passes.gauss_blur.gauss_blur(queue, bright_colour);
        auto& blurred =
            passes.gauss_blur.ping_pong_results.at(static_cast<std::size_t>(passes.gauss_blur.last_written));
        // Over the volumetric blend when that chain ran, else over the scene itself.
        passes.bloom_blend.bloom_blend(queue, *final_input, blurred);
        final_input = &passes.bloom_blend.bloom_result;
    }
    // Runs in every case. With the volumetric chain alone the command buffers add up to 1 + 1 + 8
    // + 1 + 1 and this one, 13; with bloom alone to 2 + 1 and this one, 4.
    passes.final.final_pass(queue, *final_input);
}

} // namespace kav
