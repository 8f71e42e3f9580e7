// The whole automatic show, start to end, as its users run it: the program
// started from a working directory of its own that holds the run-time tree
// (program, shaders, models, music linked in) and no centers-of-rotation cache,
// on an X server of the test's own (so it runs beside the tests that share the
// screen of the test run) in a 640x360 window, with the validation layer and
// synchronization validation switched on from outside. Screenshots of its window
// at the timeline's checkpoints are classified as information page (by the page
// colour the cube's face carries in its frame and top band) or scene, and the
// program is ended by Escape, sent with xdotool, after the closing page.
//
// The timeline runs on elapsed time, so the checkpoints stay at their times
// however slowly frames come; each checkpoint is a span well inside its window,
// in which the expected picture must show (pages) or every picture must be a
// scene (scenes).
//
// Every wait is bounded, and the bounds add up to well under the test's timeout
// in tests/CMakeLists.txt: a hang fails here, with what the program printed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.hpp"
#include "scratch_folder.hpp"
#include "virtual_display.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;
using kav_test::count_of;
using kav_test::rgb;

constexpr int width = 640;
constexpr int height = 360;
const std::string first_frame_line = "The show is running: its first frame is drawn.";
const std::string cors_computed_line = "All threads of CoRs calculation joined.";
// The bounds of the waits: the centers computed from a cold cache before the first
// frame, the window found, the show's own length (its last checkpoint), the exit.
constexpr auto first_frame_limit = 300s;
constexpr auto window_limit = 60s;
constexpr auto exit_limit = 60s;

// The frame around each information page, as its one-pixel lines show on screen
// at 640x360 once the page has turned to the camera. The page glows with its own
// texture and the picture is shown display-encoded, so a frame line shows the
// frame's texture colour, a little darkened where the line is thinner than a pixel
// and lifted by the pages' haze of volumetric light; it is told by its hue. (The
// band across the top is too bright to tell the colours apart: the haze clamps it.)
struct PageFrame {
    std::string name;
    rgb colour;
};
const PageFrame page_frames[] = {
    {"amber", {242, 178, 51}},   // opening page
    {"cyan", {51, 204, 242}},    // the pages before the next scene
    {"magenta", {242, 77, 191}}, // the page before the last scene
    {"green", {89, 230, 89}},    // closing page
};

struct Area {
    int x0, y0, x1, y1;
};
// The face spans x 243..397, y 104..257: its band across the top at y 106..116, its
// frame's left line near x 246 and bottom line near y 253; the haze shows above it.
constexpr Area band_area{262, 110, 378, 116};
constexpr Area haze_area{262, 86, 378, 98};
constexpr Area body_area{262, 222, 378, 246};

struct AreaStats {
    double r = 0, g = 0, b = 0; // mean
    double spread = 0;          // largest standard deviation of a channel
    double sum() const { return r + g + b; }
};

AreaStats stats_of(const std::vector<rgb>& pixels, Area a) {
    double s[3] = {}, q[3] = {};
    int n = 0;
    for (int y = a.y0; y < a.y1; ++y) {
        for (int x = a.x0; x < a.x1; ++x) {
            const rgb& p = pixels[static_cast<std::size_t>(y * width + x)];
            const double v[3] = {static_cast<double>(p.r), static_cast<double>(p.g), static_cast<double>(p.b)};
            for (int c = 0; c < 3; ++c) {
                s[c] += v[c];
                q[c] += v[c] * v[c];
            }
            ++n;
        }
    }
    AreaStats st{s[0] / n, s[1] / n, s[2] / n, 0};
    for (int c = 0; c < 3; ++c) {
        const double mean = s[c] / n;
        st.spread = std::max(st.spread, std::sqrt(std::max(0.0, q[c] / n - mean * mean)));
    }
    return st;
}

// The brightest one-pixel line among the candidate areas (a frame line lies in one
// of them; a frame a frame late in its turn lies a pixel or two off).
AreaStats brightest_line(const std::vector<rgb>& pixels, const std::vector<Area>& candidates) {
    AreaStats best;
    for (const Area& a : candidates) {
        const AreaStats st = stats_of(pixels, a);
        if (st.sum() > best.sum()) {
            best = st;
        }
    }
    return best;
}

