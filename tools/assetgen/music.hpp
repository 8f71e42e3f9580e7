#pragma once
// The show's soundtrack: synthesised in code and encoded as an MP3 file.

#include <filesystem>
#include <vector>

namespace kav::assets {

struct music_settings {
    double seconds = 240.0;
    int sample_rate = 44100;
    // Every start of the show plays from 675 ms on, so the music begins just after.
    double lead_silence = 0.7;
    // Silence at the end, so the loop back to the start has no click.
    double tail = 0.3;
    double bpm = 120.0;
    // Only the lead melody, for checking the pitch it plays.
    bool lead_only = false;
};

// Interleaved stereo samples in [-1, 1].
inline constexpr int lead_lowest_note = 68, lead_highest_note = 79; // MIDI notes of the melody
std::vector<float> synthesize_music(const music_settings& settings);
void write_music(const music_settings& settings, const std::filesystem::path& path);

} // namespace kav::assets
