// The soundtrack decodes to about four minutes of 44.1 kHz stereo, silent for the first 675 ms
// (every start of the show jumps there) and silent at its end, so its loop does not click.

#include <gtest/gtest.h>
#include <mpg123.h>

#include "music.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

struct decoded {
    long rate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved
};

decoded decode(const char* path) {
    decoded out;
    mpg123_init();
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    EXPECT_NE(mh, nullptr);
    if (mh == nullptr) {
        return out;
    }
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT, 0.0);
    if (mpg123_open(mh, path) == MPG123_OK) {
        int encoding = 0;
        mpg123_getformat(mh, &out.rate, &out.channels, &encoding);
        std::vector<unsigned char> buffer(1 << 16);
        size_t done = 0;
        int r = MPG123_OK;
        while ((r = mpg123_read(mh, buffer.data(), buffer.size(), &done)) == MPG123_OK || r == MPG123_NEW_FORMAT) {
            const auto* f = reinterpret_cast<const float*>(buffer.data());
            out.samples.insert(out.samples.end(), f, f + done / sizeof(float));
        }
        const auto* f = reinterpret_cast<const float*>(buffer.data());
        out.samples.insert(out.samples.end(), f, f + done / sizeof(float));
        mpg123_close(mh);
    } else {
        ADD_FAILURE() << "Couldn't open " << path;
    }
    mpg123_delete(mh);
    return out;
}

float peak(const decoded& d, double from, double to) {
    const auto a = static_cast<size_t>(from * d.rate) * d.channels;
    const auto b = std::min(d.samples.size(), static_cast<size_t>(to * d.rate) * d.channels);
    float p = 0.0f;
    for (size_t i = a; i < b; ++i) {
        p = std::max(p, std::abs(d.samples[i]));
    }
    return p;
}

class soundtrack : public testing::Test {
protected:
    static void SetUpTestSuite() { track = new decoded(decode("sound/kav_sound_padded.mp3")); }
    static void TearDownTestSuite() { delete track; }
    static decoded* track;
};
decoded* soundtrack::track = nullptr;

TEST_F(soundtrack, is_four_minutes_of_stereo_at_44100_hz) {
    ASSERT_EQ(track->rate, 44100);
    ASSERT_EQ(track->channels, 2);
    const double seconds = static_cast<double>(track->samples.size()) / track->channels / track->rate;
    EXPECT_NEAR(seconds, 240.0, 0.5);
}

TEST_F(soundtrack, is_silent_until_the_show_start_position_and_plays_after_it) {
    EXPECT_LT(peak(*track, 0.0, 0.675), 1e-3f);
    EXPECT_GT(peak(*track, 1.0, 10.0), 0.05f);
    // Every section of the show has sound, not only the beginning.
    for (const double at : {20.0, 60.0, 120.0, 180.0, 225.0}) {
        EXPECT_GT(peak(*track, at, at + 2.0), 0.05f) << at;
    }
}

TEST_F(soundtrack, ends_in_silence_so_the_loop_does_not_click) {
    const double seconds = static_cast<double>(track->samples.size()) / track->channels / track->rate;
    EXPECT_LT(peak(*track, seconds - 0.1, seconds), 1e-3f);
}

TEST_F(soundtrack, never_clips) {
    EXPECT_LT(peak(*track, 0.0, 1e9), 0.999f);
}

// The lead melody, synthesised alone, plays its notes: in every stretch of 50 ms where it sounds,
// its pitch (counted from the zero crossings of one channel; its overtone is too weak to add any)
// lies between its lowest and highest note, with room for the vibrato, all through the show.
TEST(lead_voice, keeps_to_the_pitch_range_of_its_melody_over_the_whole_track) {
    kav::assets::music_settings settings;
    settings.lead_only = true;
    const std::vector<float> pcm = kav::assets::synthesize_music(settings);
    const auto midi_hz = [](int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); };
    const double lowest = midi_hz(kav::assets::lead_lowest_note) * 0.97;
    const double highest = midi_hz(kav::assets::lead_highest_note) * 1.03;
    const size_t window = static_cast<size_t>(settings.sample_rate) / 20;
    const size_t frames = pcm.size() / 2;
    int sounding = 0;
    for (size_t at = 0; at + window <= frames; at += window) {
        // Rising zero crossings, placed between samples; the pitch is their count over their span.
        float level = 0.0f;
        int crossings = 0;
        double first = 0.0, last = 0.0;
        for (size_t i = at; i < at + window; ++i) {
            const float a = pcm[2 * i], b = i + 1 < frames ? pcm[2 * i + 2] : a;
            level = std::max(level, std::abs(a));
            if (a < 0.0f && b >= 0.0f) {
                const double when = static_cast<double>(i) + a / (a - b);
                first = crossings == 0 ? when : first;
                last = when;
                ++crossings;
            }
        }
        if (level < 1e-3f || crossings < 3) {
            continue;
        }
        ++sounding;
        const double hz = (crossings - 1) * static_cast<double>(settings.sample_rate) / (last - first);
        const std::string at_time = std::to_string(static_cast<double>(at) / settings.sample_rate) + " s";
        ASSERT_GE(hz, lowest) << at_time;
        ASSERT_LE(hz, highest) << at_time;
    }
    // The melody plays in most sections of the show.
    EXPECT_GT(sounding, 1000);
}

} // namespace
