// The program kav as its users run it (see program_run.hpp), driven by key
// presses sent to its window and looked at through screenshots of that window.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.hpp"
#include "scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kav_test::count_of;
using kav_test::rgb;

constexpr int width = 640;
constexpr int height = 360;
// Every wait for the program is bounded; the bounds are generous for a loaded machine.
constexpr int poll_limit = 600; // tries of 100 ms

template <typename F> bool poll_until(F&& condition) {
    for (int i = 0; i < poll_limit; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

// Centers of rotation cached by an earlier run spare the computation.
const fs::path& prepared(const kav_test::scratch_folder& folder) {
    kav_test::link_runtime_entries(folder.path(), {"models", "shaders", "sound"});
    for (const auto& entry : fs::directory_iterator(KAV_RUNTIME_DIR)) {
        if (entry.path().extension() == ".cors") {
            fs::copy_file(entry.path(), folder.path() / entry.path().filename());
        }
    }
    return folder.path();
}

// One run of the show: started in the constructor, ended by Escape (or killed
// when a test leaves it running).
class ShowRun {
public:
    ShowRun() : mFolder("kav_show"), mRun(fs::path(KAV_RUNTIME_DIR) / "kav", prepared(mFolder), width, height) {}

    std::string out() const { return mRun.out(); }
    std::string err() const { return mRun.err(); }
    std::size_t validation_errors() const { return mRun.validation_errors(); }
    // The layer's status line said synchronization validation was on: the count of
    // validation errors comes from a run that looked for hazards.
    bool synchronization_validation_on() const { return mRun.synchronization_validation_on(); }
    bool alive() { return mRun.alive(); }
    // The exit status once the program ended by itself, or -1.
    int wait_for_exit() { return mRun.wait_for_exit(60s); }
    bool find_window() { return mRun.find_window(); }

    void send(const std::string& action, const std::string& name) {
        if (!mRun.send(action, name)) {
            ADD_FAILURE() << "xdotool " << action << " " << name << " was refused";
        }
    }
    void key(const std::string& name) { send("key", name); }
    void key_down(const std::string& name) { send("keydown", name); }
    void key_up(const std::string& name) { send("keyup", name); }
    // C held while the digit is pressed.
    void c_with(const std::string& digit) {
        key_down("c");
        std::this_thread::sleep_for(200ms);
        key(digit);
        std::this_thread::sleep_for(200ms);
        key_up("c");
    }

    // Presses a key until its line has appeared once more on standard output. A
    // press is repeated only when its line has not come for a long while (the
    // first frames may be slow), so a toggle is never pressed twice by mistake.
    bool key_until_new_line(const std::string& name, const std::string& line) {
        const std::size_t before = count_of(out(), line);
        for (int press = 0; press < 6; ++press) {
            key(name);
            for (int i = 0; i < 100; ++i) {
                if (count_of(out(), line) > before) {
                    return true;
                }
                std::this_thread::sleep_for(100ms);
            }
        }
        return false;
    }

    // The mode the last switch line names: true for debug mode.
    bool last_switch_was_to_debug() const {
        const std::string text = out();
        const auto debug = text.rfind(debug_line);
        const auto automatic = text.rfind(automatic_line);
        return debug != std::string::npos && (automatic == std::string::npos || automatic < debug);
    }

    // Debug mode within the show's first second, before any page has started. Keys
    // sent while the program sets up are lost, so F1 is pressed every tenth of a
    // second until the first switch line comes. A press that reached the next frame
    // switches back to automatic mode, which restarts the show; F1 is then pressed
    // once more at once, long before that show's first second is over.
    bool enter_debug_mode_at_once() {
        using clock = std::chrono::steady_clock;
        auto last_press = clock::now() - 1s;
        auto switches = [this] { return count_of(out(), debug_line) + count_of(out(), automatic_line); };
        for (int i = 0; switches() == 0; ++i) {
            if (i > 6000) {
                return false;
            }
            if (clock::now() - last_press >= 100ms) {
                key("F1");
                last_press = clock::now();
            }
            std::this_thread::sleep_for(10ms);
        }
        std::size_t answered = switches();
        auto quiet_since = clock::now();
        while (clock::now() - quiet_since < 1500ms) {
            const std::size_t now = switches();
            if (now != answered) {
                answered = now;
                quiet_since = clock::now();
            }
            if (!last_switch_was_to_debug() && clock::now() - last_press >= 200ms) {
                key("F1");
                last_press = clock::now();
            }
            std::this_thread::sleep_for(10ms);
        }
        return last_switch_was_to_debug();
    }

    // The window as the X server shows it, row by row.
    std::vector<rgb> screenshot() const {
        std::vector<rgb> pixels = mRun.screenshot();
        if (pixels.empty()) {
            ADD_FAILURE() << "no screenshot of the window";
        }
        return pixels;
    }

    // Presses R until the camera's lines come once more; the translation printed last.
    std::vector<float> print_camera() {
        if (!key_until_new_line("r", "Camera Translation:")) {
            return {};
        }
        static const std::regex line(R"(Camera Translation: \(([^,]+),([^,]+),([^)]+)\)\n)");
        const std::string text = out();
        std::vector<float> last;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
            last = {std::stof((*it)[1]), std::stof((*it)[2]), std::stof((*it)[3])};
        }
        return last;
    }

    static constexpr const char* debug_line = "Switched to Debug Mode. All Scenes Stopped.\n";
    static constexpr const char* automatic_line = "Switched to Automatic Mode. Restarting Scenes.\n";

private:
    kav_test::scratch_folder mFolder;
    kav_test::program_run mRun;
};

// The colour of each face's band across the top of its page.
struct Marker {
    std::string name;
    float r, g, b;
};
const Marker amber{"amber", 0.95f, 0.7f, 0.2f};
const Marker cyan{"cyan", 0.2f, 0.8f, 0.95f};
const Marker magenta{"magenta", 0.95f, 0.3f, 0.75f};
const Marker green{"green", 0.35f, 0.9f, 0.35f};
const Marker orange{"orange", 0.95f, 0.4f, 0.2f};
const Marker violet{"violet", 0.6f, 0.45f, 0.95f};

// The marker whose hue is nearest to the pixel's, or none for a dark pixel.
std::string marker_of(const rgb& p) {
    const float sum = static_cast<float>(p.r + p.g + p.b);
    if (sum < 120.0f) {
        return "dark";
    }
    std::string best;
    float best_distance = 1e9f;
    for (const Marker& m : {amber, cyan, magenta, green, orange, violet}) {
        const float ms = m.r + m.g + m.b;
        const float dr = static_cast<float>(p.r) / sum - m.r / ms;
        const float dg = static_cast<float>(p.g) / sum - m.g / ms;
        const float db = static_cast<float>(p.b) / sum - m.b / ms;
        const float d = dr * dr + dg * dg + db * db;
        if (d < best_distance) {
            best_distance = d;
            best = m.name;
        }
    }
    return best;
}

// The band of the face turned towards the camera, a little below the face's top edge.
std::string face_marker(const std::vector<rgb>& pixels) {
    if (pixels.empty()) {
        return "no screenshot";
    }
    return marker_of(pixels[113 * width + width / 2]);
}

// Bright pixels in a box of the picture.
int bright_pixels(const std::vector<rgb>& pixels, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1 && !pixels.empty(); ++y) {
        for (int x = x0; x < x1; ++x) {
            const rgb& p = pixels[static_cast<std::size_t>(y * width + x)];
            n += (p.r + p.g + p.b > 450) ? 1 : 0;
        }
    }
    return n;
}

