// The program kav as its users run it (see program_run.hpp), driven by key
// presses sent to its window and looked at through screenshots of that window.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "program_run.hpp"
#include "scratch_folder.hpp"
#include "virtual_display.hpp"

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
// when a test leaves it running). Each run has an X server of its own, so its
// window is never covered by another test's and the runs go beside the rest of
// the suite.
class ShowRun {
public:
    ShowRun()
        : mDisplay(screen_width, screen_height), mFolder("kav_show"),
          mRun(fs::path(KAV_RUNTIME_DIR) / "kav", prepared(mFolder), width, height) {}
    // With the music written into `music` (raw samples, SDL's disk driver) instead of going nowhere.
    explicit ShowRun(const std::string& music)
        : mDisplay(screen_width, screen_height), mFolder("kav_show"),
          mRun(fs::path(KAV_RUNTIME_DIR) / "kav", prepared(mFolder), width, height,
               {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + (mFolder.path() / music).string()}) {}

    fs::path file(const std::string& name) const { return mFolder.path() / name; }

    std::string out() const { return mRun.out(); }
    std::string err() const { return mRun.err(); }
    std::size_t validation_errors() const { return mRun.validation_errors(); }
    // The layer's status line said synchronization validation was on: the count of
    // validation errors comes from a run that looked for hazards.
    bool synchronization_validation_on() const { return mRun.synchronization_validation_on(); }
    bool alive() { return mRun.alive(); }
    // The exit status once the program ended by itself, or -1.
    int wait_for_exit() { return mRun.wait_for_exit(60s); }
    bool find_window() { return mDisplay.ready() && mRun.find_window(); }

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

    // Presses a key until `changed` holds: once, and once more when nothing has
    // changed after a long while (a press sent through the X server is now and
    // then not delivered), so a toggle is never pressed twice by mistake.
    template <typename F> bool press_until(const std::string& name, F&& changed) {
        for (int press = 0; press < 2; ++press) {
            key(name);
            for (int i = 0; i < 80; ++i) {
                if (changed()) {
                    return true;
                }
                std::this_thread::sleep_for(100ms);
            }
        }
        return false;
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

    // The camera lines printed so far, in order: translation and back vector of each print.
    std::vector<std::pair<glm::vec3, glm::vec3>> camera_prints() const {
        static const std::regex lines(
            R"(Camera Translation: \(([^,]+),([^,]+),([^)]+)\)\nCamera Back Vector: \(([^,]+),([^,]+),([^)]+)\)\n)");
        const std::string text = out();
        std::vector<std::pair<glm::vec3, glm::vec3>> prints;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), lines); it != std::sregex_iterator(); ++it) {
            const auto f = [&](int k) { return std::stof((*it)[k]); };
            prints.push_back({{f(1), f(2), f(3)}, {f(4), f(5), f(6)}});
        }
        return prints;
    }

    static constexpr const char* debug_line = "Switched to Debug Mode. All Scenes Stopped.\n";
    static constexpr const char* automatic_line = "Switched to Automatic Mode. Restarting Scenes.\n";

private:
    static constexpr int screen_width = 2 * width;
    static constexpr int screen_height = 2 * height;
    kav_test::virtual_display mDisplay;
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

// The summed brightness of a box of the picture.
long brightness(const std::vector<rgb>& pixels, int x0, int y0, int x1, int y1) {
    long sum = 0;
    for (int y = y0; y < y1 && !pixels.empty(); ++y) {
        for (int x = x0; x < x1; ++x) {
            const rgb& p = pixels[static_cast<std::size_t>(y * width + x)];
            sum += p.r + p.g + p.b;
        }
    }
    return sum;
}

// The mean difference of two pictures in a box, per pixel and channel.
double difference(const std::vector<rgb>& a, const std::vector<rgb>& b, int x0, int y0, int x1, int y1) {
    if (a.size() != b.size() || a.empty()) {
        return -1.0;
    }
    long sum = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const rgb& p = a[static_cast<std::size_t>(y * width + x)];
            const rgb& q = b[static_cast<std::size_t>(y * width + x)];
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    }
    return static_cast<double>(sum) / (3.0 * (x1 - x0) * (y1 - y0));
}

float distance_to_segment(glm::vec3 p, glm::vec3 a, glm::vec3 b) {
    const glm::vec3 ab = b - a;
    const float t = std::clamp(glm::dot(p - a, ab) / glm::dot(ab, ab), 0.0f, 1.0f);
    return glm::distance(p, a + t * ab);
}

// The samples of the music written since `offset`: whether they all hold one value (silence).
bool silent_since(const fs::path& music, std::size_t offset) {
    const std::string bytes = kav_test::read_file(music);
    if (bytes.size() <= offset + 4096) {
        return false; // nothing written: the music did not go on
    }
    for (std::size_t i = offset; i < bytes.size(); ++i) {
        if (bytes[i] != bytes[offset]) {
            return false;
        }
    }
    return true;
}