// The page colour nearest to the line's hue, or empty when none is near.
std::string page_colour_of(const AreaStats& line) {
    const double sum = line.sum();
    if (sum < 250.0) {
        return {};
    }
    std::string best;
    double best_distance = 0.004; // squared distance of the chromaticities
    for (const PageFrame& p : page_frames) {
        const double ps = p.colour.r + p.colour.g + p.colour.b;
        const double dr = line.r / sum - p.colour.r / ps;
        const double dg = line.g / sum - p.colour.g / ps;
        const double db = line.b / sum - p.colour.b / ps;
        const double d = dr * dr + dg * dg + db * db;
        if (d < best_distance) {
            best_distance = d;
            best = p.name;
        }
    }
    return best;
}

// What a picture shows: "page <colour>" when an information page faces the camera,
// else "scene", or "dark" when nearly nothing is lit.
//
// A page shows an even band far brighter than the haze above the cube and the dark
// page body below it, and a frame whose left and bottom lines have one of the four
// page colours; a scene has no such pattern at exactly that place.
std::string classify(const std::vector<rgb>& pixels) {
    if (pixels.size() != static_cast<std::size_t>(width) * height) {
        return "no picture";
    }
    const AreaStats band = stats_of(pixels, band_area);
    const AreaStats haze = stats_of(pixels, haze_area);
    const AreaStats body = stats_of(pixels, body_area);
    if (band.spread < 25.0 && band.sum() > haze.sum() + 150.0 && band.sum() > body.sum() + 250.0) {
        std::vector<Area> left_lines, bottom_lines;
        for (int x = 238; x <= 254; ++x) {
            left_lines.push_back({x, 140, x + 1, 240});
        }
        for (int y = 246; y <= 260; ++y) {
            bottom_lines.push_back({262, y, 378, y + 1});
        }
        const std::string left = page_colour_of(brightest_line(pixels, left_lines));
        const std::string bottom = page_colour_of(brightest_line(pixels, bottom_lines));
        if (!left.empty() && left == bottom) {
            return "page " + left;
        }
    }
    long lit = 0;
    for (const rgb& p : pixels) {
        lit += (p.r + p.g + p.b > 60) ? 1 : 0;
    }
    return lit < width * height / 50 ? "dark" : "scene";
}

// One span of the timeline, in seconds since the show's first frame, and what it shows.
struct Checkpoint {
    std::string what; // for the messages and the picture's name
    double from, to;
    std::string expected; // "page <colour>" or "scene"
};

// The spans keep clear of the windows' edges: a page turns to its face in its
// first 2 s, and a slow frame shows a little late.
const std::vector<Checkpoint> checkpoints{
    {"opening_page", 2.5, 5.5, "page amber"}, {"page_before_scene02", 8.3, 9.9, "page cyan"},
    {"scene02", 14.0, 45.0, "scene"},         {"page_before_scene03", 49.8, 51.9, "page cyan"},
    {"scene03", 56.0, 101.0, "scene"},        {"page_before_test_scene", 106.3, 107.9, "page cyan"},
    {"test_scene", 112.0, 146.0, "scene"},    {"page_before_scene04", 151.3, 152.9, "page magenta"},
    {"scene04", 157.0, 229.0, "scene"},       {"closing_page", 234.5, 240.0, "page green"},
};

