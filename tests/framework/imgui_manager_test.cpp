// The overlay manager: its image-count and cursor rules by table, and the real
// thing under Xvfb on the Vulkan device with the validation layer and
// synchronization validation on: an element clears the back buffer, the manager
// draws a small window with text over it, and the screen shows both. Each GPU test
// brings up the process-wide context once, so ctest runs each in a process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "framework_support.hpp"
#include "input_fixture.hpp"
#include "lmr/lmr.hpp"
#include "tsk/attachment.hpp"
#include "tsk/command_pool.hpp"

namespace {

// Both counts must come out as the largest of 2, the number of images and the number of frames.
// ImGui's Vulkan backend asserts a minimum image count of at least 2, which is why even {0, 0} has
// to give 2.
TEST(imgui_manager, image_counts_cover_the_swap_chain_images_and_the_frames_in_flight) {
    struct count_case {
        std::size_t images;
        std::size_t frames;
        std::uint32_t expected;
    };
    // {1, 1} is lifted to 2 by the floor, {4, 2} takes its 4 from the images, and {2, 3} and {1,
    // 5} take 3 and 5 from the frames.
    const std::vector<count_case> cases = {
        {3, 1, 3}, {1, 1, 2}, {0, 0, 2}, {2, 3, 3}, {4, 2, 4}, {2, 2, 2}, {1, 5, 5},
    };
    for (const auto& c : cases) {
        const auto counts = lmr::imgui_image_counts_for(c.images, c.frames);
        EXPECT_EQ(counts.mMinImageCount, c.expected) << c.images << " images, " << c.frames << " frames";
        EXPECT_EQ(counts.mImageCount, c.expected) << c.images << " images, " << c.frames << " frames";
    }
}

TEST(imgui_manager, overlay_cursors_map_to_the_framework_cursors) {
    // The two diagonal resizes, resize-all and not-allowed are expected to fall back to the arrow.
    // The last two rows are outside ImGui's list of cursors, one past its end and one below None,
    // and must reach the same fallback instead of indexing a table out of range.
    const std::vector<std::pair<ImGuiMouseCursor, lmr::cursor>> cases = {
        {ImGuiMouseCursor_None, lmr::cursor::hidden},
        {ImGuiMouseCursor_Arrow, lmr::cursor::arrow_cursor},
        {ImGuiMouseCursor_TextInput, lmr::cursor::ibeam_cursor},
        {ImGuiMouseCursor_ResizeAll, lmr::cursor::arrow_cursor},
        {ImGuiMouseCursor_ResizeNS, lmr::cursor::vertical_resize_cursor},
        {ImGuiMouseCursor_ResizeEW, lmr::cursor::horizontal_resize_cursor},
        {ImGuiMouseCursor_ResizeNESW, lmr::cursor::arrow_cursor},
        {ImGuiMouseCursor_ResizeNWSE, lmr::cursor::arrow_cursor},
        {ImGuiMouseCursor_Hand, lmr::cursor::hand_cursor},
        {ImGuiMouseCursor_NotAllowed, lmr::cursor::arrow_cursor},
        {ImGuiMouseCursor_COUNT, lmr::cursor::arrow_cursor},
        {-7, lmr::cursor::arrow_cursor},
    };
    for (const auto& [imgui_cursor, expected] : cases) {
        EXPECT_EQ(lmr::cursor_for_imgui_cursor(imgui_cursor), expected) << "ImGui cursor " << imgui_cursor;
    }
}

// Pure green, with every channel at 0 or 1, reads back the same whether or not the swap chain
// format applies the sRGB curve. The pixel checks below rely on that with their limits of 30 and
// 220.
constexpr std::array<float, 4> clear_colour{0.0f, 1.0f, 0.0f, 1.0f};

// Clears the back buffer (the frame's final pass, so it takes the image-available
// semaphore) and hands every frame to hooks: before the overlay's update, and
// after every element rendered. Stops the composition after a number of frames.
class clear_element : public lmr::invokee {
public:
    // The window is kept by reference and must outlive the element. frames must be at least 1:
    // update() compares mFrame + 1 with it for equality, so with 0 the loop would not be stopped
    // from here.
    clear_element(lmr::window& w, int frames) : mWindow(w), mFrames(frames) {}

