// One depth-only shadow map per light, rendered from the light's point of view
// before the materials pass, which samples the maps (as does the volumetric pass).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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
    // Which of a map's models a recording draws: all, those that hold still
    // (the static depth) or the others.
    enum class draws { all, still, moving };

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
    // Draws the visible models whose flag is set (all, or those that hold
    // still or move this frame) with the matrix of `light`.
    void record_models(tsk::command_buffer_t& command_buffer, std::size_t light, draws which = draws::all);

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
    // Off, every map is drawn whole each frame: the same depths, for comparison.
    bool reuse_static_depth = true;
    // How often a static depth was drawn, over all lights.
    std::size_t static_depth_renders = 0;

private:
    // What a light's static depth is drawn from: the light's matrix and, for
    // every model that casts a shadow and holds still, its index and matrix.
    // A model holds still when it has no animation and its matrix is the one
    // it had the frame before.
    struct StaticDepthKey {
        glm::mat4 light_space{0.0f};
        std::vector<std::pair<std::size_t, glm::mat4>> models;
        bool operator==(const StaticDepthKey&) const = default;
    };

    // The depth of a light's models that hold still, kept while they and the
    // light do, so a frame copies it into the map and draws only the moving
    // models over it. Made the first time it is used.
    struct StaticDepth {
        // Cleared, drawn and stored, left ready to be copied from.
        tsk::owning_resource<tsk::framebuffer_t> framebuffer;
        // The light's shadow map, loaded instead of cleared.
        tsk::owning_resource<tsk::framebuffer_t> loading_framebuffer;
        // What the image holds, and the light's matrix when its map was last drawn.
        std::optional<StaticDepthKey> held;
        std::optional<glm::mat4> last_light_space;
    };

    // A box around a model's meshes' positions.
    struct Box {
        glm::vec3 low{0.0f};
        glm::vec3 high{0.0f};
        bool empty = true;
    };

    bool casts_shadow(std::size_t model) const;
    glm::mat4 model_matrix(std::size_t model) const;
    void create_static_depth(std::size_t light);
    void clear_outside(tsk::command_buffer_t& command_buffer, const vk::Rect2D& kept) const;
    void record_static_depth_reuse(tsk::command_buffer_t& command_buffer, std::size_t light, bool redraw);
    // The key of light i's static depth as this frame would draw it.
    StaticDepthKey static_depth_key(std::size_t light) const;
    // The texels of light i's map that its still models can reach (the whole map
    // when it cannot tell); the static depth holds the far depth everywhere else.
    vk::Rect2D static_depth_rect(std::size_t light);

    std::vector<StaticDepth> static_depths;
    // Each model's matrix in the frame before, and whether it holds still this frame.
    std::vector<glm::mat4> previous_matrices;
    std::vector<bool> holding_still;
    // The matrix in each light buffer, as last written.
    std::vector<glm::mat4> light_matrices;
    // Each model's box, worked out when first needed.
    std::vector<std::optional<Box>> model_boxes;
};

} // namespace kav
