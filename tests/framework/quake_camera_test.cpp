// The free-flying camera over synthetic input snapshots and a set clock: movement
// along its own axes with the speed multipliers, mouse look, the placement print
// on Ctrl+I and the cursor requests of its enabling and disabling hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "input_fixture.hpp"
#include "lmr/quake_camera.hpp"
#include "lmr/sequential_invoker.hpp"
#include "lmr/to_string.hpp"

namespace {

using namespace lmr;

// Compares by component with a tolerance because the values come from float rotations and
// products. The label names the table row in a failure message.
void expect_vec(const glm::vec3& actual, const glm::vec3& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

// The camera looks along its own negative z axis. The third column of the model matrix is that z
// axis in world space, so an unmoved camera gives (0, 0, -1).
glm::vec3 forward_of(const quake_camera& c) {
    return -glm::vec3(c.model_matrix()[2]);
}
glm::vec3 right_of(const quake_camera& c) {
    return glm::vec3(c.model_matrix()[0]);
}

// The expected vector is the displacement from the starting position, not the final position.
struct move_case {
    const char* name;
    std::vector<key_code> held;
    double time_step;
    glm::vec3 expected;
};

// The distance is move speed times multiplier times time step: 4.5 * 0.1 = 0.45 plain, 4.5 * 6 *
// 0.1 = 2.7 with left Shift and 4.5 * 0.2 * 0.1 = 0.09 with left Control. Directions are summed
// without normalising, so W and D together move 0.45 along both axes, about 0.64 in total.
TEST(quake_camera, keys_move_along_the_camera_axes_at_the_speed_of_the_held_multiplier) {
    const std::vector<move_case> cases = {
        {"W", {key_w}, 0.1, {0, 0, -0.45f}},
        {"S", {key_s}, 0.1, {0, 0, 0.45f}},
        {"D", {key_d}, 0.1, {0.45f, 0, 0}},
        {"A", {key_a}, 0.1, {-0.45f, 0, 0}},
        {"E", {key_e}, 0.1, {0, 0.45f, 0}},
        {"Q", {key_q}, 0.1, {0, -0.45f, 0}},
        {"W with left Shift", {key_w, key_left_shift}, 0.1, {0, 0, -2.7f}},
        {"W with left Control", {key_w, key_left_control}, 0.1, {0, 0, -0.09f}},
        {"W with both: Control wins", {key_w, key_left_shift, key_left_control}, 0.1, {0, 0, -0.09f}},
        {"W with right Shift and right Control: no multiplier",
         {key_w, key_right_shift, key_right_control},
         0.1,
         {0, 0, -0.45f}},
        {"W and S cancel", {key_w, key_s}, 0.1, {0, 0, 0}},
        {"W and D add up", {key_w, key_d}, 0.1, {0.45f, 0, -0.45f}},
        {"all six cancel", {key_w, key_s, key_a, key_d, key_e, key_q}, 0.1, {0, 0, 0}},
        {"a time step of 0 moves nothing", {key_w, key_d, key_e}, 0.0, {0, 0, 0}},
        {"W for 0.5 s", {key_w}, 0.5, {0, 0, -2.25f}},
    };
    for (const auto& c : cases) {
        // A new composition and camera for each row keep held keys and positions from carrying
        // over into the next row.
        lmr_test::input_composition composition;
        composition.mClock.mDelta = c.time_step;
        quake_camera camera;
        // Starting away from the origin shows that the movement is added to the current
        // translation and does not replace it.
        camera.set_translation({1, 2, 3});
        for (auto key : c.held) {
            composition.hold({key});
        }
        camera.update();
        expect_vec(camera.translation(), glm::vec3(1, 2, 3) + c.expected, c.name);
    }
}

TEST(quake_camera, movement_follows_the_camera_orientation) {
    lmr_test::input_composition composition;
    composition.mClock.mDelta = 0.1;
    quake_camera camera;
    camera.look_along({1, 0, 0});
    composition.hold({key_w, key_a});
    camera.update();
    // Forward is +x, left is -z.
    expect_vec(camera.translation(), {0.45f, 0, -0.45f}, "looking along +x");

    // Looking up, the forward key climbs.
    quake_camera climber;
    climber.look_along(glm::normalize(glm::vec3(0, 1, -1)));
    // The climb expected below has no sideways part, so the A key held for the first camera must
    // no longer count after this call. The time step of 0.1 stays in force.
    composition.next_frame();
    composition.hold({key_w});
    climber.update();
    // The camera is tilted up by 45 degrees, so the step of 0.45 splits into about 0.318 upwards
    // and 0.318 along -z.
    expect_vec(climber.translation(), 0.45f * glm::normalize(glm::vec3(0, 1, -1)), "looking up");
}

TEST(quake_camera, mouse_look_turns_towards_the_cursor_movement) {
    struct look_case {
        const char* name;
        std::pair<double, double> cursor_delta; // previous minus current position
        glm::vec3 expected_forward;
    };
    // A cursor movement of 100 times the default rotation speed of 0.001 gives 0.1 rad, the angle
    // behind the expected vectors.
    const float s = std::sin(0.1f);
    const float c = std::cos(0.1f);
    const std::vector<look_case> cases = {
        {"cursor right by 100: turns right by 0.1 rad", {-100, 0}, {s, 0, -c}},
        {"cursor left by 100: turns left", {100, 0}, {-s, 0, -c}},
        {"cursor down by 100: tilts down", {0, -100}, {0, -s, -c}},
        {"cursor up by 100: tilts up", {0, 100}, {0, s, -c}},
        {"no movement", {0, 0}, {0, 0, -1}},
    };
    for (const auto& lc : cases) {
        lmr_test::input_composition composition;
        quake_camera camera;
        composition.mInput.cursor_delta = lc.cursor_delta;
        camera.update();
        expect_vec(forward_of(camera), lc.expected_forward, lc.name);
    }
}

TEST(quake_camera, yaw_turns_about_the_world_vertical_and_pitch_about_the_camera_horizontal) {
    lmr_test::input_composition composition;
    quake_camera camera;
    // The tilt has to come first: on a level camera the world vertical and the camera's own up
    // axis coincide, and a turn about either would look the same.
    composition.mInput.cursor_delta = {0, 500}; // tilt up by 0.5 rad
    camera.update();
    composition.next_frame();
    composition.mInput.cursor_delta = {-1000, 0}; // then turn right by 1 rad
    camera.update();
    // A turn about the world vertical keeps the right axis level and the tilt as it was.
    EXPECT_NEAR(right_of(camera).y, 0.0f, 1e-6f);
    // Turning about the tilted camera's own up axis would leave the right axis at a height of
    // about -0.40, which is -sin(1) * sin(0.5), and would change the height of the forward axis as
    // well.
    EXPECT_NEAR(forward_of(camera).y, std::sin(0.5f), 1e-5f);
    expect_vec(right_of(camera), {std::cos(1.0f), 0, std::sin(1.0f)}, "right axis after the turn");
}

// Runs the camera's update over the snapshot and returns what it printed.
std::string printed_by_update(quake_camera& camera) {
    // The capture spans this one update, so messages logged while the camera was set up are not
    // counted.
    testing::internal::CaptureStdout();
    camera.update();
    return testing::internal::GetCapturedStdout();
}

std::vector<std::string> info_messages(const std::string& output) {
    // Each record is "INFO: <message> | file[...] line[...]\n"; a message may span lines.
    std::vector<std::string> messages;
    std::size_t at = 0;
    while ((at = output.find("INFO: ", at)) != std::string::npos) {
        // The end is found by the location suffix and not by a line break, so a matrix printed
        // over several lines stays one message.
        const auto end = output.find(" | file[quake_camera.cpp] line[", at);
        if (end == std::string::npos) {
            // Without a suffix there is no end to cut at, so the failure is recorded and the
            // messages found so far are returned.
            ADD_FAILURE() << "record without the location suffix: " << output.substr(at);
            break;
        }
        // The 6 is the length of the prefix "INFO: ", which is left out of the message.
        messages.push_back(output.substr(at + 6, end - at - 6));
        at = end;
    }
    return messages;
}

TEST(quake_camera, control_and_i_prints_the_placement_once_per_press) {
    struct print_case {
        const char* name;
        std::vector<key_code> pressed;
        std::vector<key_code> held;
        std::size_t expected_records;
    };
    const std::vector<print_case> cases = {
        {"left Control held, I pressed", {key_i}, {key_left_control}, 5},
        {"right Control held, I pressed", {key_i}, {key_right_control}, 5},
        {"Control pressed together with I", {key_i, key_left_control}, {}, 5},
        {"I held from an earlier press", {}, {key_i, key_left_control}, 0},
        {"I pressed without Control", {key_i}, {}, 0},
        {"I pressed with Shift only", {key_i}, {key_left_shift}, 0},
    };
    for (const auto& pc : cases) {
        lmr_test::input_composition composition;
        quake_camera camera;
        for (auto key : pc.pressed) {
            composition.press({key});
        }
        for (auto key : pc.held) {
            composition.hold({key});
        }
        EXPECT_EQ(info_messages(printed_by_update(camera)).size(), pc.expected_records) << pc.name;
    }
}

TEST(quake_camera, placement_print_of_a_camera_at_the_origin) {
    lmr_test::input_composition composition;
    quake_camera camera;
    composition.press({key_i});
    composition.hold({key_left_control});
    const auto messages = info_messages(printed_by_update(camera));
    // A line of the matrix text is one column of the glm matrix, with three decimals and a tab
    // before each number.
    const std::string identity = "\t1.000\t0.000\t0.000\t0.000\n"
                                 "\t0.000\t1.000\t0.000\t0.000\n"
                                 "\t0.000\t0.000\t1.000\t0.000\n"
                                 "\t0.000\t0.000\t0.000\t1.000\n";
    // The view matrix of an unmoved camera negates its second and third axes; the
    // general inverse leaves negative zeros, which keep their sign in the text.
    const std::string view = "\t1.000\t-0.000\t0.000\t-0.000\n"
                             "\t-0.000\t-1.000\t-0.000\t0.000\n"
                             "\t0.000\t-0.000\t-1.000\t-0.000\n"
                             "\t-0.000\t0.000\t-0.000\t1.000\n";
    // The view direction is the negated third axis, so its zeros become negative zeros and print
    // as -0.00. The comparison is exact, signs and record order included.
    const std::vector<std::string> expected = {
        "quake_camera's position: (0.00, 0.00, 0.00)", "quake_camera's view-dir: (-0.00, -0.00, -1.00)",
        "quake_camera's up-vec:   (0.00, 1.00, 0.00)", "quake_camera's position and orientation:\n" + identity,
        "quake_camera's view-mat:\n" + view,
    };
    EXPECT_EQ(messages, expected);
}

TEST(quake_camera, placement_print_after_moving) {
    lmr_test::input_composition composition;
    quake_camera camera;
    // The values are chosen for rounding to two decimals: 1.234 gives 1.23, -5.678 gives -5.68 and
    // 0.004 gives 0.00.
    camera.set_translation({1.234f, -5.678f, 0.004f});
    camera.look_along({1, 0, 0});
    composition.press({key_i});
    composition.hold({key_right_control});
    const auto messages = info_messages(printed_by_update(camera));
    // Stops the test on a wrong count, since the lines below index into the list.
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0], "quake_camera's position: (1.23, -5.68, 0.00)");
    // The comparison ends after the first component, because the other two are close to zero and
    // may print with either sign.
    EXPECT_EQ(messages[1].substr(0, 31), "quake_camera's view-dir: (1.00,");
    EXPECT_EQ(messages[3], "quake_camera's position and orientation:\n" + lmr::to_string(camera.model_matrix()));
    EXPECT_EQ(messages[4], "quake_camera's view-mat:\n" + lmr::to_string(camera.view_matrix()));
    // The two checks above take their expected text from to_string itself, so its format is pinned
    // here against literal text. The last column covers rounding: -0.0005 prints as -0.001, 0.0004
    // as 0.000.
    EXPECT_EQ(lmr::to_string(glm::mat4(glm::vec4(1, 2, 3, 4), glm::vec4(5, 6, 7, 8), glm::vec4(9, 10, 11, 12),
                                       glm::vec4(-0.0005f, 0.0004f, 0.0f, -0.25f))),
              "\t1.000\t2.000\t3.000\t4.000\n\t5.000\t6.000\t7.000\t8.000\n"
              "\t9.000\t10.000\t11.000\t12.000\n\t-0.001\t0.000\t0.000\t-0.250\n");
}

