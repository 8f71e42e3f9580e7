/*
 * Mixes a stereo track sample by sample from sine voices and noise, then encodes it to MP3 with
 * LAME. Each frame's time becomes a beat number, and that beat picks the chord, the bass and lead
 * notes and the section whose levels scale the voices. The filters, delay line, noise generator
 * and lead phase carry state from one frame to the next, so frames must be computed in order. The
 * finished buffer is interleaved, and write_music splits it into two channels, encodes it in
 * chunks and opens the output file only once encoding has succeeded.
 */
#include "music.hpp"

#include <lame/lame.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kav::assets {
namespace {

constexpr double two_pi = 6.283185307179586;

// Sine by table lookup: the whole track is several million samples of many voices.
class sine_table {
public:
    // The last entry repeats the start of the cycle, hence the division by size - 1: 4097 entries
    // span 4096 steps, and interpolation runs smoothly across the wrap.
    sine_table() {
        for (size_t i = 0; i < m_table.size(); ++i) {
            m_table[i] = static_cast<float>(std::sin(two_pi * static_cast<double>(i) / (m_table.size() - 1)));
        }
    }
    [[nodiscard]] float operator()(double phase) const { // phase in cycles
        // Subtracting the floor also brings negative phases into range: -0.25 becomes 0.75.
        const double f = phase - std::floor(phase);
        const double x = f * static_cast<double>(m_table.size() - 1);
        const auto i = static_cast<size_t>(x);
        const float t = static_cast<float>(x - static_cast<double>(i));
        // For a tiny negative phase, f can round up to exactly 1, which makes i the last index;
        // the min keeps the second read inside the table.
        return m_table[i] + (m_table[std::min(i + 1, m_table.size() - 1)] - m_table[i]) * t;
    }

private:
    std::array<float, 4097> m_table{};
};

double midi_hz(double note) {
    // Equal temperament around note 69 at 440 Hz: twelve notes up doubles the frequency, so note
    // 57 gives 220 Hz.
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// Section intensities over the show's timeline (beats of 0.5 s from the music's start): the
// information pages are quiet, the scenes build up, the city finale is the fullest.
struct section {
    double from_beat;
    // Gains for the voices, where 0 switches a voice off. The pad has no entry here and sounds in
    // every section.
    float bass, arp, drums, lead;
};
const section sections[] = {
    {0, 0.0f, 0.0f, 0.0f, 0.0f},   {20, 0.8f, 0.0f, 0.0f, 0.4f},  {95, 0.3f, 0.3f, 0.0f, 0.0f},
    {104, 1.0f, 0.8f, 0.7f, 0.3f}, {208, 0.3f, 0.4f, 0.0f, 0.0f}, {216, 1.0f, 0.6f, 0.5f, 0.6f},
    {298, 0.3f, 0.3f, 0.0f, 0.0f}, {306, 1.0f, 1.0f, 1.0f, 0.7f}, {464, 0.2f, 0.2f, 0.0f, 0.3f},
};

// Returns the last section that starts at or before the beat, so the table must stay in ascending
// order. Beat 100 passes 0, 20 and 95 but not 104, which gives the section from 95.
const section& section_at(double beat) {
    const section* s = &sections[0];
    for (const auto& c : sections) {
        if (beat >= c.from_beat) {
            s = &c;
        }
    }
    return *s;
}

// A minor progression, four beats per chord: Am F C G / Am F G E.
const std::array<std::array<int, 3>, 8> chords = {
    {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}, {56, 59, 64}}};
// One root per chord, read with the same index as chords, so both arrays must keep the same length
// and order.
const std::array<int, 8> bass_notes = {45, 41, 48, 43, 45, 41, 43, 40};
constexpr std::array<int, 16> lead_line = {76, 74, 72, 71, 72, 74, 76, 79, 77, 76, 74, 72, 74, 71, 69, 68};
// Ties the melody to the range published in the header: a note outside it, or a lost extreme,
// stops the build.
static_assert(*std::ranges::min_element(lead_line) == lead_lowest_note &&
              *std::ranges::max_element(lead_line) == lead_highest_note);

} // namespace

