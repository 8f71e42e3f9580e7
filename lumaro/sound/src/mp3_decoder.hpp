#pragma once
// Decodes a whole MP3 file into 16-bit samples with libmpg123.

#include "sound/fmod.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace sound_layer {

struct pcm_sound {
    std::vector<int16_t> samples; // interleaved
    unsigned int channels = 0;    // 1 or 2
    unsigned int rate = 0;        // frames per second
    [[nodiscard]] size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

// FMOD_ERR_FILE_NOTFOUND when the file cannot be opened, FMOD_ERR_FORMAT when it holds no
// decodable MP3 audio (or changes its format midway), FMOD_ERR_MEMORY when the decoder
// cannot be created.
FMOD_RESULT decode_mp3(const std::string& path, pcm_sound& out);

} // namespace sound_layer
