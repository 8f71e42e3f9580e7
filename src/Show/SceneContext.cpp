/*
 * Keeps pointers to the application's shared objects and reaches the models through them by name.
 * Name lookups all end in one linear search, and its index is used for the model list and the
 * matrix lists alike, so these must stay equally long and in the same order. init() has to run
 * before any other method, since the pointers start as null.
 */
#include "Show/SceneContext.hpp"

#include "NewModel/NewModel.hpp"
#include "lmr/lmx_exceptions.hpp"

namespace kav {

void SceneContext::init(lmr::transform& camera_, std::vector<std::string>& visible_model_names_,
                        std::vector<NewModel>& models_, std::vector<glm::mat4>& placements_,
                        std::vector<glm::mat4>& controller_matrices_a_, std::vector<glm::mat4>& controller_matrices_b_,
                        LightManager& lights_, bool& volumetric_, bool& bloom_) {
    camera = &camera_;
    visible_model_names = &visible_model_names_;
    models = &models_;
    placements = &placements_;
    controller_matrices_a = &controller_matrices_a_;
    controller_matrices_b = &controller_matrices_b_;
    lights = &lights_;
    volumetric = &volumetric_;
    bloom = &bloom_;
}

std::int32_t SceneContext::find_model_index(std::string_view name) const {
    for (std::size_t i = 0; i < models->size(); ++i) {
        if ((*models)[i].name == name) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

std::size_t SceneContext::model_index(std::string_view name) const {
    const std::int32_t i = find_model_index(name);
    if (i < 0) {
        throw lmr::runtime_error("The show has no model named '" + std::string(name) + "'.");
    }
    return static_cast<std::size_t>(i);
}

NewModel& SceneContext::model(std::string_view name) const {
    return (*models)[model_index(name)];
}

ModelRefs SceneContext::model_refs(std::string_view name) const {
    const std::size_t i = model_index(name);
    // These point into the vectors, so adding or removing elements afterwards can leave a
    // controller with dangling pointers.
    return {&(*models)[i], &(*controller_matrices_a)[i], &(*controller_matrices_b)[i]};
}

void SceneContext::place(std::string_view name, const glm::mat4& placement) const {
    // Throws before the first write, so an unknown name leaves all three lists untouched.
    const std::size_t i = model_index(name);
    (*placements)[i] = placement;
    (*controller_matrices_a)[i] = glm::mat4(1.0f);
    (*controller_matrices_b)[i] = glm::mat4(1.0f);
}

void SceneContext::set_visible_models(std::vector<std::string> names) const {
    *visible_model_names = std::move(names);
}

} // namespace kav