std::vector<float> synthesize_music(const music_settings& s) {
    const auto frames = static_cast<size_t>(s.seconds * s.sample_rate);
    std::vector<float> pcm(frames * 2, 0.0f);
    const sine_table sine;
    // The fixed seed makes the noise, and so the drums, the same on every run.
    uint32_t noise_state = 12345u;
    const auto noise = [&] {
        noise_state = noise_state * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^23 give 0 up to just under 2, shifted to [-1, 1).
        return static_cast<float>(noise_state >> 8) / static_cast<float>(1u << 23) - 1.0f;
    };
    const double beat_len = 60.0 / s.bpm;
    const double music_end = s.seconds - s.tail;
    float pad_lp_l = 0.0f, pad_lp_r = 0.0f, hat_hp = 0.0f, hat_prev = 0.0f;
    // Holds 0.375 s of stereo frames, which is one and a half eighth notes at 120 bpm. The length
    // is in seconds, so it doesn't follow a change of bpm.
    std::vector<float> delay(static_cast<size_t>(0.375 * s.sample_rate) * 2, 0.0f);
    size_t delay_pos = 0;
    double lead_phase = 0.0; // cycles
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / s.sample_rate;
        float l = 0.0f, r = 0.0f;
        if (t >= s.lead_silence && t < music_end) {
            const double mt = t - s.lead_silence;
            const double beat = mt / beat_len;
            const double in_beat = beat - std::floor(beat);
            const auto chord_index = static_cast<size_t>(beat / 4.0) % chords.size();
            const auto& chord = chords[chord_index];
            // A copy, because lead_only clears gains in it and the table is const.
            section sec = section_at(beat);
            if (s.lead_only) {
                sec.bass = sec.arp = sec.drums = 0.0f;
            }
            // Fade in over the first two seconds and out over the last eight.
            const float envelope = static_cast<float>(std::min({1.0, mt / 2.0, (music_end - t) / 8.0}));
            // Pad: three detuned voices per chord note, softened by a low-pass.
            float pad = 0.0f;
            for (size_t k = 0; k < chord.size(); ++k) {
                const double f = midi_hz(chord[k]);
                pad += sine(f * mt) + 0.5f * sine(2.0 * f * mt * 1.003) + 0.25f * sine(3.0 * f * mt * 0.997);
            }
            // One swell takes 16 s and moves the pad between half and full level.
            const float swell = 0.75f + 0.25f * sine(mt / 16.0);
            pad *= 0.06f * swell;
            // One-pole low-passes whose coefficients apply per sample, so the cutoff shifts with
            // the sample rate. The sides use different coefficients, and the right adds a faint
            // root an octave up, which widens the sound.
            pad_lp_l += 0.08f * (pad - pad_lp_l);
            pad_lp_r += 0.07f * (pad * 0.95f + 0.05f * sine(midi_hz(chord[0] + 12) * mt) - pad_lp_r);
            if (!s.lead_only) {
                l += pad_lp_l;
                r += pad_lp_r;
            }
            // Bass: root note on every beat, a plucked sine with a little second harmonic.
            if (sec.bass > 0.0f) {
                const double f = midi_hz(bass_notes[chord_index]);
                // Decay is measured in seconds since the beat; at 120 bpm the note has fallen to
                // about 0.22 when the next one starts.
                const float env = static_cast<float>(std::exp(-3.0 * in_beat * beat_len));
                const float b = (sine(f * mt) + 0.3f * sine(2.0 * f * mt)) * env * 0.22f * sec.bass;
                l += b;
                r += b;
            }
            // Arpeggio in eighth notes, an octave up: the chord's three notes and the first again,
            // with a ping-pong delay.
            float arp = 0.0f;
            if (sec.arp > 0.0f) {
                const double eighth = beat * 2.0;
                const auto step = static_cast<size_t>(eighth) % 4;
                const int note = chord[step % 3] + 12;
                const double since = (eighth - std::floor(eighth)) * beat_len * 0.5;
                const float env = static_cast<float>(std::exp(-9.0 * since));
                const double f = midi_hz(note);
                arp = (sine(f * mt) + 0.4f * sine(2.0 * f * mt) + 0.2f * sine(4.0 * f * mt)) * env * 0.08f * sec.arp;
            }
            // The slot at delay_pos holds the oldest frame and must be read before it is
            // overwritten. New notes enter on the left only and each side feeds the other, so
            // echoes alternate: left after 0.375 s, right after 0.75 s at 0.45 of that level. This
            // runs even when the arpeggio is off, so its echoes can ring out.
            const float dl = delay[delay_pos * 2], dr = delay[delay_pos * 2 + 1];
            delay[delay_pos * 2] = arp + dr * 0.45f;
            delay[delay_pos * 2 + 1] = dl * 0.45f;
            delay_pos = (delay_pos + 1) % (delay.size() / 2);
            l += arp + 0.6f * dl;
            r += arp * 0.8f + 0.6f * dr;
            // Lead: a slow melody, one note per two beats, with vibrato.
            if (sec.lead > 0.0f) {
                // Sixteen notes of two beats last 32 beats, as long as the eight chords, so melody
                // and harmony repeat together.
                const auto n = static_cast<size_t>(beat / 2.0) % lead_line.size();
                const double since = (beat / 2.0 - std::floor(beat / 2.0)) * 2.0 * beat_len;
                // A linear rise over 0.125 s, then a slow decay; starting each note from zero
                // avoids a click.
                const float env = static_cast<float>(std::min(1.0, since * 8.0) * std::exp(-0.8 * since));
                // The vibrato changes the frequency, so the phase is its running sum: a phase of
                // f(t) * t would sweep the pitch by t * f'(t), further and further as the show goes on.
                const double f = midi_hz(lead_line[n]) * (1.0 + 0.004 * sine(5.5 * mt));
                lead_phase += f / s.sample_rate;
                const float v = (sine(lead_phase) + 0.3f * sine(3.0 * lead_phase)) * env * 0.07f * sec.lead;
                l += v * 0.8f;
                r += v;
            }
            // Drums: kick on every beat, snare on 2 and 4, hats on the off-beats.
            if (sec.drums > 0.0f) {
                const double since = in_beat * beat_len;
                // The phase is the integral of a falling frequency: its slope is 50 + 180 *
                // exp(-30 * since), so the kick drops from 230 Hz towards 50 Hz.
                const double kick_phase = 50.0 * since + 6.0 * (1.0 - std::exp(-30.0 * since));
                const float kick = sine(kick_phase) * static_cast<float>(std::exp(-12.0 * since)) * 0.35f;
                // Beats count from 0 here, so the odd ones are the second and fourth of a bar.
                const bool backbeat = (static_cast<long>(std::floor(beat)) % 2) == 1;
                // Drawn once per frame and shared by snare and hat.
                const float nz = noise();
                const float snare = backbeat ? (0.6f * nz + 0.4f * sine(190.0 * since)) *
                                                   static_cast<float>(std::exp(-18.0 * since)) * 0.16f
                                             : 0.0f;
                // Beats since the last off-beat: 0.5 gives 0, 0.75 gives 0.25, and 0.25 gives
                // 0.75, still counting from the previous beat's hat.
                const double half = in_beat < 0.5 ? in_beat + 0.5 : in_beat - 0.5;
                // A one-pole high-pass keeps only the bright part of the noise; it needs the
                // previous input as well as its own last output.
                hat_hp = 0.8f * (hat_hp + nz - hat_prev);
                hat_prev = nz;
                const float hat = hat_hp * static_cast<float>(std::exp(-60.0 * half * beat_len)) * 0.06f;
                l += (kick + snare + hat * 0.8f) * sec.drums;
                r += (kick + snare * 0.9f + hat) * sec.drums;
            }
            l *= envelope;
            r *= envelope;
        }
        // Voices add up without a limiter, so peaks are cut here to the range the header promises.
        // Frames outside the music are written as zeros.
        pcm[2 * i] = std::clamp(l, -1.0f, 1.0f);
        pcm[2 * i + 1] = std::clamp(r, -1.0f, 1.0f);
    }
    return pcm;
}