    void initialize() override {
        // Besides clearing, this attachment decides the state in which the image reaches the
        // overlay: stored and ready for presentation. The overlay's own render pass starts from
        // that layout, so changing the store operation here would break the hand-over between the
        // two passes.
        auto target = tsk::attachment::declare(mWindow.swap_chain_image_format(), tsk::attachment_load_operation::clear,
                                               tsk::color(0), tsk::attachment_store_operation::store_for_presentation);
        target.mColorClearValue = clear_colour;
        std::vector<tsk::attachment> attachments{target};
        // A render pass must agree with the framebuffer it is used with in the number and formats
        // of its attachments. The window's extra attachments, here the depth buffer, are therefore
        // appended after the colour in the window's order.
        for (const auto& a : mWindow.additional_attachments()) {
            attachments.push_back(a);
        }
        mRenderpass = lmr::context().create_renderpass(std::move(attachments));
    }
    // The hook runs before the stop check, so it sees the last frame too. With 8 frames, stop() is
    // called while mFrame is 7, and that frame is still rendered: the first GPU test counts 8
    // overlay callbacks.
    void update() override {
        if (mOnUpdate) {
            mOnUpdate(mFrame);
        }
        if (mFrame + 1 == mFrames) {
            lmr::current_composition()->stop();
        }
    }
    void render() override {
        auto& queue = *mWindow.present_queue();
        auto command_buffer = lmr::context()
                                  .get_command_pool_for_queue_family(queue.family_index())
                                  .alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit);
        command_buffer->start_recording();
        // Nothing is drawn between begin and finish. The clear is done by the colour attachment's
        // load operation when the pass begins.
        command_buffer->begin_render_pass_for_framebuffer(mRenderpass, mWindow.current_back_buffer());
        command_buffer->finish_render_pass();
        command_buffer->finish_recording();
        // The image-available semaphore can be waited on by one submission per acquired image.
        // Consuming it here makes the clear wait for the image, and the overlay, which submits
        // later, has to be ordered after this work instead of waiting on the semaphore again.
        queue.submit(command_buffer, mWindow.consume_current_image_available_semaphore());
        // The GPU may still be executing the buffer when this function returns, and it must not be
        // freed until then. Ownership therefore moves to the window, after the submission that
        // still needs it.
        mWindow.handle_command_buffer_lifetime(std::move(command_buffer));
    }
    // mFrame is advanced here, at the end of the frame, so mOnUpdate and mAfterRender get the same
    // index for one frame, counted from 0.
    void render_second_stage() override {
        if (mAfterRender) {
            mAfterRender(mFrame);
        }
        ++mFrame;
    }
    // Releases the render pass when the element is finalized, not in the destructor, which runs
    // only when the test body ends.
    void finalize() override { mRenderpass = {}; }

    // Both hooks may stay empty; they are tested before each call. Set them before the loop
    // starts, or frame 0 is missed.
    std::function<void(int)> mOnUpdate;
    std::function<void(int)> mAfterRender;
    int mFrame = 0;

private:
    lmr::window& mWindow;
    int mFrames;
    tsk::owning_resource<tsk::renderpass_t> mRenderpass;
};

// The program entry's window: a depth attachment besides the colour.
lmr::window* open_overlay_window(lmr::window_size size, std::int64_t frames) {
    // Counting is set up before the window is opened, ahead of the work that the GPU tests judge
    // at their end by an error count of 0.
    lmr_test::count_validation_errors();
    lmr::window* w = lmr_test::open_window_with_queue("overlay test", size, frames);
    // This has to happen before the loop starts, because clear_element reads the additional
    // attachments in initialize() to build its render pass.
    w->set_additional_back_buffer_attachments(
        {tsk::attachment::declare(vk::Format::eD32Sfloat, tsk::attachment_load_operation::clear, tsk::depth_stencil(),
                                  tsk::attachment_store_operation::dont_care)});
    return w;
}