TEST(whole_show, plays_every_window_in_order_without_validation_errors_and_ends_on_escape) {
    kav_test::scratch_folder folder("kav_whole_show");
    kav_test::link_runtime_entries(folder.path(), {"kav", "shaders", "models", "sound"});
    // Pictures are kept where KAV_SHOW_PICTURES points, to look at them afterwards.
    fs::path pictures = folder.path();
    if (const char* keep = std::getenv("KAV_SHOW_PICTURES"); keep != nullptr && *keep != '\0') {
        pictures = keep;
        fs::create_directories(pictures);
    }

    const kav_test::virtual_display display(2 * width, 2 * height);
    ASSERT_TRUE(display.ready());
    kav_test::program_run show(folder.path() / "kav", folder.path(), width, height);
    // The layers are switched on from outside: the layer's status line at start-up
    // names synchronization validation among its enables, so the count of
    // validation errors at the end comes from a run that looked for hazards.
    ASSERT_TRUE(show.wait_for_line(kav_test::program_run::synchronization_validation_line, 60s)) << show.output();
    // A cold cache: the centers of rotation are computed before the first frame.
    ASSERT_TRUE(show.wait_for_line(first_frame_line, first_frame_limit))
        << "no first frame within " << first_frame_limit.count() << " s\n"
        << show.output();
    const auto show_start = steady::now();
    ASSERT_TRUE(show.find_window(window_limit)) << "no window on " << display.name();

    std::vector<fs::path> cache_files;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("cached_", 0) == 0) {
            cache_files.push_back(entry.path());
        }
    }
    std::sort(cache_files.begin(), cache_files.end());
    ASSERT_EQ(cache_files.size(), 2u) << "a .cors file and its .txt twin";
    EXPECT_EQ(cache_files[0].extension(), ".cors");
    EXPECT_EQ(cache_files[1].extension(), ".txt");
    std::vector<fs::file_time_type> written;
    for (const auto& f : cache_files) {
        written.push_back(fs::last_write_time(f));
        EXPECT_GT(fs::file_size(f), 0u) << f;
    }

    auto elapsed = [&] { return std::chrono::duration<double>(steady::now() - show_start).count(); };
    auto sleep_until_elapsed = [&](double seconds) {
        while (elapsed() < seconds) {
            std::this_thread::sleep_for(20ms);
        }
    };

    std::vector<std::string> seen_in_order;
    for (const Checkpoint& c : checkpoints) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(show.alive()) << show.output();
        std::vector<std::string> seen;
        if (c.expected == "scene") {
            // A scene shows throughout: pictures at the start, middle and end of the span.
            const char* moments[] = {"start", "middle", "end"};
            const double times[] = {c.from, 0.5 * (c.from + c.to), c.to};
            for (int i = 0; i < 3; ++i) {
                sleep_until_elapsed(times[i]);
                seen.push_back(classify(show.screenshot(pictures / (c.what + "_" + moments[i] + ".png"))));
            }
            // A scene may fade to dark (the test scene does at its end), but never
            // shows a page, and shows something lit in its span.
            for (const auto& s : seen) {
                EXPECT_TRUE(s == "scene" || s == "dark") << s << " at " << elapsed() << " s";
            }
            const bool lit = std::find(seen.begin(), seen.end(), "scene") != seen.end();
            EXPECT_TRUE(lit) << "saw " << ::testing::PrintToString(seen);
            seen_in_order.push_back(lit ? "scene" : seen.front());
        } else {
            // The page shows at some moment of the span (a slow frame may be late).
            sleep_until_elapsed(c.from);
            std::string found;
            while (found != c.expected && elapsed() < c.to) {
                found = classify(show.screenshot(pictures / (c.what + ".png")));
                seen.push_back(found);
            }
            EXPECT_EQ(found, c.expected) << "saw " << ::testing::PrintToString(seen);
            seen_in_order.push_back(found);
        }
    }
    std::vector<std::string> expected_order;
    for (const Checkpoint& c : checkpoints) {
        expected_order.push_back(c.expected);
    }
    EXPECT_EQ(seen_in_order, expected_order);

    // The closing page stays until Escape.
    ASSERT_TRUE(show.alive()) << show.output();
    ASSERT_TRUE(show.key("Escape"));
    EXPECT_EQ(show.wait_for_exit(exit_limit), 0) << show.output();

    const std::string output = show.output();
    EXPECT_EQ(count_of(output, "Validation Error"), 0u) << output;
    EXPECT_EQ(count_of(output, cors_computed_line), 1u) << "the centers are computed once";
    for (std::size_t i = 0; i < cache_files.size(); ++i) {
        EXPECT_EQ(fs::last_write_time(cache_files[i]), written[i]) << cache_files[i] << " was written again";
    }
}

} // namespace
