// The program kav started as a child process the way its users start it: in a
// working directory of its own, under the X server of the test run, with the
// validation layer and synchronization validation switched on from outside and
// audio going to SDL's dummy driver. The layer's settings file in that directory
// also has it report its information messages, among them the status line it
// prints when the instance is made, which names the validation it has switched
// on: that line proves that the layers really are on in the child process.
// Its standard output and error go to files
// in that directory; its window is found by title, driven by key presses sent
// with xdotool and looked at through screenshots taken with ImageMagick.
//
// Tests that use it open a window on the one X screen; tests/CMakeLists.txt
// gives them the screen's resource lock by the name of this class.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace kav_test {

struct rgb {
    int r, g, b;
};

// Occurrences of `what` in `text`.
std::size_t count_of(const std::string& text, const std::string& what);
std::string read_file(const std::filesystem::path& path);

// Links the named entries of the run-time tree (the program, "shaders", "models",
// "sound") into `folder`.
void link_runtime_entries(const std::filesystem::path& folder, const std::vector<std::string>& entries);

class program_run {
public:
    static constexpr const char* window_title = "KAV WS2020 - Tarsevo";
    // In the validation layer's status line on standard output when synchronization
    // validation is on (the line says "Current Enables: None." when it is off).
    static constexpr const char* synchronization_validation_line =
        "Current Enables: VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION";

    // Starts `program` in `folder` with the arguments "0" (a window, not full
    // screen), `width` and `height`. A failed start is a test failure.
    program_run(const std::filesystem::path& program, const std::filesystem::path& folder, int width, int height);
    // Kills the program if it still runs.
    ~program_run();
    program_run(const program_run&) = delete;
    program_run& operator=(const program_run&) = delete;

    std::string out() const;
    std::string err() const;
    // Standard output and error together, where the validation layer's findings land.
    std::string output() const;
    std::size_t validation_errors() const;
    // Whether the layer's status line has said that synchronization validation is on.
    bool synchronization_validation_on() const;

    bool alive();
    // Waits until standard output holds `line`, the program ends or the limit passes.
    bool wait_for_line(const std::string& line, std::chrono::milliseconds limit);
    // The exit status once the program ended by itself within the limit (128 plus
    // the signal's number when a signal ended it), or -1.
    int wait_for_exit(std::chrono::milliseconds limit);

    // Looks up the newest X window with the show's title, for up to `limit`.
    bool find_window(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Sends an xdotool key action ("key", "keydown", "keyup") to the window. The
    // program may replace its window while it sets up: a refused send looks the
    // window up again and is repeated once.
    bool send(const std::string& action, const std::string& name);
    bool key(const std::string& name) { return send("key", name); }
    bool key_down(const std::string& name) { return send("keydown", name); }
    bool key_up(const std::string& name) { return send("keyup", name); }

    // The window as the X server shows it, row by row, or nothing when it could
    // not be taken; also kept as a PNG file when `keep` names one.
    std::vector<rgb> screenshot(const std::filesystem::path& keep = {}) const;

    int width() const { return mWidth; }
    int height() const { return mHeight; }

private:
    std::filesystem::path mFolder;
    int mWidth;
    int mHeight;
    pid_t mPid = -1;
    bool mExited = false;
    int mStatus = -1;
    unsigned long mWindow = 0;
};

} // namespace kav_test
