// The show's timeline: the automatic start and stop with the soundtrack, and the
// per-frame step that starts and updates the scenes and pages by the table of
// windows (automatic mode) or by the scene index alone (debug mode).
#include "App/SkinningApp.hpp"
#include "Show/Timeline.hpp"
#include "lmr/composition_interface.hpp"
#include "lmr/timer_interface.hpp"

namespace kav {

namespace {

constexpr const char* soundtrack = "sound";

float composition_now() {
    return lmr::current_composition()->time().time_since_start();
}

} // namespace

void SkinningApp::start_scene(ShowScene scene, std::int32_t info_page) {
    switch (scene) {
    case ShowScene::info:
        info_scene.start(info_page);
        break;
    case ShowScene::scene02:
        scene02.start();
        break;
    case ShowScene::scene03:
        scene03.start();
        break;
    case ShowScene::test_scene:
        test_scene.start();
        break;
    case ShowScene::scene04:
        scene04.start();
        break;
    case ShowScene::none:
        break;
    }
}

void SkinningApp::update_scene(ShowScene scene) {
    switch (scene) {
    case ShowScene::info:
        info_scene.update();
        break;
    case ShowScene::scene02:
        scene02.update();
        break;
    case ShowScene::scene03:
        scene03.update();
        break;
    case ShowScene::test_scene:
        test_scene.update();
        break;
    case ShowScene::scene04:
        scene04.update();
        break;
    case ShowScene::none:
        break;
    }
}

void SkinningApp::advance_scene_timeline() {
    const float now = composition_now();
    // Measured before a pending restart moves the start: the first step after the
    // automatic start still sees the time since that start.
    const float elapsed = now - show_start_time;
    if (!debug_mode && restart_requested) {
        show_start_time = now;
        restart_requested = false;
    }
    const TimelineDecision decision = timeline_step(debug_mode, running, scene_index, elapsed);
    scene_index = decision.scene_index;
    start_scene(decision.start, decision.info_page);
    update_scene(decision.update);
}

void SkinningApp::start_automatic_show() {
    show_start_time = composition_now();
    scene_index = 0;
    running = true;
    music.start_track(soundtrack);
}

void SkinningApp::stop_automatic_show() {
    running = false;
    music.stop_track(soundtrack);
}

} // namespace kav
