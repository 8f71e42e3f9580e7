// Input through the callbacks a running composition installs, frame by frame:
// the pressed, held and released bits, scroll sums, typed characters, the
// clamping of key and button numbers, and a real key press and pointer movement sent
// to the window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "framework_support.hpp"
#include "lmr/composition.hpp"
#include "lmr/context_vulkan.hpp"
#include "lmr/input_snapshot.hpp"
#include "lmr/invokee.hpp"
#include "lmr/sequential_invoker.hpp"
#include "lmr/varying_update_timer.hpp"

namespace {

// The callbacks installed on the window, called as GLFW would call them.
struct installed_callbacks {
    // GLFW has no getter for callbacks, but each setter returns the previous one. Setting null and
    // putting the result straight back reads it without a lasting change; where nothing was
    // installed, the field ends up null.
    explicit installed_callbacks(GLFWwindow* w) : mWindow(w) {
        mKey = glfwSetKeyCallback(w, nullptr);
        glfwSetKeyCallback(w, mKey);
        mButton = glfwSetMouseButtonCallback(w, nullptr);
        glfwSetMouseButtonCallback(w, mButton);
        mScroll = glfwSetScrollCallback(w, nullptr);
        glfwSetScrollCallback(w, mScroll);
        mChar = glfwSetCharCallback(w, nullptr);
        glfwSetCharCallback(w, mChar);
    }
    // Scancode and modifiers are sent as 0, so what the tests see depends on the key number and
    // the action alone.
    void key(int key, int action) const { mKey(mWindow, key, 0, action, 0); }
    void button(int button, int action) const { mButton(mWindow, button, action, 0); }
    void scroll(double x, double y) const { mScroll(mWindow, x, y); }
    void character(unsigned int c) const { mChar(mWindow, c); }
    bool all_installed() const { return mKey && mButton && mScroll && mChar; }

    GLFWwindow* mWindow;
    GLFWkeyfun mKey;
    GLFWmousebuttonfun mButton;
    GLFWscrollfun mScroll;
    GLFWcharfun mChar;
};

// Runs a script in its update: first checks the snapshot of this frame, then sends events.
class scripted : public lmr::invokee {
public:
    using step = std::function<void(const lmr::input_snapshot&, const installed_callbacks&)>;
    // Steps are keyed by frame number starting at 1, and frames without a step simply pass. frames
    // must be at least 1, since update() compares for equality after counting up.
    scripted(lmr::window& w, std::map<int, step> steps, int frames)
        : mWindow(w), mSteps(std::move(steps)), mFrames(frames) {}
    void update() override {
        ++mFrame;
        // Read again in every frame, because the callbacks are there only while the composition
        // runs. The flag below is combined with its old value, so a single frame without them
        // leaves it false for good.
        const installed_callbacks callbacks(mWindow.handle());
        mCallbacksInstalled = mCallbacksInstalled && callbacks.all_installed();
        if (auto it = mSteps.find(mFrame); it != mSteps.end()) {
            it->second(lmr::current_composition()->input(), callbacks);
        }
        if (mFrame == mFrames) {
            lmr::current_composition()->stop();
        }
    }
    int mFrame = 0;
    bool mCallbacksInstalled = true;

private:
    lmr::window& mWindow;
    std::map<int, step> mSteps;
    int mFrames;
};

class input_test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lmr::context().is_glfw_initialized()) << "needs a display (run under xvfb-run)";
        lmr_test::initialize_context_once();
        // No presentation queue: the loop drives input and elements, not frames of this window.
        mWindow = lmr_test::open_window("input", {200, 200}, 1, false);
    }
    // The window is closed before the count is checked, so validation errors caused by closing it
    // fail the test too.
    void TearDown() override {
        lmr::context().close_window(*mWindow);
        EXPECT_EQ(lmr_test::validation_error_count(), 0u);
    }
    // start() returns once the element has stopped the loop, so the locals whose addresses the
    // composition holds outlive its use of them. The checks after it make sure that the script ran
    // for exactly the requested frames and that the window was given back.
    void run(std::map<int, scripted::step> steps, int frames) {
        scripted element(*mWindow, std::move(steps), frames);
        lmr::varying_update_timer timer;
        lmr::sequential_invoker invoker;
        lmr::composition comp(timer, invoker, {mWindow}, {&element});
        comp.start();
        EXPECT_EQ(element.mFrame, frames);
        EXPECT_TRUE(element.mCallbacksInstalled);
        // Removed when the loop ended.
        EXPECT_FALSE(installed_callbacks(mWindow->handle()).all_installed());
        EXPECT_FALSE(mWindow->is_in_use());
    }
    lmr::window* mWindow = nullptr;
};

