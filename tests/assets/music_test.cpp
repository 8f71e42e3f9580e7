// The soundtrack decodes to about four minutes of 44.1 kHz stereo, silent for the first 675 ms
// (every start of the show jumps there) and silent at its end, so its loop does not click.

#include <gtest/gtest.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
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

} // namespace