TEST(imgui_manager, draws_its_window_over_the_cleared_back_buffer) {
    constexpr int frames = 8;
    constexpr lmr::window_size size{320, 240};
    lmr::window* w = open_overlay_window(size, 2);
    clear_element app(*w, frames);
    lmr::imgui_manager overlay(*w->present_queue(), "imgui");
    EXPECT_EQ(overlay.execution_order(), 100000);
    EXPECT_EQ(overlay.name, "imgui");

    int callback_calls = 0;
    // Position and size are forced every frame with ImGuiCond_Always, so the rectangle is known
    // exactly and the pixel loop below can use fixed bounds.
    overlay.add_callback([&] {
        ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(160, 100), ImGuiCond_Always);
        ImGui::Begin("overlay test");
        ImGui::Text("Hello, overlay");
        ImGui::Text("frame %d", ImGui::GetFrameCount());
        ImGui::End();
        ++callback_calls;
    });
    std::vector<int> callback_order;
    // Stores the counter as the first callback left it. In frame 0 that is 1; if the callbacks ran
    // in the opposite order it would be 0.
    overlay.add_callback([&] { callback_order.push_back(callback_calls); });

    // Blocks until clear_element stops the composition. The lambdas capture locals by reference,
    // which works because those locals live past this call, and all the checks below look at the
    // finished run.
    lmr::start(lmr_test::validated_settings("overlay test"), *w, app, overlay);

    EXPECT_EQ(callback_calls, frames);
    // An assertion, not an expectation, because front() on an empty vector would be undefined
    // behaviour.
    ASSERT_EQ(callback_order.size(), std::size_t{frames});
    EXPECT_EQ(callback_order.front(), 1); // the second callback runs after the first
    // The same rule as in the table test, now with the real swap chain: the floor of 2, the images
    // the driver gave, and the 2 frames in flight the window was opened with.
    EXPECT_EQ(overlay.image_counts().mMinImageCount,
              std::max<std::uint32_t>({2u, static_cast<std::uint32_t>(w->number_of_swap_chain_images()), 2u}));

    // Loaded and left presentable, starting from the layout the final pass leaves;
    // the depth attachment's contents do not matter to the overlay.
    ASSERT_TRUE(overlay.renderpass().has_value());
    const auto& descriptions = (*overlay.renderpass())->attachment_descriptions();
    ASSERT_EQ(descriptions.size(), 2u);
    EXPECT_EQ(descriptions[0].format, w->swap_chain_image_format());
    EXPECT_EQ(descriptions[0].loadOp, vk::AttachmentLoadOp::eLoad);
    EXPECT_EQ(descriptions[0].storeOp, vk::AttachmentStoreOp::eStore);
    EXPECT_EQ(descriptions[0].initialLayout, vk::ImageLayout::ePresentSrcKHR);
    EXPECT_EQ(descriptions[0].finalLayout, vk::ImageLayout::ePresentSrcKHR);
    EXPECT_EQ(descriptions[1].loadOp, vk::AttachmentLoadOp::eDontCare);
    EXPECT_EQ(descriptions[1].storeOp, vk::AttachmentStoreOp::eDontCare);

    const auto pixels = lmr_test::screenshot(*w, size.mWidth, size.mHeight);
    ASSERT_EQ(pixels.size(), std::size_t{size.mWidth} * size.mHeight);
    // Pixels are stored row by row from the top left, so (150, 110) is at 110 * 320 + 150 = 35350.
    auto at = [&](std::uint32_t x, std::uint32_t y) { return pixels[std::size_t{y} * size.mWidth + x]; };
    auto is_clear_colour = [](lmr_test::rgb p) { return p.r < 30 && p.g > 220 && p.b < 30; };
    // Outside the overlay's window: the clear colour, everywhere.
    int outside_wrong = 0;
    int inside_clear = 0;
    int inside_bright = 0;
    for (std::uint32_t y = 0; y < size.mHeight; ++y) {
        for (std::uint32_t x = 0; x < size.mWidth; ++x) {
            // The rectangle follows from the callback's position and size: 20 + 160 = 180 and 20 +
            // 100 = 120, with the far edges excluded. Change the numbers in both places together.
            const bool inside = x >= 20 && x < 180 && y >= 20 && y < 120;
            const auto p = at(x, y);
            if (!inside && !is_clear_colour(p)) {
                ++outside_wrong;
            }
            if (inside && is_clear_colour(p)) {
                ++inside_clear;
            }
            // Asking for all three channels above 180 rules out both the green clear colour and
            // the dark window body, which leaves light pixels such as those of the text.
            if (inside && p.r > 180 && p.g > 180 && p.b > 180) {
                ++inside_bright; // text
            }
        }
    }
    EXPECT_EQ(outside_wrong, 0);
    EXPECT_EQ(inside_clear, 0);
    EXPECT_GT(inside_bright, 50);
    // The window's body is dark: its background is drawn over the green.
    const auto body = at(150, 110);
    // An undrawn background would leave green near 255 here. The limit sits well above black
    // because ImGui's default window background is slightly transparent and lets some green
    // through.
    EXPECT_LT(body.g, 140);
    EXPECT_LT(body.r, 120);
    EXPECT_EQ(lmr_test::validation_error_count(), 0u);
}

