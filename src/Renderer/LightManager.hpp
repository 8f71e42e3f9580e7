// The show's lights: the records mirrored in a storage buffer the shaders read,
// each light's light-space, view and projection matrices in three more storage
// buffers, and the small glowing spheres that show where the lights are.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "Light.hpp"
#include "NewModel/NewModel.hpp"
#include "tsk/buffer.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/descriptor_cache.hpp"
#include "tsk/graphics_pipeline.hpp"
#include "tsk/owning_resource.hpp"

namespace kav {

class LightManager {
public:
    // With no lights, adds one default directional light (and says so on
    // standard output), then creates the light buffer for the current lights.
    void create_light_buffer();
    // Copies every record into the light buffer (a mapped write).
    void upload_lights();
    // Creates the three matrix buffers for the current number of lights.
    void create_matrix_buffers();
    // Computes and writes every light's light-space, view and projection matrices.
    void upload_matrices();
    // Replaces record `index` and uploads the lights and their matrices.
    // An index outside the list is an error.
    void set_light(std::int32_t index, const Light& light);

    // Stores the display factors, loads the sphere model and builds the two
    // sphere pipelines (with and without depth test) for the materials pass.
    void init_light_meshes(tsk::owning_resource<tsk::buffer_t>& camera_buffer, std::vector<float> display_factors);
    // Records the spheres of every enabled light, or of the listed lights.
    void draw_light_meshes(tsk::command_buffer_t& command_buffer, tsk::owning_resource<tsk::buffer_t>& camera_buffer,
                           const glm::vec3& camera_position);
    void draw_light_meshes(tsk::command_buffer_t& command_buffer, tsk::owning_resource<tsk::buffer_t>& camera_buffer,
                           const glm::vec3& camera_position, const std::vector<std::int32_t>& light_indices);

    glm::mat4 light_view_matrix(std::int32_t index) const;

    tsk::owning_resource<tsk::buffer_t> light_buffer;
    std::vector<Light> lights;
    std::vector<float> display_factors;
    NewModel light_model;
    tsk::owning_resource<tsk::graphics_pipeline_t> point_and_spot_pipeline;
    tsk::owning_resource<tsk::graphics_pipeline_t> directional_pipeline;
    tsk::descriptor_cache descriptor_cache;
    tsk::owning_resource<tsk::buffer_t> light_space_matrix_buffer;
    tsk::owning_resource<tsk::buffer_t> view_matrix_buffer;
    tsk::owning_resource<tsk::buffer_t> projection_matrix_buffer;
    glm::mat4 sphere_scale = glm::mat4(glm::vec4(0.15f, 0, 0, 0), glm::vec4(0, 0.15f, 0, 0), glm::vec4(0, 0, 0.15f, 0),
                                       glm::vec4(0, 0, 0, 1));
};

} // namespace kav
