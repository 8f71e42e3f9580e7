// Placeholder until the light set lands: the records and matrices reach their
// buffers; no spheres are drawn.
#include "Renderer/LightManager.hpp"

#include <stdexcept>

#include "lmr/context_vulkan.hpp"
#include "tsk/sync.hpp"

namespace kav {

void LightManager::create_light_buffer() {
    if (lights.empty()) {
        lights.emplace_back();
    }
    light_buffer = lmr::context().create_buffer(tsk::memory_usage::host_visible_coherent, {},
                                                tsk::storage_buffer_meta(sizeof(Light), lights.size()));
}

void LightManager::upload_lights() {
    (void)light_buffer->fill(lights.data(), 0, tsk::sync::not_required());
}

void LightManager::create_matrix_buffers() {
    auto& ctx = lmr::context();
    for (auto* buffer : {&light_space_matrix_buffer, &view_matrix_buffer, &projection_matrix_buffer}) {
        *buffer = ctx.create_buffer(tsk::memory_usage::host_visible_coherent, {},
                                    tsk::storage_buffer_meta(sizeof(glm::mat4) * lights.size(), 1));
    }
}

void LightManager::upload_matrices() {
    std::vector<glm::mat4> light_space, view, projection;
    for (const auto& light : lights) {
        light_space.push_back(light.light_space_matrix());
        view.push_back(light.view_matrix());
        projection.push_back(light.projection_matrix());
    }
    (void)light_space_matrix_buffer->fill(light_space.data(), 0, tsk::sync::not_required());
    (void)view_matrix_buffer->fill(view.data(), 0, tsk::sync::not_required());
    (void)projection_matrix_buffer->fill(projection.data(), 0, tsk::sync::not_required());
}

void LightManager::set_light(std::int32_t index, const Light& light) {
    lights.at(static_cast<std::size_t>(index)) = light;
    upload_lights();
    upload_matrices();
}

void LightManager::init_light_meshes(tsk::owning_resource<tsk::buffer_t>&, std::vector<float> factors) {
    display_factors = std::move(factors);
}

void LightManager::draw_light_meshes(tsk::command_buffer_t&, tsk::owning_resource<tsk::buffer_t>&, const glm::vec3&) {}

void LightManager::draw_light_meshes(tsk::command_buffer_t&, tsk::owning_resource<tsk::buffer_t>&, const glm::vec3&,
                                     const std::vector<std::int32_t>&) {}

glm::mat4 LightManager::light_view_matrix(std::int32_t index) const {
    return lights.at(static_cast<std::size_t>(index)).view_matrix();
}

} // namespace kav
