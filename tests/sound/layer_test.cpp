// The sound layer, heard through SDL's disk driver.

#include "sound_fixtures.hpp"

#include <sound/fmod.hpp>

#include <complex>

using namespace sound_test;

namespace {

// Owns one initialised system for the length of a test. The tests declare it after their folder
// and disk output, so it is destroyed before them and the system is released while both still
// exist.
struct system_holder {
    FMOD::System* system = nullptr;
    // The checks are EXPECT because GoogleTest's ASSERT macros return from the function and cannot
    // be used in a constructor.
    explicit system_holder(int channels = 4) {
        EXPECT_EQ(FMOD_System_Create(&system), FMOD_OK);
        EXPECT_EQ(system->init(channels, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    }
    ~system_holder() { close(); }
    // Tests that examine the mix call this before output.read(), so the system is released by
    // then. Clearing the pointer lets the destructor call it again without a second release.
    void close() {
        if (system != nullptr) {
            system->release();
            system = nullptr;
        }
    }
    // With this, system->x() reaches FMOD while system.close() reaches the holder. It must not be
    // used after close(), when the pointer is null.
    FMOD::System* operator->() const { return system; }
};

// For sounds that are expected to load: a failure is recorded without ending the test, and the
// result is then whatever createSound left in the pointer, which starts as null. Expected failures
// call createSound directly.
FMOD::Sound* create(FMOD::System* system, const std::string& path, FMOD_MODE mode) {
    FMOD::Sound* sound = nullptr;
    EXPECT_EQ(system->createSound(path.c_str(), mode, nullptr, &sound), FMOD_OK);
    return sound;
}

// Size of the sine at `hz` in one side of a stretch of the mix whose length holds whole periods.
float amplitude_at(const stereo& s, size_t side, double hz) {
    std::complex<double> sum;
    const size_t n = frames_of(s);
    for (size_t i = 0; i < n; ++i) {
        // Correlates one side of the interleaved samples with a rotating unit vector at hz. Over
        // whole periods a sine of size A adds up to magnitude A * n / 2, and another tone with
        // whole periods in the same stretch cancels to nothing, which is how two mixed tones are
        // measured apart.
        sum += static_cast<double>(s[2 * i + side]) * std::polar(1.0, -6.283185307179586 * hz * i / rate);
    }
    // The factor 2 / n turns the sum back into the sine's size. An empty stretch gives 0 / 0, a
    // NaN that EXPECT_NEAR rejects.
    return static_cast<float>(2.0 * std::abs(sum) / static_cast<double>(n));
}

} // namespace

TEST(sound_layer, looping_sound_wraps_from_its_last_frame_to_its_first_without_a_gap) {
    scratch_folder folder;
    disk_output output(folder);
    const std::string path = folder.file("loop.mp3");
    write_mp3(path, tone(0.3));
    const stereo reference = decode(path);
    const size_t length = frames_of(reference);
    ASSERT_EQ(length, frames_at_ms(300)) << "the encoder's tag should give the exact length";
    // With no quiet stretch in the reference, silence in the mix at a loop point cannot pass for
    // part of the sound.
    ASSERT_EQ(longest_quiet_run(reference), 0u);

    system_holder system;
    FMOD::Sound* sound = create(system.system, path, FMOD_LOOP_NORMAL | FMOD_2D);
    output.wait_for(4 * block);
    FMOD::Channel* channel = nullptr;
    const window started =
        output.around([&] { ASSERT_EQ(system->playSound(sound, nullptr, false, &channel), FMOD_OK); });
    // Three lengths past the latest possible start leave room for the two and a half lengths
    // searched for below.
    output.wait_for(started.last + 3 * length);
    system.close();

    stereo expected;
    // Builds the reference repeated two and a half times. At 13230 frames for 0.3 s that is 33075
    // frames, with loop points at 13230 and 26460, and it has to be found as one continuous
    // stretch, so frames lost or added at either point would break the match.
    for (size_t i = 0; i < 5 * length / 2; ++i) {
        expected.push_back(reference[2 * (i % length)]);
        expected.push_back(reference[2 * (i % length) + 1]);
    }
    EXPECT_TRUE(find_in(output.read(), expected, started).has_value());
}

TEST(sound_layer, channels_mix_at_their_volumes) {
    scratch_folder folder;
    disk_output output(folder);
    // Mono sounds of 0.5 amplitude, played on both sides: 441 Hz and 1323 Hz, whole periods in
    // their one second, so the loop point makes no jump.
    write_mp3(folder.file("low.mp3"), tone(1.0, 0.0, 0.5, 441.0, 441.0), true);
    write_mp3(folder.file("high.mp3"), tone(1.0, 0.0, 0.5, 1323.0, 1323.0), true);
    // The tones as the decoder gives them at volume 1.
    const float low_alone = amplitude_at(slice(decode(folder.file("low.mp3")), 0, 4400), 0, 441.0);
    // MP3 coding is lossy, so the decoded size of each tone, not the nominal 0.5, is the base for
    // the mix. That allows a tolerance of 0.005 there, against 0.05 here.
    const float high_alone = amplitude_at(slice(decode(folder.file("high.mp3")), 0, 4400), 0, 1323.0);
    ASSERT_NEAR(low_alone, 0.5f, 0.05f);
    ASSERT_NEAR(high_alone, 0.5f, 0.05f);
    system_holder system;
    FMOD::Sound* low = create(system.system, folder.file("low.mp3"), FMOD_LOOP_NORMAL);
    FMOD::Sound* high = create(system.system, folder.file("high.mp3"), FMOD_LOOP_NORMAL);
    FMOD::Channel* low_channel = nullptr;
    FMOD::Channel* high_channel = nullptr;
    ASSERT_EQ(system->playSound(low, nullptr, false, &low_channel), FMOD_OK);
    ASSERT_EQ(system->playSound(high, nullptr, false, &high_channel), FMOD_OK);

    struct volumes {
        float low, high;
    };
    // The volumes differ between the channels so that a swap would show, and a zero checks that a
    // tone vanishes. The 1.5 is paired with a muted channel: 0.5 * 1.5 = 0.75 stays below full
    // scale, so clipping does not disturb the measurement.
    const volumes cases[] = {{1.0f, 1.0f}, {0.5f, 0.25f}, {0.0f, 0.8f}, {1.5f, 0.0f}};
    std::vector<std::pair<volumes, window>> changes;
    for (const volumes& v : cases) {
        changes.emplace_back(v, output.around([&] {
            low_channel->setVolume(v.low);
            high_channel->setVolume(v.high);
        }));
        // This wait has to cover the 4400 frames measured later from the window's end; otherwise
        // the next volume change would fall inside them.
        output.wait_for(changes.back().second.last + 8 * block);
    }
    system.close();
    const stereo mix = output.read();
    for (const auto& [v, w] : changes) {
        // 4400 frames hold whole periods of both tones.
        const stereo part = slice(mix, w.last, 4400);
        for (size_t side = 0; side < 2; ++side) {
            // Volume must act as a plain factor on each tone by itself: in the second case the
            // high tone is expected at about 0.5 * 0.25 = 0.125, whatever the low one does.
            EXPECT_NEAR(amplitude_at(part, side, 441.0), low_alone * v.low, 0.005f) << v.low << " " << v.high;
            EXPECT_NEAR(amplitude_at(part, side, 1323.0), high_alone * v.high, 0.005f) << v.low << " " << v.high;
        }
    }
}

TEST(sound_layer, a_paused_channel_plays_on_until_it_ends_or_is_stopped_or_its_sound_released) {
    scratch_folder folder;
    disk_output output(folder);
    write_mp3(folder.file("short.mp3"), tone(0.1));
    // Three channels are just enough for the paused, the looping and the extra playback below, so
    // the next playSound must find none free.
    system_holder system(3);
    FMOD::Sound* once = create(system.system, folder.file("short.mp3"), FMOD_DEFAULT);
    FMOD::Sound* looping = create(system.system, folder.file("short.mp3"), FMOD_LOOP_NORMAL);

    FMOD::Channel* ends = nullptr;
    FMOD::Channel* stopped = nullptr;
    FMOD::Channel* released = nullptr;
    // Started paused, this playback makes no progress but still takes up one of the three
    // channels.
    ASSERT_EQ(system->playSound(once, nullptr, true, &ends), FMOD_OK);
    ASSERT_EQ(system->playSound(looping, nullptr, false, &stopped), FMOD_OK);
    FMOD::Channel* extra = nullptr;
    EXPECT_EQ(system->playSound(looping, nullptr, false, &extra), FMOD_OK);
    EXPECT_EQ(system->playSound(looping, nullptr, false, &released), FMOD_ERR_CHANNEL_ALLOC);
    // Stopping a playback gives its channel back at once: the same playSound call that was just
    // refused now succeeds.
    ASSERT_EQ(extra->stop(), FMOD_OK);
    ASSERT_EQ(system->playSound(looping, nullptr, false, &released), FMOD_OK);

    bool playing = false, paused = false;
    output.wait_for_more(10 * block); // far past the short sound's end
    // The short sound would have ended long ago had it been running; paused, it still counts as
    // playing. The other two loop and so do not end by themselves.
    for (FMOD::Channel* c : {ends, stopped, released}) {
        EXPECT_EQ(c->isPlaying(&playing), FMOD_OK);
        EXPECT_TRUE(playing);
    }
    EXPECT_EQ(ends->getPaused(&paused), FMOD_OK);
    EXPECT_TRUE(paused);
    // The channel that extra gave up is now used by released, yet the old handle stays invalid and
    // does not come to control the new playback.
    EXPECT_EQ(extra->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    EXPECT_FALSE(playing);

    // Each of the three handles now ends in its own way: one by reaching the sound's end once
    // resumed, one by stop(), and one because its sound is released while it plays.
    ASSERT_EQ(ends->setPaused(false), FMOD_OK);
    output.wait_for_more(10 * block);
    ASSERT_EQ(stopped->stop(), FMOD_OK);
    const window gone = output.around([&] { ASSERT_EQ(looping->release(), FMOD_OK); });
    output.wait_for(gone.last + 10 * block);
    for (FMOD::Channel* c : {ends, stopped, released}) {
        EXPECT_EQ(c->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
        EXPECT_FALSE(playing);
        EXPECT_EQ(c->setVolume(0.5f), FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(c->setPaused(false), FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(c->setPosition(0, FMOD_TIMEUNIT_MS), FMOD_ERR_INVALID_HANDLE);
        // The getters differ on a dead handle: getVolume and getPosition leave the caller's
        // variable alone, shown by the odd starting values -1 and 7, while isPlaying and getPaused
        // also write false.
        float volume = -1.0f;
        EXPECT_EQ(c->getVolume(&volume), FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(volume, -1.0f);
        paused = true;
        EXPECT_EQ(c->getPaused(&paused), FMOD_ERR_INVALID_HANDLE);
        EXPECT_FALSE(paused);
        unsigned int position = 7;
        EXPECT_EQ(c->getPosition(&position, FMOD_TIMEUNIT_PCM), FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(position, 7u);
        EXPECT_EQ(c->stop(), FMOD_ERR_INVALID_HANDLE);
    }
    system.close();
    const stereo mix = output.read();
    // The longest quiet run must be as long as the whole rest of the mix, so not one audible frame
    // may follow the release.
    EXPECT_EQ(longest_quiet_run(slice(mix, gone.last, frames_of(mix) - gone.last)), frames_of(mix) - gone.last);
}

TEST(sound_layer, releasing_sounds_while_they_are_mixed_is_safe) {
    scratch_folder folder;
    disk_output output(folder);
    write_mp3(folder.file("short.mp3"), tone(0.05));
    // Two channels serve twenty rounds, so each release must also free its channel; if it did not,
    // playSound would fail in the third round.
    system_holder system(2);
    for (int i = 0; i < 20; ++i) {
        FMOD::Sound* sound = create(system.system, folder.file("short.mp3"), FMOD_LOOP_NORMAL);
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(system->playSound(sound, nullptr, false, &channel), FMOD_OK);
        // Sleeping 0, 1 or 2 ms in turn moves the release to different moments of the mixing that
        // runs alongside.
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
        ASSERT_EQ(sound->release(), FMOD_OK);
        // Starts as true so that the check below passes only if isPlaying writes false.
        bool playing = true;
        channel->isPlaying(&playing);
        EXPECT_FALSE(playing);
    }
}

TEST(sound_layer, positions_and_lengths_are_in_milliseconds_or_frames) {
    scratch_folder folder;
    disk_output output(folder);
    write_mp3(folder.file("second.mp3"), tone(1.0));
    system_holder system;
    FMOD::Sound* sound = create(system.system, folder.file("second.mp3"), FMOD_LOOP_NORMAL);
    unsigned int length = 0;
    ASSERT_EQ(sound->getLength(&length, FMOD_TIMEUNIT_MS), FMOD_OK);
    EXPECT_EQ(length, 1000u);
    ASSERT_EQ(sound->getLength(&length, FMOD_TIMEUNIT_PCM), FMOD_OK);
    EXPECT_EQ(length, 44100u);

    FMOD::Channel* channel = nullptr;
    // Paused, the channel does not drift between setPosition and the two reads, so exact values
    // can be compared.
    ASSERT_EQ(system->playSound(sound, nullptr, true, &channel), FMOD_OK);
    struct position_case {
        unsigned int position;
        FMOD_TIMEUNIT unit;
        FMOD_RESULT result;
        // The position expected after the call in both units, whether or not the call was
        // accepted.
        unsigned int ms, frames;
    };
    // Milliseconds are rounded to the nearest frame: 675 ms is 29767.5 frames and becomes 29768,
    // which still reads back as 675, while 29767 would be 674.99 ms. A position equal to the
    // length is already refused. The two refused rows expect the 500 ms set by the row before
    // them, so the order of the rows matters.
    const position_case cases[] = {
        {675, FMOD_TIMEUNIT_MS, FMOD_OK, 675, 29768},
        {0, FMOD_TIMEUNIT_MS, FMOD_OK, 0, 0},
        {999, FMOD_TIMEUNIT_MS, FMOD_OK, 999, 44056},
        {22050, FMOD_TIMEUNIT_PCM, FMOD_OK, 500, 22050},
        {1000, FMOD_TIMEUNIT_MS, FMOD_ERR_INVALID_POSITION, 500, 22050},
        {44100, FMOD_TIMEUNIT_PCM, FMOD_ERR_INVALID_POSITION, 500, 22050},
    };
    for (const position_case& c : cases) {
        EXPECT_EQ(channel->setPosition(c.position, c.unit), c.result) << c.position;
        unsigned int ms = 0, frames = 0;
        ASSERT_EQ(channel->getPosition(&ms, FMOD_TIMEUNIT_MS), FMOD_OK);
        ASSERT_EQ(channel->getPosition(&frames, FMOD_TIMEUNIT_PCM), FMOD_OK);
        EXPECT_EQ(ms, c.ms) << c.position;
        EXPECT_EQ(frames, c.frames) << c.position;
    }
    // A paused channel stays where it is; playing moves it on.
    output.wait_for_more(4 * block);
    unsigned int frames = 0;
    channel->getPosition(&frames, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(frames, 22050u);
    channel->setPaused(false);
    output.wait_for_more(4 * block);
    channel->getPosition(&frames, FMOD_TIMEUNIT_PCM);
    // The sound loops, so this holds only while the wait is shorter than the 22050 frames left
    // before the loop point; beyond it the position would start again from 0.
    EXPECT_GT(frames, 22050u);
}

TEST(sound_layer, failed_calls_return_their_result_and_change_nothing) {
    scratch_folder folder;
    disk_output output(folder);
    std::ofstream(folder.file("text.mp3")) << "This is a text file, not an MP3 file.\n";
    std::ofstream(folder.file("empty.mp3")).flush();
    write_mp3(folder.file("good.mp3"), tone(0.2));

    // Created without system_holder, whose constructor would call init, because the calls before
    // init are what is tested here. The system is still released after its refused init.
    FMOD::System* raw = nullptr;
    ASSERT_EQ(FMOD_System_Create(&raw), FMOD_OK);
    FMOD::Sound* sound = nullptr;
    EXPECT_EQ(raw->createSound(folder.file("good.mp3").c_str(), FMOD_DEFAULT, nullptr, &sound), FMOD_ERR_UNINITIALIZED);
    EXPECT_EQ(raw->update(), FMOD_ERR_UNINITIALIZED);
    EXPECT_EQ(raw->init(0, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(raw->release(), FMOD_OK);

    system_holder system;
    EXPECT_EQ(system->init(4, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_INITIALIZED);
    struct create_case {
        std::string file;
        FMOD_MODE mode;
        FMOD_RESULT result;
    };
    // The two rows that pair good.mp3 with a refused mode fail because of the mode alone, as the
    // last row loads the same file.
    const create_case cases[] = {
        {"missing.mp3", FMOD_LOOP_NORMAL | FMOD_2D, FMOD_ERR_FILE_NOTFOUND},
        {"text.mp3", FMOD_LOOP_NORMAL | FMOD_2D, FMOD_ERR_FORMAT},
        {"empty.mp3", FMOD_LOOP_NORMAL | FMOD_2D, FMOD_ERR_FORMAT},
        {"good.mp3", FMOD_LOOP_NORMAL | FMOD_LOOP_OFF, FMOD_ERR_INVALID_PARAM},
        {"good.mp3", 0x100, FMOD_ERR_INVALID_PARAM},
        {"good.mp3", FMOD_LOOP_NORMAL | FMOD_2D, FMOD_OK},
    };
    for (const create_case& c : cases) {
        // Cleared for each case, so that a pointer left by an earlier one cannot hide a failing
        // call that sets it or a succeeding call that does not.
        sound = nullptr;
        EXPECT_EQ(system->createSound(folder.file(c.file).c_str(), c.mode, nullptr, &sound), c.result) << c.file;
        EXPECT_EQ(sound != nullptr, c.result == FMOD_OK) << c.file;
        EXPECT_STRNE(FMOD_ErrorString(c.result), FMOD_ErrorString(FMOD_ERR_INVALID_HANDLE)) << c.file;
    }
    // The system has to remain usable after all the refused calls.
    EXPECT_EQ(system->update(), FMOD_OK);
    unsigned int version = 0;
    EXPECT_EQ(system->getVersion(&version), FMOD_OK);
    EXPECT_EQ(version, FMOD_VERSION);
}

TEST(sound_layer, without_an_audio_device_playback_goes_on_in_silence) {
    // Set before the system is created, because SDL reads this variable when it opens its audio
    // driver. No disk_output is used, so the channel's position is the only sign of playback.
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    testing::internal::CaptureStderr();
    scratch_folder folder;
    write_mp3(folder.file("second.mp3"), tone(1.0));
    system_holder system;
    // Taken right after construction, so the message about the device has to come from creating or
    // initialising the system.
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("no audio device"), std::string::npos) << said;
    FMOD::Sound* sound = create(system.system, folder.file("second.mp3"), FMOD_LOOP_NORMAL);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(sound, nullptr, false, &channel), FMOD_OK);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    unsigned int ms = 0;
    // Polls until 50 ms have been played or 30 s have passed, so a stalled playback fails the
    // check below instead of hanging. At 50 ms of a 1000 ms loop the position is far from
    // wrapping.
    while (ms < 50 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        channel->getPosition(&ms, FMOD_TIMEUNIT_MS);
    }
    EXPECT_GE(ms, 50u);
    EXPECT_EQ(system->update(), FMOD_OK);
}
