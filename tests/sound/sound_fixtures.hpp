#pragma once
// Shared pieces of the sound tests: short MP3 files encoded in the test, their decoded
// reference samples, SDL's disk driver as the audio device, and the search for where a
// sound landed in the mix.

#include <gtest/gtest.h>
#include <lame/lame.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scratch_folder.hpp"

namespace sound_test {

constexpr int rate = 44100;
constexpr size_t block = 1024; // frames the layer mixes at a time

// A folder of its own per test, removed afterwards: the suite's scratch folder,
// named for the sound tests.
class scratch_folder : public kav_test::scratch_folder {
public:
    scratch_folder() : kav_test::scratch_folder("kav_sound") {}
};

// Interleaved stereo samples in [-1, 1].
using stereo = std::vector<float>;

inline size_t frames_of(const stereo& s) {
    return s.size() / 2;
}

// Silence until `onset` seconds, then a tone of different pitch on each side until `seconds`.
inline stereo tone(double seconds, double onset = 0.0, double amplitude = 0.5, double left_hz = 441.0,
                   double right_hz = 661.5) {
    const auto frames = static_cast<size_t>(seconds * rate);
    stereo pcm(frames * 2, 0.0f);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        if (t >= onset) {
            // Cosines: loud from their first sample, so a start or a loop point shows at once.
            pcm[2 * i] = static_cast<float>(amplitude * std::cos(6.283185307179586 * left_hz * (t - onset)));
            pcm[2 * i + 1] = static_cast<float>(amplitude * std::cos(6.283185307179586 * right_hz * (t - onset)));
        }
    }
    return pcm;
}

// Encodes with the encoder's tag, which tells the decoder the exact length, so the decoded
// file has exactly the frames given here.
inline void write_mp3(const std::string& path, const stereo& pcm, bool mono = false) {
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, mono ? 1 : 2);
    lame_set_mode(lame, mono ? MONO : STEREO);
    lame_set_brate(lame, 192);
    lame_set_quality(lame, 5);
    lame_set_bWriteVbrTag(lame, 1);
    ASSERT_GE(lame_init_params(lame), 0);
    const size_t frames = frames_of(pcm);
    std::vector<float> left(frames), right(frames);
    for (size_t i = 0; i < frames; ++i) {
        left[i] = pcm[2 * i];
        right[i] = pcm[2 * i + 1];
    }
    std::vector<unsigned char> mp3(frames * 2 + 16384);
    int size = lame_encode_buffer_ieee_float(lame, left.data(), right.data(), static_cast<int>(frames), mp3.data(),
                                             static_cast<int>(mp3.size()));
    ASSERT_GE(size, 0);
    const int last = lame_encode_flush(lame, mp3.data() + size, static_cast<int>(mp3.size()) - size);
    ASSERT_GE(last, 0);
    size += last;
    // The first frame of the stream is a placeholder for the tag, written now that the length is known.
    std::vector<unsigned char> tag(8192);
    const size_t tag_size = lame_get_lametag_frame(lame, tag.data(), tag.size());
    lame_close(lame);
    ASSERT_GT(tag_size, 0u);
    std::copy(tag.begin(), tag.begin() + static_cast<long>(tag_size), mp3.begin());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(mp3.data()), size);
}