TEST(imgui_manager, switched_off_it_records_nothing_and_collects_no_wheel_or_characters) {
    // Frames 0 and 1 are shown, 2 to 4 are hidden, and 5 and 6 are shown again, which makes four
    // callback runs.
    constexpr int frames = 7;
    lmr::window* w = open_overlay_window({256, 192}, 1);
    clear_element app(*w, frames);
    lmr::imgui_manager overlay(*w->present_queue(), "imgui");

    // The values are copied out during the callback, since ImGui empties its wheel and character
    // input when its frame ends.
    struct seen_frame {
        int frame_count;
        float wheel;
        float wheel_h;
        std::vector<ImWchar> characters;
        float delta_time;
    };
    std::vector<seen_frame> seen;
    // The callback runs only in shown frames, so positions in seen are not frame numbers: seen[0]
    // and seen[1] are frames 0 and 1, seen[2] and seen[3] are frames 5 and 6.
    overlay.add_callback([&] {
        const ImGuiIO& io = ImGui::GetIO();
        seen.push_back({ImGui::GetFrameCount(), io.MouseWheel, io.MouseWheelH,
                        std::vector<ImWchar>(io.InputQueueCharacters.begin(), io.InputQueueCharacters.end()),
                        io.DeltaTime});
        ImGui::Begin("switched");
        ImGui::Text("on");
        ImGui::End();
    });
    // Frames 2 to 4 with the overlay's rendering off; wheel movement and typing
    // arrive in frame 1 (shown) and in frames 2 to 4 (hidden).
    app.mOnUpdate = [&](int frame) {
        auto& input = lmr::current_composition()->input();
        if (frame >= 1 && frame <= 4) {
            input.scroll_delta = {0.5, 2.0};
            input.typed_characters = {'a', 0, 0x10000};
        }
        // Written in every frame, in an update that comes before the overlay's, so the switch
        // already counts for the frame it is made in.
        overlay.render_enabled = frame < 2 || frame > 4;
    };
    std::vector<std::size_t> overlay_submissions;
    app.mAfterRender = [&](int) {
        // With one frame in flight, what the window waits on now was handed over in this frame.
        overlay_submissions.push_back(w->number_of_present_wait_semaphores());
    };

    // A clock that says every frame took no time.
    auto& ctx = lmr::context();
    lmr_test::set_clock clock;
    lmr::sequential_invoker invoker;
    // The loop is put together by hand, without lmr::start, so that it can be given this clock.
    // The context must be initialized before the loop starts, because the elements create their
    // Vulkan objects through it.
    ctx.initialize(lmr_test::validated_settings("overlay switch test"), lmr::start_core_features(),
                   lmr::start_vulkan12_features());
    lmr::composition loop(clock, invoker, {w}, {&app, &overlay});
    loop.start();

    // Frame 0 also waits for the font upload.
    EXPECT_EQ(overlay_submissions, (std::vector<std::size_t>{2, 1, 0, 0, 0, 1, 1}));
    ASSERT_EQ(seen.size(), 4u);
    // ImWchar has 16 bits here, and neither 0 nor 0x10000 is a character it can carry, so both are
    // expected as the replacement character U+FFFD and not dropped or cut short.
    const std::vector<ImWchar> typed{'a', 0xFFFD, 0xFFFD};
    // The pair in the snapshot is horizontal first: {0.5, 2.0} must arrive as 2.0 on the vertical
    // wheel and 0.5 on the horizontal one.
    EXPECT_EQ(seen[1].wheel, 2.0f);
    EXPECT_EQ(seen[1].wheel_h, 0.5f);
    EXPECT_EQ(seen[1].characters, typed);
    // Back on: nothing of what arrived while it was off.
    EXPECT_EQ(seen[2].wheel, 0.0f);
    EXPECT_EQ(seen[2].wheel_h, 0.0f);
    EXPECT_TRUE(seen[2].characters.empty());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // ImGui raises its frame count with every NewFrame. Frames 0, 1, 5 and 6 must therefore
        // count 1, 2, 3 and 4; a NewFrame issued while switched off would leave a gap.
        EXPECT_EQ(seen[i].frame_count, static_cast<int>(i) + 1) << "no new frame while off";
        // The clock reports a step of 0, yet ImGui requires a positive DeltaTime after its first
        // frame, so the manager has to put a positive value in its place.
        EXPECT_GT(seen[i].delta_time, 0.0f);
    }
    EXPECT_EQ(lmr_test::validation_error_count(), 0u);
}

