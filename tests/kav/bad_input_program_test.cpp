// The program kav under input that users break (see program_run.hpp): damaged
// and missing assets, damaged center-of-rotation caches, odd window sizes. Each
// row prepares a working directory of its own, runs the program with the
// validation layer and synchronization validation on, and checks how it ends:
// its exit status, the line that names the problem, lines that must not come,
// and no validation error on the way.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "NewModel/CoRCache.hpp"
#include "lmr/model.hpp"
#include "program_run.hpp"
#include "scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kav_test::count_of;

const fs::path runtime = KAV_RUNTIME_DIR;
const std::string goblin_path = "models/bone_testing/goblin.dae";
const std::string first_frame_line = "The show is running";

// The goblin's mesh as the cache sees it: its positions and its cache file's name.
struct goblin_mesh {
    std::vector<glm::vec3> positions;
    std::string cache_name;
};

const goblin_mesh& goblin() {
    static const goblin_mesh mesh = [] {
        auto model = lmr::model_t::load_from_file((runtime / goblin_path).string());
        return goblin_mesh{model->positions_for_mesh(0), "cached_" + model->name_of_mesh(0) + ".cors"};
    }();
    return mesh;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Links the run-time tree's entries into the folder, except those named; a
// folder of the tree can be linked entry by entry instead, leaving some out.
void link_all_but(const fs::path& folder, const fs::path& tree, const std::vector<std::string>& left_out) {
    for (const auto& entry : fs::directory_iterator(tree)) {
        const std::string name = entry.path().filename().string();
        if (name == "kav" || entry.path().extension() == ".cors" || entry.path().extension() == ".txt") {
            continue;
        }
        bool link = true;
        for (const auto& out : left_out) {
            const fs::path excluded(out);
            if (*excluded.begin() == name) {
                link = false;
                if (std::next(excluded.begin()) != excluded.end()) {
                    // Only part of this folder is left out: link the rest of it.
                    fs::create_directory(folder / name);
                    link_all_but(folder / name, entry.path(), {excluded.lexically_relative(name).string()});
                }
            }
        }
        if (link) {
            fs::create_symlink(entry.path(), folder / name);
        }
    }
}

// A cache of the goblin's size whose every center is `center`.
void write_goblin_cache(const fs::path& folder, glm::vec3 center) {
    write_file(folder / goblin().cache_name,
               kav::encodeCoRCache(std::vector<glm::vec3>(goblin().positions.size(), center)));
}

// A correct cache, so that the rows that do not test the cache start at once.
void write_correct_goblin_cache(const fs::path& folder) {
    // The mesh's own vertices are centers inside its box: quick to make and taken as they are.
    write_file(folder / goblin().cache_name, kav::encodeCoRCache(goblin().positions));
}

// The file cut after half its words, as an interrupted copy leaves it.
void cut_in_half(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    fs::remove(file);
    write_file(file, bytes.substr(0, bytes.size() / 2 / 4 * 4));
}

// The header's five words kept, every later word replaced by noise.
void scramble_after_header(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    std::uint32_t state = 12345u;
    for (std::size_t i = 20; i < bytes.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    fs::remove(file);
    write_file(file, bytes);
}

// The run-time shaders copied, so that one of them can be damaged.
void copy_shaders(const fs::path& folder) {
    fs::remove(folder / "shaders");
    fs::copy(runtime / "shaders", folder / "shaders", fs::copy_options::recursive);
}

struct bad_input {
    const char* name;
    int width;
    int height;
    std::vector<std::string> left_out; // entries of the run-time tree not linked
    std::function<void(const fs::path&)> prepare;
    int status;
    std::vector<std::string> lines; // each comes exactly once; "<cache>" stands for the cache file's name
    std::vector<std::string> absent;
    // Whether the show starts: it is then ended with Escape.
    bool shows = false;
    std::function<void(const fs::path&)> check = {};
};

// Test names say which row failed; the rows' fields need not be printed.
void PrintTo(const bad_input& c, std::ostream* out) {
    *out << c.name;
}

const std::string fragment = "shaders/simple2.frag";

const std::vector<bad_input> bad_inputs{
    {"a_shader_cut_at_a_word_boundary",
     320,
     240,
     {},
     [](const fs::path& f) {
         write_correct_goblin_cache(f);
         copy_shaders(f);
         cut_in_half(f / fragment);
     },
     1,
     {"Couldn't load '" + fragment + "' as a shader: it is not a valid SPIR-V program: "},
     {}},
    {"a_shader_with_noise_after_its_header",
     320,
     240,
     {},
     [](const fs::path& f) {
         write_correct_goblin_cache(f);
         copy_shaders(f);
         scramble_after_header(f / fragment);
     },
     1,
     {"Couldn't load '" + fragment + "' as a shader: it is not a valid SPIR-V program: "},
     {}},
    {"a_missing_shader_is_named_by_itself",
     320,
     240,
     {},
     [](const fs::path& f) {
         write_correct_goblin_cache(f);
         copy_shaders(f);
         fs::remove(f / fragment);
     },
     1,
     {"Couldn't load the shader '" + fragment + "': there is no such file, nor '" + fragment + ".spv'"},
     {}},
    {"a_one_pixel_window", 1, 1, {}, write_correct_goblin_cache, 0, {first_frame_line}, {}, true},
    {"a_window_one_pixel_wide", 1, 360, {}, write_correct_goblin_cache, 0, {first_frame_line}, {}, true},
    {"a_window_one_pixel_high", 640, 1, {}, write_correct_goblin_cache, 0, {first_frame_line}, {}, true},
    {"a_window_larger_than_any_screen",
     99999,
     99999,
     {},
     write_correct_goblin_cache,
     0,
     {"The window size 99999 x 99999 is larger than the screen", first_frame_line},
     {},
     true},
    {"a_folder_at_the_cache_name",
     320,
     240,
     {},
     [](const fs::path& f) { fs::create_directory(f / goblin().cache_name); },
     1,
     {"Could not write the center-of-rotation cache '<cache>'"},
     {}},
    {"a_folder_at_the_cache_temporary_name",
     320,
     240,
     {},
     [](const fs::path& f) { fs::create_directory(f / (goblin().cache_name + ".partial")); },
     1,
     {"Could not write the center-of-rotation cache '<cache>'"},
     {}},
    {"a_damaged_cache_that_cannot_be_replaced",
     320,
     240,
     {},
     [](const fs::path& f) {
         write_goblin_cache(f, glm::vec3(std::numeric_limits<float>::infinity()));
         fs::create_directory(f / (goblin().cache_name + ".partial"));
     },
     1,
     {"computing the centers of '" + goblin_path + "' again.",
      "Could not write the center-of-rotation cache '<cache>'"},
     {}},
    {"a_cache_of_numbers_that_are_not_finite",
     320,
     240,
     {},
     [](const fs::path& f) { write_goblin_cache(f, glm::vec3(std::numeric_limits<float>::quiet_NaN())); },
     0,
     {"computing the centers of '" + goblin_path + "' again.", first_frame_line},
     {},
     true,
     [](const fs::path& f) {
         const auto rewritten = kav::readCoRCache(f / goblin().cache_name);
         ASSERT_TRUE(rewritten.has_value());
         EXPECT_EQ(rewritten->size(), goblin().positions.size());
         EXPECT_FALSE(kav::firstStrayCoR(*rewritten, goblin().positions).has_value());
     }},
    {"a_cache_of_centers_far_outside_the_mesh",
     320,
     240,
     {},
     [](const fs::path& f) { write_goblin_cache(f, glm::vec3(0.0f, 1.0e7f, 0.0f)); },
     0,
     {"computing the centers of '" + goblin_path + "' again.", first_frame_line},
     {},
     true,
     [](const fs::path& f) {
         const auto rewritten = kav::readCoRCache(f / goblin().cache_name);
         ASSERT_TRUE(rewritten.has_value());
         EXPECT_FALSE(kav::firstStrayCoR(*rewritten, goblin().positions).has_value());
     }},
    {"missing_music",
     320,
     240,
     {"sound"},
     [](const fs::path& f) {
         write_correct_goblin_cache(f);
         fs::create_directory(f / "sound");
     },
     1,
     {"FMOD ERROR: 7 (File not found.) for the file 'sound/kav_sound_padded.mp3'"},
     {}},
    {"a_missing_material_library",
     320,
     240,
     {"models/Tree/Tree.mtl"},
     write_correct_goblin_cache,
     0,
     {"The model importer reports for 'models/Tree/Tree.obj': OBJ: Unable to locate material file Tree.mtl",
      first_frame_line},
     {},
     true},
    {"a_missing_texture",
     320,
     240,
     {"models/Tree/textures/bark.png"},
     write_correct_goblin_cache,
     1,
     {"Couldn't load image from 'models/Tree/textures/bark.png'"},
     {"This must be a bug"}},
};

class bad_input_run : public ::testing::TestWithParam<bad_input> {};

TEST_P(bad_input_run, ends_with_its_status_and_line_and_no_validation_error) {
    const bad_input& c = GetParam();
    kav_test::scratch_folder folder("kav_bad_input");
    link_all_but(folder.path(), runtime, c.left_out);
    c.prepare(folder.path());

    kav_test::program_run run(runtime / "kav", folder.path(), c.width, c.height);
    if (c.shows) {
        ASSERT_TRUE(run.wait_for_line(first_frame_line, 240s)) << "the first frame was never drawn\n" << run.output();
        ASSERT_TRUE(run.find_window());
        EXPECT_TRUE(run.key("Escape"));
    }
    EXPECT_EQ(run.wait_for_exit(240s), c.status) << run.output();
    const std::string output = run.output();
    for (auto line : c.lines) {
        if (const auto at = line.find("<cache>"); at != std::string::npos) {
            line.replace(at, 7, goblin().cache_name);
        }
        EXPECT_EQ(count_of(output, line), 1u) << line << "\n" << output;
    }
    for (const auto& line : c.absent) {
        EXPECT_EQ(count_of(output, line), 0u) << line << "\n" << output;
    }
    EXPECT_EQ(run.validation_errors(), 0u);
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Validation Error") != std::string::npos) {
            ADD_FAILURE() << line;
        }
    }
    if (c.check) {
        c.check(folder.path());
    }
}

INSTANTIATE_TEST_SUITE_P(program, bad_input_run, ::testing::ValuesIn(bad_inputs),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
