// Scene 03: the wolf walking down the hall past a rotating helmet under four spot lights, with a long camera path.
#pragma once

#include <optional>

#include <glm/glm.hpp>

#include "Show/KeyframeTrack.hpp"
#include "Show/SceneContext.hpp"
#include "lmr/invokee.hpp"
#include "lmr/transform.hpp"

namespace kav {

namespace scene03_ctrl {

// Walks the wolf straight down the hall, breaking into a run at 14 s.
class WolfController : public lmr::invokee {
public:
    WolfController(const SceneContext& context, std::string_view wolf_name);
    WolfController(WolfController&& other) noexcept = default;
    WolfController& operator=(WolfController&& other) noexcept = default;
    ~WolfController() override = default;

    std::int32_t execution_order() const override { return 6; }
    void initialize() override;
    void update() override;

    static constexpr std::int32_t walking_clip = 1;
    static constexpr std::int32_t running_clip = 3;

    float start_time = 0.0f;
    ModelRefs target;
    KeyframeTrackVec3 translation;
};

// Turns the helmet about its own z axis until 49 s.
class HelmetController : public lmr::invokee {
public:
    HelmetController(const SceneContext& context, std::string_view helmet_name, float speed);
    HelmetController(HelmetController&& other) noexcept = default;
    HelmetController& operator=(HelmetController&& other) noexcept = default;
    ~HelmetController() override = default;

    std::int32_t execution_order() const override { return 6; }
    void initialize() override;
    void update() override;

    float start_time = 0.0f;
    ModelRefs target;
    float speed;
};

// The camera's path through the hall.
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

// Bloom from 25 s to 50.5 s, and at 44 s the helmet's spot light (record 3)
// reconfigured as the only light.
class LightController : public lmr::invokee {
public:
    LightController(bool& bloom, LightManager& lights);
    LightController(LightController&& other) noexcept = default;
    LightController& operator=(LightController&& other) noexcept = default;
    ~LightController() override = default;

    void initialize() override;
    void update() override;

    bool bloom_pending = true;
    bool light_change_pending = true;
    float start_time = 0.0f;
    bool* bloom;
    LightManager* lights;
};

} // namespace scene03_ctrl

class Scene03 {
public:
    // Rewrites the shared state the scene uses and replaces its controllers by
    // freshly initialised ones.
    void start();
    // Updates the scene's controllers in their order; nothing before the first start.
    void update();

    SceneContext context;
    std::optional<scene03_ctrl::WolfController> wolf_controller;
    std::optional<scene03_ctrl::HelmetController> helmet_controller;
    std::optional<scene03_ctrl::CameraController> camera_controller;
    std::optional<scene03_ctrl::LightController> light_controller;
};

} // namespace kav