constexpr int pressed = lmr::input_pressed;
constexpr int held = lmr::input_held;
constexpr int released = lmr::input_released;

TEST_F(input_test, events_between_two_polls_are_seen_in_exactly_one_frame_and_held_keys_carry_over) {
    // Events sent during frame n are handed over after it and read in frame n + 1.
    std::map<int, scripted::step> steps{
        {1,
         [](const lmr::input_snapshot&, const installed_callbacks& cb) {
             cb.key(GLFW_KEY_A, GLFW_PRESS);
             cb.key(GLFW_KEY_A, GLFW_RELEASE);
             cb.key(GLFW_KEY_B, GLFW_PRESS);
             cb.key(GLFW_KEY_B, GLFW_REPEAT);
             cb.key(-1, GLFW_PRESS);
             cb.button(9, GLFW_PRESS);
             cb.button(-3, GLFW_PRESS);
             // The two scroll events add up to 1.0 + 0.5 = 1.5 and 2.0 - 0.25 = 1.75. These values
             // are exact in binary, so the next step can compare with plain equality.
             cb.scroll(1.0, 2.0);
             cb.scroll(0.5, -0.25);
             cb.character('x');
             cb.character(0x263A);
         }},
        {2,
         [](const lmr::input_snapshot& s, const installed_callbacks& cb) {
             // A went down and up between two polls. Both edges are kept and only the held bit is
             // gone, so a quick tap is not lost to code that looks once per frame.
             EXPECT_EQ(s.key_states[lmr::key_a], pressed | released);
             EXPECT_EQ(s.key_states[lmr::key_b], pressed | held);
             EXPECT_EQ(s.key_states[lmr::key_unknown], pressed | held) << "key -1 is clamped to 0";
             EXPECT_EQ(s.mouse_button_states[7], pressed | held) << "button 9 counts as 7";
             EXPECT_EQ(s.mouse_button_states[0], pressed | held) << "a negative button counts as 0";
             EXPECT_EQ(s.scroll_delta, (std::pair{1.5, 1.75}));
             EXPECT_EQ(s.typed_characters, (std::vector<std::uint32_t>{'x', 0x263A}));
             EXPECT_TRUE(s.key_pressed(lmr::key_a) && s.key_released(lmr::key_a) && !s.key_held(lmr::key_a));
             cb.key(GLFW_KEY_B, GLFW_REPEAT);
         }},
        {3,
         [](const lmr::input_snapshot& s, const installed_callbacks& cb) {
             EXPECT_EQ(s.key_states[lmr::key_a], 0);
             // The pressed bit lasts one frame, and neither the repeat sent in frame 1 nor the one
             // in frame 2 may bring it back.
             EXPECT_EQ(s.key_states[lmr::key_b], held) << "repeats change nothing";
             EXPECT_EQ(s.mouse_button_states[7], held);
             EXPECT_EQ(s.scroll_delta, (std::pair{0.0, 0.0}));
             EXPECT_TRUE(s.typed_characters.empty());
             cb.key(GLFW_KEY_B, GLFW_RELEASE);
             cb.button(7, GLFW_RELEASE);
         }},
        {4,
         [](const lmr::input_snapshot& s, const installed_callbacks&) {
             EXPECT_EQ(s.key_states[lmr::key_b], released);
             EXPECT_EQ(s.mouse_button_states[7], released);
             // Button 0 got a press through the clamped -3 and never a release, so it stays held
             // while button 7 goes through released to 0.
             EXPECT_EQ(s.mouse_button_states[0], held);
         }},
        {5,
         [](const lmr::input_snapshot& s, const installed_callbacks&) {
             EXPECT_EQ(s.key_states[lmr::key_b], 0);
             EXPECT_EQ(s.mouse_button_states[7], 0);
         }},
    };
    run(std::move(steps), 5);
}

