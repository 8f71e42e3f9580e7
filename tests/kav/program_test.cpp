// The program kav itself, started as a child process under the X server the
// tests run under, in a working directory of its own that links the run-time
// tree's assets. It opens the show's window (create_window), so these tests
// hold the X screen while they send keys to it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path runtime = KAV_RUNTIME_DIR;

// Links shaders, sound and every model folder except `left_out`.
fs::path make_working_directory(const std::string& left_out = {}) {
    std::string pattern = (fs::temp_directory_path() / "kav_program_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    const fs::path directory = pattern;
    fs::create_directory_symlink(runtime / "shaders", directory / "shaders");
    fs::create_directory_symlink(runtime / "sound", directory / "sound");
    fs::create_directory(directory / "models");
    for (const auto& entry : fs::directory_iterator(runtime / "models")) {
        if (entry.path().filename() != left_out) {
            fs::create_directory_symlink(entry.path(), directory / "models" / entry.path().filename());
        }
    }
    return directory;
}

struct run_result {
    int status = -1; // exit status, -1 when it did not exit normally
    std::vector<std::string> lines;
};

// Runs kav with the arguments in the directory, with the validation layer and
// synchronization validation switched on from outside, and hands each line of
// its standard output and error to `on_line` as it comes, with the child's pid.
run_result run_kav(const fs::path& directory, std::vector<std::string> arguments,
                   const std::function<void(const std::string&, pid_t)>& on_line = {}) {
    run_result result;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        environment.emplace_back(*e);
    }
    environment.emplace_back("VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation");
    environment.emplace_back("VK_LAYER_ENABLES=VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT");
    environment.emplace_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (auto& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    const std::string program = (runtime / "kav").string();
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (auto& a : arguments) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (spawned != 0) {
        close(pipe_ends[0]);
        return result;
    }
    FILE* output = fdopen(pipe_ends[0], "r");
    char* line = nullptr;
    std::size_t capacity = 0;
    while (getline(&line, &capacity, output) != -1) {
        result.lines.emplace_back(line);
        if (on_line) {
            on_line(result.lines.back(), pid);
        }
    }
    std::free(line);
    std::fclose(output);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    return result;
}

std::size_t count_containing(const std::vector<std::string>& lines, const std::string& text) {
    std::size_t count = 0;
    for (const auto& line : lines) {
        count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

TEST(program, a_missing_model_file_ends_the_start_with_its_error_line_and_status_1) {
    const fs::path directory = make_working_directory("Tree");
    ASSERT_FALSE(directory.empty());
    const auto result = run_kav(directory, {"0", "320", "240"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(count_containing(result.lines, "Loading model from 'models/Tree/Tree.obj' failed."), 1u);
    EXPECT_EQ(count_containing(result.lines, "The show is running"), 0u);
    fs::remove_all(directory);
}

TEST(program, the_show_draws_its_first_frames_without_validation_errors_and_ends_on_escape) {
    const fs::path directory = make_working_directory();
    ASSERT_FALSE(directory.empty());
    bool escape_sent = false;
    const auto result = run_kav(directory, {"0", "640", "360"}, [&](const std::string& line, pid_t pid) {
        if (escape_sent || line.find("The show is running") == std::string::npos) {
            return;
        }
        escape_sent = true;
        // The window of this child; there is no window manager, so the key goes to it directly.
        const std::string window = "$(xdotool search --sync --pid " + std::to_string(pid) + " | head -n 1)";
        if (const char* pictures = std::getenv("KAV_TEST_IMAGE_DIR")) {
            const std::string shot = "import -window " + window + " " + pictures + "/show.png";
            EXPECT_EQ(std::system(shot.c_str()), 0) << shot;
        }
        const std::string key = "xdotool key --window " + window + " Escape";
        EXPECT_EQ(std::system(key.c_str()), 0) << key;
    });
    EXPECT_TRUE(escape_sent) << "the first frame was never drawn";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(count_containing(result.lines, "Validation Error"), 0u);
    for (const auto& line : result.lines) {
        if (line.find("Validation Error") != std::string::npos) {
            ADD_FAILURE() << line;
        }
    }
    fs::remove_all(directory);
}

} // namespace
