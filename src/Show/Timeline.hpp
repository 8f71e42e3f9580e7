#pragma once

#include <cstdint>
#include <optional>

namespace kav {

// What a frame of the show runs: a scene (or information page) to start, and
// whose per-frame update to call.
enum class ShowScene : std::int32_t {
    none,
    info, // the information pages' controller
    scene02,
    scene03,
    test_scene,
    scene04,
};

struct TimelineDecision {
    // Start this scene before the update; for `ShowScene::info` with `info_page`.
    ShowScene start = ShowScene::none;
    int info_page = 0;
    // Then update this scene.
    ShowScene update = ShowScene::none;
    // The scene index after the step.
    std::int32_t scene_index = 0;
};

// One step of the show's timeline. In automatic mode `elapsed` (seconds since the
// show's start) picks the window whose scene runs: window k matches while the
// index is k or k + 1 and elapsed lies in its range; entering it (index k) starts
// its scene and advances the index, and its scene is updated in the same step. A
// window whose whole range passed between two steps is never entered, and nothing
// later matches the stale index. In debug mode nothing advances: the scene the
// index names is updated while the show is running.
TimelineDecision timeline_step(bool debug_mode, bool running, std::int32_t scene_index, float elapsed);

// The scene an index names in debug mode (the keys set these indices).
ShowScene scene_of_index(std::int32_t scene_index);

} // namespace kav
