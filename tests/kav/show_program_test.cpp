// The program kav as its users run it: under the X server of the test run, in a
// working directory of its own (the run-time assets linked in), with the
// validation layer and synchronization validation switched on from outside,
// driven by key presses that xdotool sends to its window and looked at through
// screenshots of that window.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_folder.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int width = 640;
constexpr int height = 360;
// Every wait for the program is bounded; the bounds are generous for a loaded machine.
constexpr int poll_limit = 600; // tries of 100 ms

struct rgb {
    int r, g, b;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

template <typename F> bool poll_until(F&& condition) {
    for (int i = 0; i < poll_limit; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

// One run of the show: started in the constructor, ended by Escape (or killed
// when a test leaves it running).
class ShowRun {
public:
    ShowRun() : mFolder("kav_show") {
        for (const char* asset : {"models", "shaders", "sound"}) {
            fs::create_directory_symlink(fs::path(KAV_RUNTIME_DIR) / asset, mFolder.path() / asset);
        }
        // Centers of rotation cached by an earlier run spare the computation.
        for (const auto& entry : fs::directory_iterator(KAV_RUNTIME_DIR)) {
            if (entry.path().extension() == ".cors") {
                fs::copy_file(entry.path(), mFolder.path() / entry.path().filename());
            }
        }
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            env.emplace_back(*e);
        }
        env.emplace_back("VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation");
        env.emplace_back("VK_LAYER_ENABLES=VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT");
        env.emplace_back("SDL_AUDIODRIVER=dummy");
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);

        const std::string program = (fs::path(KAV_RUNTIME_DIR) / "kav").string();
        const std::string w = std::to_string(width);
        const std::string h = std::to_string(height);
        std::vector<std::string> args{program, "0", w, h};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, mFolder.file("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, mFolder.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // The program finds its assets relative to its working directory.
        const fs::path here = fs::current_path();
        fs::current_path(mFolder.path());
        const int spawned = posix_spawn(&mPid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        fs::current_path(here);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0) << "could not start " << program;
    }

    ~ShowRun() {
        if (mPid > 0 && !mExited) {
            ::kill(mPid, SIGKILL);
            int status = 0;
            ::waitpid(mPid, &status, 0);
        }
    }
    ShowRun(const ShowRun&) = delete;
    ShowRun& operator=(const ShowRun&) = delete;

    std::string out() const { return read_file(mFolder.file("stdout.txt")); }
    std::string err() const { return read_file(mFolder.file("stderr.txt")); }

    // Standard output and error together, where the validation layer's findings land.
    std::size_t validation_errors() const {
        return count_of(out(), "Validation Error") + count_of(err(), "Validation Error");
    }

    bool alive() {
        if (mExited) {
            return false;
        }
        int status = 0;
        if (::waitpid(mPid, &status, WNOHANG) == mPid) {
            mExited = true;
            mStatus = status;
            return false;
        }
        return true;
    }

    // The exit status once the program ended by itself, or -1.
    int wait_for_exit() {
        poll_until([this] { return !alive(); });
        if (!mExited) {
            return -1;
        }
        return WIFEXITED(mStatus) ? WEXITSTATUS(mStatus) : 128 + WTERMSIG(mStatus);
    }

    // The X window of the show, found by its title.
    bool find_window() {
        const std::string list = mFolder.file("window.txt");
        const std::string command = "xdotool search --name 'KAV WS2020 - Tarsevo' > " + list + " 2>/dev/null";
        return poll_until([&] {
            if (std::system(command.c_str()) != 0) {
                return false;
            }
            // The newest window of that title, when there are several.
            std::istringstream in(read_file(list));
            bool found = false;
            for (unsigned long id = 0; in >> id;) {
                mWindow = id;
                found = true;
            }
            return found;
        });
    }

    // Sends a key action to the show's window. The program may replace its window
    // while it sets up: a refused send looks the window up again and is repeated.
    void send(const std::string& action, const std::string& name) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::string command =
                "xdotool " + action + " --window " + std::to_string(mWindow) + " " + name + " 2>/dev/null";
            if (std::system(command.c_str()) == 0) {
                return;
            }
            find_window();
        }
        ADD_FAILURE() << "xdotool " << action << " " << name << " was refused";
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
        const std::string path = mFolder.file("screen.rgb");
        const std::string command = "import -window " + std::to_string(mWindow) + " -depth 8 rgb:" + path;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        const std::string bytes = read_file(path);
        std::vector<rgb> pixels;
        if (bytes.size() != std::size_t{width} * height * 3) {
            ADD_FAILURE() << "screenshot has " << bytes.size() << " bytes";
            return pixels;
        }
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            pixels.push_back({static_cast<unsigned char>(bytes[i]), static_cast<unsigned char>(bytes[i + 1]),
                              static_cast<unsigned char>(bytes[i + 2])});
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
    pid_t mPid = -1;
    bool mExited = false;
    int mStatus = 0;
    unsigned long mWindow = 0;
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
        EXPECT_EQ(face_marker(show.screenshot()), c.marker);
    }
    show.key("Escape");
    EXPECT_EQ(show.wait_for_exit(), 0) << show.err();
    EXPECT_EQ(show.validation_errors(), 0u);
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

    // A page with the volumetric light switched off leaves the window's corner dark.
    show.c_with("2");
    show.key("F3");
    EXPECT_TRUE(poll_until([&] { return face_marker(show.screenshot()) == "cyan"; }));

    // F5 shows the statistics window, a second F5 hides it, a third shows it with
    // its two lines only (one callback).
    const int box[] = {2, 22, 98, 60};        // the two lines of the window
    const int third_line[] = {2, 62, 98, 78}; // where a second callback's first line would go
    show.key("F5");
    EXPECT_TRUE(poll_until([&] { return bright_pixels(show.screenshot(), box[0], box[1], box[2], box[3]) > 20; }));
    show.key("F5");
    EXPECT_TRUE(poll_until([&] { return bright_pixels(show.screenshot(), box[0], box[1], box[2], box[3]) == 0; }));
    show.key("F5");
    EXPECT_TRUE(poll_until([&] { return bright_pixels(show.screenshot(), box[0], box[1], box[2], box[3]) > 20; }));
    EXPECT_EQ(bright_pixels(show.screenshot(), third_line[0], third_line[1], third_line[2], third_line[3]), 0);

    // Back to automatic mode: the camera element leaves at once. The page shown in
    // debug mode (volumetric light off, so its face is clear) stays until the
    // restarted show's first page puts the camera at (0, 0, 10); W held then moves nothing.
    ASSERT_TRUE(show.key_until_new_line("F1", ShowRun::automatic_line));
    EXPECT_TRUE(poll_until([&] { return face_marker(show.screenshot()) != "cyan"; })) << "the first page shows";
    show.key_down("w");
    std::this_thread::sleep_for(400ms);
    show.key_up("w");
    ASSERT_TRUE(show.key_until_new_line("F1", ShowRun::debug_line));
    EXPECT_EQ(show.print_camera(), (std::vector<float>{0.0f, 0.0f, 10.0f})) << show.out();

    show.key("Escape");
    EXPECT_EQ(show.wait_for_exit(), 0) << show.err();
    EXPECT_EQ(show.validation_errors(), 0u);
}

} // namespace
