// The show's music player: its track starts, stops and restarts as the show does, heard
// through SDL's disk driver; its failures end a child process with status 1.

#include "sound_fixtures.hpp"

#include <Sound/SoundSystem.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <functional>

using namespace sound_test;

namespace {

// A track like the show's: silence until 0.7 s, then music.
struct show_track {
    // Members initialise in declaration order: the folder must exist before the path is built in
    // it.
    scratch_folder folder;
    std::string path = folder.file("track.mp3");
    stereo reference;
    show_track() {
        // The constructor needs path set first. With tone(2.0, 0.7) the music begins near frame
        // 30870 of 88200.
        write_mp3(path, tone(2.0, 0.7));
        reference = decode(path);
    }
};

// 1e-9 is far below one 16-bit step (1/32768, about 3e-5), so this asks for digital silence. An
// empty slice counts as quiet, because both sides are 0.
bool quiet(const stereo& s) {
    return longest_quiet_run(s, 1e-9f) == frames_of(s);
}

// Returns the frame count when nothing is audible. The threshold of 1e-3 is about 33 steps of 16
// bits, so faint encoder noise is not taken for music.
size_t first_audible(const stereo& s, size_t from) {
    for (size_t i = from; i < frames_of(s); ++i) {
        if (std::fabs(s[2 * i]) > 1e-3f || std::fabs(s[2 * i + 1]) > 1e-3f) {
            return i;
        }
    }
    return frames_of(s);
}

} // namespace

TEST(music_player, the_show_starts_its_track_at_675_ms_stops_it_silent_and_restarts_it_at_675_ms) {
    show_track track;
    // Must come before the player: it sets the environment variables from which SDL picks its
    // driver and output file.
    disk_output output(track.folder);
    const size_t start_frame = frames_at_ms(kav::SoundSystem::start_position_ms);
    // At 675 ms the slice begins at frame 29768, about 1100 frames before the music, so its 17640
    // frames hold some 25 ms of silence and then music. Without music in it, the slice would match
    // any quiet stretch of the mix.
    const stereo from_start = slice(track.reference, start_frame, frames_at_ms(400));
    // Stops 40 ms short of the onset, since lossy coding can smear a little sound ahead of it.
    const size_t opening = frames_at_ms(660);
    ASSERT_EQ(longest_quiet_run(slice(track.reference, 0, opening)), opening) << "the track should open with silence";

    window started, stopped, restarted;
    {
        // The player lives in an inner block so that the device is closed before output.read();
        // the windows outlive it for the checks below.
        kav::SoundSystem player;
        player.set_master_volume(1.0f);
        player.add_sound("sound", track.path);
        // Lets some blocks be written first, so the check that an added track is silent has frames
        // to look at.
        output.wait_for(8 * block);
        started = output.around([&] { player.start_track("sound"); });
        // Counts from the latest frame at which the start can have landed, so the whole expected
        // slice is in the mix before the stop cuts it off.
        output.wait_for(started.last + frames_of(from_start) + 4 * block);
        stopped = output.around([&] { player.stop_track("sound"); });
        // Leaves a silent stretch to check and keeps restarted.first beyond stopped.last, without
        // which the unsigned subtraction below would wrap.
        output.wait_for(stopped.last + 10 * block);
        bool paused = false;
        // Both variables begin with the wrong answer, so a getter that left them untouched would
        // fail the checks.
        unsigned int ms = 1;
        EXPECT_EQ(player.channel(0)->getPaused(&paused), FMOD_OK);
        EXPECT_TRUE(paused);
        EXPECT_EQ(player.channel(0)->getPosition(&ms, FMOD_TIMEUNIT_MS), FMOD_OK);
        EXPECT_EQ(ms, 0u);
        player.set_master_volume(0.5f);
        restarted = output.around([&] { player.start_track("sound"); });
        output.wait_for(restarted.last + frames_of(from_start) + 4 * block);
    }
    const stereo mix = output.read();
    EXPECT_TRUE(quiet(slice(mix, 0, started.first))) << "an added track waits paused";
    EXPECT_TRUE(find_in(mix, from_start, started).has_value()) << "the start plays the track from 675 ms";
    // 50 ms is 2205 frames, enough for the 25 ms of silence left after 675 ms. A start from the
    // beginning of the file would bring 700 ms of silence and fail.
    EXPECT_LE(first_audible(mix, started.first), started.last + frames_at_ms(50)) << "the music is heard at once";
    EXPECT_TRUE(quiet(slice(mix, stopped.last, restarted.first - stopped.last))) << "the stop silences the track";
    EXPECT_TRUE(find_in(mix, scaled(from_start, 0.5f), restarted).has_value())
        << "the restart plays from 675 ms again, at the master volume";
}

