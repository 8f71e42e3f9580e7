// The show's application element: owns everything the show draws and plays
// (camera, models with their matrices and pipelines, lights, shadow maps, the
// main off-screen framebuffer, the post-processing passes, the scenes, the
// timeline state and the music) and drives it from the frame loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "NewModel/NewModel.hpp"
#include "Renderer/LightManager.hpp"
#include "Renderer/PostProcessingPass.hpp"
#include "Renderer/ShadowPass.hpp"
#include "Show/InfoScene.hpp"
#include "Show/Scene02.hpp"
#include "Show/Scene03.hpp"
#include "Show/Scene04.hpp"
#include "Show/TestScene.hpp"
#include "Show/Timeline.hpp"
#include "Sound/SoundSystem.hpp"
#include "lmr/invokee.hpp"
#include "lmr/quake_camera.hpp"
#include "tsk/buffer.hpp"
#include "tsk/descriptor_binding.hpp"
#include "tsk/descriptor_cache.hpp"
#include "tsk/framebuffer.hpp"
#include "tsk/graphics_pipeline.hpp"
#include "tsk/graphics_pipeline_config.hpp"
#include "tsk/image_sampler.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/queue.hpp"

namespace kav {

// One row of the show's model table.
struct ShowModel {
    std::string name;
    std::string path;
    glm::mat4 placement;
    bool animated;
    std::int32_t max_bones;
    bool use_centers_of_rotation;
};
// The twelve show models in the order the application adds them.
std::vector<ShowModel> show_models();

// The 88-byte block the materials pipelines push for every mesh. The fragment
// shader reads the material index and the light count from it too (the same for
// the whole draw, so their records are read once).
struct MaterialsPushBlock {
    static constexpr tsk::shader_type stages = tsk::shader_type::vertex | tsk::shader_type::fragment;
    glm::mat4 model;
    glm::vec4 camera_position;
    std::int32_t material_index;
    std::int32_t light_count;
};
static_assert(sizeof(MaterialsPushBlock) == 88);

class SkinningApp : public lmr::invokee {
public:
    // Creates no Vulkan object (the context does not exist yet); starts the music player.
    explicit SkinningApp(tsk::queue& queue);
    ~SkinningApp() override;

    void initialize() override;
    // Keys and modes.
    void update() override;
    // One frame: timeline, camera upload, shadow maps, materials pass, post-processing, final pass.
    void render() override;

    void add_model(const std::string& path, const std::string& name, const glm::mat4& placement, bool animated,
                   std::int32_t max_bones, bool use_centers_of_rotation);

    void create_main_framebuffer();
    void create_material_pipelines();
    void record_materials_pass();

    // The camera as initialisation places it: at (0, 0, 4) looking at the origin,
    // 60 degrees high, the main window's aspect, from 0.1 to 100.
    void set_up_camera();
    // Writes projection x view of the camera into the camera buffer.
    void upload_camera_matrix();
    // B[i] x placement[i] x A[i].
    glm::mat4 model_matrix(std::size_t model_index) const;
    // The descriptor bindings of model i's materials pipeline: sets 0 to 7, or 0 and
    // 3 to 7 for static models.
    std::vector<tsk::binding_data> material_bindings(std::size_t model_index);

    // One step of the show's timeline, first in every frame's render.
    void advance_scene_timeline();
    // The show from its beginning: index 0, running, the soundtrack from 675 ms.
    void start_automatic_show();
    // Not running; the soundtrack rewound and paused.
    void stop_automatic_show();
    // Starts a scene, or information page `info_page`; none does nothing.
    void start_scene(ShowScene scene, std::int32_t info_page);
    // The per-frame update of a scene or of the information pages; none does nothing.
    void update_scene(ShowScene scene);

    // F1: automatic mode to debug mode and back, adding and removing the camera element.
    void switch_mode();
    // F5: the statistics overlay on or off; its window is registered on the first switch-on.
    void switch_overlay();
    // R: the camera's translation and back vector on standard output.
    void print_camera() const;
    // 1 to 4: light `index` switched on or off, lights and matrices uploaded.
    void toggle_light(std::int32_t index);
    // T: lights 0 and 1 step their parameter at record offset 156 through 0 to 3.
    void cycle_light_parameter();

    tsk::queue* queue;
    tsk::descriptor_cache descriptor_cache;
    tsk::owning_resource<tsk::buffer_t> camera_buffer;
    std::vector<tsk::owning_resource<tsk::graphics_pipeline_t>> pipelines;
    lmr::quake_camera camera;
    std::vector<std::string> visible_model_names;
    std::vector<NewModel> models;
    std::vector<glm::mat4> placements;
    std::vector<glm::mat4> controller_matrices_a;
    std::vector<glm::mat4> controller_matrices_b;
    LightManager light_manager;
    ShadowPass shadow_pass;
    // Colour, bright colour and depth of the main framebuffer, in this order.
    std::vector<tsk::owning_resource<tsk::image_sampler_t>> main_samplers;
    tsk::owning_resource<tsk::framebuffer_t> main_framebuffer;
    PostProcessingPass bloom_blend_pass;
    PostProcessingPass gauss_blur_pass;
    PostProcessingPass volumetric_pass;
    PostProcessingPass final_pass;
    PostProcessingPass downsampling_pass;
    PostProcessingPass bilateral_blur_pass;
    PostProcessingPass upsampling_pass;
    PostProcessingPass simple_blend_pass;
    bool debug_mode = false;
    bool overlay_shown = false;
    bool overlay_callback_pending = true;
    bool volumetric = false;
    bool bloom = false;
    TestScene test_scene;
    Scene02 scene02;
    Scene03 scene03;
    Scene04 scene04;
    InfoScene info_scene;
    bool restart_requested = true;
    bool running = false;
    float show_start_time = 0.0f;
    std::int32_t scene_index = 0;
    SoundSystem music;

    // Frames rendered so far; the first one is announced in the log.
    std::int64_t frames_rendered = 0;
};

} // namespace kav
