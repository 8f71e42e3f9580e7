// The scenes' shared state: finding models by name, the placement and visibility
// steps, controllers put into their slots, and the information pages' controller
// turning the cube by page, sampled against a wall clock the test sets.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <glm/ext/matrix_transform.hpp>
#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "NewModel/NewModel.hpp"
#include "Renderer/LightManager.hpp"
#include "Show/InfoScene.hpp"
#include "Show/SceneContext.hpp"
#include "Show/WallClock.hpp"
#include "lmr/composition_interface.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "lmr/transform.hpp"

namespace {

// The time in seconds that test_clock reports. It is shared by the whole file, so a test that
// depends on it sets it first.
double g_now = 0.0;
double test_clock() {
    return g_now;
}

// An identity matrix moved to (v, v, v). With a nonzero v it differs from the plain identity, so a
// matrix that was reset can be told from one that was left alone.
glm::mat4 marked(float v) {
    glm::mat4 m(1.0f);
    m[3] = glm::vec4(v, v, v, 1.0f);
    return m;
}

// The application's shared state in small: models with the given names, each with
// distinct placement and controller matrices.
struct Show {
    // Model i gets the markers 10 + i, 20 + i and 30 + i, so with fewer than ten models no two
    // matrices are equal. For example, the second model has placement 11 and controller matrices
    // 21 and 31. The context works on these very members, so a Show must stay where it was built:
    // a copy's context would still write to the original.
    explicit Show(const std::vector<std::string>& names) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            kav::NewModel model;
            model.name = names[i];
            models.push_back(std::move(model));
            placements.push_back(marked(10.0f + static_cast<float>(i)));
            a.push_back(marked(20.0f + static_cast<float>(i)));
            b.push_back(marked(30.0f + static_cast<float>(i)));
        }
        context.init(camera, visible, models, placements, a, b, lights, volumetric, bloom);
    }

    lmr::transform camera;
    // Starts with one name, so that a test can tell an untouched list from a replaced or emptied
    // one.
    std::vector<std::string> visible{"base_plate"};
    std::vector<kav::NewModel> models;
    std::vector<glm::mat4> placements, a, b;
    kav::LightManager lights;
    bool volumetric = false;
    bool bloom = false;
    kav::SceneContext context;
};

// The name becomes the suffix of the generated test's name, so it must be unique and hold only
// letters, digits and underscores. An index of -1 means that no model matches.
struct FindCase {
    std::string name;
    std::vector<std::string> models;
    std::string wanted;
    std::int32_t index;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const FindCase& c, std::ostream* os) {
    *os << c.name;
}

class FindModel : public testing::TestWithParam<FindCase> {};

TEST_P(FindModel, finds_the_first_model_named_exactly) {
    const FindCase& c = GetParam();
    Show show(c.models);
    EXPECT_EQ(show.context.find_model_index(c.wanted), c.index);
}

INSTANTIATE_TEST_SUITE_P(SceneContext, FindModel,
                         testing::Values(FindCase{"first_model", {"wolf", "tree"}, "wolf", 0},
                                         FindCase{"later_model", {"wolf", "tree", "infocube"}, "infocube", 2},
                                         FindCase{
                                             "first_of_two_with_one_name", {"tree", "goblin", "goblin"}, "goblin", 1},
                                         FindCase{"no_such_model", {"wolf", "tree"}, "city", -1},
                                         FindCase{"shorter_name_does_not_match", {"wolf"}, "wol", -1},
                                         FindCase{"longer_name_does_not_match", {"wolf"}, "wolfs", -1},
                                         FindCase{"empty_list", {}, "wolf", -1}),
                         [](const auto& p) { return p.param.name; });

TEST(SceneContext, a_missing_model_is_an_error_naming_it) {
    Show show({"wolf", "tree"});
    try {
        // The matrix passed in differs from every marker and from the identity, so a write to any
        // slot would show in the loop below.
        show.context.place("helmet", glm::mat4(2.0f));
        FAIL() << "no error";
    } catch (const lmr::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("'helmet'"), std::string::npos) << e.what();
    }
    // Nothing was written anywhere.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(show.placements[i], marked(10.0f + static_cast<float>(i)));
        EXPECT_EQ(show.a[i], marked(20.0f + static_cast<float>(i)));
        EXPECT_EQ(show.b[i], marked(30.0f + static_cast<float>(i)));
    }
}

