// Scene 04: the city finale with the walking goblin, a following spot light, the tree, and the sun changing colour and
// direction.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "Show/KeyframeTrack.hpp"
#include "Show/SceneContext.hpp"
#include "lmr/invokee.hpp"
#include "lmr/transform.hpp"

namespace kav {

namespace scene04_ctrl {

// Everything of the finale: the camera flight, the goblin walking with its spot
// light until 29 s, then the tree and the staged light changes at 29, 42 and
// 51 s, and the sun's blend to its evening colour and direction.
class ObjectsController : public lmr::invokee {
public:
    ObjectsController(const SceneContext& context, std::string_view tree_name, std::string_view goblin_name);
    ObjectsController(ObjectsController&& other) noexcept = default;
    ObjectsController& operator=(ObjectsController&& other) noexcept = default;
    ~ObjectsController() override = default;

    void initialize() override;
    void update() override;

    float start_time = 0.0f;
    NewModel* tree;
    NewModel* goblin;
    glm::mat4* goblin_b;
    LightManager* lights;
    lmr::transform* camera;
    std::vector<std::string>* visible_model_names;
    bool* bloom;
    KeyframeTrackVec3 goblin_walk;
    KeyframeTrackVec3 camera_positions;
    KeyframeTrackVec3 camera_directions;
    KeyframeTrackVec4 sun_colour;
    KeyframeTrackVec4 sun_direction;
    bool stage_29_pending = true;
    bool stage_42_pending = false;
    bool stage_51_pending = true;

private:
    void enter_stage_29();
};

} // namespace scene04_ctrl

class Scene04 {
public:
    // Rewrites the shared state the scene uses and replaces its controllers by
    // freshly initialised ones.
    void start();
    // Updates the scene's controllers in their order; nothing before the first start.
    void update();

    SceneContext context;
    std::optional<scene04_ctrl::ObjectsController> objects_controller;
};

} // namespace kav
