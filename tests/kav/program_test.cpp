// The program kav itself, started under the X server the tests run under, in a
// working directory of its own that links the run-time tree's assets.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "program_run.hpp"
#include "scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kav_test::count_of;

const fs::path runtime = KAV_RUNTIME_DIR;

// Links shaders, sound and every model folder except `left_out`.
void fill_working_directory(const fs::path& directory, const std::string& left_out = {}) {
    kav_test::link_runtime_entries(directory, {"shaders", "sound"});
    fs::create_directory(directory / "models");
    for (const auto& entry : fs::directory_iterator(runtime / "models")) {
        if (entry.path().filename() != left_out) {
            fs::create_directory_symlink(entry.path(), directory / "models" / entry.path().filename());
        }
    }
}

TEST(program, a_missing_model_file_ends_the_start_with_its_error_line_and_status_1) {
    kav_test::scratch_folder directory("kav_program");
    fill_working_directory(directory.path(), "Tree");
    kav_test::program_run run(runtime / "kav", directory.path(), 320, 240);
    EXPECT_EQ(run.wait_for_exit(300s), 1);
    const std::string output = run.output();
    EXPECT_EQ(count_of(output, "Loading model from 'models/Tree/Tree.obj' failed."), 1u) << output;
    EXPECT_EQ(count_of(output, "The show is running"), 0u);
}

TEST(program, the_show_draws_its_first_frames_without_validation_errors_and_ends_on_escape) {
    kav_test::scratch_folder directory("kav_program");
    fill_working_directory(directory.path());
    kav_test::program_run run(runtime / "kav", directory.path(), 640, 360);
    // Without a cache the centers of rotation are computed before the first frame.
    ASSERT_TRUE(run.wait_for_line("The show is running", 480s)) << "the first frame was never drawn\n" << run.output();
    ASSERT_TRUE(run.find_window());
    if (const char* pictures = std::getenv("KAV_TEST_IMAGE_DIR")) {
        EXPECT_FALSE(run.screenshot(fs::path(pictures) / "show.png").empty());
    }
    EXPECT_TRUE(run.key("Escape"));
    EXPECT_EQ(run.wait_for_exit(60s), 0) << run.output();
    EXPECT_EQ(run.validation_errors(), 0u);
    std::istringstream lines(run.output());
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Validation Error") != std::string::npos) {
            ADD_FAILURE() << line;
        }
    }
}

} // namespace