TEST(imgui_manager, requests_the_cursor_of_what_the_mouse_is_over_once_unless_the_cursor_is_captured) {
    constexpr int frames = 9;
    lmr::window* w = open_overlay_window({256, 192}, 1);
    clear_element app(*w, frames);
    lmr::imgui_manager overlay(*w->present_queue(), "imgui");

    // Filled in by the callback of frame 0 and first used by the update of frame 1. This spares
    // the test any fixed numbers for where ImGui lays out the field.
    ImVec2 field_centre{-1.0f, -1.0f};
    overlay.add_callback([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(200, 100), ImGuiCond_Always);
        ImGui::Begin("cursor");
        // Static because ImGui edits the caller's buffer in place, so the text has to persist from
        // one frame to the next.
        static char text[32] = "type here";
        ImGui::InputText("field", text, sizeof(text));
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        field_centre = ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
        ImGui::End();
    });
    // Frames 1 to 3 over the text field, 4 and 5 away from it, 6 to 8 over it
    // again, with the cursor captured in frames 6 and 7.
    app.mOnUpdate = [&](int frame) {
        auto& input = lmr::current_composition()->input();
        const bool over_field = (frame >= 1 && frame <= 3) || frame >= 6;
        // The point (250, 180) is inside the 256 by 192 window but outside the 200 by 100 ImGui
        // window, so nothing there asks for a special cursor.
        input.cursor_position = over_field ? std::pair<double, double>{field_centre.x, field_centre.y}
                                           : std::pair<double, double>{250.0, 180.0};
        input.cursor_disabled = frame == 6 || frame == 7;
    };
    std::vector<int> requests;
    // Looks at the request after rendering, when the overlay's update has run; -1 stands for no
    // request. In the expected list 3 is the I-beam and 2 the arrow: the pointer enters the field
    // in frame 1, so the 3 appears in frame 2, and it leaves in frame 4, so the 2 appears in frame
    // 5.
    app.mAfterRender = [&](int) {
        const auto& request = lmr::current_composition()->input().requested_cursor_mode;
        requests.push_back(request ? static_cast<int>(*request) : -1);
    };

    lmr::start(lmr_test::validated_settings("overlay cursor test"), *w, app, overlay);

    // The overlay's cursor of a frame is requested in the next frame's update: the
    // I-beam once, the arrow once, nothing while captured, and the I-beam again
    // once the capture ends.
    EXPECT_EQ(requests, (std::vector<int>{-1, -1, 3, -1, -1, 2, -1, -1, 3}));
    EXPECT_EQ(lmr_test::validation_error_count(), 0u);
}

} // namespace

