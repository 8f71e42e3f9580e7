/*
 * Keeps the show's lights in a CPU-side list, mirrors them into storage buffers and records a
 * small sphere for each enabled one. The buffers take their sizes from the list when they are
 * created, so create_light_buffer, which may add a default light, has to run before
 * create_matrix_buffers. The uploads then copy into those fixed sizes and drop what does not fit.
 * Later changes go through set_light, which edits the list and repeats both uploads. The spheres
 * are a separate strand: init_light_meshes prepares the model, pipelines and descriptor cache, and
 * draw_light_meshes reads the list itself, not the buffers.
 */
#include "Renderer/LightManager.hpp"

#include <algorithm>
#include <array>
#include <iostream>
#include <utility>

#include <fmt/format.h>
#include <glm/ext/matrix_transform.hpp>

#include "NewModel/VertexLayout.hpp"
#include "Renderer/MaterialsAttachments.hpp"
#include "lmr/context_vulkan.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "lmr/window.hpp"
#include "tsk/attachment.hpp"
#include "tsk/debug_name.hpp"
#include "tsk/descriptor_binding.hpp"
#include "tsk/graphics_pipeline_builder.hpp"
#include "tsk/input_description.hpp"
#include "tsk/recording.hpp"
#include "tsk/sync.hpp"

