#include "mp3_decoder.hpp"

#include <fcntl.h>
#include <mpg123.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace sound_layer {
namespace {

struct file_descriptor {
    int fd;
    ~file_descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

struct handle_delete {
    void operator()(mpg123_handle* h) const {
        mpg123_close(h);
        mpg123_delete(h);
    }
};

} // namespace

FMOD_RESULT decode_mp3(const std::string& path, pcm_sound& out) {
    const file_descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        return FMOD_ERR_FILE_NOTFOUND;
    }
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, handle_delete> decoder(mpg123_new(nullptr, &error));
    if (!decoder) {
        return FMOD_ERR_MEMORY;
    }
    // Quiet: a broken file is reported through the result, not by the decoder on the console.
    // Gapless: the encoder's delay and padding are cut when the file says how long they are,
    // so a looping sound has no gap at its end.
    mpg123_param(decoder.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    // Every output format is 16-bit signed at the file's own rate and channel count.
    mpg123_format_none(decoder.get());
    for (const long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L}) {
        mpg123_format(decoder.get(), rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    if (mpg123_open_fd(decoder.get(), file.fd) != MPG123_OK) {
        return FMOD_ERR_FORMAT;
    }
    pcm_sound result;
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        size_t done = 0;
        const int status = mpg123_read(decoder.get(), buffer.data(), buffer.size(), &done);
        if (status == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(decoder.get(), &rate, &channels, &encoding);
            if (result.channels != 0 && (result.rate != static_cast<unsigned int>(rate) ||
                                         result.channels != static_cast<unsigned int>(channels))) {
                return FMOD_ERR_FORMAT;
            }
            result.rate = static_cast<unsigned int>(rate);
            result.channels = static_cast<unsigned int>(channels);
        }
        if (done > 0) {
            const size_t count = done / sizeof(int16_t);
            const size_t at = result.samples.size();
            result.samples.resize(at + count);
            std::memcpy(result.samples.data() + at, buffer.data(), count * sizeof(int16_t));
        }
        if (status == MPG123_DONE) {
            break;
        }
        if (status != MPG123_OK && status != MPG123_NEW_FORMAT) {
            return FMOD_ERR_FORMAT;
        }
    }
    if (result.channels == 0 || result.frames() == 0) {
        return FMOD_ERR_FORMAT;
    }
    result.samples.resize(result.frames() * result.channels);
    out = std::move(result);
    return FMOD_OK;
}

} // namespace sound_layer