TEST(SceneContext, a_model_and_its_controller_matrices_are_found_by_name) {
    Show show({"wolf", "tree", "tree"});
    // The name occurs twice and the first match, index 1, counts. Comparing addresses proves that
    // the references lead to the show's own elements and not to copies.
    const kav::ModelRefs tree = show.context.model_refs("tree");
    EXPECT_EQ(tree.model, &show.models[1]);
    EXPECT_EQ(tree.a, &show.a[1]);
    EXPECT_EQ(tree.b, &show.b[1]);
    EXPECT_EQ(&show.context.model("wolf"), &show.models[0]);
    // The unary plus turns each captureless lambda into a plain function pointer. Both then have
    // the same type, which the braced list needs for its element type to be deduced.
    for (const auto& lookup : {+[](const kav::SceneContext& c) { c.model("helmet"); },
                               +[](const kav::SceneContext& c) { c.model_refs("helmet"); }}) {
        try {
            lookup(show.context);
            ADD_FAILURE() << "no error";
        } catch (const lmr::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("'helmet'"), std::string::npos) << e.what();
        }
    }
}

TEST(SceneContext, placing_resets_the_placed_models_controller_matrices_only) {
    Show show({"wolf", "tree", "infocube"});
    const glm::mat4 placement = glm::scale(glm::mat4(1.0f), glm::vec3(3.0f));
    show.context.place("tree", placement);
    EXPECT_EQ(show.placements[1], placement);
    EXPECT_EQ(show.a[1], glm::mat4(1.0f));
    EXPECT_EQ(show.b[1], glm::mat4(1.0f));
    // The neighbours on both sides of the placed model must keep their markers, which catches a
    // write that is off by one as well as a reset of the whole lists.
    for (std::size_t i : {0u, 2u}) {
        EXPECT_EQ(show.placements[i], marked(10.0f + static_cast<float>(i)));
        EXPECT_EQ(show.a[i], marked(20.0f + static_cast<float>(i)));
        EXPECT_EQ(show.b[i], marked(30.0f + static_cast<float>(i)));
    }
}

TEST(SceneContext, visible_models_are_replaced) {
    Show show({"wolf"});
    show.context.set_visible_models({"wolf", "tree"});
    EXPECT_EQ(show.visible, (std::vector<std::string>{"wolf", "tree"}));
    // An empty list is valid and clears the names. It also shows that the call replaces the list
    // and does not append to it.
    show.context.set_visible_models({});
    EXPECT_TRUE(show.visible.empty());
}

// Counts its initialisations; its start time tells one initialisation from the next.
struct CountingController : lmr::invokee {
    // Declaring the move operations suppresses the implicit default constructor and deletes the
    // copies. The default constructor is therefore requested explicitly, and the controller can
    // only be moved into its slot.
    CountingController() = default;
    CountingController(CountingController&&) noexcept = default;
    CountingController& operator=(CountingController&&) noexcept = default;
    void initialize() override {
        // Counted, not flagged, so that a second initialisation of the same object would read 2.
        ++initialised;
        started_at = g_now;
    }
    int initialised = 0;
    double started_at = -1.0;
};

TEST(SceneContext, a_second_start_replaces_the_controller_and_initialises_the_new_one) {
    std::optional<CountingController> slot;
    g_now = 5.0;
    kav::place_controller(slot, CountingController{});
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(slot->initialised, 1);
    EXPECT_EQ(slot->started_at, 5.0);
    g_now = 9.0;
    // Had the old controller been kept and initialised again, the count would be 2; had it been
    // left alone, the start time would still be 5.
    kav::place_controller(slot, CountingController{});
    EXPECT_EQ(slot->initialised, 1) << "a fresh controller, initialised once";
    EXPECT_EQ(slot->started_at, 9.0);
}

class InfoPages : public testing::Test {
protected:
    void SetUp() override {
        g_now = 100.0;
        kav::set_wall_clock(&test_clock);
    }
    void TearDown() override { kav::set_wall_clock(nullptr); }
};

struct PageCase {
    std::string name;
    std::int32_t page;
    // Added to the clock's 100, so 2.5 samples the page at 102.5.
    double u; // seconds after the controller's start
    glm::mat4 rotation;
};

void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.name;
}

class InfoPageTurn : public testing::TestWithParam<PageCase> {
protected:
    void SetUp() override {
        g_now = 100.0;
        kav::set_wall_clock(&test_clock);
    }
    void TearDown() override { kav::set_wall_clock(nullptr); }
};

glm::mat4 rotation(float angle, glm::vec3 axis) {
    return glm::rotate(glm::mat4(1.0f), angle, axis);
}

// A quarter turn, pi / 2, in the radians that glm::rotate expects.
constexpr float quarter = 1.5707964f;
const glm::vec3 x_axis{1, 0, 0}, y_axis{0, 1, 0}, z_axis{0, 0, 1};