namespace kav {

namespace {

constexpr const char* light_model_path = "models/pointlightsphere/pointlightsphere.obj";
// Directional lights have no position: their sphere keeps this distance from the
// camera, on the side the light comes from.
constexpr float directional_sphere_distance = 20.0f;

// The push block of the sphere shaders.
struct SphereConstants {
    static constexpr tsk::shader_type stages = tsk::shader_type::vertex;
    glm::mat4 model;
    glm::vec4 colour;
};
// A 64-byte matrix followed by a 16-byte vector, without padding: 64 + 16 = 80. A field added to
// the struct stops the build here until the shaders' block is changed with it.
static_assert(sizeof(SphereConstants) == 80, "the sphere shaders read an 80-byte push block");

// The number of elements the first record of a buffer was created for.
std::size_t capacity_of(const tsk::buffer_t& buffer) {
    // Fixed by create_light_buffer: the number stays the same when `lights` grows or shrinks
    // afterwards.
    return static_cast<std::size_t>(buffer.meta_at_index(0).element_count());
}

// The matrix buffers are created from a byte size, so the count is found by division: room for 3
// matrices is 192 bytes, and 192 / 64 gives 3 again.
std::size_t matrix_capacity_of(const tsk::buffer_t& buffer) {
    return static_cast<std::size_t>(buffer.size() / sizeof(glm::mat4));
}

void check_index(std::int32_t index, std::size_t count, const char* operation) {
    // The sign is tested before the cast, so the comparison sees no negative value. With 3 lights,
    // 0 to 2 pass while -1 and 3 throw; with an empty list every index throws.
    if (index < 0 || static_cast<std::size_t>(index) >= count) {
        throw lmr::logic_error(
            fmt::format("LightManager::{}: light index {} is outside the list of {} lights.", operation, index, count));
    }
}

// A 64 x count byte storage buffer of matrices, written by mapping.
tsk::owning_resource<tsk::buffer_t> create_matrix_buffer(std::size_t count) {
    return lmr::context().create_buffer(tsk::memory_usage::host_visible_coherent, {},
                                        tsk::storage_buffer_meta::from_size(sizeof(glm::mat4) * count));
}

// Copies as many matrices as both sides allow. Given 5 matrices and room for 3, the first 3 are
// written; given 2, the third slot keeps its former contents, unlike the light buffer, whose tail
// is overwritten.
void write_matrices(tsk::buffer_t& buffer, const std::vector<glm::mat4>& matrices) {
    const std::size_t count = std::min(matrices.size(), matrix_capacity_of(buffer));
    // An empty list or a buffer without room ends here, so no zero-length write is attempted.
    if (count == 0) {
        return;
    }
    (void)buffer.fill(matrices.data(), 0, 0, sizeof(glm::mat4) * count, tsk::sync::not_required());
}

} // namespace

void LightManager::create_light_buffer() {
    // After this the list holds at least one light, so the buffer is never created for zero
    // records. The added light stays in `lights` and is treated like any other from then on.
    if (lights.empty()) {
        lights.emplace_back();
        std::cout << "INFO: No lights were provided. Creating a single default directional light!" << std::endl;
    }
    // Only the space is made here, for the present length of the list; the records themselves go
    // in with upload_lights.
    light_buffer = lmr::context().create_buffer(tsk::memory_usage::host_visible, {},
                                                tsk::storage_buffer_meta(sizeof(Light), lights.size()));
    tsk::set_debug_name(lmr::context(), *light_buffer, "lights");
}

void LightManager::upload_lights() {
    // The buffer holds as many records as there were lights at its creation; a
    // shorter list fills the rest with switched-off lights instead of reading past its end.
    Light switched_off;
    // A default Light serves as the fallback light in create_light_buffer, so it has to be
    // switched off explicitly before it can be used as filler.
    switched_off.enabled = 0;
    // As long as the buffer, not the list. With 4 records and 2 lights, records 0 and 1 are copied
    // and 2 and 3 stay switched off; with 6 lights, the last two are left out.
    std::vector<Light> records(capacity_of(*light_buffer), switched_off);
    std::copy_n(lights.begin(), std::min(records.size(), lights.size()), records.begin());
    (void)light_buffer->fill(records.data(), 0, tsk::sync::not_required());
}

void LightManager::create_matrix_buffers() {
    // One count for all three buffers, so that slot i in each belongs to lights[i].
    const std::size_t count = lights.size();
    light_space_matrix_buffer = create_matrix_buffer(count);
    view_matrix_buffer = create_matrix_buffer(count);
    projection_matrix_buffer = create_matrix_buffer(count);
    tsk::set_debug_name(lmr::context(), *light_space_matrix_buffer, "light-space matrices");
    tsk::set_debug_name(lmr::context(), *view_matrix_buffer, "light view matrices");
    tsk::set_debug_name(lmr::context(), *projection_matrix_buffer, "light projection matrices");
}

void LightManager::upload_matrices() {
    std::vector<glm::mat4> light_space;
    std::vector<glm::mat4> views;
    std::vector<glm::mat4> projections;
    // Switched-off lights are included: leaving them out would shift the matrices of the lights
    // after them to the wrong slots.
    for (const Light& light : lights) {
        light_space.push_back(light.light_space_matrix());
        views.push_back(light.view_matrix());
        projections.push_back(light.projection_matrix());
    }
    write_matrices(*light_space_matrix_buffer, light_space);
    write_matrices(*view_matrix_buffer, views);
    write_matrices(*projection_matrix_buffer, projections);
}

// The index is checked before anything changes, so a refused call leaves the list and the buffers
// as they were. Both uploads rewrite the data of the whole list, not just this record, and need
// the light and matrix buffers to exist.
void LightManager::set_light(std::int32_t index, const Light& light) {
    check_index(index, lights.size(), "set_light");
    lights[static_cast<std::size_t>(index)] = light;
    upload_lights();
    upload_matrices();
}

glm::mat4 LightManager::light_view_matrix(std::int32_t index) const {
    check_index(index, lights.size(), "light_view_matrix");
    // Computed from the record and not read back from view_matrix_buffer, so it also reflects a
    // change that has not been uploaded yet.
    return lights[static_cast<std::size_t>(index)].view_matrix();
}

void LightManager::init_light_meshes(tsk::owning_resource<tsk::buffer_t>& camera_buffer, std::vector<float> factors) {
    display_factors = std::move(factors);
    auto& context = lmr::context();
    descriptor_cache = context.create_descriptor_cache();

    light_model = NewModel{};
    light_model.load(light_model_path, "light_model", false, 0, false);

    const lmr::window* window = context.main_window();
    if (window == nullptr) {
        throw lmr::logic_error("The light spheres are drawn into the main window's frames, but the context has no "
                               "window yet.");
    }
    // Both pipelines take their viewport from the window's size at this moment.
    const auto resolution = window->resolution();

    // Drawn in the materials pass, over its attachments (its colour targets
    // through their sRGB views).
    static_assert(lightMeshLayout.slots.size() == 1 && materialsAttachments.size() == 3);
    // The two pipelines differ only in `extra`, which keeps their layouts, attachments and vertex
    // input alike. The attachments are fetched anew for each build because they are moved into the
    // pipeline.
    auto build = [&](auto... extra) {
        auto attachments = materialsPipelineAttachments();
        return context.create_graphics_pipeline_for(
            tsk::vertex_shader("shaders/simple_light_mesh.vert"),
            tsk::fragment_shader("shaders/simple_light_mesh.frag"),
            tsk::viewport_depth_scissors_config::from_extent(resolution.mWidth, resolution.mHeight),
            tsk::front_face::counter_clockwise, vertexInputLocations(lightMeshLayout).front(),
            std::move(attachments[0]), std::move(attachments[1]), std::move(attachments[2]),
            tsk::push_constant_range_of<SphereConstants>(), tsk::descriptor_binding(0, camera_buffer), extra...);
    };
    point_and_spot_pipeline = build();
    tsk::set_debug_name(context, *point_and_spot_pipeline, "light sphere pipeline");
    // Directional lights are infinitely far away: nothing in the scene hides their sphere.
    directional_pipeline = build(tsk::depth_test::disabled());
    tsk::set_debug_name(context, *directional_pipeline, "directional light sphere pipeline");
}

void LightManager::draw_light_meshes(tsk::command_buffer_t& command_buffer,
                                     tsk::owning_resource<tsk::buffer_t>& camera_buffer,
                                     const glm::vec3& camera_position) {
    // Lists 0, 1, ... up to the last light and leaves the work to the other overload, which skips
    // the disabled ones.
    std::vector<std::int32_t> all(lights.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<std::int32_t>(i);
    }
    draw_light_meshes(command_buffer, camera_buffer, camera_position, all);
}

// Records into a render pass the caller has already begun, compatible with the materials pass the
// pipelines were built for. Indices are checked one at a time, so a bad one throws after the
// spheres before it have been recorded. An index listed twice is drawn twice.
void LightManager::draw_light_meshes(tsk::command_buffer_t& command_buffer,
                                     tsk::owning_resource<tsk::buffer_t>& camera_buffer,
                                     const glm::vec3& camera_position, const std::vector<std::int32_t>& light_indices) {
    for (const std::int32_t index : light_indices) {
        check_index(index, lights.size(), "draw_light_meshes");
        const auto i = static_cast<std::size_t>(index);
        const Light& light = lights[i];
        if (light.enabled == 0) {
            continue;
        }
        // Neighbouring lights may need different pipelines, so the pipeline and the camera's
        // descriptors are bound again for each light.
        auto& pipeline = light.type == Light::directional ? directional_pipeline : point_and_spot_pipeline;
        command_buffer.handle().bindPipeline(vk::PipelineBindPoint::eGraphics, pipeline->handle());
        command_buffer.bind_descriptors(pipeline->layout_handle(), descriptor_cache.get_or_create_descriptor_sets(
                                                                       {tsk::descriptor_binding(0, camera_buffer)}));

        // A directional light needs a non-zero direction, since normalizing divides by its length.
        // With the camera at (0, 5, 0) and the direction (0, -2, 0), the sphere lands at (0, 25,
        // 0), above the camera, for light that shines down.
        const glm::vec3 direction{light.direction};
        const glm::vec3 position = light.type == Light::directional
                                       ? camera_position - directional_sphere_distance * glm::normalize(direction)
                                       : glm::vec3{light.position};
        // Every light shows at full colour unless it was given a factor of its own.
        const float factor = i < display_factors.size() ? display_factors[i] : 1.0f;
        // The scale acts first and the translation after it, so the sphere shrinks about its own
        // origin and its distance is untouched. The factor multiplies all four colour components.
        const SphereConstants constants{glm::translate(glm::mat4{1.0f}, position) * sphere_scale, light.color * factor};
        for (const auto& mesh : light_model.meshes) {
            tsk::push_constants(command_buffer.handle(), pipeline->layout_handle(), constants);
            drawMesh(command_buffer, mesh, lightMeshLayout);
        }
    }
}

} // namespace kav