TEST(show_program, each_information_page_turns_its_face_to_the_camera) {
    struct PageCase {
        std::string digit;
        int page;
        std::string marker;
    };
    // C with 1 to 6 starts pages 0, 2, 3, 4, 5, 1; pages 2 to 4 share their face.
    const std::vector<PageCase> cases{
        {"1", 0, "amber"}, {"2", 2, "cyan"}, {"3", 3, "cyan"}, {"4", 4, "cyan"}, {"5", 5, "magenta"}, {"6", 1, "green"},
    };

    ShowRun show;
    ASSERT_TRUE(show.find_window());
    ASSERT_TRUE(show.key_until_new_line("F1", ShowRun::debug_line)) << show.out() << show.err();
    for (const PageCase& c : cases) {
        SCOPED_TRACE("C+" + c.digit + ", page " + std::to_string(c.page));
        show.c_with(c.digit);
        // The page switches the volumetric light on; off, the face is seen undimmed.
        show.key("F3");
        // The turn ends 2 s after the start; later frames keep the page's pose.
        std::this_thread::sleep_for(2500ms);
        EXPECT_EQ(face_marker(show.screenshot()), c.marker) << "once turned";
        std::this_thread::sleep_for(1000ms);
        EXPECT_EQ(face_marker(show.screenshot()), c.marker) << "a second later";
    }
    show.key("Escape");
    EXPECT_EQ(show.wait_for_exit(), 0) << show.err();
    EXPECT_EQ(show.validation_errors(), 0u);
    EXPECT_TRUE(show.synchronization_validation_on()) << show.out();
}