// What the decoder makes of a file, as the mix carries it at volume 1 (mono on both sides).
inline stereo decode(const std::string& path) {
    int error = 0;
    mpg123_handle* h = mpg123_new(nullptr, &error);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    mpg123_format_none(h);
    mpg123_format(h, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    stereo out;
    if (mpg123_open(h, path.c_str()) == MPG123_OK) {
        long r = 0;
        int channels = 0, encoding = 0;
        std::vector<unsigned char> buffer(1 << 16);
        for (;;) {
            size_t done = 0;
            const int status = mpg123_read(h, buffer.data(), buffer.size(), &done);
            if (status == MPG123_NEW_FORMAT) {
                mpg123_getformat(h, &r, &channels, &encoding);
            }
            const auto* s = reinterpret_cast<const int16_t*>(buffer.data());
            for (size_t i = 0; i < done / 2; ++i) {
                out.push_back(static_cast<float>(s[i]) / 32768.0f);
                if (channels == 1) {
                    out.push_back(static_cast<float>(s[i]) / 32768.0f);
                }
            }
            if (status != MPG123_OK && status != MPG123_NEW_FORMAT) {
                break;
            }
        }
    }
    mpg123_close(h);
    mpg123_delete(h);
    return out;
}

inline stereo slice(const stereo& s, size_t from_frame, size_t frames) {
    return {s.begin() + static_cast<long>(2 * from_frame), s.begin() + static_cast<long>(2 * (from_frame + frames))};
}

inline stereo scaled(stereo s, float volume) {
    for (float& x : s) {
        x *= volume;
    }
    return s;
}

// Longest run of frames whose samples are all below `threshold` in size.
inline size_t longest_quiet_run(const stereo& s, float threshold = 1e-3f) {
    size_t best = 0, run = 0;
    for (size_t i = 0; i < frames_of(s); ++i) {
        run = (std::fabs(s[2 * i]) < threshold && std::fabs(s[2 * i + 1]) < threshold) ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// Where a change made between two looks at the output can have entered the mix: it applies at
// a block boundary not before `first`, and not after the block that was being mixed when the
// change returned.
struct window {
    size_t first = 0;
    size_t last = 0;
};

// SDL's disk driver as the audio device: it writes every mixed block to a file, at the pace
// of a real device.
class disk_output {
public:
    explicit disk_output(const scratch_folder& folder) : m_path(folder.file("mix.raw")) {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", m_path.c_str(), 1);
        unsetenv("SDL_DISKAUDIODELAY");
    }

    // Frames written so far; the file's buffer may still hold up to `buffered_frames` more.
    [[nodiscard]] size_t frames_written() const {
        struct stat info {};
        if (stat(m_path.c_str(), &info) != 0) {
            return 0;
        }
        m_block_size = static_cast<size_t>(info.st_blksize);
        return static_cast<size_t>(info.st_size) / (2 * sizeof(float));
    }
    [[nodiscard]] size_t buffered_frames() const { return m_block_size / (2 * sizeof(float)); }

    // Waits (at most 30 s) until `frames` frames are in the file.
    void wait_for(size_t frames) const {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (frames_written() < frames) {
            ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the audio device stopped writing";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void wait_for_more(size_t frames) const { wait_for(frames_written() + frames); }

    template <typename F> window around(F&& change) const {
        window w;
        w.first = frames_written();
        change();
        w.last = frames_written() + block + buffered_frames();
        return w;
    }

    // The whole file; read after the device is closed, when nothing is buffered any more.
    [[nodiscard]] stereo read() const {
        std::ifstream in(m_path, std::ios::binary);
        stereo s(frames_written() * 2);
        in.read(reinterpret_cast<char*>(s.data()), static_cast<std::streamsize>(s.size() * sizeof(float)));
        return s;
    }

private:
    std::string m_path;
    mutable size_t m_block_size = 4096;
};

// The block boundary inside `w` from which `mix` holds `expected`, if there is one.
inline std::optional<size_t> find_in(const stereo& mix, const stereo& expected, window w, float tolerance = 1e-5f) {
    for (size_t at = (w.first + block - 1) / block * block; at <= w.last; at += block) {
        if (2 * at + expected.size() > mix.size()) {
            break;
        }
        bool same = true;
        for (size_t i = 0; i < expected.size() && same; ++i) {
            same = std::fabs(mix[2 * at + i] - expected[i]) <= tolerance;
        }
        if (same) {
            return at;
        }
    }
    return std::nullopt;
}

// The frame the layer starts at for a position in milliseconds (rounded up).
inline size_t frames_at_ms(unsigned int ms) {
    return (static_cast<size_t>(ms) * rate + 999) / 1000;
}

} // namespace sound_test
