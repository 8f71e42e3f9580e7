/*
 * Picks what a frame starts and updates from a fixed table of time windows, or in debug mode from
 * the index alone. Nothing is remembered between calls. The index comes in and goes back in the
 * decision, so it must be carried into the next step for a scene to start only once.
 */
#include "Show/Timeline.hpp"

#include <array>
#include <limits>

namespace kav {
namespace {

struct TimelineWindow {
    float begin;
    // Exclusive: at 6.0 s the second window matches, not the first.
    float end;
    ShowScene scene;
    int info_page; // for information windows
};

// The show's round: information pages between the four scenes, the closing page last.
constexpr std::array<TimelineWindow, 10> k_windows{{
    {1.0f, 6.0f, ShowScene::info, 0},
    {6.0f, 10.0f, ShowScene::info, 2},
    {10.0f, 47.5f, ShowScene::scene02, 0},
    {47.5f, 52.0f, ShowScene::info, 3},
    {52.0f, 104.0f, ShowScene::scene03, 0},
    {104.0f, 108.0f, ShowScene::info, 4},
    {108.0f, 149.0f, ShowScene::test_scene, 0},
    {149.0f, 153.0f, ShowScene::info, 5},
    {153.0f, 232.0f, ShowScene::scene04, 0},
    {232.0f, std::numeric_limits<float>::infinity(), ShowScene::info, 1},
}};

} // namespace

// Index k names row k of k_windows, so the two must change together; 10, the index once the
// closing page has started, gives none.
ShowScene scene_of_index(std::int32_t scene_index) {
    switch (scene_index) {
    case 0:
    case 1:
    case 3:
    case 5:
    case 7:
    case 9:
        return ShowScene::info;
    case 2:
        return ShowScene::scene02;
    case 4:
        return ShowScene::scene03;
    case 6:
        return ShowScene::test_scene;
    case 8:
        return ShowScene::scene04;
    default:
        return ShowScene::none;
    }
}

TimelineDecision timeline_step(bool debug_mode, bool running, std::int32_t scene_index, float elapsed) {
    TimelineDecision d;
    d.scene_index = scene_index;
    if (debug_mode) {
        if (running) {
            d.update = scene_of_index(scene_index);
        }
        return d;
    }
    for (std::int32_t k = 0; k < static_cast<std::int32_t>(k_windows.size()); ++k) {
        const TimelineWindow& w = k_windows[static_cast<std::size_t>(k)];
        // Index 2 at 10.0 s starts scene02 and returns 3; index 3 then only updates it, until row
        // 3 starts at 47.5 s.
        if ((scene_index == k || scene_index == k + 1) && w.begin <= elapsed && elapsed < w.end) {
            if (scene_index == k) {
                d.start = w.scene;
                d.info_page = w.info_page;
                d.scene_index = k + 1;
            }
            d.update = w.scene;
            break;
        }
    }
    return d;
}

} // namespace kav