TEST(show_program, keys_switch_modes_overlay_camera_print_and_quit) {
    ShowRun show;
    ASSERT_TRUE(show.find_window());
    ASSERT_TRUE(show.enter_debug_mode_at_once()) << show.out() << show.err();

    // R prints where the camera is; the show's first frame may already have shown
    // the opening page, which puts it at (0, 0, 10).
    const auto before = show.print_camera();
    ASSERT_EQ(before.size(), 3u) << show.out();
    EXPECT_NE(show.out().find("Camera Back Vector: (0,0,1)\n"), std::string::npos) << show.out();

    // Space in debug mode restarts the show, which then updates the page slot by
    // the scene index alone: the program goes on.
    show.key("space");
    EXPECT_EQ(show.print_camera(), before);
    EXPECT_TRUE(show.alive());

    // The free-flying camera is an element now: W moves it forward (along -z).
    show.key_down("w");
    std::this_thread::sleep_for(400ms);
    show.key_up("w");
    const auto flown = show.print_camera();
    ASSERT_EQ(flown.size(), 3u);
    EXPECT_LT(flown[2], before[2] - 0.5f) << show.out();

    // A page with the volumetric light switched off: once its cyan face shows, the
    // window's corner, where the statistics window goes, is dark.
    const int box[] = {2, 22, 98, 60};        // the two lines of the statistics window
    const int third_line[] = {2, 62, 98, 78}; // where a second callback's first line would go
    show.c_with("2");
    show.key("F3");
    EXPECT_TRUE(poll_until([&] { return face_marker(show.screenshot()) == "cyan"; }));
    EXPECT_EQ(bright_pixels(show.screenshot(), box[0], box[1], box[2], box[3]), 0) << "the corner is dark";

    // F5 shows the statistics window, a second F5 hides it, a third shows it with
    // its two lines only (one callback).
    show.key("F5");
    EXPECT_TRUE(poll_until([&] { return bright_pixels(show.screenshot(), box[0], box[1], box[2], box[3]) > 20; }));
    show.key("F5");
    EXPECT_TRUE(poll_until([&] { return bright_pixels(show.screenshot(), box[0], box[1], box[2], box[3]) == 0; }));
    show.key("F5");
    EXPECT_TRUE(poll_until([&] { return bright_pixels(show.screenshot(), box[0], box[1], box[2], box[3]) > 20; }));
    EXPECT_EQ(bright_pixels(show.screenshot(), third_line[0], third_line[1], third_line[2], third_line[3]), 0);

    // Back to automatic mode: the camera element leaves at once. The page shown in
    // debug mode (volumetric light off, so its face is clear) stays until the
    // restarted show's first page, the amber one, puts the camera at (0, 0, 10); W
    // held then moves nothing.
    ASSERT_TRUE(show.key_until_new_line("F1", ShowRun::automatic_line));
    EXPECT_TRUE(poll_until([&] { return face_marker(show.screenshot()) == "amber"; })) << "the first page shows";
    show.key_down("w");
    std::this_thread::sleep_for(400ms);
    show.key_up("w");
    ASSERT_TRUE(show.key_until_new_line("F1", ShowRun::debug_line));
    EXPECT_EQ(show.print_camera(), (std::vector<float>{0.0f, 0.0f, 10.0f})) << show.out();

    show.key("Escape");
    EXPECT_EQ(show.wait_for_exit(), 0) << show.err();
    EXPECT_EQ(show.validation_errors(), 0u);
    EXPECT_TRUE(show.synchronization_validation_on()) << show.out();
}

} // namespace