TEST_F(input_test, cursor_requests_are_carried_out_at_the_hand_over_and_a_mode_switch_gives_no_movement) {
    // Names the window as the focused one by hand, since the snapshot is expected to belong to it
    // in the second step.
    lmr::set_focused_window(mWindow);
    std::map<int, scripted::step> steps{
        {1,
         [](const lmr::input_snapshot& s, const installed_callbacks&) {
             // Casting const away is valid because the snapshot behind the reference is the
             // composition's own, which input() hands out as non-const.
             auto& request = const_cast<lmr::input_snapshot&>(s);
             request.requested_cursor_position = std::pair{10.0, 20.0};
         }},
        {2,
         [this](const lmr::input_snapshot& s, const installed_callbacks&) {
             EXPECT_EQ(s.window, mWindow);
             EXPECT_EQ(mWindow->cursor_position(), (std::pair{10.0, 20.0}));
             auto& request = const_cast<lmr::input_snapshot&>(s);
             // Centring and capturing both move the cursor without the user doing so. Both are
             // asked for in frame 2, and frame 4 must still see a movement of 0, with the mode
             // request gone so that it is not carried out twice.
             request.center_cursor_requested = true;
             request.requested_cursor_mode = lmr::cursor::disabled;
         }},
        {4,
         [this](const lmr::input_snapshot& s, const installed_callbacks&) {
             EXPECT_EQ(mWindow->cursor_mode(), lmr::cursor::disabled);
             EXPECT_TRUE(s.cursor_disabled);
             EXPECT_EQ(s.cursor_delta, (std::pair{0.0, 0.0}));
             EXPECT_FALSE(s.requested_cursor_mode.has_value());
         }},
    };
    run(std::move(steps), 4);
}

// Sends `action` (xdotool's command and arguments, the window put in after the
// command) in the first frame and runs frames until a snapshot shows what it
// sent, which arrives with some later poll: true when one did.
bool x_server_input_reaches_a_snapshot(lmr::window& window, const std::string& command, const std::string& arguments,
                                       std::function<bool(const lmr::input_snapshot&)> arrived) {
    EXPECT_EQ(std::system("command -v xdotool > /dev/null"), 0) << "xdotool is needed (scripts/install-deps.sh)";
    const auto x11 = static_cast<unsigned long>(glfwGetX11Window(window.handle()));
    bool seen = false;
    std::map<int, scripted::step> steps;
    steps[1] = [&](const lmr::input_snapshot&, const installed_callbacks&) {
        const auto line = fmt::format("xdotool {} --window {} {}", command, x11, arguments);
        // std::system waits for xdotool to exit, so the input has been sent by the end of this
        // step, though the window may receive it some polls later.
        EXPECT_EQ(std::system(line.c_str()), 0) << line;
    };
    for (int frame = 2; frame <= 400; ++frame) {
        steps[frame] = [&](const lmr::input_snapshot& s, const installed_callbacks&) {
            // Once seen is true, arrived is not called again. Looking in every frame matters for
            // conditions that hold in a single snapshot, such as a key's pressed bit.
            seen = seen || arrived(s);
            if (seen) {
                lmr::current_composition()->stop();
            }
        };
    }
    // Frame 401 has no step of its own and is the upper bound: if the input never arrives, the
    // element stops there and the function returns false instead of running on.
    scripted element(window, std::move(steps), 401);
    lmr::varying_update_timer timer;
    lmr::sequential_invoker invoker;
    lmr::composition comp(timer, invoker, {&window}, {&element});
    comp.start();
    return seen;
}

TEST_F(input_test, a_key_sent_to_the_window_by_the_x_server_reaches_the_snapshot) {
    // Asks for the pressed bit, not the held one: xdotool's press and release may both fall
    // between two polls, and then the key is never seen as held.
    EXPECT_TRUE(x_server_input_reaches_a_snapshot(*mWindow, "key", "q", [](const lmr::input_snapshot& s) {
        return s.key_pressed(lmr::key_q);
    })) << "the key press never reached the snapshot";
}

// The hand-over does not ask the X server where the cursor is: the position comes from
// the pointer's motion events.
TEST_F(input_test, a_pointer_moved_by_the_x_server_reaches_the_snapshot_as_the_cursor_position) {
    lmr::set_focused_window(mWindow);
    // With a window given, xdotool takes the coordinates relative to that window, so 37 and 61 can
    // be compared directly with the snapshot's cursor position.
    EXPECT_TRUE(x_server_input_reaches_a_snapshot(*mWindow, "mousemove", "37 61", [this](const lmr::input_snapshot& s) {
        return s.window == mWindow && s.cursor_position == std::pair{37.0, 61.0};
    })) << "the pointer's position never reached the snapshot";
}

} // namespace
