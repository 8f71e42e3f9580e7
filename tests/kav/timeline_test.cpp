// The show's timeline as a decision: which scene starts and which is updated for
// a scene index and the time since the show's start, in both modes.
#include <string>

#include <gtest/gtest.h>

#include "Show/Timeline.hpp"

namespace {

using kav::ShowScene;

// One row of the table: the four arguments of a single timeline_step call, then the decision
// expected back. No row depends on another, since the index is passed in and not kept between
// calls.
struct TimelineCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique within its suite instantiation. "scene03" can stand in both,
    // because the prefixes Automatic and Debug tell them apart.
    std::string name;
    bool debug;
    bool running;
    std::int32_t index;
    float elapsed;
    ShowScene start;
    // Compared only when start is info; other rows carry 0 as a filler.
    int page;
    ShowScene update;
    // In the automatic rows this is index + 1 exactly when something starts; the debug rows leave
    // the index as it was.
    std::int32_t index_after;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TimelineCase; without it a failure would print the struct's raw bytes.
void PrintTo(const TimelineCase& c, std::ostream* os) {
    *os << c.name;
}

class Timeline : public testing::TestWithParam<TimelineCase> {};

TEST_P(Timeline, decides_the_start_the_update_and_the_next_index) {
    const TimelineCase& c = GetParam();
    const kav::TimelineDecision d = kav::timeline_step(c.debug, c.running, c.index, c.elapsed);
    EXPECT_EQ(d.start, c.start);
    if (c.start == ShowScene::info) {
        EXPECT_EQ(d.info_page, c.page);
    }
    EXPECT_EQ(d.update, c.update);
    EXPECT_EQ(d.scene_index, c.index_after);
}

constexpr auto none_ = ShowScene::none;
constexpr auto page_ = ShowScene::info;

// The index names the next window to start, so a running window is matched by an index one past
// its own: index 1 keeps the first page updating at 3.0 s, and at 6.0 s the same index starts page
// 2 and becomes 2. At 50.0 s index 2 fits neither rule, since that window starts at 3 and updates
// at 4.
INSTANTIATE_TEST_SUITE_P(
    Automatic, Timeline,
    testing::Values(
        TimelineCase{"nothing_in_the_first_second", false, true, 0, 0.5f, none_, 0, none_, 0},
        TimelineCase{"first_page_starts_and_updates_at_one_second", false, true, 0, 1.0f, page_, 0, page_, 1},
        TimelineCase{"entered_page_keeps_updating", false, true, 1, 3.0f, none_, 0, page_, 1},
        TimelineCase{"second_page", false, true, 1, 6.0f, page_, 2, page_, 2},
        TimelineCase{"scene02_starts", false, true, 2, 10.0f, ShowScene::scene02, 0, ShowScene::scene02, 3},
        TimelineCase{"scene02_updates_while_index_is_next", false, true, 3, 20.0f, none_, 0, ShowScene::scene02, 3},
        TimelineCase{"window_edge_belongs_to_the_later_window", false, true, 3, 47.5f, page_, 3, page_, 4},
        TimelineCase{"scene03", false, true, 4, 52.0f, ShowScene::scene03, 0, ShowScene::scene03, 5},
        TimelineCase{"fourth_page", false, true, 5, 104.0f, page_, 4, page_, 6},
        TimelineCase{"test_scene", false, true, 6, 108.0f, ShowScene::test_scene, 0, ShowScene::test_scene, 7},
        TimelineCase{"fifth_page", false, true, 7, 149.0f, page_, 5, page_, 8},
        TimelineCase{"scene04", false, true, 8, 153.0f, ShowScene::scene04, 0, ShowScene::scene04, 9},
        TimelineCase{"closing_page", false, true, 9, 232.0f, page_, 1, page_, 10},
        TimelineCase{"closing_page_stays", false, true, 10, 5000.0f, none_, 0, page_, 10},
        // A window whose whole range passed between two frames is never entered.
        TimelineCase{"skipped_window_leaves_a_stale_index", false, true, 2, 50.0f, none_, 0, none_, 2},
        TimelineCase{"stale_index_matches_nothing_later", false, true, 2, 60.0f, none_, 0, none_, 2},
        TimelineCase{"index_two_ahead_is_not_matched", false, true, 0, 10.5f, none_, 0, none_, 0}),
    [](const auto& p) { return p.param.name; });

// Here the index alone picks what is updated: nothing is started, the index never advances, and
// 0.0 s does not hold a scene back. Index 3 at 20.0 s gives a page, where the automatic mode gives
// scene02.
INSTANTIATE_TEST_SUITE_P(
    Debug, Timeline,
    testing::Values(TimelineCase{"not_running_does_nothing", true, false, 2, 20.0f, none_, 0, none_, 2},
                    TimelineCase{"index_three_is_a_page_in_debug_mode", true, true, 3, 20.0f, none_, 0, page_, 3},
                    TimelineCase{"scene02", true, true, 2, 0.0f, none_, 0, ShowScene::scene02, 2},
                    TimelineCase{"scene03", true, true, 4, 0.0f, none_, 0, ShowScene::scene03, 4},
                    TimelineCase{"test_scene", true, true, 6, 0.0f, none_, 0, ShowScene::test_scene, 6},
                    TimelineCase{"scene04", true, true, 8, 0.0f, none_, 0, ShowScene::scene04, 8},
                    TimelineCase{"index_ten_updates_nothing", true, true, 10, 0.0f, none_, 0, none_, 10}),
    [](const auto& p) { return p.param.name; });

} // namespace