TEST_P(InfoPageTurn, places_the_cube_at_scale_two_turned_by_the_page) {
    const PageCase& c = GetParam();
    Show show({"wolf", "infocube"});
    kav::infoscene_ctrl::SceneController controller(c.page, show.context, 1);
    // Initialising while the clock stands at 100 fixes the start that u is counted from. The clock
    // moves only afterwards, and the update then samples the tracks at the new time.
    controller.initialize();
    g_now = 100.0 + c.u;
    controller.update();
    // A uniform scale commutes with a rotation, so this comparison does not depend on the order of
    // the two factors.
    const glm::mat4 expected = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)) * c.rotation;
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            EXPECT_NEAR(show.placements[1][col][row], expected[col][row], 1e-5f) << "column " << col << " row " << row;
        }
    }
    EXPECT_EQ(show.placements[0], marked(10.0f)) << "other models stay where they are";
}

// In a product the right factor acts first, so page five turns about x and then about z. A half
// turn gives the same matrix in either direction, so only the midway case of the closing page,
// with its negative quarter, shows which way the cube turns.
INSTANTIATE_TEST_SUITE_P(
    InfoScene, InfoPageTurn,
    testing::Values(PageCase{"unrotated_for_the_first_tenth_of_a_second", 2, 0.05, glm::mat4(1.0f)},
                    PageCase{"closing_page_midway_is_a_quarter_turn_about_x", 1, 1.05, rotation(-quarter, x_axis)},
                    PageCase{"closing_page_ends_upside_down", 1, 2.5, rotation(2.0f * quarter, x_axis)},
                    PageCase{"page_two_turns_about_y", 2, 2.5, rotation(-quarter, y_axis)},
                    PageCase{"page_three_as_page_two", 3, 2.5, rotation(-quarter, y_axis)},
                    PageCase{"page_four_as_page_two", 4, 2.5, rotation(-quarter, y_axis)},
                    PageCase{"page_five_about_x_then_z", 5, 2.5,
                             rotation(-quarter, z_axis) * rotation(quarter, x_axis)},
                    PageCase{"unknown_page_stays_unrotated", 7, 2.5, glm::mat4(1.0f)}),
    [](const auto& p) { return p.param.name; });

TEST_F(InfoPages, updating_before_any_start_does_nothing) {
    Show show({"infocube"});
    kav::InfoScene scene;
    scene.init(show.camera, show.visible, show.models, show.placements, show.a, show.b, show.lights, show.volumetric,
               show.bloom);
    // With no start the controller slot is still empty, and the update must cope with that. The
    // marker 10 shows that no placement was written.
    scene.update();
    EXPECT_FALSE(scene.controller.has_value());
    EXPECT_EQ(show.placements[0], marked(10.0f));
}

TEST_F(InfoPages, a_show_without_the_cube_is_an_error_naming_it_before_anything_changes) {
    Show show({"wolf", "tree"});
    kav::InfoScene scene;
    scene.init(show.camera, show.visible, show.models, show.placements, show.a, show.b, show.lights, show.volumetric,
               show.bloom);
    try {
        // The cube has to be looked up before the first write: the visible names, the volumetric
        // switch and the controller slot are all checked for their old values after the error.
        scene.start(2);
        FAIL() << "no error";
    } catch (const lmr::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("'infocube'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(show.visible, (std::vector<std::string>{"base_plate"}));
    EXPECT_FALSE(show.volumetric);
    EXPECT_FALSE(scene.controller.has_value());
}

TEST_F(InfoPages, a_moved_controller_keeps_its_tracks_and_dies_safely_without_a_composition) {
    // A precondition of the test: with a composition active, the moves and destructions below
    // would not exercise the case it is named for.
    ASSERT_EQ(lmr::current_composition(), nullptr);
    Show show({"infocube"});
    std::optional<kav::infoscene_ctrl::SceneController> slot;
    // The controller is built as a temporary and moved into the slot, so the checks on its keys
    // and playing flags read state that has been through a move.
    kav::place_controller(slot, kav::infoscene_ctrl::SceneController(1, show.context, 0));
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(slot->execution_order(), 5);
    EXPECT_EQ(slot->rotation_track_1.keys.size(), 3u);
    EXPECT_TRUE(slot->rotation_track_1.playing);
    EXPECT_FALSE(slot->color_track.playing);
    // Replaces a live controller. The key count drops from 3 to 2 and the colour track now plays,
    // so nothing of page 1 remains.
    kav::place_controller(slot, kav::infoscene_ctrl::SceneController(0, show.context, 0));
    EXPECT_EQ(slot->page, 0);
    EXPECT_EQ(slot->rotation_track_1.keys.size(), 2u);
    EXPECT_TRUE(slot->color_track.playing);
    // Destroys the last controller inside the test body, while the show it was built on still
    // exists.
    slot.reset();
}

} // namespace