TEST(music_player, a_track_whose_channel_ended_plays_again_in_its_slot_and_the_next_stop_silences_it) {
    show_track track;
    disk_output output(track.folder);
    window restarted, stopped;
    {
        kav::SoundSystem player;
        player.add_sound("sound", track.path);
        player.start_track("sound");
        FMOD::Channel* ended = player.channel(0);
        // Ends the channel directly through FMOD, so the player is not told and has to cope with a
        // dead handle at the next start.
        ASSERT_EQ(ended->stop(), FMOD_OK);
        restarted = output.around([&] { player.start_track("sound"); });
        // An assertion, because the queries that follow make sense only on a new channel in slot
        // 0.
        ASSERT_NE(player.channel(0), ended);
        bool playing = false, paused = true;
        EXPECT_EQ(player.channel(0)->isPlaying(&playing), FMOD_OK);
        EXPECT_TRUE(playing);
        EXPECT_EQ(player.channel(0)->getPaused(&paused), FMOD_OK);
        EXPECT_FALSE(paused);
        // Covers the 900 ms compared below, which reach 200 ms into the music. The stop then comes
        // about halfway through the 2 s track, so the silence after it is not just the end of the
        // file.
        output.wait_for(restarted.last + frames_at_ms(1000));
        stopped = output.around([&] { player.stop_track("sound"); });
        output.wait_for(stopped.last + 10 * block);
    }
    const stereo mix = output.read();
    // Played again from the start of the file, as a new channel does.
    EXPECT_TRUE(find_in(mix, slice(track.reference, 0, frames_at_ms(900)), restarted).has_value());
    EXPECT_TRUE(quiet(slice(mix, stopped.last, frames_of(mix) - stopped.last)));
}

class music_player_without_device : public testing::Test {
protected:
    void SetUp() override {
        // The dummy driver needs no audio hardware. It is set here because SetUp runs before a
        // test body creates its player.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        write_mp3(folder.file("a.mp3"), tone(0.05));
        write_mp3(folder.file("b.mp3"), tone(0.1));
    }
    scratch_folder folder;
};

