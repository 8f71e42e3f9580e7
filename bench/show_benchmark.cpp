// The running show, measured as its users run it: the program kav started at
// 1280x720 under the X display of the run (DISPLAY), in working directories of
// its own that link the run-time tree, driven by key presses sent with xdotool.
// Mesa's VK_LAYER_MESA_overlay, switched on from outside, writes a line for
// every presentation at least a millisecond after the previous line (the frame
// rate and the frame time since then), so each figure has its mean frame rate,
// its longest frame and its 99th-percentile frame time; the processor time of
// the program's main thread (the thread that updates, animates, records and
// submits; it sleeps while it waits) is read from /proc. An empty frame loop at
// the same size (the show's window, cleared and presented, nothing else) is
// measured the same way as the floor, and so is vkcube (Debian's vulkan-tools)
// at the same size on the same display when it is installed, as a second floor.
// Also the time from start to the first presented frame, with a cold and with a
// warm center-of-rotation cache.
//
// It prints its figures and asserts nothing.
// Usage (from the run-time folder): xvfb-run -a -s "-screen 0 1920x1080x24" ./show_benchmark [seconds per figure]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "App/ShowWindow.hpp"
#include "lmr/composition_interface.hpp"
#include "lmr/context_vulkan.hpp"
#include "lmr/invokee.hpp"
#include "lmr/start.hpp"
#include "lmr/window.hpp"
#include "tsk/command_pool.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

constexpr int width = 1280;
constexpr int height = 720;
const std::string first_frame_line = "The show is running: its first frame is drawn.";
const std::string debug_line = "Switched to Debug Mode. All Scenes Stopped.";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int run(const std::string& command) {
    return std::system(command.c_str());
}

double seconds_since(steady::time_point t) {
    return std::chrono::duration<double>(steady::now() - t).count();
}

// ---- The empty frame loop, run in a child process of this program -------------

// Clears the back buffer in the window's own render pass and presents it; stops
// after the given time.
class EmptyFrame : public lmr::invokee {
public:
    EmptyFrame(lmr::window& w, double seconds) : mWindow(w), mSeconds(seconds) {}
    void initialize() override { mStart = steady::now(); }
    void update() override {
        if (seconds_since(mStart) > mSeconds) {
            lmr::current_composition()->stop();
        }
    }
    void render() override {
        auto& queue = *mWindow.present_queue();
        auto command_buffer = lmr::context()
                                  .get_command_pool_for_queue_family(queue.family_index())
                                  .alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit);
        command_buffer->start_recording();
        command_buffer->begin_render_pass_for_framebuffer(mWindow.back_buffer_renderpass(),
                                                          mWindow.current_back_buffer());
        command_buffer->finish_render_pass();
        command_buffer->finish_recording();
        queue.submit(command_buffer, mWindow.consume_current_image_available_semaphore());
        mWindow.handle_command_buffer_lifetime(std::move(command_buffer));
    }

private:
    lmr::window& mWindow;
    double mSeconds;
    steady::time_point mStart;
};

class Nothing : public lmr::invokee {
public:
    std::int32_t execution_order() const override { return 100000; }
};

int empty_loop(double seconds) {
    const auto show = kav::open_show_window(width, height);
    EmptyFrame frame(*show.window, seconds);
    Nothing last;
    lmr::start(kav::show_title, *show.window, frame, last);
    return 0;
}

// ---- A measured child process ---------------------------------------------------

