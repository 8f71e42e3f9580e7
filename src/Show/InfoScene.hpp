// The information pages: the information cube alone in front of the camera under
// one directional light, turned to the face of the page by a short animation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "Light.hpp"
#include "Show/KeyframeTrack.hpp"
#include "Show/SceneContext.hpp"
#include "lmr/invokee.hpp"

namespace kav {

namespace infoscene_ctrl {

// Turns the cube from its unrotated pose to the page's face within two seconds
// (pages other than 0), or fades the page light in from black (page 0).
class SceneController : public lmr::invokee {
public:
    SceneController(std::int32_t page, const SceneContext& context, std::size_t infocube_index);
    SceneController(SceneController&& other) noexcept = default;
    SceneController& operator=(SceneController&& other) noexcept = default;
    ~SceneController() override;

    std::int32_t execution_order() const override { return 5; }
    // Builds and starts the tracks of the page.
    void initialize() override;
    // Writes the cube's placement (and, on page 0, the light's colour) for the wall clock's time.
    void update() override;

    // Seconds on the composition's clock when initialised (0 when none runs).
    float start_time = 0.0f;
    std::int32_t page = 0;
    SceneContext context;
    std::size_t infocube_index = 0;
    KeyframeTrackVec4 rotation_track_1;
    KeyframeTrackVec4 rotation_track_2;
    KeyframeTrackVec4 color_track;
};

} // namespace infoscene_ctrl

// The light record 0 of every information page: a directional light with
// volumetric scattering and a shadow map. Fields the pages leave alone (the
// position and 80 to 96) keep what `base` holds.
Light info_page_light(const Light& base);

class InfoScene {
public:
    void init(lmr::transform& camera, std::vector<std::string>& visible_model_names, std::vector<NewModel>& models,
              std::vector<glm::mat4>& placements, std::vector<glm::mat4>& controller_matrices_a,
              std::vector<glm::mat4>& controller_matrices_b, LightManager& lights, bool& volumetric, bool& bloom) {
        context.init(camera, visible_model_names, models, placements, controller_matrices_a, controller_matrices_b,
                     lights, volumetric, bloom);
    }
    std::int32_t find_model_index(std::string_view name) const { return context.find_model_index(name); }

    // Shows page `page` (0 opens the show, 1 closes it, 2 to 5 stand between the
    // scenes): only the cube visible, the page light, volumetric light on and bloom
    // off, the camera at (0, 0, 10) looking at the cube, and a fresh controller.
    // A show without the model "infocube" is an error naming it.
    void start(std::int32_t page);
    // Updates the page's controller; nothing before the first start.
    void update();

    std::int32_t page = 0;
    SceneContext context;
    std::optional<infoscene_ctrl::SceneController> controller;
};

} // namespace kav
