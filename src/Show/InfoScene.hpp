// The information pages: the information cube alone in front of the camera under
// one directional light, turned to the face of the page by a short animation.
#pragma once

#include <cstdint>

#include "Show/SceneContext.hpp"

namespace kav {

class InfoScene {
public:
    void init(lmr::transform& camera, std::vector<std::string>& visible_model_names, std::vector<NewModel>& models,
              std::vector<glm::mat4>& placements, std::vector<glm::mat4>& controller_matrices_a,
              std::vector<glm::mat4>& controller_matrices_b, LightManager& lights, bool& volumetric, bool& bloom) {
        context.init(camera, visible_model_names, models, placements, controller_matrices_a, controller_matrices_b,
                     lights, volumetric, bloom);
    }
    std::int32_t find_model_index(std::string_view name) const { return context.find_model_index(name); }

    // Shows page `page` (0 opens the show, 1 closes it, 2 to 5 stand between the scenes).
    void start(std::int32_t page);
    // Updates the page's controller; nothing before the first start.
    void update();

    std::int32_t page = 0;
    SceneContext context;
};

} // namespace kav