class Child {
public:
    Child(const fs::path& folder, const std::vector<std::string>& args, const std::string& program)
        : mFolder(folder), mTimings(folder / "frame_timings.csv") {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            env.emplace_back(*e);
        }
        env.emplace_back("VK_INSTANCE_LAYERS=VK_LAYER_MESA_overlay");
        env.emplace_back("VK_LAYER_MESA_OVERLAY_CONFIG=output_file=" + mTimings.string() +
                         ",fps,frame_timing,no_display,fps_sampling_period=1");
        env.emplace_back("SDL_AUDIODRIVER=dummy");
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, (folder / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, (folder / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        mStarted = steady::now();
        if (posix_spawn(&mPid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
            mPid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (alive()) {
            ::kill(mPid, SIGKILL);
        }
        wait(10s);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    std::string out() const { return read_file(mFolder / "stdout.txt"); }
    steady::time_point started() const { return mStarted; }

    bool alive() {
        if (mPid <= 0 || mExited) {
            return false;
        }
        int status = 0;
        if (::waitpid(mPid, &status, WNOHANG) == mPid) {
            mExited = true;
        }
        return !mExited;
    }
    void wait(std::chrono::seconds limit) {
        const auto until = steady::now() + limit;
        while (alive() && steady::now() < until) {
            std::this_thread::sleep_for(50ms);
        }
    }
    // Seconds from the start until the output holds the line, or none.
    std::optional<double> wait_for_line(const std::string& line, std::chrono::seconds limit) {
        const auto until = steady::now() + limit;
        while (steady::now() < until && alive()) {
            if (out().find(line) != std::string::npos) {
                return seconds_since(mStarted);
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    // Processor seconds the main thread has used (the scheduler's count, in nanoseconds).
    double main_thread_cpu() const {
        std::istringstream in(
            read_file("/proc/" + std::to_string(mPid) + "/task/" + std::to_string(mPid) + "/schedstat"));
        unsigned long long ns = 0;
        in >> ns;
        return static_cast<double>(ns) * 1e-9;
    }

    // The overlay's samples, one per line of its file: the frame rate since the
    // previous line and the time since it, in microseconds.
    struct Sample {
        double fps = 0, microseconds = 0;
    };
    std::vector<Sample> samples() const {
        std::istringstream in(read_file(mTimings));
        std::string line;
        std::vector<Sample> result;
        int fps_column = -1;
        int time_column = -1;
        bool header = true;
        while (std::getline(in, line)) {
            std::vector<std::string> cells;
            std::istringstream cells_in(line);
            for (std::string cell; std::getline(cells_in, cell, ',');) {
                cells.push_back(cell);
            }
            if (header) {
                for (std::size_t i = 0; i < cells.size(); ++i) {
                    if (cells[i].find("fps") != std::string::npos) {
                        fps_column = static_cast<int>(i);
                    } else if (cells[i].find("frame_timing") != std::string::npos) {
                        time_column = static_cast<int>(i);
                    }
                }
                header = false;
                continue;
            }
            if (fps_column < 0 || time_column < 0 ||
                std::max(fps_column, time_column) >= static_cast<int>(cells.size())) {
                continue;
            }
            try {
                result.push_back({std::stod(cells[static_cast<std::size_t>(fps_column)]),
                                  std::stod(cells[static_cast<std::size_t>(time_column)])});
            } catch (const std::exception&) {
            }
        }
        return result;
    }

    bool key(const std::string& name) {
        if (mWindow == 0 && !find_window()) {
            return false;
        }
        return run("xdotool key --window " + std::to_string(mWindow) + " " + name) == 0;
    }
    bool key_down(const std::string& name) {
        return run("xdotool keydown --window " + std::to_string(mWindow) + " " + name) == 0;
    }
    bool key_up(const std::string& name) {
        return run("xdotool keyup --window " + std::to_string(mWindow) + " " + name) == 0;
    }

private:
    bool find_window() {
        const fs::path list = mFolder / "window.txt";
        for (int i = 0; i < 100; ++i) {
            if (run("xdotool search --name 'KAV WS2020 - Tarsevo' > " + list.string() + " 2>/dev/null") == 0) {
                std::istringstream in(read_file(list));
                for (unsigned long id = 0; in >> id;) {
                    mWindow = id;
                }
                if (mWindow != 0) {
                    return true;
                }
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    fs::path mFolder;
    fs::path mTimings;
    pid_t mPid = -1;
    bool mExited = false;
    unsigned long mWindow = 0;
    steady::time_point mStarted;
};

struct Figures {
    double fps = 0, ms = 0, cpu_ms = 0, longest_ms = 0, p99_ms = 0;
};

// The frames of the overlay's samples from the given one on, in milliseconds (a
// sample that spans several short frames counts as that many frames of equal time).
std::vector<double> frame_times(const std::vector<Child::Sample>& all, std::size_t from) {
    std::vector<double> frame_ms;
    for (std::size_t i = from; i < all.size(); ++i) {
        const auto& sample = all[i];
        if (sample.fps <= 0 || sample.microseconds <= 0) {
            continue;
        }
        const auto frames = std::max(1L, std::lround(sample.fps * sample.microseconds * 1e-6));
        for (long k = 0; k < frames; ++k) {
            frame_ms.push_back(sample.microseconds * 1e-3 / static_cast<double>(frames));
        }
    }
    return frame_ms;
}

// After a settling time, over the span that follows: the mean frame rate (frames
// over their time), the frame time that rate gives and the main thread's
// processor time per frame; over the settling time and the span together (a
// scene's start, with its first frames, is where a viewer sees hitches): the
// longest frame and the 99th-percentile frame time. Without the main thread
// (another program's figures), its processor time is left at 0.
Figures measure(Child& child, double seconds, std::chrono::seconds settle, bool main_thread = true) {
    const std::size_t from_start = child.samples().size();
    std::this_thread::sleep_for(settle);
    const std::size_t before = child.samples().size();
    const double cpu_before = main_thread ? child.main_thread_cpu() : 0.0;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = main_thread ? child.main_thread_cpu() - cpu_before : 0.0;
    const auto all = child.samples();
    const auto frame_ms = frame_times(all, before);
    auto with_start = frame_times(all, from_start);
    Figures f;
    if (frame_ms.empty()) {
        return f;
    }
    double total_ms = 0;
    for (const double ms : frame_ms) {
        total_ms += ms;
    }
    const auto count = static_cast<double>(frame_ms.size());
    f.fps = 1000.0 * count / total_ms;
    f.ms = total_ms / count;
    f.cpu_ms = 1000.0 * cpu / count;
    std::sort(with_start.begin(), with_start.end());
    f.longest_ms = with_start.back();
    const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(with_start.size())));
    f.p99_ms = with_start[std::clamp<std::size_t>(rank, 1, with_start.size()) - 1];
    return f;
}

void print_row(const std::string& what, const Figures& f) {
    fmt::print("{:<34} {:>8.1f} {:>10.1f} {:>14.2f} {:>11.1f} {:>9.1f}\n", what, f.fps, f.ms, f.cpu_ms, f.longest_ms,
               f.p99_ms);
    std::fflush(stdout);
}

// The program found on the search path, or none.
std::optional<fs::path> on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream in(path != nullptr ? path : "");
    for (std::string dir; std::getline(in, dir, ':');) {
        const fs::path candidate = fs::path(dir) / program;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

fs::path working_directory(const fs::path& runtime, const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("kav_show_benchmark_{}_{}", getpid(), name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* entry : {"kav", "shaders", "models", "sound"}) {
        fs::create_symlink(runtime / entry, dir / entry);
    }
    return dir;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--empty-loop") {
        return empty_loop(std::atof(argv[2]));
    }
    const double seconds = argc >= 2 ? std::max(2.0, std::atof(argv[1])) : 8.0;
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path runtime = fs::canonical(self).parent_path().parent_path() / "runtime";
    if (!fs::exists(runtime / "kav")) {
        fmt::print("no program at {}\n", (runtime / "kav").string());
        return 1;
    }
    const std::string size = fmt::format("{}x{}", width, height);
    fmt::print("show benchmark at {}, {:.0f} s per figure, frame rates from VK_LAYER_MESA_overlay\n", size, seconds);
    fmt::print("machine: {} processors, load average {}", std::thread::hardware_concurrency(),
               read_file("/proc/loadavg"));
    fmt::print("{:<34} {:>8} {:>10} {:>14} {:>11} {:>9}\n", "", "frames/s", "ms/frame", "main CPU ms/f", "longest ms",
               "99% ms");

    {
        const fs::path dir = working_directory(runtime, "empty");
        Child floor(dir, {"--empty-loop", fmt::format("{}", seconds + 4.0)}, self.string());
        // Past the program's start.
        std::this_thread::sleep_for(3s);
        print_row("empty loop (clear and present)", measure(floor, seconds, 0s));
        floor.wait(30s);
        fs::remove_all(dir);
    }
    if (const auto vkcube = on_path("vkcube")) {
        const fs::path dir = working_directory(runtime, "vkcube");
        Child cube(dir, {"--width", std::to_string(width), "--height", std::to_string(height)}, vkcube->string());
        // Past the program's start.
        std::this_thread::sleep_for(3s);
        print_row("vkcube at the same size (floor)", measure(cube, seconds, 0s, false));
        fs::remove_all(dir);
    } else {
        fmt::print("vkcube is not installed (vulkan-tools): no second floor\n");
    }

    const fs::path cold_dir = working_directory(runtime, "cold");
    std::optional<double> cold_start, warm_start;
    {
        Child show(cold_dir, {"0", std::to_string(width), std::to_string(height)}, (cold_dir / "kav").string());
        cold_start = show.wait_for_line(first_frame_line, 600s);
        if (!cold_start) {
            fmt::print("the show did not start:\n{}\n", show.out());
            return 1;
        }
        // Debug mode: the show stops, scenes start by their keys.
        bool debug = false;
        for (int press = 0; press < 5 && !debug; ++press) {
            show.key("F1");
            debug = show.wait_for_line(debug_line, 10s).has_value();
        }
        if (!debug) {
            fmt::print("debug mode was not entered\n");
            return 1;
        }
        struct SceneKey {
            std::string name, key;
        };
        const std::vector<SceneKey> scenes{
            {"scene 02 (V)", "v"}, {"scene 03 (B)", "b"}, {"test scene (N)", "n"}, {"scene 04 (M)", "m"}};
        Figures total;
        for (const SceneKey& s : scenes) {
            show.key(s.key);
            const Figures f = measure(show, seconds, 2s);
            print_row(s.name, f);
            total.fps += f.fps / static_cast<double>(scenes.size());
            total.ms += f.ms / static_cast<double>(scenes.size());
            total.cpu_ms += f.cpu_ms / static_cast<double>(scenes.size());
            // The worst of the four.
            total.longest_ms = std::max(total.longest_ms, f.longest_ms);
            total.p99_ms = std::max(total.p99_ms, f.p99_ms);
        }
        print_row("mean of the four scenes", total);
        // C held with 2: the "next scene" page.
        show.key_down("c");
        std::this_thread::sleep_for(300ms);
        show.key("2");
        std::this_thread::sleep_for(300ms);
        show.key_up("c");
        print_row("information page (C+2)", measure(show, seconds, 2s));
        show.key("Escape");
        show.wait(60s);
    }
    const fs::path warm_dir = working_directory(runtime, "warm");
    for (const auto& entry : fs::directory_iterator(cold_dir)) {
        if (entry.path().filename().string().rfind("cached_", 0) == 0) {
            fs::copy_file(entry.path(), warm_dir / entry.path().filename());
        }
    }
    {
        Child show(warm_dir, {"0", std::to_string(width), std::to_string(height)}, (warm_dir / "kav").string());
        warm_start = show.wait_for_line(first_frame_line, 600s);
        show.key("Escape");
        show.wait(60s);
    }
    auto text = [](const std::optional<double>& s) { return s ? fmt::format("{:.2f} s", *s) : std::string("-"); };
    fmt::print("start to first presented frame, cold center-of-rotation cache: {}\n", text(cold_start));
    fmt::print("start to first presented frame, warm center-of-rotation cache: {}\n", text(warm_start));
    fs::remove_all(cold_dir);
    fs::remove_all(warm_dir);
    return 0;
}