TEST_F(music_player_without_device, an_eleventh_sound_is_refused_and_changes_nothing) {
    kav::SoundSystem player;
    for (int i = 0; i < kav::SoundSystem::max_channels; ++i) {
        player.add_sound("track" + std::to_string(i), folder.file("a.mp3"));
    }
    // A copy, not a reference, so it still holds the old records after the refused call.
    const auto before = player.tracks();
    testing::internal::CaptureStderr();
    player.add_sound("eleventh", folder.file("b.mp3"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Max Channels exceeded! Can not add more sounds to this system.\n");
    EXPECT_EQ(player.channel_count(), kav::SoundSystem::max_channels);
    // Equal sizes, together with at() finding each old name below, prove that the set of names is
    // unchanged.
    ASSERT_EQ(player.tracks().size(), before.size());
    for (const auto& [name, t] : before) {
        EXPECT_EQ(player.tracks().at(name).sound, t.sound) << name;
        EXPECT_EQ(player.tracks().at(name).channel_index, t.channel_index) << name;
    }
}

TEST_F(music_player_without_device, a_duplicate_name_keeps_the_first_record_and_plays_paused_unreferenced) {
    kav::SoundSystem player;
    player.add_sound("sound", folder.file("a.mp3"));
    const FMOD::Sound* first = player.tracks().at("sound").sound;
    player.add_sound("sound", folder.file("b.mp3"));
    // The second add uses up a channel although the name keeps its single record, so channel 1 can
    // be reached only by index.
    EXPECT_EQ(player.channel_count(), 2);
    ASSERT_EQ(player.tracks().size(), 1u);
    EXPECT_EQ(player.tracks().at("sound").sound, first);
    EXPECT_EQ(player.tracks().at("sound").channel_index, 0);
    bool playing = false, paused = false;
    EXPECT_EQ(player.channel(1)->isPlaying(&playing), FMOD_OK);
    EXPECT_EQ(player.channel(1)->getPaused(&paused), FMOD_OK);
    // FMOD reports a paused channel as playing, so both flags are expected to be true.
    EXPECT_TRUE(playing && paused);
}

TEST_F(music_player_without_device, master_volume_sets_every_track_channel) {
    kav::SoundSystem player;
    player.add_sound("a", folder.file("a.mp3"));
    // Set between the two adds, so the last call has to reach a channel that already had a volume
    // set and one added later. 0.25 and 0.5 are exact in binary, which allows comparing with
    // EXPECT_EQ.
    player.set_master_volume(0.25f);
    player.add_sound("b", folder.file("b.mp3"));
    player.set_master_volume(0.5f);
    for (int i = 0; i < 2; ++i) {
        float volume = 0.0f;
        EXPECT_EQ(player.channel(i)->getVolume(&volume), FMOD_OK);
        EXPECT_EQ(volume, 0.5f);
    }
    EXPECT_EQ(player.master_volume(), 0.5f);
}

TEST_F(music_player_without_device, a_missing_track_is_reported_and_nothing_changes) {
    kav::SoundSystem player;
    player.add_sound("music", folder.file("a.mp3"));
    testing::internal::CaptureStderr();
    player.start_track("sound");
    player.stop_track("sound");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Track \"sound\" not found!\nTrack \"sound\" not found!\n");
    bool paused = false;
    EXPECT_EQ(player.channel(0)->getPaused(&paused), FMOD_OK);
    EXPECT_TRUE(paused);
}

// Failures end the program: they run in a child process with the given standard input.
namespace {

// On a closed input a read fails at once, on the silent pipe it would block for good, and the
// terminal can answer a prompt.
enum class standard_input { closed, silent_pipe, terminal };

struct child_outcome {
    // Stays -1 if the set-up fails or the child is killed by a signal; no case expects that value.
    int status = -1;
    std::string error_output;
    bool hung = false;
};

// Forks, runs the body in the child and collects its standard error through a pipe until end of
// file, answering the prompt if there is a terminal. After 20 s the child is killed and reported
// as hung.
child_outcome run_child(standard_input input, const std::function<void()>& body) {
    int err[2];
    int silent[2];
    if (pipe(err) != 0 || pipe(silent) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    int terminal = -1;
    if (input == standard_input::terminal) {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process itself.
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return {};
        }
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], STDERR_FILENO);
        if (input == standard_input::closed) {
            close(STDIN_FILENO);
        } else if (input == standard_input::silent_pipe) {
            dup2(silent[0], STDIN_FILENO); // the write end stays open: nothing ever comes
        } else {
            // A new session detaches the child from the terminal the tests were started from,
            // before it opens its own.
            setsid();
            const int slave = open(ptsname(terminal), O_RDWR);
            dup2(slave, STDIN_FILENO);
        }
        // What the program entry does with a sound error, once everything has unwound.
        try {
            body();
        } catch (const kav::SoundError&) {
            std::fflush(stderr);
            // _exit skips the exit handlers and stdio buffers inherited from the test process,
            // which could otherwise print its pending output twice; hence the explicit flush
            // before it.
            _exit(kav::SoundError::exit_status);
        }
        std::fflush(stderr);
        _exit(0);
    }
    // While the parent held this write end, read would never report end of file and each run would
    // last until the time limit.
    close(err[1]);
    child_outcome outcome;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool answered = false;
    for (;;) {
        // The 50 ms timeout lets the loop reach the deadline check even when the child writes
        // nothing.
        pollfd p{err[0], POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buffer[256];
            const ssize_t n = read(err[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            outcome.error_output.append(buffer, static_cast<size_t>(n));
        }
        // Searches all the text so far, since the prompt may arrive split over several reads. A
        // failed write leaves answered false and is tried again.
        if (terminal >= 0 && !answered && outcome.error_output.find("Press Enter") != std::string::npos) {
            answered = write(terminal, "\n", 1) == 1;
        }
        if (std::chrono::steady_clock::now() > give_up) {
            kill(pid, SIGKILL);
            outcome.hung = true;
            break;
        }
    }
    int status = 0;
    // Reaps the child on both ways out of the loop, including after SIGKILL.
    waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (const int fd : {err[0], silent[0], silent[1], terminal}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    return outcome;
}

// The line of a failed call; a call about a file names it.
std::string error_line(FMOD_RESULT result, const std::string& file = {}) {
    const std::string code =
        "FMOD ERROR: " + std::to_string(static_cast<int>(result)) + " (" + FMOD_ErrorString(result) + ")";
    return code + (file.empty() ? "" : " for the file '" + file + "'") + "\n";
}

} // namespace

TEST(music_player_failure, ends_the_process_with_status_1_after_its_error_line_without_hanging) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    scratch_folder folder;
    std::ofstream(folder.file("corrupt.mp3")) << "ID3 but nothing that decodes\n";
    // The path is fixed here, but the player is created only when the closure runs in the child,
    // so no audio thread has to survive the fork.
    const auto add = [&](const std::string& file) {
        return [path = folder.file(file)] {
            kav::SoundSystem player;
            player.add_sound("sound", path);
        };
    };
    // The inner lambda copies v, because the parameter is gone by the time the case runs.
    const auto version = [](uint32_t v) { return [v] { kav::SoundSystem::check_version(v); }; };
    struct failure_case {
        const char* what;
        standard_input input;
        std::function<void()> body;
        std::string line;
        int status;
    };
    const failure_case cases[] = {
        {"missing file", standard_input::closed, add("missing.mp3"),
         error_line(FMOD_ERR_FILE_NOTFOUND, folder.file("missing.mp3")), 1},
        {"corrupt file", standard_input::silent_pipe, add("corrupt.mp3"),
         error_line(FMOD_ERR_FORMAT, folder.file("corrupt.mp3")), 1},
        {"missing file at a terminal", standard_input::terminal, add("missing.mp3"),
         error_line(FMOD_ERR_FILE_NOTFOUND, folder.file("missing.mp3")), 1},
        {"old library", standard_input::closed, version(0x00020106),
         "FMOD lib version 00020106 doesn't match header version 00020107\n", 1},
        {"current library", standard_input::silent_pipe, version(0x00020107), "", 0},
        {"newer library", standard_input::closed, version(0x00020200), "", 0},
    };
    for (const failure_case& c : cases) {
        const child_outcome outcome = run_child(c.input, c.body);
        EXPECT_FALSE(outcome.hung) << c.what;
        EXPECT_EQ(outcome.status, c.status) << c.what;
        const bool at_terminal = c.input == standard_input::terminal;
        const std::string prompt = at_terminal ? "Press Enter to end the program.\n" : "";
        // Compares the whole text, so a prompt shown without a terminal, or any extra line, fails
        // the case.
        EXPECT_EQ(outcome.error_output, c.line + prompt) << c.what;
    }
}
