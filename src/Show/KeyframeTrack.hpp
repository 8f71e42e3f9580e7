#pragma once

#include <cstddef>
#include <vector>

#include <glm/glm.hpp>

#include "Show/WallClock.hpp"

namespace kav {

// One key of a track: a value and its time in seconds after the track's start.
template <typename T> struct Keyframe {
    T value;
    double time;
};

// A time-keyed track that interpolates linearly between its keys. Before the
// first key it holds the first value, after the last key the last value; on
// reaching the last key it either finishes or, with `loop` set, starts again
// from the moment it was sampled. Keys are kept in the order they are given
// (ascending time); equal times hold a value and are never interpolated over.
//
// Controllers start a track by setting `start_time` to the wall clock and
// `playing` to true, `finished` to false.
template <typename T> class KeyframeTrack {
public:
    std::vector<Keyframe<T>> keys;
    bool playing = false;
    bool finished = false;
    bool loop = false;
    double start_time = 0.0;

    KeyframeTrack() = default;
    KeyframeTrack(const KeyframeTrack&) = default;
    KeyframeTrack& operator=(const KeyframeTrack&) = default;
    KeyframeTrack(KeyframeTrack&&) noexcept = default;
    KeyframeTrack& operator=(KeyframeTrack&&) noexcept = default;

    // Starts the track now: playing from its first key.
    void start() {
        start_time = wall_clock_now();
        playing = true;
        finished = false;
    }

    // The value at absolute clock time t (seconds on the wall clock). Reaching the
    // last key ends the track or, when it loops, restarts it at the current clock.
    // The track must hold at least one key.
    T value_at(double t) {
        const std::size_t n = keys.size();
        if (!playing) {
            return finished ? keys[n - 1].value : keys[0].value;
        }
        const double u = t - start_time;

        // -1: at or before the first key; n - 1: at or past the last key; else the
        // segment [i, i + 1) that holds u. The last matching segment wins.
        std::ptrdiff_t a = keys[0].time >= u ? -1 : 0;
        if (u >= keys[n - 1].time) {
            a = static_cast<std::ptrdiff_t>(n) - 1;
        }
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (u >= keys[i].time && u < keys[i + 1].time) {
                a = static_cast<std::ptrdiff_t>(i);
            }
        }

        if (a == -1) {
            return keys[0].value;
        }
        if (a == static_cast<std::ptrdiff_t>(n) - 1) {
            if (loop) {
                start();
            } else {
                playing = false;
                finished = true;
            }
            return keys[n - 1].value;
        }

        const Keyframe<T>& k0 = keys[static_cast<std::size_t>(a)];
        const Keyframe<T>& k1 = keys[static_cast<std::size_t>(a) + 1];
        const float f = static_cast<float>((u - k0.time) / (k1.time - k0.time));
        return k0.value * (1.0f - f) + k1.value * f;
    }
};

using KeyframeTrackVec3 = KeyframeTrack<glm::vec3>;
using KeyframeTrackVec4 = KeyframeTrack<glm::vec4>;
using KeyframeTrackFloat = KeyframeTrack<float>;

} // namespace kav
