// One depth-only shadow map per light, rendered from the light's point of view
// before the materials pass, which samples the maps (as does the volumetric pass).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "tsk/buffer.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/descriptor_cache.hpp"
#include "tsk/framebuffer.hpp"
#include "tsk/graphics_pipeline.hpp"
#include "tsk/image_sampler.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/queue.hpp"

namespace kav {

class LightManager;
class NewModel;

class ShadowPass {
public:
    // A fresh descriptor cache, then the targets and the pipelines. The owner
    // sets the sizes, the pointers, the light indices and the size of `enabled` first.
    void initialize();
    // For every light: the shadow map (rendered once, cleared to the far depth, so it
    // is never sampled undefined), its framebuffer, image sampler and matrix buffer.
    void create_targets();
    // Two pipelines per model, skinned with bone matrices for animated models:
    // one tests the materials' opacity and discards what is cut out, the other
    // only writes depth, for the meshes whose materials cannot cut out.
    void create_pipelines();
    // Writes light i's light-space matrix into its uniform buffer.
    void update_light_matrix(std::int32_t i);
    // Records and submits one shadow map per listed light that casts shadows.
    void render(tsk::queue& queue);
    // Clears the shadow maps from index `first` on, leaving them at the far depth
    // in the layout they are sampled in.
    void clear_shadow_maps_from(std::size_t first);
    // Draws every visible model whose flag is set into the shadow map of `light`.
    void record_models(tsk::command_buffer_t& command_buffer, std::size_t light);

    std::int32_t width = 512;
    std::int32_t height = 512;
    tsk::descriptor_cache descriptor_cache;
    LightManager* light_manager = nullptr;
    std::vector<std::int32_t> light_indices;
    std::vector<tsk::owning_resource<tsk::framebuffer_t>> framebuffers;
    std::vector<tsk::owning_resource<tsk::image_sampler_t>> shadow_maps;
    std::vector<tsk::owning_resource<tsk::buffer_t>> light_buffers;
    // The debug names of each map's per-frame command buffers, made with the map.
    std::vector<std::string> command_buffer_names;
    std::vector<NewModel>* models = nullptr;
    std::vector<std::string>* visible_model_names = nullptr;
    std::vector<bool> enabled;
    std::vector<glm::mat4>* placements = nullptr;
    std::vector<glm::mat4>* controller_matrices_a = nullptr;
    std::vector<glm::mat4>* controller_matrices_b = nullptr;
    std::vector<tsk::owning_resource<tsk::graphics_pipeline_t>> pipelines;
    std::vector<tsk::owning_resource<tsk::graphics_pipeline_t>> opaque_pipelines;
};

} // namespace kav