namespace {

// What the library saw of one frame's input.
struct seen_input {
    std::vector<int> keys_down;
    std::vector<int> mouse_down;
    bool ctrl, shift, alt, super;
    ImVec2 display_size;
};

TEST(imgui_manager, feeds_the_library_keys_modifiers_mouse_buttons_and_the_display_size_from_the_snapshot) {
    // One row is one frame: what the snapshot holds, then what ImGui must report. The flags at the
    // end default to false, so a row names them only as far as the one it needs.
    struct row {
        const char* what;
        std::vector<lmr::key_code> held_keys;
        std::vector<int> held_buttons;
        std::vector<int> keys_down;
        std::vector<int> mouse_down;
        bool ctrl = false, shift = false, alt = false;
    };
    // Modifier rows leave keys_down empty on purpose: Control, Shift and Alt must show up as
    // ImGui's flags and not in its key array as well.
    std::vector<row> rows{
        {"Tab", {lmr::key_tab}, {}, {ImGuiKey_Tab}, {}},
        {"Left", {lmr::key_left}, {}, {ImGuiKey_LeftArrow}, {}},
        {"Right", {lmr::key_right}, {}, {ImGuiKey_RightArrow}, {}},
        {"Up", {lmr::key_up}, {}, {ImGuiKey_UpArrow}, {}},
        {"Down", {lmr::key_down}, {}, {ImGuiKey_DownArrow}, {}},
        {"Page Up", {lmr::key_page_up}, {}, {ImGuiKey_PageUp}, {}},
        {"Page Down", {lmr::key_page_down}, {}, {ImGuiKey_PageDown}, {}},
        {"Home", {lmr::key_home}, {}, {ImGuiKey_Home}, {}},
        {"End", {lmr::key_end}, {}, {ImGuiKey_End}, {}},
        {"Insert", {lmr::key_insert}, {}, {ImGuiKey_Insert}, {}},
        {"Delete", {lmr::key_delete}, {}, {ImGuiKey_Delete}, {}},
        {"Backspace", {lmr::key_backspace}, {}, {ImGuiKey_Backspace}, {}},
        {"Space", {lmr::key_space}, {}, {ImGuiKey_Space}, {}},
        {"Enter", {lmr::key_enter}, {}, {ImGuiKey_Enter}, {}},
        {"Escape", {lmr::key_escape}, {}, {ImGuiKey_Escape}, {}},
        {"keypad Enter", {lmr::key_kp_enter}, {}, {ImGuiKey_KeyPadEnter}, {}},
        {"A", {lmr::key_a}, {}, {ImGuiKey_A}, {}},
        {"C", {lmr::key_c}, {}, {ImGuiKey_C}, {}},
        {"V", {lmr::key_v}, {}, {ImGuiKey_V}, {}},
        {"X", {lmr::key_x}, {}, {ImGuiKey_X}, {}},
        {"Y", {lmr::key_y}, {}, {ImGuiKey_Y}, {}},
        {"Z", {lmr::key_z}, {}, {ImGuiKey_Z}, {}},
        {"a key the library is not told about", {lmr::key_b}, {}, {}, {}},
        {"two keys", {lmr::key_home, lmr::key_z}, {}, {ImGuiKey_Home, ImGuiKey_Z}, {}},
        {"left Control", {lmr::key_left_control}, {}, {}, {}, true},
        {"right Control", {lmr::key_right_control}, {}, {}, {}, true},
        {"left Shift", {lmr::key_left_shift}, {}, {}, {}, false, true},
        {"right Shift", {lmr::key_right_shift}, {}, {}, {}, false, true},
        {"left Alt", {lmr::key_left_alt}, {}, {}, {}, false, false, true},
        {"right Alt", {lmr::key_right_alt}, {}, {}, {}, false, false, true},
        {"Super is not passed on", {lmr::key_left_super, lmr::key_right_super}, {}, {}, {}},
        {"nothing held", {}, {}, {}, {}},
    };
    // ImGui's MouseDown array has five entries, so buttons 0 to 4 map one to one. The row after
    // these holds buttons 5 to 7, which the snapshot can store but that array cannot.
    for (int button = 0; button < 5; ++button) {
        rows.push_back({"a mouse button", {}, {button}, {}, {button}});
    }
    rows.push_back({"buttons past the fifth are not passed on", {}, {5, 6, 7}, {}, {}});

    // Ties the length of the run to the table, 38 rows giving 38 frames, so a new row needs no
    // other change.
    const int frames = static_cast<int>(rows.size());
    constexpr lmr::window_size size{200, 150};
    lmr::window* w = open_overlay_window(size, 2);
    clear_element app(*w, frames);
    lmr::imgui_manager overlay(*w->present_queue(), "imgui");
    app.mOnUpdate = [&](int frame) {
        // Held only this frame; the overlay's update reads the snapshot after this one.
        auto& input = lmr::current_composition()->input();
        // Held keys carry over from frame to frame, so without this the key of one row would still
        // be down in the next and show up there as an unexpected extra.
        input.key_states.fill(0);
        input.mouse_button_states.fill(0);
        for (const auto key : rows[static_cast<std::size_t>(frame)].held_keys) {
            input.key_states[key] = lmr::input_held;
        }
        for (const int button : rows[static_cast<std::size_t>(frame)].held_buttons) {
            input.mouse_button_states[static_cast<std::size_t>(button)] = lmr::input_held;
        }
    };
    std::vector<seen_input> seen;
    overlay.add_callback([&] {
        const ImGuiIO& io = ImGui::GetIO();
        seen_input s{{}, {}, io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper, io.DisplaySize};
        for (int key = 0; key < ImGuiKey_COUNT; ++key) {
            // KeysDown is read by ImGuiKey value, so the manager has to store its keys under those
            // same numbers.
            if (io.KeysDown[key]) {
                s.keys_down.push_back(key);
            }
        }
        for (int button = 0; button < 5; ++button) {
            if (io.MouseDown[button]) {
                s.mouse_down.push_back(button);
            }
        }
        seen.push_back(std::move(s));
    });

    lmr::start(lmr_test::validated_settings("overlay input test"), *w, app, overlay);

    ASSERT_EQ(seen.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        SCOPED_TRACE(r.what);
        auto expected_keys = r.keys_down;
        // The callback collects keys in ascending index order, while a row may list them in
        // whatever order reads best, so the expected side is sorted before comparing.
        std::sort(expected_keys.begin(), expected_keys.end());
        EXPECT_EQ(seen[i].keys_down, expected_keys);
        EXPECT_EQ(seen[i].mouse_down, r.mouse_down);
        EXPECT_EQ(seen[i].ctrl, r.ctrl);
        EXPECT_EQ(seen[i].shift, r.shift);
        EXPECT_EQ(seen[i].alt, r.alt);
        EXPECT_FALSE(seen[i].super);
        EXPECT_EQ(seen[i].display_size.x, static_cast<float>(size.mWidth));
        EXPECT_EQ(seen[i].display_size.y, static_cast<float>(size.mHeight));
    }
    EXPECT_EQ(lmr_test::validation_error_count(), 0u);
}

} // namespace
