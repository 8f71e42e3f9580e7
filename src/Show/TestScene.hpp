// The test scene: the two goblins side by side, one skinned with dual quaternions and one around centers of rotation, a
// wolf walking a closed curve, a scripted camera and timed light events.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <glm/glm.hpp>

#include "Show/KeyframeTrack.hpp"
#include "Show/SceneContext.hpp"
#include "lmr/bezier_curve.hpp"
#include "lmr/invokee.hpp"

namespace kav {

namespace testscene_ctrl {

// The scene's camera flight and its timed events (visible models, lights, effects).
class TestSceneController : public lmr::invokee {
public:
    // One timed event: it runs in the first update at or after `time` (elapsed seconds).
    struct Event {
        float time;
        std::function<void(float elapsed, TestSceneController& controller)> action;
    };

    explicit TestSceneController(const SceneContext& context);
    TestSceneController(TestSceneController&& other) noexcept = default;
    TestSceneController& operator=(TestSceneController&& other) noexcept = default;
    ~TestSceneController() override = default;

    std::int32_t execution_order() const override { return 6; }
    void initialize() override;
    // Runs at most one due event, then moves the camera along its tracks until they finish.
    void update() override;

    float start_time = 0.0f;
    SceneContext context;
    KeyframeTrackVec3 camera_positions;
    KeyframeTrackVec3 camera_directions;
    std::deque<Event> events;
    float next_event_time = 0.0f;

private:
    void set_up_lights();
};

// Turns the two goblins apart and walks them off in opposite directions late in
// the scene; animates both until 60 s.
class GoblinController : public lmr::invokee {
public:
    GoblinController(const SceneContext& context, std::string_view dqs_name, std::string_view cor_name);
    GoblinController(GoblinController&& other) noexcept = default;
    GoblinController& operator=(GoblinController&& other) noexcept = default;
    ~GoblinController() override = default;

    std::int32_t execution_order() const override { return 6; }
    void initialize() override;
    void update() override;

    ModelRefs dqs;
    ModelRefs cor;
    float start_time = 0.0f;
    KeyframeTrackVec4 dqs_rotation;
    KeyframeTrackVec4 cor_rotation;
    KeyframeTrackVec3 translation;
    bool first_run = true;
};

// Walks the wolf along a closed Bezier curve, one pass every 1 / speed seconds,
// seven passes in all, then leaves it standing at the curve's end.
class WolfController : public lmr::invokee {
public:
    WolfController(const SceneContext& context, std::string_view wolf_name, float speed);
    WolfController(WolfController&& other) noexcept = default;
    WolfController& operator=(WolfController&& other) noexcept = default;
    ~WolfController() override = default;

    std::int32_t execution_order() const override { return 6; }
    void initialize() override;
    void update() override;

    static constexpr std::int32_t walking_clip = 3;
    static constexpr std::int32_t standing_clip = 2;

    float start_time = 0.0f;
    ModelRefs target;
    float speed;
    std::int32_t restarts_left = 6;
    std::unique_ptr<lmr::bezier_curve> curve;
};

// Fades the red spot light (record 3) from 21 s on.
class LightController : public lmr::invokee {
public:
    explicit LightController(LightManager& lights);
    LightController(LightController&& other) noexcept = default;
    LightController& operator=(LightController&& other) noexcept = default;
    ~LightController() override = default;

    void initialize() override;
    void update() override;

    LightManager* lights;
    float start_time = 0.0f;
    KeyframeTrackFloat fade;
    bool first_run = true;
};

} // namespace testscene_ctrl

class TestScene {
public:
    // Rewrites the shared state the scene uses and replaces its controllers by
    // freshly initialised ones.
    void start();
    // Updates the scene's controllers in their order; nothing before the first start.
    void update();

    SceneContext context;
    std::optional<testscene_ctrl::GoblinController> goblin_controller;
    std::optional<testscene_ctrl::WolfController> wolf_controller;
    std::optional<testscene_ctrl::LightController> light_controller;
    std::optional<testscene_ctrl::TestSceneController> test_scene_controller;
};

} // namespace kav
