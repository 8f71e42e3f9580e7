// Scene 02: the animated base character in the hall with volumetric light shafts from two changing directional lights
// and a camera travelling along the hall.
#pragma once

#include <optional>

#include <glm/glm.hpp>

#include "Show/KeyframeTrack.hpp"
#include "Show/SceneContext.hpp"
#include "lmr/invokee.hpp"
#include "lmr/transform.hpp"

namespace kav {

namespace scene02_ctrl {

// The offset the whole scene stands at: the left factor of both placements and
// added to every camera position.
glm::mat4 scene_offset();

// Turns light 0, switches its noise through four states late in the scene, and
// fades light 1's colour in and out.
class LightController : public lmr::invokee {
public:
    explicit LightController(LightManager& lights);
    LightController(LightController&& other) noexcept = default;
    LightController& operator=(LightController&& other) noexcept = default;
    ~LightController() override = default;

    void initialize() override;
    void update() override;

    float start_time = 0.0f;
    LightManager* lights;
    KeyframeTrackVec4 direction;
    KeyframeTrackVec4 colour;
};

// Plays the base character's animation.
class BaseModelController : public lmr::invokee {
public:
    BaseModelController(const SceneContext& context, std::string_view model_name);
    BaseModelController(BaseModelController&& other) noexcept = default;
    BaseModelController& operator=(BaseModelController&& other) noexcept = default;
    ~BaseModelController() override = default;

    void initialize() override;
    void update() override;

    float start_time = 0.0f;
    NewModel* model;
};

// Holds the camera for 10 s, then travels along the hall for 20 s.
class CameraController : public lmr::invokee {
public:
    explicit CameraController(lmr::transform& camera);
    CameraController(CameraController&& other) noexcept = default;
    CameraController& operator=(CameraController&& other) noexcept = default;
    ~CameraController() override = default;

    void initialize() override;
    void update() override;

    float start_time = 0.0f;
    lmr::transform* camera;
    KeyframeTrackVec3 positions;
    KeyframeTrackVec3 directions;
};

} // namespace scene02_ctrl

class Scene02 {
public:
    // Rewrites the shared state the scene uses and replaces its controllers by
    // freshly initialised ones.
    void start();
    // Updates the scene's controllers in their order (light, base model,
    // camera); nothing before the first start.
    void update();

    SceneContext context;
    std::optional<scene02_ctrl::LightController> light_controller;
    std::optional<scene02_ctrl::BaseModelController> base_model_controller;
    std::optional<scene02_ctrl::CameraController> camera_controller;
};

} // namespace kav