std::size_t size_of(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : static_cast<std::size_t>(size);
}

// Every key of debug mode pressed once or more in one run, each row checking
// what its key must change: the camera's view (printed by R), a light switched
// on and off in the picture, the effect switches and the noise setting in the
// picture, the music in the file the sound driver writes, and the scenes'
// cameras at their keyframes.
TEST(show_program, debug_keys_change_what_each_must_change) {
    // Debug mode before any page: the camera at (0, 0, 4), the four lights off,
    // both effects off, only the base plate shown. The opening page starts a
    // second into the show and can start before debug mode does when the first
    // frames are slow (the camera is then at (0, 0, 10)): the show is started
    // again, a few times, for the state the checks below are made for.
    constexpr int starts = 3;
    std::optional<ShowRun> run;
    bool page_first = true;
    for (int attempt = 0; attempt < starts && page_first; ++attempt) {
        if (run.has_value()) {
            std::cout << "the opening page started before debug mode: the show starts again\n";
            EXPECT_EQ(run->validation_errors(), 0u);
            run.reset(); // ends the program
        }
        run.emplace("music.raw");
        ASSERT_TRUE(run->find_window());
        ASSERT_TRUE(run->enter_debug_mode_at_once()) << run->out() << run->err();
        page_first = run->print_camera() == std::vector<float>{0.0f, 0.0f, 10.0f};
    }
    ShowRun& show = *run;

    const auto back_vector = [&]() -> glm::vec3 {
        show.print_camera();
        const auto prints = show.camera_prints();
        return prints.empty() ? glm::vec3(0.0f) : prints.back().second;
    };
    // When every start showed the opening page first, the page has switched the
    // volumetric light on, whose haze drifts from frame to frame by more than the
    // small changes the checks below look for. It is switched off, seen where it
    // fills the sky: along +x.
    // The sky right of the picture's middle, looking along +x.
    const auto sky = [&] { return brightness(show.screenshot(), 330, 0, width, 170); };
    if (page_first) {
        std::cout << "the opening page started before debug mode: its haze is switched off\n";
        ASSERT_TRUE(
            show.press_until("Right", [&] { return glm::distance(back_vector(), glm::vec3(-1, 0, 0)) < 1e-4f; }));
        std::this_thread::sleep_for(1000ms);
        if (const long hazy = sky(); hazy > 0) {
            EXPECT_TRUE(show.press_until("F3", [&] { return sky() < hazy / 4; })) << "the page's haze stays, " << hazy;
        }
        // The page's light (light 0) fades in for five seconds, in debug mode
        // too, and would brighten every picture below as it goes. Key 1 switches
        // it, until the page's cube keeps one brightness (off, or on with its
        // fade over).
        const auto cube = [&] { return brightness(show.screenshot(), 0, 0, width, height); };
        const auto still = [&] {
            const long first = cube();
            std::this_thread::sleep_for(1500ms);
            return std::abs(cube() - first) <= 1000;
        };
        show.key("1");
        for (int press = 0; press < 3 && !still(); ++press) {
            show.key("1");
        }
        EXPECT_TRUE(still()) << "the page's light still changes the picture";
    }
    struct ViewRow {
        std::string key;
        glm::vec3 back; // the camera's back vector: minus where it looks
    };
    // Home looks towards the origin from (0, 0, 4); it comes after a view that looks elsewhere.
    const std::vector<ViewRow> views{{"Left", {1, 0, 0}},  {"Right", {-1, 0, 0}}, {"Up", {0, 0, 1}},
                                     {"Down", {0, 0, -1}}, {"Prior", {0, -1, 0}}, {"Next", {0, 1, 0}},
                                     {"Home", {0, 0, 1}}};
    for (const ViewRow& row : views) {
        SCOPED_TRACE("view key " + row.key);
        show.key(row.key);
        const glm::vec3 back = back_vector();
        EXPECT_LT(glm::distance(back, row.back), 1e-4f)
            << "back vector (" << back.x << ", " << back.y << ", " << back.z << ")";
    }

    // Looking along -z towards the origin: the base plate, or the page's cube when
    // the opening page started before debug mode did, fills the lower part of the
    // picture. Lights 1 to 3 are off and hold the records' default (a dim sun low
    // over the plate); each lights it, so the three switched one after another
    // give four different pictures, and pressed again the first one back. (Light
    // 0 is the page's light when the page started, which lights the air more than
    // the cube: its key is checked on a page, below.) With every light off, the
    // first of these pictures is black.
    const auto lower = [&] { return brightness(show.screenshot(), 0, 200, width, 330); };
    // The picture once two looks a moment apart agree.
    long settled = lower();
    ASSERT_TRUE(poll_until([&] {
        const long now = lower();
        const bool same = now == settled;
        settled = now;
        return same;
    }));
    std::vector<long> states{settled};
    const auto differs = [](long a, long b) { return std::abs(a - b) > std::max(a, b) / 20 + 2000; };
    for (const std::string digit : {"2", "3", "4", "2", "3", "4"}) {
        SCOPED_TRACE("light key " + digit);
        const long before = states.back();
        EXPECT_TRUE(show.press_until(digit, [&] { return differs(lower(), before); })) << "after " << before;
        std::this_thread::sleep_for(300ms);
        states.push_back(lower());
    }
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = i + 1; j < 4; ++j) {
            EXPECT_TRUE(differs(states[i], states[j])) << "pictures " << i << " and " << j << " alike";
        }
    }
    EXPECT_FALSE(differs(states.front(), states.back())) << "each light back as it was";
    std::cout << "lower picture with the lights switched one by one:";
    for (const long l : states)
        std::cout << " " << l;
    std::cout << "\n";

    // Bloom: light 1's sphere (key 2), seen looking along +x, right of the
    // picture's middle, glows into the dark sky around it.
    ASSERT_TRUE(show.press_until("Right", [&] { return glm::distance(back_vector(), glm::vec3(-1, 0, 0)) < 1e-4f; }));
    const long dark_sky = sky();
    EXPECT_TRUE(show.press_until("2", [&] { return sky() > dark_sky + 2000; })) << "light 1's sphere shows";
    std::this_thread::sleep_for(300ms);
    const auto with_sphere = show.screenshot();
    int sx = 0, sy = 0, best = -1;
    for (int y = 0; y < 170 && !with_sphere.empty(); ++y) {
        for (int x = 330; x < width; ++x) {
            const rgb& p = with_sphere[static_cast<std::size_t>(y * width + x)];
            if (p.r + p.g + p.b > best) {
                best = p.r + p.g + p.b;
                sx = x;
                sy = y;
            }
        }
    }
    const auto halo = [&] {
        const auto pixels = show.screenshot();
        long sum = 0;
        for (int y = std::max(0, sy - 16); y < std::min(170, sy + 17); ++y) {
            for (int x = std::max(0, sx - 16); x < std::min(width, sx + 17); ++x) {
                const int d2 = (x - sx) * (x - sx) + (y - sy) * (y - sy);
                if (d2 >= 49 && d2 <= 256 && !pixels.empty()) {
                    const rgb& p = pixels[static_cast<std::size_t>(y * width + x)];
                    sum += p.r + p.g + p.b;
                }
            }
        }
        return sum;
    };
    const long no_bloom = halo();
    std::cout << "sphere at (" << sx << ", " << sy << "), brightness " << best << ", halo " << no_bloom << "\n";
    EXPECT_TRUE(show.press_until("F4", [&] { return halo() > no_bloom + 300; })) << "bloom on: a halo round the sphere";
    const long with_bloom = halo();
    std::cout << "halo with bloom " << with_bloom << "\n";
    EXPECT_TRUE(show.press_until("F4", [&] { return halo() < no_bloom + 150; })) << "bloom off again";
    EXPECT_TRUE(show.press_until("2", [&] { return sky() < dark_sky + 500; })) << "light 1 off again";

    // Volumetric light and its noise, on a page (which switches the volumetric light on).
    show.c_with("2");
    std::this_thread::sleep_for(2500ms); // the page's turn is over
    const auto air = [&] { return brightness(show.screenshot(), 0, 0, 120, 80); };
    const long hazy = air();
    EXPECT_TRUE(show.press_until("F3", [&] { return air() < hazy / 4; }))
        << "volumetric off: the haze goes, from " << hazy;
    const long clear = air();
    EXPECT_TRUE(show.press_until("F3", [&] { return air() > clear + (hazy - clear) / 2; })) << "volumetric on again";
    std::cout << "corner with haze " << hazy << ", without " << clear << "\n";
    // The page's light (light 0) is what lights the air: key 1 switches it off and on.
    EXPECT_TRUE(show.press_until("1", [&] { return air() < hazy / 4; })) << "light 0 off: no haze";
    EXPECT_TRUE(show.press_until("1", [&] { return air() > hazy / 2; })) << "light 0 on again";
    // With its noise on the haze drifts; T steps the setting 1, 2, 3, 0: still air.
    const auto drift = [&] {
        const auto first = show.screenshot();
        std::this_thread::sleep_for(1000ms);
        return difference(first, show.screenshot(), 0, 0, width, height);
    };
    const double noisy = drift();
    // 1 to 2 and 2 to 3 keep the noise on; the third press switches it off.
    for (int press = 0; press < 2; ++press) {
        show.key("t");
        std::this_thread::sleep_for(400ms);
    }
    EXPECT_GT(drift(), noisy / 3) << "settings 2 and 3 keep the noise";
    EXPECT_TRUE(show.press_until("t", [&] { return drift() < noisy / 3; })) << "setting 0: still air";
    const double still = drift();
    std::cout << "haze drift with noise " << noisy << ", without " << still << "\n";
    EXPECT_TRUE(show.press_until("t", [&] { return drift() > still * 3; })) << "setting 1 again: drifting";

    // Space in debug mode plays the music again; F2 pauses it: silence from then on.
    const fs::path music = show.file("music.raw");
    show.key("space");
    std::this_thread::sleep_for(1500ms);
    const std::size_t playing_from = size_of(music);
    std::this_thread::sleep_for(1000ms);
    EXPECT_FALSE(silent_since(music, playing_from)) << "the music plays after Space";
    show.key("F2");
    std::this_thread::sleep_for(1000ms);
    const std::size_t paused_from = size_of(music);
    std::this_thread::sleep_for(1000ms);
    EXPECT_TRUE(silent_since(music, paused_from)) << "F2 pauses the music";

    // The scenes started by their keys put the camera on their tracks.
    struct SceneRow {
        std::string key;
        glm::vec3 first, second; // the camera's first two keyframes (scene 02 with its offset)
        bool resting;            // the first two keys are equal for a while
    };
    const std::vector<SceneRow> scenes{
        {"v", {7.85797024f, 5.2351999f, -18.0347004f}, {7.85797024f, 5.2351999f, -18.0347004f}, true},
        {"b", {-9.35589981f, 3.23662996f, -11.6391001f}, {-9.35589981f, 3.23662996f, -11.6391001f}, true},
        {"m", {-4.0102f, 1.18442f, 8.2f}, {-6.71456f, 6.089f, -2.01294f}, false},
        // The test scene last: its later keyframes follow.
        {"n", {-6.9889698f, 4.16679001f, -9.96224022f}, {-7.07203007f, 1.02251995f, 1.54617f}, false},
    };
    using clock = std::chrono::steady_clock;
    auto started = clock::now();
    for (const SceneRow& row : scenes) {
        SCOPED_TRACE("scene key " + row.key);
        started = clock::now();
        show.key(row.key);
        std::this_thread::sleep_for(500ms);
        show.print_camera();
        const auto prints = show.camera_prints();
        ASSERT_FALSE(prints.empty());
        const glm::vec3 at = prints.back().first;
        if (row.resting) {
            EXPECT_LT(glm::distance(at, row.first), 1e-3f) << at.x << ", " << at.y << ", " << at.z;
        } else {
            EXPECT_LT(distance_to_segment(at, row.first, row.second), 1e-3f) << "on the first stretch";
            EXPECT_LT(glm::distance(at, row.first), 0.1f * glm::distance(row.first, row.second))
                << "near its start: " << at.x << ", " << at.y << ", " << at.z;
        }
    }

    // The test scene, with R pressed around its next keyframe times: some print lies
    // within a print's travel of each keyframe.
    struct Keyframe {
        double time;
        glm::vec3 position;
    };
    const std::vector<Keyframe> keyframes{{8.0, {-7.07203007f, 1.02251995f, 1.54617f}},
                                          {16.0, {4.36881018f, 0.2f, -6.41567993f}}};
    for (const Keyframe& k : keyframes) {
        SCOPED_TRACE("test scene keyframe at " + std::to_string(k.time) + " s");
        const std::size_t before = show.camera_prints().size();
        // From a second before the keyframe to most of one after it, and on until
        // three prints have come (frames may be slow).
        const auto from = started + std::chrono::milliseconds(static_cast<int>(k.time * 1000.0) - 1000);
        const auto until = started + std::chrono::milliseconds(static_cast<int>(k.time * 1000.0) + 800);
        std::this_thread::sleep_until(from);
        while (clock::now() < until || (show.camera_prints().size() < before + 3 && clock::now() < until + 20s)) {
            show.key("r");
            std::this_thread::sleep_for(80ms);
        }
        std::this_thread::sleep_for(500ms);
        const auto prints = show.camera_prints();
        ASSERT_GT(prints.size(), before + 2) << "R was answered";
        float nearest = 1e9f, travel = 0.0f;
        for (std::size_t i = before; i < prints.size(); ++i) {
            nearest = std::min(nearest, glm::distance(prints[i].first, k.position));
            if (i > before) {
                travel = std::max(travel, glm::distance(prints[i].first, prints[i - 1].first));
            }
        }
        EXPECT_LE(nearest, travel + 1e-3f) << "nearest print " << nearest << " from the keyframe, travel " << travel;
    }

    show.key("Escape");
    EXPECT_EQ(show.wait_for_exit(), 0) << show.err();
    EXPECT_EQ(show.validation_errors(), 0u) << show.out();
}

} // namespace