TEST(quake_camera, enabling_captures_the_cursor_and_disabling_gives_the_arrow_back) {
    lmr_test::input_composition composition;
    quake_camera camera;
    sequential_invoker invoker;
    const std::vector<invokee*> elements{&camera};

    invoker.invoke_handle_enablings(elements);
    // Checked with ASSERT because the next line dereferences the optional, which must not be empty
    // there.
    ASSERT_TRUE(composition.mInput.requested_cursor_mode.has_value());
    EXPECT_EQ(*composition.mInput.requested_cursor_mode, cursor::disabled);

    // Starts a frame with no cursor request, so that a request found afterwards can come only from
    // the call that follows.
    composition.next_frame();
    invoker.invoke_handle_disablings(elements); // still enabled: no hook
    EXPECT_FALSE(composition.mInput.requested_cursor_mode.has_value());

    // The hook runs in the invoker's next pass over the elements: the same call that did nothing
    // above now finds the camera disabled and asks for the arrow.
    camera.disable(false);
    invoker.invoke_handle_disablings(elements);
    ASSERT_TRUE(composition.mInput.requested_cursor_mode.has_value());
    EXPECT_EQ(*composition.mInput.requested_cursor_mode, cursor::arrow_cursor);
}

// The expected distances and angles of the movement and mouse look tests rest on these speeds and
// multipliers, so a changed default has to be carried over to their tables.
TEST(quake_camera, starts_with_the_default_speeds_and_element_defaults) {
    lmr_test::input_composition composition;
    quake_camera camera;
    EXPECT_FLOAT_EQ(camera.rotation_speed(), 0.001f);
    EXPECT_FLOAT_EQ(camera.move_speed(), 4.5f);
    EXPECT_FLOAT_EQ(camera.fast_multiplier(), 6.0f);
    EXPECT_FLOAT_EQ(camera.slow_multiplier(), 0.2f);
    EXPECT_EQ(camera.execution_order(), 0);
    // Finding the text at position 0 means the name starts with it. The number after it is left
    // open.
    EXPECT_EQ(camera.name.rfind("invokee #", 0), 0u);
    EXPECT_EQ(camera.model_matrix(), glm::mat4(1.0f));
}

} // namespace
