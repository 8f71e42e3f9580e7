// What every scene reaches of the application: the camera, the visible-model
// names, the models with their three matrix lists, the lights and the two
// effect switches. A scene owns none of these; it rewrites them when it starts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "lmr/transform.hpp"

namespace kav {

class LightManager;
class NewModel;

// A model of the show with its two controller matrices: pointers to element i
// of the model list and of both matrix lists, for the model's index i.
struct ModelRefs {
    NewModel* model;
    glm::mat4* a;
    glm::mat4* b;
};

struct SceneContext {
    // Stores the references; called once per scene by the application's initialisation.
    void init(lmr::transform& camera, std::vector<std::string>& visible_model_names, std::vector<NewModel>& models,
              std::vector<glm::mat4>& placements, std::vector<glm::mat4>& controller_matrices_a,
              std::vector<glm::mat4>& controller_matrices_b, LightManager& lights, bool& volumetric, bool& bloom);

    // Index of the first model named exactly `name`, or -1.
    std::int32_t find_model_index(std::string_view name) const;
    // Like find_model_index, but a missing model is an error naming it.
    std::size_t model_index(std::string_view name) const;
    // The model named `name` (and its controller matrices); a missing model is the
    // error of model_index.
    NewModel& model(std::string_view name) const;
    ModelRefs model_refs(std::string_view name) const;

    // placement[i] := the matrix, and both controller matrices of model i back to identity.
    void place(std::string_view name, const glm::mat4& placement) const;
    void set_visible_models(std::vector<std::string> names) const;

    lmr::transform* camera = nullptr;
    std::vector<std::string>* visible_model_names = nullptr;
    std::vector<NewModel>* models = nullptr;
    std::vector<glm::mat4>* placements = nullptr;
    std::vector<glm::mat4>* controller_matrices_a = nullptr;
    std::vector<glm::mat4>* controller_matrices_b = nullptr;
    LightManager* lights = nullptr;
    bool* volumetric = nullptr;
    bool* bloom = nullptr;
};

// Puts a freshly built controller into its slot and initialises it: the slot's
// old controller (if any) is replaced by move-assignment, the temporary then
// destroyed, so each slot holds exactly one controller after every start.
template <typename Controller, typename Slot> void place_controller(Slot& slot, Controller&& fresh) {
    if (slot.has_value()) {
        *slot = std::move(fresh);
    } else {
        slot.emplace(std::move(fresh));
    }
    slot->initialize();
}

} // namespace kav