void write_music(const music_settings& s, const std::filesystem::path& path) {
    const std::vector<float> pcm = synthesize_music(s);
    // The deleter closes the encoder on every way out, including the throws below.
    std::unique_ptr<lame_global_flags, decltype(&lame_close)> lame(lame_init(), &lame_close);
    if (!lame) {
        throw std::runtime_error("Couldn't start the MP3 encoder");
    }
    lame_set_in_samplerate(lame.get(), s.sample_rate);
    lame_set_out_samplerate(lame.get(), s.sample_rate);
    lame_set_num_channels(lame.get(), 2);
    lame_set_mode(lame.get(), JOINT_STEREO);
    lame_set_brate(lame.get(), 160);
    lame_set_quality(lame.get(), 7);
    // Leaves out the info frame, which would otherwise have to be rewritten at the start of the
    // file after encoding.
    lame_set_bWriteVbrTag(lame.get(), 0);
    // Applies the settings above, so it must come after them and before the first encode call.
    if (lame_init_params(lame.get()) < 0) {
        throw std::runtime_error("Couldn't configure the MP3 encoder");
    }
    const size_t frames = pcm.size() / 2;
    std::vector<float> left(frames), right(frames);
    for (size_t i = 0; i < frames; ++i) {
        left[i] = pcm[2 * i];
        right[i] = pcm[2 * i + 1];
    }
    std::vector<unsigned char> mp3;
    const size_t chunk = 44100;
    // LAME's worst case for n samples is 1.25 * n + 7200 bytes, here 62325; a larger chunk needs a
    // larger buffer.
    std::vector<unsigned char> buffer(static_cast<size_t>(1.25 * chunk + 7200));
    for (size_t at = 0; at < frames; at += chunk) {
        const int n = static_cast<int>(std::min(chunk, frames - at));
        const int written = lame_encode_buffer_ieee_float(lame.get(), left.data() + at, right.data() + at, n,
                                                          buffer.data(), static_cast<int>(buffer.size()));
        if (written < 0) {
            throw std::runtime_error("MP3 encoding failed with code " + std::to_string(written));
        }
        // The count may be 0, as the encoder holds samples back until it has a full frame.
        mp3.insert(mp3.end(), buffer.begin(), buffer.begin() + written);
    }
    // Drains the samples still held in the encoder; without it the end of the track would be
    // missing.
    const int last = lame_encode_flush(lame.get(), buffer.data(), static_cast<int>(buffer.size()));
    if (last < 0) {
        throw std::runtime_error("MP3 encoding failed with code " + std::to_string(last));
    }
    mp3.insert(mp3.end(), buffer.begin(), buffer.begin() + last);
    std::filesystem::create_directories(path.parent_path());
    std::unique_ptr<FILE, decltype(&fclose)> file(fopen(path.string().c_str(), "wb"), &fclose);
    if (!file || fwrite(mp3.data(), 1, mp3.size(), file.get()) != mp3.size()) {
        throw std::runtime_error("Couldn't write '" + path.string() + "'");
    }
}

} // namespace kav::assets
