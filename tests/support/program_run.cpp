#include "program_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace kav_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

namespace {

int run(const std::string& command) {
    return std::system(command.c_str());
}

std::vector<char*> pointers_of(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& t : texts) {
        result.push_back(t.data());
    }
    result.push_back(nullptr);
    return result;
}

} // namespace

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void link_runtime_entries(const fs::path& folder, const std::vector<std::string>& entries) {
    const fs::path runtime = KAV_RUNTIME_DIR;
    for (const auto& entry : entries) {
        fs::create_symlink(runtime / entry, folder / entry);
    }
}

program_run::program_run(const fs::path& program, const fs::path& folder, int width, int height)
    : mFolder(folder), mWidth(width), mHeight(height) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    env.emplace_back("VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation");
    env.emplace_back("VK_LAYER_ENABLES=VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT");
    // Errors and warnings as by default, and information too, for the status line;
    // all printed on standard output, as the layer does for a program without a
    // debug messenger of its own.
    {
        std::ofstream settings(mFolder / "vk_layer_settings.txt");
        settings << "khronos_validation.report_flags = error,warn,info\n"
                 << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n";
    }
    env.emplace_back("VK_LAYER_SETTINGS_PATH=" + fs::absolute(mFolder).string());
    env.emplace_back("SDL_AUDIODRIVER=dummy");
    std::vector<std::string> args{program.string(), "0", std::to_string(width), std::to_string(height)};
    auto envp = pointers_of(env);
    auto argv = pointers_of(args);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The program finds its assets relative to its working directory.
    posix_spawn_file_actions_addchdir_np(&actions, mFolder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (mFolder / "stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (mFolder / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const fs::path absolute = fs::absolute(program);
    const int spawned = posix_spawn(&mPid, absolute.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        mPid = -1;
        ADD_FAILURE() << "could not start " << program;
    }
}

program_run::~program_run() {
    if (mPid > 0 && !mExited) {
        ::kill(mPid, SIGKILL);
        int status = 0;
        ::waitpid(mPid, &status, 0);
    }
}

std::string program_run::out() const {
    return read_file(mFolder / "stdout.txt");
}

std::string program_run::err() const {
    return read_file(mFolder / "stderr.txt");
}

std::string program_run::output() const {
    return out() + err();
}

std::size_t program_run::validation_errors() const {
    return count_of(output(), "Validation Error");
}

bool program_run::synchronization_validation_on() const {
    return out().find(synchronization_validation_line) != std::string::npos;
}

bool program_run::alive() {
    int status = 0;
    if (!mExited && mPid > 0 && ::waitpid(mPid, &status, WNOHANG) == mPid) {
        mExited = true;
        mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return mPid > 0 && !mExited;
}

bool program_run::wait_for_line(const std::string& line, std::chrono::milliseconds limit) {
    const auto until = steady::now() + limit;
    while (steady::now() < until) {
        if (out().find(line) != std::string::npos) {
            return true;
        }
        if (!alive()) {
            return out().find(line) != std::string::npos;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

int program_run::wait_for_exit(std::chrono::milliseconds limit) {
    const auto until = steady::now() + limit;
    while (alive() && steady::now() < until) {
        std::this_thread::sleep_for(100ms);
    }
    return mExited ? mStatus : -1;
}

bool program_run::find_window(std::chrono::milliseconds limit) {
    const fs::path list = mFolder / "window.txt";
    const std::string command =
        "xdotool search --name '" + std::string(window_title) + "' > " + list.string() + " 2>/dev/null";
    const auto until = steady::now() + limit;
    do {
        if (run(command) == 0) {
            // The newest window of that title, when there are several.
            std::istringstream in(read_file(list));
            bool found = false;
            for (unsigned long id = 0; in >> id;) {
                mWindow = id;
                found = true;
            }
            if (found) {
                return true;
            }
        }
        std::this_thread::sleep_for(100ms);
    } while (steady::now() < until);
    return false;
}

bool program_run::send(const std::string& action, const std::string& name) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (run("xdotool " + action + " --window " + std::to_string(mWindow) + " " + name + " 2>/dev/null") == 0) {
            return true;
        }
        find_window();
    }
    return false;
}

std::vector<rgb> program_run::screenshot(const fs::path& keep) const {
    const fs::path raw = mFolder / "screen.rgb";
    std::vector<rgb> pixels;
    if (run("import -window " + std::to_string(mWindow) + " -depth 8 rgb:" + raw.string()) != 0) {
        return pixels;
    }
    const std::string bytes = read_file(raw);
    if (bytes.size() != static_cast<std::size_t>(mWidth) * static_cast<std::size_t>(mHeight) * 3) {
        return pixels;
    }
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        pixels.push_back({static_cast<unsigned char>(bytes[i]), static_cast<unsigned char>(bytes[i + 1]),
                          static_cast<unsigned char>(bytes[i + 2])});
    }
    if (!keep.empty()) {
        run("convert -size " + std::to_string(mWidth) + "x" + std::to_string(mHeight) +
            " -depth 8 rgb:" + raw.string() + " " + keep.string());
    }
    return pixels;
}

} // namespace kav_test
